#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

class Instance;
class Material;

/// What the render core knows of one emitting instance; made by the scene compile.
struct LightRecord {
    Instance* instance = nullptr;
    Material* material = nullptr;
    float sceneRadius = 0;
    int32_t directionalIndex = -1;  // among the directional lights of `lights`
    int32_t index = -1;             // in `lights`; -1 in `passiveLights`
    int32_t liveLightGroup = -1;
    uint32_t isDirectional = 0;
    /// The image dome of one of the scene's environment sets: its points lie at infinity,
    /// though sampled at the scene sphere's radius from the receiver.
    uint32_t isDome = 0;
    float lightScale = 1;  // scales the emitter measure of its caustic weights
    /// Sampling data: the shape's world-space cache. Planar emitters keep their centre and
    /// plane normal at its start.
    struct alignas(16) SamplingData {
        float3 centre;
        float3 planeNormal;
        unsigned char shape[2048 - 2 * sizeof(float3)];
    } sampling{};
    Vector<float> elementAreas;  // world area per element
    float area = 0;
    float inverseArea = 0;
};
static_assert(sizeof(LightRecord::SamplingData) == 2048);

/// A list of light records that constructs and destroys them; a borrowed list never does.
class LightRecordList {
public:
    LightRecordList() = default;
    LightRecordList(const LightRecordList&) = delete;
    LightRecordList& operator=(const LightRecordList&) = delete;
    ~LightRecordList() { free(); }

    /// Destroys the current records and makes `n` fresh ones (storage for n + 1); false, with the
    /// list empty, when the storage cannot be had.
    bool create(uint64_t n);
    /// Destroys the records (unless borrowed) and empties the list.
    void free();

    LightRecord& operator[](uint64_t i) { return data[i]; }
    const LightRecord& operator[](uint64_t i) const { return data[i]; }
    LightRecord* begin() { return data; }
    LightRecord* end() { return data + size; }

    LightRecord* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;
    uint8_t borrowed = 0;
};

}  // namespace hl::korvel
