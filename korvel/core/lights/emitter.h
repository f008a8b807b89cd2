#pragma once

#include <cstdint>

#include "korvel/core/materials/material.h"

namespace hl::korvel {

/// Base of the light-emitting materials.
class Emitter : public Material {
public:
    /// `emitterFlags` bits.
    enum : uint16_t {
        kRamped = 0x20,
        kNoIlluminate = 0x40,  // lights nothing in the scene (passive)
        kColorOpacity = 0x80,
        kIlluminationOff = 0x100,
    };

    /// Emitters cache nothing in the material preparation.
    void prepare() override { prepareFlagOnly(); }

    /// True only for a directional emitter whose own flag is set.
    virtual bool isDirectionalEmitter() const { return false; }

    uint16_t emitterFlags = 0;
    double boundsCenter[3] = {0, 0, 0};
    double boundsRadius = 0;
    double inverseDiskArea = 0;
    double cameraDistance = 0;

protected:
    explicit Emitter(const korvel_sdk::Node& lightNode) : Material(lightNode) {
        flags |= kEmitter | kNeedsSceneBounds;
    }
};

/// Light from one direction (directional lights and the sun).
class EmitterDirectional : public Emitter {
public:
    explicit EmitterDirectional(const korvel_sdk::Node& lightNode = korvel_sdk::Node())
        : Emitter(lightNode) {}

    bool isDirectionalEmitter() const override { return directional != 0; }

    uint8_t directional = 0;
};

}  // namespace hl::korvel
