#pragma once

#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/materials/material_layer.h"
#include "layered_fixture.h"

namespace korvel_test {

/// One or two layered shading points of the legacy solver on the plane z = 0, and the walk that
/// prepares their sampling.
class LayeredHitFixture : public LayeredFixture {
protected:
    static void SetUpTestSuite() {
        LayeredFixture::SetUpTestSuite();
        hl::korvel::loadInternalBsdfData();
    }

    hl::korvel::ShadingPoint& point(int k = 0) { return slots[k].point; }
    hl::korvel::LayerShadingState& state(int k = 0) {
        return *point(k).payloadAs<hl::korvel::LayerShadingState>();
    }

    void reset(int k = 0) {
        slots[k] = {};
        hl::korvel::ShadingPoint& p = point(k);
        p.normal = {0, 0, 1};
        p.tangent = {1, 0, 0};
        p.bitangent = {0, 1, 0};
        p.evalCtx = &record;
        p.wavelengths = &wavelengths();
    }
    bool setUp(const hl::korvel::Material& m, float3 wo, int k = 0,
               hl::korvel::RandomManager* r = nullptr, const hl::korvel::Spectral8* etaTo = nullptr,
               const hl::korvel::Spectral8* etaFrom = nullptr) {
        reset(k);
        return m.setupShading(point(k), r ? *r : rng, wo, {0, 0, 1}, etaFrom ? etaFrom : &air,
                              etaTo, 3, false);
    }
    hl::korvel::BidirSampleList list(hl::korvel::RandomManager& r) {
        hl::korvel::BidirSampleList l;
        l.sampler = &r;
        l.u1 = 0.3;
        l.u2 = 0.6;
        l.checkCosine = 1;
        return l;
    }
    /// The walk of a hit seen from wo; false when the set-up or the walk gave nothing.
    bool walk(const hl::korvel::MaterialLayer& m, float3 wo, hl::korvel::RandomManager& r) {
        if (!setUp(m, wo, 0, &r)) return false;
        hl::korvel::BidirSampleList l = list(r);
        m.beginSampling(l, point());
        return point().wavelengths != nullptr;
    }
    hl::korvel_sdk::Node scatteringNode(double albedo) {
        hl::korvel_sdk::Node s = make("scattering");
        setReal(s, "albedo", albedo);
        return s;
    }

    const hl::korvel::Spectral8 air = hl::korvel::Spectral8::splat(1);
    hl::korvel::ShadingPointSlot<4096> slots[2];
};

}  // namespace korvel_test
