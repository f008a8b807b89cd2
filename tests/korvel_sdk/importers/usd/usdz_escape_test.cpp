// A usdz package whose second entry is named " ../pwned_by_usdz.txt": neither the import's
// extraction nor the package read in place writes anything outside the extraction folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../os_test_support.h"
#include "hl/fs.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/korvel_sdk.h"
#include "korvel_sdk/usd/usdz_package.h"

namespace {

using namespace hl::korvel_sdk;
namespace fs = std::filesystem;

// Gives a test its own folder with a copy of the package in it, cleared before and after, so that
// the existence checks and the file count see only what the test itself wrote.
struct UsdzEscape : ::testing::Test {
    void SetUp() override {
        dir = fs::path(hl::fs::tempDir().buf()) / "usdz_escape";
        fs::remove_all(dir);
        fs::create_directories(dir / "downloads");
        archive = (dir / "downloads/evil.usdz").string();
        fs::copy_file(std::string(KORVEL_TEST_DATA_DIR) + "/bad_inputs/evil.usdz", archive);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string archive;
};

TEST_F(UsdzEscape, ImportExtractsOnlyTheEntriesInsideItsFolder) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    ASSERT_TRUE(scene.global(true).input("usdzTempDir").setString((dir / "x").c_str()));
    LogCapture log;
    Node root;
    // A refused entry does not fail the import: the result is still 0 and the scene file beside it
    // is extracted.
    EXPECT_EQ(impl::importByExtension(archive.c_str(), scene, &root, nullptr, true), 0);
    EXPECT_TRUE(fs::exists(dir / "x/evil.usdz/scene.usda"));
    EXPECT_TRUE(
        log.contains("Refused archive entry outside the output folder:  ../pwned_by_usdz.txt"));
    // These are the places the entry could land: one folder above the extraction folder, two above
    // it, and inside it with the parent step dropped.
    for (const fs::path& p : {dir / "x/pwned_by_usdz.txt", dir / "pwned_by_usdz.txt",
                              dir / "x/evil.usdz/pwned_by_usdz.txt"})
        EXPECT_FALSE(fs::exists(p)) << p;
}

TEST_F(UsdzEscape, PackageReadInPlaceWritesNothing) {
    std::string error;
    std::unique_ptr<usd::UsdzPackage> package = usd::UsdzPackage::open(archive, &error);
    ASSERT_TRUE(package) << error;
    // Both entries are listed, the oddly named one included, and the loop below reads each into
    // memory.
    ASSERT_EQ(package->entries().size(), 2u);
    std::string bytes;
    for (const std::string& entry : package->entries())
        EXPECT_TRUE(package->read(entry, &bytes, &error)) << error;
    size_t files = 0;
    // Each regular file adds 1 and each directory 0, through all levels below the test's folder.
    for (const auto& e : fs::recursive_directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // the package itself
}

}  // namespace
