// The help section of one node type and the table rows of its inputs, outputs and layout.
#include <fstream>
#include <iterator>
#include <string>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/lib_info.h"
#include "node_help.h"

namespace hl::korvel_sdk::impl {

namespace {

using hl::String;

// [DEF] stands in the cell and in its title, because the style sheet cuts long defaults off with
// an ellipsis and the title still gives the full text.
const String kRowTemplate(
    "<tr><td class=korvel-td-name><div style='padding-left:[INDENT]em'>[LABEL]<br /><span>([NAME])"
    "</span></div></td><td class=korvel-td-info>[HELP]</td><td class=korvel-td-type>[TYPE]</td>"
    "<td class=korvel-td-def title=\"[DEF]\">[DEF]</td></tr>");
const String kEnumRowTemplate(
    "<tr class=korvel-tr-enum-row><td class=korvel-td-enum-name><div "
    "style='padding-left:[INDENT]em'>[LABEL]</div></td><td class=korvel-td-enum-info>[HELP]</td>"
    "<td class=korvel-td-enum-value title=\"[VALUE]\">value = &quot;[VALUE]&quot;</td></tr>");
// Unlike the input rows, this has no [INDENT], since outputs are listed flat.
const String kOutputRowTemplate(
    "<tr><td class=korvel-td-name><div>[LABEL]<br /><span>([NAME])</span></div></td>"
    "<td class=korvel-td-info>[HELP]</td><td class=korvel-td-type>[TYPE]</td>"
    "<td class=korvel-td-def title=\"[DEF]\">[DEF]</td></tr>");
// Here [TYPE] is the heading of the first column, filled with "Input" by nodeHtmlHelp, and not a
// value type.
const String kInputTableHeader(
    "<tr><th class=korvel-th-name>[TYPE]</th><th class=korvel-th-info>Info</th>"
    "<th class=korvel-th-type>Type</th><th class=korvel-th-def>Default</th></tr>");

// Icon files are small drawings; anything larger is not read.
constexpr uint64_t kMaxIconFileSize = 4u << 20;

String helpCell(String help) {
    if (help.isEmpty()) help = String("TODO");
    String text = escapeHtml(help).replace(String("\n"), String("<br />"));
    if (text.toLower(true) == String("todo"))
        text = String("<span class=korvel-todo>") + text + String("</span>");
    return text;
}

// Each level adds 1.5em, so depth 2 gives "3.000000". The longest result for an int is 18
// characters, well within the buffer.
String indentOf(int depth) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", depth * 1.5);
    return String(buf);
}

// An object array stands for its first element.
Input firstElement(const Input& input) {
    // An empty array is returned as it is, so callers that walk its members find none.
    if (input.isObjectArray() && input.inputCount() > 0) return input.input(uint64_t(0));
    return input;
}

// For an object array only the help text comes from the first element; label, name, type and
// default are those of the array itself.
String inputRow(const Input& input, int depth) {
    const Input help = input.isObjectArray() ? firstElement(input) : input;
    return kRowTemplate.replace(String("[INDENT]"), indentOf(depth))
        .replace(String("[LABEL]"), escapeHtml(input.label("auto")))
        .replace(String("[NAME]"), escapeHtml(input.name()))
        .replace(String("[HELP]"), helpCell(help.help("auto")))
        .replace(String("[TYPE]"), escapeHtml(input.typeString().toLower(true)))
        .replace(String("[DEF]"), escapeHtml(input.defaultToString()));
}

// The input at an item's path ("laid.a", "m.b[*].c"): a leading node name or type is skipped,
// even when an input shares it (type "color" has an input "color"); arrays step into their
// first element.
Input inputAtPath(const Node& def, const String& path) {
    // For a node named "m", the path "m.b[*].c" splits into "m", "b[*]" and "c". The first part is
    // skipped, "b[*]" is cut to "b" at the bracket, and "c" is then looked up in the first element
    // of b.
    const hl::StringVector parts = path.split('.');
    auto bare = [&](uint64_t i) {
        String part = parts[i];
        const int bracket = part.find('[');
        return bracket >= 0 ? part.left(static_cast<uint64_t>(bracket)) : part;
    };
    uint64_t i = 0;
    // The size check keeps a lone "color" from being taken for the type when it means the input;
    // in "color.color" the first part is skipped. A first part that is neither the name nor the
    // type is still skipped if no input is called that.
    if (parts.size() > 1 && (parts[0] == def.name() || parts[0] == def.type())) i = 1;
    else if (parts.size() > 0 && !def.hasInput(bare(0))) i = 1;
    // A path that consists of one unknown part has moved i past the end by now and yields an empty
    // Input, as does any later part that is not found.
    if (i >= parts.size() || !def.hasInput(bare(i))) return Input();
    Input at = def.input(bare(i));
    for (++i; i < parts.size(); ++i) {
        const Input self = firstElement(at);
        if (!self.hasInput(bare(i))) return Input();
        at = self.input(bare(i));
    }
    return at;
}

String readIconFile(const String& path) {
    // The size is checked before the file is opened, so a file over the limit costs no read. Every
    // failure gives an empty String, which iconOf takes as a sign to try the next name.
    if (!hl::fs::isFile(path) || hl::Path::size(path) > kMaxIconFileSize) return String();
    std::ifstream in(path.buf(), std::ios::binary);
    if (!in) return String();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return String(text.c_str());
}

// The definition's icon: its own text, else a file in the folder beside its library.
String iconOf(const Node& def) {
    String icon = def.svgIcon(true);
    const String libPath = def.libPath();
    if (icon.isEmpty() && !libPath.isEmpty() && hl::fs::isFile(libPath)) {
        // The folder is the library path without its extension: for "libs/foo.so" the icons are
        // looked for as "libs/foo/<type>.svg".
        const String folder = hl::Path::stripExt(libPath);
        if (hl::fs::isDir(folder)) {
            // The type's own file, then its bases from the closest one to the root.
            hl::StringVector names;
            names.push_back(def.type());
            const hl::StringVector bases = def.bases();
            // Testing before decrementing lets the unsigned index run down to 0 without wrapping:
            // size 3 visits 2, 1, 0, and size 0 visits nothing.
            for (uint64_t i = bases.size(); i-- > 0;) names.push_back(bases[i]);
            for (uint64_t i = 0; i < names.size() && icon.isEmpty(); ++i)
                icon = readIconFile(hl::Path::join(folder, names[i] + String(".svg")));
        }
    }
    // This returns before the clean-up steps, as it is our own markup. It draws only in a page
    // that contains htmlMissingSymbol.
    if (icon.isEmpty()) return String("<svg><use xlink:href=#korvel-missing-mat-svg /></svg>");
    icon = sanitizeSvg(icon.removeUtf8Bom());
    // Icons of many definitions end up in one page, where equal ids would make one drawing pick up
    // the gradients or clip paths of another. Adding the definition's id after the prefix changes
    // the ids and the references to them alike.
    icon = icon.replace(String("SVGID_"), String("SVGID_") + def.id());
    // Drops what stands before the drawing, such as an XML declaration, which has no place inside
    // the page. At 0 there is nothing to drop, and a negative result leaves the text unchanged.
    const int at = icon.find(String("<svg"));
    if (at > 0) icon = icon.substring(static_cast<uint64_t>(at));
    return icon;
}

}  // namespace

