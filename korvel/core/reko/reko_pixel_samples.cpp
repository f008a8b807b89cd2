// Pixel samples: the render loop of a worker over its region, one sample per pixel and pass
// (camera path, in lt and bpt also a light path), the sample's XYZ into the sample buffer, and
// the albedo and normal images the denoiser reads.
#include <algorithm>
#include <cmath>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/ksi/half3.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "korvel/core/runtime/half_float.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::Subpath;
using reko::Vertex;

// Once a roulette cell has counted this many samples, renderThread leaves both its count and its
// sum alone, so the two always describe the same set of samples.
constexpr uint32_t kRouletteCountLimit = 60000;

// The albedo (linear sRGB) and shading normal at a camera-path vertex.
void auxiliaryAt(const Vertex& v, const WavelengthSet& w, float3& albedo, float3& normal) {
    // White stands in when the vertex has no material or scratch, or when the material's albedo
    // call returns false. The normal is set in every case.
    albedo = {1, 1, 1};
    Spectral8 a;
    if (v.material && v.scratch && v.material->albedo(a, v.scratch->point))
        albedo = xyzToLinearSrgb(reko::xyzFromSpectral8(w, a));
    normal = v.shading.frame.normal;
}

// Reads the half, adds in float and rounds back to half, so the sum is rounded at every call.
void addHalf(uint16_t& sum, float value) { sum = floatToHalf(halfToFloat(sum) + value); }

// The subpixel of a jitter in [0, 1): 0 or 1.
uint32_t subpixel(float jitter) { return jitter >= 0.5f ? 1u : 0u; }

}  // namespace

// Must run after traceCameraPath, since it walks the finished vertices. A path that leaves the
// root without exactly one child, or whose first hit has no geometry, adds nothing, not even to
// the count in n.w.
void Reko::accumulateAuxiliary(RekoThread& worker, const WavelengthSet& wavelengths, uint2 pixel,
                               float2 jitter) {
    const Subpath& path = worker.cameraPath;
    if (path.count == 0 || path.vertices[0].childCount != 1) return;
    const Vertex* v = &path.vertices[path.vertices[0].children[0]];
    if (v->flags & Vertex::kNoGeometry) return;
    float3 albedo, normal;
    auxiliaryAt(*v, wavelengths, albedo, normal);

    // Down the path through glossy hits: each passes on what its roughness does not take.
    float3 albedoSum{0, 0, 0}, normalSum{0, 0, 0};
    // The weight still to be given out. A hit with g = 0.7 takes 0.3 * 1.6666666 = 0.5 and leaves
    // 0.5; if the next has g = 0.2, it takes that 0.5 and the walk ends with weights summing to 1.
    float m = 1;
    while (v->childCount == 1) {
        const Vertex& c = path.vertices[v->children[0]];
        v = &c;
        // The glossiness is stored on the child but weighs the albedo and normal fetched earlier,
        // from a vertex before it.
        const float g = c.incoming.glossiness;
        // A glossiness of -1 steps over the vertex: m and the albedo and normal in hand stay as
        // they are and wait for the next child.
        if (g == -1.0f) continue;
        // The two branches meet at g = 0.4, where (1 - 0.4) * 1.6666666 is about 1, so the weight
        // has no jump there.
        const float w = g <= 0.39999998f ? m : (1 - g) * 1.6666666f * m;
        albedoSum = albedoSum + albedo * w;
        normalSum = normalSum + normal * w;
        if (g <= 0.39999998f || (c.flags & Vertex::kNoGeometry) || c.type == Vertex::kMedium) break;
        auxiliaryAt(c, wavelengths, albedo, normal);
        m -= w;
    }

    KsiOld& b = sampleBuffer;
    if (!b.normal2x.data || !b.albedo2x.data) return;
    // The images hold two cells per pixel along each axis: pixel.x = 10 with jitter.x = 0.7 lands
    // in column 21.
    const uint64_t cx = uint64_t(2) * pixel.x + subpixel(jitter.x);
    const uint64_t cy = uint64_t(2) * pixel.y + subpixel(jitter.y);
    if (cx >= b.normal2x.width || cy >= b.normal2x.height || cx >= b.albedo2x.width ||
        cy >= b.albedo2x.height)
        return;
    half4& n = b.normal2x.data[cx + cy * b.normal2x.width];
    addHalf(n.x, normalSum.x);
    addHalf(n.y, normalSum.y);
    addHalf(n.z, normalSum.z);
    // The fourth component counts the samples of the cell. The albedo image has no such component,
    // so its sums go with this same count.
    addHalf(n.w, 1.0f);
    half3& a = b.albedo2x.data[cx + cy * b.albedo2x.width];
    addHalf(a.x, albedoSum.x);
    addHalf(a.y, albedoSum.y);
    addHalf(a.z, albedoSum.z);
}

