#include "korvel/core/vantor/cpu/navigation.h"

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "hl/log.h"
#include "hl/random.h"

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

uint32_t radicalInverse3(uint64_t i) {
    static const Base3Tables tables;
    uint32_t u = 0;
    // Past 20 digits the weights are 0.
    for (uint32_t c = 0; c < kChunks && i != 0; ++c) {
        u += tables.sums[c][i % kChunkValues];
        i /= kChunkValues;
    }
    return u;
}

class Builder {
public:
    Builder(NavigationLevels& nav, uint64_t* assignedBits, uint2 resolution, Region region)
        : levels(nav.levelMap.data),
          assignedBits(assignedBits),
          lists(nav.fillLists),
          width(resolution.x),
          height(resolution.y),
          pixelCount(resolution.x * resolution.y),
          region(region) {}

    void run() {
        // Level 0: the centres of 5 x 5 cells; every other pixel shows its cell's centre.
        for (uint32_t y = 2; y < height; y += 5) {
            for (uint32_t x = 2; x < width; x += 5) assign(x + y * width, 0);
        }
        // A level's lists depend only on which pixels were assigned when its picks ended: each
        // is built on another core while the next level picks on. Level 0 is the fixed grid of
        // centres, so its list needs no copy.
        tbb::task_group tasks;
        tasks.run([this] { buildList0(); });

        // Level 1: the cell corners, then as many picks again that keep clear of level 0.
        uint32_t grid = 0;
        for (uint32_t y = 0; y < height; y += 5) {
            for (uint32_t x = 0; x < width; x += 5) {
                assign(x + y * width, 1);
                ++grid;
            }
        }
        for (uint32_t taken = 0; taken < grid && assigned < pixelCount;) {
            const uint2 p = navigationPick(nextPick++, width, height);
            if (isAssigned(p.x + p.y * width) || nearLevel0(p)) continue;
            assign(p.x + p.y * width, 1);
            ++taken;
        }
        listLater(tasks, 1);

        const uint32_t share = pixelCount / 25;
        pickLevel(2, share * 4);
        listLater(tasks, 2);
        pickLevel(3, share * 7);
        listLater(tasks, 3);
        // Level 4 would pick on until every pixel has a level, so it takes every pixel left,
        // without the long tail of picks that land on assigned pixels; its list is empty.
        for (uint32_t pixel = 0; pixel < pixelCount; ++pixel) {
            if (!isAssigned(pixel)) assign(pixel, 4);
        }
        tasks.wait();
    }

private:
    // Every pixel off the grid of cell centres shows its cell's centre; a partial last cell
    // belongs to the cell before it.
    void buildList0() const {
        for (uint32_t y = 0; y < height; ++y) {
            uint32_t cy = y / 5 * 5 + 2;
            if (cy >= height) cy -= 5;
            for (uint32_t x = 0; x < width; ++x) {
                if (x % 5 == 2 && y % 5 == 2) continue;
                uint32_t cx = x / 5 * 5 + 2;
                if (cx >= width) cx -= 5;
                lists[0].append(cx + cy * width, x + y * width);
            }
        }
    }

    // Picks land anywhere in the image: a bit per pixel answers them from the cache.
    bool isAssigned(uint32_t pixel) const { return (assignedBits[pixel >> 6] >> (pixel & 63)) & 1; }

    void assign(uint32_t pixel, int32_t level) {
        levels[pixel] = level;
        assignedBits[pixel >> 6] |= uint64_t(1) << (pixel & 63);
        ++assigned;
    }

