#pragma once

// Folders of files extracted for a scene (a usdz package's textures, a ksz opened away from its
// folder): removed once no live scene reads them. A count per folder, shared by the scenes of
// the process; the folders of the process's own are made and locked by hl/fs_own_folders.h.

#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// A new folder of this process's own below the temporary folder, named after `name` with six
/// random characters, locked and marked for the life of the process (or until it is removed);
/// empty, logged, when it cannot be made. The folders any ended process left are removed first.
hl::String createTempFolder(const hl::String& name);
/// One more scene reads files in `folder`.
void holdTempFolder(const hl::String& folder);
/// One scene fewer reads them; the last one removes the folder with everything in it.
void releaseTempFolder(const hl::String& folder);
/// Removes `folder` with everything in it unless a scene holds it; true when it is gone.
bool removeTempFolder(const hl::String& folder);
/// Removes the extraction folders that ended processes left, whatever archive they came from.
void removeLeftTempFolders();

}  // namespace hl::korvel_sdk::impl
