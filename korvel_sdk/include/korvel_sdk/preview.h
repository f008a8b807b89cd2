#pragma once

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

/// The path of the preview scene, unpacked on first use from the archive inside the SDK into
/// the user's "preview" folder ("preview-<version>.ksx" beside its ksz and "res"); an empty text
/// on failure (logged). An extracted scene found there is used as it is.
HL_API hl::String previewPath();

}  // namespace hl::korvel_sdk
