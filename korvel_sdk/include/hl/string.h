#pragma once

#include <cstdarg>
#include <cstdint>

#include "hl/export.h"
#include "hl/refcounted.h"

namespace hl {

class StringVector;
class StringIO;

namespace impl {
class String;
class Utf16;
class Utf32;
}  // namespace impl

/// UTF-8 text with value semantics over a shared, immutable implementation.
class HL_API String : public RefersTo<IRefCounted> {
public:
    // ---- Construction, assignment, comparison, accessors, UTF-8 and character classes ----



    // ---- Search, slicing, splitting, sequence numbers and natural order ----



    // ---- Rewriting: replace, remove, trim, case, escapes, plurals, identifiers, comments ----



    // ---- Number formatting and parsing ----



};

}  // namespace hl
