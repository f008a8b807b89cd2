#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../../korvel_sdk/src/korvel_sdk/help/node_help.h"
#include "../../../korvel_sdk/src/korvel_sdk/icons/icon_registry.h"
#include "../knd/knd_test_util.h"

namespace korvel_test {
namespace {

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The page of the built-in library: every public type has a section, a contents entry and an
// icon; the page is written where KORVEL_HELP_PAGE points, for a look in a browser.
TEST(BuiltinHelp, PageListsEveryPublicTypeOfTheBuiltInLibrary) {
    SceneHolder scene;
    {
        LogCapture log;
        ASSERT_TRUE(scene->loadDefs(hl::String("load-core-nodes-only"))) << log.text();
    }
    std::string page;
    {
        LogCapture log;
        page = impl::sceneHtmlHelp(scene.scene).buf();
        EXPECT_EQ(log.text().find("Cannot retrieve"), std::string::npos) << log.text();
    }
    ASSERT_EQ(page.rfind("<html><head>\n\n<style", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
    EXPECT_EQ(count(page, "<div id=help-pane>"), 1u);
    EXPECT_EQ(count(page, "<div id=korvel-footer>"), 1u);

    // Every public type, also one of no category (listed under "misc.").
    size_t shown = 0;
    for (const auto& def : scene->defs(hl::String())) {
        if (def->isAbstract() || def->isInternal()) continue;
        const std::string type(def->type().buf());
        ++shown;
        EXPECT_NE(page.find("<div class=korvel-node-header id=" + type + ">\n"),
                  std::string::npos) << type;
        EXPECT_NE(page.find("<li><a href=#" + type + ">"), std::string::npos) << type;
    }
    EXPECT_GT(shown, 50u);
    EXPECT_EQ(count(page, "<div class=korvel-node-header id="), shown);
    // Built-in types take registry icons: the uber section carries its drawing, not "missing".
    const size_t uber = page.find("<div class=korvel-node-header id=uber>\n");
    ASSERT_NE(uber, std::string::npos);
    EXPECT_EQ(page.compare(uber + 39, 4, "<svg"), 0);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // Type "color" has an input "color": its layout's paths still start at the type.
    const size_t color = page.find("<div class=korvel-node-header id=color>\n");
    ASSERT_NE(color, std::string::npos);
    const std::string section =
        page.substr(color, page.find("<div class=korvel-node-header id=", color + 1) - color);
    EXPECT_NE(section.find("(uvCoord)"), std::string::npos);
    EXPECT_NE(section.find("(variation)"), std::string::npos);

    if (const char* out = std::getenv("KORVEL_HELP_PAGE")) std::ofstream(out) << page;
}

}  // namespace
}  // namespace korvel_test
