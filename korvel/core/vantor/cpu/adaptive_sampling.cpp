/*
 * Decides which pixels still need samples. SamplingState::create sets up the alive list, the level
 * bytes and the random tables; SensorNoise::update then judges each alive pixel by how far apart
 * its luminance estimates look after tonemapping, spreads the verdict through neighbouring levels,
 * and edits the alive list. A pixel stops only when its surroundings are quiet too, and comes back
 * when a neighbour falls from level 5. The parallel passes write levels and fill change lists; the
 * list itself is edited afterwards on the calling thread. The remaining functions turn levels,
 * noise values and sample counts into debug images.
 */
#include "korvel/core/vantor/cpu/adaptive_sampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "hl/log.h"
#include "korvel/core/color/cam16.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/spin_wait.h"
#include "korvel/core/tonemap/tonemapping.h"

namespace hl::korvel::vantor::cpu::guiding {

namespace {

// Guards the sums that the workers of one job merge.
class SpinLock {
public:
    // The exchange returns the previous word, so 0 means the lock was free and is now held.
    // Acquire here pairs with the release in unlock, which makes the sums of the previous holder
    // visible to the next.
    void lock() {
        SpinWait spin;
        while (m_word.exchange(1, std::memory_order_acquire) != 0) spin.pause();
    }
    void unlock() { m_word.store(0, std::memory_order_release); }

private:
    std::atomic<int32_t> m_word{0};
};

// Workers read neighbours' bytes while other workers write them, so plain access would be a data
// race. Relaxed order is enough because each byte is meaningful alone. The const_cast only
// satisfies atomic_ref; nothing is written.
uint8_t loadLevel(const uint8_t& byte) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(byte)).load(std::memory_order_relaxed);
}
void storeLevel(uint8_t& byte, uint8_t value) {
    std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_relaxed);
}

// A display channel as the noise is judged: as it is up to white, compressed above it, so that
// a pixel brighter than white still shows its noise (a clamp showed none, and the pixel stopped
// at once with its colour unconverged). Continuous with its slope at white.
float compressAboveWhite(float c) {
    if (!(c > 1.0f)) return std::max(c, 0.0f);
    // A channel of 2.718 becomes 2. The cap keeps an infinite channel finite, at about 70.
    return 1.0f + std::log(std::min(c, 1e30f));
}

// The perceptual position of one luminance estimate of a pixel.
float3 perceived(const float3& xyz, float scale, const Tonemapping& tonemapping) {
    // Scaling X, Y and Z together changes the luminance and keeps the chromaticity, so the
    // distances between estimates come from brightness noise as the tonemapping shows it.
    const float3 in{xyz.x * scale, xyz.y * scale, xyz.z * scale};
    float3 mapped;
    tonemapping.map(mapped, in);
    float3 rgb = xyzToLinearSrgb(mapped);
    rgb = {compressAboveWhite(rgb.x), compressAboveWhite(rgb.y), compressAboveWhite(rgb.z)};
    return xyzToCam16Ucs(xyzFromLinearSrgb(rgb));
}

float distanceSquared(const float3& a, const float3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The eight neighbours of (x, y) inside the region.
template <class F>
void forNeighbours(uint32_t x, uint32_t y, uint2 lo, uint2 hi, F&& visit) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            // Widened to signed, so that x = 0 with dx = -1 gives -1 and is rejected instead of
            // wrapping to a huge column.
            const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
            if (nx < lo.x || ny < lo.y || nx >= hi.x || ny >= hi.y) continue;
            visit(uint32_t(nx), uint32_t(ny));
        }
    }
}

// Quicksort on a key: middle pivot, recursion into the smaller part, a loop on the larger,
// insertion sort for short runs.
template <class Key>
void sortBy(uint32_t* v, int64_t lo, int64_t hi, const Key& key) {
    while (hi - lo + 1 > 32) {
        const uint64_t pivot = key(v[lo + (hi - lo) / 2]);
        int64_t i = lo, j = hi;
        while (i <= j) {
            while (key(v[i]) < pivot) ++i;
            while (key(v[j]) > pivot) --j;
            // Entries equal to the pivot are swapped as well; both indices move on, so runs of
            // equal keys still end the scan.
            if (i <= j) std::swap(v[i++], v[j--]);
        }
        // The recursion gets at most half of the range, which bounds the stack depth by the
        // logarithm of the count even for bad pivots.
        if (j - lo < hi - i) {
            sortBy(v, lo, j, key);
            lo = i;
        } else {
            sortBy(v, i, hi, key);
            hi = j;
        }
    }
    for (int64_t i = lo + 1; i <= hi; ++i) {
        const uint32_t value = v[i];
        const uint64_t k = key(value);
        int64_t j = i - 1;
        while (j >= lo && key(v[j]) > k) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = value;
    }
}

