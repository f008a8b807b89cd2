/*
 * Runs whole imports of USD files and packages written on the spot, and checks return codes, log
 * lines, extraction folders and the resulting scene. The fixture gives each test an empty folder
 * and a scene with its definitions loaded. Its import helper picks the importer by extension,
 * while other tests call importUsd or the import context directly. Extraction goes to the shared
 * temporary folder unless usdzTempDir says otherwise, so several tests also check what is left
 * there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../os_test_support.h"
#include "../../own_folders_support.h"
#include "../../test_zip.h"
#include "hl/fs.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usdz_folders.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk;
using hl::korvel_sdk::importers::UsdImportContext;
namespace fs = std::filesystem;

// Turned into a std::string, this ends at its first zero byte, so a file written from it holds
// just the eight characters of the signature. That is why the expected errors speak of a file
// shorter than its header at byte 8.
const char* const kBinary = "PXR-USDC\x00\x01\x02";
const char* const kXformLayer = "#usda 1.0\ndef Xform \"World\" {}\n";
// The cosine of a quarter turn in double arithmetic, which is not exactly zero. Matrices are
// compared exactly, so the expected ones must contain it.
const double kCos90 = 6.123233995736766e-17;

std::string str(const hl::String& s) { return s.buf(); }

// Creates missing parent folders and replaces an existing file. Binary mode keeps the archive
// bytes unchanged.
void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text also
// shows that it exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The lines at and after the first one that starts with `from`.
std::vector<std::string> linesFrom(const LogCapture& log, const std::string& from) {
    std::vector<std::string> out;
    for (const std::string& raw : log.lines) {
        // Extraction folders carry a suffix that differs from run to run; without it the lines can
        // be compared with fixed paths.
        const std::string line = withoutFolderSuffix(raw);
        // Once one line has matched, out is no longer empty and the lines after it are taken
        // whatever they start with.
        if (!out.empty() || line.rfind(from, 0) == 0) out.push_back(line);
    }
    return out;
}

// Records just the start of each import stage: texts with the USD prefix reported at fraction 0.
// Reports of progress within a stage are ignored.
struct Progress : SceneProgress {
    void onProgress(hl::String text, double fraction) override {
        if (str(text).rfind("USD: ", 0) == 0 && fraction == 0) texts.push_back(str(text));
    }
    std::vector<std::string> texts;
};

// The scene is shared by the imports of one test, so nodes of an earlier import are still there
// during the next. Tests that need an untouched scene create their own.
struct UsdDriver : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs(""));
        dir = (fs::path(str(hl::fs::tempDir())) / "usd_driver" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name())
                  .string();
        // The folder name is the same in every run, so files of an earlier run are removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    int import(const std::string& path, bool merge = false, SceneProgress* progress = nullptr) {
        // Cleared first, so that a root left by an earlier import cannot pass for the result of
        // this one.
        root = Node();
        return impl::importByExtension(path.c_str(), scene, &root, progress, merge);
    }
    // The folder is read from the scene's global node, so the value stays in force for later
    // imports until it is set again.
    void setTempDir(const std::string& value) {
        ASSERT_TRUE(scene.global(true).input("usdzTempDir").setString(value.c_str()));
    }
    Scene scene;
    std::string dir;
    Node root;
};

// The cases fail at different depths: an empty or missing path, a layer that cannot be read, an
// archive without files or without a layer, and an extraction folder that cannot be made because
// its parent is a regular file. Whatever the depth, the scene must look as it did before.
TEST_F(UsdDriver, FailuresReturnOneMakeNoNodeAndRestoreUndoAndEvents) {
    writeFile(dir + "/binary.usdc", kBinary);
    writeFile(dir + "/empty.usdz", korvel_test::storedZip({}));
    writeFile(dir + "/image.usdz", korvel_test::storedZip({{"textures/a.png", "\x89PNG"}}));
    writeFile(dir + "/coded.usdz", korvel_test::storedZip({{"scene.usdc", kBinary}}));
    writeFile(dir + "/blocked.usdz", korvel_test::storedZip({{"scene.usda", kXformLayer}}));
    writeFile(dir + "/afile", "x");
    const std::string temp = str(hl::fs::tempDir());
    struct Case {
        std::string path;
        std::string usdzTempDir;
        std::vector<std::string> lines;  // from the first "USD: " error on
    } const cases[] = {
        {"", "", {"USD: Path is empty."}},
        {dir + "/missing.usda", "", {"USD: Path does not exist: " + dir + "/missing.usda"}},
        {dir + "/binary.usdc",
         "",
         {"USD: Failed to create stage for " + dir + "/binary.usdc.",
          "USD:  1. Invalid USD crate file '" + dir +
              "/binary.usdc': file shorter than its header at byte 8."}},
        {dir + "/empty.usdz", "", {"USD: Zero files were found in the USDZ."}},
        {dir + "/image.usdz",
         "",
         {"USD: Failed to find a candidate USD/USDC/USDA file in the USDZ."}},
        {dir + "/coded.usdz",
         "",
         {"USD: Failed to create stage for " + temp + "/coded.usdz/scene.usdc.",
          "USD:  1. Invalid USD crate file '" + temp +
              "/coded.usdz/scene.usdc': file shorter than its header at byte 8."}},
        {dir + "/blocked.usdz",
         dir + "/afile/sub",
         {"USD: Invalid usdzTempDir: " + dir + "/afile/sub"}},
    };
    // Undo and events off before the import stay off; on, they come back on.
    scene.enableUndo();
    ASSERT_TRUE(scene.undoEnabled() && scene.eventsEnabled());
    // The second round starts with undo and events off. An import that simply switched both on at
    // its end would pass the first round and fail this one.
    for (const bool quietBefore : {false, true}) {
        if (quietBefore) {
            scene.disableUndo();
            scene.disableEvents();
        }
        for (const Case& c : cases) {
            setTempDir(c.usdzTempDir);
            // Counted after the setting is written, so that only nodes added by the import itself
            // could change the number.
            const uint64_t nodes = scene.nodeCount();
            LogCapture log;
            root = Node();
            // Called directly rather than by extension, as the empty path of the first case has
            // none.
            EXPECT_EQ(impl::importUsd(c.path.c_str(), scene, &root, nullptr, false), 1) << c.path;
            EXPECT_FALSE(root) << c.path;
            EXPECT_EQ(scene.nodeCount(), nodes) << c.path;
            EXPECT_EQ(scene.undoEnabled(), !quietBefore) << c.path;
            EXPECT_EQ(scene.eventsEnabled(), !quietBefore) << c.path;
            std::vector<std::string> got = linesFrom(log, c.lines[0]);
            // Only as many lines as the case lists are compared, so later log lines do not matter.
            // The min keeps a shorter log from being padded with empty strings.
            got.resize(std::min(got.size(), c.lines.size()));
            EXPECT_EQ(got, c.lines) << c.path;
        }
    }
}

TEST_F(UsdDriver, UsdzOfOneLayerOpensTheExtractedFileOfSeveralTheArchive) {
    const std::string temp = str(hl::fs::tempDir());
    const std::string single = dir + "/single.usdz";
    writeFile(single,
              korvel_test::storedZip({{"scene.usda", kXformLayer}, {"textures/a.png", "\x89PNG"}}));
    const std::string pair = dir + "/pair.usdz";
    writeFile(pair,
              korvel_test::storedZip({{"scene.usda", kXformLayer}, {"other.usda", kXformLayer}}));

    LogCapture log;
    ASSERT_EQ(import(single, true), 0);
    std::vector<std::string> unzipping = linesFrom(log, "USD: Unzipping");
    // The three lines of interest follow one another directly, so any message between them would
    // fail the comparison.
    unzipping.resize(std::min<size_t>(unzipping.size(), 3));
    EXPECT_EQ(unzipping, (std::vector<std::string>{
                             "USD: Unzipping to " + temp + "/single.usdz", "USD: Unzipped 2 files.",
                             "USD: Found USD file: " + temp + "/single.usdz/scene.usda"}));
    EXPECT_FALSE(linesFrom(log, "USD: Read " + temp + "/single.usdz/scene.usda in ").empty());
    // Nodes are named after the archive, not after scene.usda inside it, although the extracted
    // layer is what is opened.
    EXPECT_TRUE(scene.findNode("single_usdz_World_xf"));
    // No input path of the scene points into the extraction folder: it is gone at once.
    EXPECT_EQ(foldersNamed(temp, "single.usdz"), std::vector<std::string>{});

    LogCapture second;
    ASSERT_EQ(import(pair, true), 0);
    EXPECT_TRUE(second.contains("USD: Unzipped 2 files."));
    // With two layers the package itself is opened, so no single extracted layer is announced and
    // the Read line names the archive.
    EXPECT_FALSE(second.contains("USD: Found USD file:"));
    EXPECT_TRUE(second.contains("USD: Read " + pair + " in "));

    // What an ended run left goes before the next import, whatever archive it came from; a
    // folder that a live process holds (locked), or one without the mark of a run (an empty
    // one here), stays.
    const std::vector<std::string> killed =
        korvel_test::foldersOfKilledImports({"single.usdz", "other.ksz", "single.usdz"});
    // The folders come back in the order of the names given: the first and third belong to
    // single.usdz, the second to another kind of archive.
    const std::string left = killed[0], leftOther = killed[1], held = killed[2],
                      empty = temp + "/korvel-single.usdz.Empty1";
    writeFile(left + "/stale.txt", "left behind");
    writeFile(leftOther + "/other.ksx", "left behind");
    writeFile(held + "/scene.usda", kXformLayer);
    fs::create_directories(empty);
    const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    // A flock lock belongs to the opened descriptor, not to the process. An import in this same
    // process therefore still finds the folder locked when it opens it by itself.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    ASSERT_EQ(import(single, true), 0);
    ::close(lock);
    // The two left are the locked folder and the empty one. The stale folder and the import's own
    // are both gone.
    EXPECT_EQ(foldersNamed(temp, "single.usdz").size(), 2u);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(leftOther));
    EXPECT_TRUE(fs::exists(held + "/scene.usda"));
    EXPECT_TRUE(fs::exists(empty));
    // The lock was released after the import, and these folders would otherwise disturb the folder
    // counts of other tests.
    fs::remove_all(held);
    fs::remove_all(empty);
}

TEST_F(UsdDriver, UsdzTempDirChoosesTheExtractionFolder) {
    const std::string temp = str(hl::fs::tempDir());
    const std::string archive = dir + "/model.usdz";
    writeFile(archive, korvel_test::storedZip({{"scene.usda", kXformLayer}}));
    fs::create_directories(dir + "/chosen");
    // "./newdir" is relative to the working folder, which the test moves for its length.
    struct WorkingFolder {
        // Initialised before the constructor body runs, so it holds the folder from before the
        // move.
        fs::path saved = fs::current_path();
        explicit WorkingFolder(const std::string& to) { fs::current_path(to); }
        // Restores the folder even when a failed assertion leaves the test early.
        ~WorkingFolder() { fs::current_path(saved); }
    } const working(dir);
    // The words temp and res are recognised in any letter case and with blanks around them: " TEMP
    // " acts like an empty value, and RES means the res folder beside the archive. Other values
    // are taken as paths.
    struct Case {
        std::string value;
        std::string folder;
        std::string created;  // the "Creating output dir" text, when one is made
    } const cases[] = {
        {"", temp + "/model.usdz", ""},
        {" TEMP ", temp + "/model.usdz", ""},
        {"temp", temp + "/model.usdz", ""},
        {"RES", dir + "/res/model.usdz", ""},
        {"res", dir + "/res/model.usdz", ""},
        {dir + "/chosen", dir + "/chosen/model.usdz", ""},
        {dir + "/made/here", dir + "/made/here/model.usdz", dir + "/made/here"},
        {"./newdir", dir + "/newdir/model.usdz", "./newdir [" + dir + "/newdir]"},
    };
    // Wherever the files go, what an ended run left in the temporary folder goes first.
    for (const Case& c : cases) {
        setTempDir(c.value);
        // A new leftover is made for each case because the import of the case before has removed
        // its own.
        const std::string left = korvel_test::folderOfAKilledImport("left.ksz");
        writeFile(left + "/left.ksx", "left behind");
        LogCapture log;
        EXPECT_EQ(import(archive, true), 0) << c.value;
        EXPECT_FALSE(fs::exists(left)) << c.value;
        // The import's own folder goes with the import; one the user chose keeps the files.
        if (c.folder == temp + "/model.usdz") {
            EXPECT_FALSE(fs::exists(c.folder)) << c.value;
        } else {
            EXPECT_EQ(readFile(c.folder + "/scene.usda"), kXformLayer) << c.value;
        }
        // A message is expected only for folders given as a path that do not exist yet. The res
        // folder is not there at first either, but it is made without this line.
        if (c.created.empty()) {
            EXPECT_FALSE(log.contains("USD: Creating output dir:")) << c.value;
        } else {
            EXPECT_TRUE(log.contains("USD: Creating output dir: " + c.created))
                << c.value << ::testing::PrintToString(log.lines);
        }
    }
    // A relative folder is shown with its absolute form.
    LogCapture log;
    setTempDir("./newdir");
    // The folder exists by now from the last case of the table, so this also extracts over files
    // already there.
    EXPECT_EQ(import(archive, true), 0);
    EXPECT_TRUE(
        log.contains("USD: Unzipping to ./newdir/model.usdz [" + dir + "/newdir/model.usdz]"))
        << ::testing::PrintToString(log.lines);
}

// Only an up axis of Y, in any letter case and with blanks around it, turns the root; X is left as
// it is, like Z. Without metersPerUnit the scale is 0.01.
TEST_F(UsdDriver, RootIsNamedAfterTheFileAndScaledAndTurnedByTheStageMetadata) {
    struct Case {
        const char* file;
        const char* metadata;
        const char* rootName;
        double scale;
        bool turned;
    } const cases[] = {
        {"car.usda", "upAxis = \"Y\"\nmetersPerUnit = 0.01", "car_usda", 0.01, true},
        {"plain.usd", "upAxis = \" y \"", "plain_usd", 0.01, true},
        {"zup.usda", "upAxis = \"Z\"\nmetersPerUnit = 1", "zup_usda", 1, false},
        {"xup.usda", "upAxis = \"X\"\nmetersPerUnit = 2", "xup_usda", 2, false},
    };
    for (const Case& c : cases) {
        writeFile(dir + "/" + c.file,
                  std::string("#usda 1.0\n(\n") + c.metadata + "\n)\ndef Xform \"World\" {}\n");
        ASSERT_EQ(import(dir + "/" + c.file, true), 0) << c.file;
        ASSERT_TRUE(root) << c.file;
        EXPECT_EQ(str(root.id()), c.rootName);
        // The display name keeps the dot that the id replaces by an underscore: car.usda becomes
        // car_usda.
        EXPECT_EQ(str(root.displayName()), c.file);
        const Mat4 m = root["steps"].input(uint64_t(0)).input("xform").asMat4();
        const double s = c.scale;
        // The turned matrix is a quarter turn about X times the scale. With row vectors, (0, 1, 0)
        // goes to about (0, 0, s), so the file's up axis ends on Z.
        const Mat4 expected =
            c.turned ? Mat4{{s, 0, 0, 0, 0, s * kCos90, s, 0, 0, -s, s * kCos90, 0, 0, 0, 0, 1}}
                     : Mat4{{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m(i, j), expected(i, j)) << c.file << i << j;
    }
}

TEST_F(UsdDriver, PrototypesHangUnderOneHiddenUnparentedNode) {
    writeFile(dir + "/none.usda", kXformLayer);
    ASSERT_EQ(import(dir + "/none.usda"), 0);
    // Without instances no holder is made, not even an empty one.
    EXPECT_FALSE(scene.findNode("none_usda_prototypes"));

    writeFile(dir + "/cars.usda",
              "#usda 1.0\n"
              "def Xform \"Wheel\" { def Xform \"Hub\" {} }\n"
              "def Xform \"Seat\" {}\n"
              "def Xform \"A\" (instanceable = true references = </Wheel>) {}\n"
              "def Xform \"B\" (instanceable = true references = </Wheel>) {}\n"
              "def Xform \"C\" (instanceable = true references = </Seat>) {}\n");
    ASSERT_EQ(import(dir + "/cars.usda", true), 0);
    Node holder = scene.findNode("cars_usda_prototypes");
    ASSERT_TRUE(holder);
    EXPECT_EQ(str(holder.displayName()), "Prototypes");
    EXPECT_EQ(str(holder["visibility"].asString()), "hidden");
    // No path leads to the holder, so prototypes are reached only through their instances.
    EXPECT_TRUE(scene.pathsTo(holder).empty());
    const NodeVector kids = holder.children(0);
    // Three instances give two prototypes, because A and B refer to the same Wheel and share one.
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(str(kids[0].id()), "__Prototype_1");
    EXPECT_EQ(str(kids[1].id()), "__Prototype_2");
    EXPECT_EQ(kids[0].children(0).size(), 1u);  // the hub's xform node
}

TEST_F(UsdDriver, PlainImportFinishesTheSceneAndMergeLeavesItToTheCaller) {
    const std::string file = dir + "/scene.usda";
    writeFile(
        file,
        "#usda 1.0\n"
        "def Xform \"World\" {}\n"
        "def Xform \"korvel_postprocess_data\" { string korvel_ksa = \"xform postMark;\" }\n");
    // Merging still reports the stages of reading, but it leaves the root without a parent, adds
    // no beauty pass or environment, and does not apply the postprocess text. These remain for the
    // caller.
    Progress progress;
    ASSERT_EQ(import(file, true, &progress), 0);
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"USD: open model", "USD: Analyze model",
                                                        "USD: flatten model"}));
    EXPECT_TRUE(scene.pathsTo(root).empty());
    EXPECT_FALSE(scene.beautyPass());
    EXPECT_FALSE(scene.environment());
    EXPECT_FALSE(scene.findNode("postMark"));

    // A scene of its own, so that nothing left by the merge above can satisfy the checks on the
    // plain import.
    Scene plain;
    ASSERT_TRUE(plain.loadDefs(""));
    Node plainRoot;
    ASSERT_EQ(impl::importByExtension(file.c_str(), plain, &plainRoot, nullptr, false), 0);
    const NodeVector worldKids = plain.world(false).children(0);
    EXPECT_TRUE(worldKids.contains(plainRoot));
    EXPECT_TRUE(plain.beautyPass());
    // The file has neither light nor camera, so the environment and the camera found here were
    // supplied by the import.
    EXPECT_TRUE(plain.environment().isTypeOf("skyDome"));
    EXPECT_EQ(str(plain.camera().id()), "camera");
    EXPECT_TRUE(plain.findNode("postMark"));
}

// The flag needs a default prim that carries the entry, and a value equal to one as an int or a
// bool. The number 2, the string "1" and an entry on a prim that is not the default do not count.
TEST_F(UsdDriver, BlenderGeneratedIsOneOnTheDefaultPrim) {
    struct Case {
        const char* layerMetadata;
        const char* customData;
        bool expected;
    } const cases[] = {
        {"defaultPrim = \"World\"", "dictionary Blender = { int generated = 1 }", true},
        {"defaultPrim = \"World\"", "dictionary Blender = { bool generated = 1 }", true},
        {"defaultPrim = \"World\"", "dictionary Blender = { int generated = 2 }", false},
        {"defaultPrim = \"World\"", "dictionary Blender = { string generated = \"1\" }", false},
        {"", "dictionary Blender = { int generated = 1 }", false},
    };
    for (const Case& c : cases) {
        const std::string file = dir + "/blender.usda";
        writeFile(file, std::string("#usda 1.0\n(\n") + c.layerMetadata +
                            "\n)\ndef Xform \"World\" (\ncustomData = {\n" + c.customData +
                            "\n}\n) {}\n");
        Node out;
        // The context is driven by itself here, because the flag is a member of it and could not
        // be seen after a full import. Since the cases reuse one file name, each read must take
        // the text now on disk.
        UsdImportContext context(file.c_str(), scene, &out, nullptr, true);
        ASSERT_EQ(context.read(), 0) << c.customData;
        EXPECT_EQ(context.blenderGenerated, c.expected) << c.layerMetadata << c.customData;
    }
}

TEST_F(UsdDriver, DiagnosticsOfOpeningAreLoggedNumberedWarningsFirst) {
    writeFile(dir + "/broken.usda", "#usda 1.0\ndef Xform \"X\" {\n");
    const std::string file = dir + "/scene.usda";
    writeFile(file,
              "#usda 1.0\n"
              "def Xform \"A\" (references = @missing_a.usda@) {}\n"
              "def Xform \"B\" (references = @missing_b.usda@) {}\n"
              "def Xform \"C\" (references = @broken.usda@) {}\n");
    LogCapture log;
    ASSERT_EQ(import(file, true), 0);
    std::vector<std::string> numbered;
    // Nine characters cover the prefix, a one-digit number, the dot and a blank, as in "USD:  1.
    // ". The message text is cut off, so just the numbering is compared.
    for (const std::string& line : log.lines)
        if (line.rfind("USD:  ", 0) == 0) numbered.push_back(line.substr(0, 9));
    // The layer that does not parse is also a reference that could not be opened.
    EXPECT_EQ(numbered,
              (std::vector<std::string>{"USD:  1. ", "USD:  2. ", "USD:  3. ", "USD:  1. "}))
        << ::testing::PrintToString(log.lines);
    // The Read line comes after the diagnostics, so failed references are reported without
    // stopping the import.
    EXPECT_TRUE(log.lines.back().rfind("USD: Read ", 0) == 0) << log.lines.back();
}

}  // namespace
}  // namespace korvel_usd_import_test
