// Camera path evaluation: the walk over a pixel sample's camera path that adds, vertex by
// vertex, the environment it escaped to, the emitters it hit, its light connections and caustic
// photon estimates and, in bpt, its connections to the light path.
#include <algorithm>
#include <cmath>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

using reko::ScatterRecord;
using reko::Subpath;
using reko::Vertex;

float3 toFloat(const double3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The environment radiance of visibility class `cls` along `direction`; zero without one.
Spectral8 environmentRadiance(const Scene& scene, uint32_t cls, const WavelengthSet& wavelengths,
                              const double3& direction, const float2& raster) {
    Spectral8 out = Spectral8::splat(0.0f);
    const Environment* environment = scene.environment.roles[cls & 3];
    if (environment)
        environment->radiance(out, wavelengths, toFloat(direction), raster,
                              EnumTypeIllumination(cls & 3));
    return out;
}

// The emitter behind an emitter vertex's material; null for the other materials.
const Emitter* emitterOf(const Vertex& v) {
    return v.material && v.material->isEmitter() ? static_cast<const Emitter*>(v.material)
                                                 : nullptr;
}

// Blend of a lobe's glossiness between the rough and the glossy factor: 0 up to 0.55, 1 from
// 0.75, quadratic between.
float glossyBlend(float g) {
    if (g <= 0.55f) return 0;
    if (g >= 0.75f) return 1;
    return (g - 0.55f) * (g - 0.55f) * 25.000006f;
}

// The weight of an emitter that does not illuminate: no strategy but the camera path's own can
// reach it, and it shows only where it is seen, straight from the camera or along a
// near-specular path (faded in over glossiness 0.975 to 1), as on the main solver.
double illuminationOffWeight(const Vertex& v) {
    const ScatterRecord& r = v.effectiveRecord();
    const Vertex* u = r.scatteringVertex;
    if (!u || u->type == Vertex::kCamera || std::fabs(r.glossiness) > 0.995f) return 1;
    return std::clamp((r.glossiness - 0.975f) * 40.00004f, 0.0f, 1.0f);
}

}  // namespace

Spectral8 Reko::evaluateCameraPath(RekoThread& worker) {
    Spectral8 sum = Spectral8::splat(0.0f);
    Subpath& path = worker.cameraPath;
    if (path.count == 0 || path.vertices[0].childCount != 1) return sum;
    // The walk replays the list from the camera, which may sit inside volumes.
    if (!path.interior.assign(path.startInterior)) return sum;
    evaluateVertex(worker, path.vertices[path.vertices[0].children[0]], sum);
    return sum;
}

void Reko::evaluateVertex(RekoThread& worker, Vertex& v, Spectral8& sum) {
    const VertexEstimate estimate = vertexEstimate(worker, v);
    if (estimate.contributed) sum += estimate.value;
    Subpath& path = worker.cameraPath;
    if (v.type != Vertex::kEmitter) {
        replayInterior(path, v, false);
        if (mode == kModeBpt) {
            const Subpath& light = worker.lightPath;
            if (light.count > 0 && light.vertices[0].childCount == 1)
                connectTree(sum, worker, v, light.vertices[light.vertices[0].children[0]],
                            estimate.causticUsed);
        }
    }
    for (uint32_t i = 0; i < v.childCount; ++i) {
        Vertex& c = path.vertices[v.children[i]];
        if (coreScene) replayCrossing(path, *coreScene, v, c);
        evaluateVertex(worker, c, sum);
    }
}

Reko::VertexEstimate Reko::vertexEstimate(RekoThread& worker, Vertex& v) {
    VertexEstimate e;
    const uint32_t d = v.depth;
    // With uniqueUnion only the contributions of one camera depth and one light depth count.
    const auto kept = [&](uint32_t lightDepth) {
        return !uniqueUnion ||
               (d == depthImportanceContribution && depthRadianceContribution == lightDepth);
    };
    if (v.type == Vertex::kDeferred || !coreScene) return e;
    if (v.flags & Vertex::kEscaped) {
        // At the path's own wavelengths, as for a dome seen directly: the pass counter's record
        // differs from the pixel sample's once a pixel's count is not the pass count.
        if (!kept(0) || !worker.wavelengths) return e;
        e.value = environmentRadiance(*coreScene, v.incoming.visibilityClass(), *worker.wavelengths,
                                      v.incoming.direction, worker.raster);
    } else if (v.type == Vertex::kEmitter) {
        if (!kept(0) || !emitterHit(e.value, worker, v, v.incoming.flags & 3)) return e;
    } else {
        if (d >= maxPathDepth || !kept(1)) return e;
        nextEvent(e.value, worker.link, worker, v, v.random[1], v.random[2], v.random[0]);
        // Photons also serve a rough surface the camera sees directly: light tracing alone
        // finds its caustic ever more rarely as the scene's bound grows. The light path's splat
        // of its photon vertex and the emitter hits through that caustic's chain count for
        // nothing then (see splatToCamera and causticTest).
        if (v.type != Vertex::kMedium &&
            ((v.flags & (Vertex::kReflectionClass | Vertex::kRefractionClass)) ||
             v.seenDirectly()) &&
            v.material && v.material->maxSmoothness <= 0.55f) {
            e.causticUsed = true;
            e.value += causticEstimate(worker, v, worker.raster) * v.throughput;
        }
        // The next-event estimate carries the vertex throughput itself.
        e.contributed = true;
        return e;
    }
    e.value *= v.throughput;
    if (settings.rrGuiding) worker.shallowestDepth = std::min(worker.shallowestDepth, d);
    e.contributed = true;
    return e;
}

