// The files a scene's input paths name: listed with or without the unused and missing ones,
// texture sets expanded into their maps, gathered into "res" and packed into a ksz.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graph_defs.h"
#include "korvel_sdk/services/pbr_texture_set.h"
#include "scene_fixture.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

// Builds on the type inputImagePath, so these definitions have to be parsed after the graph
// definitions. The normal override starts empty.
const char* kPbrDefs = R"({"pbr": {"bases": ["inputImagePath"], "inputs": {
  "ext": {"type": "string", "value": ".png"},
  "overrides": {"type": "object", "inputs": {"normal": {"type": "string", "value": ""}}}}}})";

// Lays out a folder of small files for each test. Every file holds its own relative path as its
// text, so a copy tells where it came from, whatever its new name or folder is.
class SceneResources : public SceneTest {
public:
    SceneResources() : dir(fs::path(testing::TempDir()) / "resources") {
        LogCapture quiet;
        defined = hl::korvel_sdk::impl::parseKnd(scene, hl::String(kGraphDefs), nullptr) &&
                  hl::korvel_sdk::impl::parseKnd(scene, hl::String(kPbrDefs), nullptr);
        // The tests share one folder name, so copies and archives left by an earlier test must go
        // before the new files are written.
        fs::remove_all(dir);
        for (const char* f :
             {"img/photo.png", "tex/wood_color.png", "tex/wood_roughness.png",
              "tex/wood_normal.png", "tex/other.png", "zip/set.zip", "tex2/wood_color.png",
              "tex2/wood_roughness.png", "tex2/wood_normal.png", "img2/photo.png"}) {
            // An ofstream does not create folders, so the parent has to exist first.
            fs::create_directories((dir / f).parent_path());
            std::ofstream(dir / f) << f;
        }
    }
    /// A node of the type naming folder/file.ext (below the test folder).
    std::string node(const char* type, const char* name, const char* folder, const char* file,
                     const char* ext) {
        return std::string(type) + " " + name + ":\n  .dir = \"" + (dir / folder).string() +
               "\";\n  .file = \"" + file + "\";\n  .ext = \"" + ext + "\";\n";
    }
    // Resolves symbolic links, which a temporary folder may contain. It throws for a file that
    // does not exist, so it serves for existing files alone.
    std::string canonical(const char* file) { return fs::canonical(dir / file).string(); }

    fs::path dir;
    bool defined = false;
};

TEST_F(SceneResources, ListsExpandTextureSetsAndHonourTheFlags) {
    ASSERT_TRUE(defined);
    const std::string text = node("inputImagePath", "img1", "img", "photo", ".png") +
                             node("inputImagePath", "img2", "img", "photo", ".png") +
                             node("inputImagePath", "gone", "none", "gone", ".png") +
                             node("pbr", "wood", "tex", "wood_color", ".png") +
                             node("pbr", "zipped", "zip", "set", ".zip") +
                             "inputPath folderOnly:\n  .dir = \"" + (dir / "img").string() +
                             "\";\n";
    ASSERT_TRUE(scene->parse(hl::String(text.c_str())));
    // Put together by hand, since canonical would throw for this file.
    const std::string missing = (dir / "none" / "gone.png").string();
    // The set of a pbr node comes in map order (colour, roughness, normal); a zipped set is
    // listed as its archive; the file of two nodes once; a node without a file name not at all.
    const std::vector<std::string> existing = {
        canonical("img/photo.png"), canonical("tex/wood_color.png"),
        canonical("tex/wood_roughness.png"), canonical("tex/wood_normal.png"),
        canonical("zip/set.zip")};
    std::vector<std::string> withMissing = existing;
    // The lists follow the order of the nodes in the scene: "gone" comes after the photo shared by
    // img1 and img2, and before the wood set.
    withMissing.insert(withMissing.begin() + 1, missing);
    {
        LogCapture log;
        EXPECT_EQ(texts(scene->allResources(false)), existing);
        // The flag adds the missing files, and the rest of the list stays as it was.
        EXPECT_EQ(texts(scene->allResources(true)), withMissing);
        EXPECT_EQ(texts(scene->missingResources(false)), std::vector<std::string>{missing});
        // Without a world, referenced only lists every input path.
        EXPECT_EQ(texts(scene->referencedResources(false)), existing);
    }

    // With a world only what the state uses counts.
    ASSERT_TRUE(scene->parse(
        hl::String("material mat:\n  .tex = wood;\nxform t:\n  .material = mat;\nxform world:\n"
                   "  .children[*] = t;\nstate state:\n  .world = world;\nglobal global:\n"
                   "  .states[*] = state;\n")));
    LogCapture log;
    // The state reaches wood through the world, t and mat. The photo and the zipped set exist but
    // are not used, so they drop out.
    EXPECT_EQ(texts(scene->referencedResources(true)),
              (std::vector<std::string>{canonical("tex/wood_color.png"),
                                        canonical("tex/wood_roughness.png"),
                                        canonical("tex/wood_normal.png")}));
    // The flag limits the search to referenced files. The missing one belongs to a node the world
    // does not use, so it is reported only without the flag.
    EXPECT_TRUE(scene->missingResources(true).empty());
    EXPECT_EQ(texts(scene->missingResources(false)), std::vector<std::string>{missing});
}

