#pragma once

#include <cstdint>

#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/vantor/cpu/radical_inverse.h"

namespace hl::korvel {

/// The CPU solver's per-path sampler: the sample* operations draw the next low-discrepancy
/// dimensions of sample `sampleIndex` while they last (Dims of them), then PCG32; every other
/// operation draws from `rng` only and leaves `dimension` alone. `tables` is bound by the render
/// thread before the first draw; one thread only.
template <uint32_t Dims>
class VantorRandomManager final : public StandardRandomManager {
    static_assert(Dims <= vantor::cpu::kRadicalInverseDimensions, "the tables hold 256 dimensions");

public:
    VantorRandomManager() : StandardRandomManager(PcgRng().state, PcgRng().inc) {}

    uint64_t sampleIndex = 0;
    uint32_t dimension = 0;
    const vantor::cpu::RadicalInverseTables* tables = nullptr;

    double sample1D() override { return step(); }
    double2& sample2D(double2& out) override {
        out.y = step();
        out.x = step();
        return out;
    }
    float sample1Df() override { return stepFloat(); }
    float2& sample2Df(float2& out) override {
        if (dimension + 1 < Dims) {
            // Both dimensions in one table call.
            const auto pair = vantor::cpu::scrambledRadicalInverseFloatPair(tables->digits.data,
                                                                            dimension, sampleIndex);
            dimension += 2;
            out.y = pair.first;
            out.x = pair.second;
            return out;
        }
        out.y = stepFloat();
        out.x = stepFloat();
        return out;
    }
    float3& random3Df(float3& out) override {
        out.z = rng.uniformFloat();
        out.y = rng.uniformFloat();
        out.x = rng.uniformFloat();
        return out;
    }

    /// A 1-D draw whose value may go unused: `defer1Df` takes the dimension as `sample1Df`
    /// would, `deferredValue` gives what `sample1Df` would have returned. Past the table
    /// dimensions the draw is made at once, so that PCG32 keeps its order.
    struct DeferredDraw {
        uint32_t dimension;  ///< Dims once the value is known
        float value;
    };
    DeferredDraw defer1Df() {
        if (dimension < Dims) return {dimension++, 0.0f};
        return {Dims, rng.uniformFloat()};
    }
    /// Keeps the value in `d`: a draw asked for again (a light per sample of a vertex) does not
    /// walk the digits again.
    float deferredValue(DeferredDraw& d) const {
        if (d.dimension < Dims) {
            d.value = vantor::cpu::scrambledRadicalInverseFloat(tables->digits.data, d.dimension,
                                                                sampleIndex);
            d.dimension = Dims;
        }
        return d.value;
    }

private:
    double step() {
        if (dimension < Dims) {
            return vantor::cpu::scrambledRadicalInverse(tables->digits.data, dimension++,
                                                        sampleIndex);
        }
        return rng.uniformDouble();
    }

    float stepFloat() {
        if (dimension < Dims) {
            return vantor::cpu::scrambledRadicalInverseFloat(tables->digits.data, dimension++,
                                                             sampleIndex);
        }
        return rng.uniformFloat();
    }
};

}  // namespace hl::korvel
