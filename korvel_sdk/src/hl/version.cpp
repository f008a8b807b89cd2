#include "hl/version.h"

namespace hl {

namespace {

const Version kSdkVersion(26, 4, 0, 0);

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

uint64_t parsePart(const char* begin, const char* end) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    if (begin == end) return 0;
    uint64_t value = 0;
    if (!String::parse(String(begin, static_cast<uint64_t>(end - begin)), value,
                       String::Radix::Dec))
        return 0;
    return value;
}

}  // namespace

Version::Version(const String& text) { *this = text; }

Version& Version::operator=(const String& text) {
    uint64_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    const char* s = text.buf();
    const char* end = s + text.len();
    while (s < end && count < 4) {
        const char* dot = s;
        while (dot < end && *dot != '.') ++dot;
        if (dot > s) parts[count++] = parsePart(s, dot);  // "1..3": the empty part is no part
        s = dot + 1;
    }
    major = parts[0];
    minor = parts[1];
    patch = parts[2];
    build = parts[3];
    return *this;
}

int Version::compare(const Version& other) const {
    const uint64_t a[4] = {major, minor, patch, build};
    const uint64_t b[4] = {other.major, other.minor, other.patch, other.build};
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

String Version::toString(bool full) const {
    const auto p = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (full) return String::format("%llu.%llu.%llu.%llu", p(major), p(minor), p(patch), p(build));
    return String::format("%llu.%llu.%llu", p(major), p(minor), p(patch));
}

Version korvelSdkVersion() { return kSdkVersion; }

}  // namespace hl
