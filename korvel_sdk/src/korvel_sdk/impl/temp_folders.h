#pragma once

// Folders of files extracted for a scene (a usdz package's textures): removed once no live scene
// reads them. A count per folder, shared by the scenes of the process.

#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// A new folder of this process's own below the temporary folder, named `name` and six random
/// characters, locked for the life of the process (or until it is removed); empty, logged, when
/// it cannot be made. Folders of that name that a process left behind are removed first, unless
/// a live process still holds them.
hl::String createTempFolder(const hl::String& name);
/// One more scene reads files in `folder`.
void holdTempFolder(const hl::String& folder);
/// One scene fewer reads them; the last one removes the folder with everything in it.
void releaseTempFolder(const hl::String& folder);
/// Removes `folder` with everything in it unless a scene holds it; true when it is gone.
bool removeTempFolder(const hl::String& folder);
/// Removes every folder that `createTempFolder` made and that is still there, with calls that
/// are safe in a signal handler only.
void removeTempFoldersInSignal();

}  // namespace hl::korvel_sdk::impl
