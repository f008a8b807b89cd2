#include "hl/path_rules.h"

#include <cctype>

namespace hl::pathrules {

namespace {

constexpr std::string_view kPrefixes[] = {"//", "//./", "//?/", "//?/UNC/"};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool isDriveAt(std::string_view s, size_t i) {
    return s.size() >= i + 2 && std::isalpha(static_cast<unsigned char>(s[i])) && s[i + 1] == ':';
}

// Skips one piece and the separator after it; returns the end of the piece.
size_t skipPiece(std::string_view s, size_t i) {
    while (i < s.size() && s[i] != '/') ++i;
    return i;
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trimSeps(std::string_view s, bool front, bool back) {
    while (front && !s.empty() && isSep(s.front())) s.remove_prefix(1);
    while (back && !s.empty() && isSep(s.back())) s.remove_suffix(1);
    return s;
}

bool isUnc(std::string_view s) {
    s = trim(s);
    return s.size() >= 2 && isSep(s[0]) && isSep(s[1]);
}

std::string normalize(std::string_view s) {
    std::string_view t = trim(s);
    std::string out;
    out.reserve(t.size() + 1);
    if (isUnc(s)) out.push_back('/');
    const size_t start = out.size();
    for (char c : t) {
        if (c == '\\') c = '/';
        if (c == '/' && out.size() > start && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

size_t rootLength(std::string_view n) {
    if (n.empty()) return 0;
    if (startsWith(n, "//?/UNC/")) {
        size_t i = skipPiece(n, 8);
        if (i < n.size()) i = skipPiece(n, i + 1);
        return i;
    }
    if (startsWith(n, "//?/") || startsWith(n, "//./")) {
        size_t i = 4;
        if (isDriveAt(n, i)) {
            i += 2;
            if (i < n.size() && n[i] == '/') ++i;
        }
        return i;
    }
    if (startsWith(n, "//")) {
        size_t i = skipPiece(n, 2);
        if (i < n.size()) i = skipPiece(n, i + 1);
        return i;
    }
    if (isDriveAt(n, 0)) return n.size() > 2 && n[2] == '/' ? 3 : 2;
    return n[0] == '/' ? 1 : 0;
}

bool isRootText(std::string_view n) {
    size_t len = rootLength(n);
    if (len == 0) return false;
    return len == n.size() || (len + 1 == n.size() && n.back() == '/');
}

bool isRelText(std::string_view s) {
    s = trim(s);
    if (s.empty()) return false;
    return rootLength(normalize(s)) == 0;
}

std::string join2(std::string_view a, std::string_view b) {
    std::string na = normalize(a), nb = normalize(b);
    if (na.empty()) return nb;
    if (nb.empty()) return na;
    for (std::string_view p : kPrefixes)
        if (na == p) return na + std::string(trimSeps(nb, true, false));
    std::string out(trimSeps(na, false, true));
    out += '/';
    out += trimSeps(nb, true, false);
    return out;
}

std::string joinList(const std::vector<std::string>& parts) {
    std::string acc;
    for (const std::string& p : parts) acc = acc.empty() ? normalize(p) : join2(acc, p);
    return normalize(acc);
}

std::vector<std::string> components(std::string_view n) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= n.size()) {
        size_t j = i;
        while (j < n.size() && !isSep(n[j])) ++j;
        if (j > i) out.emplace_back(n.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string lexical(std::string_view n) {
    size_t rootLen = rootLength(n);
    std::string root(n.substr(0, rootLen));
    std::vector<std::string> kept;
    for (std::string& piece : components(n.substr(rootLen))) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (rootLen == 0)
                kept.push_back(piece);  // a relative path keeps what it cannot resolve
            continue;
        }
        kept.push_back(std::move(piece));
    }
    std::string out = root;
    for (const std::string& piece : kept) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += piece;
    }
    return out;
}

std::string stripLongPrefix(std::string_view n) {
    if (startsWith(n, "//?/UNC/")) return "//" + std::string(n.substr(8));
    if (startsWith(n, "//?/")) return std::string(n.substr(4));
    return std::string(n);
}

}  // namespace hl::pathrules
