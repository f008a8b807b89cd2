// The fixed pieces of the node help pages: style sheet, hidden symbols, header, footer and the
// table of contents.
#include "hl/string_io.h"
#include "hl/time.h"
#include "hl/version.h"
#include "node_help.h"

namespace hl::korvel_sdk::impl {

namespace {
// Ends in a slash because paths are appended to it directly, as in "%sbuilds" below; kDocSite
// needs the same for the pages of the "Jump to" list.
constexpr const char* kSite = "https://korvel.harrowlabs.com/";
constexpr const char* kDocSite = "https://korvel.harrowlabs.com/";
}  // namespace

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid. The same holds for the three symbol functions below.
const hl::String& htmlStyleSheet() {
    // The panes are placed by hand and their sizes depend on each other: help-pane starts at left
    // 300px, the width of side-bar, and at top 7em, below the 5em header. The ids and classes must
    // match those written by the functions here and in the node sections.
    static const hl::String text(R"(
<style type="text/css">
body { background: #111; color: #ccc; font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif; margin: 0; }
a { color: #8cb8e8; text-decoration: none; }
a:hover { text-decoration: underline; }
#korvel-header { position: fixed; top: 0; left: 0; right: 0; height: 5em; background: #1b1f24; border-bottom: 1px solid #333; z-index: 1000; }
#korvel-logo { float: left; padding: 0.6em 1em; }
#korvel-logo svg { width: 10.7em; height: 4em; }
#korvel-app-info { float: right; padding: 1.6em 1.5em; text-align: right; }
#korvel-footer { position: fixed; bottom: 0; left: 0; right: 0; height: 1em; padding: 0.2em 1em; font-size: 0.8em; background: #1b1f24; color: #888; z-index: 1000; }
#jump-to { position: absolute; left: 0; top: 7em; width: 280px; padding-left: 1em; }
#jump-to select { background: #222; color: #ccc; border: 1px solid #444; }
#side-bar { position: absolute; left: 0; top: 10em; bottom: 2.4em; width: 300px; overflow-y: scroll; scrollbar-width: none; }
#side-bar::-webkit-scrollbar { display: none; }
#korvel-toc-header { font-weight: bold; padding: 0.5em 1em; }
.korvel-toc-cat-header { padding: 0.6em 1em 0.2em 1em; color: #f0a53a; }
.korvel-toc-cat-list { margin: 0; padding-left: 2.2em; }
.korvel-toc-cat-list li { list-style: none; padding: 0.1em 0; }
#help-pane { position: fixed; left: 300px; right: 0; top: 7em; bottom: 1em; overflow-y: scroll; scrollbar-width: none; padding: 0 2em 2em 1em; }
#help-pane::-webkit-scrollbar { display: none; }
.korvel-node-header { height: 4em; margin-top: 2em; border-bottom: 1px solid #333; }
.korvel-node-header svg { width: 3em; height: 3em; float: left; margin-right: 1em; }
.korvel-node-info { float: right; font-style: italic; color: #888; }
.korvel-node-label { font-size: 1.4em; font-weight: bold; display: inline; }
.korvel-node-name { font-size: 0.85em; color: #888; font-style: italic; }
.korvel-node-help { text-align: justify; }
table { border-collapse: collapse; width: 100%; margin: 0.5em 0 1.5em 0; }
th { text-align: left; padding: 0.3em; }
td { padding: 0.3em; vertical-align: top; border-top: 1px solid #2a2a2a; }
.korvel-layout-header { color: #f0a53a; border-bottom: 1px solid #444; }
.korvel-layout-header-type, .korvel-th-type { width: 4em; }
.korvel-layout-header-def, .korvel-th-def { width: 6em; }
.korvel-td-name { white-space: nowrap; font-weight: bold; }
.korvel-td-name span { font-size: 0.8em; color: #888; font-style: italic; font-weight: normal; }
.korvel-td-info { width: 99%; text-align: justify; }
.korvel-td-type { max-width: 4em; width: 4em; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
.korvel-td-def { max-width: 6em; width: 6em; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
.korvel-tr-enum-row { font-size: 0.85em; color: #999; }
.korvel-td-enum-name { white-space: nowrap; }
.korvel-td-enum-value { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.korvel-todo { font-weight: bold; color: goldenrod; }
.korvel-abstract { color: goldenrod; }
.korvel-internal { color: slateblue; }
.korvel-italic { font-style: italic; }
</style>
)");
    return text;
}

// Defines the logo without showing it; writeHtmlHeader draws it through its id. The viewBox has
// the proportions of the box that the style sheet gives the logo: 171.2 / 64 and 10.7em / 4em are
// both 2.675, so it fills that box without margins.
const hl::String& htmlLogoSymbol() {
    static const hl::String text(
        "\n<svg style='display:none'><symbol id='korvel-logo-svg' viewBox='0 0 171.20 64.00'>"
        "<circle cx='32' cy='32' r='26' fill='none' stroke='#f0a53a' stroke-width='4'/>"
        "<path d='M23 17v30M23 35l15-17M28 30l12 18' fill='none' stroke='#e8eef4' "
        "stroke-width='6' stroke-linecap='round' stroke-linejoin='round'/>"
        "<text x='66' y='43' font-family='Segoe UI, Tahoma, sans-serif' font-size='30' "
        "fill='#e8eef4'>Korvel</text></symbol></svg>\n");
    return text;
}

const hl::String& htmlMissingSymbol() {
    static const hl::String text(
        "\n<svg style='display:none'><symbol id='korvel-missing-mat-svg' "
        "viewBox='0 0 288.00 288.00'><rect x='8' y='8' width='272' height='272' rx='48' "
        "fill='#3a3f45'/><path d='M100 108a44 44 0 1 1 68 36c-16 12-24 20-24 44' fill='none' "
        "stroke='#9aa3ad' stroke-width='24' stroke-linecap='round'/><circle cx='144' cy='228' "
        "r='14' fill='#9aa3ad'/></symbol></svg>\n");
    return text;
}

const hl::String& htmlUpArrowSymbol() {
    static const hl::String text(
        "\n<svg style='display:none'><symbol id='korvel-up-arrow-svg' "
        "viewBox='0 0 160.00 128.00'><path d='M80 8l72 112H8z' fill='#888'/></symbol></svg>\n");
    return text;
}

// The ampersand has to be replaced first: done later, it would turn the "&lt;" made from "<" into
// "&amp;lt;". For the same reason text must pass through here only once. For example, "a<b & c"
// becomes "a&lt;b &amp; c". Line breaks stay, so callers can turn them into markup afterwards.
hl::String escapeHtml(hl::String text) {
    return text.replace(hl::String("&"), hl::String("&amp;"))
        .replace(hl::String("<"), hl::String("&lt;"))
        .replace(hl::String(">"), hl::String("&gt;"))
        .replace(hl::String("\t"), hl::String("&nbsp;"))
        .replace(hl::String("\""), hl::String("&quot;"));
}

// Besides the visible bar, this puts the hidden symbols into the page once, for all node sections
// that follow; those are written with standalone false and do not bring their own.
hl::String writeHtmlHeader() {
    hl::StringIO out;
    out.writeLn(htmlLogoSymbol());
    out.writeLn(htmlMissingSymbol());
    out.writeLn(htmlUpArrowSymbol());
    out.writeLn(hl::String("<div id=korvel-header>"));
    out.printLn("<div id=korvel-logo><a href='%s'><svg><use xlink:href=#korvel-logo-svg /></svg>"
                "</a></div>",
                kSite);
    // The link opened here stays open across the version line and is closed after it, which makes
    // the version text clickable.
    out.printLn("<div id=korvel-app-info><a href='%sbuilds'>", kSite);
    out.printLn("Korvel %s", hl::korvelSdkVersion().toString(true).buf());
    out.writeLn(hl::String("</a></div>"));
    out.writeLn(hl::String("</div>"));
    return out.str();
}

hl::String writeHtmlFooter() {
    hl::StringIO out;
    // The year is read when the page is generated. The cast makes the argument match %llu whatever
    // integer type year() returns.
    out.printLn("<div id=korvel-footer>Korvel node reference &copy; %llu Harrow Labs</div>",
                static_cast<unsigned long long>(hl::sys::Time::year()));
    return out.str();
}

// Writes two separate blocks: the list for jumping to other documents, then the side bar with one
// heading and link list per category. The order comes from categories, not from the sorted map,
// and a group whose key is not in categories does not appear.
hl::String writeHtmlToc(const hl::StringVector& categories, const HelpGroups& groups) {
    hl::StringIO out;
    out.writeLn(hl::String("<div id=jump-to>"));
    out.writeLn(hl::String("    <span>Jump to: </span>"));
    out.writeLn(hl::String("    <select onchange=\"window.location.href=this.value\">"));
    // Each row holds a path below kDocSite and the title shown for it.
    const char* pages[][2] = {{"doc/korvel_rara/index.html", "Korvel for Rara"},
                              {"doc/korvel_gui/index.html", "Korvel GUI"},
                              {"doc/korvel_cli/index.html", "Korvel CLI"},
                              {"doc/korvel/index.html", "Korvel Core"},
                              {"doc/nodes/index.html", "Node Definitions"}};
    // The bound 5 is the number of rows above, and index 4 is the row "Node Definitions", which is
    // preselected. Both must change along with the table.
    for (int i = 0; i < 5; ++i) {
        // The select's onchange handler goes straight to the chosen value, so it has to be a
        // complete address.
        out.printLn("        <option value=\"%s%s\"%s>%s</option>", kDocSite, pages[i][0],
                    i == 4 ? " selected=selected" : "", pages[i][1]);
    }
    out.writeLn(hl::String("    </select>"));
    out.writeLn(hl::String("</div>"));
    out.writeLn(hl::String("<div id=side-bar>"));
    out.writeLn(hl::String("<div id=korvel-toc-header>Node Definitions</div>"));
    for (uint64_t c = 0; c < categories.size(); ++c) {
        const auto group = groups.find(categories[c]);
        // A category without definitions is skipped before its heading is written, so no heading
        // stands over an empty list.
        if (group == groups.end() || group->second.size() == 0) continue;
        // Title casing is for display only; the lookup above uses the category exactly as given.
        hl::String title = categories[c].titleCased();
        out.writeLn(hl::String("<div class=korvel-toc-cat-header>") + escapeHtml(title) +
                    hl::String("</div>"));
        out.writeLn(hl::String("<ul class=korvel-toc-cat-list>"));
        for (uint64_t i = 0; i < group->second.size(); ++i) {
            const Node& def = group->second[i];
            // The link target is the type, escaped the same way as the id that nodeHtmlHelp gives
            // its section header. If one of the two changes alone, the link no longer finds its
            // section.
            out.writeLn(hl::String("<li><a href=#") + escapeHtml(def.type()) + hl::String(">") +
                        escapeHtml(def.label("auto")) + hl::String("</a></li>"));
        }
        out.writeLn(hl::String("</ul>"));
    }
    out.writeLn(hl::String("</div>"));
    return out.str();
}

hl::StringVector helpCategories() {
    hl::StringVector names;
    // These names are looked up as keys in the groups, so they must match exactly, including the
    // dot in "misc.".
    for (const char* name : {"environment", "camera", "light", "geometry", "material", "texture",
                             "maths", "path", "pass", "misc."})
        names.push_back(hl::String(name));
    return names;
}

// Table of contents and help pane are built from the same categories and groups, so each link in
// the side bar has its section in the pane, in the same order.
hl::String htmlHelpDocument(const hl::StringVector& categories, const HelpGroups& groups) {
    hl::StringIO out;
    out.writeLn(hl::String("<html><head>"));
    out.write(htmlStyleSheet());
    out.writeLn(hl::String("</head><body>"));
    out.write(writeHtmlHeader());
    out.write(writeHtmlToc(categories, groups));
    out.writeLn(hl::String("<div id=help-pane>"));
    for (uint64_t c = 0; c < categories.size(); ++c) {
        const auto group = groups.find(categories[c]);
        // Only a missing group needs a check here; an empty one simply adds no sections, since the
        // pane has no category headings.
        if (group == groups.end()) continue;
        for (uint64_t i = 0; i < group->second.size(); ++i)
            out.write(nodeHtmlHelp(group->second[i], false));
    }
    out.writeLn(hl::String("</div>"));
    out.write(writeHtmlFooter());
    out.writeLn(hl::String("</body></html>"));
    return out.str();
}

}  // namespace hl::korvel_sdk::impl
