#pragma once

#include <cstdint>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/color_dome.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/lights/hosek_sky.h"
#include "korvel/core/lights/ibl.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

class Instance;

/// The environments one role may use, with the sun that goes with them.
class EnvironmentSet {
public:
    EnvironmentSet() = default;
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;

    /// The set's dome emitter when its image light is active, else null.
    Emitter* domeEmitter() { return ibl.active ? &ibl.emitter : nullptr; }
    /// The set's sun emitter when it has a sun, else null.
    Emitter* sunEmitterIfAny() { return hasSun ? &sunEmitter : nullptr; }
    /// True when `e` is one of this set's own environments.
    bool owns(const Environment* e) const { return e == &colorDome || e == &ibl || e == &sky; }

    ColorDome colorDome;
    Ibl ibl;
    HosekSky sky;
    DiskSurface sunDisk;
    EmitterDirectional sunEmitter;
    Instance* sunInstance = nullptr;
    Instance* domeInstance = nullptr;
    korvel_sdk::Node node;  // the environment node the set was built from
    uint8_t hasSun = 0;
};

}  // namespace hl::korvel
