#include <algorithm>
#include <cmath>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {

float3 featureAlbedo(const Material* material, const ShadingRecord& record) {
    if (!material || !record.point.wavelengths) return {1, 1, 1};
    const WavelengthSet& set = *record.point.wavelengths;
    // A plain Lambert's albedo is its payload: read in place, without the virtual call.
    if (material->plainLambert)
        return xyzToLinearSrgb(spectralToXyz(set, MaterialLambert::albedoAt(record.point)));
    Spectral8 albedo;
    if (!material->albedo(albedo, record.point)) return {1, 1, 1};
    return xyzToLinearSrgb(spectralToXyz(set, albedo));
}

void sampleFreeFlight(PathState& path, const MediumEntry& medium, float a, float b) {
    Spectral8 weights = path.throughput * medium.albedo;
    const float total = sumOf(weights);
    weights = total > 1e-16f ? weights * (1.0f / total) : Spectral8::splat(0.125f);
    path.selectionWeights = weights;
    path.freeFlight = 0;  // none unless one is sampled below
    int j = 0;
    for (float running = weights[0]; running < a && j < 7;) running += weights[++j];
    const float sigma = medium.coefficientA[j];
    if (sigma > kSmallestNormal) {
        const float d = -std::log(1.0f - b) / sigma;
        path.freeFlight = d;
        path.ray.ray.tfar = d;
    }
}

float Solver::survivalProbability(const Spectral8& weights, float pathGlossiness, float boost,
                                  uint32_t vertexCount) {
    return survivalOf(weights, pathGlossiness, boost, vertexCount);
}

void Solver::collapseWavelength(PathState& path, const ShadingPoint&) {
    // The closures report a dispersing lobe by its wavelength alone, so it disperses for sure.
    const uint8_t k = path.dispersionWavelength;
    if (k == 255 || k > 7 || (path.flags & kPathSingleWavelength)) return;
    path.flags |= kPathSingleWavelength;
    const float kept = 8.0f * path.weight[k];
    path.weight = Spectral8::splat(0.0f);
    path.weight.set(k, kept);
}

namespace {

// The body of sampleClosure around the lobe's own sampling, `sampleLobe(s, sp)`: inlined for
// the plain Lambert, whose constant fields then fold away, and for every other material.
template <class SampleLobe>
bool sampleClosureWith(Solver& solver, PathState& path, ShadingRecord& record,
                       SampleLobe&& sampleLobe) {
    ShadingPoint& sp = record.point;
    const Material* material = path.material;
    const float presence = sp.opacity;
    const float3 rayDir{path.ray.ray.dir[0], path.ray.ray.dir[1], path.ray.ray.dir[2]};

    // The surface is not there for this path: it goes straight on.
    if (material->isEmitter() || presence < 1e-9f ||
        (presence < 1.0f && !(path.random.sample1Df() < presence))) {
        path.pdf = 1.0f - presence;
        path.weight = Spectral8::splat(1.0f);
        path.transmissionEta = nullptr;
        path.direction = rayDir;
        path.dispersionWavelength = 255;
        path.glossiness = -1;
        path.closure = &sp;
        return true;
    }

    ScatterSample s;
    sampleLobe(s, sp);
    path.pdf = s.pdf;
    path.weight = s.weight;
    path.transmissionEta = s.enteredEta;
    path.glossiness = s.smoothness;
    path.dispersionWavelength = s.wavelengthIndex;
    path.closure = s.shadingPoint ? s.shadingPoint : &sp;
    if (!(s.pdf >= 1e-6f)) return false;
    if (s.smoothness == -1) {
        path.direction = rayDir;
        return true;
    }

    const ShadingPoint& frame = *path.closure;
    float3 d = frame.tangent * s.direction.x + frame.bitangent * s.direction.y +
               frame.normal * s.direction.z;
    const float3& ng = record.hit.geometricNormal;
    float t = dot(d, ng);
    const bool transmits = s.enteredEta != nullptr;
    if (transmits) {
        solver.collapseWavelength(path, frame);
        t = -t;
    }
    if (t < 1e-6f) {
        // A glossy lobe that dips below the geometric surface is mirrored back above it.
        const float g = path.glossiness;
        const float side = transmits ? -1.0f : 1.0f;
        const float3 mirrored = d - ng * (2.0f * dot(d, ng));
        if (t <= -1e-6f && g >= 0.55f && side * dot(mirrored, frame.normal) >= 1e-6f &&
            side * dot(mirrored, ng) >= 1e-6f) {
            d = mirrored;
            if (g < 0.85f) path.weight *= 1.0f - (0.85f - g) * 3.3333335f;
        } else {
            path.pdf = 0;
            return false;
        }
    }
    path.direction = d;
    if (weightsVanish(path.weight)) {
        path.pdf = 0;
        return false;
    }
    path.pdf *= presence;
    return true;
}

}  // namespace

bool Solver::sampleClosure(PathState& path, ShadingRecord& record) {
    const Material* material = path.material;
    if (material->plainLambert) {
        // The path's own manager: its draws inline instead of through the interface.
        const auto* lambert = static_cast<const MaterialLambert*>(material);
        return sampleClosureWith(*this, path, record, [&](ScatterSample& s, ShadingPoint& sp) {
            lambert->sampleWith(s, path.random, sp);
        });
    }
    return sampleClosureWith(*this, path, record, [&](ScatterSample& s, ShadingPoint& sp) {
        material->sample(s, path.random, sp);
    });
}

}  // namespace hl::korvel::vantor::cpu
