#pragma once

#include <cstdint>
#include <string>

#include "hl/bufref.h"
#include "hl/string.h"
#include "korvel_sdk/impl/value.h"

// Value spellings of scene text, shared by the parser and its tests.
namespace hl::korvel_sdk::impl::ksa {

/// Int, or UInt when the text ends in "u"; a trailing "U" is ignored. False when it is no number.
HL_API bool parseIntegerText(const hl::String& text, Value& out);
/// The longest real number at the start of the text (0.5f, -inf, 1.0e3, 1.5.2 as 1.5).
HL_API bool parseRealText(const hl::String& text, double& out);
/// parseRealText over the bytes [b, e).
HL_API bool parseRealChars(const char* b, const char* e, double& out);
/// Whether text is word (lower case ASCII) without regard to ASCII case.
HL_API bool sameWordNoCase(const hl::String& text, const char* word);
/// "inf", "inff", "nan" and "nanf" in any case: the writer's non-finite spellings.
HL_API bool isNonFiniteWord(const hl::String& text);
/// The text between the quotes, escaped quotes and backslashes restored.
HL_API hl::String unquote(const hl::String& quoted);
/// Vec2 ... Mat4 and Rgba for their lower-case names in any case, else Null.
HL_API AttrType vectorTypeOf(const hl::String& name);
/// Reads the components of a parenthesis list "(1 2 3)" into a zeroed value of type t.
HL_API bool parseComponents(AttrType t, const hl::String& list, Value& out);
/// The element type of one of the 48 readable buffer names (any case), else Null.
HL_API hl::DataType bufferTypeOf(const hl::String& name);
/// The lower-case name of an element type as buffers are written.
HL_API std::string bufferTypeName(hl::DataType type);

struct BufferText {
    enum Status { Ok, TooFew, BadCount, TooMany, BadComponent, BadCompressed };
    Status status = Ok;
    /// Whole elements read (TooFew).
    uint64_t elements = 0;
    /// The finished message of TooMany and BadCompressed.
    std::string message;
};

/// Reads a buffer value: count from "[n]", elements from "{...}" (decimal components, or the
/// compressed form ".1.<bytes>.<digits>.<hex>" for one-byte components). On Ok and TooFew, out
/// is a Buffer value owning its memory.
HL_API BufferText parseBufferText(hl::DataType type, const hl::String& typeText,
                                  const hl::String& countText, const hl::String& items, Value& out);

}  // namespace hl::korvel_sdk::impl::ksa
