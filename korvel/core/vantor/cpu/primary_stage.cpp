/*
 * Starts camera paths for a render thread's wavefront. `resetPixelSupply` sizes the shared supply
 * before an iteration, `fillWarp` turns the thread's chunk of it into (pixel, sample number)
 * entries, and `stagePrimary` pairs these with free path numbers, asks the camera for rays and
 * sends accepted paths to the trace ring. Navigation takes one sample from each pixel of the
 * current level; the production modes hand out counted samples of the alive pixels. A path's
 * wavelengths and random generator must be set before its start state, which may already draw a
 * free flight.
 */
#include "korvel/core/vantor/cpu/primary_stage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "korvel/core/camera/camera.h"
#include "korvel/core/camera/camera_thin_lens.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/radical_inverse_walk.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

namespace {

// The noise-bucket table: 65,536 permutations of the eight buckets.
constexpr uint32_t kBucketTableSize = 524288;

// The largest float below `v + 1` for a pixel coordinate v (exact for the integers in use):
// v + 1 is a positive normal float, so the float below it is one step down in its bits.
float lastBelow(uint32_t v) {
    // For v = 3 this steps from 4.0 down to 3.9999998.
    return std::bit_cast<float>(std::bit_cast<uint32_t>(float(v) + 1.0f) - 1u);
}

// Keeps a raster coordinate in [v, v + 1). Narrowing to float can round a sample up to the next
// pixel's edge: 5.0 for pixel 4 becomes 4.9999995.
float clampInto(float t, uint32_t v) {
    const float lo = float(v);
    const float hi = lastBelow(v);
    return t < lo ? lo : (t > hi ? hi : t);
}

// The products are formed in double and narrowed only afterwards, so that large sample indices
// lose no more than the final rounding, which the clamp absorbs.
float2 rasterOf(double d0, double d1, const RadicalInverseTables& tables, uint32_t x, uint32_t y) {
    return {clampInto(float(d0 * double(tables.scale2)), x),
            clampInto(float(d1 * double(tables.scale3)), y)};
}

}  // namespace

// The first two dimensions give the raster position, so the sampler has to stand at dimension 0;
// only its index is set here.
float2 placeSample(VantorRandomManager<kRadicalInverseDimensions>& sampler,
                   const RadicalInverseTables& tables, uint64_t index, uint32_t x, uint32_t y) {
    sampler.sampleIndex = index;
    const double d0 = sampler.sample1D();
    const double d1 = sampler.sample1D();
    return rasterOf(d0, d1, tables, x, y);
}