// Writes the row of an input, then rows for its enumeration items, then, if asked, its members one
// level deeper. A leading underscore in the name leaves out all of these.
void writeHtmlInputRow(hl::StringIO& out, const Input& input, bool withChildren, int depth) {
    if (input.name().startsWith(String("_"))) return;
    String text = inputRow(input, depth);
    const Input self = firstElement(input);
    const EnumItemVector items = self.enumItems();
    for (uint64_t i = 0; i < items.size(); ++i) {
        const EnumItem item = items[i];
        const String help = item.help("auto");
        // An item gets a row only if it has help text; a label alone is not enough.
        if (help.isEmpty()) continue;
        // Enumeration texts come from third-party definitions too: escaped like every other.
        text = text + kEnumRowTemplate.replace(String("[INDENT]"), indentOf(depth + 1))
                          .replace(String("[LABEL]"), escapeHtml(item.label("auto")))
                          .replace(String("[HELP]"), escapeHtml(help))
                          .replace(String("[VALUE]"), escapeHtml(item.strValue()));
    }
    // Callers with a layout pass false, because the layout's own children decide which members are
    // shown; passing true there would list members twice. The table without a layout passes true.
    if (withChildren && (input.isObject() || input.isObjectArray())) {
        for (uint64_t i = 0; i < self.inputCount(); ++i)
            text = text + htmlInputRows(self.input(i), depth + 1);
    }
    out.write(text);
}