    bool nearLevel0(uint2 p) const {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = int(p.x) + dx, y = int(p.y) + dy;
                if (region.contains(x, y) && levels[x + y * int(width)] == 0) return true;
            }
        }
        return false;
    }

    void pickLevel(int32_t level, uint32_t target) {
        for (uint32_t taken = 0; taken < target && assigned < pixelCount;) {
            const uint2 p = navigationPick(nextPick++, width, height);
            if (isAssigned(p.x + p.y * width)) continue;
            assign(p.x + p.y * width, level);
            ++taken;
        }
    }

    // Builds the lists of `level` from a copy of the assigned bits, on another core; in place
    // when the copy cannot be had.
    void listLater(tbb::task_group& tasks, uint32_t level) {
        Vector<uint64_t>& copy = snapshots[level];
        const uint64_t words = (uint64_t(pixelCount) + 63) / 64;
        if (!copy.create(words)) {
            buildList(level, assignedBits);
            return;
        }
        std::copy(assignedBits, assignedBits + words, copy.data);
        tasks.run([this, level] { buildList(level, snapshots[level].data); });
    }

    // Every pixel not set in `bits` joins the list of a nearest set pixel of the region, a
    // random one among equals.
    void buildList(uint32_t level, const uint64_t* bits) const {
        const auto set = [bits](uint32_t pixel) { return (bits[pixel >> 6] >> (pixel & 63)) & 1; };
        const SearchOrder& order = searchOrder();
        PcgRng rng;
        uint32_t candidates[kSearchCount];
        for (int y = 0; y < int(height); ++y) {
            for (int x = 0; x < int(width); ++x) {
                if (set(uint32_t(x + y * int(width)))) continue;
                uint32_t count = 0;
                for (int k = 0; k < kSearchCount && count == 0;) {
                    const int ring = order.offsets[k].distance2;
                    for (; k < kSearchCount && order.offsets[k].distance2 == ring; ++k) {
                        const int qx = x + order.offsets[k].dx, qy = y + order.offsets[k].dy;
                        if (region.contains(qx, qy) && set(uint32_t(qx + qy * int(width))))
                            candidates[count++] = uint32_t(qx + qy * int(width));
                    }
                }
                if (count == 0) continue;
                uint32_t pick = uint32_t(rng.uniformFloat() * float(count));
                pick = std::min(pick, count - 1);
                lists[level].append(candidates[pick], uint32_t(x + y * int(width)));
            }
        }
    }

    int32_t* levels;
    uint64_t* assignedBits;
    FillList* lists;
    uint32_t width, height, pixelCount;
    Region region;
    uint32_t assigned = 0;
    uint64_t nextPick = 0;
    Vector<uint64_t> snapshots[kNavigationLevels];
};

}  // namespace

uint2 navigationPick(uint64_t i, uint32_t width, uint32_t height) {
    const double u = double(radicalInverse2(i)) * 0x1p-32;
    const double v = double(radicalInverse3(i)) * 0x1p-32;
    return {uint32_t(u * width), uint32_t(v * height)};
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
    Vector<uint64_t> assignedBits;
    // The lists' first touch (tens of megabytes on a large image) is taken side by side.
    std::atomic<bool> listsMade{true};
    tbb::parallel_for(0u, kNavigationLevels, [&](uint32_t level) {
        if (!fillLists[level].create(uint32_t(pixels))) listsMade = false;
    });
    const bool ok =
        listsMade && levelMap.create(resolution) && assignedBits.create((pixels + 63) / 64);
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
    std::fill(levelMap.data, levelMap.data + pixels, -1);
    const auto clampEnd = [](uint32_t origin, uint32_t size, uint32_t limit) {
        return int(std::min<uint64_t>(uint64_t(origin) + size, limit));
    };
    const Region region{int(std::min(regionOrigin.x, resolution.x)),
                        int(std::min(regionOrigin.y, resolution.y)),
                        clampEnd(regionOrigin.x, regionSize.x, resolution.x),
                        clampEnd(regionOrigin.y, regionSize.y, resolution.y)};
    std::fill(assignedBits.data, assignedBits.data + (pixels + 63) / 64, 0ull);
    Builder(*this, assignedBits.data, resolution, region).run();
    return true;
}

void NavigationLevels::release() {
    levelMap.release();
    for (FillList& list : fillLists) list.release();
}

}  // namespace hl::korvel::vantor::cpu