namespace {

// Inline into the stage's loop: a call there cost more than the raster arithmetic.
[[gnu::always_inline]] inline PrimaryDraws drawPrimaryInline(
    VantorRandomManager<kRadicalInverseDimensions>& sampler, const RadicalInverseTables& tables,
    uint64_t index, uint32_t x, uint32_t y, bool lens) {
    // The same values, in the same order, as placeSample, sample2Df and sample1Df would draw,
    // without a table call per dimension. Without `lens` the lens pair is 0.
    sampler.sampleIndex = index;
    // Five dimensions are used up: two for the raster, two for the lens, one for the hero. The
    // count is the same without `lens`, so later draws of the path do not depend on the camera
    // type.
    sampler.dimension = 5;
    const PrimaryDimensions d = primaryDimensions(tables.digits.data, index, lens);
    PrimaryDraws out;
    out.raster = rasterOf(d.d0, d.d1, tables, x, y);
    // The lens pair takes dimension 3 before dimension 2; swapping them would change every image
    // with a lens.
    out.lens = {d.d3, d.d2};
    // Maps [0, 1) to the eight wavelengths: 0.55 gives 4.4, hence 4. The minimum catches a draw
    // that rounded up to 1.
    out.hero = std::min(uint32_t(8.0f * d.d4), 7u);
    return out;
}

// A new path's start state; `weight` is the camera's weight per wavelength times
// |direction . axis| over the camera's density. Inline into the stage's loop.
[[gnu::always_inline]] inline void initPath(Solver& solver, PathState& path, const float3& origin,
                                            const float3& direction, const Spectral8& weight,
                                            float2 raster, uint32_t hero) {
    // Path states are reused, so whatever a later stage reads before writing must be reset here,
    // or it would carry over from the number's last path.
    setNewRay(path.ray, origin, direction, kFarDistance);
    path.ray.hit.instId[0] = kInvalidId;
    path.vertex = origin;
    path.raster = raster;
    path.weight = weight;
    path.pdf = 1;
    path.glossiness = 1;  // the camera counts as a perfectly specular vertex
    path.direction = direction;
    path.transmissionEta = nullptr;
    path.dispersionWavelength = 255;
    path.closure = nullptr;
    path.survival = 1;
    // Field by field: a whole temporary was built on the stack first and copied over.
    path.previous.position = {};
    path.previous.normal = {};
    path.previous.pdf = 0;
    path.previous.glossiness = -1;
    path.previous.lightFlags = 0;
    path.previous.passed = 0;
    path.instance = nullptr;
    path.material = nullptr;
    // The camera's weight stays apart in `weight`; the throughput starts from the solver's common
    // value.
    path.throughput = solver.initialWeight;
    path.xyz = {};
    path.bounce = 1;
    path.surfacesPassed = 0;
    for (uint8_t& b : path.bounces) b = 0;
    path.pathGlossiness = -1;
    path.causticLimit = 0;
    path.distance = 0;
    path.freeFlight = 0;
    path.flags = 0;
    path.albedo = {};
    path.normal = {};
    path.featureWeight = 1;
    path.heroIndex = uint8_t(hero);
    path.lightSampleCount = 0;
    path.currentLightSample = 0;
    // Must come before the camera's media are pushed, since the stack still holds those of the
    // previous path.
    path.media.reset(solver.defaultMediumMaterial);

    // A camera inside media starts in them, with a free flight when the current one scatters.
    if (solver.cameraMedia.size > 0) {
        // Runs from the last body to the first, because `pushCameraMedium` expects the outermost
        // first. Null bodies are skipped, and the material lists may be shorter than the body
        // list: a missing material falls back to the body's own.
        for (uint64_t k = solver.cameraMedia.size; k-- > 0;)
            if (const Instance* body = solver.cameraMedia[k])
                solver.pushCameraMedium(
                    path, *body,
                    k < solver.cameraMediaMaterials.size ? solver.cameraMediaMaterials[k]
                                                         : body->material,
                    k < solver.cameraMediaInteriors.size ? solver.cameraMediaInteriors[k]
                                                         : nullptr);
        if (path.media.participating()) {
            // Two statements fix the order of the draws; as call arguments their order would be
            // unspecified.
            const float a = path.random.sample1Df();
            const float b = path.random.sample1Df();
            sampleFreeFlight(path, path.media.top(), a, b);
        }
    }

    // The factor cancels the camera weight, the throughput and the exposure, so that emission
    // multiplied by them comes out at a fixed level. With weight and throughput 1, 0.01 s and ISO
    // 100, k is 0.01 and the factor 112.1232.
    if (solver.displayLevelEmission) {
        const float k = 0.01f * solver.camera->exposureTime() * solver.camera->iso();
        for (int i = 0; i < 8; ++i) {
            // A product below the smallest normal float gives 0 instead of a division that could
            // overflow.
            const float product = path.weight[i] * path.throughput[i] * k;
            path.displayEmission.set(i, product < kSmallestNormal ? 0.0f : 1.121232f / product);
        }
    }
}

}  // namespace

// Starts a path from a ray the caller has already generated. `cameraPdf` must not be 0, and
// `path.wavelengths` must be set when the camera is inside media.
void Solver::startPath(PathState& path, const float3& origin, const float3& direction,
                       const float cameraWeights[8], float cameraPdf, const float3& axis,
                       float2 raster, uint32_t hero) {
    const float cosine = std::fabs(dot(direction, axis)) / cameraPdf;
    initPath(*this, path, origin, direction, Spectral8::load(cameraWeights) * cosine, raster, hero);
}

PrimaryDraws drawPrimary(VantorRandomManager<kRadicalInverseDimensions>& sampler,
                         const RadicalInverseTables& tables, uint64_t index, uint32_t x,
                         uint32_t y) {
    return drawPrimaryInline(sampler, tables, index, x, y, true);
}

// The supply counts positions, not pixels: in navigation a position is a place in the level map,
// otherwise an index into `alivePixels`. `fillWarp` has to read its chunks in the same way.
void Solver::resetPixelSupply(uint32_t threads) {
    const uint32_t positions = productionMode.mode == ProductionMode::NAVIGATION
                                   ? navigation.levelMap.width * navigation.levelMap.height
                                   : uint32_t(samplingState.alivePixels.size);
    pixelSupply.reset(positions, threads);
}

