#pragma once

// What the legacy solver's own source files share: short names for its path records and the
// limits below which a density or a medium's length counts as none. Included by those files
// only: the names go into each file's unnamed namespace, where they hide the render core's
// records of the same names, as the files' own declarations would.
#include <cmath>

#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/reko/connection.h"
#include "korvel/core/reko/guiding.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/instance.h"

namespace hl::korvel {
namespace {

using reko::BlockRecord;
using reko::Connection;
using reko::ConnectionEnd;
using reko::LobeSample;
using reko::MediumRecord;
using reko::SampleList;
using reko::ScatterRecord;
using reko::ScratchBlock;
using reko::Vertex;

/// A sampled density below this is not followed.
constexpr double kMinDensity = 1e-6;
/// A medium crossed over less than this length does not attenuate.
constexpr double kMinMediumLength = 1e-12;
/// Surfaces one shadow segment may meet, counted or passed; beyond them it is blocked.
constexpr uint32_t kMaxShadowHits = 1024;

inline bool isMedium(const Vertex& v) { return v.type == Vertex::kMedium; }

/// Whether some channel of `s` is more than nothing.
inline bool carriesLight(const Spectral8& s) {
    for (int i = 0; i < 8; ++i)
        if (std::fabs(s[i]) > 1e-20f) return true;
    return false;
}

/// Whether `m` is a volume's material. Only a volume's material has no sides: the others are
/// not asked for their kind.
inline bool isVolumeMaterial(const Material* m) {
    return m && m->sides == 0 && m->isVolumetric();
}

/// Whether a fully covering face of `m` may let a segment through straight: a bare dielectric
/// of the legacy material (its own index, no film), which a path crosses undeviated and with
/// nothing reflected where the indices on its two sides agree. The crossing checks the indices.
inline bool mayPassStraight(const Material& m) {
    const auto* layered = dynamic_cast<const MaterialLayer*>(&m);
    if (!layered || layered->layerNode || m.opacityConnected || m.opacity < 1) return false;
    const MaterialSubstrate& s = layered->substrate;
    const MicrofacetGGX& f = s.bsdf.microfacet;
    return s.activeBsdf == &s.bsdf && s.bsdf.transmits() && !s.bsdf.hasFixedIor() &&
           !(f.filmColumns != 0 && f.filmTc.size != 0);
}

/// Whether a vertex takes light connections: a surface vertex, or a medium vertex inside a
/// volume or a body's scattering medium. A random-walk subsurface's (chromatic) walk takes none.
/// Its segment crosses only the faces a path crosses straight (a volume's boundary, a face
/// between two media of one index it leaves by); it stops at one that bends the light it
/// stands for.
inline bool takesLightConnections(const Vertex& v) {
    if (v.type != Vertex::kMedium) return true;
    const reko::MediumRecord& m = v.incoming.medium;
    return isVolumeMaterial(m.material) || (m.material && !m.chromatic);
}

/// Whether a vertex takes a connection to the camera: a surface vertex, or a medium vertex
/// inside a volume, whose boundary a camera segment enters straight. A camera segment entering
/// a body stops at its face, so a point of a body's medium takes none.
inline bool takesCameraConnections(const Vertex& v) {
    return v.type != Vertex::kMedium || isVolumeMaterial(v.incoming.medium.material);
}

/// Whether a path draws free flights in the medium `m` (a volume's medium, scattering or not,
/// whose boundary always has a scattering colour, or any scattering one) rather than only
/// attenuating there. A camera path that reaches a light through it drops the hit, and its
/// light connections carry that light: the weights leave that strategy out.
inline bool dropsLightHits(const MediumRecord& m) {
    return m.scattering || isVolumeMaterial(m.material);
}

/// The light point of a sample as the emitter evaluates it. When the emitter's colour is
/// connected and `shading` is given, the light's surface fills `uvs` and `shading` at the point
/// as at a hit, and the emission reads its inputs there; otherwise it reads their constants.
/// `uvs` must live as long as the vertex is evaluated.
inline EmitterVertex emitterVertexOf(const LightSample& light, UvSet* uvs = nullptr,
                                     EvalRecord* shading = nullptr) {
    EmitterVertex ev;
    ev.instance = light.instance;
    ev.normal = light.lightNormal;
    ev.uv[0] = light.uv[0];
    ev.uv[1] = light.uv[1];
    ev.element = light.element;
    if (shading && uvs && light.emitter && light.emitter->isColorConnected() && light.instance &&
        light.instance->intersector) [[unlikely]] {
        light.instance->intersector->hitUvs(*uvs, light.lightNormal, light.uv[0], light.uv[1],
                                            light.element);
        setupEvalCtx(*shading, *light.instance, korvel_sdk::Input(), uvs, false);
        ev.evalCtx = shading;
    }
    return ev;
}

}  // namespace
}  // namespace hl::korvel
