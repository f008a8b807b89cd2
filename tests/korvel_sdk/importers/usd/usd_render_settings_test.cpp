/*
 * Runs readUsdRenderSettings over small in-memory stages and checks what it leaves in the import
 * context: the binding purposes in order, the camera paths, the render products and the settings
 * prim. A table pairs one stage text per row with the expected results, and a single loop builds a
 * fresh root and context for each row while the scene is shared by them. The string lists are
 * converted to standard vectors first, so that they compare in order and print on a mismatch.
 */
#include <string>
#include <vector>

#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_render_settings.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usd_import_test_util.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk::importers;

std::vector<std::string> list(const hl::StringVector& v) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < v.size(); ++i) out.push_back(v[i].buf());
    return out;
}

struct RenderSettingsCase {
    const char* name;
    std::string text;
    std::vector<std::string> purposes, cameras;
    // Counts the products found on the stage, not the authored targets: the row that points at
    // /Render/Gone expects 0.
    size_t products;
};

// The layer metadata names the settings prim by path, so the body has to sit in /Render/Settings.
// The text in more lands beside it under /Render, which is why the products are addressed as
// /Render/A and /Render/B.
std::string settingsLayer(const std::string& settingsBody, const std::string& more = "") {
    return "#usda 1.0\n(\n    renderSettingsPrimPath = \"/Render/Settings\"\n)\n"
           "def Scope \"Render\" {\n    def RenderSettings \"Settings\" {\n" +
           settingsBody + "    }\n" + more + "}\n";
}

TEST(UsdRenderSettings, PurposesProductsAndCameras) {
    const std::string products = R"(
    def RenderProduct "A" { rel camera = </Cams/One> }
    def RenderProduct "B" { rel camera = </Cams/Two> }
)";
    const RenderSettingsCase cases[] = {
        {"no settings", "#usda 1.0\ndef Xform \"World\" {}\n", {"full", "preview", ""}, {}, 0},
        {"full and all-purpose",
         settingsLayer("        uniform token[] materialBindingPurposes = [\"full\", \"\"]\n"),
         {"full", ""},
         {},
         0},
        {"preview only",
         settingsLayer("        uniform token[] materialBindingPurposes = [\"preview\"]\n"),
         {"preview", ""},
         {},
         0},
        // The schema's fallback is what an unauthored attribute gives; only an authored empty
        // list falls back to the reader's order.
        {"nothing authored", settingsLayer(""), {"full", ""}, {}, 0},
        {"an empty list",
         settingsLayer("        uniform token[] materialBindingPurposes = []\n"),
         {"preview", "full", ""},
         {},
         0},
        {"two products, first names the camera",
         settingsLayer("        rel products = [</Render/A>, </Render/B>]\n", products),
         {"full", ""},
         {"car_usd/Cams/One"},
         2},
        {"a target without a prim",
         settingsLayer("        rel products = [</Render/Gone>]\n", products),
         {"full", ""},
         {},
         0},
    };
    Scene scene;
    for (const RenderSettingsCase& c : cases) {
        Node root;
        UsdImportContext context(hl::String("/x/car.usd"), scene, &root, nullptr, false);
        context.stage = stageOf(c.text);
        ASSERT_TRUE(context.stage) << c.name;
        context.rootId = "car_usd";
        // A leftover entry shows that the reader replaces the list: the rows without a camera
        // expect it empty.
        context.cameraPaths.push_back("stale");
        readUsdRenderSettings(context);
        EXPECT_EQ(list(context.bindingPurposes), c.purposes) << c.name;
        EXPECT_EQ(list(context.cameraPaths), c.cameras) << c.name;
        EXPECT_EQ(context.renderProducts.size(), c.products) << c.name;
        // The row is recognised by its name, so renaming it means changing this line too.
        EXPECT_EQ(context.renderSettings.isValid(), std::string(c.name) != "no settings")
            << c.name;
    }
}

}  // namespace
}  // namespace korvel_usd_import_test
