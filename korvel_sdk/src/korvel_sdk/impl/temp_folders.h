#pragma once

// Folders of files extracted for a scene (a usdz package's textures): removed once no live scene
// reads them. A count per folder, shared by the scenes of the process.

#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// One more scene reads files in `folder`.
void holdTempFolder(const hl::String& folder);
/// One scene fewer reads them; the last one removes the folder with everything in it.
void releaseTempFolder(const hl::String& folder);
/// Removes `folder` with everything in it unless a scene holds it; true when it is gone.
bool removeTempFolder(const hl::String& folder);

}  // namespace hl::korvel_sdk::impl
