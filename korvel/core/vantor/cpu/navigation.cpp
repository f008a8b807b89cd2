#include "korvel/core/vantor/cpu/navigation.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "hl/log.h"
#include "hl/random.h"
#include "korvel/core/runtime/hand_off.h"

namespace hl::korvel::vantor::cpu {

namespace {

constexpr int kSearchRadius = 5;
constexpr int kSearchCount = (2 * kSearchRadius + 1) * (2 * kSearchRadius + 1) - 1;

struct Offset {
    int dx, dy;
    int distance2;
};

// The 11 x 11 window without its centre, by squared distance, ties in scan order (rows first).
// Walking it ring by ring finds the nearest assigned pixels without scanning the whole window.
struct SearchOrder {
    std::array<Offset, kSearchCount> offsets{};
    // ringEnd[k]: the first offset after the ring of offset k.
    std::array<int, kSearchCount> ringEnd{};

    SearchOrder() {
        int k = 0;
        for (int dy = -kSearchRadius; dy <= kSearchRadius; ++dy) {
            for (int dx = -kSearchRadius; dx <= kSearchRadius; ++dx) {
                if (dx != 0 || dy != 0) offsets[k++] = {dx, dy, dx * dx + dy * dy};
            }
        }
        std::stable_sort(offsets.begin(), offsets.end(), [](const Offset& a, const Offset& b) {
            return a.distance2 < b.distance2;
        });
        for (int end = kSearchCount, i = kSearchCount - 1; i >= 0; --i) {
            if (i + 1 < kSearchCount && offsets[i].distance2 != offsets[i + 1].distance2)
                end = i + 1;
            ringEnd[i] = end;
        }
    }
};

const SearchOrder& searchOrder() {
    static const SearchOrder order;
    return order;
}

struct Region {
    int x0, y0, x1, y1;  // end exclusive, inside the image
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Base-2 radical inverse as a fixed-point fraction: bit k weighs floor((2^32 - 1) / 2^(k + 1)),
// that is 2^(31 - k) - 1, so the sum is the bit reversal less the number of bits set.
uint32_t radicalInverse2(uint64_t i) {
    uint32_t v = uint32_t(i);
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = __builtin_bswap32(v);
    return v - uint32_t(__builtin_popcount(uint32_t(i)));
}

// Base-3 radical inverse: the digit weight starts at 2^32 - 1 and is divided by 3 before every
// digit. Five digits at a time from tables, since navigation picks run into the tens of millions
// for large images.
constexpr uint32_t kDigitsPerChunk = 5, kChunkValues = 243, kChunks = 5;

struct Base3Tables {
    uint32_t sums[kChunks][kChunkValues] = {};

    Base3Tables() {
        uint32_t weights[kChunks * kDigitsPerChunk];
        uint32_t w = 0xFFFFFFFFu;
        for (uint32_t& weight : weights) weight = w /= 3;
        for (uint32_t c = 0; c < kChunks; ++c) {
            for (uint32_t v = 0; v < kChunkValues; ++v) {
                uint32_t sum = 0;
                for (uint32_t k = 0, d = v; k < kDigitsPerChunk; ++k, d /= 3)
                    sum += (d % 3) * weights[c * kDigitsPerChunk + k];
                sums[c][v] = sum;
            }
        }
    }
};

const Base3Tables& base3Tables() {
    static const Base3Tables tables;
    return tables;
}

uint32_t radicalInverse3(uint64_t i) {
    const Base3Tables& tables = base3Tables();
    uint32_t u = 0;
    // Past 20 digits the weights are 0.
    for (uint32_t c = 0; c < kChunks && i != 0; ++c) {
        u += tables.sums[c][i % kChunkValues];
        i /= kChunkValues;
    }
    return u;
}

// The pixel at the fixed-point fractions u (across) and v (down).
uint2 pickedPixel(uint32_t u, uint32_t v, uint32_t width, uint32_t height) {
    return {uint32_t(double(u) * 0x1p-32 * width), uint32_t(double(v) * 0x1p-32 * height)};
}

// Whether a cell centre (2 more than a multiple of 5) lies within one of v inside [lo, hi):
// the one at v + 2 - v % 5 when v % 5 is 1, 2 or 3.
bool centreNear(uint32_t v, int lo, int hi) {
    const uint32_t r = v % 5;
    const int c = int(v + 2 - r);
    return (r - 1 < 3) & (c >= lo) & (c < hi);
}

// A list is built over bands of rows on all cores; each band's appends and random draws start
// where the bands before it left off, so the chains come out as one pass in row order makes
// them.
constexpr uint32_t kMaxBands = 64;

// What the build needs besides the levels and lists: the assigned-pixel bits and their copy at
// the end of levels 1 to 3.
struct Scratch {
    Vector<uint64_t> assigned;
    Vector<uint64_t> snapshots[4];

