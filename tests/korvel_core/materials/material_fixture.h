#pragma once

#include <gtest/gtest.h>

#include "../support/value_nodes.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/eval_record.h"

namespace korvel_test {

/// One shading point on the plane z = 0 seen from `wo`, with a wavelength set, an evaluation
/// record and a random-number source.
class MaterialFixture : public ValueNodes {
protected:
    using float3 = hl::korvel::float3;

    static void SetUpTestSuite() {
        ValueNodes::SetUpTestSuite();
        hl::korvel::ColorMatchingTable cmf(2);
        s_sampler.build(cmf.entries.data, 0);
    }

    void SetUp() override {
        ValueNodes::SetUp();
        resetPoint();
        hl::korvel::initEvalRecord(record);
    }

    void resetPoint() {
        slot = {};
        sp().normal = {0, 0, 1};
        sp().tangent = {1, 0, 0};
        sp().bitangent = {0, 1, 0};
        sp().evalCtx = &record;
        sp().wavelengths = &s_sampler.sets[3];
    }

    hl::korvel::ShadingPoint& sp() { return slot.point; }
    const hl::korvel::WavelengthSet& wavelengths() const { return s_sampler.sets[3]; }

    /// Set-up with the default indices, the geometric normal +z and no kept normal.
    bool setup(const hl::korvel::Material& m, float3 wo, float3 faceNormal = {0, 0, 1}) {
        return m.setupShading(sp(), rng, wo, faceNormal, &eta, nullptr, 255, false);
    }

    hl::korvel::Spectral8 eta = hl::korvel::Spectral8::splat(1.5f);
    hl::korvel::ShadingPointSlot<1024> slot;
    hl::korvel::EvalRecord record;
    hl::korvel::StandardRandomManager rng{0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL};

private:
    static inline hl::korvel::WavelengthSampler s_sampler;
};

}  // namespace korvel_test
