// Light paths: the start on a light, the extension with its photon, the splats to the camera;
// and the additions to the shared sample buffer.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/material_volumetric.h"
#include "korvel/core/reko/ray_spawn.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/reko_local.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::EmitterMap;
using reko::LobeSample;
using reko::MediumRecord;
using reko::ScatterRecord;
using reko::Subpath;
using reko::ThreadPhoton;
using reko::Vertex;
using reko::VisitedList;

}  // namespace

// The photon a light vertex leaves: its power's colour through each reflectance row, the way
// back to the light, its normals and position. A fit of the power to three rows (the emission
// rows, or a light's own spectrum times the reflectance rows) held no single wavelength and no
// light filtered by coloured glass: a prism's spectrum came back as three flat bands.
ThreadPhoton Reko::photonAt(const Vertex& v, const WavelengthSet& w) const {
    ThreadPhoton p;
    reko::photonColourOf(w, v.throughput, p.data.colour);
    const double3& d = v.incoming.direction;
    p.data.direction[0] = float(-d.x);
    p.data.direction[1] = float(-d.y);
    p.data.direction[2] = float(-d.z);
    p.data.facingNormal = reko::packNormal(v.facingNormal);
    p.data.geometricNormal = reko::packNormal(v.geometricNormal);
    p.position[0] = float(v.position.x);
    p.position[1] = float(v.position.y);
    p.position[2] = float(v.position.z);
    return p;
}

void Reko::replayCrossing(Subpath& path, const Scene& scene, const Vertex& v, const Vertex& child) {
    const ScatterRecord& r = child.incoming;
    if (r.flags & ScatterRecord::kNoInteriorChange) {
        turnBack(path, v);
        return;
    }
    crossInterior(path, scene, v, r.interiorEntry ? r.interiorEntry->interior : r.medium.interior);
}

bool Reko::startLightPath(RekoThread& worker) {
    Subpath& path = worker.lightPath;
    path.rewind();
    worker.photonMark = 255;
    worker.lightPathValue = 0;
    worker.emitterMapIndex = reko::kNone;
    worker.startMapCell = nullptr;
    if (!coreScene || !wavelengthTable || wavelengthTable->sets.size == 0) return false;
    LdsSystemReko2::Sampler& sampler = worker.sampler;

    // A light chosen uniformly and a point on it.
    LightSample& light = worker.lightSample;
    light = LightSample();
    double remainder = 0;
    const double uv[2] = {sampler.lightPairs[0].x, sampler.lightPairs[0].y};
    const LightRecord* record = sampleLight(light, remainder, sampler.lightSelection, uv);
    if (!record) return false;

    // Where in the light's domain the path starts: a cell of its start map when it has one.
    const double2 ab = sampler.lightPairs[1];
    double2 start = ab;
    double densityFactor = 1;
    uint32_t map = reko::kNone;
    if (settings.directionalGuiding && guiding.maps && record->index >= 0) {
        for (uint32_t k = 0; k < guiding.mapCount; ++k)
            if (guiding.maps[k].emitter == uint32_t(record->index)) map = k;
    }
    if (map != reko::kNone) {
        const EmitterMap& m = guiding.maps[map];
        uint32_t cell = 0;
        if (m.valid) {
            densityFactor = m.distribution.sample(static_cast<float>(remainder), cell);
            start = {((cell & 511) + ab.x) / 512.0, ((cell >> 9) + ab.y) / 512.0};
        } else {
            const auto column = std::min(uint32_t(ab.x * 512), 511u);
            const auto row = std::min(uint32_t(ab.y * 512), 511u);
            cell = row * 512 + column;
        }
        worker.emitterMapIndex = map;
        worker.startCell = cell;
        worker.startDensity = densityFactor;
        // The photon pass's starts have no camera sample to score them: they leave the
        // learned maps alone.
        if (worker.startMaps && !photonsOnly) {
            worker.startMapCell =
                worker.startMaps + (uint64_t(map) * EmitterMap::kCells + cell) * 2;
            worker.startMapCell[1] += 1;
        }
    }
    worker.startPosition = start;

    // The camera sample's own record: its connections and splats become XYZ with that
    // record's matrix. A light path traced without a camera sample takes the pass's.
    const WavelengthSet& wavelengths =
        worker.wavelengths ? *worker.wavelengths
                           : wavelengthTable->sets[passCounter % WavelengthSampler::kSetCount];
    worker.lightWavelengths = &wavelengths;
    Vertex& root = reko::appendRoot(path);
    if (!startLightSubpath(root, worker.record, sampler, worker.sampleList.sample, wavelengths,
                           light, start, densityFactor, &worker.lightShading, &worker.lightOrigin))
        return false;
    root.flags = 0;
    enterStartVolumes(worker, worker.record);
    return true;
}