// Moves bit k to bit 2k, leaving the odd bits free for a second coordinate: 3 (binary 11) becomes
// 5 (binary 101). Bits above the lowest 16 are dropped.
uint32_t spreadBits(uint32_t v) {
    v &= 0xFFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// PcgRng::uniformUInt(bound) for a bound known when compiled, so that its two remainders
// become multiplications: a power-of-two bound masks, the others reject the short end of the
// range. The same draws and results.
template <uint32_t Bound>
uint32_t boundedDraw(PcgRng& rng) {
    // Equals 2^32 mod Bound. For 7 it is 4: the draws 0 to 3 are rejected and the number left is
    // divisible by 7, so each remainder is equally likely. For 8 it is 0 and no draw is rejected.
    constexpr uint32_t threshold = (0u - Bound) % Bound;
    for (;;) {
        const uint32_t r = rng.uniformUInt();
        if (r >= threshold) return r % Bound;
    }
}

// Swaps p[j] with p[j + a draw below 8 - j] for j = 0 to 6, in that order.
template <uint32_t... J>
void shuffleEight(uint8_t* p, PcgRng& rng, std::integer_sequence<uint32_t, J...>) {
    (std::swap(p[J], p[J + boundedDraw<8 - J>(rng)]), ...);
}

bool sizeIs(uint32_t width, uint32_t height, uint2 expected) {
    return width == expected.x && height == expected.y;
}

// Fills `out` (made the size of `size` when it differs) with colour(i) for every pixel index i.
template <class F>
bool fillImage(RegionPool& pool, Vector2d<float3>& out, uint2 size, F colour) {
    if (!sizeIs(out.width, out.height, size) && !out.create(size)) {
        hl::logError("Out of memory creating a debug image.");
        return false;
    }
    // An image without pixels has no data and counts as filled.
    if (!out.data) return true;
    return pool.runVector(size.x * size.y, [&](ThreadRegion& w) {
        // The body runs before the first advance, so a region must start on a valid index; other
        // callers in this code skip the pool when there is nothing to do.
        do out.data[w.begin] = colour(w.begin);
        while (w.advance());
    });
}

float3 gammaColour(const ColorGradient& gradient, float v) {
    // The exponent is 1 / 2.2, which spreads out the dark end: 0.25 is looked up at about 0.53.
    return gradient.at(std::pow(v, 0.45454544f));
}

}  // namespace

void sortUint32(uint32_t* values, uint64_t count) {
    if (count > 1) sortBy(values, 0, int64_t(count) - 1, [](uint32_t v) { return uint64_t(v); });
}

void sortPixelsMorton(uint32_t* pixels, uint64_t count, uint32_t width) {
    if (count < 2 || width == 0) return;
    // The key interleaves column and row bits, so pixels close in the image tend to be close in
    // the list. Column 3, row 1 gives 5 | 2 = 7.
    sortBy(pixels, 0, int64_t(count) - 1, [width](uint32_t p) {
        return uint64_t(spreadBits(p % width) | (spreadBits(p / width) << 1));
    });
}

