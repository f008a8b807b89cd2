#include "korvel_sdk/importers/usd/usd_usdz.h"

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/string_vector.h"
#include "hl/zip.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk::importers {

namespace {

bool isUsdLayerName(const hl::String& file) {
    for (const char* e : {".usd", ".usda", ".usdc"})
        if (file.endsWith(e, true)) return true;
    return false;
}

}  // namespace

bool usdzExtractionFolder(Scene scene, const hl::Path& archive, hl::String& folder) {
    const hl::String name = archive.file(true);
    folder = hl::Path::join(hl::fs::tempDir(), name);
    // Only looked up: a failed import must leave the scene without nodes of its own.
    const Node global = scene.global(false);
    if (!global || !global.hasInput("usdzTempDir")) return true;

    const hl::String x = global["usdzTempDir"].asString().trim();
    if (x.isEmpty() || x.compareNoCase(hl::String("TEMP")) == 0) return true;
    if (x.compareNoCase(hl::String("RES")) == 0) {
        hl::StringVector parts;
        parts.push_back(archive.dir());
        parts.push_back(hl::String("res"));
        parts.push_back(name);
        folder = hl::Path::join(parts);
        return true;
    }
    if (hl::Path::isDir(x, true)) {
        folder = hl::Path::join(x, name);
        return true;
    }

    hl::String shown = hl::Path::normalize(x);
    if (x.startsWith(hl::String("."))) {
        const hl::String absolute = hl::Path::normalize(hl::fs::currentDir() + x.substring(1));
        if (absolute != shown) shown = shown + " [" + absolute + "]";
    }
    hl::logInfo("USD: Creating output dir: %s", shown.buf());
    if (!hl::fs::mkDir(x)) {
        hl::logError("USD: Invalid usdzTempDir: %s", shown.buf());
        return false;
    }
    folder = hl::Path::join(x, name);
    return true;
}

int extractUsdz(UsdImportContext& context, hl::String& fileToOpen) {
    hl::String folder;
    if (!usdzExtractionFolder(context.scene, context.path, folder)) return 1;
    const hl::String shownAbsolute =
        hl::Path::isAbs(folder) ? hl::String() : " [" + hl::Path::canonical(folder) + "]";
    hl::logInfo("USD: Unzipping to %s%s", folder.buf(), shownAbsolute.buf());

    // The folder stays after the import: the imported nodes may point at its files.
    const hl::StringVector files = hl::fs::readZip(fileToOpen, folder, [](hl::fs::ZipProgress) {});
    if (files.empty()) {
        hl::logError("USD: %s", "Zero files were found in the USDZ.");
        return 1;
    }
    hl::logInfo("USD: Unzipped %d files.", int(files.size()));
    context.usdzFolder = hl::Path::normalize(folder);

    hl::StringVector candidates;
    for (const hl::String& file : files)
        if (isUsdLayerName(file)) candidates.push_back(file);
    if (candidates.empty()) {
        hl::logError("USD: %s", "Failed to find a candidate USD/USDC/USDA file in the USDZ.");
        return 1;
    }
    if (candidates.size() == 1) {
        fileToOpen = candidates[0];
        hl::logInfo("USD: Found USD file: %s", fileToOpen.buf());
    }
    return 0;
}

}  // namespace hl::korvel_sdk::importers
