#include "korvel/core/lights/emitter_area.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/emitter_sampling.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/util/output_buffer.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

using namespace emitter_math;

namespace {

// The projector's cone test: 0 outside the cone or for a degenerate cone, else the factor.
template <class T>
T coneFactor(T cosW, T coneCos, bool focus) {
    constexpr T kInvTwoPi = T(0.15915494309189535);
    constexpr T kTwoPi = T(6.283185307179586);
    if (cosW < coneCos) return 0;
    const T d = kInvTwoPi / (T(1) - coneCos);
    if (!(d >= T(1e-6))) return 0;
    return focus ? d * kTwoPi : T(1);
}

// Whether the caller asks for the light's inputs at the sampled point and can have them.
bool wantsInputsAt(const LightSample& sample) {
    return (sample.flags & LightSample::kWantUv) && sample.evalCtx && sample.instance &&
           sample.instance->intersector;
}

// The luminance of a spectrum on the 256-sample grid by the render's own observer, whose y-bar
// the image's luminance follows; up to a constant factor.
double observerLuminance(const float* values) {
    double y = 0;
    for (int i = 0; i < kSpectralSamples; ++i)
        y += double(colorMatching(kSpectralStart + (kSpectralEnd - kSpectralStart) * float(i) /
                                                       float(kSpectralSamples - 1))
                        .y) *
             values[i];
    return y;
}

// The same of the spectrum a white emitter radiates: the emission rows' sum with no upper clamp
// (the white reference spectrum is clamped at 1 and reads 6 % darker).
double whiteEmitterLuminance() {
    static const double y = [] {
        float white[kSpectralSamples];
        for (int i = 0; i < kSpectralSamples; ++i)
            white[i] = std::max(kEmissionRed[i] + kEmissionGreen[i] + kEmissionBlue[i], 0.0f);
        return observerLuminance(white);
    }();
    return y;
}

}  // namespace

bool buildEmissionTable(float table[256], const math::Vec2d* pairs, uint64_t count,
                        bool unscaled) {
    std::fill(table, table + 256, 0.0f);
    if (count == 0) return true;
    const TabulatedSpectrum tab = Spectrum::fromPairs(pairs, count);
    Spectrum s;
    if (!s.resample(256, 380.0, 725.0, tab)) return false;
    fillSpectralTable(table, s);
    if (!unscaled) {
        // The white emitter's luminance by the observer the image is made with: an analytic
        // V(lambda) and the clamped white reference left a 2700 K emitter 9 % darker.
        const double lum = observerLuminance(table);
        const float k = lum != 0.0 ? float(whiteEmitterLuminance() / lum) : 0.0f;
        for (int i = 0; i < kSpectralSamples; ++i) table[i] *= k;
    }
    return true;
}

EmitterArea::EmitterArea(const korvel_sdk::Node& emitterNode) : Emitter(emitterNode) { update(); }

EmitterArea::~EmitterArea() {
    energyInput = korvel_sdk::Input();
    spdNode = korvel_sdk::Node();
    temperatureNode = korvel_sdk::Node();
}

void EmitterArea::update() {
    updateCommon();
    const korvel_sdk::Node projector = node.hasInput(hl::String("projector"))
                                           ? node.input("projector").asNode()
                                           : korvel_sdk::Node();
    energyInput = node.hasInput(hl::String("energy")) ? node.input("energy") : korvel_sdk::Input();
    energyConnected = energyInput.connected();
    energy = float(energyInput.asReal());

    projectorOn = 0;
    projectorCos = 0;
    if (!projector.isNull() && projector.type() == "emitterProjector") {
        projectorOn = 1;
        const double a = std::clamp(projector.input("aperture").asReal(), 0.1, 179.9999);
        projectorCos = float(std::cos(a * M_PI / 360.0));
        focusEnergy = projector.input("energy").asString().compareNoCase(hl::String("focus")) == 0;
    }

    temperatureNode = korvel_sdk::Node();
    spdNode = korvel_sdk::Node();
    if (colorInput.connected()) {
        const korvel_sdk::Node source = colorInput.output().node();
        if (source.isTypeOf(hl::String("temperature"))) {
            temperatureNode = source;
        } else if (source.isTypeOf(hl::String("spd"))) {
            spdNode = source;
        }
    }
    const korvel_sdk::Node spectral = !spdNode.isNull() ? spdNode : temperatureNode;
    tabulatedSpectrum = !spectral.isNull();
    if (!spectral.isNull()) {
        Vector<math::Vec2d> converted;
        const hl::BufRef buf =
            outputAsVec2dBuffer(spectral.output("outSpectrum"), nullptr, converted);
        const auto* pairs = static_cast<const math::Vec2d*>(buf.ptr);
        const uint64_t n = pairs ? buf.count : 0;
        // Pairs of a strided buffer are gathered first.
        Vector<math::Vec2d> packed;
        const uint64_t stride = buf.stride ? buf.stride : sizeof(math::Vec2d);
        if (n && (stride != sizeof(math::Vec2d) || buf.offset != 0)) {
            if (packed.create(n)) {
                const auto* base = static_cast<const unsigned char*>(buf.ptr) + buf.offset;
                for (uint64_t i = 0; i < n; ++i) {
                    packed[i] = *reinterpret_cast<const math::Vec2d*>(base + i * stride);
                }
                pairs = packed.data;
            }
        }
        buildEmissionTable(spectralTable, pairs, n, unit == kUnitSource);
    }

    if (node.hasInput(hl::String("falloff"))) {
        const hl::String f = node.input("falloff").asString();
        falloff = f == "linear"     ? kFalloffLinear
                  : f == "constant" ? kFalloffConstant
                                    : kFalloffQuadratic;
    }
    setShadingRecordSize(true);
}

