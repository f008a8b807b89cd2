// Binary (crate) USD files import as the text they were written from: the same scene, written
// out as the same ksa text, for every pair of the crate test data and for the packages that
// hold crates in place of text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usdz_folders.h"

namespace korvel_usd_crate_import_test {
namespace {

using namespace hl::korvel_sdk;
namespace fs = std::filesystem;

const std::string kCrateDir = std::string(KORVEL_TEST_DATA_DIR) + "/usd_crate";

struct Imported {
    int code = -1;
    std::string ksa;
};

// The scene an import gives, as ksa text, without its time stamp and with the names of the
// layers' forms ("usda", "usdc", in file and node names) and of the extraction folder made
// neutral.
Imported importAsKsa(const std::string& path) {
    Scene scene;
    Imported out;
    if (!scene.loadDefs("")) return out;
    Node root;
    out.code = impl::importByExtension(path.c_str(), scene, &root, nullptr, false);
    out.ksa = korvel_usd_import_test::withoutFolderSuffix(scene.serialize().buf());
    const size_t stamp = out.ksa.find("# time:");
    if (stamp != std::string::npos) out.ksa.erase(stamp, out.ksa.find('\n', stamp) - stamp);
    for (const char* form : {"usda", "usdc"})
        for (size_t at = out.ksa.find(form); at != std::string::npos; at = out.ksa.find(form, at))
            out.ksa.replace(at, 4, "usd?");
    return out;
}

TEST(UsdCrateImport, EveryCrateImportsAsItsText) {
    size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCrateDir)) {
        const fs::path crate = entry.path();
        if (crate.extension() != ".usdc") continue;
        const fs::path text = fs::path(crate).replace_extension(".usda");
        if (!fs::exists(text) || crate.parent_path().filename() == "writers") continue;
        SCOPED_TRACE(crate.string());
        const Imported a = importAsKsa(crate.string());
        const Imported b = importAsKsa(text.string());
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.ksa, b.ksa);
        ++compared;
    }
    EXPECT_EQ(compared, 23u);
}

// The three.js packages, once with text layers and once with the same layers as crates.
TEST(UsdCrateImport, PackagesOfCratesImportAsPackagesOfText) {
    for (const char* model : {"textured_box", "camera_plane"}) {
        SCOPED_TRACE(model);
        const std::string dir = kCrateDir + "/threejs/";
        const std::string crate = std::string(model) + "_usdc.usdz";
        const std::string text = std::string(model) + "_usda.usdz";
        const Imported a = importAsKsa(dir + crate);
        const Imported b = importAsKsa(dir + text);
        ASSERT_EQ(a.code, 0);
        ASSERT_EQ(b.code, 0);
        EXPECT_EQ(a.ksa, b.ksa);
        EXPECT_NE(a.ksa.find("\nmesh "), std::string::npos) << a.ksa;
    }
}

}  // namespace
}  // namespace korvel_usd_crate_import_test
