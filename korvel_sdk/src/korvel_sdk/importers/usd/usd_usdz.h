#pragma once

// A usdz archive is extracted before its stage opens: into a sub-folder named like the archive,
// below the folder that the scene's "usdzTempDir" chooses.

#include "hl/export.h"
#include "hl/path.h"
#include "hl/string.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk::importers {

struct UsdImportContext;

/// The extraction folder of `archive` by the scene's "usdzTempDir" (empty or "TEMP": the
/// temporary folder, where `extractUsdz` makes a folder of the import's own instead; "RES": a
/// "res" folder beside the archive; an existing folder; else a folder created for it). False,
/// logged, when that folder cannot be created.
HL_API bool usdzExtractionFolder(Scene scene, const hl::Path& archive, hl::String& folder);

/// Extracts the import's archive into its folder (kept in `usdzFolder`). `fileToOpen` becomes
/// the archive's one USD layer; with several it stays the archive, opened as a package.
/// 0, or 1 after logging why.
HL_API int extractUsdz(UsdImportContext& context, hl::String& fileToOpen);

/// Ends the life of the import's own extraction folder when the import ends: removed at once
/// when no input path of the scene points into it, else held until the scene is destroyed.
class UsdzFolderRelease {
public:
    explicit UsdzFolderRelease(UsdImportContext& context) : m_context(context) {}
    ~UsdzFolderRelease();
    UsdzFolderRelease(const UsdzFolderRelease&) = delete;
    UsdzFolderRelease& operator=(const UsdzFolderRelease&) = delete;

private:
    UsdImportContext& m_context;
};

}  // namespace hl::korvel_sdk::importers
