/*
 * Resolves asset paths to files on disk or to entries inside USDZ packages. resolve() joins the
 * authored path to the folder of its layer, normalizes the text and returns it only if the target
 * exists. Packages opened on the way stay in packages_, so later lookups in the same archive reuse
 * them.
 */
#include "korvel_sdk/usd/asset_resolver.h"

#include <vector>

#include "hl/fs.h"
#include "korvel_sdk/usd/usdz_package.h"

namespace hl::korvel_sdk::usd {

bool normalizeSlashPath(std::string_view path, std::string* out) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    // The bound includes path.size() so that the last part is handled too; i then becomes size + 1
    // and ends the loop. Empty parts vanish, so "/a//b/../c/" gives "/a/c".
    while (i <= path.size()) {
        size_t j = path.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (parts.empty()) {
                // At the root of an absolute path ".." is dropped; in a relative one it fails,
                // leaving out untouched.
                if (!absolute) return false;
            } else {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    // The parts are views into path, so out must not be the string that path refers to.
    out->clear();
    if (absolute) out->push_back('/');
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) *out += '/';
        *out += parts[k];
    }
    return true;
}

namespace {

// The folder part of a path, with its trailing '/' ("" for a bare name).
std::string_view folderOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool isFileOnDisk(const std::string& path) { return hl::fs::isFile(hl::String(path.c_str())); }

}  // namespace

bool splitPackagePath(std::string_view identifier, std::string* archive, std::string* inner) {
    if (identifier.empty() || identifier.back() != ']') return false;
    // The first '[' splits, so a nested identifier keeps its inner brackets in inner. In
    // "a.usdz[b/c.usda]", open is 6 and inner has 16 - 6 - 2 = 8 characters.
    const size_t open = identifier.find('[');
    if (open == std::string_view::npos || open == 0) return false;
    *archive = std::string(identifier.substr(0, open));
    *inner = std::string(identifier.substr(open + 1, identifier.size() - open - 2));
    return true;
}

AssetResolver::AssetResolver() = default;
AssetResolver::~AssetResolver() = default;

UsdzPackage* AssetResolver::package(const std::string& archivePath) {
    auto it = packages_.find(archivePath);
    // A null result is stored as well, so an archive that failed to open is not tried again. The
    // map keeps ownership of what is returned.
    if (it == packages_.end())
        it = packages_.emplace(archivePath, UsdzPackage::open(archivePath, nullptr)).first;
    return it->second.get();
}

std::string AssetResolver::resolve(std::string_view authored, std::string_view layerIdentifier) {
    if (authored.empty()) return {};
    std::string archive, inner, normalized;

    // A package entry named by the author: resolve the archive, then look inside it.
    if (splitPackagePath(authored, &archive, &inner)) {
        const std::string resolvedArchive = resolve(archive, layerIdentifier);
        std::string innerNormalized;
        if (resolvedArchive.empty() || !normalizeSlashPath(inner, &innerNormalized)) return {};
        UsdzPackage* pkg = package(resolvedArchive);
        return pkg && pkg->contains(innerNormalized)
                   ? resolvedArchive + "[" + innerNormalized + "]"
                   : std::string();
    }

    const bool absolute = authored[0] == '/';
    // An absolute path skips this branch and is looked up on disk, even when its layer is in a
    // package.
    if (splitPackagePath(layerIdentifier, &archive, &inner) && !absolute) {
        // Relative to the layer's folder inside its package; never outside the package.
        std::string joined(folderOf(inner));
        joined += authored;
        // The joined path is relative, so climbing above the package root fails here. From
        // "/p/a.usdz[sub/l.usda]", "../t.png" becomes "sub/../t.png" and resolves to
        // "/p/a.usdz[t.png]".
        if (!normalizeSlashPath(joined, &normalized)) return {};
        UsdzPackage* pkg = package(archive);
        return pkg && pkg->contains(normalized) ? archive + "[" + normalized + "]"
                                                : std::string();
    }

    std::string joined;
    if (!absolute) joined = std::string(folderOf(layerIdentifier));
    joined += authored;
    if (!normalizeSlashPath(joined, &normalized)) return {};
    return isFileOnDisk(normalized) ? normalized : std::string();
}

}  // namespace hl::korvel_sdk::usd