    bool create(uint64_t pixels) {
        const uint64_t words = (pixels + 63) / 64;
        bool ok = assigned.create(words);
        for (uint32_t level = 1; level < 4; ++level) ok = ok && snapshots[level].create(words);
        if (ok) std::fill(assigned.data, assigned.data + words, 0ull);
        return ok;
    }
};

class Builder {
public:
    Builder(NavigationLevels& nav, Scratch& scratch, uint2 resolution, Region region)
        : levels(nav.levelMap.data),
          scratch(scratch),
          assignedBits(scratch.assigned.data),
          lists(nav.fillLists),
          width(resolution.x),
          height(resolution.y),
          pixelCount(resolution.x * resolution.y),
          words((uint64_t(pixelCount) + 63) / 64),
          region(region) {
        bandRows = std::max(1u, (height + kMaxBands - 1) / kMaxBands);
        bands = (height + bandRows - 1) / bandRows;
        const SearchOrder& order = searchOrder();
        for (int k = 0; k < kSearchCount; ++k)
            deltas[k] = order.offsets[k].dx + order.offsets[k].dy * int(width);
    }

    void run() {
        // Level 0: the centres of 5 x 5 cells; every other pixel shows its cell's centre.
        for (uint32_t y = 2; y < height; y += 5) {
            for (uint32_t x = 2; x < width; x += 5) assign(x + y * width);
        }
        // A level's lists depend only on which pixels were assigned when its picks ended: each
        // is built beside the picks of the levels after it. Level 0 is the fixed grid of
        // centres, so its list needs no copy.
        tbb::task_group tasks;
        // Each task reads what this thread wrote before it started (see HandOff).
        handOff.give();
        tasks.run([this] {
            handOff.take();
            buildList0();
            handOff.give();
        });

        // Level 1: the cell corners, then as many picks again that keep clear of level 0.
        uint32_t grid = 0;
        for (uint32_t y = 0; y < height; y += 5) {
            for (uint32_t x = 0; x < width; x += 5) {
                assign(x + y * width);
                ++grid;
            }
        }
        pickLevel<true>(grid);
        listLater(tasks, 1);

        const uint32_t share = pixelCount / 25;
        pickLevel<false>(share * 4);
        listLater(tasks, 2);
        pickLevel<false>(share * 7);
        listLater(tasks, 3);
        // Level 4 takes every pixel left (its picks would go on until none is); its list is
        // empty. The map is written once the picks are done, from the copies.
        handOff.give();
        tasks.run([this] {
            handOff.take();
            writeLevelMap();
            handOff.give();
        });
        tasks.wait();
        handOff.take();
    }

private:
    // Picks land anywhere in the image: a bit per pixel answers them from the cache.
    void assign(uint32_t pixel) {
        assignedBits[pixel >> 6] |= uint64_t(1) << (pixel & 63);
        ++assigned;
    }

    // The next pick's pixel. The base-3 inverse of consecutive indices takes its low five
    // digits from the table and the rest again only when they carry.
    uint2 nextPick() {
        const uint2 p =
            pickedPixel(radicalInverse2(pickIndex), pickHigh + lowDigits[pickLow], width, height);
        if (++pickLow == kChunkValues) {
            pickLow = 0;
            pickHigh = radicalInverse3(pickIndex + 1);
        }
        ++pickIndex;
        return p;
    }

