/*
 * Unpacks a usdz archive to disk and settles which file the import then opens. extractUsdz asks
 * usdzExtractionFolder for the folder, swaps in a newly created one when the temporary choice
 * applies, and records the result in the context. There usdzFolder is set after a successful
 * unzip, while usdzTempFolder is set only for a folder that the import itself created. The
 * destructor of UsdzFolderRelease reads usdzTempFolder and searches the scene's input paths, so it
 * has to run after the import has written those paths.
 */
#include "korvel_sdk/importers/usd/usd_usdz.h"

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/string_vector.h"
#include "hl/zip.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/temp_folders.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/sdk/sides.h"

namespace hl::korvel_sdk::importers {

namespace {

bool isUsdLayerName(const hl::String& file) {
    // A name ending in ".usda" does not end in ".usd", so each suffix needs its own entry.
    for (const char* e : {".usd", ".usda", ".usdc"})
        if (file.endsWith(e, true)) return true;
    return false;
}

// Whether some input path of the scene names a file inside `folder`.
bool pointsInto(Scene scene, const hl::String& folder) {
    const hl::String inside = hl::Path::join(folder, hl::String());
    for (const Node& node : scene.nodes(hl::String("inputPath"), true)) {
        const hl::String path = hl::Path::normalize(node.asPath());
        // The equality test covers a path that names the folder itself, which need not begin with
        // `inside`.
        if (path.startsWith(inside) || path == folder) return true;
    }
    return false;
}

// Repeats the first tests of usdzExtractionFolder and must stay in step with them. If it answered
// true for a folder chosen by the user, extractUsdz would unzip into a temporary folder instead.
bool isTempChoice(Scene scene) {
    const Node global = scene.global(false);
    if (!global || !global.hasInput("usdzTempDir")) return true;
    const hl::String x = global["usdzTempDir"].asString().trim();
    return x.isEmpty() || x.compareNoCase(hl::String("TEMP")) == 0;
}

}  // namespace

UsdzFolderRelease::~UsdzFolderRelease() {
    const hl::String folder = m_context.usdzTempFolder;
    // Empty when the archive went to a chosen folder or no temporary one was made; nothing is
    // deleted then.
    if (folder.isEmpty()) return;
    if (m_context.scene && pointsInto(m_context.scene, folder)) {
        sdk::scene(m_context.scene.impl())->holdTempFolder(folder);
    } else {
        impl::removeTempFolder(folder);
    }
}

bool usdzExtractionFolder(Scene scene, const hl::Path& archive, hl::String& folder) {
    const hl::String name = archive.file(true);
    // Set before the first early return, so the cases that answer true without choosing a folder
    // leave this default.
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
    // Only changes the text of the messages: the folder is created and returned from x as given.
    // With the current folder /work, "./out" is shown with [/work/out] added.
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
    if (isTempChoice(context.scene)) {
        // A folder of the import's own, so that imports of the same archive at the same time,
        // in this process or another, never share one; UsdzFolderRelease ends it.
        folder = impl::createTempFolder(context.path.file(true));
        if (folder.isEmpty()) return 1;
        // Stored before unzipping, so that the failure returns further down still leave the folder
        // to UsdzFolderRelease.
        context.usdzTempFolder = folder;
    } else {
        impl::removeLeftTempFolders();
    }
    const hl::String shownAbsolute =
        hl::Path::isAbs(folder) ? hl::String() : " [" + hl::Path::canonical(folder) + "]";
    hl::logInfo("USD: Unzipping to %s%s", folder.buf(), shownAbsolute.buf());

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
