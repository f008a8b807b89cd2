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
    // Positions are byte indexes; searches give -1 when nothing is found. ignoreCase folds the
    // ASCII letters only. Backward searches skip `start` bytes at the end of the text.

    int find(char c, bool ignoreCase = false, uint64_t start = 0) const;
    int find(String s, bool ignoreCase = false, uint64_t start = 0) const;
    int rfind(char c, bool ignoreCase = false, uint64_t start = 0) const;
    int rfind(String s, bool ignoreCase = false, uint64_t start = 0) const;
    bool contains(char c, bool ignoreCase = false) const;
    /// An empty s is never contained.
    bool contains(String s, bool ignoreCase = false) const;
    bool startsWith(String s, bool ignoreCase = false) const;
    bool endsWith(String s, bool ignoreCase = false) const;

    String left(uint64_t n) const;
    String right(uint64_t n) const;
    /// count = UINT64_MAX means to the end; start and count are clamped to the text.
    String substring(uint64_t start, uint64_t count = UINT64_MAX) const;
    /// Pieces around the first or last c; empty when c does not occur.
    String fromFirst(char c, bool include = false) const;
    String toFirst(char c, bool include = false) const;
    String fromLast(char c, bool include = false) const;
    String toLast(char c, bool include = false) const;

    /// The runs between separators, empty runs left out. A NUL separator splits into bytes.
    /// skipEmpty only decides whether an empty text gives no element (true) or one empty one.
    StringVector split(char separator, bool skipEmpty = true, bool ignoreCase = false) const;

    /// Splits 'image12' into base 'image' and number 12. base is always set; number is
    /// UINT64_MAX unless the trailing digits were found and parsed (the result).
    bool splitSeq(String& base, uint64_t& number) const;
    String seqBase() const;
    uint64_t seqValue() const;

    /// Case-insensitive order in which 'img2' precedes 'img10' and 'img' precedes 'img1'.
    int compareNatural(String other) const;
    static int compareNatural(const char* a, const char* b);



    // ---- Rewriting: replace, remove, trim, case, escapes, plurals, identifiers, comments ----



    // ---- Number formatting and parsing ----



};

}  // namespace hl
