#pragma once

// Conversions between hl::String and std::string for the path and file-system code, which does
// its text work on std::string and hands hl::String across the API.

#include <string>
#include <vector>

#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::pathtext {

inline std::string toStd(const String& s) { return std::string(s.buf(), s.len()); }
inline String fromStd(const std::string& s) { return String(s.c_str(), s.size()); }

inline std::vector<std::string> toStd(const StringVector& v) {
    std::vector<std::string> out;
    out.reserve(v.size());
    for (uint64_t i = 0; i < v.size(); ++i) out.push_back(toStd(v[i]));
    return out;
}

inline StringVector fromStd(const std::vector<std::string>& v) {
    StringVector out;
    for (const std::string& s : v) out.push_back(fromStd(s));
    return out;
}

}  // namespace hl::pathtext
