/*
 * Checks the HTML help pages and icons built from node definitions. Most tests parse a small JSON
 * document into a fresh scene, look a definition up by type name and search the generated markup
 * for exact fragments, so a change in attribute order or whitespace in the generator fails here.
 * The document kDoc is shared by the section, layout and table-of-contents tests, while the
 * library and fallback tests bring their own. Parsing has to succeed before a lookup, which is why
 * it is asserted first.
 */
#include "../../../korvel_sdk/src/korvel_sdk/help/node_help.h"

#include <string>

#include "../../../korvel_sdk/src/korvel_sdk/icons/icon_registry.h"
#include "../knd/knd_test_util.h"
#include "../test_files.h"
#include "hl/icons.h"
#include "korvel_sdk/lib_info.h"
#include "korvel_sdk/scene.h"

namespace korvel_test {
namespace {

using hl::String;
namespace sdk = hl::korvel_sdk;

// Copies the text into a std::string for a plain, case-sensitive substring search; markup is
// compared byte for byte.
bool has(const String& text, const std::string& piece) {
    return std::string(text.buf()).find(piece) != std::string::npos;
}

sdk::Node defOf(impl::Scene* scene, const char* type) {
    return sdk::Node(scene->findDef(String(type)));
}

// Each type covers one situation: "plain" has text that needs escaping, an enum, an object and an
// output; "inherits" has nothing of its own; "laid" and "onlyName" have a filled and an empty
// layout; "icony" has an icon full of active content. Renaming a type also changes the expected
// anchors, titles and icon ids below.
const char* const kDoc = R"({"node": {"help": {"en": "Node is the root."},
        "inputs": {"name": {"type": "string"}}},
    "plain": {"help": {"en": "A <b>\"bold\" & tabbed\tline\nsecond line"},
        "inputs": {"_libID": {"type": "string"},
                   "mode": {"type": "int", "value": 1, "help": {"en": "Picks <one>."},
                            "enum": {"values": [1, 2], "labels": {"en": ["One<script>", "Two"]},
                                     "help": {"en": ["first & best", ""]}}},
                   "bare": {"type": "real"},
                   "group": {"type": "object", "inputs": {"inner": {"type": "bool"}}}},
        "outputs": {"outValue": {"type": "real", "help": {"en": "The result."}}}},
    "inherits": {},
    "laid": {"inputs": {"a": {"type": "real"}}, "layout": ["a"]},
    "onlyName": {"layout": []},
    "icony": {"svgIcon": "<?xml version='1.0'?><svg onload='alert(1)'><script>alert(2)</script><defs><linearGradient id='SVGID_1'/></defs><a xlink:href='javascript:alert(3)'><rect fill='url(#SVGID_1)'/></a></svg>"}})";

TEST(NodeHelp, EscapingAndIconSanitizing) {
    // A tab becomes a single &nbsp; and a double quote becomes &quot;, so the result can also
    // stand inside a quoted attribute.
    EXPECT_STREQ(impl::escapeHtml(String("a&b<c>d\te\"f")).buf(),
                 "a&amp;b&lt;c&gt;d&nbsp;e&quot;f");
    // The input mixes upper and lower case, quoted and bare attribute values, and a link with a
    // space before its scheme, since matching must not depend on any of these. Script,
    // foreignObject and animate elements disappear with their content, event attributes and the
    // script link go, and the harmless id, the circle and the XML comment stay.
    const String clean = impl::sanitizeSvg(String(
        "<svg ONLOAD=\"x()\" width='2'><SCRIPT type='a'>bad()</script><foreignObject><p>x</p>"
        "</foreignObject><a href=' JavaScript:bad()' id=k><circle r='1' onclick=f() /></a>"
        "<animate attributeName='onload' to='bad()'/><!-- kept --></svg>"));
    EXPECT_STREQ(clean.buf(),
                 "<svg width='2'><a id=k><circle r='1' /></a><!-- kept --></svg>");
}

