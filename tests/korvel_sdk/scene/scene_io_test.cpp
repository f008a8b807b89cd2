/*
 * Checks how scenes are read, merged, written and packed into archives, how output paths are
 * derived, and how files of older versions are brought up to date. Tests mostly build a scene from
 * text, write it to a scratch folder, read it back into the same or a second scene and compare
 * nodes, files and log text. A plain read replaces what the scene held, so nodes are looked up
 * again by name after it. Second scenes are counted references that the test must release. Some
 * tests also change process-wide state, such as a file-size limit, and restore it before their
 * expectations run.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph_defs.h"
#include "hl/fs.h"
#include "hl/fs_own_folders.h"
#include "hl/zip.h"
#include "korvel_sdk/impl/fixups_versioned.h"
#include "scene_fixture.h"
#include "tests/korvel_sdk/test_files.h"
#include "tests/korvel_sdk/test_zip.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

// Whatever an earlier run left under this name is removed first, since several tests count or
// compare all files in the folder.
std::string tempFolder(const char* name) {
    fs::path p = fs::path(testing::TempDir()) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// when this returns. The string is written by its length, which keeps embedded zero bytes, and an
// existing file is truncated.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string fixture(const char* name) {
    return std::string(KORVEL_TEST_DATA_DIR) + "/fixups/" + name;
}

// Gives null both for a null node and for an input hasInput does not report, so a test can check
// that a fixup removed an input by comparing with nullptr. Callers that use the result directly
// rely on the input being there.
Input* own(Node* n, const char* name) {
    return n && n->hasInput(hl::String(name), AttrType::Null)
               ? static_cast<Input*>(n->input(hl::String(name)))
               : nullptr;
}

/// A scene with the scene-graph types defined; other types are made ad hoc by the readers.
class SceneIo : public SceneTest {
public:
    SceneIo() {
        LogCapture quiet;
        defined = hl::korvel_sdk::impl::parseKnd(scene, hl::String(kGraphDefs), nullptr);
    }
    /// Another scene with the same types (call it while the log is captured).
    static Scene* newScene() {
        auto* s = static_cast<Scene*>(impl_createScene());
        // This reference belongs to the caller, who gives it up with decRef.
        s->incRef();
        hl::korvel_sdk::impl::parseKnd(s, hl::String(kGraphDefs), nullptr);
        return s;
    }
    /// Reads `path` into another scene, which may replace the files beside an archive when
    /// `agreed`; the log goes to `text`. Null, the scene released, when the read failed.
    static Scene* readArchive(const std::string& path, bool agreed, std::string& text) {
        LogCapture log;
        Scene* other = newScene();
        // Must be set before the read, which is where the choice between replacing files and
        // keeping them is made.
        other->kszReplaceAllowed = agreed;
        const bool read = other->read(hl::String(path.c_str()), false, nullptr) != nullptr;
        // Copied out while the capture is still alive, and before the early return, so the caller
        // has the log for a failed read as well as a good one.
        text = log.text();
        if (read) return other;
        other->decRef();
        return nullptr;
    }
    bool defined = false;
};

TEST_F(SceneIo, MissingUnsupportedAndImportedFilesAreErrors) {
    const std::string dir = tempFolder("io_errors");
    writeText(dir + "/image.png", "not a scene");
    writeText(dir + "/model.usdc", "PXR-USDC");
    // The two zero-filled files differ in size and extension, 100000 bytes as .ksx and 10 bytes as
    // .ksa, yet both must end in the same kind of message.
    writeText(dir + "/zeros.ksx", std::string(100000, '\0'));
    writeText(dir + "/zeros.ksa", std::string(10, '\0'));
    make("thing", "keep");
    struct Case {
        std::string path, message;
    } cases[] = {
        {dir + "/missing.ksx", "File not found: " + dir + "/missing.ksx"},
        {dir + "/image.png", "Cannot read unsupported file format: " + dir + "/image.png"},
        {dir + "/model.usdc", "USD: Failed to create stage for " + dir + "/model.usdc."},
        {dir + "/zeros.ksx", dir + "/zeros.ksx is not a Korvel scene file."},
        {dir + "/zeros.ksa", dir + "/zeros.ksa is not a Korvel scene file."},
    };
    // The same scene takes all the failing reads in turn, so state left behind by one of them
    // would show in the checks after the loop.
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(scene->read(hl::String(c.path.c_str()), false, nullptr), nullptr);
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    // A failed read must leave the earlier contents alone, turn events back on and clear the
    // reading flag. A scene left with events off or still marked as reading would carry that state
    // into later work.
    EXPECT_NE(scene->findNodeImpl(hl::String("keep")), nullptr);
    EXPECT_TRUE(scene->eventsEnabled());
    EXPECT_FALSE(scene->reading);
}

TEST_F(SceneIo, FileKindsAndSniffing) {
    const std::string dir = tempFolder("io_kinds");
    // The comparison is between vectors, so the order of the extensions counts as well as their
    // presence.
    EXPECT_EQ(texts(Scene::supportedFileTypes()),
              (std::vector<std::string>{".ksa", ".ksx", ".ksz", ".usd", ".usda", ".usdc", ".usdz",
                                        ".abc", ".3ds", ".blend", ".dae", ".fbx", ".obj", ".stl"}));
    // The extension is matched without regard to case, and the absent file with the same extension
    // shows that canRead also needs the file to exist.
    writeText(dir + "/upper.KSA", "thing a;\n");
    EXPECT_TRUE(scene->canRead(hl::String((dir + "/upper.KSA").c_str())));
    EXPECT_FALSE(scene->canRead(hl::String((dir + "/absent.KSA").c_str())));

    // A binary scene named .ksa is read as binary; text named .ksx as text.
    make("thing", "bin")->createInput(hl::String("x"), AttrType::Real);
    ASSERT_TRUE(scene->write(hl::String((dir + "/real.ksx").c_str()), nullptr));
    // Copying the binary file under the text extension gives a file whose name and content
    // disagree, so the reader has to decide from the content.
    fs::copy_file(dir + "/real.ksx", dir + "/binary.ksa");
    writeText(dir + "/text.ksx", "thing fromText;\n");
    ASSERT_NE(scene->read(hl::String((dir + "/binary.ksa").c_str()), false, nullptr), nullptr);
    EXPECT_NE(scene->findNodeImpl(hl::String("bin")), nullptr);
    ASSERT_NE(scene->read(hl::String((dir + "/text.ksx").c_str()), false, nullptr), nullptr);
    EXPECT_NE(scene->findNodeImpl(hl::String("fromText")), nullptr);
    // The node from the previous read is gone because a read that does not merge replaces the
    // scene's contents.
    EXPECT_EQ(scene->findNodeImpl(hl::String("bin")), nullptr);
    EXPECT_EQ(std::string(scene->location(false).buf()), dir + "/text.ksx");
}

TEST_F(SceneIo, ReaderFailureIsReportedNotHidden) {
    const std::string dir = tempFolder("io_badread");
    // The assignment has no value, which makes the text malformed after a valid node header. The
    // read must return null and also leave something in the log.
    writeText(dir + "/bad.ksa", "thing a:\n  .x = ;\n");
    LogCapture log;
    EXPECT_EQ(scene->read(hl::String((dir + "/bad.ksa").c_str()), false, nullptr), nullptr);
    EXPECT_FALSE(log.text().empty());
}

TEST_F(SceneIo, MergeKeepsMetadataAndRenamesClashingNodes) {
    const std::string dir = tempFolder("io_merge");
    writeText(dir + "/part.ksa",
              "# korvel scene\n# version: 20250101\n# time: file time\n\n"
              "thing mesh:\n  .other = mesh1;\n  .x = 2f;\nthing mesh1;\n");
    // The world is made before the merge, so the file's nodes join a scene that already has one.
    ASSERT_NE(scene->world(true), nullptr);
    Node* mine = make("thing", "mesh");
    realInput(mine, "x")->setReal(1);
    scene->setLocation(hl::String("/somewhere/mine.ksx"));
    scene->setFileTime(hl::String("my time"));
    // The file's header says 20250101 and carries its own time. Both must lose to the values the
    // scene already has, as must the file's path to the location set above.
    const uint64_t version = scene->fileVersion();
    LogCapture log;
    ASSERT_NE(scene->read(hl::String((dir + "/part.ksa").c_str()), true, nullptr), nullptr)
        << log.text();
    EXPECT_EQ(std::string(scene->location(false).buf()), "/somewhere/mine.ksx");
    EXPECT_EQ(std::string(scene->fileTime().buf()), "my time");
    EXPECT_EQ(scene->fileVersion(), version);
    // The node already in the scene keeps its name, its identity and its value 1. It is the
    // incoming node that gives way.
    EXPECT_EQ(scene->findNodeImpl(hl::String("mesh")), mine);
    EXPECT_EQ(real(own(mine, "x")), 1);
    // The file's mesh got a fresh name and its reference followed its own mesh1.
    Node* theirs = scene->findNodeImpl(hl::String("mesh0"));
    // The file brings mesh and mesh1 while the scene holds mesh. The incoming mesh becomes mesh0,
    // the first free number, and mesh1 keeps its name because nothing clashes with it.
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(real(own(theirs, "x")), 2);
    hl::korvel_sdk::interfaces::INode* ref = nullptr;
    own(theirs, "other")->asNode(ref, false, nullptr);
    EXPECT_EQ(ref, scene->findNodeImpl(hl::String("mesh1")));
    // Later naming knows every name.
    EXPECT_STREQ(make("thing", "mesh")->name().buf(), "mesh2");
}

TEST_F(SceneIo, CameraAndSensorMinimums) {
    ASSERT_TRUE(scene->parse(hl::String(
        "camera small:\n  .resolution = vec2(20 600);\ncamera fine:\n  .resolution = vec2(31.5 "
        "100);\nsensor s:\n  .size = vec2(0 24);\n")));
    LogCapture log;
    scene->enforceCameraMinimums();
    hl::korvel_sdk::Vec2 v{};
    own(scene->findNodeImpl(hl::String("small")), "resolution")->asVec2(v, false, nullptr);
    // Width and height are raised separately: 20 becomes 32 while 600 is above the minimum and
    // stays.
    EXPECT_EQ(v.x, 32);
    EXPECT_EQ(v.y, 600);
    own(scene->findNodeImpl(hl::String("fine")), "resolution")->asVec2(v, false, nullptr);
    // A width of 31.5 is kept as it is although it is below 32, and the log check further down
    // confirms that this camera is not reported either.
    EXPECT_EQ(v.x, 31.5);
    own(scene->findNodeImpl(hl::String("s")), "size")->asVec2(v, false, nullptr);
    // A zero sensor width becomes 0.001, so it stays positive, and the height of 24 is untouched.
    EXPECT_DOUBLE_EQ(v.x, 0.001);
    EXPECT_EQ(v.y, 24);
    const std::string text = log.text();
    EXPECT_NE(
        text.find("Correcting camera 'small' resolution from 20 x 600 to minimum of 32 x 32."),
        std::string::npos);
    EXPECT_EQ(text.find("'fine'"), std::string::npos);
    EXPECT_NE(text.find("Correcting sensor 's' size from"), std::string::npos);
}

TEST_F(SceneIo, RoundTripsOfTheThreeFormats) {
    const std::string dir = tempFolder("io_round");
    ASSERT_TRUE(scene->parse(hl::String(
        "thing a:\n  .x = 0.25f;\n  .label = \"hi\";\n  .link = b;\nthing b:\n  .n = 3u;\n")));
    // All three formats start from the same scene in memory, so a writer that changed the scene
    // would upset the formats after it.
    for (const char* name : {"/s.ksa", "/s.ksx", "/s.ksz"}) {
        const std::string path = dir + name;
        Scene* other = nullptr;
        bool written = false, read = false;
        std::string text;
        {
            LogCapture log;
            // The results are stored and judged after this block, once the capture has ended, with
            // the log text copied out for the failure messages.
            written = scene->write(hl::String(path.c_str()), nullptr);
            other = newScene();
            read = other->read(hl::String(path.c_str()), false, nullptr) != nullptr;
            text = log.text();
        }
        EXPECT_TRUE(written) << name << text;
        EXPECT_TRUE(read) << name << text;
        const std::string after = other->serialize(false, nullptr).buf();
        // Every line of the written scene comes back (the reader adds the world it returns);
        // the header's time line aside.
        std::istringstream lines(scene->serialize(false, nullptr).buf());
        int compared = 0;
        for (std::string line; std::getline(lines, line);) {
            // The time line may differ between two serializations, and the global line differs
            // because the reader adds a world. Both are skipped, and the rest must be found as
            // whole substrings.
            if (line.rfind("# time", 0) == 0 || line.rfind("global", 0) == 0) continue;
            EXPECT_NE(after.find(line), std::string::npos) << name << ": " << line << "\n" << after;
            ++compared;
        }
        // The source text has six lines, two headers and four inputs. Asking for more than six
        // guards against a loop that passed because it compared little or nothing.
        EXPECT_GT(compared, 6);
        other->decRef();
    }
    EXPECT_NE(readText(dir + "/s.ksa").find("thing a:"), std::string::npos);

    // Opening the archive again brings back its own scene, whatever the extracted file became.
    writeText(dir + "/s.ksx", "stale");
    Scene* again = newScene();
    {
        LogCapture log;
        EXPECT_NE(again->read(hl::String((dir + "/s.ksz").c_str()), false, nullptr), nullptr)
            << log.text();
    }
    EXPECT_NE(std::string(again->serialize(false, nullptr).buf()).find("\"hi\""),
              std::string::npos);
    again->decRef();
}

TEST_F(SceneIo, KszPacksResourcesWithDistinctNamesAndRestoresTheScene) {
    const std::string dir = tempFolder("io_ksz");
    // Two different files share the name tex.png. Stored under one name, one would overwrite the
    // other, which the contents AAA and BBB would reveal after unpacking.
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    writeText(dir + "/a/tex.png", "AAA");
    writeText(dir + "/b/tex.png", "BBB");
    ASSERT_TRUE(scene->parse(hl::String(("inputPath one:\n  .dir = \"" + dir +
                                         "/a\";\n  .file = \"tex\";\n  .ext = \".png\";\n"
                                         "inputPath two:\n  .dir = \"" +
                                         dir + "/b\";\n  .file = \"tex\";\n  .ext = \".png\";\n")
                                            .c_str())));
    // A location other than the archive's path is set so that the check after writing can tell
    // whether packing moved the scene.
    scene->setLocation(hl::String((dir + "/home.ksx").c_str()));
    LogCapture log;
    ASSERT_TRUE(scene->write(hl::String((dir + "/pack.ksz").c_str()), nullptr)) << log.text();
    // The scene in memory is as it was.
    Node* two = scene->findNodeImpl(hl::String("two"));
    // Inside the archive the nodes must point at packed names, but the scene in memory still has
    // to resolve to the source folder.
    EXPECT_EQ(std::string(two->asPath().buf()), dir + "/b/tex.png");
    EXPECT_EQ(std::string(scene->location(false).buf()), dir + "/home.ksx");

    // Unpacked elsewhere, each node finds its own file.
    const std::string out = tempFolder("io_ksz_out");
    // Only the archive is copied to the new folder, so resources found next to it must have been
    // unpacked from it.
    fs::copy_file(dir + "/pack.ksz", out + "/pack.ksz");
    Scene* other = newScene();
    ASSERT_NE(other->read(hl::String((out + "/pack.ksz").c_str()), false, nullptr), nullptr)
        << log.text();
    const std::string one =
        other->resolveInputPath(other->findNodeImpl(hl::String("one")), false).buf();
    const std::string second =
        other->resolveInputPath(other->findNodeImpl(hl::String("two")), false).buf();
    EXPECT_EQ(readText(one), "AAA");
    EXPECT_EQ(readText(second), "BBB");
    // Different contents already imply different files; comparing the paths states the naming rule
    // directly.
    EXPECT_NE(one, second);
    other->decRef();
}

// Reading a ksz replaces nothing beside it unless the user agreed to it: with the scene or a
// resource already there, the archive opens from a folder of its own, which goes with the last
// scene that reads it; outputs still go beside the archive.
TEST_F(SceneIo, KszReadKeepsTheFilesBesideTheArchive) {
    const std::string dir = tempFolder("io_ksz_keep");
    fs::create_directories(dir + "/src");
    writeText(dir + "/src/tex.png", "PACKED");
    ASSERT_TRUE(scene->parse(hl::String(
        ("inputPath one:\n  .dir = \"" + dir + "/src\";\n  .file = \"tex\";\n  .ext = \".png\";\n")
            .c_str())));
    {
        LogCapture log;
        ASSERT_TRUE(scene->write(hl::String((dir + "/pack.ksz").c_str()), nullptr)) << log.text();
    }
    // The explicit length of 16 is 10 characters, a zero byte and 5 more. Without it the string
    // would end at the zero byte and the byte-for-byte check would cover less.
    const std::string userScene("user scene\0bytes", 16);
    writeText(dir + "/pack.ksx", userScene);
    fs::create_directories(dir + "/res");
    writeText(dir + "/res/tex.png", "USER TEXTURE");

    std::string folder;
    // The first pass has both the scene file and the texture in the way, the second the texture
    // alone. Either one is enough to stop the archive from unpacking beside itself.
    for (bool sceneBeside : {true, false}) {
        if (!sceneBeside) fs::remove(dir + "/pack.ksx");  // the resource alone is kept too
        Scene* other = nullptr;
        bool read = false;
        std::string text;
        {
            LogCapture log;
            other = newScene();
            read = other->read(hl::String((dir + "/pack.ksz").c_str()), false, nullptr);
            text = log.text();
        }
        ASSERT_TRUE(read) << text;
        // The message names the scene file when that is in the way, and otherwise the resource:
        // pack.ksx in the first pass, res/tex.png in the second.
        const std::string kept = sceneBeside ? dir + "/pack.ksx" : dir + "/res/tex.png";
        EXPECT_NE(text.find("Keeping " + kept + ": the archive " + dir + "/pack.ksz opens from "),
                  std::string::npos)
            << text;
        EXPECT_EQ(readText(dir + "/res/tex.png"), "USER TEXTURE");
        // In the second pass the scene file must stay absent. Creating it there would mean that
        // part of the archive had been placed beside it after all.
        EXPECT_EQ(fs::exists(dir + "/pack.ksx"), sceneBeside);
        if (sceneBeside) {
            EXPECT_EQ(readText(dir + "/pack.ksx"), userScene);
        }
        // The scene reads its own files and renders beside the archive.
        folder = fs::path(other->location(false).buf()).parent_path().string();
        EXPECT_NE(folder, dir);
        EXPECT_EQ(
            readText(other->resolveInputPath(other->findNodeImpl(hl::String("one")), false).buf()),
            "PACKED");
        // The scene's own folder is temporary, so renders written there would vanish with it. The
        // output folder is therefore the archive's.
        EXPECT_EQ(std::string(other->outputDir(true).buf()), dir);
        // This drops the last reference to the scene, and the folder must disappear with it and no
        // later.
        other->decRef();
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }

    // Agreed to (the desktop program asks first), the archive's files replace those beside it.
    writeText(dir + "/pack.ksx", userScene);
    std::string text;
    Scene* agreed = readArchive(dir + "/pack.ksz", true, text);
    ASSERT_NE(agreed, nullptr) << text;
    EXPECT_EQ(std::string(agreed->location(false).buf()), dir + "/pack.ksx");
    EXPECT_EQ(readText(dir + "/res/tex.png"), "PACKED");
    EXPECT_NE(readText(dir + "/pack.ksx"), userScene);
    EXPECT_EQ(text.find("Keeping "), std::string::npos) << text;
    agreed->decRef();
}

// An archive whose scene does not read replaces nothing beside it, agreed to or not: the twin
// and every file of its res folder stay byte for byte, and nothing of the archive is left there.
TEST_F(SceneIo, AKszWhoseSceneDoesNotReadLeavesTheFilesBesideIt) {
    const std::string dir = tempFolder("io_ksz_bad");
    fs::create_directories(dir + "/res");
    writeText(dir + "/res/tiles_color.png", "THE USER'S TILES");
    writeText(dir + "/res/other.png", "THE USER'S OTHER");
    ASSERT_TRUE(scene->parse(hl::String(("inputPath tiles:\n  .dir = \"" + dir +
                                         "/res\";\n  .file = \"tiles_color\";\n  .ext = "
                                         "\".png\";\n")
                                            .c_str())));
    {
        LogCapture quiet;
        ASSERT_TRUE(scene->write(hl::String((dir + "/bad.ksx").c_str()), nullptr));
    }
    std::string noScene = "camera {{{ not a scene ";
    // The broken text is padded to 120 bytes, so this case has a file of some length, while the
    // next case covers the empty one.
    noScene.resize(120, '#');
    const std::pair<std::string, std::string> tiles{"res/tiles_color.png", "THE ARCHIVE'S TILES"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"a ksx that is no scene", {{"bad.ksx", noScene}, tiles}},
        {"an empty ksx", {{"bad.ksx", ""}, tiles, {"res/new.png", "NEW"}}},
        {"no ksx at all", {tiles, {"extra.png", "EXTRA"}}},
    };
    // Each kind of broken archive is read twice: once beside the user's files with replacing
    // agreed to, and once in an empty folder without agreement. Nothing may change in either.
    for (const Case& c : cases) {
        for (const bool twin : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (twin ? ", twin agreed to" : ", nothing beside"));
            const std::string folder = dir + (twin ? "" : "/alone");
            fs::create_directories(folder);
            writeText(folder + "/bad.ksz", storedZip(c.entries));
            // The snapshot is taken after the archive is written, so the archive is in both lists
            // and anything that differs later was done by the read.
            const std::map<std::string, std::string> before = filesBelow(folder);
            std::string text;
            EXPECT_EQ(readArchive(folder + "/bad.ksz", twin, text), nullptr);
            EXPECT_EQ(changedNames(before, filesBelow(folder)), std::vector<std::string>());
            // Removed in each pass so that this folder cannot turn up in the next snapshot of its
            // parent. Where it was never made, the call does nothing.
            fs::remove_all(dir + "/alone");
        }
    }
    // The same archive with a scene that reads replaces the twin and its resource.
    writeText(dir + "/good.ksz", storedZip({{"good.ksx", readText(dir + "/bad.ksx")}, tiles}));
    std::string text;
    Scene* agreed = readArchive(dir + "/good.ksz", true, text);
    ASSERT_NE(agreed, nullptr) << text;
    EXPECT_EQ(std::string(agreed->location(false).buf()), dir + "/good.ksx");
    EXPECT_EQ(readText(dir + "/res/tiles_color.png"), tiles.second);
    // This file is not in the archive, so replacing the set must leave it alone even though it
    // lies in the same res folder.
    EXPECT_EQ(readText(dir + "/res/other.png"), "THE USER'S OTHER");
    agreed->decRef();
}

// A read killed while placing (here: the state it leaves, made in a child that places part of
// the set and is killed) leaves files that hold the archive's bytes and its own folder beside
// the archive. The next read, not agreed to replace anything, completes the set over them and
// sweeps the dead run's folder; nothing else stays beside the archive or in the temporary folder.
TEST_F(SceneIo, AKszReadKilledWhilePlacingIsCompletedByTheNextRead) {
    const std::string dir = tempFolder("io_ksz_killed");
    ASSERT_TRUE(scene->parse(hl::String("transform one:\n")));
    {
        LogCapture quiet;
        ASSERT_TRUE(scene->write(hl::String((dir + "/src.ksx").c_str()), nullptr));
    }
    // The set is one scene and 20 small files, 21 entries in all. Their numbered contents let a
    // misplaced file be told from its neighbours.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"set.ksx", readText(dir + "/src.ksx")}};
    for (int k = 0; k < 20; ++k)
        entries.emplace_back("res/f" + std::to_string(k) + ".txt", "BYTES " + std::to_string(k));
    fs::remove(dir + "/src.ksx");
    const std::string archive = dir + "/set.ksz";
    writeText(archive, storedZip(entries));

    // The interrupted read is made in a child process, so that it can really be killed while the
    // files it has written stay for the parent to examine.
    const pid_t child = ::fork();
    if (child == 0) {
        const hl::String folder = hl::fs::makeOwnFolderIn(hl::String(dir.c_str()), "set.ksz");
        hl::StringVector files = hl::fs::readKszInto(hl::String(archive.c_str()), folder, nullptr);
        hl::StringVector first;
        // Placing 8 of the 21 files leaves the set partly there. The second bound keeps the loop
        // inside the list if unpacking returned fewer.
        for (uint64_t k = 0; k < 8 && k < files.size(); ++k) first.push_back(files[k]);
        const bool placed = files.size() == entries.size() &&
                            hl::fs::placeKszBeside(hl::String(archive.c_str()), folder, first);
        // SIGKILL cannot be caught, so no destructor or exit handler runs and the child's folder
        // stays behind. If placing failed, the child exits normally instead and the parent's check
        // for a signal stops the test.
        if (placed) ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not place part of the set";
    size_t runFolders = 0;
    for (const auto& e : fs::directory_iterator(dir))
        runFolders += e.path().filename().string().rfind("korvel-set.ksz.", 0) == 0;
    // These checks confirm the starting point: one folder left by the dead child, and the last
    // file of the set not yet placed. Without them the test could pass on a set that was already
    // complete.
    ASSERT_EQ(runFolders, 1u);
    ASSERT_FALSE(fs::exists(dir + "/res/f19.txt"));

    std::string text;
    Scene* next = readArchive(archive, false, text);
    ASSERT_NE(next, nullptr) << text;
    // The location beside the archive shows that the half-placed files, which hold the archive's
    // own bytes, did not count as the user's files to be kept.
    EXPECT_EQ(std::string(next->location(false).buf()), dir + "/set.ksx");
    EXPECT_EQ(text.find("Keeping "), std::string::npos) << text;
    // The empty string stands for the folder entry res in the listing. With the archive and its
    // entries this is the complete expected content, so a leftover folder of the killed run would
    // show as a change.
    std::map<std::string, std::string> expected = {{"set.ksz", readText(archive)}, {"res", ""}};
    for (const auto& [name, bytes] : entries) expected[name] = bytes;
    // The read writes its scene beside the archive again, under the time of that write.
    std::map<std::string, std::string> found = filesBelow(dir);
    const std::regex written("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}");
    // The timestamp is replaced by the same marker in both copies of the scene, but just the first
    // match in each. The rest of the text is still compared exactly.
    for (auto* files : {&expected, &found}) {
        std::string& scene = (*files)["set.ksx"];
        scene = std::regex_replace(scene, written, "(time)", std::regex_constants::format_first_only);
    }
    EXPECT_EQ(changedNames(expected, found), std::vector<std::string>());
    // The system's temporary folder is checked too, since a read that opened the archive there
    // would leave its folder outside the listing compared above.
    for (const auto& e : fs::directory_iterator(hl::fs::tempDir().buf()))
        EXPECT_NE(e.path().filename().string().rfind("korvel-set.ksz", 0), 0u) << e.path();
    next->decRef();
}

TEST_F(SceneIo, InterruptedSaveLeavesTheOldFile) {
    const std::string dir = tempFolder("io_interrupt");
    const std::string path = dir + "/keep.ksx";
    make("thing", "small");
    ASSERT_TRUE(scene->write(hl::String(path.c_str()), nullptr));
    // The old bytes are kept before the scene grows, and the failed save must leave exactly these.
    const std::string old = readText(path);
    // A large buffer and a file-size limit below it make the write fail midway.
    std::vector<float> big(200000, 1.0f);
    static_cast<Input*>(make("thing", "large")->createInput(hl::String("data"), AttrType::Buffer))
        ->setBuffer(hl::BufRef{big.data(), hl::DataType::Float, big.size(), 0, 0, false});
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 64 * 1024;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call returns an error instead, and that is the failure the test needs.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    bool ok = true;
    {
        LogCapture log;
        ok = scene->write(hl::String(path.c_str()), nullptr);
    }
    // The limit applies to the whole process, so it is lifted before the expectations, which may
    // themselves need to write.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(readText(path), old);
    int files = 0;
    for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    // One file means that the failed save also removed any partial file it had made in the folder.
    EXPECT_EQ(files, 1);
}

TEST_F(SceneIo, OutputPathsAndNumbering) {
    {
        LogCapture quiet;
        // This defines a pass type derived from renderPass, so the albedo node below is treated as
        // a pass and gets an output path.
        ASSERT_TRUE(hl::korvel_sdk::impl::parseKnd(
            scene, hl::String(R"({"albedoPass": {"bases": ["renderPass"]}})"), nullptr));
    }
    ASSERT_TRUE(scene->parse(hl::String(
        "beautyPass beauty;\nalbedoPass albedo;\nbeautyPass extra1;\nbeautyPass extra2;\n"
        "camera cam:\n  .label = \"x\";\n"
        "settings settings:\n  .beautyPass = beauty;\n  .extraPasses[*] = albedo;\n"
        "  .camera = cam;\nstate state:\n  .settings = settings;\nglobal global:\n"
        "  .states[*] = state;\n")));
    const std::string dir = tempFolder("io_output");
    scene->setLocation(hl::String((dir + "/shot.ksx").c_str()));
    EXPECT_STREQ(scene->outputName(false).buf(), "shot");
    Node* beauty = scene->findNodeImpl(hl::String("beauty"));
    Node* albedo = scene->findNodeImpl(hl::String("albedo"));
    // The beauty pass takes the bare scene name and the albedo pass adds a suffix: shot.ksx gives
    // shot.png and shot_albedo.png.
    EXPECT_EQ(std::string(scene->outputPath(beauty).buf()), dir + "/shot.png");
    EXPECT_EQ(std::string(scene->outputPath(albedo).buf()), dir + "/shot_albedo.png");
    EXPECT_EQ(std::string(scene->ksiPath(beauty).buf()), dir + "/shot.ksi");
    EXPECT_EQ(std::string(scene->ksiTempPath(beauty).buf()), dir + "/shot.ksi.tmp");
    EXPECT_FALSE(scene->canResumeKsi(albedo));

    // Two extra passes that resolve to the beauty pass's path are numbered in list order.
    Input* extras = own(scene->settings(false), "extraPasses");
    for (const char* name : {"extra1", "extra2"})
        static_cast<Input*>(extras->appendElement())
            ->setNode(scene->findNodeImpl(hl::String(name)));
    // All three passes now ask for the name "out". The beauty pass gets out.png, and the extra
    // ones become out1.png and out2.png by their place in the list, with the albedo pass not
    // counted.
    for (const char* name : {"beauty", "extra1", "extra2"}) {
        Node* n = scene->findNodeImpl(hl::String(name));
        static_cast<Input*>(n->createInput(hl::String("outputName"), AttrType::String))
            ->setString(hl::String("out"));
    }
    EXPECT_EQ(std::string(scene->outputPath(beauty).buf()), dir + "/out.png");
    EXPECT_EQ(std::string(scene->outputPath(scene->findNodeImpl(hl::String("extra1"))).buf()),
              dir + "/out1.png");
    EXPECT_EQ(std::string(scene->outputPath(scene->findNodeImpl(hl::String("extra2"))).buf()),
              dir + "/out2.png");

    // A camera name cannot lead the output elsewhere.
    scene->findNodeImpl(hl::String("cam"))->setDisplayName(hl::String("../../etc/x"));
    const std::string macro = scene->expandMacros(hl::String("out_$camera.png")).buf();
    EXPECT_EQ(macro.find('/'), std::string::npos) << macro;
    EXPECT_EQ(macro.find(".."), std::string::npos) << macro;
    LogCapture log;
    // A camera is not a pass, so it has no output path: the result is empty and the log says why.
    EXPECT_TRUE(scene->outputPath(scene->findNodeImpl(hl::String("cam"))).isEmpty());
    EXPECT_NE(log.text().find("Cannot compute output path for camera node 'cam'."),
              std::string::npos);
}

TEST_F(SceneIo, NoSettingsNoLocation) {
    EXPECT_STREQ(scene->outputName(true).buf(), "untitled");
    // Without a location there is no folder to report, and the flag decides between an empty
    // result and a fallback folder.
    EXPECT_TRUE(scene->outputDir(false).isEmpty());
    EXPECT_FALSE(scene->outputDir(true).isEmpty());
    // Even a null pass gives a usable path here, ending in temp.ksi.
    EXPECT_TRUE(hl::String(scene->ksiPath(nullptr)).endsWith(hl::String("/temp.ksi")));
}

/// Reads a fixture into the scene; the version always ends at the current one.
Node* readFixture(Scene* scene, const char* name) {
    LogCapture log;
    // The read does not merge, so nodes found before this call must not be used after it.
    Node* world = scene->read(hl::String(fixture(name).c_str()), false, nullptr);
    EXPECT_NE(world, nullptr) << log.text();
    EXPECT_EQ(scene->fileVersion(), 20260424u);
    return world;
}

TEST_F(SceneIo, FixupsBumpStrengthAndNewerFilesUntouched) {
    readFixture(scene, "g05_strength_20200520.ksa");
    EXPECT_DOUBLE_EQ(real(own(scene->findNodeImpl(hl::String("strong")), "strength")), 0.5);
    EXPECT_DOUBLE_EQ(real(own(scene->findNodeImpl(hl::String("weak")), "strength")), 0.8);
    // A file of 20241014 runs only the image-dome group.
    readFixture(scene, "g16_dome_20241014.ksa");
    // The value 50 is left alone because the file is newer than the change that rescales bump
    // strength. Running the older groups on it would scale a value that is already in the present
    // unit.
    EXPECT_DOUBLE_EQ(real(own(scene->findNodeImpl(hl::String("untouched")), "strength")), 50);
    hl::String p;
    own(scene->findNodeImpl(hl::String("fit")), "projection")->asString(p, false, nullptr);
    EXPECT_STREQ(p.buf(), "screenFit");
    own(scene->findNodeImpl(hl::String("stretch")), "projection")->asString(p, false, nullptr);
    EXPECT_STREQ(p.buf(), "screen");
}

TEST_F(SceneIo, FixupsCameraParallelAndBeautyPass) {
    readFixture(scene, "g10_parallel_20220609.ksa");
    Node* ortho = scene->findNodeImpl(hl::String("ortho"));
    Node* persp = scene->findNodeImpl(hl::String("persp"));
    // The separate parallel input is gone from both cameras, and its meaning has moved into the
    // projection string checked below.
    EXPECT_EQ(own(ortho, "parallel"), nullptr);
    EXPECT_EQ(own(persp, "parallel"), nullptr);
    hl::String p;
    own(ortho, "projection")->asString(p, false, nullptr);
    EXPECT_STREQ(p.buf(), "parallel");
    own(persp, "projection")->asString(p, false, nullptr);
    EXPECT_STREQ(p.buf(), "perspective");

    readFixture(scene, "g07_pass_20210319.ksa");
    Node* pass = scene->findNodeImpl(hl::String("pass"));
    own(pass, "solver")->asString(p, false, nullptr);
    EXPECT_STREQ(p.buf(), "vantor");
    EXPECT_DOUBLE_EQ(real(own(pass, "timeLimit")), 7);
    // The old time inputs must be removed and not just copied, so that timeLimit remains the one
    // place that holds the value 7.
    EXPECT_EQ(own(pass, "targetTime"), nullptr);
    EXPECT_EQ(own(pass, "stopAt"), nullptr);
}

TEST_F(SceneIo, FixupsFlakesScratchesAndColours) {
    readFixture(scene, "g13_flakes_20221229.ksa");
    Node* f = scene->findNodeImpl(hl::String("f"));
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(real(own(f, "size")), 0.05);
    EXPECT_DOUBLE_EQ(real(own(f, "density")), 0.2);
    EXPECT_DOUBLE_EQ(real(own(f, "deviation")), 0.3);
    Node* s = scene->findNodeImpl(hl::String("s"));
    EXPECT_DOUBLE_EQ(real(own(s, "scale")), 10);
    EXPECT_DOUBLE_EQ(real(own(s, "width")), 25);
    hl::String b;
    own(scene->findNodeImpl(hl::String("r")), "boolean")->asString(b, false, nullptr);
    EXPECT_STREQ(b.buf(), "subtract");

    readFixture(scene, "g14_colors_20230411.ksa");
    hl::korvel_sdk::Rgba c{};
    own(scene->findNodeImpl(hl::String("c")), "color1")->asRgba(c, false, nullptr);
    EXPECT_EQ(c.r, 1);
    // A third has no exact binary form and this check works at double precision, so an alpha
    // rounded to float on the way would fail it.
    EXPECT_DOUBLE_EQ(c.a, 1.0 / 3);
    own(scene->findNodeImpl(hl::String("sky")), "lowerDome")->asString(b, false, nullptr);
    EXPECT_STREQ(b.buf(), "extend");
}

TEST_F(SceneIo, FixupsImageDomeAngles) {
    ASSERT_TRUE(
        scene->parse(hl::String("imageDome plain:\n  .heading = 0f;\n  .xform = "
                                "mat3(2 0 0 0 2 0 0 0 2);\nimageDome turned:\n  "
                                ".heading = 90f;\n")));
    {
        LogCapture log;
        // The fixup is called directly, with an empty set of kept nodes, so no other version
        // change can affect the result.
        hl::korvel_sdk::impl::fixImageDomeAngles(scene, {});
    }
    Node* plain = scene->findNodeImpl(hl::String("plain"));
    Node* turned = scene->findNodeImpl(hl::String("turned"));
    EXPECT_EQ(own(plain, "heading"), nullptr);
    EXPECT_EQ(own(turned, "heading"), nullptr);
    hl::korvel_sdk::Mat3 m{};
    own(turned, "xform")->asMat3(m, false, nullptr);
    // A heading of 90 degrees becomes a turn of 360 - 90 = 270 degrees about y.
    const hl::korvel_sdk::Mat3 want =
        hl::korvel_sdk::impl::eulerToMat3(0, 270 * M_PI / 180, 0, hl::String("yzx"));
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.m[k], want.m[k], 1e-9) << k;
    own(plain, "xform")->asMat3(m, false, nullptr);
    // The plain dome has a heading of 0 and an xform of its own. The heading input is removed, but
    // the matrix with 2 on its diagonal must not be replaced by a rotation.
    EXPECT_EQ(m.m[0], 2);
    readFixture(scene, "g02_dome_20191122.ksa");
    bool ground = false;
    own(scene->findNodeImpl(hl::String("env")), "hemispherical")->asBool(ground, false, nullptr);
    EXPECT_TRUE(ground);
}

TEST_F(SceneIo, FixupsMeshBuffersAreConvertedNotReinterpreted) {
    Node* mesh = make("mesh", "m");
    auto* steps = static_cast<Input*>(mesh->createArray(hl::String("steps"), AttrType::Object));
    auto* step = static_cast<Input*>(steps->appendElement());
    // UVs stored as doubles: values are converted, not their bytes.
    double uvs[2] = {0.25, 0.25};
    static_cast<Input*>(step->createInput(hl::String("uvs"), AttrType::Buffer))
        ->setBuffer(hl::BufRef{uvs, hl::DataType::Vec2d, 1, 0, 0, false});
    uint32_t tri[3] = {0, 1, 2};
    static_cast<Input*>(mesh->createInput(hl::String("triangles"), AttrType::Buffer))
        ->setBuffer(hl::BufRef{tri, hl::DataType::Vec3u, 1, 0, 0, false});
    {
        LogCapture log;
        // The scene is treated as one of version 20200427, so the groups newer than that run over
        // the mesh built above.
        hl::korvel_sdk::impl::applyVersionFixups(scene, 20200427, {});
    }
    hl::BufRef b;
    static_cast<Input*>(step->input(hl::String("uvs")))->asBuffer(b, false, nullptr);
    ASSERT_EQ(b.type, hl::DataType::Vec2f);
    ASSERT_EQ(b.count, 1u);
    // The offset counts bytes, so it is added to a char pointer before the cast to float.
    const float* f = reinterpret_cast<const float*>(static_cast<const char*>(b.ptr) + b.offset);
    EXPECT_FLOAT_EQ(f[0], 0.25f);
    // The second coordinate is flipped as well as converted: 1 - 0.25 = 0.75, while the first
    // stays 0.25.
    EXPECT_FLOAT_EQ(f[1], 0.75f);
    own(mesh, "polygons")->asBuffer(b, false, nullptr);
    ASSERT_EQ(b.type, hl::DataType::Vec4u);
    const uint32_t* q =
        reinterpret_cast<const uint32_t*>(static_cast<const char*>(b.ptr) + b.offset);
    // A triangle becomes a four-index polygon by repeating its last index, so 0 1 2 turns into 0 1
    // 2 2.
    EXPECT_EQ(std::vector<uint32_t>(q, q + 4), (std::vector<uint32_t>{0, 1, 2, 2}));
    EXPECT_EQ(own(mesh, "triangles"), nullptr);
    EXPECT_EQ(scene->fileVersion(), 20260424u);
}

TEST_F(SceneIo, FixupsSkipDivisionByZeroAndKeptNodes) {
    ASSERT_TRUE(scene->parse(hl::String(
        "voronoi v:\n  .scale = 0f;\n  .space = \"world\";\nnoise n:\n  .frequency = 0f;\n  "
        ".scale = 3f;\nbumpMap kept:\n  .strength = 50f;\n")));
    // Nodes in this set are left out of the fixups. The bump map in it must still have its
    // strength of 50 after a version change that would otherwise rescale it.
    std::set<const Node*> kept{scene->findNodeImpl(hl::String("kept"))};
    {
        LogCapture log;
        hl::korvel_sdk::impl::applyVersionFixups(scene, 20181004, kept);
    }
    Node* v = scene->findNodeImpl(hl::String("v"));
    // A scale of 0 cannot be inverted, so it stays 0, while the space on the same node is still
    // renamed from "world" to "uniform". Skipping one value must not skip the whole node.
    EXPECT_EQ(real(own(v, "scale")), 0);
    hl::String space;
    own(v, "space")->asString(space, false, nullptr);
    EXPECT_STREQ(space.buf(), "uniform");
    // With a frequency of 0 there is nothing to divide by, so the scale keeps its value of 3.
    EXPECT_EQ(real(own(scene->findNodeImpl(hl::String("n")), "scale")), 3);
    EXPECT_EQ(real(own(scene->findNodeImpl(hl::String("kept")), "strength")), 50);
}

TEST(EulerRotation, IdentityAndQuarterTurn) {
    using hl::korvel_sdk::impl::eulerToMat3;
    // Zero angles must give exactly the identity in any of these orders, and also for an empty
    // order string.
    for (const char* order : {"xyz", "yzx", "zyx", ""}) {
        const auto m = eulerToMat3(0, 0, 0, hl::String(order));
        EXPECT_EQ(m, hl::korvel_sdk::Mat3::identity()) << order;
    }
    const auto r = eulerToMat3(0, M_PI / 2, 0, hl::String("yzx"));
    // This fixes the sign convention for a turn about y: element 2 is -1 and element 6 is 1. A
    // transposed result would have them the other way round.
    const double want[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    // The cosine of a quarter turn is not exactly 0 in floating point, hence the small tolerance
    // in place of equality.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(r.m[k], want[k], 1e-12);
    const auto big = hl::korvel_sdk::impl::inverse3(hl::korvel_sdk::Mat3{});
    for (double x : big.m) EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace korvel_test
