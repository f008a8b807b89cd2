#pragma once

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

/// Progress of reading or writing a scene: a phase label and the fraction done in [0, 1], or -1
/// while the phase cannot be measured. Called on the reading or writing thread; the default does
/// nothing.
class HL_API SceneProgress {
public:
    SceneProgress() = default;
    SceneProgress(const SceneProgress&) {}
    SceneProgress& operator=(const SceneProgress&) { return *this; }

    virtual void onProgress(hl::String /*text*/, double /*fraction*/) {}
    virtual ~SceneProgress() = default;
};

}  // namespace hl::korvel_sdk
