#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "hl/random.h"
#include "hl/string.h"
#include "korvel/core/materials/distribution.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/timer.h"
#include "korvel_sdk/vector2d.h"

// What the legacy solver learns across the passes of a render: where light paths of each
// guided emitter start usefully, which lights are worth a shadow ray in each 8 x 8 block of
// pixels, and per-pixel statistics for Russian roulette.
namespace hl::korvel::reko {

/// The start map of one guided emitter.
struct EmitterMap {
    /// Cells of the ten-level quadtree over 512 x 512 cells, and where its finest level starts.
    static constexpr uint32_t kTreeCells = 349525;
    static constexpr uint32_t kFinestStart = 87381;
    static constexpr uint32_t kSide = 512;
    static constexpr uint32_t kCells = kSide * kSide;

    Cdf distribution;
    /// The last statistics step built a distribution, from quadtree level `level`.
    uint8_t valid = 0;
    uint32_t level = 0;
    Vector<uint8_t> tree;
    /// The emitter's index in the render scene's list.
    uint32_t emitter = 0;
    /// A fixed factor per cell that the learned table is multiplied by (none when empty): it
    /// sends more paths toward the specular objects, whose caustics the photons carry.
    Vector<double> prior;
};

/// Per-pixel roulette statistics.
struct PixelRoulette {
    float sum = 0;
    uint16_t count = 0;
    uint8_t level = 0;
    uint8_t spare = 0;
};
static_assert(sizeof(PixelRoulette) == 8);

/// Which lights one 8 x 8 block connects to. The counters and known masks are written by
/// several render threads at once, through the operations below; the selections only by the
/// driver between passes.
struct BlockRecord {
    static constexpr uint32_t kMaxEmitters = 64;

    uint32_t firstCounters[kMaxEmitters];
    uint32_t deeperCounters[kMaxEmitters];
    uint64_t firstKnown;
    uint64_t deeperKnown;
    uint64_t firstSelection;
    uint64_t deeperSelection;

    /// One more shadow ray of `emitter` at a first (or deeper) vertex; saturates at 65535.
    void count(bool deeper, uint32_t emitter) {
        std::atomic_ref<uint32_t> c(deeper ? deeperCounters[emitter] : firstCounters[emitter]);
        uint32_t v = c.load(std::memory_order_relaxed);
        while (v < 65535 && !c.compare_exchange_weak(v, v + 1, std::memory_order_relaxed)) {
        }
    }
    /// `emitter` was seen to contribute through a first (or deeper) vertex of the block.
    void markKnown(bool deeper, uint32_t emitter) {
        std::atomic_ref<uint64_t>(deeper ? deeperKnown : firstKnown)
            .fetch_or(uint64_t(1) << emitter, std::memory_order_relaxed);
    }
};

/// The guiding buffers of one solver.
class Guiding {
public:
    /// `flags` bits.
    enum : uint32_t { kFirstVertexMasks = 1, kDeeperVertexMasks = 2, kRoulette = 16 };

    /// Frees what a previous render left and creates the buffers for a `size` image and the
    /// emitters (whose start-map flag says which get a map). False, with `error` naming what
    /// could not be allocated, when memory is short.
    bool createGuiding(uint2 size, const uint32_t* emitterFlags, uint32_t emitterCount,
                       bool directional, bool firstVertex, bool deeperVertex, bool roulette,
                       String& error);
    /// One empty slot per render thread.
    bool createThreadTable(uint32_t threadCount, String& error);
    /// The zeroed maps of thread `thread`, one per emitter map (2 MiB each).
    bool createThreadMaps(uint32_t thread, String& error);

    /// After every pass: the start maps, the light selection (one draw of `generator`) and
    /// the roulette levels of pass `pass`.
    void updateSelection(PcgRng& generator, uint32_t pass);
    /// The light-selection draw with the pass's number `u`.
    void selectLights(float u);
    /// Merges every thread's maps of each guided emitter into its sampling distribution.
    void rebuildEmitterMaps();
    /// Gives map `index` a fixed factor per cell (`EmitterMap::kCells` positive values, row
    /// major) and builds its distribution from it; false when memory is short.
    bool setPrior(uint32_t index, const double* cells);
    /// Condenses the per-pixel statistics into roulette levels every 16th pass.
    void updateRouletteLevels(uint32_t pass);

    /// The guiding factor of emitting from `light` toward `receiver` (1 without a valid map;
    /// 0 when the crossing lies outside the bounding disk).
    static double guidingDensity(const EmitterMap& map, const double3& light,
                                 const double3& receiver, const double3& centre,
                                 double inverseRadius);

    BlockRecord* block(uint32_t x, uint32_t y) {
        return blocks.data ? &blocks[uint64_t(y / 8) * blocksPerRow + x / 8] : nullptr;
    }
    /// Thread `thread`'s maps: `mapCount` maps of 512 x 512 cells {value sum, path count}.
    float* threadMaps(uint32_t thread) { return threadTable[thread]; }

    std::unique_ptr<EmitterMap[]> maps;
    uint32_t mapCount = 0;
    Vector<PixelRoulette> roulette;
    Vector<BlockRecord> blocks;
    uint32_t blocksPerRow = 0;
    uint32_t blockRows = 0;
    uint32_t width = 0, height = 0;
    uint32_t emitterCount = 0;
    uint32_t flags = 0;
    std::unique_ptr<float*[]> threadTable;
    uint32_t threadCount = 0;
    /// Developer roulette pictures: occasions on which one was due, and the time since the
    /// last one.
    uint32_t pictureCount = 0;
    Timer pictureTimer;
    /// Developer mode A writes the pictures; read by `createGuiding`.
    bool devPictures = false;

private:
    bool buildMap(EmitterMap& map, uint32_t index);
    void writeRoulettePicture(uint32_t pass);

    std::unique_ptr<Vector<float, 32>[]> m_threadMaps;
    Vector<float, 32> m_tree;  // {sum, count} per quadtree cell
    Vector<double> m_table;    // the chosen level spread over 512 x 512 cells
};

}  // namespace hl::korvel::reko
