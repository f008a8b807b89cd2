#pragma once

#include <cmath>

#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/light_selection.h"
#include "korvel/core/vantor/cpu/solver.h"

// Closure sampling, inline so that the continuation stage samples a plain Lambert without a
// call; `Solver::sampleClosure` is built from the same pieces.
namespace hl::korvel::vantor::cpu {

// Marks a path that a smooth glass turns (refracts or reflects) after a vertex that sampled
// lights, when shadow rays look through the glass (as the shadow stage decides: it casts no
// shadow, or is seen by paths and catches none). That vertex's shadow rays brought the light
// behind the glass, its transmitted shadow; the mark lasts until the next such vertex.
inline void noteGlass(PathState& path) {
    const uint32_t f = path.instance->renderFlags;
    const uint32_t seen = kPathVisible | kVisibleToIndirect;
    const bool lookedThrough =
        !(f & kCastShadows) || ((f & seen) == seen && !(f & kCaptureShadows));
    if (lookedThrough && std::fabs(path.previous.glossiness) <= 0.995f &&
        !(path.flags & kPathUnconnected) &&
        (path.previous.lightFlags & (kLightSurfaceTest | kLightPointTest)))
        path.flags |= kPathThroughGlass;
}

// The body of sampleClosure around the lobe's own sampling, `sampleLobe(s, sp)`: inlined for
// the plain Lambert, whose constant fields then fold away, and for every other material.
template <class SampleLobe>
[[gnu::always_inline]] inline bool sampleClosureWith(Solver& solver, PathState& path,
                                                     ShadingRecord& record,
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
    path.transmissionEta = s.enteredEta;
    path.glossiness = s.smoothness;
    path.dispersionWavelength = s.wavelengthIndex;
    path.closure = s.shadingPoint ? s.shadingPoint : &sp;
    // a failed sample may leave its weight unwritten
    if (!(s.pdf >= 1e-6f)) return false;
    path.weight = s.weight;
    const ShadingPoint& frame = *path.closure;
    float3 d = frame.tangent * s.direction.x + frame.bitangent * s.direction.y +
               frame.normal * s.direction.z;
    if (s.smoothness == -1) {
        // No vertex here: a pass-through goes straight on, a smooth refraction turns the path.
        if (dot(d, rayDir) >= 0.9999995f * std::sqrt(dot(rayDir, rayDir))) {
            path.direction = rayDir;
        } else {
            path.direction = d;
            if (s.enteredEta) solver.collapseWavelength(path, frame);
            noteGlass(path);
        }
        return true;
    }

    if (std::fabs(s.smoothness) > 0.995f && (material->sides & Material::kTransmits))
        noteGlass(path);
    path.flags =
        uint16_t(s.unconnected ? path.flags | kPathUnconnected : path.flags & ~kPathUnconnected);
    // Only a coat rough enough for light connections marks the point, and no way through such a
    // coat turns the path without a vertex.
    const bool distantConnected = (frame.flags & ShadingPoint::kConnectsFromInside) != 0;
    path.flags = uint16_t(distantConnected ? path.flags | kPathDistantConnected
                                           : path.flags & ~kPathDistantConnected);
    path.previous.drawnPdf = distantConnected ? s.drawnPdf : 1.0f;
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

/// `Solver::sampleClosure` for a plain Lambert: the path's own manager draws inline instead of
/// through the interface.
[[gnu::always_inline]] inline bool sampleLambertClosure(Solver& solver, PathState& path,
                                                        ShadingRecord& record) {
    const auto* lambert = static_cast<const MaterialLambert*>(path.material);
    return sampleClosureWith(solver, path, record, [&](ScatterSample& s, ShadingPoint& sp) {
        lambert->sampleWith(s, path.random, sp);
    });
}

}  // namespace hl::korvel::vantor::cpu
