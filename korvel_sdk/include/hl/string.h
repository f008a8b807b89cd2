#pragma once

#include <cstdarg>
#include <cstdint>

#include "hl/export.h"
#include "hl/refcounted.h"

namespace hl {

class StringVector;
class StringIO;

namespace math {
struct Argb8;
struct ColorRef;
}  // namespace math

namespace impl {
class String;
class Utf16;
class Utf32;
}  // namespace impl

/// UTF-8 text with value semantics over a shared, immutable implementation.
class HL_API String : public RefersTo<IRefCounted> {
public:
    // ---- Construction, assignment, comparison, accessors, UTF-8 and character classes ----

    /// UTF-16 units of a text, ending in one 0 unit when built from a String. Copies share the
    /// array.
    class HL_API Utf16 : public RefersTo<IRefCounted> {
    public:
        explicit Utf16(const String& s);
        /// n zero units, no further terminator.
        explicit Utf16(uint64_t n);
        Utf16(const Utf16& other);
        Utf16& operator=(const Utf16& other);
        ~Utf16() override;

        uint16_t operator[](uint64_t i) const;  ///< unchecked
        uint16_t* buf();
        const uint16_t* buf() const;
        uint64_t len() const;  ///< units, the final 0 included
    };

    /// UTF-32 code points of a text, ending in one 0 when built from a String.
    class HL_API Utf32 : public RefersTo<IRefCounted> {
    public:
        explicit Utf32(const String& s);
        explicit Utf32(uint64_t n);
        Utf32(const Utf32& other);
        Utf32& operator=(const Utf32& other);
        ~Utf32() override;

        uint32_t operator[](uint64_t i) const;  ///< unchecked
        uint32_t* buf();
        const uint32_t* buf() const;
        uint64_t len() const;
    };

    String();
    /// The bytes of s up to its first NUL, at most n of them when n is not 0. Null gives empty.
    String(const char* s, uint64_t n = 0);
    String(char c);
    String(char c, uint64_t n);
    String(bool b);
    String(signed char v);
    String(unsigned char v);
    String(short v);
    String(unsigned short v);
    String(int v);
    String(unsigned int v);
    String(int64_t v);
    String(uint64_t v);
    String(float v);   ///< 6 decimals, trimmed
    String(double v);  ///< 12 decimals, trimmed
    /// UTF-16 (UTF-32) text up to its first 0, converted to UTF-8; bad units become U+FFFD.
    String(const uint16_t* s);
    String(const uint32_t* s);
    String(const Utf16& u);
    String(const Utf32& u);
    String(const String& other);
    /// Adopts an implementation object (SDK-internal: the text operations build through it).
    explicit String(impl::String* p);
    ~String() override;

    String& operator=(const String& other);
    String& operator=(char c);
    String& operator=(const char* s);

    String& operator<<(signed char v);
    String& operator<<(char v);
    String& operator<<(unsigned char v);
    String& operator<<(short v);
    String& operator<<(unsigned short v);
    String& operator<<(int v);
    String& operator<<(unsigned int v);
    String& operator<<(float v);
    String& operator<<(double v);
    String& operator<<(const char* v);
    String& operator<<(const String& v);
    String& operator<<(int64_t v);
    String& operator<<(uint64_t v);
    String& operator<<(bool v);
    String& operator+=(char v);
    String& operator+=(const char* v);
    String& operator+=(const String& v);

    /// Parse the whole text into v (decimal for integers); failure is not reported.
    String& operator>>(signed char& v);
    String& operator>>(char& v);
    String& operator>>(unsigned char& v);
    String& operator>>(short& v);
    String& operator>>(unsigned short& v);
    String& operator>>(int& v);
    String& operator>>(unsigned int& v);
    String& operator>>(float& v);
    String& operator>>(double& v);
    String& operator>>(int64_t& v);
    String& operator>>(uint64_t& v);
    String& operator>>(bool& v);
    String& operator>>(String& v);

    String operator+(char c) const;
    String operator+(const char* s) const;
    String operator+(const String& s) const;

    bool operator==(const String& other) const;
    bool operator==(const char* s) const;
    bool operator==(char c) const;
    bool operator!=(const String& other) const;
    bool operator!=(const char* s) const;
    bool operator!=(char c) const;
    bool operator<(const String& other) const;
    bool operator>(const String& other) const;

    /// -1, 0 or 1; bytes compare as signed, the flag folds ASCII A-Z only.
    int compare(const String& other, bool ignoreCase = false) const;
    static int compare(char a, char b, bool ignoreCase);
    static int compare(const char* a, const char* b, bool ignoreCase);
    int compareNoCase(const String& other) const;
    static int compareNoCase(const char* a, const char* b);

    uint64_t len() const;
    /// Never null: an empty String gives one shared empty text.
    const char* buf() const;
    uint64_t hash() const;
    static uint64_t hash(const char* s);
    bool isEmpty() const;
    explicit operator bool() const;
    String orElse(const String& other) const;
    /// Byte i, or NUL when i is not below len().
    char operator[](uint64_t i) const;

