#include "input_path.h"

#include "hl/log.h"

namespace hl::korvel_sdk::impl {

InputPath::InputPath(const hl::String& text) {
    const char* p = text.buf();
    const uint64_t n = text.len();
    uint64_t s = 0;  // start of the current segment
    for (uint64_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '.' || c == '[') {
            // An empty segment (after an index, or a doubled dot) keeps the character for the
            // next name.
            if (i == s) continue;
            Element e;
            e.name = hl::String(p + s, i - s);
            e.kind = m_elements.empty() ? First : (c == '.' ? BeforeMember : BeforeIndex);
            m_elements.push_back(std::move(e));
            s = i + 1;
        } else if (c == ']') {
            Element e;
            if (s > 0) e.name = hl::String(p + s - 1, i - s + 2);
            hl::String digits = e.name;
            const char* d = digits.buf();
            uint64_t lo = 0, hi = digits.len();
            while (lo < hi && d[lo] == '[') ++lo;
            while (hi > lo && d[hi - 1] == ']') --hi;
            digits = digits.substring(lo, hi - lo);
            if (digits == hl::String("*")) {
                e.index = kAll;
            } else if (!hl::String::parse(digits, e.index)) {
                hl::logError("Invalid element index in path: %s", text.buf());
                e.index = kInvalid;
            } else if (e.index < 0) {
                // A negative index means the position after the last element, as "*" does;
                // kept apart from the codes that -1 and -3 would otherwise collide with.
                e.index = kAll;
            }
            if (i + 1 < n && p[i + 1] == '.') {
                e.kind = BeforeMember;
                s = i + 2;
                ++i;
            } else {
                e.kind = Last;
                s = i + 1;
            }
            m_elements.push_back(std::move(e));
        }
    }
    if (s < n) {
        Element e;
        e.name = hl::String(p + s, n - s);
        m_elements.push_back(std::move(e));
    }
}

}  // namespace hl::korvel_sdk::impl