    // Whether a level-0 pixel of the region is within one of p on both axes.
    bool nearLevel0(uint2 p) const {
        return int(centreNear(p.x, region.x0, region.x1)) &
               int(centreNear(p.y, region.y0, region.y1));
    }

    // Picks on until `target` picks landed on pixels without a level (and, with ClearOfLevel0,
    // off the 3 x 3 blocks around level 0) or every pixel has one. Without branches on the
    // pick: whether it lands on a free pixel is a coin toss.
    template <bool ClearOfLevel0>
    void pickLevel(uint32_t target) {
        for (uint32_t taken = 0; taken < target && assigned < pixelCount;) {
            const uint2 p = nextPick();
            const uint32_t pixel = p.x + p.y * width;
            uint64_t& word = assignedBits[pixel >> 6];
            const uint64_t bit = uint64_t(1) << (pixel & 63);
            uint64_t take = (word & bit) ^ bit;
            if constexpr (ClearOfLevel0) take &= uint64_t(nearLevel0(p)) - 1;
            word |= take;
            const uint32_t took = take != 0;
            taken += took;
            assigned += took;
        }
    }

    void listLater(tbb::task_group& tasks, uint32_t level) {
        std::copy(assignedBits, assignedBits + words, scratch.snapshots[level].data);
        handOff.give();
        tasks.run([this, level] {
            handOff.take();
            buildList(level, scratch.snapshots[level].data);
            handOff.give();
        });
    }

    static bool isSet(const uint64_t* bits, uint32_t pixel) {
        return (bits[pixel >> 6] >> (pixel & 63)) & 1;
    }

    void writeLevelMap() const {
        const Vector<uint64_t>* snaps = scratch.snapshots;
        handOff.give();
        tbb::parallel_for(0u, height, [&](uint32_t y) {
            handOff.take();
            int32_t* row = levels + size_t(y) * width;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t pixel = x + y * width;
                int32_t level = 4;
                if (x % 5 == 2 && y % 5 == 2) {
                    level = 0;
                } else {
                    for (int32_t d = 3; d >= 1; --d) {
                        if (isSet(snaps[d].data, pixel)) level = d;
                    }
                }
                row[x] = level;
            }
            handOff.give();
        });
    }