// Returns the number of warp entries filled; fewer than 16 means that the supply has run out. The
// unread rest of a chunk stays in `workBegin` and `workEnd` for the next call.
uint32_t Solver::fillWarp(Thread& thread) {
    PrimaryWarpState& warp = thread.pathStates->warp;
    const uint2 size{ksi.sampleCounts.width, ksi.sampleCounts.height};
    if (productionMode.mode == ProductionMode::NAVIGATION) {
        const int32_t level = int32_t(productionMode.iterations);
        const int32_t* levels = navigation.levelMap.data;
        uint32_t n = 0;
        while (n < kBatchSize) {
            if (thread.workBegin >= thread.workEnd &&
                !pixelSupply.take(thread.workBegin, thread.workEnd)) {
                break;
            }
            while (thread.workBegin < thread.workEnd && n < kBatchSize) {
                const uint32_t p = thread.workBegin++;
                const uint32_t y = thread.widthDivisor.divide(p);
                // With a width of 1920, position 1930 is row 1, column 10.
                const uint32_t x = p - y * size.x;
                if (levels[p] != level) continue;
                warp.warpPixels[n] = {x, y};
                warp.sampleNumbers[n] = 0;
                ++n;
            }
        }
        return n;
    }

    PrimaryWarpState::Inputs in;
    in.numSamples = ksi.sampleCounts.data;
    in.numSamplesLength = uint64_t(size.x) * size.y;
    in.pixels = samplingState.alivePixels.data;
    in.classes = samplingState.sensorNoise.levels.data;
    in.size = size;
    in.mode = productionMode.mode;
    // The cast makes the product unsigned: two 16-bit factors would otherwise multiply as int and
    // could overflow.
    in.factor = uint32_t(productionMode.factorA) * productionMode.factorB;
    in.maxSamples = maxSamplesPerPixel;
    uint32_t n = 0;
    for (;;) {
        // `set` first hands out what an earlier call left of its pixel, even when the chunk is
        // empty, then goes on from entry n. A new chunk is needed only if the warp is still not
        // full.
        n = warp.set(in, n, thread.workBegin, thread.workEnd);
        if (n == kBatchSize) return n;
        if (!pixelSupply.take(thread.workBegin, thread.workEnd)) return n;
    }
}

