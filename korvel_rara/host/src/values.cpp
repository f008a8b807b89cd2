/*
 * Implements the small value types that the rest of the host passes around: status codes, UTF-8
 * strings, UUIDs and object handles. MString keeps its text as UTF-8 bytes, converts UTF-16 on
 * construction, and parses numbers with from_chars, which ignores the locale. MStatus reports go
 * to record() and not to a console. MObject and MObjectHandle look through to the shared entity,
 * and treat nodes apart from other entities because a node has its own type, hash code and alive
 * flag.
 */
#include <charconv>
#include <cstdio>
#include <random>

#include "host_state.h"
#include "rara/MString.h"
#include "rara/MTypeId.h"

using namespace rara_host::detail;

// MStatus

MString MStatus::errorString() const { return MString(statusText(code_)); }

void MStatus::perror(const char* message) const {
    // A null message counts as empty, so the record then starts with ": ".
    record("MStatus::perror", std::string(message ? message : "") + ": " + statusText(code_));
}

void MStatus::perror(const MString& message) const { perror(message.asChar()); }

void MStatus::pAPIerror(const char* file, int line) const {
    record("MStatus::pAPIerror",
           std::string(file ? file : "") + ":" + std::to_string(line) + ": " + statusText(code_));
}

void MStatus::pAPIerror(const char* file, int line, const char* message) const {
    record("MStatus::pAPIerror", std::string(file ? file : "") + ":" + std::to_string(line) + ": " +
                                     statusText(code_) + ": " + (message ? message : ""));
}

std::ostream& operator<<(std::ostream& os, const MStatus& s) {
    return os << statusText(s.statusCode());
}

// MString

MString::MString(const char* utf8) : text_(utf8 ? utf8 : "") {}

MString::MString(const char* utf8, int length) {
    // A null pointer or a length of zero or less leaves the string empty.
    if (utf8 && length > 0) text_.assign(utf8, static_cast<size_t>(length));
}

MString::MString(const uint16_t* utf16) {
    if (!utf16) return;
    for (size_t i = 0; utf16[i] != 0; ++i) {
        uint32_t c = utf16[i];
        // Looking one unit ahead stays within the text, because after the last unit comes the
        // terminating 0, which is not a low surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            text_ += static_cast<char>(c);
        } else if (c < 0x800) {
            // The first byte tells the length and each later byte carries six bits: E9 becomes C3
            // A9.
            text_ += static_cast<char>(0xC0 | (c >> 6));
            text_ += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text_ += static_cast<char>(0xE0 | (c >> 12));
            text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text_ += static_cast<char>(0xF0 | (c >> 18));
            text_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

unsigned int MString::numChars() const {
    unsigned int n = 0;
    for (unsigned char c : text_)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool MString::isInt() const {
    int v = 0;
    const char* end = text_.data() + text_.size();
    auto r = std::from_chars(text_.data(), end, v);
    // The whole text must be a number that fits an int. "12" passes; "12a", " 5", "+5" and an
    // overflowing number do not.
    return !text_.empty() && r.ec == std::errc() && r.ptr == end;
}

int MString::asInt() const {
    int v = 0;
    // Takes a leading number and ignores the rest, so "12a" gives 12. Without a number, or on
    // overflow, v keeps its 0; use isInt to tell these from a real 0.
    std::from_chars(text_.data(), text_.data() + text_.size(), v);
    return v;
}

double MString::asDouble() const {
    double v = 0;
    std::from_chars(text_.data(), text_.data() + text_.size(), v);
    return v;
}

std::ostream& operator<<(std::ostream& os, const MString& s) { return os << s.str(); }

// MUuid

MUuid::MUuid(const MString& text) {
    const std::string& t = text.str();
    unsigned char b[16];
    size_t n = 0;
    for (size_t i = 0; i < t.size() && n < 32; ++i) {
        const char c = t[i];
        if (c == '-') continue;
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        // Leaving here skips the copy at the end, so a bad character never results in a
        // half-filled id.
        if (v < 0) return;
        // The first digit of a pair sets the high half and the second fills the low half: "4F"
        // gives 0x40, then 0x4F.
        if (n % 2 == 0)
            b[n / 2] = static_cast<unsigned char>(v << 4);
        else
            b[n / 2] |= static_cast<unsigned char>(v);
        ++n;
    }
    if (n == 32 && t.size() == 36) std::copy(b, b + 16, bytes_);
}

MString MUuid::asString() const {
    // 32 digits, 4 hyphens and the terminating null.
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes_[0],
                  bytes_[1], bytes_[2], bytes_[3], bytes_[4], bytes_[5], bytes_[6], bytes_[7],
                  bytes_[8], bytes_[9], bytes_[10], bytes_[11], bytes_[12], bytes_[13], bytes_[14],
                  bytes_[15]);
    return MString(out);
}

bool MUuid::valid() const {
    for (unsigned char b : bytes_)
        if (b) return true;
    return false;
}

bool MUuid::operator==(const MUuid& o) const { return std::equal(bytes_, bytes_ + 16, o.bytes_); }

MUuid MUuid::generate() {
    static std::mt19937_64 rng{std::random_device{}()};
    MUuid u;
    for (int i = 0; i < 16; i += 8) {
        // Two 64-bit draws fill the 16 bytes, eight from each.
        const uint64_t r = rng();
        for (int k = 0; k < 8; ++k) u.bytes_[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    u.bytes_[6] = static_cast<unsigned char>((u.bytes_[6] & 0x0F) | 0x40);  // version 4
    // Sets the top two bits to 10, the RFC variant, so the fourth group starts with 8, 9, A or B.
    u.bytes_[8] = static_cast<unsigned char>((u.bytes_[8] & 0x3F) | 0x80);
    return u;
}

// MObject, MObjectHandle

const MObject MObject::kNullObj;

MFn::Type MObject::apiType() const {
    if (!entity_) return MFn::kInvalid;
    if (auto n = std::dynamic_pointer_cast<NodeEntity>(entity_)) {
        // A node answers with the type of its class, and one without a class is a plain
        // kDependencyNode.
        return n->nodeType ? n->nodeType->apiType : MFn::kDependencyNode;
    }
    return entity_->type;
}

bool MObject::hasFn(MFn::Type type) const { return entity_ && entity_->hasFn(type); }

bool MObjectHandle::isValid() const {
    if (object_.isNull()) return false;
    auto n = std::dynamic_pointer_cast<NodeEntity>(object_.entity());
    // The handle keeps a deleted node's entity in memory, so a non-null pointer proves nothing and
    // the alive flag decides. Other entities have no such flag and count as valid.
    return !n || n->alive;
}

unsigned int MObjectHandle::hashCode() const {
    if (object_.isNull()) return 0;
    if (auto n = std::dynamic_pointer_cast<NodeEntity>(object_.entity())) return n->hashCode;
    const auto p = reinterpret_cast<uintptr_t>(object_.entity().get());
    // Folds the upper half of a 64-bit address into the lower, so that both affect the 32-bit
    // result.
    return static_cast<unsigned int>(p ^ (p >> 32));
}