// Works through the worker's region once per pass. For each pixel it takes the sample index from
// the buffer, seeds the sampler with it, traces and evaluates the paths, splats the result and
// stores the advanced index.
void Reko::renderThread(ThreadImageOld& base) {
    RekoThread& w = static_cast<RekoThread&>(base);
    w.clearFloatErrors();
    KsiOld& buffer = sampleBuffer;
    // The set count must match because sets are picked by s % kSetCount below, without another
    // bounds check.
    const bool ready = camera && coreScene && wavelengthTable &&
                       wavelengthTable->sets.size == WavelengthSampler::kSetCount &&
                       buffer.counts.data && w.sampler.table;
    if (!ready) {
        // Nothing to render with: the region counts as done.
        w.passesLeft = 0;
        w.cursorY = w.endY;
        return;
    }

    // The render region; a crop when it is not the whole image.
    const uint2 origin = camera->sensor.windowOrigin;
    const uint2 size = camera->sensor.windowSize;
    const uint2 image = camera->sensor.resolution;
    const bool cropped = origin.x != 0 || origin.y != 0 || size.x != image.x || size.y != image.y;
    const bool lightPaths = mode == kModeLt || mode == kModeBpt;
    // The guiding cells are indexed by pixel with guiding.width, so they are used only when their
    // size equals the buffer's.
    const bool roulette = settings.rrGuiding && guiding.roulette.data &&
                          guiding.width == buffer.counts.width &&
                          guiding.height == buffer.counts.height;

    while (w.passesLeft > 0) {
        for (;;) {
            // A thief's claim is served between two pixels; it may shrink the region.
            pool.shareWork(w);
            if (w.cursorX >= w.endX) {
                w.cursorX = w.startX;
                ++w.cursorY;
            }
            // The bounds are read anew after shareWork. The startX test catches a region with no
            // columns, where resetting cursorX would still leave it at or beyond endX.
            if (w.cursorY >= w.endY || w.startX >= w.endX) break;
            const uint32_t x = w.cursorX, y = w.cursorY;
            if (x >= buffer.counts.width || y >= buffer.counts.height) {
                ++w.cursorX;
                continue;
            }
            uint32_t& index = buffer.counts.data[x + uint64_t(y) * buffer.counts.width];
            uint32_t s = index;
            // The comparison with origin comes first so that the unsigned subtraction can't wrap.
            // With origin.x = 100 and size.x = 50, x = 149 is inside and x = 150 is not.
            const bool inside = !cropped || (x >= origin.x && x - origin.x < size.x &&
                                             y >= origin.y && y - origin.y < size.y);
            if (photonsOnly) {
                // One light path per pixel, for its photon alone: no sample is counted.
                if (inside && lightPaths) {
                    w.wavelengths = nullptr;
                    w.emitterMapIndex = reko::kNone;
                    w.startMapCell = nullptr;
                    w.lightPathValue = 0;
                    w.lightPath.count = 0;
                    // The low three bits give one of the eight wavelengths, 0 to 7.
                    w.lightPath.wavelengthIndex = w.sampler.rng.uniformUInt() & 7;
                    w.sampler.reseedForLightPath();
                    if (startLightPath(w)) traceLightPath(w, w.lightPath.vertices[0]);
                    w.sampler.tableOn = true;
                }
                ++w.cursorX;
                continue;
            }
            if (inside) {
                float2 jitter;
                if (usePureRandoms) {
                    // The offset of 65536 gives these samples other seed indices than the plain s
                    // used in the branch below.
                    w.sampler.seed(x, y, s + 65536);
                    const float first = static_cast<float>(w.sampler.sample1D());
                    const float second = static_cast<float>(w.sampler.sample1D());
                    // The first draw goes to y, the second to x. The cap is the largest float
                    // below 1, which keeps the jitter inside the pixel and the subpixel at 0 or 1.
                    jitter = {std::min(second, 0.99999994f), std::min(first, 0.99999994f)};
                } else {
                    w.sampler.seed(x, y, s);
                    jitter = w.sampler.pixelJitter;
                }
                const WavelengthSet& wavelengths =
                    wavelengthTable->sets[s % WavelengthSampler::kSetCount];
                w.sampleIndex = s;
                w.roulette =
                    roulette ? &guiding.roulette[x + uint64_t(y) * guiding.width] : nullptr;
                // Per-sample state is cleared here, so a depth, map cell or light-path value left
                // by the previous pixel can't be credited to this one.
                w.shallowestDepth = reko::kNone;
                w.emitterMapIndex = reko::kNone;
                w.startMapCell = nullptr;
                w.lightPathValue = 0;
                w.lightPath.count = 0;
                w.raster = {float(x) + jitter.x, float(y) + jitter.y};
                // Drawn after seeding and shared by both paths, so camera and light path agree on
                // the wavelength index.
                const uint32_t channel = w.sampler.rng.uniformUInt() & 7;
                w.cameraPath.wavelengthIndex = w.lightPath.wavelengthIndex = channel;

                const bool started = startCameraPath(w, wavelengths, *camera, uint2{x, y}, jitter);
                // Advances even if the camera path did not start, so the next pass moves on to a
                // new sample instead of retrying this one. w.sampleIndex keeps the old value.
                ++s;
                if (started) {
                    Vertex& root = w.cameraPath.vertices[0];
                    traceCameraPath(w, root);
                    accumulateAuxiliary(w, wavelengths, uint2{x, y}, jitter);
                    if (lightPaths) {
                        w.sampler.reseedForLightPath();
                        if (startLightPath(w)) {
                            traceLightPath(w, w.lightPath.vertices[0]);
                            if (w.lightWavelengths)
                                connectLightPathToCamera(w, *w.lightWavelengths, root.position);
                        }
                        // Set whether or not the light path started, so that later draws find the
                        // table switched on.
                        w.sampler.tableOn = true;
                    }
                    // Evaluation waits until both paths are traced, and lightPathValue is read
                    // only after it.
                    const float3 xyz = reko::xyzFromSpectral8(wavelengths, evaluateCameraPath(w));
                    if (w.startMapCell) w.startMapCell[0] += w.lightPathValue;
                    // kNone means no depth was recorded for this sample, so it must not enter the
                    // sum.
                    if (w.roulette && w.shallowestDepth != reko::kNone &&
                        w.roulette->count < kRouletteCountLimit) {
                        ++w.roulette->count;
                        w.roulette->sum += float(w.shallowestDepth);
                    }
                    splatSample(xyz, w.raster);
                }
            }
            // Pixels outside the crop get their index back unchanged.
            index = s;
            if (inside) ++w.samples;
            ++w.cursorX;
        }
        // Later passes of the share cover the same region again.
        if (--w.passesLeft > 0) {
            ++w.bandIndex;
            w.cursorX = w.startX;
            w.cursorY = w.startY;
        }
    }

    // Covers the float errors since the clear at the start, over all passes. A failure is reported
    // and flagged on the worker, while samples already splatted stay in the buffer.
    if (!w.checkFloatErrors()) {
        error(w.floatErrorsText());
        w.workerFailed.store(true);
    }
}

}  // namespace hl::korvel