void Reko::traceLightPath(RekoThread& worker, Vertex& parent) {
    if (!coreScene || !worker.lightWavelengths) return;
    const Scene& scene = *coreScene;
    Subpath& path = worker.lightPath;
    LdsSystemReko2::Sampler& draws = worker.sampler;
    const bool fromRoot = path.count > 0 && &parent == &path.vertices[0];
    Vertex* found = extendLightPath(scene, path, parent, draws, *worker.lightWavelengths,
                                    worker.record, fromRoot ? &worker.lightOrigin : nullptr);
    if (!found) return;
    Vertex& v = *found;
    const bool last = uint64_t(v.depth) + 1 >= maxPathDepth;

    double2 pair;
    if (v.depth == 2) {
        pair = draws.lightPairs[2];
    } else {
        draws.sample2D(pair);
    }
    const float2 counters{v.incoming.bounces[0], v.incoming.bounces[1]};

    if (v.type == Vertex::kMedium) {
        if (!last && mediumStep(worker.record, v, draws, pair)) {
            // The scatter ends a glossy chain as a rough event does, and starts none.
            advanceCausticState(worker.record, v, worker.record.glossiness);
            traceLightPath(worker, v);
        }
        return;
    }
    if (v.type != Vertex::kSurface) return;

    // The tile record of a first hit: the block of the image it shows in.
    const Vertex& root = path.vertices[0];
    v.blockRecord = nullptr;
    if ((guiding.flags & reko::Guiding::kFirstVertexMasks) && camera &&
        v.effectiveParent() == &root && worker.cameraPath.count > 0) {
        double distance = 0;
        float2 raster;
        const double3& lens = worker.cameraPath.vertices[0].position;
        if (camera->projectToRaster(&distance, &raster, &lens, &v.position) && raster.x >= 0 &&
            raster.y >= 0 && raster.x < float(guiding.width) && raster.y < float(guiding.height))
            v.blockRecord = guiding.block(uint32_t(raster.x), uint32_t(raster.y));
    }

    const auto leavePhoton = [&] {
        if (settings.caustics != kCausticsNone && v.depth < worker.photonMark &&
            v.pathGlossiness >= 0.85f && v.material && v.material->maxSmoothness <= 0.55f &&
            carriesLight(v.throughput) && !scatteredInMedium(v)) {
            worker.photonMark = static_cast<uint8_t>(std::min(v.depth, 254u));
            worker.photons.add(photonAt(v, *worker.lightWavelengths));
        }
    };
    // The ground plane only receives photons: the light strategies never reach the camera
    // paths that leave it, so the vertex takes no part in any connection.
    if (scene.instances.size && v.instance == scene.instances[0]) {
        if (!last) leavePhoton();
        reko::removeLastVertex(path);
        return;
    }

    reko::SampleList& list = worker.sampleList;
    const bool sampled =
        sampleLightPath(v, list, &pair) != 0 && list.sample.pdfForward >= kMinDensity;
    // The first rough vertex after a glossy chain leaves the path's photon for the light it
    // received, whether or not its material sends any of that on: a coat under a denser medium
    // reflects back all that would leave it at a grazing angle, which ends the path here, and
    // the photon is light that arrived all the same. Light that passes straight on leaves none.
    if (!last && !(sampled && list.sample.isPassThroughGlossiness())) leavePhoton();
    if (!sampled) return;
    LobeSample& s = list.sample;
    const float g = s.glossiness;

    // A vertex lit straight from the light sees it through the light's seen-by factors.
    float seenBy = 1;
    const Emitter* light = root.material && root.material->isEmitter()
                               ? static_cast<const Emitter*>(root.material)
                               : nullptr;
    if (light && v.effectiveParent() == &root && !s.isPassThroughGlossiness())
        seenBy = lobeLightScale(*light, g);

    float2 c = counters;
    if (!s.isPassThroughGlossiness()) {
        if (last) return;
        c = updateBounceCounters(counters, g);
    }
    if (!surfaceStep(worker.record, path, v, s, c, draws, true, seenBy)) return;
    advanceCausticState(worker.record, v, g);
    traceLightPath(worker, v);
}

void Reko::connectLightPathToCamera(RekoThread& worker, const WavelengthSet& wavelengths,
                                    const double3& lensPoint) {
    Subpath& path = worker.lightPath;
    if (!coreScene || path.count == 0 || path.vertices[0].childCount == 0) return;
    if (!path.interior.assign(path.startInterior)) return;
    aimCameraConnections(worker, wavelengths);
    // Depth first in child order, as the path was built; the light tree is shallow enough
    // for the recursion the camera paths use too.
    struct Walk {
        Reko& solver;
        RekoThread& worker;
        const WavelengthSet& wavelengths;
        const double3& lensPoint;
        void at(Vertex& v) {
            Subpath& store = worker.lightPath;
            replayInterior(store, v, true);
            solver.splatToCamera(worker, store, wavelengths, v, lensPoint);
            for (uint32_t k = 0; k < v.childCount; ++k) {
                if (v.children[k] >= store.count) continue;
                Vertex& child = store.vertices[v.children[k]];
                replayCrossing(store, *solver.coreScene, v, child);
                at(child);
            }
        }
    } walk{*this, worker, wavelengths, lensPoint};
    Vertex& root = path.vertices[0];
    if (root.children[0] < path.count) walk.at(path.vertices[root.children[0]]);
}

void Reko::splatSample(const float3& xyz, float2 raster) {
    const float x = std::floor(raster.x);
    const float y = std::floor(raster.y);
    splatSampleAt(xyz, uint2{uint32_t(x), uint32_t(y)}, float2{raster.x - x, raster.y - y});
}

void Reko::splatSampleAt(const float3& xyz, uint2 pixel, float2 offset) {
    KsiOld& b = sampleBuffer;
    // Light splats reach any pixel while its owner adds its own sample.
    const uint64_t cell = uint64_t(2 * pixel.x + uint32_t(2 * offset.x)) +
                          uint64_t(2 * pixel.y + uint32_t(2 * offset.y)) * b.intensity2x.width;
    std::atomic_ref<float>(b.intensity2x.data[cell])
        .fetch_add(xyz.x + xyz.y + xyz.z, std::memory_order_relaxed);
    float3& sum = b.radiance.data[uint64_t(pixel.x) + uint64_t(pixel.y) * b.radiance.width];
    std::atomic_ref<float>(sum.x).fetch_add(xyz.x, std::memory_order_relaxed);
    std::atomic_ref<float>(sum.y).fetch_add(xyz.y, std::memory_order_relaxed);
    std::atomic_ref<float>(sum.z).fetch_add(xyz.z, std::memory_order_relaxed);
}

}  // namespace hl::korvel