bool SamplingState::create(uint2 full, uint2 origin, uint2 size, uint32_t emitters, bool perBlock,
                           bool perPixel, bool blocksOnly) {
    // Added in 64 bits, since a 32-bit sum could wrap and let a region outside the image pass.
    if (uint64_t(origin.x) + size.x > full.x || uint64_t(origin.y) + size.y > full.y) {
        hl::logError("Adaptive sampling: the region %ux%u at (%u, %u) leaves the %ux%u image.",
                     size.x, size.y, origin.x, origin.y, full.x, full.y);
        return false;
    }
    blockRecords.release();
    // Rounded up, so a partial block at the right or bottom edge counts: 1921 pixels need 241
    // blocks.
    blockCount = {(full.x + 7) / 8, (full.y + 7) / 8};
    emitterCount = emitters;
    fullSize = full;
    flags = 0;
    const uint64_t pixels = uint64_t(full.x) * full.y;
    bool ok = true;
    if (perPixel) {
        flags = 8;
        ok = pixelRecords.create(pixels + 2);
        for (uint64_t i = 0; ok && i < pixelRecords.size; ++i)
            pixelRecords[i] = {{0, 0, 0, 0x60000000u}};
    }
    if (ok && (perBlock || blocksOnly)) {
        ok = blockRecords.create(uint64_t(blockCount.x) * blockCount.y);
        if (ok && blockRecords.data)
            std::memset(static_cast<void*>(blockRecords.data), 0,
                        blockRecords.size * sizeof(SchedulerRecord));
        // With blocksOnly alone the records exist but bit 1 stays clear, so the flag cannot be
        // used to tell whether they were allocated.
        if (perBlock) flags |= 1;
    }
    SensorNoise& noise = sensorNoise;
    // Eight bytes for each of 65536 permutations. The chain stops at the first failed allocation,
    // and the buffers are touched only after the check below.
    ok = ok && blockPermutations.create(524288) && pixelRandom.create(pixels) &&
         noise.levels.create(full) && noise.stopList.create(kMaxListChanges) &&
         noise.relaxList.create(kMaxListChanges);
    if (ok) {
        uint64_t regionPixels = uint64_t(size.x) * size.y;
        ok = alivePixels.create(regionPixels);
    }
    if (!ok) {
        hl::logError("Out of memory setting up adaptive sampling for %ux%u pixels.", full.x,
                     full.y);
        return false;
    }
    // Zero bytes are level 0 with no quiet updates counted, so each pixel starts as noisy.
    if (noise.levels.data) std::memset(noise.levels.data, 0, pixels);
    std::memset(noise.stopList.data, 0, kMaxListChanges * sizeof(uint32_t));
    std::memset(noise.relaxList.data, 0, kMaxListChanges * sizeof(uint32_t));
    noise.activeCount = noise.updateCount = 0;
    noise.regionOrigin = origin;
    noise.regionSize = size;
    // Entry 0 is 1 because the exponent is 0; entry 1 is about 0.116, and the values keep falling
    // with k.
    for (int k = 0; k < 16; ++k) {
        noise.thresholds[k] =
            std::pow(std::pow(0.11f, 1.0f / (0.01f * float(k) + 1.015f)), float(k));
    }
    // Entries are indices into the full image, not the region: at width 100 and origin (10, 2) the
    // first one is 210.
    uint64_t at = 0;
    for (uint32_t i = 0; i < size.y; ++i) {
        for (uint32_t k = 0; k < size.x; ++k)
            alivePixels[at++] = (origin.y + i) * full.x + origin.x + k;
    }
    for (uint32_t g = 0; g < 65536; ++g) {
        uint8_t* p = blockPermutations.data + size_t(g) * 8;
        for (uint8_t j = 0; j < 8; ++j) p[j] = j;
        // Seven steps are enough, as the eighth entry has only its own place left. The comma fold
        // runs left to right, so a given generator state always yields the same permutation.
        shuffleEight(p, rng, std::make_integer_sequence<uint32_t, 7>());
    }
    // Keeps the low 16 bits of each draw. These draws continue the stream used by the shuffles, so
    // swapping the two loops would change both tables.
    for (uint64_t i = 0; i < pixels; ++i) pixelRandom[i] = uint16_t(rng.uniformUInt());
    return true;
}