TEST(NodeHelp, SectionWithoutLayoutListsInputsEnumsAndOutputs) {
    SceneHolder scene;
    std::string log;
    ASSERT_TRUE(parseDoc(scene.scene, kDoc, &log)) << log;
    // With false the result is just the section for one type, without the html wrapper that the
    // last part of this test asks for.
    const String page = impl::nodeHtmlHelp(defOf(scene.scene, "plain"), false);
    EXPECT_TRUE(has(page, "<div class=korvel-node-header id=plain>\n"));
    // "plain" defines no icon, so its header refers by id to the shared placeholder drawing.
    EXPECT_TRUE(has(page, "<svg><use xlink:href=#korvel-missing-mat-svg /></svg>"));
    EXPECT_TRUE(has(page, "<p class=korvel-node-help>A &lt;b&gt;&quot;bold&quot; &amp; "
                          "tabbed&nbsp;line<br />second line</p>"));
    EXPECT_TRUE(has(page, "<th class=korvel-th-name>Input</th>"));
    // The definition does declare an input of this name, so its absence shows that the page
    // filters it out.
    EXPECT_FALSE(has(page, "_libID"));
    EXPECT_TRUE(has(page, "<span>(name)</span>"));  // no layout: "name" has its row
    EXPECT_TRUE(has(page, "<td class=korvel-td-info>Picks &lt;one&gt;.</td>"));
    // Inputs such as "bare" have no help text, and the page marks the gap instead of leaving the
    // cell empty.
    EXPECT_TRUE(has(page, "<span class=korvel-todo>TODO</span>"));
    // Only the item with help gets a row, one level deeper, its texts escaped.
    EXPECT_TRUE(has(page, "<div style='padding-left:1.500000em'>One&lt;script&gt;</div></td>"
                          "<td class=korvel-td-enum-info>first &amp; best</td>"));
    EXPECT_FALSE(has(page, ">Two</div>"));
    // Members of an object come indented below it.
    EXPECT_TRUE(has(page, "padding-left:1.500000em'>Inner<br /><span>(inner)</span>"));
    EXPECT_TRUE(has(page, "<th class=korvel-layout-header colspan=2>Outputs</th>"));
    EXPECT_TRUE(has(page, "<td class=korvel-td-info>The result.</td><td class=korvel-td-type>"
                          "real</td><td class=korvel-td-def title=\"<span class=korvel-italic>"
                          "n/a</span>\">"));
    EXPECT_FALSE(has(page, "<html>"));

    const String whole = sdk::Node(defOf(scene.scene, "plain")).htmlHelp(true);
    EXPECT_TRUE(whole.startsWith(String("<html><head>\n<style type=\"text/css\">")));
    EXPECT_TRUE(whole.endsWith(String("</body></html>")));
    // The full page must contain the drawing that the section's placeholder reference points to,
    // or the reference would resolve to nothing.
    EXPECT_TRUE(has(whole, "id='korvel-missing-mat-svg' viewBox='0 0 288.00 288.00'"));
}

TEST(NodeHelp, InheritedRootHelpLayoutsAndIcons) {
    SceneHolder scene;
    std::string log;
    ASSERT_TRUE(parseDoc(scene.scene, kDoc, &log)) << log;
    const String inherits = impl::nodeHtmlHelp(defOf(scene.scene, "inherits"), false);
    ASSERT_TRUE(defOf(scene.scene, "inherits").help().startsWith(String("Node is")));
    EXPECT_TRUE(has(inherits, "<strong class=korvel-todo>TODO:</strong>"));
    EXPECT_TRUE(has(impl::nodeHtmlHelp(defOf(scene.scene, "node"), false), "Node is the root."));

    // With a layout, "name" gets no row and the layout's items do.
    const String laid = impl::nodeHtmlHelp(defOf(scene.scene, "laid"), false);
    EXPECT_TRUE(has(laid, "<th class=korvel-layout-header-def>Default</th>"));
    EXPECT_TRUE(has(laid, "<span>(a)</span>")) << laid.buf();
    EXPECT_FALSE(has(laid, "<span>(name)</span>"));
    // An empty layout yields an empty table, without even the "name" row that a type with no
    // layout gets.
    EXPECT_TRUE(has(impl::nodeHtmlHelp(defOf(scene.scene, "onlyName"), false),
                    "<table>\n</table>\n"));

    // Icons from a definition lose scripts and get their own SVGID_ names.
    const String icony = impl::nodeHtmlHelp(defOf(scene.scene, "icony"), false);
    EXPECT_FALSE(has(icony, "alert"));
    EXPECT_FALSE(has(icony, "<?xml"));
    // The type name goes in after the prefix, so SVGID_1 becomes SVGID_icony1. Ids are global in
    // an HTML page, so the definition and the url() that uses it must be renamed together.
    EXPECT_TRUE(has(icony, "id='SVGID_icony1'"));
    EXPECT_TRUE(has(icony, "url(#SVGID_icony1)"));
}

