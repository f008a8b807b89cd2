#pragma once

#include "hl/export.h"

namespace hl::korvel_sdk::impl {

/// Whether KORVEL_DEV is exactly "1", read on the first call and kept for the process.
HL_API bool devMode();

}  // namespace hl::korvel_sdk::impl