    // Appends, band by band over the cores, every pixel that `owner` gives an owner, in row
    // order, then links the chains. `appends`(x, y) says whether owner(x, y, rng) returns one
    // (else kFillEnd); owner draws from rng once for each pixel it appends and for no other.
    template <class Appends, class Owner>
    void appendBands(FillList& list, const Appends& appends, const Owner& owner) const {
        uint32_t starts[kMaxBands + 1] = {};
        handOff.give();
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(0u, bands, [&](uint32_t b) {
                handOff.take();
                const uint32_t y1 = std::min(height, (b + 1) * bandRows);
                uint32_t n = 0;
                for (uint32_t y = b * bandRows; y < y1; ++y) {
                    for (uint32_t x = 0; x < width; ++x) n += appends(x, y);
                }
                starts[b + 1] = n;
                handOff.give();
            });
        });
        handOff.take();
        for (uint32_t b = 0; b < bands; ++b) starts[b + 1] += starts[b];
        handOff.give();
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(0u, bands, [&](uint32_t b) {
                handOff.take();
                const uint32_t y1 = std::min(height, (b + 1) * bandRows);
                PcgRng rng;
                rng.advance(starts[b]);
                uint64_t* out = list.words.data + list.headCount + starts[b];
                for (uint32_t y = b * bandRows; y < y1; ++y) {
                    for (uint32_t x = 0; x < width; ++x) {
                        const uint32_t o = owner(x, y, rng);
                        if (o != kFillEnd) *out++ = (x + y * width) | (uint64_t(o) << 32);
                    }
                }
                handOff.give();
            });
        });
        handOff.take();
        linkChains(list, starts[bands]);
    }

    // The chain words after the heads hold a pixel and, in the high half, its owner: each
    // becomes the end of its owner's chain, in order.
    static void linkChains(FillList& list, uint32_t count) {
        uint64_t* w = list.words.data;
        const uint32_t end = list.headCount + count;
        for (uint32_t k = list.headCount; k < end; ++k) {
            const uint32_t owner = uint32_t(w[k] >> 32);
            w[k] = (w[k] & 0xFFFFFFFFull) | (uint64_t(kFillEnd) << 32);
            const uint64_t head = w[owner];
            const uint32_t last = uint32_t(head >> 32);
            if (last == kFillEnd) {
                w[owner] = uint64_t(k) | (uint64_t(k) << 32);
            } else {
                w[last] = (w[last] & 0xFFFFFFFFull) | (uint64_t(k) << 32);
                w[owner] = (head & 0xFFFFFFFFull) | (uint64_t(k) << 32);
            }
        }
        list.nextFree = end;
    }

    // Every pixel off the grid of cell centres shows its cell's centre; a partial last cell
    // belongs to the cell before it.
    void buildList0() const {
        const auto centre = [](uint32_t x, uint32_t y) { return x % 5 == 2 && y % 5 == 2; };
        appendBands(
            lists[0], [&](uint32_t x, uint32_t y) { return !centre(x, y); },
            [&](uint32_t x, uint32_t y, PcgRng&) {
                if (centre(x, y)) return kFillEnd;
                uint32_t cx = x / 5 * 5 + 2, cy = y / 5 * 5 + 2;
                if (cx >= width) cx -= 5;
                if (cy >= height) cy -= 5;
                return cx + cy * width;
            });
    }

    // Whether the whole search window around (x, y) lies inside the region.
    bool windowInside(int x, int y) const {
        return x - kSearchRadius >= region.x0 && x + kSearchRadius < region.x1 &&
               y - kSearchRadius >= region.y0 && y + kSearchRadius < region.y1;
    }

    // The first offset, in search order, of a set pixel of the region around (x, y), or
    // kSearchCount: the nearest ring holding one starts at or before it.
    int firstHit(const uint64_t* bits, int x, int y) const {
        const SearchOrder& order = searchOrder();
        const uint32_t pixel = uint32_t(x + y * int(width));
        if (windowInside(x, y)) {
            for (int k = 0; k < kSearchCount; ++k) {
                if (isSet(bits, pixel + uint32_t(deltas[k]))) return k;
            }
            return kSearchCount;
        }
        if (x + kSearchRadius < region.x0 || x - kSearchRadius >= region.x1 ||
            y + kSearchRadius < region.y0 || y - kSearchRadius >= region.y1) {
            return kSearchCount;
        }
        for (int k = 0; k < kSearchCount; ++k) {
            const int qx = x + order.offsets[k].dx, qy = y + order.offsets[k].dy;
            if (region.contains(qx, qy) && isSet(bits, uint32_t(qx + qy * int(width)))) return k;
        }
        return kSearchCount;
    }

    // Every pixel not set in `bits` joins the list of a nearest set pixel of the region, a
    // random one among equals.
    void buildList(uint32_t level, const uint64_t* bits) const {
        const SearchOrder& order = searchOrder();
        appendBands(
            lists[level],
            [&](uint32_t x, uint32_t y) {
                // The cell corners (level 1) leave no window inside the region without one.
                return !isSet(bits, x + y * width) &&
                       (windowInside(int(x), int(y)) ||
                        firstHit(bits, int(x), int(y)) != kSearchCount);
            },
            [&](uint32_t x, uint32_t y, PcgRng& rng) {
                if (isSet(bits, x + y * width)) return kFillEnd;
                const int first = firstHit(bits, int(x), int(y));
                if (first == kSearchCount) return kFillEnd;
                uint32_t candidates[kSearchCount];
                uint32_t count = 0;
                for (int k = first; k < order.ringEnd[first]; ++k) {
                    const int qx = int(x) + order.offsets[k].dx, qy = int(y) + order.offsets[k].dy;
                    const uint32_t q = uint32_t(qx + qy * int(width));
                    if (region.contains(qx, qy) && isSet(bits, q)) candidates[count++] = q;
                }
                uint32_t pick = uint32_t(rng.uniformFloat() * float(count));
                pick = std::min(pick, count - 1);
                return candidates[pick];
            });
    }

    int32_t* levels;
    Scratch& scratch;
    uint64_t* assignedBits;
    FillList* lists;
    uint32_t width, height, pixelCount;
    uint64_t words;
    Region region;
    uint32_t bandRows = 1, bands = 1;
    uint32_t assigned = 0;
    /// What the build's tasks write, handed to the thread that waits for them.
    mutable HandOff handOff;
    const uint32_t* lowDigits = base3Tables().sums[0];
    uint64_t pickIndex = 0;
    uint32_t pickLow = 0, pickHigh = 0;
    // The search order's offsets as steps in the pixel index.
    std::array<int, kSearchCount> deltas{};
};

}  // namespace