double EmitterArea::projectorFactor(double cosW) const {
    if (!projectorOn) return 1.0;
    return coneFactor<double>(cosW, projectorCos, focusEnergy);
}

// Inline: every light sample's radiance takes both lookups.
[[gnu::always_inline]] inline Spectral8 EmitterArea::spectrumAt(const WavelengthSet& wavelengths,
                                                                EvalRecord* ctx) const {
    if (tabulatedSpectrum) return gatherSpectral8(wavelengths, spectralTable);
    const float3 c = colorAt(ctx);
    return spectralColor(wavelengths, c.x, c.y, c.z);
}

[[gnu::always_inline]] inline float EmitterArea::powerAt(const Instance* instance,
                                                         EvalRecord* ctx) const {
    float e = energy;
    if (energyConnected && ctx) {
        bindEvalInput(*ctx, energyInput);
        ctx->ctx.setForScalar(true);
        ctx->ctx.setForNormal(false);
        e = evalFloat(*ctx);
    }
    return e * perLightScale(instance) * unitFactor;
}

void EmitterArea::storeHitEmission(ShadingPoint& sp, const float3&) const {
    sp.payloadAs<EmissionPayload>()->emission =
        spectrumAt(*sp.wavelengths, sp.evalCtx) * powerAt(sp.instance, sp.evalCtx);
}

void EmitterArea::hitRadiance(Spectral8& out, const ShadingPoint& sp, const float3& rayDir) const {
    const Spectral8& emission = sp.payloadAs<EmissionPayload>()->emission;
    if (!projectorOn) {
        out = emission;
        return;
    }
    out = emission * float(projectorFactor(-dot(sp.normal, widen(rayDir))));
}

// The radiance of a sample once its projector factor `p` is known; `ctx` evaluates the
// light's inputs at the light point, null for their constants.
[[gnu::always_inline]] inline void EmitterArea::sampleRadianceWith(Spectral8& out,
                                                                   const WavelengthSet& wavelengths,
                                                                   const Instance* instance,
                                                                   EvalRecord* ctx, float p) const {
    const float alpha = opacityAt(ctx);
    if (alpha < 1e-9f) {
        out = Spectral8::splat(0.0f);
        return;
    }
    out = spectrumAt(wavelengths, ctx) * (powerAt(instance, ctx) * p * alpha);
}

// Apart, so that the common sample without evaluated inputs keeps a small frame.
[[gnu::noinline]] void EmitterArea::connectedSampleRadiance(Spectral8& out,
                                                            const WavelengthSet& wavelengths,
                                                            const LightSample& sample,
                                                            float p) const {
    UvSet uvs;  // the record refers to it
    sample.instance->intersector->hitUvs(uvs, sample.lightNormal, sample.uv[0], sample.uv[1],
                                         sample.element);
    EvalRecord* ctx = sample.evalCtx;
    setupEvalCtx(*ctx, *sample.instance, korvel_sdk::Input(), &uvs, false);
    sampleRadianceWith(out, wavelengths, sample.instance, ctx, p);
}

