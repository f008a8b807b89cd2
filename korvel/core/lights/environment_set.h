#pragma once

#include <cstdint>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/color_dome.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/lights/hosek_sky.h"
#include "korvel/core/lights/ibl.h"
#include "korvel/core/textures/texture_cache.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

class Instance;
class Scene;

/// The environments one role may use, with the sun that goes with them. Built in member order,
/// destroyed in reverse.
class EnvironmentSet {
public:
    EnvironmentSet() = default;
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;

    /// The set's dome emitter while its dome is placed, else null.
    Emitter* domeEmitter() { return domeInstance ? &ibl.emitter : nullptr; }
    /// The set's sun emitter while its sun is placed, else null.
    Emitter* sunEmitterIfAny() { return sunInstance ? &sunEmitter : nullptr; }
    /// True when `e` is one of this set's own environments.
    bool owns(const Environment* e) const { return e == &colorDome || e == &ibl || e == &sky; }

    ColorDome colorDome;
    Ibl ibl;
    HosekSky sky;
    DiskSurface sunDisc;  ///< the visible sun; radius 1 while a sun is placed, else 0
    EmitterDirectional sunEmitter;
    Instance* sunInstance = nullptr;
    Instance* domeInstance = nullptr;
    korvel_sdk::Node node;  ///< the environment node the set was last updated from
};

/// What serves one role of an environment node: image domes hand a role on to the environment
/// their override for it names; the first dome whose override is not an environment serves,
/// with that override (an image path, or nothing) as its image.
struct EnvironmentRoleSource {
    /// Follows the overrides of `roleName` ("background", "illumination", "reflection" or
    /// "refraction") from `environmentNode`. A chain that comes back to a dome ends there, with
    /// one warning.
    EnvironmentRoleSource(const korvel_sdk::Node& environmentNode, const char* roleName);

    korvel_sdk::Node environment;
    korvel_sdk::Node image;
};

/// The render scene's environment block: one set per role, the role table the render threads
/// read, and the cache the image lights load through. Updated on the scene's thread while no
/// render thread runs.
class SceneEnvironment {
public:
    SceneEnvironment();
    SceneEnvironment(const SceneEnvironment&) = delete;
    SceneEnvironment& operator=(const SceneEnvironment&) = delete;

    /// Updates set `role` from the environment node `environmentNode`, its image override
    /// `imageNode` and the sun node `sunNode`, placing or removing the set's dome and sun
    /// instances in `scene`; returns the environment that now serves the role.
    Environment* updateRole(Scene& scene, const korvel_sdk::Node& environmentNode,
                            const korvel_sdk::Node& imageNode, const korvel_sdk::Node& sunNode,
                            EnumTypeIllumination role);
    /// Forgets the instances of every set (the scene destroyed them).
    void dropInstances();

    korvel_sdk::Node node;
    Environment* roles[4] = {};  ///< background, illumination, reflection, refraction
    TextureCache imageCache;
    EnvironmentSet sets[4];
    ColorDome defaultDome;  ///< never updated: black
};

/// Names of the roles, indexed by role.
extern const char* const kEnvironmentRoleNames[4];

}  // namespace hl::korvel
