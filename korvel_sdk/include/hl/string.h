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
    // None of these change this String. ignoreCase folds 'A'-'Z' only; asciiOnly true maps ASCII
    // bytes, false maps code points (utf8proc's simple mappings; undecodable bytes become U+FFFD).

    /// Every byte equal to `from` becomes `to`, or is dropped when `to` is NUL (one pass).
    String replace(char from, char to, bool repeat = false, bool ignoreCase = false) const;
    /// Every occurrence of `from` becomes `to`, left to right without overlaps; with repeat, passes
    /// run until none is left (one pass only when `to` contains `from`).
    String replace(String from, String to, bool repeat = false, bool ignoreCase = false) const;
    String remove(char c, bool ignoreCase = false) const;
    String remove(String s, bool repeat = false, bool ignoreCase = false) const;
    /// Drops every byte that occurs in `set`.
    String removeAny(String set, bool ignoreCase = false) const;
    String removeFirst(String s, bool ignoreCase = false) const;
    String removeLast(String s, bool ignoreCase = false) const;

    /// Removes tab, line feed, carriage return and space from the start and/or the end.
    String trim(bool start = true, bool end = true) const;
    String trimStart() const;
    String trimEnd() const;
    /// Removes leading bytes found in `startSet` and trailing bytes found in `endSet` (`startSet`
    /// when `endSet` is empty).
    String trimChars(String startSet, String endSet = String()) const;
    String trimCharsStart(String set) const;
    String trimCharsEnd(String set) const;

    String toLower(bool asciiOnly) const;
    String toUpper(bool asciiOnly) const;
    String capitalized(bool asciiOnly = false) const;
    String uncapitalized(bool asciiOnly = false) const;
    /// Label forms: "diffuse colorMap" gives "Diffuse Color Map" and "Diffuse color Map".
    String titleCased(bool unused = false) const;
    String sentenceCased(bool unused = false) const;
    /// Bytes in reverse order when `bytes`, else code points in reverse order.
    String reverse(bool bytes = false) const;

    /// A backslash before every double quote and every backslash; `unescape` undoes it.
    String escape() const;
    String unescape() const;
    /// Line feed, carriage return, double quote and backslash (and with nonPrintable every byte
    /// outside 32-126) written as a backslash, 'x' and two upper-case hexadecimal digits.
    String escapeHex(bool nonPrintable = false, bool unused = false) const;
    String unescapeHex() const;

    /// The text for the count: itself for exactly 1, else with "s" appended.
    String pluralize(signed char count) const;
    String pluralize(unsigned char count) const;
    String pluralize(int count) const;
    String pluralize(unsigned int count) const;
    String pluralize(int64_t count) const;
    String pluralize(uint64_t count) const;
    String pluralize(float count) const;
    String pluralize(double count) const;
    static String pluralize(const char* word, signed char count);
    static String pluralize(const char* word, unsigned char count);
    static String pluralize(const char* word, int count);
    static String pluralize(const char* word, unsigned int count);
    static String pluralize(const char* word, int64_t count);
    static String pluralize(const char* word, uint64_t count);
    static String pluralize(const char* word, float count);
    static String pluralize(const char* word, double count);

    /// A letter or '_' followed by letters, digits and '_' (ASCII).
    bool isSimpleCID() const;
    static bool isSimpleCID(const char* s);
    /// An identifier made from the text: '_' in front when it cannot start one, every other byte
    /// outside [A-Za-z0-9_] becomes '_'; an empty text gives the fallback made so ("unnamed").
    String toSimpleCID(String fallback = String()) const;
    /// Removes // and /* */ comments outside double quotes; quoted line breaks become "\n" and
    /// other control bytes inside quotes a space.
    String stripComments() const;



    // ---- Number formatting and parsing ----



};

}  // namespace hl