TEST_F(SceneResources, GatheringCopiesIntoRes) {
    ASSERT_TRUE(defined);
    const fs::path home = dir / "scene";
    fs::create_directories(home / "res");
    // A file already in "res", under the name its node asks for.
    std::ofstream(home / "res" / "here.png") << "already";
    scene->setLocation(hl::String((home / "s.ksx").string().c_str()));
    {
        LogCapture log;
        // Nothing to gather counts as success: the call returns true and just logs a message.
        EXPECT_TRUE(scene->gatherResources(false));
        EXPECT_NE(log.text().find("There are no referenced resources to gather."),
                  std::string::npos);
    }
    const std::string text = node("inputImagePath", "img", "img", "photo", ".png") +
                             node("pbr", "wood", "tex", "wood_color", ".png") +
                             node("inputImagePath", "here", "scene/res", "here", ".png");
    ASSERT_TRUE(scene->parse(hl::String(text.c_str())));
    const std::string res = fs::canonical(home / "res").string();
    {
        LogCapture log;
        EXPECT_TRUE(scene->gatherResources(false));
        // The five are the photo, the three maps of the wood set, and here.png.
        EXPECT_NE(log.text().find("Gathering 5 resources to: " + (home / "res").string()),
                  std::string::npos)
            << log.text();
        // The file already in "res" is counted among the five but not copied onto itself.
        EXPECT_EQ(log.text().find("Copied: " + res + "/here.png"), std::string::npos);
    }
    for (const char* f : {"photo.png", "wood_color.png", "wood_roughness.png", "wood_normal.png"})
        EXPECT_TRUE(fs::exists(home / "res" / f)) << f;
    // A neighbour in the same folder that is not a map of the set stays behind.
    EXPECT_FALSE(fs::exists(home / "res" / "other.png"));

    // One referenced file: no plural.
    ASSERT_TRUE(scene->parse(
        hl::String("material mat:\n  .tex = img;\nxform t:\n  .material = mat;\nxform world:\n"
                   "  .children[*] = t;\nstate state:\n  .world = world;\nglobal global:\n"
                   "  .states[*] = state;\n")));
    LogCapture log;
    // With the flag set only what the world uses is gathered. The material now points to img, so
    // that is the photo alone, and the set and here.png no longer count.
    EXPECT_TRUE(scene->gatherResources(true));
    EXPECT_NE(log.text().find("Gathering 1 resource to: "), std::string::npos) << log.text();
}

