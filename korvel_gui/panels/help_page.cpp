/*
 * Builds a node type's help page as one HTML string. nodeHelpPage writes the heading and the
 * node's help, then the input rows, then an output table if the node has outputs. Input rows come
 * from layoutRows when the layout has items, otherwise from inputRow walking the node's own
 * inputs. Both end in writeRow, which inserts finished HTML, so node text is escaped before it
 * gets there and markup is added only after the escaping.
 */
#include "korvel_gui/panels/help_page.h"

#include "hl/log.h"
#include "hl/string_io.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "korvel_gui/windows/help_style.h"

namespace hl::gui {

namespace {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Layout;
using hl::korvel_sdk::LayoutType;
using hl::korvel_sdk::Node;

const char* const kTodo = "<span class=todo>TODO</span>";
// The label column never breaks inside a word, however narrow the panel.
const char* const kInputTableHead =
    "  <table width='100%'><tr><th width='15%' style='white-space:nowrap'>Input</th>"
    "<th width='100%'>Info</th></tr>\n";
const char* const kOutputTableHead =
    "  <table width='100%'><tr><th width='15%' style='white-space:nowrap'>Output</th>"
    "<th width='100%'>Info</th></tr>\n";

hl::String todoIfEmpty(const hl::String& help) {
    return help.isEmpty() || help.compareNoCase(hl::String("TODO")) == 0 ? hl::String(kTodo) : help;
}

// Run this and spacesKept after escapeHelpText; escaping afterwards would turn the inserted markup
// into visible text.
hl::String lineBreaks(const hl::String& text) {
    return text.replace(hl::String("\n"), hl::String("<br />"));
}

hl::String spacesKept(const hl::String& text) {
    return text.replace(hl::String(" "), hl::String("&nbsp;"));
}

// Each depth level adds four non-breaking spaces, so depth 2 puts eight before the label.
void writeRow(hl::StringIO& page, int depth, const hl::String& label, const hl::String& help) {
    page += "    <tr><td style='white-space:nowrap'>";
    for (int d = 0; d < depth; ++d) page += "&nbsp;&nbsp;&nbsp;&nbsp;";
    page += label;
    page += "</td><td width='100%'>";
    page += help;
    page += "</td></tr>\n";
}

void inputRow(hl::StringIO& page, Input input, bool recurse, int depth) {
    // A path that names no input has no row.
    if (input.isNull() || input.name().startsWith(hl::String("_"))) return;
    hl::String label = spacesKept(escapeHelpText(input.label()));
    if (input.isArray() || input.isBuffer()) label += "[]";
    const hl::String cell = hl::String::format("<span class=italic>%s</span>\n", label.buf());
    hl::String help = lineBreaks(escapeHelpText(input.help()));
    if (input.isObjectArray()) {
        // The row describes the element of an array of objects.
        input = input.input(uint64_t(0));
        help = escapeHelpText(input.help());
    }
    writeRow(page, depth, cell, todoIfEmpty(help));
    // An input with an underscore name has returned by now, so its members are skipped too.
    // layoutRows passes false for `recurse`, since the layout itself lists the members to show.
    if (!recurse || !(input.isObject() || input.isObjectArray())) return;
    for (const Input& member : input.inputs()) inputRow(page, member, true, depth + 1);
}

void layoutRows(hl::StringIO& page, Node& node, Input input, const Layout& item, int depth) {
    switch (item.type()) {
        case LayoutType::Invalid:
        case LayoutType::Layout:
            hl::logError("Invalid layout type.");
            return;
        // A header gets no row and adds no depth. Its children are resolved by path from the node,
        // while an object's children are looked up by name inside the object.
        case LayoutType::Header:
            for (uint64_t i = 0; i < item.layoutCount(); ++i) {
                const Layout child = item.layout(i);
                if (child.isSeparator()) continue;
                layoutRows(page, node, node.parseInputPath(child.path()), child, depth);
            }
            return;
        case LayoutType::Input:
            inputRow(page, input, false, depth);
            return;
        case LayoutType::Object:
        case LayoutType::ObjectArray:
            inputRow(page, input, false, depth);
            // Member names belong to an element, not to the array, so element 0 stands in for the
            // array before the lookup.
            if (input.isArray()) input = input.input(uint64_t(0));
            for (uint64_t i = 0; i < item.layoutCount(); ++i) {
                const Layout child = item.layout(i);
                if (child.isSeparator()) continue;
                layoutRows(page, node, input.input(child.name()), child, depth + 1);
            }
            return;
        default:
            return;
    }
}

}  // namespace

// The ampersand must go first: "<" becomes "&lt;", and a later ampersand step would turn that into
// "&amp;lt;".
hl::String escapeHelpText(const hl::String& text) {
    return text.replace(hl::String("&"), hl::String("&amp;"))
        .replace(hl::String("<"), hl::String("&lt;"))
        .replace(hl::String(">"), hl::String("&gt;"))
        .replace(hl::String("\t"), hl::String("&nbsp;"))
        .replace(hl::String("\""), hl::String("&quot;"));
}

hl::String nodeHelpPage(Node node) { return nodeHelpPage(node, node.layout()); }

hl::String nodeHelpPage(Node node, Layout layout) {
    hl::StringIO page;
    page += kHelpPageHead;
    page += "  <h2>";
    page += escapeHelpText(node.label());
    page += "</h2>\n";
    hl::String help = lineBreaks(escapeHelpText(node.help()));
    // Help that begins with "Node is" counts as unwritten and is replaced whole.
    if (help.startsWith(hl::String("Node is"))) help = kTodo;
    page += "  <p>";
    page += help;
    page += "</p>\n";

    const hl::korvel_sdk::InputVector inputs = node.inputs();
    if (!layout.isNull() && layout.layoutCount() > 0) {
        page += kInputTableHead;
        for (uint64_t i = 0; i < layout.layoutCount(); ++i) {
            const Layout item = layout.layout(i);
            // Only a top-level item called "name" is dropped here; layoutRows does not filter that
            // name further down.
            if (item.isSeparator() || item.name() == hl::String("name")) continue;
            layoutRows(page, node, node.parseInputPath(item.path()), item, 0);
        }
        page += "  </table>\n";
    } else if (!inputs.empty()) {
        page += kInputTableHead;
        for (const Input& input : inputs) inputRow(page, input, true, 0);
        page += "  </table>\n";
    }

    const hl::korvel_sdk::OutputVector outputs = node.outputs();
    if (!outputs.empty()) {
        page += kOutputTableHead;
        for (const hl::korvel_sdk::Output& output : outputs) {
            const hl::String label = spacesKept(escapeHelpText(output.label()));
            writeRow(page, 0, label, todoIfEmpty(escapeHelpText(output.help())));
        }
        page += "  </table>\n";
    }
    page += "</body>\n</html>\n";
    return page.str();
}

}  // namespace hl::gui