// Needs levels from create and the alive list that goes with them. On a size mismatch nothing is
// changed, but a pool failure returns false with level bytes possibly already rewritten. The order
// of the stages matters: pass 2 relies on the snapshots from pass 1, and the stop list holds
// positions that are valid only until the alive list is edited.
bool SensorNoise::update(RegionPool& pool, Vector<uint32_t>& alive,
                         const Vector2d<float3>& radiance, const ImageFloat* statistics,
                         const Vector2d<uint32_t>& sampleCounts, const Tonemapping& tonemapping,
                         float exposure) {
    const uint2 full{levels.width, levels.height};
    bool sized = sizeIs(radiance.width, radiance.height, full) &&
                 sizeIs(sampleCounts.width, sampleCounts.height, full) &&
                 stopList.size == kMaxListChanges && relaxList.size == kMaxListChanges;
    // Each of the eight statistics images has 2 x 2 cells per pixel, hence twice the size on both
    // axes.
    for (int k = 0; sized && k < 8; ++k)
        sized = sizeIs(statistics[k].width, statistics[k].height, {full.x * 2, full.y * 2});
    if (!sized) {
        hl::logError("Noise update: the images do not match the %ux%u sampling state.", full.x,
                     full.y);
        return false;
    }
    const uint32_t count = uint32_t(alive.size);
    const uint2 lo = regionOrigin;
    const uint2 hi{regionOrigin.x + regionSize.x, regionOrigin.y + regionSize.y};

    // Pass 1: judge every alive pixel.
    SpinLock lock;
    double metricSum = 0;
    uint32_t noisy = 0;
    uint64_t totalSamples = 0, noisySamples = 0;
    const uint32_t limit = sampleLimit;
    const float bar = threshold;
    auto judge = [&](ThreadRegion& w) {
        double jobMetric = 0;
        uint32_t jobNoisy = 0;
        uint64_t jobTotal = 0, jobActive = 0;
        do {
            const uint32_t p = alive[w.begin];
            const uint32_t x = p % full.x, y = p / full.x;
            const uint32_t n = sampleCounts.data[p];
            jobTotal += n;
            float metric = 0;
            // A pixel at the sample limit stops whatever its metric, which is then not used.
            if (n > 0 && n < limit) {
                // Eight estimates of the pixel's luminance, one per statistics image.
                float v[8];
                // Each image is taken to hold an eighth of the pixel's samples: at n = 64 a sum is
                // divided by 8.
                const float perSample = 8.0f / float(n);
                const size_t w2 = size_t(full.x) * 2;
                // First of the pixel's four cells. For pixel (3, 1) at width 100 a row has 200
                // cells, so the cells are 406, 407, 606 and 607.
                const size_t at = size_t(2 * y) * w2 + 2 * x;
                for (int k = 0; k < 8; ++k) {
                    const float* s = statistics[k].data;
                    v[k] = (s[at] + s[at + 1] + s[at + w2] + s[at + w2 + 1]) * perSample;
                }
                // Sorting separates the low half from the high half: estimates 1 to 8 give low
                // 2.5, high 6.5 and mid 4.5, while equal estimates give no distance and so metric
                // 0.
                std::sort(v, v + 8);
                const float low = (v[0] + v[1] + v[2] + v[3]) * 0.25f;
                const float high = (v[4] + v[5] + v[6] + v[7]) * 0.25f;
                const float mid = (low + high) * 0.5f;
                const float3& xyz = radiance.data[p];
                // Dividing by Y gives the colour unit luminance, which the estimate then sets. A
                // black pixel gets scale 0, so its three positions coincide and it counts as
                // quiet.
                const float s = xyz.y > 1e-24f ? 1.0f / xyz.y : 0.0f;
                const float3 pl = perceived(xyz, low * exposure * s, tonemapping);
                const float3 ph = perceived(xyz, high * exposure * s, tonemapping);
                const float3 pm = perceived(xyz, mid * exposure * s, tonemapping);
                // The distance is still squared, so the exponent amounts to 0.63 on the distance
                // itself; a distance of 1 gives 0.0705. The worse side decides.
                metric = std::max(0.0705f * std::pow(distanceSquared(pl, pm), 0.315f),
                                  0.0705f * std::pow(distanceSquared(ph, pm), 0.315f));
            }
            uint8_t& byte = levels.data[p];
            const uint8_t b = loadLevel(byte);
            // A pixel without samples has nothing to judge: it stays noisy.
            if (n > 0 && (metric < bar || n >= limit)) {
                // At level 0 the low bits count quiet updates: seven raise them from 0 to 7 and
                // the eighth moves the pixel to level 1. One noisy verdict clears the byte and the
                // count starts again.
                const uint32_t level = levelOf(b), low = lowBitsOf(b);
                if (level == 0) {
                    storeLevel(byte, low == 7 ? levelByte(1, 1) : levelByte(0, low + 1));
                } else {
                    // Copies the level into the low bits as a snapshot. Pass 2 changes levels but
                    // keeps these bits, so its neighbour minimum does not depend on which worker
                    // runs first.
                    storeLevel(byte, levelByte(level, level));
                }
            } else {
                jobMetric += metric;
                ++jobNoisy;
                jobActive += n;
                storeLevel(byte, 0);
            }
        } while (w.advance());
        // Each job adds its local sums once, so the lock is not taken per pixel.
        lock.lock();
        metricSum += jobMetric;
        noisy += jobNoisy;
        totalSamples += jobTotal;
        noisySamples += jobActive;
        lock.unlock();
    };
    if (count > 0 && !pool.runVector(count, judge)) return false;
    activeCount = noisy;
    activeSamples = noisySamples;
    // Averaged over the noisy pixels only, and 0 when none is left.
    meanMetric = noisy ? float(metricSum / noisy) : 0.0f;

    // Pass 2: a level rises by one above the lowest level around it.
    std::atomic<uint32_t> stops{0}, relaxes{0};
    auto spread = [&](ThreadRegion& w) {
        do {
            const uint32_t p = alive[w.begin];
            uint8_t& byte = levels.data[p];
            const uint8_t b = loadLevel(byte);
            const uint32_t level = levelOf(b), low = lowBitsOf(b);
            if (level == 0 || low == 0) continue;
            const uint32_t x = p % full.x, y = p / full.x;
            // Starts above the cap of 5 used below, so a pixel with no neighbours in the region is
            // treated as surrounded by level 5.
            uint32_t smallest = 7;
            bool noisyNeighbour = false;
            forNeighbours(x, y, lo, hi, [&](uint32_t nx, uint32_t ny) {
                const uint8_t nb = loadLevel(levels.data[size_t(ny) * full.x + nx]);
                // Stable during this pass: pixels at level 0 are skipped above, and the others are
                // never lowered below 1.
                if (levelOf(nb) == 0) noisyNeighbour = true;
                smallest = std::min(smallest, lowBitsOf(nb));
            });
            const uint32_t m = noisyNeighbour ? 0 : std::min(5u, smallest);
            // The pixel's own level limits the rise to one step: level 1 among neighbours at 5
            // becomes 2. Level 4 beside a 2 drops to 3, and a noisy neighbour forces 1.
            const uint32_t u = std::min(m, level) + 1;
            if (u >= 5) {
                storeLevel(byte, levelByte(5, low));
                // Reached only when the neighbours' snapshots are all 5 or more and the pixel has
                // level 4 or 5. With a neighbour at 4 the pixel waits at level 5.
                if (m == 5) {
                    // Each worker gets its own slot. The counter runs on past the capacity, so it
                    // has to be clamped before the list is read. The entry is a position in alive,
                    // not a pixel index.
                    const uint32_t slot = stops.fetch_add(1);
                    if (slot < kMaxListChanges) stopList[slot] = w.begin;
                }
                continue;
            }
            storeLevel(byte, levelByte(u, low));
            // Low bits of 5 mean the pixel entered this update at level 5 and has now fallen.
            // Stopped neighbours relied on that level, so they are listed by pixel index; several
            // falling pixels can list the same one.
            if (low != 5) continue;
            forNeighbours(x, y, lo, hi, [&](uint32_t nx, uint32_t ny) {
                const uint32_t q = ny * full.x + nx;
                if (levelOf(loadLevel(levels.data[q])) != 6) return;
                const uint32_t slot = relaxes.fetch_add(1);
                if (slot < kMaxListChanges) relaxList[slot] = q;
            });
        } while (w.advance());
    };
    if (count > 0 && !pool.runVector(count, spread)) return false;

    // Stop, from the largest position down: the entry moved into a freed place is never one
    // still to be stopped.
    const uint32_t stopped = std::min(stops.load(), kMaxListChanges);
    sortUint32(stopList.data, stopped);
    // With ten alive pixels and stops at 3 and 9, position 9 goes first and 3 is then filled from
    // position 8. The other way round, the entry from 9 would land in 3 and stay alive.
    for (uint32_t k = stopped; k-- > 0;) {
        if (alive.size == 0) break;
        uint32_t at = stopList[k];
        if (at >= alive.size) {
            logDevError(
                "SensorNoise::update: iPixel %u, vPixelsAlive.length() %u, "
                "iPixelStopped %u, nPixelsStopped %u",
                at, uint32_t(alive.size), k, stopped);
            at = uint32_t(alive.size - 1);
        }
        // Written before the next line replaces the entry, which is what still names the stopped
        // pixel.
        levels.data[alive[at]] = levelByte(6, 6);
        alive[at] = alive[alive.size - 1];
        alive.size -= 1;
    }

    // Bring back, once each.
    const uint32_t relaxed = std::min(relaxes.load(), kMaxListChanges);
    sortUint32(relaxList.data, relaxed);
    const uint64_t pixels = uint64_t(full.x) * full.y;
    uint32_t returned = 0;
    for (uint32_t k = 0; k < relaxed; ++k) {
        // Sorting has put duplicates side by side; without this check a pixel would be in the
        // alive list twice and two workers could handle it at once.
        if (k > 0 && relaxList[k] == relaxList[k - 1]) continue;
        uint32_t q = relaxList[k];
        if (q >= pixels) {
            logDev("SensorNoise::update: iPixel %u, fullSize %ux%u", q, full.x, full.y);
            q = uint32_t(pixels - 1);
        }
        if (!alive.push_back(q)) {
            hl::logError("Out of memory bringing a pixel back to sampling.");
            break;
        }
        // Returns at level 5 with a matching snapshot, so the next update judges it like other
        // alive pixels and can lower it or stop it again.
        levels.data[q] = levelByte(5, 5);
        ++returned;
    }

    changesSinceSort += stopped + returned;
    // Swapped and appended entries break the Morton order, but sorting is put off until the
    // changes exceed 1/64 of the list: with 6400 alive pixels, from the 101st change.
    if (uint64_t(changesSinceSort) * 64 > alive.size) {
        sortPixelsMorton(alive.data, alive.size, full.x);
        changesSinceSort = 0;
    }
    ++updateCount;
    return true;
}

