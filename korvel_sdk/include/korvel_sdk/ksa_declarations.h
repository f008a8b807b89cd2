#pragma once

#include <vector>

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

/// One node statement of scene text: "type name:" or "type name;".
struct KsaDeclaration {
    hl::String type;
    hl::String name;
};

/// The node statements of ksa text, in order, read by the scene parser's own rules (comments,
/// strings and bracketed values are skipped; "remove", "define" and "with" statements are not
/// declarations). Nothing is parsed into a scene. Text that stops the lexer gives the
/// statements before that point.
HL_API std::vector<KsaDeclaration> ksaDeclarations(hl::String text);

}  // namespace hl::korvel_sdk