uint2 navigationPick(uint64_t i, uint32_t width, uint32_t height) {
    return pickedPixel(radicalInverse2(i), radicalInverse3(i), width, height);
}

bool FillList::create(uint32_t pixelCount) {
    release();
    if (!words.create(2 * uint64_t(pixelCount))) return false;
    words.size = 2 * uint64_t(pixelCount);
    std::fill(words.data, words.data + pixelCount, ~0ull);
    headCount = pixelCount;
    nextFree = pixelCount;
    return true;
}

void FillList::release() {
    words.release();
    headCount = 0;
    nextFree = kFillEnd;
}

void FillList::append(uint32_t owner, uint32_t pixel) {
    const uint32_t k = nextFree++;
    words[k] = uint64_t(pixel) | (uint64_t(kFillEnd) << 32);
    uint64_t& head = words[owner];
    const uint32_t last = uint32_t(head >> 32);
    if (last == kFillEnd) {
        head = uint64_t(k) | (uint64_t(k) << 32);
    } else {
        words[last] = (words[last] & 0xFFFFFFFFull) | (uint64_t(k) << 32);
        head = (head & 0xFFFFFFFFull) | (uint64_t(k) << 32);
    }
}

bool NavigationLevels::build(uint2 resolution, uint2 regionOrigin, uint2 regionSize) {
    release();
    const uint64_t pixels = uint64_t(resolution.x) * resolution.y;
    // Chain indices are 32-bit and every list holds two words per pixel.
    if (pixels >= 0x80000000ull) {
        hl::logError("Navigation: an image of %ux%u pixels is too large.", resolution.x,
                     resolution.y);
        return false;
    }
    Scratch scratch;
    // The lists' first touch (tens of megabytes on a large image) is taken side by side. The
    // last level renders every pixel left, so its list stays empty and gets no heads.
    std::atomic<bool> listsMade{true};
    HandOff handOff;
    handOff.give();
    tbb::parallel_for(0u, kNavigationLevels, [&](uint32_t level) {
        handOff.take();
        const bool last = level + 1 == kNavigationLevels;
        if (!fillLists[level].create(last ? 0 : uint32_t(pixels))) listsMade = false;
        handOff.give();
    });
    handOff.take();
    const bool ok = listsMade && levelMap.create(resolution) && scratch.create(pixels);
    if (!ok) {
        hl::logError("Out of memory building the navigation levels of %ux%u pixels.", resolution.x,
                     resolution.y);
        release();
        return false;
    }
    if (resolution.x < 3 || resolution.y < 3) {
        // No cell centre lies inside: render everything at once.
        std::fill(levelMap.data, levelMap.data + pixels, 0);
        return true;
    }
    const auto clampEnd = [](uint32_t origin, uint32_t size, uint32_t limit) {
        return int(std::min<uint64_t>(uint64_t(origin) + size, limit));
    };
    const Region region{int(std::min(regionOrigin.x, resolution.x)),
                        int(std::min(regionOrigin.y, resolution.y)),
                        clampEnd(regionOrigin.x, regionSize.x, resolution.x),
                        clampEnd(regionOrigin.y, regionSize.y, resolution.y)};
    Builder(*this, scratch, resolution, region).run();
    return true;
}

void NavigationLevels::release() {
    levelMap.release();
    for (FillList& list : fillLists) list.release();
}

}  // namespace hl::korvel::vantor::cpu
