#pragma once

// Comment removal for JSON-like texts, shared by String::stripComments and the node-definition
// reader. Private to the SDK.

#include <cstdint>
#include <string>

#include "hl/export.h"

namespace hl::impl {

/// Where the two comment-removing readers differ.
struct CommentRules {
    /// A backslash in a string takes the next byte with it, so an escaped quote stays inside.
    bool backslashEscapes = false;
    /// The '*' of an opening "/*" may close it too, so "/*/" is a whole comment.
    bool openingStarCloses = false;
};

/// The n bytes at s without "//" (to the line end) and "/* */" comments outside strings. Inside
/// strings a line break becomes the new-line escape, other control bytes a space; UTF-8 bytes
/// stay. An unclosed string runs to the end.
HL_API std::string stripComments(const char* s, uint64_t n, CommentRules rules);

}  // namespace hl::impl
