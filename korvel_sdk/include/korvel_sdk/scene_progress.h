#pragma once

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

/// Receives the progress of scene reading and writing: a step text and a fraction from 0 to 1,
/// or -1 when no fraction is known. Called on the reading or writing thread.
class HL_API SceneProgress {
public:
    virtual ~SceneProgress() = default;
    virtual void onProgress(hl::String text, double fraction) = 0;
};

}  // namespace hl::korvel_sdk
