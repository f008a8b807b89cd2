/*
 * Turns a light node into a cone of light with a soft rim. update() reduces the node to two
 * cosines, a power and a unit, and the rest of the class reads these. Light samples and emitted
 * paths share coneRadiance(), while a surface hit takes two steps: storeHitEmission() fills the
 * payload and hitRadiance() later reads it behind the cone test. sampleEmission() and
 * emissionPdf() both work from outerCos and have to change together.
 */
#include "korvel/core/lights/emitter_cone.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

EmitterCone::EmitterCone(const korvel_sdk::Node& lightNode) : Emitter(lightNode) { update(); }

void EmitterCone::update() {
    updateCommon();
    // Both angles are full angles in degrees. A positive penumbra widens the cone and a negative
    // one eats into it: aperture 40 with penumbra 5 gives outer 50 and inner 40, with penumbra -5
    // outer 40 and inner 30.
    const double a = std::clamp(node.input("aperture").asReal(), 0.01, 179.99);
    const double p = std::clamp(node.input("penumbra").asReal(), -a, 179.99);
    double outer = a, inner = a + 2.0 * p;
    if (p > 0) {
        outer = a + 2.0 * p;
        inner = a;
    }
    // The sums can leave the range again, as aperture 170 with penumbra 20 gives 210, so both are
    // clamped a second time.
    outer = std::clamp(outer, 0.01, 179.99);
    inner = std::clamp(inner, 0.01, 179.99);
    colorInput = node.hasInput(hl::String("color")) ? node.input("color") : korvel_sdk::Input();
    conePower = float(node.input("multiplier").asReal() * node.input("intensity").asReal() * 4.0);
    // Both branches write the unit and the flag, so a repeated update() leaves nothing of the
    // earlier choice.
    if (node.input("output").asString().compareNoCase(hl::String("scaleByArea")) == 0) {
        unit = kUnitLux;
        emitterFlags &= uint16_t(~kPowerPerLight);
    } else {
        unit = kUnitLumen;
        emitterFlags |= kPowerPerLight;
    }
    // Dividing by 360 instead of 180 halves the full angle. The wider cone has the smaller cosine,
    // hence outerCos <= innerCos.
    outerCos = float(std::cos(outer * M_PI / 360.0));
    innerCos = float(std::cos(inner * M_PI / 360.0));
    setShadingRecordSize(true);
}

bool EmitterCone::insideOuterCone(float t) const {
    // The second term is the uniform density over the cone's solid angle, with the same cut-off as
    // emissionPdf().
    return t >= outerCos && 0.15915494f / (1.0f - outerCos) >= 1e-6f;
}

float EmitterCone::penumbra(float t) const {
    if (!insideOuterCone(t)) return 0;
    // Without a penumbra the cosines are equal, and the first test keeps the ramp from dividing by
    // zero. With outerCos 0.90 and innerCos 0.94, t = 0.92 gives x = 0.5 and a factor of 0.25.
    if (outerCos < innerCos && t < innerCos) {
        const float x = (t - outerCos) / (innerCos - outerCos);
        return x * x;
    }
    return 1;
}

void EmitterCone::coneRadiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& w,
                               const float3& n, const Instance* instance, EvalRecord* ctx) const {
    const float t = dot(w, n);
    // Written as a negated comparison, the power test also rejects NaN.
    if (!insideOuterCone(t) || !(whitePower > 1e-9)) {
        out = Spectral8::splat(0.0f);
        return;
    }
    const float v = penumbra(t) * conePower * perLightScale(instance);
    float3 c = {colorR, colorG, colorB};
    if (ctx && instance && colorInput.connected()) {
        // A connected colour is a pattern projected through the cone.
        const Frame f(n);
        // At the rim the part of `w` across the axis has the length sin(half angle), so `e`
        // stretches the cone to -1..1. For a half angle of 30 degrees e is 2, and a component of
        // 0.25 lands at 0.75. The clamp catches rounding past the rim.
        const float e = 1.0f / std::sqrt(1.0f - outerCos * outerCos);
        constexpr float kLimit = 0.99999994f;
        const float s = (std::clamp(e * dot(w, f.tangent), -kLimit, kLimit) + 1.0f) * 0.5f;
        const float r = (std::clamp(e * dot(w, f.bitangent), -kLimit, kLimit) + 1.0f) * 0.5f;
        UvSet uvs;
        // Every UV set gets the same coordinates, so the pattern lands alike whichever set it
        // reads.
        for (auto& uv : uvs.uv) {
            uv[0] = s;
            uv[1] = r;
        }
        setupEvalCtx(*ctx, *instance, colorInput, &uvs, false);
        c = evalRgb(*ctx);
    }
    out = spectralColor(wavelengths, c.x, c.y, c.z) * float(kInvPi / whiteLuminance * v);
}

void EmitterCone::storeHitEmission(ShadingPoint& sp, const float3&) const {
    Spectral8& emission = sp.payloadAs<EmissionPayload>()->emission;
    if (whitePower > 1e-9) {
        emission = spectralColor(*sp.wavelengths, colorR, colorG, colorB) *
                   float(kInvPi / whiteLuminance * conePower);
    } else {
        emission = Spectral8::splat(0.0f);
    }
}

void EmitterCone::hitRadiance(Spectral8& out, const ShadingPoint& sp, const float3& rayDir) const {
    // The ray runs towards the light, so its negation is the leaving direction that the cone test
    // expects.
    if (insideOuterCone(-dot(sp.normal, rayDir))) {
        out = sp.payloadAs<EmissionPayload>()->emission;
    } else {
        out = Spectral8::splat(0.0f);
    }
}

void EmitterCone::sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                 const LightSample& sample) const {
    coneRadiance(out, wavelengths, -sample.direction, sample.lightNormal, sample.instance,
                 sample.evalCtx);
}

void EmitterCone::emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                  const EmitterVertex& vertex, const double3& w) const {
    coneRadiance(out, wavelengths, {float(w.x), float(w.y), float(w.z)}, vertex.normal,
                 vertex.instance, vertex.evalCtx);
}

double EmitterCone::sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                                   double3& direction, const Frame& frame, double u0,
                                   double u1) const {
    origin = point;
    return sampleUniformCone(weight, direction, frame, outerCos, u0, u1);
}

double EmitterCone::emissionPdf(const double3& localDir, const double3&, const Frame&) const {
    // localDir.z is the cosine to the frame's normal. For outerCos 0.5 the density is 1 / pi,
    // about 0.318, everywhere inside.
    if (localDir.z < double(outerCos)) return 0;
    const double d = 1.0 / (2.0 * M_PI * (1.0 - double(outerCos)));
    return d >= 1e-6 ? d : 0.0;
}

bool EmitterCone::prepareLightSample(ConeFootprint& cone, const float3& point,
                                     const Instance& instance) const {
    // Cleared first, so that the early return does not leave an old footprint marked valid.
    cone.valid = 0;
    if (!instance.intersector) return true;
    return instance.intersector->withinSpread(cone, point, outerCos, instance);
}

}  // namespace hl::korvel
