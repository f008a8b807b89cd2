#pragma once

#include <cstdint>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/emitter.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

class Instance;

/// What lies beyond the scene for one role (background, illumination, reflection, refraction).
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    virtual ~Environment() = default;

    korvel_sdk::Node node;
    int32_t liveLightGroup = -1;  // written by the compile
};

/// A dome of one colour.
class ColorDome : public Environment {};

/// The image light's spherical map: sampled, never hit (it has no kernel geometry).
class IblSphericalMap : public Intersector {
public:
    uint32_t elementCount() const override { return 1; }
    void worldNormal(float3& normal, const RayD&, const RayHitD&,
                     const math::MatT<4, double>&) const override {
        normal = {0, 0, 1};
    }
    bool shadingNormal(float3& normal, UvSet&, const RayHit&, const Instance&,
                       bool) const override {
        normal = {0, 0, 1};
        return true;
    }
    bool evaluateHit(float3&, HitGeometry&, Frame&, UvSet&, const RayHit&, const Instance&,
                     const Material*) const override {
        return false;
    }
};

/// The image light's emitter.
class IblEmitter : public Emitter {
public:
    IblEmitter() : Emitter(korvel_sdk::Node()) {}
};

/// An environment lit by an image.
class Ibl : public Environment {
public:
    IblSphericalMap map;
    IblEmitter emitter;
    uint8_t active = 0;  // an image is loaded and lights the dome
};

/// The analytic daylight sky.
class HosekSky : public Environment {};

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
