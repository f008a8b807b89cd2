#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel/core/camera/camera.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/primary_stage.h"
#include "korvel/core/vantor/cpu/solver.h"

// How new paths are set up: samples per pixel and iteration, the warp hand-out and the path's
// start state.
namespace hl::korvel::vantor::cpu {

uint32_t samplesPerIteration(int32_t mode, uint32_t factor, uint32_t noiseClass) {
    if (mode == ProductionMode::PRODUCTION_WARMUP) return 1;
    if (mode != ProductionMode::PRODUCTION_ADAPTATIVE) return 8;
    const uint32_t f = factor & 0xFFFFu;
    auto atLeastOne = [](uint32_t v) { return v < 1 ? 1u : v; };
    switch (noiseClass) {
        case 0:
            return 8 * f;
        case 1:
            return 8 * atLeastOne(f >> 2);
        case 2:
            return 8 * atLeastOne(f >> 4);
        case 3:
            return 8 * atLeastOne(f >> 5);
        case 4:
            return 8;
        default:
            return 0;
    }
}

void startModeSeed(uint32_t x, uint32_t y, uint64_t& sequence, uint32_t& initialState) {
    const uint32_t a = y * 1664525u + 1013904223u;
    const uint32_t b = x * 1664525u + 1013904223u;
    const uint32_t c = a * b + 1013904223u;
    const uint32_t p = c * a + b;
    const uint32_t q = p * c + a;
    const uint32_t u = p ^ (p >> 16);
    const uint32_t v = c ^ (c >> 16);
    const uint32_t w = q ^ (q >> 16);
    const uint32_t v2 = v + w * u;
    const uint32_t u2 = u + v2 * w;
    sequence = (uint64_t(u2) << 16) + v2;
    initialState = w + u2 * v2;
}

uint32_t PrimaryWarpState::set(const Inputs& in, uint32_t firstFree, uint32_t& workBegin,
                               uint32_t workEnd) {
    uint32_t n = firstFree;
    for (;;) {
        // Hand out what is left of the current pixel, counted in locals: the entries' stores
        // would otherwise reload the counters every time.
        const uint32_t k = std::min(remainingSamples, kBatchSize - n);
        const uint2 pixel = currentPixel;
        const uint32_t first = currentSample;
        for (uint32_t i = 0; i < k; ++i) {
            warpPixels[n + i] = pixel;
            sampleNumbers[n + i] = first + i;
        }
        n += k;
        currentSample = first + k;
        remainingSamples -= k;
        if (n == kBatchSize) return n;
        if (workBegin >= workEnd) return n;

        // The next pixel of the chunk; it leaves the chunk before its samples are handed out, so
        // that a thief splitting the chunk never sees it.
        const uint32_t p = in.pixels[workBegin++];
        uint32_t y = in.size.x ? p / in.size.x : 0;
        uint32_t x = p - y * in.size.x;
        if (p >= in.numSamplesLength) {
            logDevError("PrimaryWarpState::set: iPixel %u, vNumSamples.length() %u", p,
                        uint32_t(in.numSamplesLength));
            if (y >= in.size.y) y = in.size.y ? in.size.y - 1 : 0;
            if (x >= in.size.x) x = in.size.x ? in.size.x - 1 : 0;
        }
        uint32_t& count = in.numSamples[uint64_t(y) * in.size.x + x];
        const uint32_t noiseClass =
            in.classes ? (in.classes[uint64_t(y) * in.size.x + x] >> 3) & 7u : 0;
        const uint32_t t = samplesPerIteration(in.mode, in.factor, noiseClass);
        const uint32_t room = in.maxSamples > count ? in.maxSamples - count : 0;
        const uint32_t d = t < room ? t : room;
        if (d == 0) continue;
        currentPixel = {x, y};
        currentSample = count;
        remainingSamples = d;
        count += d;  // counted when handed out
    }
}

void Solver::initPaths(PathPool& pool) {
    for (uint32_t i = 0; i < kPathStateCount; ++i) {
        PathState& path = pool.paths[i];
        path.random.tables = &radicalInverse;
        path.random.rng = PcgRng(i, kPathSeedState);
        path.random.dimension = 0;
        path.media.reset(defaultMediumMaterial);
        // Connected inputs may ask about the camera, which stays as it is for the whole render.
        if (camera) fillCamCtx(path.eval, *camera);
    }
}

float2 Solver::pixelSample(VantorRandomManager<kRadicalInverseDimensions>& sampler, uint32_t sample,
                           uint32_t x, uint32_t y) const {
    return placeSample(sampler, radicalInverse, radicalInverse.pixelSampleIndex(x, y, sample), x,
                       y);
}

void Solver::pushCameraMedium(PathState& path, const Instance& object, const Material* material,
                              const Material* interior) {
    MediumStack& stack = path.media;
    const uint8_t i = stack.allocate();
    if (i == MediumStack::kNone) return;
    MediumEntry& e = stack.entries[i];
    e = MediumEntry{};
    e.path = const_cast<Instance*>(&object);
    e.material = material;
    uint16_t objectBits = 0;
    if (object.renderFlags & kBooleanRemove) objectBits |= MediumStack::kRemoving;
    if (object.renderFlags & kBooleanSubtract) objectBits |= MediumStack::kSubtracting;
    e.flags = uint16_t(MediumStack::kActive | MediumStack::kEtaSet | objectBits);
    if (material) {
        EvalRecord record;
        initEvalRecord(record);
        (interior ? interior : material)->describeInterior(e, &record, *path.wavelengths);
        e.flags |= uint16_t(MediumStack::kActive | objectBits);
    }
    // Pushed outermost first: the newest body is current unless one around it outranks it.
    if (stack.current == 0 || stack.priorityOf(i) <= stack.priorityOf(stack.current))
        stack.current = i;
    stack.previous = stack.highestPriority();
}

}  // namespace hl::korvel::vantor::cpu
