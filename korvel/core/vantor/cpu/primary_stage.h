#pragma once

#include <atomic>
#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/vantor/cpu/path_state.h"
#include "korvel_sdk/vector2d.h"

// Where new paths come from: the iteration's shared supply of pixel positions, and the render
// thread's hand-out state that turns positions into (pixel, sample number) entries.
namespace hl::korvel::vantor::cpu {

struct ProductionMode;

/// The positions of one iteration, handed out in chunks from one atomic counter: large chunks
/// while much remains, shrinking as the supply drains, single positions at the end, so that the
/// threads finish together. Every position goes to exactly one taker.
struct PixelSupply {
    /// Chunks never exceed this many positions.
    static constexpr uint32_t kMaxChunk = 1024;

    uint32_t total = 0;
    uint32_t threadCount = 1;
    // Every taker writes the counter: it keeps a cache line to itself, so that the fields the
    // render threads only read around it are not thrown out of their caches.
    char padBefore[64];
    std::atomic<uint32_t> handedOut{0};
    char padAfter[64 - sizeof(std::atomic<uint32_t>)];

    /// Starts an iteration over `positions` shared by `threads` takers. Not concurrent with take.
    void reset(uint32_t positions, uint32_t threads) {
        total = positions;
        threadCount = threads ? threads : 1;
        handedOut.store(0, std::memory_order_relaxed);
    }
    /// The chunk size while `remaining` positions are left: an eighth of each taker's share,
    /// between 1 and kMaxChunk.
    uint32_t chunkFor(uint32_t remaining) const {
        const uint32_t c = remaining / (8 * threadCount);
        return c < 1 ? 1 : (c > kMaxChunk ? kMaxChunk : c);
    }
    /// Takes the next chunk [begin, end); false, leaving both alone, when the supply is used up.
    bool take(uint32_t& begin, uint32_t& end) {
        const uint32_t seen = handedOut.load(std::memory_order_relaxed);
        if (seen >= total) return false;
        const uint32_t chunk = chunkFor(total - seen);
        const uint32_t first = handedOut.fetch_add(chunk, std::memory_order_relaxed);
        if (first >= total) return false;
        begin = first;
        end = total - first < chunk ? total : first + chunk;
        return true;
    }
};

/// Samples a production-mode pixel gets in one iteration: 1 while warming up, 8 while the energy
/// converges, and in the adaptive mode 8 x the factor shrunk by the pixel's noise class (none
/// for classes 5 to 7).
uint32_t samplesPerIteration(int32_t mode, uint32_t factor, uint32_t noiseClass);

/// The sequence number and initial state that seed a start-mode path of pixel (x, y), so that a
/// navigation pixel draws the same numbers in every render.
void startModeSeed(uint32_t x, uint32_t y, uint64_t& sequence, uint32_t& initialState);

/// The raster position of the sample of global index `index` in pixel (x, y): dimensions 0 and
/// 1 (the sampler's dimension counter is 0) scaled to the image and clamped into the pixel.
float2 placeSample(VantorRandomManager<kRadicalInverseDimensions>& sampler,
                   const RadicalInverseTables& tables, uint64_t index, uint32_t x, uint32_t y);

/// What a new path draws first from sample `index` of pixel (x, y): the raster position (as
/// `placeSample` places it), the lens pair and the hero wavelength's number (0 to 7): the
/// sampler restarts at `index` and its dimension counter is 5 afterwards.
struct PrimaryDraws {
    float2 raster;
    float2 lens;
    uint32_t hero = 0;
};
PrimaryDraws drawPrimary(VantorRandomManager<kRadicalInverseDimensions>& sampler,
                         const RadicalInverseTables& tables, uint64_t index, uint32_t x,
                         uint32_t y);

/// The initial state of every path's generator before its first seeding.
inline constexpr uint32_t kPathSeedState = 0xB20F458Du;

/// The sequence number and initial state that seed a production path from its global sample
/// index, which names the pixel and the sample number together: the numbers the path draws past
/// the low-discrepancy dimensions are then the same whichever thread and path slot serve it.
inline void productionSeed(uint64_t sampleIndex, uint64_t& sequence, uint32_t& initialState) {
    // Neighbouring indices give unrelated streams: PCG32 streams of nearby increments from one
    // state are correlated, so the index is mixed (the SplitMix64 finaliser) first.
    uint64_t z = sampleIndex + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    sequence = z;
    initialState = uint32_t(z >> 32) ^ kPathSeedState;
}

}  // namespace hl::korvel::vantor::cpu