TEST_F(SceneResources, ArchiveCarriesTheWholeTextureSet) {
    ASSERT_TRUE(defined);
    // No world uses this node, yet its files are expected in the archive with writeMinimalKsz
    // turned off.
    const std::string text = node("pbr", "wood", "tex", "wood_color", ".png") +
                             "global global:\n  .writeMinimalKsz = false;\n";
    ASSERT_TRUE(scene->parse(hl::String(text.c_str())));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    LogCapture log;
    ASSERT_TRUE(scene->write(hl::String((dir / "packed.ksz").string().c_str()), nullptr))
        << log.text();
    // Moved to a folder of its own before it is read, so that files found there can only have come
    // out of the archive.
    fs::rename(dir / "packed.ksz", out / "packed.ksz");
    auto* other = static_cast<Scene*>(impl_createScene());
    other->incRef();
    // The new scene knows none of the node types yet, so both sets of definitions have to be
    // parsed before the archive is read, in the same order as in the fixture.
    hl::korvel_sdk::impl::parseKnd(other, hl::String(kGraphDefs), nullptr);
    hl::korvel_sdk::impl::parseKnd(other, hl::String(kPbrDefs), nullptr);
    ASSERT_NE(other->read(hl::String((out / "packed.ksz").string().c_str()), false, nullptr),
              nullptr)
        << log.text();
    const std::string color =
        other->resolveInputPath(other->findNodeImpl(hl::String("wood")), false).buf();
    ASSERT_FALSE(color.empty()) << log.text();
    // The path must begin with the new folder. The original textures still exist, so a path that
    // merely resolves would not show that the archive carried them.
    EXPECT_EQ(color.rfind(out.string(), 0), 0u) << color;
    const fs::path folder = fs::path(color).parent_path();
    std::ifstream rough(folder / "wood_roughness.png");
    std::string content;
    std::getline(rough, content);
    // The scene names just the colour map. That the roughness map sits beside it with its original
    // text shows that the whole set was packed. A missing file would leave the string empty and
    // fail here.
    EXPECT_EQ(content, "tex/wood_roughness.png");
    EXPECT_TRUE(fs::exists(folder / "wood_normal.png"));
    EXPECT_FALSE(fs::exists(folder / "other.png"));
    other->decRef();
}

// Gives an empty string when the file cannot be opened, so a missing copy shows up as a failed
// comparison.
std::string firstLine(const hl::String& path) {
    std::ifstream f(path.buf());
    std::string line;
    std::getline(f, line);
    return line;
}

// Two texture sets whose maps share their names, from different folders: each arrives whole
// and apart, and the override naming a map follows it.
TEST_F(SceneResources, ArchiveKeepsTextureSetsOfOneNameApart) {
    ASSERT_TRUE(defined);
    // Both nodes name wood_color.png, from tex and tex2, so in one flat folder the second set
    // would overwrite the first.
    const std::string text = node("pbr", "wood", "tex", "wood_color", ".png") +
                             node("pbr", "wood2", "tex2", "wood_color", ".png") +
                             "wood2.overrides.normal = \"wood_normal.png\";\n"
                             "global global:\n  .writeMinimalKsz = false;\n";
    ASSERT_TRUE(scene->parse(hl::String(text.c_str())));
    const fs::path out = dir / "out2";
    fs::create_directories(out);
    LogCapture log;
    ASSERT_TRUE(scene->write(hl::String((out / "sets.ksz").string().c_str()), nullptr))
        << log.text();
    // The scene in memory is as it was.
    Node* wood2 = scene->findNodeImpl(hl::String("wood2"));
    // Writing has to keep the two sets apart inside the archive, but neither the path nor the
    // override of the node in memory may change for it.
    EXPECT_EQ(std::string(wood2->asPath().buf()), (dir / "tex2" / "wood_color.png").string());
    hl::String normal;
    static_cast<Input*>(
        wood2->findInputByName(hl::String("overrides"))->input(hl::String("normal")))
        ->asString(normal, false, nullptr);
    EXPECT_STREQ(normal.buf(), "wood_normal.png");

    auto* other = static_cast<Scene*>(impl_createScene());
    other->incRef();
    hl::korvel_sdk::impl::parseKnd(other, hl::String(kGraphDefs), nullptr);
    hl::korvel_sdk::impl::parseKnd(other, hl::String(kPbrDefs), nullptr);
    ASSERT_NE(other->read(hl::String((out / "sets.ksz").string().c_str()), false, nullptr), nullptr)
        << log.text();
    // Each node must lead to the maps of its own folder. The text inside the files decides this,
    // since their names in the archive may differ from the original ones.
    for (const char* name : {"wood", "wood2"}) {
        Node* n = other->findNodeImpl(hl::String(name));
        ASSERT_NE(n, nullptr);
        const std::string folder = name == std::string("wood") ? "tex/" : "tex2/";
        auto* set = new hl::korvel_sdk::impl::PbrTextureSet();
        set->incRef();
        // Three maps are found: colour, roughness and normal. The node is passed along because it
        // holds the override, which for wood2 has to name the normal map as it is called in the
        // archive.
        EXPECT_EQ(set->resolve(other->resolveInputPath(n, false), n), 3u) << name;
        EXPECT_EQ(firstLine(set->color()), folder + "wood_color.png") << name;
        EXPECT_EQ(firstLine(set->roughness()), folder + "wood_roughness.png") << name;
        EXPECT_EQ(firstLine(set->normal()), folder + "wood_normal.png") << name;
        set->decRef();
    }
    other->decRef();
}

