#pragma once

// Conversions between hl::String and std::string for the path and file-system code, which does
// its text work on std::string and hands hl::String across the API.

#include <string>

#include "hl/string.h"

namespace hl::pathtext {

inline std::string toStd(const String& s) { return std::string(s.buf(), s.len()); }
inline String fromStd(const std::string& s) { return String(s.c_str(), s.size()); }

}  // namespace hl::pathtext
