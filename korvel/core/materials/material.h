#pragma once

#include <cstdint>

#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

/// Base of every surface description of the render core, emitters included. One object per
/// material node; the render scene creates, updates and owns it, solvers only read it.
class Material {
public:
    /// `flags` bits.
    enum : uint8_t {
        kNotOwnedByList = 0x01,  // the scene's material list does not delete it
        kPrepared = 0x02,
        kEmitter = 0x04,
        kNeedsSceneBounds = 0x10,
        kPartialCoverage = 0x20,
        kSpecularPass = 0x40,
        kAutoBoolean = 0x80,
    };

    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    virtual ~Material();

    bool isEmitter() const { return (flags & kEmitter) != 0; }

    korvel_sdk::Node node;
    korvel_sdk::Node uvNode;
    korvel_sdk::Input normalInput;
    korvel_sdk::Input opacityInput;
    int64_t uvChannel = -1;
    int32_t tableIndex = -1;  // position in the render scene's material list
    uint8_t bevelSamples = 0;
    float bevelRadius = 0;
    bool bevelSelfOnly = false;
    float idColor[4] = {0, 0, 0, 1};
    int32_t priority = 0;
    float minSmoothness = -1;
    float maxSmoothness = -1;
    uint32_t componentCount = 0xFFFFFFFFu;
    uint32_t shadingPointSize = 0xFFFFFFFFu;
    uint8_t flags = 0;
    uint8_t sides = 0;
    bool invalid = false;
    bool dirty = true;
    float opacity = 1;

protected:
    /// Keeps the node and, for a "material" node, its identifier colour (RGB at most 1).
    explicit Material(const korvel_sdk::Node& materialNode);
};

/// Ideal diffuse reflector with one RGB reflectance.
class MaterialLambert : public Material {
public:
    explicit MaterialLambert(const korvel_sdk::Node& materialNode);
    /// Re-binds the reflectance input from the node and keeps `rgb` as the constant reflectance.
    void update(float r, float g, float b);

    float reflectanceColor[3] = {0, 0, 0};
    korvel_sdk::Input reflectanceInput;
};

/// A surface rays pass straight through, into an index-matched interior.
class MaterialBoolean : public Material {
public:
    explicit MaterialBoolean(const korvel_sdk::Node& materialNode);
};

/// A fully transparent surface that still answers light evaluation.
class MaterialShadow : public Material {
public:
    MaterialShadow();
};

}  // namespace hl::korvel