TEST(NodeHelp, TableOfContentsSkipsEmptyCategories) {
    SceneHolder scene;
    std::string log;
    ASSERT_TRUE(parseDoc(scene.scene, kDoc, &log)) << log;
    impl::HelpGroups groups;
    groups[String("maths")].push_back(defOf(scene.scene, "plain"));
    // The category is present in the map but holds no nodes, which must hide its heading just as a
    // missing entry would.
    groups[String("light")] = sdk::NodeVector();
    const String toc = impl::writeHtmlToc(impl::helpCategories(), groups);
    EXPECT_TRUE(has(toc, "<div class=korvel-toc-cat-header>Maths</div>\n"
                         "<ul class=korvel-toc-cat-list>\n<li><a href=#plain>Plain</a></li>\n"));
    EXPECT_FALSE(has(toc, "Light"));
    EXPECT_TRUE(has(toc, "<option value=\"https://korvel.harrowlabs.com/doc/nodes/index.html\" "
                         "selected=selected>Node Definitions</option>"));
}

TEST(NodeHelp, LibrarySummaryListsItsPublicTypesAndRendersItsIcon) {
    TempDir dir("help_lib");
    const std::string path = dir / "acme.knd";
    writeFile(path, R"({"libInfo": {"prefix": "ac", "version": "1.0.0.0",
        "sdkVersion": "26.4.0.0", "svgIcon": "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' fill='red'/></svg>"},
        "acBase": {"abstract": true}, "acLamp": {"bases": ["acBase"]}, "acBulb": {}})");
    // The object is reference counted: the reference taken here is given back by decRef at the end
    // of the test.
    auto* lib = new impl::LibInfo();
    lib->incRef();
    ASSERT_TRUE(lib->load(String(path.c_str()))) << lib->status().buf();
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}})"));
    // Parsing with the library passed in is what ties the types to it. The summary then lists them
    // sorted, acBulb before acLamp, and leaves out the abstract acBase.
    ASSERT_TRUE(impl::parseKnd(scene.scene, String(), lib));
    EXPECT_TRUE(has(lib->summary(scene.scene), "   Types:         acBulb, acLamp\n"))
        << lib->summary(scene.scene).buf();
    // Without a scene there are no definitions to search, so the line stays but its list is empty.
    EXPECT_TRUE(has(lib->summary(nullptr), "   Types:         \n"));

    sdk::LibInfo handle(lib);
    sdk::Svg icon = handle.renderSvg(12, 12, 0, true);
    ASSERT_TRUE(icon.ok()) << icon.status().buf();
    EXPECT_EQ(icon.getPixel(6, 6).r, 255);  // red first with bgr
    // An empty handle yields an image that tests false.
    EXPECT_FALSE(sdk::LibInfo().renderSvg(12, 12));
    lib->decRef();
}

TEST(NodeHelp, NodeIconsFallBackToBaseTypesThenTheMissingIcon) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "glass": {}, "glassy": {"bases": ["glass"]},
        "lonely": {}, "own": {"svgIcon": "<svg/>"}})"));
    // "glassy" has no icon of its own, so the search climbs to "glass" before it would reach
    // "node".
    EXPECT_EQ(defOf(scene.scene, "glassy").svgIcon(), impl::findSvg(String("glass")))
        << defOf(scene.scene, "glassy").bases().join(",").buf();  // closest base first
    // Passing true limits the answer to the type's own icon and switches the fallback off.
    EXPECT_TRUE(defOf(scene.scene, "glassy").svgIcon(true).isEmpty());
    EXPECT_STREQ(defOf(scene.scene, "own").svgIcon(true).buf(), "<svg/>");
    // "lonely" names no bases, yet it still falls back to the icon of the root type "node".
    EXPECT_EQ(defOf(scene.scene, "lonely").svgIcon(), impl::findSvg(String("node")));
    EXPECT_EQ(sdk::Node().svgIcon(), hl::icons::missingSvgIcon());
    EXPECT_TRUE(sdk::Node().svgIcon(true).isEmpty());
}

}  // namespace
}  // namespace korvel_test
