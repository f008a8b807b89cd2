#pragma once

#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// The scene kinds by extension (".ksa", ".ksx", ".ksz"; USD; Assimp), letter case ignored.
bool hasNativeSceneExt(const hl::String& path);
bool hasUsdExt(const hl::String& path);
bool hasAssimpExt(const hl::String& path);

}  // namespace hl::korvel_sdk::impl