// Recurses through nested objects and the first elements of object arrays, returning text instead
// of writing it. Rows made here are not followed by enumeration rows.
String htmlInputRows(const Input& input, int depth) {
    String text = inputRow(input, depth);
    if (input.isObject() || input.isObjectArray()) {
        const Input self = firstElement(input);
        for (uint64_t i = 0; i < self.inputCount(); ++i)
            text = text + htmlInputRows(self.input(i), depth + 1);
    }
    return text;
}

String htmlOutputRow(const Output& output) {
    // This is markup, so it goes into the template without escapeHtml.
    const String na("<span class=korvel-italic>n/a</span>");
    return kOutputRowTemplate.replace(String("[LABEL]"), escapeHtml(output.label("auto")))
        .replace(String("[NAME]"), escapeHtml(output.name()))
        .replace(String("[HELP]"), helpCell(output.help("auto")))
        .replace(String("[TYPE]"), escapeHtml(output.typeString().toLower(true)))
        .replace(String("[DEF]"), na);
}

// Follows the layout tree and writes the rows in its order. Children of a header keep the header's
// depth, since it is only a heading, while children of an object move one level in. The input
// passed in belongs to the item and is not used for a header.
void writeHtmlLayoutRows(hl::StringIO& out, const Node& def, const Input& input,
                         const Layout& item, int depth) {
    switch (item.type()) {
        case LayoutType::Header:
            out.writeLn(String("<tr>"));
            out.writeLn(String("<th class=korvel-layout-header colspan=4>") +
                        escapeHtml(item.label("auto")) + String("</th>"));
            out.writeLn(String("</tr>"));
            for (uint64_t i = 0; i < item.layoutCount(); ++i) {
                const Layout child = item.layout(i);
                if (child.isSeparator()) continue;
                // A header holds no inputs of its own, so each child is found from the node by its
                // path.
                writeHtmlLayoutRows(out, def, inputAtPath(def, child.path()), child, depth);
            }
            break;
        case LayoutType::Input:
            writeHtmlInputRow(out, input, false, depth);
            break;
        case LayoutType::Object:
        case LayoutType::ObjectArray: {
            writeHtmlInputRow(out, input, false, depth);
            const Input self = firstElement(input);
            for (uint64_t i = 0; i < item.layoutCount(); ++i) {
                const Layout child = item.layout(i);
                if (child.isSeparator()) continue;
                // Here the child is looked up by name within the object, or within the array's
                // first element, instead of by path from the node.
                writeHtmlLayoutRows(out, def, self.input(child.name()), child, depth + 1);
            }
            break;
        }
        case LayoutType::Invalid:
        case LayoutType::Layout:
            // The item is logged and left out, and the rest of the page is still written.
            hl::logError("Invalid layout type.");
            break;
        default:
            break;
    }
}

