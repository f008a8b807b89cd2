#pragma once

#include <cstdint>

#include "hl/random.h"
#include "hl/string.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// The legacy solver's sampler table: the current scramble of every pixel and the 64 shared
/// point sets. Built once per render resolution; the render threads' samplers read the sets
/// and each writes only the scrambles of its own pixels.
class LdsSystemReko2 {
public:
    class Sampler;

    /// Scrambles for a `width` x `height` image seeded from the host id, and the point sets.
    /// False, with `error` naming what failed, when memory is short or the embedded sets do
    /// not decode.
    bool buildTable(uint32_t width, uint32_t height, uint64_t hostId, String& error);

    uint32_t width = 0, height = 0;
    /// Low 32 bits of the host id.
    uint32_t seed = 0;
    Vector<uint32_t> scrambles;
    /// 64 sets of 4096 points, set after set.
    Vector<float2, 32> points;
    PcgRng generator;
};

/// One render thread's random numbers: the camera path of a pixel sample draws from the
/// table's point sets for one pass over them, everything else (the rest of a deep camera
/// path, the light path) from the thread's own PCG32 stream.
class LdsSystemReko2::Sampler : public StandardRandomManager {
public:
    Sampler() : StandardRandomManager(0, 1) {}

    /// Binds to `table` with the stream of thread `thread`.
    void initStream(LdsSystemReko2& table, uint32_t thread);
    /// Readies the camera path of sample `sampleIndex` of pixel (x, y): table draws, the
    /// pixel's scramble (a new one every 4096 samples), then the jitter, the lens pair, the
    /// first-bounce value and the first-bounce pair. The first `kTableDraws` draws of the path
    /// come from the sets, later ones from the stream.
    void seed(uint32_t x, uint32_t y, uint32_t sampleIndex);
    /// Before a light path: the stream only, a new light scramble every 4096 light samples,
    /// then the light selection value and the three light pairs.
    void reseedForLightPath();

    /// One pass over the sets. Past it the sets and their scrambled entries come round again,
    /// so a deep path would repeat its earlier draws (the same cells, choice after choice).
    static constexpr uint32_t kTableDraws = 64;

    double sample1D() override;
    double2& sample2D(double2& out) override;

    LdsSystemReko2* table = nullptr;
    bool tableOn = false;
    uint32_t sampleIndex = 0;
    uint32_t indexScramble = 0;
    uint16_t dimension = 0;
    /// 0, or 0x8000 plus the set whose y coordinate the next 1-D draw takes.
    uint16_t halfPair = 0;
    /// Table draws since the seed.
    uint32_t tableDraws = 0;
    float2 pixelJitter;
    double2 lensPair;
    double firstBounceValue = 0;
    double2 firstBouncePair;
    uint32_t lightCounter = 0xFFFFFFFFu;
    uint32_t lightScramble = 0;
    double lightSelection = 0;
    double2 lightPairs[3];

private:
    // The table entry of the next draw.
    const float2& nextEntry(uint32_t set);
};

}  // namespace hl::korvel
