/*
 * Converts lists one element at a time through the single-string toStd and fromStd of path_text.h,
 * so order and duplicates are kept and an empty list stays empty.
 */
#pragma once

// Conversions between hl::StringVector and lists of std::string.

#include <string>
#include <vector>

#include "hl/path_text.h"
#include "hl/string_vector.h"

namespace hl::pathtext {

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