    uint64_t ulen() const;
    bool isValidUtf8() const;
    String cleanUtf8() const;
    String removeUtf8Bom() const;
    Utf16 toUtf16() const;
    Utf32 toUtf32() const;
    /// Copies the units, final 0 included, to dst when not null; returns their count.
    uint64_t toUtf16(uint16_t* dst) const;
    uint64_t toUtf32(uint32_t* dst) const;

    static bool isNull(char c);
    static bool isNull(const char* s);
    static bool isEmpty(const char* s);  ///< not null and first byte NUL
    static bool isNullOrEmpty(const char* s);

    static bool isDigit(char c);
    static bool isHexDigit(char c);
    static bool isLetter(char c);
    static bool isLower(char c);
    static bool isUpper(char c);
    static bool isLower(uint32_t cp);
    static bool isUpper(uint32_t cp);
    static bool isSpace(char c);
    static bool isWhitespace(char c);
    static bool isPrintable(char c);
    static int toDigit(char c);
    static unsigned char toHexDigit(char c);
    static String toHex(unsigned char b);
    static char toLower(char c);
    static char toUpper(char c);
    static uint32_t toLower(uint32_t cp);
    static uint32_t toUpper(uint32_t cp);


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

    /// Base of integer text.
    enum class Radix : int { Dec = 0, Hex = 1 };

    static String format(char c);
    static String format(bool b);
    static String format(signed char v, Radix radix = Radix::Dec);
    static String format(short v, Radix radix = Radix::Dec);
    static String format(int v, Radix radix = Radix::Dec);
    static String format(int64_t v, Radix radix = Radix::Dec);
    static String format(unsigned char v, Radix radix = Radix::Dec);
    static String format(unsigned short v, Radix radix = Radix::Dec);
    static String format(unsigned int v, Radix radix = Radix::Dec);
    static String format(uint64_t v, Radix radix = Radix::Dec);
    /// Fixed point with 6 (float) or 12 (double) decimals, then trimmed; locale-free.
    static String format(float v);
    static String format(double v);
    /// The same with `decimals` digits (clamped to 0..24) before trimming.
    static String format(float v, int decimals);
    static String format(double v, int decimals);
    static String format(const String& s);
    /// The colour's 32-bit value as format(unsigned int, Radix::Hex).
    static String format(const math::ColorRef& c);
    static String format(const math::Argb8& c);
    /// printf formatting; a null format or a formatting error gives empty.
    static String format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static String formatv(const char* fmt, va_list args);
    /// asctime form of local time; t = 0 means now. Empty when the time cannot be converted.
    static String formatTime(uint64_t t);
    static String formatSeconds(uint64_t s, bool compact);
    static String formatMilliSeconds(uint64_t ms, bool compact);
    static String formatMicroSeconds(uint64_t us, bool compact);

    /// Integer readers: false (and 0 stored) on a non-number; overflow wraps with a warning.
    static bool parse(String s, signed char& v, Radix radix = Radix::Dec);
    static bool parse(String s, short& v, Radix radix = Radix::Dec);
    static bool parse(String s, int& v, Radix radix = Radix::Dec);
    static bool parse(String s, int64_t& v, Radix radix = Radix::Dec);
    static bool parse(String s, unsigned char& v, Radix radix = Radix::Dec);
    static bool parse(String s, unsigned short& v, Radix radix = Radix::Dec);
    static bool parse(String s, unsigned int& v, Radix radix = Radix::Dec);
    static bool parse(String s, uint64_t& v, Radix radix = Radix::Dec);
    /// Character, flag and floating-point readers leave v unchanged on failure.
    static bool parse(String s, char& v);
    static bool parse(String s, bool& v);
    static bool parse(String s, float& v);
    static bool parse(String s, double& v);
    /// A 32-bit colour read as an unsigned int in hexadecimal (prefix 0x optional).
    static bool parse(String s, math::ColorRef& v);
    static bool parse(String s, math::Argb8& v);

    bool parse(signed char& v, Radix radix = Radix::Dec) const;
    bool parse(short& v, Radix radix = Radix::Dec) const;
    bool parse(int& v, Radix radix = Radix::Dec) const;
    bool parse(int64_t& v, Radix radix = Radix::Dec) const;
    bool parse(unsigned char& v, Radix radix = Radix::Dec) const;
    bool parse(unsigned short& v, Radix radix = Radix::Dec) const;
    bool parse(unsigned int& v, Radix radix = Radix::Dec) const;
    bool parse(uint64_t& v, Radix radix = Radix::Dec) const;
    bool parse(char& v) const;
    bool parse(bool& v) const;
    bool parse(float& v) const;
    bool parse(double& v) const;
    bool parse(math::ColorRef& v) const;
    bool parse(math::Argb8& v) const;


};

/// Left text followed by the String.
HL_API String operator+(const char* a, const String& b);

}  // namespace hl
