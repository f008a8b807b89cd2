#pragma once

// Sort keys that order texts exactly as hl::String::compare does, so that a sort compares
// plain bytes instead of folding both texts again on every comparison.

#include <string>
#include <string_view>

namespace hl::gui::util {

/// The text's bytes, ASCII capitals lowered when `ignoreCase`, each with its top bit flipped:
/// String::compare orders bytes as signed values, a string_view compares them unsigned.
inline std::string orderKey(std::string_view text, bool ignoreCase) {
    std::string key(text);
    for (char& c : key) {
        if (ignoreCase && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        c = char(static_cast<unsigned char>(c) ^ 0x80u);
    }
    return key;
}

}  // namespace hl::gui::util
