/*
 * Turns the asset paths of a USD import into files on disk and repairs path nodes whose file is
 * not where they say. resolveAssetPaths compares the scene's path nodes with a list taken earlier
 * to tell imported nodes from older ones, gathers the search folders once, then handles each node
 * in turn. Whether a node is imported decides what a missing file means: an imported one is cut
 * off and emptied, an older one is left as it is. Files packed in an archive are looked up in its
 * extraction folder.
 */
#include "korvel_sdk/importers/usd/usd_asset_paths.h"

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/importers/texture_resolver.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_sdk::importers {

namespace {

const char* const kPackageMark = ".usdz[";

void appendUnique(hl::StringVector& list, const hl::String& item) {
    if (!list.contains(item)) list.push_back(item);
}

// A path inside the import's own extraction folder as the archive holds it: that folder is
// gone by the time the user reads the message.
hl::String archiveNotation(const UsdImportContext& context, const hl::String& path) {
    if (context.usdzTempFolder.isEmpty()) return path;
    // The closing slash keeps a sibling out: "/tmp/ab/t.png" does not lie inside "/tmp/a".
    const hl::String inside = hl::Path::normalize(context.usdzTempFolder) + "/";
    const hl::String normal = hl::Path::normalize(path);
    if (!normal.startsWith(inside)) return path;
    // With source "/m/a.usdz" and folder "/tmp/x", "/tmp/x/tex/w.png" is shown as
    // "/m/a.usdz[tex/w.png]".
    return context.sourcePath + "[" + normal.substring(inside.len()) + "]";
}

}  // namespace

hl::String assetPathText(const usd::AssetPath& asset, const hl::String& archive,
                         const hl::String& extractionFolder) {
    hl::String text(asset.resolved.c_str(), asset.resolved.size());
    // Without a closing bracket the text is a plain file path and is returned unchanged.
    if (!text.endsWith("]")) return text;
    text = text.trimCharsEnd("]");

    // An entry of the archive being imported lies in its extraction folder; the folder named
    // after an archive beside it exists only when someone extracted it there by hand.
    const int mark = text.find(kPackageMark, true);
    if (mark >= 0 && !archive.isEmpty() && !extractionFolder.isEmpty()) {
        // Adding 5 keeps ".usdz" and adding 6 steps over the bracket too: in "/m/a.usdz[tex/w.png"
        // the mark is at 4, which gives "/m/a.usdz" and "tex/w.png".
        const hl::String entryArchive = text.left(uint64_t(mark) + 5);
        // Both sides are made canonical so that two spellings of one archive's path still match.
        if (hl::Path::canonical(entryArchive) == hl::Path::canonical(archive)) {
            const hl::String inner = text.substring(uint64_t(mark) + 6);
            return hl::Path::normalize(hl::Path::join(extractionFolder, inner));
        }
    }
    // For another archive the mark turns into a folder separator: "/m/b.usdz[t.png" becomes
    // "/m/b/t.png".
    return hl::Path::normalize(text.replace(kPackageMark, "/", false, true));
}

hl::String assetPathText(const UsdImportContext& context, const usd::AssetPath& asset) {
    return assetPathText(asset, context.sourcePath, context.usdzFolder);
}

void resolveInputPath(UsdImportContext& context, Node node, const hl::StringVector& folders,
                      bool imported) {
    if (!node || !node.isTypeOf("inputPath")) return;
    // Marked before the early return below, so that a texture whose file exists now carries the
    // mark as well.
    if (imported && node.isTypeOf("fileTexture")) markImportedTexture(node);
    const hl::Path path(node.asPath(), true);
    // A node with no path has nothing to look for, and one whose file exists keeps its path as
    // written.
    if (path.isEmpty() || path.isFile()) return;

    hl::StringVector exts;
    Input ext = node.input("ext");
    // A node without "ext" leaves the list of extensions empty.
    if (ext) {
        for (const EnumItem& item : ext.enumItems()) exts.push_back(item.strValue());
    }
    hl::String found = hl::fs::resolvePath(path.normalized(), folders, exts);
    // Then as the model importers look: another letter case, backslashes, the name alone.
    if (found.isEmpty()) {
        const hl::String base = context.usdzFolder.isEmpty()
                                    ? hl::Path::dir(context.sourcePath, false)
                                    : context.usdzFolder;
        found = TextureResolver(base).find(path.input()).path;
    }
    // A node that was there before the import keeps its path and its connections; the failure is
    // only logged.
    if (found.isEmpty() && !imported) {
        hl::logError("USD: Path for %s not found: %s.", node.id().buf(), path.input().buf());
        return;
    }
    if (found.isEmpty()) {
        // A render refuses a file that is missing: the import goes on without it.
        hl::logWarning("USD: Path for %s not found: %s. Rendering without it.", node.id().buf(),
                       archiveNotation(context, path.input()).buf());
        // Readers are detached before the path is cleared, so that no input still depends on a
        // node without a file.
        for (Output out : node.outputs())
            for (const Input& reader : out.inputs()) out.disconnect(reader);
        node.setPath(hl::String());
        return;
    }
    node.setPath(found);
    hl::logInfo("USD: Path for %s resolved: %s -> %s.", node.id().buf(), path.file(true).buf(),
                found.buf());
}

hl::StringVector assetSearchFolders(const NodeVector& before, const NodeVector& after,
                                    const hl::String& openedFile,
                                    const hl::String& extractionFolder) {
    hl::StringVector folders;
    for (const Node& node : after) {
        // Nodes from before the import do not contribute their folders to the search.
        if (before.contains(node)) continue;
        Input dirInput = node.input("dir");
        if (!dirInput) continue;
        const hl::String dir = hl::Path::normalize(dirInput.asString());
        // Folders named by nodes must exist to be listed, while the fixed ones below are added
        // without that test.
        if (!folders.contains(dir) && hl::Path::isDir(dir, true)) folders.push_back(dir);
    }
    const hl::String base = hl::Path::dir(openedFile, true);
    appendUnique(folders, hl::Path::join(base, ""));
    appendUnique(folders, hl::Path::join(base, "res"));
    appendUnique(folders, hl::Path::join(base, "textures"));
    // An archive opened as a package has its files in the extraction folder, not beside it.
    if (!extractionFolder.isEmpty()) {
        appendUnique(folders, hl::Path::join(extractionFolder, ""));
        appendUnique(folders, hl::Path::join(extractionFolder, "res"));
        appendUnique(folders, hl::Path::join(extractionFolder, "textures"));
    }
    return folders;
}

void resolveAssetPaths(UsdImportContext& context, Scene textScene, const NodeVector& before,
                       const hl::String& openedFile) {
    // Without a scene there are no nodes to repair.
    if (!textScene) return;
    // The earlier list must be taken before the import adds its nodes; a new node found in it
    // would be treated as an old one, neither marked nor disconnected.
    const NodeVector after = textScene.nodes("inputPath", true);
    const hl::StringVector folders =
        assetSearchFolders(before, after, openedFile, context.usdzFolder);
    for (const Node& node : after)
        resolveInputPath(context, node, folders, !before.contains(node));
}

}  // namespace hl::korvel_sdk::importers
