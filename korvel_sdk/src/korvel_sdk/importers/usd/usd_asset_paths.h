#pragma once

// File paths of USD assets: package entries turned into plain paths, and the last pass of an
// import that looks for the missing files of the inputPath nodes near the USD file.

#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/usd/usd_value.h"

namespace hl::korvel_sdk::importers {

struct UsdImportContext;

/// The resolved path of the asset. A package entry "<dir>/car.usdz[textures/paint.png]" becomes
/// "<dir>/car/textures/paint.png", except that an entry of `archive` itself (the usdz being
/// imported) maps into `extractionFolder`, where its files were extracted. Empty when the asset
/// did not resolve.
HL_API hl::String assetPathText(const usd::AssetPath& asset,
                                const hl::String& archive = hl::String(),
                                const hl::String& extractionFolder = hl::String());
/// `assetPathText` with the import's archive and extraction folder.
HL_API hl::String assetPathText(const UsdImportContext& context, const usd::AssetPath& asset);

/// The folders searched for missing files: the existing "dir" folders of the inputPath nodes
/// the import created (in `after`, not in `before`), then the folder of the opened file and its
/// "res" and "textures" sub-folders (listed whether they exist or not), then the same three for
/// the folder a usdz archive was extracted into, when there is one. No text is listed twice.
HL_API hl::StringVector assetSearchFolders(const NodeVector& before, const NodeVector& after,
                                           const hl::String& openedFile,
                                           const hl::String& extractionFolder = hl::String());

/// The asset pass at the end of an import: `resolveInputPath` on every inputPath node of the
/// text scene, with the folders of `assetSearchFolders`.
HL_API void resolveAssetPaths(UsdImportContext& context, Scene textScene, const NodeVector& before,
                              const hl::String& openedFile);

}  // namespace hl::korvel_sdk::importers