bool Reko::emitterHit(Spectral8& out, RekoThread& worker, Vertex& v, uint32_t cls) {
    out = Spectral8::splat(0.0f);
    const ScatterRecord& in = v.incoming;
    // Through a medium that draws free flights the light connections carry a hit's light, but
    // only where one could have been made. So a light the camera sees straight through one keeps
    // its hit, and so does every hit of the mode without connections, and every hit from a
    // vertex whose connections could not have reached that light: a near-specular one (a
    // mirror, smooth glass), one that takes no connections (a medium behind a refracting
    // boundary), or a light outside its selection or not sampled as one. Light tracing's hits
    // weigh nothing: it keeps dropping them before the draw below.
    if (!coreScene) return false;
    if (in.medium.scattering && !v.seenDirectly() && mode != kModePpt &&
        (mode == kModeLt || hitHasConnection(v)))
        return false;

    // Soft bounce limits: a hit beyond them counts with probability 1 - e^2. The draw is made
    // for every hit, so that the sample's later draws do not depend on the limits.
    RandomManager& draws = worker.draws ? *worker.draws : worker.sampler;
    const double x = draws.sample1D();
    const float excess = std::max(0.0f, in.bounces[0] - float(settings.bouncesDiffuse)) +
                         std::max(0.0f, in.bounces[1] - float(settings.bouncesSpecular));
    const double p = double(excess) * excess;
    if (p > 0 && x < p) return false;

    const double3& dir = in.direction;
    const float3& n = v.geometricNormal;
    if (!(n.x * dir.x + n.y * dir.y + n.z * dir.z <= -1e-6)) return false;

    const Emitter* emitter = emitterOf(v);
    Spectral8 emission = Spectral8::splat(0.0f);
    if ((v.flags & Vertex::kNoGeometry) && !v.environment) {
        // At the path's own wavelengths, whose record turns its channels into XYZ: the record of
        // the render's sample count (one for every pixel of a pass) shifted the colour of a dome
        // seen directly.
        if (!worker.wavelengths) return false;
        emission = environmentRadiance(*coreScene, cls, *worker.wavelengths, dir, worker.raster);
    } else {
        if (!emitter || !v.scratch) return false;
        emitter->hitRadiance(emission, v.scratch->point, toFloat(dir));
    }
    const uint16_t flags = emitter ? emitter->emitterFlags : 0;
    if (flags & Emitter::kSourceColor) emission *= worker.cameraPath.inverseImportance;

    double w = emitterHitCausticWeight(v);
    if (flags & Emitter::kIlluminationOff)
        w *= illuminationOffWeight(v);
    else if (!(flags & Emitter::kNoIlluminate))
        w *= emitterHitWeight(v, emission);
    if (!(w >= 1e-9)) return false;
    if (flags & Emitter::kPartialFractions) {
        const ScatterRecord& r = v.effectiveRecord();
        if (r.scatteringVertex && r.scatteringVertex->type != Vertex::kCamera) {
            const float t = glossyBlend(r.glossiness);
            w *= (1 - t) * emitter->diffuse + t * emitter->specular;
        }
    }
    out = emission * static_cast<float>(w);

    // Guiding: the emitter is known to light the block its parent shows in.
    const Subpath& path = worker.cameraPath;
    if (v.parentIndex < path.count) {
        const Vertex& parent = path.vertices[v.parentIndex];
        const LightRecord* light = v.instance ? v.instance->lightRecord : nullptr;
        if (parent.blockRecord && light && light->index >= 0 &&
            uint32_t(light->index) < reko::BlockRecord::kMaxEmitters) {
            const bool first = parent.parentIndex < path.count &&
                               path.vertices[parent.parentIndex].type == Vertex::kCamera;
            static_cast<reko::BlockRecord*>(parent.blockRecord)
                ->markKnown(!first, uint32_t(light->index));
        }
    }
    return true;
}

}  // namespace hl::korvel
