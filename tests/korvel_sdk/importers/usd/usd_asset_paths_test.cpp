#include "korvel_sdk/importers/usd/usd_asset_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../os_test_support.h"
#include "../../test_zip.h"
#include "usdz_folders.h"
#include "hl/fs.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk;
using namespace hl::korvel_sdk::importers;
namespace fs = std::filesystem;

std::string str(const hl::String& s) { return s.buf(); }

std::string freshFolder(const char* name) {
    const fs::path dir = fs::temp_directory_path() / ("korvel_usd_assets_" + std::string(name));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

TEST(UsdAssetPaths, PackageEntriesBecomeFilePaths) {
    const std::string dir = freshFolder("text");
    touch(dir + "/car.usdz");
    struct Case {
        std::string resolved;
        std::string archive;
        std::string folder;
        std::string expected;
    } const cases[] = {
        {"/m/tex/a.png", "", "", "/m/tex/a.png"},
        {"", "", "", ""},
        {"/m/car.usdz[textures/paint.png]", "", "", "/m/car/textures/paint.png"},
        {"/m/car.USDZ[textures/paint.png]]", "", "", "/m/car/textures/paint.png"},
        // Entries of the archive being imported are where it was extracted.
        {dir + "/car.usdz[textures/paint.png]", dir + "/car.usdz", "/tmp/x/car.usdz",
         "/tmp/x/car.usdz/textures/paint.png"},
        {dir + "/car.usdz[textures/paint.png]",
         dir + "/../" + fs::path(dir).filename().string() + "/car.usdz", "/tmp/x/car.usdz",
         "/tmp/x/car.usdz/textures/paint.png"},
        // Another archive keeps the folder beside it.
        {"/m/other.usdz[t.png]", dir + "/car.usdz", "/tmp/x/car.usdz", "/m/other/t.png"},
    };
    for (const Case& c : cases) {
        usd::AssetPath asset{"authored", c.resolved};
        EXPECT_EQ(str(assetPathText(asset, c.archive.c_str(), c.folder.c_str())), c.expected)
            << c.resolved;
    }
}

// inputPath nodes as a pre-process text defines them, in a scene standing for the import.
struct AssetPass : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs(""));
        dir = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        usdFile = dir + "/car.usda";
        touch(usdFile);
    }
    Node texture(const char* name, const std::string& path) {
        Node node = scene.createNode("fileTexture", name);
        EXPECT_TRUE(node);
        if (!path.empty()) node.setPath(path.c_str());
        return node;
    }
    std::string pathOf(const char* name) { return str(scene.findNode(name).asPath()); }

    Scene scene;
    std::string dir;
    std::string usdFile;
};

TEST_F(AssetPass, MissingFilesAreFoundNearTheUsdFile) {
    touch(dir + "/textures/paint.png");
    touch(dir + "/res/kept.png");
    touch(dir + "/kept.png");
    touch(dir + "/sub/tex.png");
    UsdImportContext context(usdFile.c_str(), scene, nullptr, nullptr, false);
    texture("older", "/elsewhere/machine/older.png");
    const Node reader = scene.createNode("quickMaterial", "reader");
    const NodeVector before = scene.nodes("inputPath", true);
    texture("moved", "/elsewhere/machine/paint.png");
    texture("cased", dir + "/SUB/TEX.PNG");
    texture("lost", "/elsewhere/machine/nowhere.png").output("outColor").connect(reader["color"]);
    texture("empty", "");
    texture("kept", dir + "/res/kept.png");

    ASSERT_TRUE(reader["color"].connected());

    LogCapture log;
    resolveAssetPaths(context, scene, before, usdFile.c_str());
    EXPECT_EQ(pathOf("moved"), dir + "/textures/paint.png");
    EXPECT_TRUE(
        log.contains("USD: Path for moved resolved: paint.png -> " + dir + "/textures/paint.png."));
    EXPECT_EQ(pathOf("cased"), dir + "/sub/tex.png");
    // A missing file the import named is left out, so that the render goes on without it;
    // one of a node that was there before stays as it was.
    EXPECT_EQ(pathOf("lost"), "");
    EXPECT_TRUE(log.contains("USD: Path for lost not found: /elsewhere/machine/nowhere.png. "
                             "Rendering without it."))
        << ::testing::PrintToString(log.lines);
    EXPECT_FALSE(reader["color"].connected());
    EXPECT_EQ(pathOf("older"), "/elsewhere/machine/older.png");
    EXPECT_TRUE(log.contains("USD: Path for older not found: /elsewhere/machine/older.png."));
    EXPECT_EQ(pathOf("kept"), dir + "/res/kept.png");
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("empty"), std::string::npos) << line;
        EXPECT_EQ(line.find("kept"), std::string::npos) << line;
    }
}

