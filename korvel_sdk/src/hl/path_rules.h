#pragma once

// Text rules of hl::Path on plain std::string, shared by the path and file-system code.
// Paths are written with '/'; both '/' and '\' are read as separators.

#include <string>
#include <string_view>
#include <vector>

namespace hl::pathrules {

inline bool isSep(char c) { return c == '/' || c == '\\'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s);
std::string_view trimSeps(std::string_view s, bool front, bool back);

/// Two leading separators in the trimmed text, any mix of '/' and '\'.
bool isUnc(std::string_view s);

/// Trims, turns '\' into '/', folds runs of separators and keeps a UNC or prefixed path's two
/// leading separators. "." and ".." are kept.
std::string normalize(std::string_view s);

/// Length of the root of a normalised path: "/", "C:/", "C:", "//server/share", "//?/C:/", ...
size_t rootLength(std::string_view normalized);
bool isRootText(std::string_view normalized);

/// Relative by its text: not blank and without a root.
bool isRelText(std::string_view s);

/// Pairwise join; a prefix ("//", "//./", "//?/", "//?/UNC/") gets no separator after it.
std::string join2(std::string_view a, std::string_view b);
std::string joinList(const std::vector<std::string>& parts);

/// Resolves "." and ".." below the root without touching the file system.
std::string lexical(std::string_view normalized);

/// Drops a long-path prefix: "//?/UNC/s/x" gives "//s/x", "//?/C:/x" gives "C:/x".
std::string stripLongPrefix(std::string_view normalized);

/// The pieces between separators, empty ones left out.
std::vector<std::string> components(std::string_view normalized);

}  // namespace hl::pathrules
