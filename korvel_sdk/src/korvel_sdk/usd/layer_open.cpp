/*
 * Turns a path into a parsed layer. openLayer separates package paths from plain files, the bytes
 * come from disk or from a package held by the resolver, and fromBytes picks the reader and passes
 * it the identifier. Failures go through failWith, so a null result has already been reported and
 * callers just pass it on.
 */
#include "korvel_sdk/usd/layer_open.h"

#include "hl/fs.h"
#include "hl/path.h"
#include "korvel_sdk/usd/asset_resolver.h"
#include "korvel_sdk/usd/diagnostics.h"
#include "korvel_sdk/usd/usda_reader.h"
#include "korvel_sdk/usd/usdc_reader.h"
#include "korvel_sdk/usd/usdz_package.h"

namespace hl::korvel_sdk::usd {

namespace {

std::shared_ptr<const Layer> failWith(const std::string& text) {
    Diagnostics::error(text);
    return nullptr;
}

// The absolute, lexically normalised form, so that one file has one identifier.
std::string absolutePath(const std::string& path) {
    std::string abs;
    // A relative path is joined to the current directory first; if normalising then fails, the
    // joined path is returned as it is.
    if (path.empty() || path[0] != '/') {
        abs = hl::fs::currentDir().buf();
        if (abs.empty() || abs.back() != '/') abs += '/';
    }
    abs += path;
    std::string normalized;
    return normalizeSlashPath(abs, &normalized) ? normalized : abs;
}

bool readWholeFile(const std::string& path, std::string* bytes) {
    FILE* fp = hl::fs::Fopen(hl::String(path.c_str()), "rb");
    if (!fp) return false;
    // Once a step fails, `ok` keeps the later ones from running, and control still reaches the
    // Fclose below. A short read counts as failure.
    bool ok = hl::fs::Fseek(fp, 0, SEEK_END) == 0;
    const int64_t size = ok ? hl::fs::Ftell(fp) : -1;
    ok = ok && size >= 0 && hl::fs::Fseek(fp, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->assign(size_t(size), '\0');
        ok = hl::fs::Fread(bytes->data(), 1, uint64_t(size), fp) == uint64_t(size);
    }
    hl::fs::Fclose(fp);
    return ok;
}

// `name` is the file's name, or its name inside its package.
std::shared_ptr<const Layer> fromBytes(const std::string& bytes, const std::string& identifier,
                                       const std::string& name, AssetResolver& resolver) {
    // The content decides, whatever the name says: ".usd" files can be either form. A ".usdc"
    // that is not text is judged as a crate, so that its fault is the crate's.
    const bool crate = isUsdcCrate(bytes) ||
                       (hasExtension(name, ".usdc") && bytes.compare(0, 6, "#usda ") != 0);
    std::string error;
    std::shared_ptr<const Layer> layer =
        crate ? readUsdcCrate(bytes, identifier, &resolver, &error)
              : readUsdaText(bytes, identifier, &resolver, &error);
    // The reader's error text is reported only when it returns no layer.
    if (!layer) return failWith(error);
    return layer;
}

// The second test catches an inner path such as "a.usdz[b.usda]", which does not itself end in
// ".usdz".
bool isNestedPackage(const std::string& inner) {
    return hasExtension(inner, ".usdz") || inner.find(".usdz[") != std::string::npos;
}

std::shared_ptr<const Layer> openInPackage(const std::string& archive, const std::string& inner,
                                           AssetResolver& resolver) {
    // Archive "/w/a.usdz" and inner "b.usda" give "/w/a.usdz[b.usda]".
    const std::string identifier = archive + "[" + inner + "]";
    if (isNestedPackage(inner))
        return failWith(identifier +
                        " is a package inside a package, which this build cannot read.");
    UsdzPackage* pkg = resolver.package(archive);
    if (!pkg) return failWith(archive + " is not a readable usdz package.");
    std::string bytes, error;
    if (!pkg->read(inner, &bytes, &error)) return failWith(error);
    return fromBytes(bytes, identifier, inner, resolver);
}

}  // namespace

std::shared_ptr<const Layer> openLayer(const std::string& path, AssetResolver& resolver) {
    std::string archive, inner;
    // Package paths are split first, so that only the archive part is made absolute and the inner
    // name stays as the package knows it.
    if (splitPackagePath(path, &archive, &inner))
        return openInPackage(absolutePath(archive), inner, resolver);

    const std::string file = absolutePath(path);
    // Tested before existence, so an ".abc" path gets this message even when there is no such
    // file.
    if (hasExtension(file, ".abc"))
        return failWith(file + " is an Alembic file, which this build cannot read.");
    if (!hl::fs::isFile(hl::String(file.c_str()))) return failWith(file + " does not exist.");
    if (hasExtension(file, ".usdz")) {
        UsdzPackage* pkg = resolver.package(file);
        if (!pkg) return failWith(file + " is not a readable usdz package.");
        const std::string root = pkg->rootLayerEntry();
        if (root.empty()) return failWith(file + " holds no USD layer.");
        // Going through openInPackage gives the layer an identifier that names the entry, not just
        // the package.
        return openInPackage(file, root, resolver);
    }
    std::string bytes;
    if (!readWholeFile(file, &bytes)) return failWith(file + " cannot be read.");
    return fromBytes(bytes, file, file, resolver);
}

std::shared_ptr<const Layer> openLayer(const std::string& path) {
    // This resolver lasts for one call, so packages it opens are not reused by the next.
    AssetResolver resolver;
    return openLayer(path, resolver);
}

}  // namespace hl::korvel_sdk::usd