// Level 0 is looked up at 1 and level 4 at 0; level 5 is drawn as float3{} instead of a gradient
// colour.
bool SensorNoise::generateLevelsImage(RegionPool& pool, Vector2d<float3>& out,
                                      const ColorGradient& gradient) const {
    return fillImage(pool, out, {levels.width, levels.height}, [&](uint32_t i) {
        const uint32_t level = levelOf(levels.data[i]);
        return level == 5 ? float3{} : gradient.at(1.0f - 0.25f * float(level));
    });
}

// Takes its size from the source, which need not match the levels.
bool SensorNoise::generateGiniImage(RegionPool& pool, Vector2d<float3>& out,
                                    const ImageFloat& source, const ColorGradient& gradient) const {
    return fillImage(pool, out, {source.width, source.height},
                     [&](uint32_t i) { return gammaColour(gradient, source.data[i]); });
}

// Each job finds its own maximum and merges it under the lock. An empty image gives 0.
uint32_t Viewport::ComputeMaxTotalSamples(RegionPool& pool, const Vector2d<uint32_t>& counts) {
    const uint32_t n = counts.width * counts.height;
    if (n == 0 || !counts.data) return 0;
    SpinLock lock;
    uint32_t largest = 0;
    pool.runVector(n, [&](ThreadRegion& w) {
        uint32_t mine = 0;
        do mine = std::max(mine, counts.data[w.begin]);
        while (w.advance());
        lock.lock();
        largest = std::max(largest, mine);
        lock.unlock();
    });
    return largest;
}

bool Viewport::GenerateTotalSamplesImage(RegionPool& pool, Vector2d<float3>& out,
                                         const Vector2d<uint32_t>& counts,
                                         const ColorGradient& gradient, uint32_t maximum) {
    // A maximum of 0 asks for the largest count in this image; a fixed one keeps colours
    // comparable between images.
    if (maximum == 0) maximum = ComputeMaxTotalSamples(pool, counts);
    // When all counts are 0 the scale is 0, which avoids dividing by zero.
    const float scale = maximum ? 1.0f / float(maximum) : 0.0f;
    return fillImage(pool, out, {counts.width, counts.height}, [&](uint32_t i) {
        return gammaColour(gradient, float(counts.data[i]) * scale);
    });
}

}  // namespace hl::korvel::vantor::cpu::guiding