TEST_F(AssetPass, SearchFoldersInOrderWithoutRepeats) {
    fs::create_directories(dir + "/maps");
    fs::create_directories(dir + "/MAPS");
    texture("old", dir + "/old/a.png");  // pre-existing: its folder is not listed
    const NodeVector withOld = scene.nodes("inputPath", true);
    texture("a", dir + "/maps/a.png");
    texture("b", dir + "/maps/b.png");
    texture("c", dir + "/MAPS/c.png");
    texture("d", dir + "/missing/d.png");
    texture("e", dir + "/textures/e.png");
    const hl::StringVector folders =
        assetSearchFolders(withOld, scene.nodes("inputPath", true), usdFile.c_str());
    std::vector<std::string> got;
    for (const hl::String& f : folders) got.push_back(str(f));
    // "textures" does not exist, so e's folder only comes in as the usual sub-folder.
    const std::vector<std::string> expected = {dir + "/maps", dir + "/MAPS", dir, dir + "/res",
                                               dir + "/textures"};
    EXPECT_EQ(got, expected);

    // A usdz extracted elsewhere adds its extraction folder after those beside the file.
    const hl::StringVector withArchive =
        assetSearchFolders(scene.nodes("inputPath", true), scene.nodes("inputPath", true),
                           (dir + "/car.usdz").c_str(), "/tmp/x/car.usdz");
    got.clear();
    for (const hl::String& f : withArchive) got.push_back(str(f));
    EXPECT_EQ(got,
              (std::vector<std::string>{dir, dir + "/res", dir + "/textures", "/tmp/x/car.usdz",
                                        "/tmp/x/car.usdz/res", "/tmp/x/car.usdz/textures"}));
}

TEST_F(AssetPass, TextureOfAUsdzOpenedAsAPackageIsFoundWhereItWasExtracted) {
    // Two layers: the archive itself is opened, and its files lie only where it was extracted.
    const std::string archive = dir + "/car.usdz";
    const std::string root =
        "#usda 1.0\n"
        "def Xform \"korvel_preprocess_data\" {\n"
        "  string korvel_ksa = \"fileTexture paint:\\n  .dir = \\\"/elsewhere/machine\\\";"
        "\\n  .file = \\\"paint\\\";\\n  .ext = \\\".png\\\";\\n\"\n"
        "}\n"
        "def Xform \"Body\" {}\n";
    std::ofstream(archive, std::ios::binary)
        << korvel_test::storedZip({{"scene.usda", root},
                                   {"parts.usda", "#usda 1.0\ndef Xform \"Part\" {}\n"},
                                   {"textures/paint.png", "png"}});
    const std::string temp = str(hl::fs::tempDir());

    LogCapture log;
    Node rootNode;
    ASSERT_EQ(impl::importUsd(archive.c_str(), scene, &rootNode, nullptr, false), 0);
    EXPECT_TRUE(log.contains("USD: Read " + archive + " in "))
        << ::testing::PrintToString(log.lines);
    const std::string extracted = pathOf("paint");
    EXPECT_EQ(withoutFolderSuffix(extracted), temp + "/car.usdz/textures/paint.png");
    EXPECT_TRUE(log.contains("USD: Path for paint resolved: paint.png -> " + extracted + "."));

    // The scene reads the extracted texture, so the folder lives as long as the scene; a second
    // scene importing the same archive has a folder of its own, which goes with it.
    EXPECT_TRUE(std::filesystem::is_regular_file(extracted));
    {
        Scene other;
        ASSERT_TRUE(other.loadDefs(""));
        ASSERT_EQ(impl::importUsd(archive.c_str(), other, nullptr, nullptr, false), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(extracted));
        EXPECT_EQ(foldersNamed(temp, "car.usdz").size(), 2u);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(extracted));
    EXPECT_EQ(foldersNamed(temp, "car.usdz").size(), 1u);
    // A copy of the scene names the same files and keeps them too.
    Scene copy = scene.clone();
    rootNode = Node();
    scene = Scene();
    EXPECT_TRUE(std::filesystem::is_regular_file(extracted));
    copy = Scene();
    EXPECT_EQ(foldersNamed(temp, "car.usdz"), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvel_usd_import_test
