#pragma once

#include <cstdint>

#include "hl/random.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// The random numbers of one render thread. Sampling operations (sample*) may come from a
/// low-discrepancy sequence in an implementation; the others always come from its generator.
/// Results of several components are written to `out` and returned; the generator fills the
/// last component first. One thread only.
class RandomManager {
public:
    /// Uniform in [0, n); n >= 1.
    virtual uint32_t uniformInt(uint32_t n) = 0;
    virtual uint32_t next32() = 0;
    /// Values in [0, 1).
    virtual double sample1D() = 0;
    virtual double2& sample2D(double2& out) = 0;
    virtual float sample1Df() = 0;
    virtual float2& sample2Df(float2& out) = 0;
    virtual float random1Df() = 0;
    virtual float2& random2Df(float2& out) = 0;
    virtual float3& random3Df(float3& out) = 0;
    virtual float4& random4Df(float4& out) = 0;
    virtual double random1D() = 0;
    virtual double2& random2D(double2& out) = 0;
    virtual double3& random3D(double3& out) = 0;
    virtual double4& random4D(double4& out) = 0;

protected:
    // Managers live inside their threads' records and are never deleted through this base.
    ~RandomManager() = default;
};

/// Every operation straight from PCG32; the base of the managers that share these bodies.
/// The generator is the first member: its state, then its increment.
class StandardRandomManager : public RandomManager {
public:
    /// `inc` must be odd.
    StandardRandomManager(uint64_t state, uint64_t inc) {
        rng.state = state;
        rng.inc = inc;
    }
    virtual ~StandardRandomManager() = default;

    PcgRng rng;

    uint32_t uniformInt(uint32_t n) override { return rng.uniformUInt(n); }
    uint32_t next32() override { return rng.uniformUInt(); }
    double sample1D() override { return rng.uniformDouble(); }
    double2& sample2D(double2& out) override { return pair(out); }
    float sample1Df() override { return rng.uniformFloat(); }
    float2& sample2Df(float2& out) override { return pair(out); }
    float random1Df() override { return rng.uniformFloat(); }
    float2& random2Df(float2& out) override { return pair(out); }
    float3& random3Df(float3& out) override { return lastFirst(out, &RandomManager::random1Df); }
    float4& random4Df(float4& out) override { return lastFirst(out, &RandomManager::random1Df); }
    double random1D() override { return rng.uniformDouble(); }
    double2& random2D(double2& out) override { return pair(out); }
    double3& random3D(double3& out) override { return lastFirst(out, &RandomManager::random1D); }
    double4& random4D(double4& out) override { return lastFirst(out, &RandomManager::random1D); }

protected:
    // One call of `draw` per component, the last component first.
    template <class V, class T>
    V& lastFirst(V& out, T (RandomManager::*draw)()) {
        if constexpr (requires { out.w; }) out.w = (this->*draw)();
        out.z = (this->*draw)();
        out.y = (this->*draw)();
        out.x = (this->*draw)();
        return out;
    }

    // Two steps: the second output is the first component.
    float2& pair(float2& out) {
        out.y = rng.uniformFloat();
        out.x = rng.uniformFloat();
        return out;
    }
    double2& pair(double2& out) {
        out.y = rng.uniformDouble();
        out.x = rng.uniformDouble();
        return out;
    }
};

}  // namespace hl::korvel
