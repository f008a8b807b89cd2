// The plain interface icons of the editors and the fallback icon.
#include <algorithm>
#include <utility>
#include <vector>

#include "hl/hashmap.h"
#include "hl/icons.h"

namespace hl::icons {
namespace {

// A macro instead of a constant, because the compiler joins adjacent string literals and the icon
// texts are built that way.
#define KORVEL_SVG_HEAD                                                                          \
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                               \
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "                                          \
    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
// The body must be a string literal holding just the shapes. They inherit the stroke and the empty
// fill from the svg element, so they appear as outlines unless they set their own. The single
// quotes in the markup save escaping inside the C++ literals.
#define KORVEL_SVG_24(body)                                                                      \
    KORVEL_SVG_HEAD "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' "            \
                    "viewBox='0 0 24 24' fill='none' stroke='#c8d0d8' stroke-width='2' "         \
                    "stroke-linecap='round' stroke-linejoin='round'>" body "</svg>\n"

// Drawn in a 64 by 64 box: the ring reaches 32 + 26 + 2 = 60, half the stroke width included, so
// it stays inside the edge. The closing svg tag is added by namedSvgIcons.
constexpr const char* kLogoBody =
    "<circle cx='32' cy='32' r='26' fill='none' stroke='#f0a53a' stroke-width='4'/>"
    "<path d='M23 17v30M23 35l15-17M28 30l12 18' fill='none' stroke='#e8eef4' stroke-width='6' "
    "stroke-linecap='round' stroke-linejoin='round'/>";

// Both the lookup map and the list of names are built from this table, so a new row serves both.
// Names should be unique: a repeated one would be listed twice by svgIconNames but have one entry
// in the map. The two logo rows stop after the opening svg tag and are completed when the map is
// built.
const std::pair<const char*, const char*> kNamedIcons[] = {
    {"clone-all", KORVEL_SVG_24("<rect x='8' y='8' width='12' height='12'/><path d='M4 16V4h12'/>"
                                "<path d='M14 11v6M11 14h6'/>")},
    {"clone-one", KORVEL_SVG_24("<rect x='8' y='8' width='12' height='12'/><path d='M4 16V4h12'/>")},
    {"close", KORVEL_SVG_24("<path d='M6 6l12 12M18 6L6 18'/>")},
    {"copy", KORVEL_SVG_24("<rect x='9' y='9' width='11' height='11' rx='1'/>"
                           "<path d='M5 15V5a1 1 0 0 1 1-1h9'/>")},
    {"export", KORVEL_SVG_24("<path d='M12 15V3M7 8l5-5 5 5M4 15v5h16v-5'/>")},
    {"help", KORVEL_SVG_24("<circle cx='12' cy='12' r='9'/><path d='M9.5 9a2.5 2.5 0 1 1 3.5 "
                           "2.3c-.7.3-1 .9-1 1.7'/><path d='M12 17h.01'/>")},
    {"hidden", KORVEL_SVG_24("<path d='M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z'/>"
                             "<path d='M4 20L20 4'/>")},
    {"import", KORVEL_SVG_24("<path d='M12 3v12M7 10l5 5 5-5M4 15v5h16v-5'/>")},
    {"info", KORVEL_SVG_24("<circle cx='12' cy='12' r='9'/><path d='M12 11v6M12 7h.01'/>")},
    {"inherit", KORVEL_SVG_24("<circle cx='6' cy='6' r='2'/><circle cx='18' cy='18' r='2'/>"
                              "<path d='M6 8v4a6 6 0 0 0 6 6h4'/>")},
    {"korvel", KORVEL_SVG_HEAD "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' "
               "viewBox='0 0 64 64'>"},
    {"korvel-b", KORVEL_SVG_HEAD "<svg xmlns='http://www.w3.org/2000/svg' width='256' "
                 "height='256' viewBox='0 0 64 64'>"},
    {"misc", KORVEL_SVG_24("<circle cx='5' cy='12' r='1.5'/><circle cx='12' cy='12' r='1.5'/>"
                           "<circle cx='19' cy='12' r='1.5'/>")},
    {"node-help", KORVEL_SVG_24("<rect x='3' y='4' width='18' height='16' rx='2'/>"
                                "<path d='M12 16h.01M10 9.5a2 2 0 1 1 2.8 1.8c-.5.3-.8.7-.8 1.2'/>")},
    {"output-link", KORVEL_SVG_24("<circle cx='6' cy='12' r='3'/><path d='M9 12h8M14 8l4 4-4 4'/>")},
    {"remove", KORVEL_SVG_24("<path d='M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13'/>")},
    {"visible", KORVEL_SVG_24("<path d='M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z'/>"
                              "<circle cx='12' cy='12' r='3'/>")},
    {"x", KORVEL_SVG_24("<path d='M7 7l10 10M17 7L7 17'/>")},
};

const ds::HashMap<String, String>& namedSvgIcons() {
    // Built on the first call and constant from then on. The language makes this initialization
    // run once even when several threads arrive together.
    static const ds::HashMap<String, String> table = [] {
        ds::HashMap<String, String> t;
        for (const auto& [name, text] : kNamedIcons) {
            // The logo rows end in viewBox='0 0 64 64'> and so match the test below, while the 24
            // unit icons end in a closing tag and a newline and do not. Another row ending in 64'>
            // would get the logo drawing too.
            String svg(text);
            // The two logo sizes share one drawing.
            if (svg.endsWith("64'>")) svg = svg + String(kLogoBody) + String("</svg>\n");
            t.set(String(name), svg);
        }
        return t;
    }();
    return table;
}

}  // namespace

String missingSvgIcon() {
    // A rounded square with a question mark in it. The square spans 8 to 8 + 272 = 280, which
    // leaves a margin of 8 on each side of the 288 box.
    static const String text(
        KORVEL_SVG_HEAD
        "<svg xmlns='http://www.w3.org/2000/svg' width='288' height='288' viewBox='0 0 288 288'>"
        "<rect x='8' y='8' width='272' height='272' rx='48' fill='#3a3f45'/>"
        "<path d='M100 108a44 44 0 1 1 68 36c-16 12-24 20-24 44' fill='none' stroke='#9aa3ad' "
        "stroke-width='24' stroke-linecap='round'/><circle cx='144' cy='228' r='14' "
        "fill='#9aa3ad'/></svg>\n");
    return text;
}

// An unknown name gives the fallback icon, never a sign that the name is missing. A caller that
// must tell the difference has to look in svgIconNames first, as findSvg does.
String svgIcon(String name) {
    const auto* entry = namedSvgIcons().find(name);
    return entry ? entry->value : missingSvgIcon();
}

// Builds a new list on each call, so a caller may change its copy. The rows are sorted here, so
// their order in the table does not matter.
StringVector svgIconNames() {
    std::vector<String> sorted;
    for (const auto& [name, text] : kNamedIcons) sorted.push_back(String(name));
    std::sort(sorted.begin(), sorted.end());  // String's own less-than, letter case counting
    StringVector names;
    for (const String& name : sorted) names.push_back(name);
    return names;
}

}  // namespace hl::icons
