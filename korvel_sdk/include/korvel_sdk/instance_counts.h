#pragma once

#include <cstdint>

#include "hl/export.h"

namespace hl::korvel_sdk::interfaces {
class IScene;
}

/// A new scene with a reference count of 0; the caller takes the first reference.
HL_C_API hl::korvel_sdk::interfaces::IScene* impl_createScene();

// Live-object counts of the scene model; they fall back to their start value when every object
// has gone, so a leak shows as a count that stays above it.
HL_C_API int64_t impl_sceneInstanceCount();
HL_C_API int64_t impl_nodeInstanceCount();
HL_C_API int64_t impl_inputInstanceCount();
HL_C_API int64_t impl_outputInstanceCount();
