#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"

/// When this SDK was built, in seconds since 1970-01-01 00:00 UTC.
HL_C_API uint64_t korvelSdkBuildDate();
/// Whether the module that holds the SDK exports the built-in node library's
/// `korvelCoreNodesLinked`; looked up at every call.
HL_C_API bool impl_korvelCoreNodesLinked();
