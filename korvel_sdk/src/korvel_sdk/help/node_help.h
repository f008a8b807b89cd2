#pragma once

#include <map>

#include "hl/string.h"
#include "hl/string_io.h"
#include "hl/string_vector.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/layout.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_sdk::impl {

/// Definitions per category, for the table of contents and the help pane.
using HelpGroups = std::map<hl::String, NodeVector>;

// ---- Constant pieces of the pages ----
HL_API const hl::String& htmlStyleSheet();
HL_API const hl::String& htmlLogoSymbol();
HL_API const hl::String& htmlMissingSymbol();
HL_API const hl::String& htmlUpArrowSymbol();

/// "&", "<", ">", tab and double quote as HTML entities.
HL_API hl::String escapeHtml(hl::String text);
/// Icon SVG with script elements, foreign objects, event attributes and script links removed.
HL_API hl::String sanitizeSvg(const hl::String& svg);

HL_API hl::String writeHtmlHeader();
HL_API hl::String writeHtmlFooter();
HL_API hl::String writeHtmlToc(const hl::StringVector& categories, const HelpGroups& groups);
/// The section of one node type; a whole page when standalone.
HL_API hl::String nodeHtmlHelp(const Node& def, bool standalone);
HL_API void writeHtmlInputRow(hl::StringIO& out, const Input& input, bool withChildren,
                              int depth);
HL_API hl::String htmlInputRows(const Input& input, int depth);
HL_API hl::String htmlOutputRow(const Output& output);
HL_API void writeHtmlLayoutRows(hl::StringIO& out, const Node& def, const Input& input,
                                const Layout& item, int depth);
/// The whole help document of the categories' definitions, in category order.
HL_API hl::String htmlHelpDocument(const hl::StringVector& categories, const HelpGroups& groups);
/// The ten help categories, in page order.
HL_API hl::StringVector helpCategories();

}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl {

class Scene;

/// The whole help document of a scene's definitions: per category its definitions that are
/// neither abstract nor internal.
HL_API hl::String sceneHtmlHelp(Scene* scene);

}  // namespace hl::korvel_sdk::impl
