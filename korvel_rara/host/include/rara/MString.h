/*
 * Wraps a std::string as the host's text type and a vector of such texts as its list type.
 * Comparison, joining and length work on the stored bytes, with no decoding or normalising of
 * characters. The list's append and clear report success whenever they return.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "rara/MStatus.h"

/// UTF-8 text.
class RARA_API MString {
public:
    MString() = default;
    MString(const char* utf8);
    MString(const char* utf8, int length);
    /// From zero-terminated UTF-16 units (16-bit on every platform; wchar_t is 32-bit here).
    MString(const uint16_t* utf16);
    MString(const std::string& utf8) : text_(utf8) {}

    // The pointer stays good only until this text is changed or destroyed; asChar returns the same
    // bytes.
    const char* asUTF8() const { return text_.c_str(); }
    const char* asChar() const { return text_.c_str(); }
    // Counts bytes, not characters: a text holding only "é" in its two-byte UTF-8 form gives 2.
    unsigned int length() const { return static_cast<unsigned int>(text_.size()); }
    unsigned int numChars() const;
    bool isInt() const;
    /// The text read as a decimal integer; 0 when it is not one.
    int asInt() const;
    double asDouble() const;

    bool operator==(const MString& o) const { return text_ == o.text_; }
    bool operator!=(const MString& o) const { return text_ != o.text_; }
    // A null pointer equals no text, not even an empty one; the test on o must come first because
    // std::string cannot be compared with null.
    bool operator==(const char* o) const { return o && text_ == o; }
    bool operator!=(const char* o) const { return !(*this == o); }
    bool operator<(const MString& o) const { return text_ < o.text_; }
    MString operator+(const MString& o) const { return MString(text_ + o.text_); }
    // Null is joined as an empty text.
    MString operator+(const char* o) const { return MString(text_ + (o ? o : "")); }
    MString& operator+=(const MString& o) {
        text_ += o.text_;
        return *this;
    }

    const std::string& str() const { return text_; }

private:
    std::string text_;
};

RARA_API std::ostream& operator<<(std::ostream& os, const MString& s);

/// An ordered list of texts.
class RARA_API MStringArray {
public:
    MStringArray() = default;
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    MStatus append(const MString& s) {
        items_.push_back(s);
        return MS::kSuccess;
    }
    MStatus clear() {
        items_.clear();
        return MS::kSuccess;
    }
    // The index is not checked, so i must be below length().
    const MString& operator[](unsigned int i) const { return items_[i]; }
    MString& operator[](unsigned int i) { return items_[i]; }

private:
    std::vector<MString> items_;
};