bool Solver::stagePrimary(Thread& thread) {
    PathPool& pool = *thread.pathStates;
    // Numbers never used so far join the free ring only when it runs short of a batch; finished
    // paths' numbers are reused first.
    while (pool.count(kRingFree) < kBatchSize && pool.nextNew < kPathStateCount) {
        pool.push(kRingFree, pool.nextNew++);
    }

    // Take pixels under the thread's own claim, so that a thief never splits the chunk midway.
    const int32_t self = int32_t(thread.index);
    for (int32_t expected = -1; !thread.claim.compare_exchange_weak(expected, self);) {
        // A failed exchange stores the value it saw in `expected`. Without this reset the next try
        // would match another thread's claim and take it over.
        expected = -1;
    }
    const uint32_t c = fillWarp(thread);
    thread.claim.store(-1);

    uint16_t numbers[kBatchSize];
    const uint32_t taken = pool.takeBatch(kRingFree, true, numbers);
    // One entry needs one number. With 5 entries and 16 numbers, 11 numbers go back to the free
    // ring; a full warp needs 16 free ones.
    const uint32_t used = c < taken ? c : taken;
    for (uint32_t e = used; e < taken; ++e) pool.push(kRingFree, numbers[e]);

    const bool startMode = productionMode.mode == ProductionMode::NAVIGATION;
    const PrimaryWarpState& warp = pool.warp;
    const CameraFrame* frame = camera->frame();
    // The common camera is asked without a virtual call.
    const CameraThinLens* thinLens = typeid(*camera) == typeid(CameraThinLens)
                                         ? static_cast<const CameraThinLens*>(camera)
                                         : nullptr;
    // A pinhole or a parallel projection never reads the lens pair: it is not drawn for them.
    const bool lens = !thinLens || !(thinLens->pinhole || thinLens->orthographic());
    // The weight's cosine is measured against this axis; a camera without a frame uses +z.
    const float3 axis = frame ? frame->forward : float3{0, 0, 1};
    const uint32_t width = xyzImage.width;
    // Sample s of a pixel has index cell + s * stride; the 64-bit stride keeps that product from
    // wrapping.
    const uint64_t stride = uint64_t(uint32_t(radicalInverse.stride));
    // The bucket table is read at a random place per pixel: the places are asked for ahead, so
    // that their cache misses overlap the paths' start.
    const bool bucketTable = samplingState.blockPermutations.size == kBucketTableSize;
    const auto bucketPlace = [&](uint32_t pixel, uint32_t sample) -> const uint8_t& {
        const uint32_t offset =
            samplingState.pixelRandom.size > pixel ? samplingState.pixelRandom[pixel] : 0;
        // A pixel with offset 3 reads places 24 to 31 for samples 0 to 7, one whole permutation,
        // so these samples reach eight different buckets. The remainder wraps the last permutation
        // round to the first.
        return samplingState.blockPermutations[(sample + 8 * offset) % kBucketTableSize];
    };
    if (!startMode && bucketTable) {
        uint64_t last = ~uint64_t(0);
        for (uint32_t e = 0; e < used; ++e) {
            const uint64_t position = std::bit_cast<uint64_t>(warp.warpPixels[e]);
            // Samples of one pixel read neighbouring bytes, so one prefetch serves a run of them.
            if (position == last) continue;
            last = position;
            __builtin_prefetch(&bucketPlace(warp.warpPixels[e].y * width + warp.warpPixels[e].x,
                                            warp.sampleNumbers[e]));
        }
    }
    // A pixel's samples come one after another: its cell is found once for all of them.
    uint2 cellPixel{~0u, ~0u};
    uint64_t cell = 0;
    for (uint32_t e = 0; e < used; ++e) {
        const uint32_t n = numbers[e];
        PathState& path = pool.paths[n];
        const uint32_t x = warp.warpPixels[e].x, y = warp.warpPixels[e].y;
        uint32_t s = 0;
        if (startMode) {
            uint64_t sequence = 0;
            uint32_t state = 0;
            // The seed depends on the pixel alone, so a navigation pixel draws the same numbers
            // each time it is started.
            startModeSeed(x, y, sequence, state);
            path.random.rng = PcgRng(sequence, state);
            path.wavelengths = &wavelengthSampler.sets[0];
        } else {
            s = warp.sampleNumbers[e];
            // Eight consecutive samples share a wavelength set: sample 17 uses set 2. The mask
            // relies on a set count that is a power of two.
            path.wavelengths =
                &wavelengthSampler.sets[(s >> 3) & (WavelengthSampler::kSetCount - 1)];
        }
        if (x != cellPixel.x || y != cellPixel.y) {
            cellPixel = {x, y};
            cell = radicalInverse.pixelCell(x, y);
        }
        const PrimaryDraws draws =
            drawPrimaryInline(path.random, radicalInverse, cell + s * stride, x, y, lens);
        const float2 raster = draws.raster;
        const uint32_t hero = draws.hero;
        // Only possible after the draws, which store the sample index the seed is made from.
        if (!startMode) {
            uint64_t sequence = 0;
            uint32_t state = 0;
            productionSeed(path.random.sampleIndex, sequence, state);
            path.random.rng = PcgRng(sequence, state);
        }

        float3 origin, direction;
        Spectral8 weight;
        bool accepted;
        if (thinLens) {
            float natural = 0, w = 0;
            // The limit keeps the division by w bounded, and a NaN fails the comparison too.
            accepted = thinLens->primaryRay(origin, direction, natural, w, raster, draws.lens) &&
                       w >= 1e-6f;
            if (accepted)
                weight = Spectral8::splat(natural * (std::fabs(dot(direction, axis)) / w));
        } else {
            float cameraWeights[8];
            const float w =
                camera->generateRay(&origin, &direction, cameraWeights,
                                    reinterpret_cast<const float*>(&path.wavelengths->wavelengths),
                                    raster, draws.lens, hero);
            accepted = w >= 1e-6f;
            if (accepted) {
                const float cosine = std::fabs(dot(direction, axis)) / w;
                weight = Spectral8::load(cameraWeights) * cosine;
            }
        }
        if (!accepted) {
            // No path will write this navigation pixel now, so it is cleared here. In production
            // the sample stays counted and adds nothing.
            if (startMode) clearPixel(uint64_t(x) | (uint64_t(y) << 32));
            pool.push(kRingFree, n);
            continue;
        }
        ++pool.tallies[kPrimaries];
        pool.push(kRingTrace, n);
        initPath(*this, path, origin, direction, weight, raster, hero);

        // Where the sample goes: the pixel, and in production its sub-pixel and noise bucket.
        const uint32_t pixel = y * width + x;
        // Points into the image itself, which must not be reallocated while the path is in flight.
        path.pixelTarget = &xyzImage.data[pixel].x;
        if (startMode) {
            path.packedPosition = (2 * x) | ((2 * y) << 16);
            path.bucketTarget = nullptr;
        } else {
            // At x = 10 a raster position of 10.7 falls in sub-pixel column 21. The clamp to the
            // pixel keeps the column at 2x or 2x + 1.
            const uint32_t sx = 2 * x + (raster.x - float(x) >= 0.5f ? 1 : 0);
            const uint32_t sy = 2 * y + (raster.y - float(y) >= 0.5f ? 1 : 0);
            path.packedPosition = sx | (sy << 16);
            // Without a table of the expected size the buckets simply take turns: sample 13 goes
            // to bucket 5.
            const uint8_t bucket = bucketTable ? bucketPlace(pixel, s) & 7u : uint8_t(s & 7u);
            ImageFloat& target = bucketLuminance[bucket];
            path.bucketTarget = &target.data[uint64_t(sy) * target.width + sx];
        }
    }
    // True once the warp got no entries. A batch whose rays were all rejected still returns false,
    // since more pixels may follow.
    return c == 0;
}

}  // namespace hl::korvel::vantor::cpu
