// Folder listings and resolvePath: the hl::fs functions that hand lists across the API.

#include "hl/fs.h"
#include "hl/os.h"
#include "hl/path_rules.h"
#include "hl/path_text_list.h"
#include "hl/platform/fs_posix.h"

namespace hl::fs {

using pathtext::fromStd;
using pathtext::toStd;

namespace {

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

StringVector listEntries(const String& folder, bool dirs, const char* caller) {
    StringVector out;
    if (!isDir(folder)) return out;
    std::vector<platform::DirEntry> entries;
    os::clearCurrentError();
    bool ok = platform::listDir(toStd(Path::canonical(folder)), entries);
    os::captureCurrentError(caller);
    if (!ok) return out;
    for (const platform::DirEntry& e : entries)
        if (e.isDir == dirs) out.push_back(Path::join(folder, fromStd(e.name)));
    return out;
}

}  // namespace

// ---- Listings ----

StringVector listDirs(String folder) { return listEntries(folder, true, "listDirs"); }

StringVector listFiles(String folder, StringVector filters) {
    StringVector files = listEntries(folder, false, "listFiles");
    if (filters.empty()) return files;
    const std::vector<std::string> wanted = pathtext::toStd(filters);
    StringVector out;
    for (uint64_t i = 0; i < files.size(); ++i) {
        Path p(files[i], false);
        const std::string bare = toStd(p.ext(false)), dotted = toStd(p.ext(true));
        for (const std::string& f : wanted)
            if (equalsNoCase(f, bare) || equalsNoCase(f, dotted)) out.push_back(files[i]);
    }
    return out;
}

// ---- resolvePath ----

namespace {

// Looks for name + ext in two folders, the first before the second.
String probe(const std::string& name, std::string ext, const String& first, const String& second) {
    if (ext == "*") return String();
    // An empty extension stays empty: a trailing dot would name another file here.
    if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
    const String file = fromStd(name + ext);
    for (const String* folder : {&first, &second}) {
        String reduced = Path::dir(*folder, true);
        if (!Path::isDir(reduced, true)) continue;
        Path candidate(Path::join(reduced, file), true);
        if (candidate.isFile()) return candidate.canonical();
    }
    return String();
}

}  // namespace

String resolvePath(String path, StringVector dirs, StringVector exts) {
    if (path.isEmpty()) return String();
    const std::string text = toStd(path);
    const bool wildcard = text.size() >= 2 && text.compare(text.size() - 2, 2, ".*") == 0;
    if (!wildcard) {
        Path p(path, true);
        if (p.isFile()) return p.canonical();
        const String folder = p.dir();
        const std::string stem = toStd(p.file(false));
        std::string ext = toStd(p.ext(true));
        for (uint64_t i = 0; i < dirs.size(); ++i) {
            String hit = probe(stem, ext, String(), dirs[i]);
            if (hit.isEmpty() && p.isRel())
                hit = probe(stem, ext, String(), Path::join(dirs[i], folder));
            if (!hit.isEmpty()) return hit;
        }
        if (!stem.empty() && !ext.empty() && ext[0] == '.' && !dirs.empty() && !exts.empty()) {
            if (ext.back() != '.') ext += '.';
            return resolvePath(Path::join(folder, fromStd(stem + ext + "*")), dirs, exts);
        }
        return String();
    }
    Path p(path, false);
    const String folder = p.dir();
    const std::string stem = toStd(p.file(false));
    for (uint64_t i = 0; i < dirs.size(); ++i) {
        for (uint64_t j = 0; j < exts.size(); ++j) {
            String hit = probe(stem, toStd(exts[j]), folder, dirs[i]);
            if (!hit.isEmpty()) return hit;
        }
    }
    return String();
}

}  // namespace hl::fs
