#include "texture_resolver.h"

#include <algorithm>
#include <cctype>

#include "hl/fs.h"
#include "hl/path.h"

namespace hl::korvel_sdk::importers {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

/// The elements of a '/'-separated path with "." and ".." taken out (a climb above the root
/// stays at the root).
std::vector<std::string> elementsOf(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string e = path.substr(start, end - start);
        if (e == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!e.empty() && e != ".") {
            out.push_back(e);
        }
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& elements) {
    std::string out;
    for (const std::string& e : elements) out += "/" + e;
    return out.empty() ? "/" : out;
}

std::string under(const std::string& folder, const std::string& rest) {
    return joined(elementsOf(folder + "/" + rest));
}

// "C:/..." and the like: a folder of another machine, which no walk here can reach.
bool hasDriveLetter(const std::string& path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':';
}

}  // namespace

TextureResolver::TextureResolver(hl::String modelFolder) {
    hl::String folder = hl::Path::canonical(modelFolder);
    if (folder.isEmpty()) folder = modelFolder;
    if (hl::Path::isRel(folder)) folder = hl::Path::join(hl::fs::currentDir(), folder);
    modelFolder_ = joined(elementsOf(folder.buf()));
}

const std::vector<std::string>& TextureResolver::listing(const std::string& folder, bool dirs) {
    auto& cache = dirs ? dirs_ : files_;
    auto it = cache.find(folder);
    if (it != cache.end()) return it->second;
    const hl::String f(folder.c_str());
    const hl::StringVector found = dirs ? hl::fs::listDirs(f) : hl::fs::listFiles(f, {});
    std::vector<std::string> names;
    for (uint64_t k = 0; k < found.size(); ++k)
        names.push_back(hl::Path::file(found[k], false, true).buf());
    // The system's order differs between machines; the first match must not.
    std::sort(names.begin(), names.end());
    return cache.emplace(folder, std::move(names)).first->second;
}

std::string TextureResolver::entry(const std::string& folder, const std::string& name,
                                   bool wantDir) {
    // The file system layer reads a backslash as a separator: such a name is no single entry.
    if (name.find('\\') != std::string::npos) return std::string();
    const std::string exact = folder == "/" ? "/" + name : folder + "/" + name;
    const hl::String text(exact.c_str());
    if (wantDir ? hl::fs::isDir(text) : hl::fs::isFile(text)) return name;
    const std::string key = lower(name);
    for (const std::string& candidate : listing(folder, wantDir))
        if (lower(candidate) == key) return candidate;
    return std::string();
}

std::string TextureResolver::walk(const std::string& path) {
    const std::vector<std::string> elements = elementsOf(path);
    if (elements.empty()) return std::string();
    std::vector<std::string> found;
    for (size_t k = 0; k < elements.size(); ++k) {
        const std::string name = entry(joined(found), elements[k], k + 1 < elements.size());
        if (name.empty()) return std::string();
        found.push_back(name);
    }
    return joined(found);
}

TextureLookup TextureResolver::find(const hl::String& written) {
    const std::string text = written.buf();
    if (text.empty()) return TextureLookup();
    auto known = answers_.find(text);
    if (known != answers_.end()) {
        TextureLookup again = known->second;
        again.repeated = true;
        return again;
    }

    std::vector<std::string> candidates;
    auto add = [&](const std::string& c) {
        if (std::find(candidates.begin(), candidates.end(), c) == candidates.end())
            candidates.push_back(c);
    };
    // As written.
    add(text[0] == '/' ? joined(elementsOf(text)) : under(modelFolder_, text));
    // Backslashes as separators; a leading one means the model's own drive, here its folder.
    std::string slashed = text;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (!hasDriveLetter(slashed)) {
        if (slashed[0] == '/') add(joined(elementsOf(slashed)));
        add(under(modelFolder_, slashed));
    }
    // The file name alone, beside the model and in the folders textures are kept in.
    const std::vector<std::string> elements = elementsOf(slashed);
    if (!elements.empty()) {
        const std::string& name = elements.back();
        for (const char* folder : {"", "textures", "Textures", "maps", "images", "res",
                                   "../textures", ".."})
            add(under(modelFolder_, std::string(folder) + "/" + name));
        // An author's absolute folder often ends in a folder that lies beside the model here.
        if (elements.size() >= 2)
            add(under(modelFolder_, "../" + elements[elements.size() - 2] + "/" + name));
    }

    TextureLookup out;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const std::string found = walk(candidates[k]);
        if (found.empty()) continue;
        out.path = hl::Path::canonical(hl::String(found.c_str()));
        out.byFallback = k > 0 || found != candidates[k];
        break;
    }
    if (out.path.isEmpty())
        for (const std::string& c : candidates) out.tried.push_back(hl::String(c.c_str()));
    answers_.emplace(text, out);
    return out;
}

hl::String TextureResolver::shown(const hl::String& found) const {
    const std::string f = found.buf();
    const std::string prefix = modelFolder_ == "/" ? "/" : modelFolder_ + "/";
    if (f.compare(0, prefix.size(), prefix) == 0) return hl::String(f.substr(prefix.size()).c_str());
    return found;
}

}  // namespace hl::korvel_sdk::importers