// With standalone false the result is only a fragment, and the surrounding page has to supply the
// style sheet and the symbols, as htmlHelpDocument does.
String nodeHtmlHelp(const Node& def, bool standalone) {
    hl::StringIO out;
    const String type = def.type();
    if (standalone) {
        out.write(String("<html><head>") + htmlStyleSheet() + String("</head><body>"));
        out.writeLn(htmlLogoSymbol());
        out.writeLn(htmlMissingSymbol());
        out.writeLn(htmlUpArrowSymbol());
    }
    // The id is the target of the links in the table of contents.
    out.writeLn(String("<div class=korvel-node-header id=") + escapeHtml(type) + String(">"));
    out.writeLn(iconOf(def));
    String info("<div class=korvel-node-info>");
    if (def.isAbstract()) info = info + String("[<span class=korvel-abstract>abstract</span>]");
    if (def.isInternal()) info = info + String("[<span class=korvel-internal>internal</span>]");
    info = info + String("[") + escapeHtml(def.bases().join(", ")) + String("]</div>");
    out.writeLn(info);
    out.writeLn(String("<div class='korvel-node-label'>") + escapeHtml(type.titleCased()) +
                String("</div><br />"));
    out.writeLn(String("<div class=korvel-node-name>(") + escapeHtml(type) + String(")</div>"));
    out.writeLn(String("</div>"));

    const String help = def.help("auto");
    String helpText;
    // Help that begins with "Node is" counts as missing for every type but "node" itself, for
    // which that text is kept.
    if (help.startsWith(String("Node is")) && type != String("node"))
        helpText = String("<strong class=korvel-todo>TODO:</strong> there is not yet help for "
                          "this node.");
    else
        helpText = escapeHtml(help).replace(String("\n"), String("<br />"));
    out.writeLn(String("<p class=korvel-node-help>") + helpText + String("</p>"));

    const Layout root = def.layout();
    if (root.layoutCount() > 0) {
        hl::ds::Vector<Layout> headers, others;
        // Starts at 1, so the root's first child is left out of the table.
        for (uint64_t i = 1; i < root.layoutCount(); ++i) {
            // Loose items are all written before the headers, with the order inside each group
            // kept: a, H1, b, H2 comes out as a, b, H1, H2.
            const Layout child = root.layout(i);
            (child.isHeader() ? headers : others).push_back(child);
        }
        out.writeLn(String("<table>"));
        if (!others.empty()) {
            out.writeLn(String("<tr>"));
            // Spans the name and info columns; with Type and Default that makes the four columns
            // of the input rows. Header items bring their own heading row, so this one is written
            // only for loose items.
            out.writeLn(String("<th class=korvel-layout-header colspan=2>") +
                        escapeHtml(def.label("auto")) + String("</th>"));
            out.writeLn(String("<th class=korvel-layout-header-type>Type</th>"));
            out.writeLn(String("<th class=korvel-layout-header-def>Default</th>"));
            out.writeLn(String("</tr>"));
            for (const Layout& item : others) {
                if (item.isSeparator() || item.name() == String("name")) continue;
                writeHtmlLayoutRows(out, def, inputAtPath(def, item.path()), item, 0);
            }
        }
        for (const Layout& item : headers)
            writeHtmlLayoutRows(out, def, inputAtPath(def, item.path()), item, 0);
        out.writeLn(String("</table>"));
    } else if (def.inputCount() > 0) {
        out.writeLn(String("<table>"));
        out.writeLn(kInputTableHeader.replace(String("[TYPE]"), String("Input")));
        // Without a layout the inputs are listed in the definition's order, with their members.
        for (uint64_t i = 0; i < def.inputCount(); ++i)
            writeHtmlInputRow(out, def.input(i), true, 0);
        out.writeLn(String("</table>"));
    }

    if (def.outputCount() > 0) {
        out.writeLn(String("<table>"));
        out.writeLn(String("<tr>"));
        out.writeLn(String("<th class=korvel-layout-header colspan=2>Outputs</th>"));
        out.writeLn(String("<th class=korvel-layout-header-type>Type</th>"));
        out.writeLn(String("</tr>"));
        for (uint64_t i = 0; i < def.outputCount(); ++i) out.writeLn(htmlOutputRow(def.output(i)));
        out.writeLn(String("</table>"));
    }
    if (standalone) out.write(String("</body></html>"));
    return out.str();
}

}  // namespace hl::korvel_sdk::impl