// Files of one name from different folders both reach "res"; the later node follows its copy,
// and a texture set is renamed as a whole, so that it still resolves to its own maps.
TEST_F(SceneResources, GatheringKeepsFilesOfOneNameApart) {
    ASSERT_TRUE(defined);
    const fs::path home = dir / "gathered";
    // Neither this folder nor its "res" exists yet, so gathering has to create them.
    scene->setLocation(hl::String((home / "s.ksx").string().c_str()));
    const std::string text = node("inputImagePath", "img", "img", "photo", ".png") +
                             node("inputImagePath", "img2", "img2", "photo", ".png") +
                             node("pbr", "wood", "tex", "wood_color", ".png") +
                             node("pbr", "wood2", "tex2", "wood_color", ".png");
    ASSERT_TRUE(scene->parse(hl::String(text.c_str())));
    {
        LogCapture log;
        ASSERT_TRUE(scene->gatherResources(false)) << log.text();
        // Two photos and two sets of three maps each.
        EXPECT_NE(log.text().find("Gathering 8 resources to: "), std::string::npos) << log.text();
    }
    int files = 0;
    // Adds one for each regular file. Fewer than eight would mean that one copy had overwritten
    // another.
    for (auto& e : fs::directory_iterator(home / "res")) files += e.is_regular_file();
    EXPECT_EQ(files, 8);
    EXPECT_EQ(firstLine(hl::String((home / "res" / "photo.png").string().c_str())),
              "img/photo.png");
    // Reads the file name a node holds after gathering, without the extension, which sits in an
    // input of its own.
    auto fileOf = [this](const char* name) {
        hl::String f;
        static_cast<Input*>(scene->findNodeImpl(hl::String(name))->input(hl::String("file")))
            ->asString(f, false, nullptr);
        return std::string(f.buf());
    };
    // The first node to claim a name keeps it; a later one has to give way.
    EXPECT_EQ(fileOf("img"), "photo");
    EXPECT_EQ(fileOf("wood"), "wood_color");
    // The test does not fix the new name, just that it differs. The checks below take it from the
    // node, which also shows that the node follows its copy.
    EXPECT_NE(fileOf("img2"), "photo");
    EXPECT_EQ(firstLine(hl::String((home / "res" / (fileOf("img2") + ".png")).string().c_str())),
              "img2/photo.png");
    for (const char* name : {"wood", "wood2"}) {
        const std::string folder = name == std::string("wood") ? "tex/" : "tex2/";
        const std::string copy = (home / "res" / (fileOf(name) + ".png")).string();
        auto* set = new hl::korvel_sdk::impl::PbrTextureSet();
        set->incRef();
        LogCapture log;
        // No node is passed, so the maps have to be found from the name of the colour copy alone.
        // For wood2 this works only if its three files were renamed alike.
        EXPECT_EQ(set->resolve(hl::String(copy.c_str()), nullptr), 3u) << name;
        EXPECT_EQ(firstLine(set->color()), folder + "wood_color.png") << name;
        EXPECT_EQ(firstLine(set->roughness()), folder + "wood_roughness.png") << name;
        EXPECT_EQ(firstLine(set->normal()), folder + "wood_normal.png") << name;
        set->decRef();
    }
}

}  // namespace
}  // namespace korvel_test