void EmitterArea::sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                 const LightSample& sample) const {
    // The common light, of constant colour and power and without a projector, takes no frame:
    // the table lookup and the evaluated inputs are apart.
    if (!projectorOn && !tabulatedSpectrum && !wantsInputsAt(sample)) {
        const float alpha = opacityAt(nullptr);
        if (alpha < 1e-9f) {
            out = Spectral8::splat(0.0f);
            return;
        }
        out = spectralColor(wavelengths, colorR, colorG, colorB) *
              (powerAt(sample.instance, nullptr) * alpha);
        return;
    }
    otherSampleRadiance(out, wavelengths, sample);
}

[[gnu::noinline]] void EmitterArea::otherSampleRadiance(Spectral8& out,
                                                        const WavelengthSet& wavelengths,
                                                        const LightSample& sample) const {
    float p = 1.0f;
    if (projectorOn) {
        p = coneFactor<float>(-dot(sample.lightNormal, sample.direction), projectorCos,
                              focusEnergy);
        if (p == 0.0f) {
            out = Spectral8::splat(0.0f);
            return;
        }
    }
    // The light's inputs are evaluated at the light point only when the caller asks for it;
    // without a record each lookup is its constant.
    if (wantsInputsAt(sample)) {
        connectedSampleRadiance(out, wavelengths, sample, p);
        return;
    }
    sampleRadianceWith(out, wavelengths, sample.instance, nullptr, p);
}

void EmitterArea::emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                  const EmitterVertex& vertex, const double3& w) const {
    const double p = projectorFactor(dot3(vertex.normal, w));
    if (p == 0.0) {
        out = Spectral8::splat(0.0f);
        return;
    }
    // A light coloured by a spectrum node emits that spectrum here too, as its samples do: the
    // RGB colour of the node lost the blue end of a flat spectrum.
    out = spectrumAt(wavelengths, vertex.evalCtx) *
          (powerAt(vertex.instance, vertex.evalCtx) * float(p));
}

double EmitterArea::sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                                   double3& direction, const Frame& frame, double u0,
                                   double u1) const {
    if (projectorOn) {
        origin = point;
        return sampleUniformCone(weight, direction, frame, projectorCos, u0, u1);
    }
    const double3 m = {sceneCenter[0], sceneCenter[1], sceneCenter[2]};
    const double r = sceneRadius;
    const double3 toCentre = sub(m, point);
    const double q = dot3(toCentre, toCentre);
    if (q >= 2.0 * r * r) {
        // Far from the scene: aim at the disk the scene's tangent cone cuts through its centre.
        const double h = r / std::sqrt(1.0 - r * r / q);
        return sampleTowardDisk(weight, origin, direction, point, frame, m, h, 1.0005 * r, u0, u1);
    }
    // Near or inside the scene: cosine-weighted hemisphere.
    const double cosT = std::sqrt(1.0 - u0);
    const double sinT = std::sqrt(u0);
    const double phi = 2.0 * M_PI * u1;
    const double3 n = widen(frame.normal), t = widen(frame.tangent), b = widen(frame.bitangent);
    direction =
        add(scale(n, cosT), add(scale(t, sinT * std::sin(phi)), scale(b, sinT * std::cos(phi))));
    origin = point;
    weight = Spectral8::splat(float(M_PI));
    return cosT / M_PI;
}

double EmitterArea::emissionPdf(const double3& localDir, const double3& point,
                                const Frame& frame) const {
    if (projectorOn) {
        if (double(projectorCos) > localDir.z) return 0;
        const double d = 1.0 / (2.0 * M_PI * (1.0 - double(projectorCos)));
        return d >= 1e-6 ? d : 0.0;
    }
    const double3 m = {sceneCenter[0], sceneCenter[1], sceneCenter[2]};
    const double r = sceneRadius;
    const double3 v = sub(point, m);
    const double q = dot3(v, v);
    // The same law and the same switch as `sampleEmission`.
    if (q >= 2.0 * r * r) {
        if (localDir.z < kMinLeavingCosine) return 0;
        const double h = r / std::sqrt(1.0 - r * r / q);
        return towardDiskDensity(worldFromLocal(frame, localDir), point, m, h);
    }
    return float(localDir.z) > 0.0f ? localDir.z / M_PI : 0.0;
}

float EmitterArea::emissionConeCos() const {
    return projectorOn ? std::min(projectorCos, 0.994f) : 0.0f;
}

bool EmitterArea::prepareLightSample(ConeFootprint& cone, const float3& point,
                                     const Instance& instance) const {
    cone.valid = 0;
    if (projectorCos >= 0.087156f && instance.intersector && instance.intersector->hasSpreadTest) {
        return instance.intersector->withinSpread(cone, point, projectorCos, instance);
    }
    return true;
}

}  // namespace hl::korvel
