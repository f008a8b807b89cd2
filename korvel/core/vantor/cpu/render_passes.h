#pragma once

#include <cstdint>

#include "hl/string.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/vector2d.h"

// The auxiliary render passes of the CPU solver: each accumulates one value per camera-ray hit
// during production and turns its pixel sums into a colour in [0, 1] when its image is made.
// Render threads feed a pass without locks (one thread per pixel at a time; Z keeps its depth
// range per thread); everything else runs between iterations.
namespace hl::korvel::vantor::cpu::Passes {

/// What the shading stage hands every pass for one camera-ray hit.
struct PassSample {
    const float* frame = nullptr;  ///< shading normal (3 floats), then tangent (3 floats)
    float depth = 0;
    float3 materialColor;
    float3 objectColor;
    float3 albedo;
    float2 uv;
    uint2 pixel;                ///< column, row
    uint32_t sampleNumber = 0;  ///< the sample's number within its pixel
    uint32_t threadIndex = 0;
};

class Pass {
public:
    Pass() = default;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    virtual ~Pass() = default;

    /// Creates the zeroed accumulation buffer; false (buffer empty) when it cannot be had.
    virtual bool allocate(uint2 resolution) = 0;
    virtual void addSample(const PassSample& sample) = 0;
    /// The output colour of a pixel with `samples` samples; black for a pass without pixels.
    virtual float3 color(uint2 pixel, uint32_t samples) const = 0;
    virtual void prepare(uint32_t /*threads*/) {}
    virtual void finish() {}
    virtual void clear() {}

    /// Keeps the node and the path and allocates for `resolution`.
    bool setUp(korvel_sdk::Node passNode, hl::String outputPath, uint2 resolution);
    void clearAll() { clear(); }

    hl::String path;
    korvel_sdk::Node node;
};

/// Two floats per pixel.
class PassSummatoryF2 : public Pass {
public:
    bool allocate(uint2 resolution) override;
    void clear() override;

    Vector2d<float2> buffer;
};

/// Three floats per pixel, shown as their mean.
class PassSummatoryF3 : public Pass {
public:
    bool allocate(uint2 resolution) override;
    void clear() override;
    float3 color(uint2 pixel, uint32_t samples) const override;

    Vector2d<float3> buffer;
};

/// One value per pixel, kept by the subclass.
class PassSummatoryF1 : public Pass {};

/// Mean depth, scaled to the depth range seen: near is dark, far and empty are white.
class Z final : public PassSummatoryF2 {
public:
    void addSample(const PassSample& sample) override;
    float3 color(uint2 pixel, uint32_t samples) const override;
    /// One (minimum, maximum) entry per render thread.
    void prepare(uint32_t threads) override;
    void finish() override;
    void clear() override;

    Vector<float2> depthRanges;  ///< x minimum, y maximum
    float minimum = 0;
    float maximum = 0;

private:
    void resetRanges();
};

class UV final : public PassSummatoryF2 {
public:
    void addSample(const PassSample& sample) override;
    float3 color(uint2 pixel, uint32_t samples) const override;
};

class Material final : public PassSummatoryF3 {
public:
    void addSample(const PassSample& sample) override;
};

class Object final : public PassSummatoryF3 {
public:
    void addSample(const PassSample& sample) override;
};

class Albedo final : public PassSummatoryF3 {
public:
    void addSample(const PassSample& sample) override;
};

/// Light sum, visible-light sum and estimate count, fed by the direct-light stage.
class Shadow final : public PassSummatoryF3 {
public:
    void addSample(const PassSample&) override {}
    float3 color(uint2 pixel, uint32_t samples) const override;
    /// One light estimate at `pixel`: its unshadowed X + Y + Z sum and its visibility.
    void addLightEstimate(uint2 pixel, float light, float visibility);
};

/// The running mean of the shading normal.
class Normal : public PassSummatoryF3 {
public:
    void addSample(const PassSample& sample) override;
    float3 color(uint2 pixel, uint32_t samples) const override;
};

/// The plain sum of the tangents, shown like a normal.
class Tangent final : public Normal {
public:
    void addSample(const PassSample& sample) override;
};

/// The hit count in half precision: it stops at 2048.
class Alpha final : public PassSummatoryF1 {
public:
    bool allocate(uint2 resolution) override;
    void addSample(const PassSample& sample) override;
    float3 color(uint2 pixel, uint32_t samples) const override;
    void clear() override;

    Vector2d<uint16_t> buffer;
};

}  // namespace hl::korvel::vantor::cpu::Passes
