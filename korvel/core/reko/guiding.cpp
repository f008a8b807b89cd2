/*
 * Learns from earlier passes where light paths should start, which lights a block of pixels
 * samples and what roulette level a pixel uses. `createGuiding` drops all former state, so
 * `createThreadTable` and then `createThreadMaps` for each thread must follow it. Threads gather
 * into their own buffers; `updateSelection` turns the statistics into emitter tables, light masks
 * and roulette levels. `guidingDensity` reads the finished tables, and the tree and table used to
 * build them are scratch memory shared by all maps.
 */
#include "korvel/core/reko/guiding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "hl/fs.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/image/debug_image.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/runtime/dev_switches.h"

namespace hl::korvel::reko {

namespace {

constexpr uint32_t kLevels = 10;
constexpr float kMinPaths = 16.0f;

// Index of a level's first cell in the tree: the number of cells in all coarser levels, (4^level -
// 1) / 3. Levels 0, 1, 2 and 9 start at 0, 1, 5 and 87381.
uint32_t levelStart(uint32_t level) { return ((1u << (2 * level)) - 1) / 3; }

}  // namespace

bool Guiding::createGuiding(uint2 size, const uint32_t* emitterFlags, uint32_t emitters,
                            bool directional, bool firstVertex, bool deeperVertex, bool rouletteOn,
                            String& error) {
    maps.reset();
    mapCount = 0;
    roulette.release();
    blocks.release();
    threadTable.reset();
    m_threadMaps.reset();
    threadCount = 0;
    width = size.x;
    height = size.y;
    emitterCount = emitters;
    blocksPerRow = blockRows = 0;
    // The masks hold one bit per light, so with too many lights both mask flags stay off and no
    // blocks are made.
    const bool fewLights = emitters <= BlockRecord::kMaxEmitters;
    flags = (rouletteOn ? uint32_t(kRoulette) : 0u) |
            (firstVertex && fewLights ? uint32_t(kFirstVertexMasks) : 0u) |
            (deeperVertex && fewLights ? uint32_t(kDeeperVertexMasks) : 0u);
    pictureCount = 0;
    pictureTimer.reset();
    devPictures = isDevA();

    if (directional) {
        uint32_t guided = 0;
        for (uint32_t e = 0; e < emitters; ++e) guided += emitterFlags[e] & 1u;
        if (guided) {
            maps.reset(new (std::nothrow) EmitterMap[guided]);
            if (!maps) {
                error = "Insufficient memory: could not allocate the emitter start maps.";
                return false;
            }
            mapCount = guided;
            // Maps are packed: emitter flags 1, 0, 1 give map 0 to emitter 0 and map 1 to emitter
            // 2. Thread buffers are indexed by the map, not by the emitter.
            for (uint32_t e = 0, m = 0; e < emitters; ++e) {
                if (!(emitterFlags[e] & 1u)) continue;
                EmitterMap& map = maps[m++];
                map.emitter = e;
                if (!map.tree.create(EmitterMap::kTreeCells)) {
                    error = "Insufficient memory: could not allocate the emitter start maps.";
                    return false;
                }
                map.tree.size = EmitterMap::kTreeCells;
                std::memset(map.tree.data, 0, EmitterMap::kTreeCells);
                map.tree[EmitterMap::kFinestStart] = 1;
            }
        }
    }
    if (rouletteOn) {
        const uint64_t n = uint64_t(size.x) * size.y;
        if (!roulette.create(n)) {
            error = "Insufficient memory: could not allocate the roulette statistics.";
            return false;
        }
        roulette.size = n;
        std::memset(static_cast<void*>(roulette.data), 0, n * sizeof(PixelRoulette));
    }
    if (flags & (kFirstVertexMasks | kDeeperVertexMasks)) {
        // One block more than the whole blocks in the width: 16 pixels give 3 blocks, 15 give 2. A
        // coordinate equal to the width therefore still has a block.
        blocksPerRow = (size.x + 8) / 8;
        blockRows = (size.y + 8) / 8;
        const uint64_t n = uint64_t(blocksPerRow) * blockRows;
        if (!blocks.create(n)) {
            error = "Insufficient memory: could not allocate the light-selection blocks.";
            return false;
        }
        blocks.size = n;
        for (uint64_t i = 0; i < n; ++i) {
            BlockRecord& b = blocks[i];
            std::memset(static_cast<void*>(&b), 0, sizeof b);
            // All bits set: until the first `selectLights`, every light is selected.
            b.firstSelection = b.deeperSelection = ~uint64_t(0);
        }
    }
    return true;
}

bool Guiding::createThreadTable(uint32_t count, String& error) {
    // The parentheses zero the table. A null entry marks a thread without maps, which `buildMap`
    // skips.
    threadTable.reset(new (std::nothrow) float*[count]());
    m_threadMaps.reset(new (std::nothrow) Vector<float, 32>[count]);
    if (!threadTable || !m_threadMaps) {
        threadTable.reset();
        m_threadMaps.reset();
        threadCount = 0;
        error = "Insufficient memory: could not allocate the guiding thread table.";
        return false;
    }
    threadCount = count;
    return true;
}

// Needs the map count and the thread table. A thread number out of range returns false without
// setting `error`; with no maps the entry stays null and that is a success.
bool Guiding::createThreadMaps(uint32_t thread, String& error) {
    if (thread >= threadCount) return false;
    if (mapCount == 0) return true;
    // Two floats per cell, a sum followed by a path count, for all maps one after the other.
    const uint64_t floats = uint64_t(mapCount) * EmitterMap::kCells * 2;
    Vector<float, 32>& own = m_threadMaps[thread];
    if (!own.create(floats)) {
        error = String::format(
            "Insufficient memory: could not allocate the guiding maps of render thread %u.",
            thread + 1);
        return false;
    }
    own.size = floats;
    zeroResident(own.data, floats * sizeof(float));
    threadTable[thread] = own.data;
    return true;
}

void Guiding::updateSelection(PcgRng& generator, uint32_t pass) {
    rebuildEmitterMaps();
    // One random number serves all blocks of the pass, and the generator advances only when there
    // are blocks.
    if (blocks.data) selectLights(generator.uniformFloat());
    updateRouletteLevels(pass);
}

void Guiding::selectLights(float u) {
    if (!blocks.data) return;
    const uint32_t lights = std::min(emitterCount, BlockRecord::kMaxEmitters);
    for (uint32_t by = 0; by < blockRows; ++by) {
        for (uint32_t bx = 0; bx < blocksPerRow; ++bx) {
            BlockRecord& b = blocks[uint64_t(by) * blocksPerRow + bx];
            // Blocks on the border have no full ring of neighbours and count every light as known
            // nearby. The known masks are only read here, so the order in which blocks are visited
            // does not matter.
            uint64_t nearFirst = ~uint64_t(0), nearDeeper = ~uint64_t(0);
            if (bx > 0 && by > 0 && bx + 1 < blocksPerRow && by + 1 < blockRows) {
                nearFirst = nearDeeper = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!dx && !dy) continue;
                        const BlockRecord& n = blocks[uint64_t(by + dy) * blocksPerRow + bx + dx];
                        nearFirst |= n.firstKnown;
                        nearDeeper |= n.deeperKnown;
                    }
                }
            }
            auto select = [&](const uint32_t* counters, uint64_t known, uint64_t nearby) {
                uint64_t selection = known;
                for (uint32_t e = 0; e < lights; ++e) {
                    const uint64_t bit = uint64_t(1) << e;
                    if (known & bit) continue;
                    // Average count per pixel of an 8 x 8 block. Below 8 (512 counts) the light
                    // stays selected; from there the chance falls by 1/8 per doubling, down to
                    // 1/16. A count of 4096 gives o = 64 and t = 0.75 - 3 * 0.125 = 0.375, or 0.5
                    // when a neighbour knows the light.
                    const float o = float(counters[e]) / 64.0f;
                    float t = 1.0f;
                    if (o >= 8.0f) {
                        t = std::max(0.0625f, 0.75f - (std::log2(o) - 3.0f) * 0.125f);
                        if (t < 0.5f && (nearby & bit)) t = std::min(1.0f, t + 0.125f);
                    }
                    if (u <= t) selection |= bit;
                }
                return selection;
            };
            b.firstSelection = select(b.firstCounters, b.firstKnown, nearFirst);
            b.deeperSelection = select(b.deeperCounters, b.deeperKnown, nearDeeper);
        }
    }
}

void Guiding::rebuildEmitterMaps() {
    if (mapCount == 0) return;
    if (!m_tree.data) {
        if (!m_tree.create(uint64_t(EmitterMap::kTreeCells) * 2) ||
            !m_table.create(EmitterMap::kCells)) {
            // Both are released, since a later call allocates again only if the tree is null.
            m_tree.release();
            m_table.release();
            return;  // the maps stay as they were
        }
        m_tree.size = uint64_t(EmitterMap::kTreeCells) * 2;
        m_table.size = EmitterMap::kCells;
    }
    for (uint32_t m = 0; m < mapCount; ++m) buildMap(maps[m], m);
}

// Rebuilds all maps at once, so the prior takes effect without waiting for the next pass. True
// means that the prior was stored, not that a table could be built from it.
bool Guiding::setPrior(uint32_t index, const double* cells) {
    if (index >= mapCount) return false;
    EmitterMap& map = maps[index];
    if (!map.prior.create(EmitterMap::kCells)) return false;
    // `buildMap` uses the prior only if this size is set.
    map.prior.size = EmitterMap::kCells;
    std::memcpy(map.prior.data, cells, sizeof(double) * EmitterMap::kCells);
    rebuildEmitterMaps();
    return true;
}

// Uses the scratch tree and table, which `rebuildEmitterMaps` must have allocated. On false the
// map is left invalid, and `guidingDensity` then answers 1.
bool Guiding::buildMap(EmitterMap& map, uint32_t index) {
    // The threads' cells, summed into the finest level of the tree.
    float* finest = m_tree.data + 2 * uint64_t(EmitterMap::kFinestStart);
    // The tree still holds the previous map's sums. Only the finest level needs clearing, because
    // the coarser ones are overwritten.
    std::memset(finest, 0, sizeof(float) * 2 * EmitterMap::kCells);
    for (uint32_t t = 0; t < threadCount; ++t) {
        const float* cells = threadTable[t];
        if (!cells) continue;
        cells += uint64_t(index) * EmitterMap::kCells * 2;
        for (uint32_t c = 0; c < 2 * EmitterMap::kCells; ++c) finest[c] += cells[c];
    }
    // Each coarser cell sums its four children.
    for (uint32_t level = kLevels - 1; level-- > 0;) {
        const uint32_t side = 1u << level;
        float* parent = m_tree.data + 2 * uint64_t(levelStart(level));
        const float* child = m_tree.data + 2 * uint64_t(levelStart(level + 1));
        for (uint32_t i = 0; i < side; ++i) {
            for (uint32_t j = 0; j < side; ++j) {
                for (int k = 0; k < 2; ++k) {
                    // Child rows are 2 * side cells long; b is the cell below a. For side 2,
                    // parent (1, 0) has a = 2 * 4 + 0 = 8 and b = 12, and sums children 8, 9, 12
                    // and 13.
                    const uint32_t a = (2 * i) * (2 * side) + 2 * j, b = a + 2 * side;
                    parent[2 * (i * side + j) + k] = child[2 * a + k] + child[2 * (a + 1) + k] +
                                                     child[2 * b + k] + child[2 * (b + 1) + k];
                }
            }
        }
    }
    // Until the statistics suffice, the prior alone.
    const double* prior = map.prior.size == EmitterMap::kCells ? map.prior.data : nullptr;
    auto fromPrior = [&]() {
        if (!prior) return false;
        std::memcpy(m_table.data, prior, sizeof(double) * EmitterMap::kCells);
        if (map.distribution.buildFromDoubles(m_table) <= 0.0f) return false;
        map.valid = 1;
        map.level = 0;
        return true;
    };
    // The finest level at which no cell is short of paths, one above the first short one.
    map.valid = 0;
    // The root's second float is the path count of the whole map.
    if (m_tree[1] < kMinPaths) return fromPrior();
    uint32_t chosen = kLevels - 1;
    for (uint32_t level = 1; level < kLevels; ++level) {
        const uint32_t cells = 1u << (2 * level);
        const float* c = m_tree.data + 2 * uint64_t(levelStart(level));
        bool short_ = false;
        // A cell short of paths has children that are short as well, so the search can end at the
        // first level with one. A shortage at level 1 or 2 falls back to the prior; one at level 3
        // selects level 2.
        for (uint32_t i = 0; i < cells && !short_; ++i) short_ = c[2 * i + 1] < kMinPaths;
        if (short_) {
            if (level < 3) return fromPrior();
            chosen = level - 1;
            break;
        }
    }
    // Spread the chosen level over the 512 x 512 table.
    const uint32_t side = 1u << chosen, span = EmitterMap::kSide / side;
    // The finer the level, the more the measured mean counts against a flat weight of 1: about 2/9
    // at level 2 and nearly all at level 9. The floor keeps cells that found nothing in play: at
    // level 9 a mean of 0 gives 0.01.
    const float share = float(chosen) * 0.11111111f;
    const double floor = 1.0 / double((chosen + 1) * (chosen + 1));
    const float* c = m_tree.data + 2 * uint64_t(levelStart(chosen));
    for (uint32_t i = 0; i < side; ++i) {
        for (uint32_t j = 0; j < side; ++j) {
            const float sum = c[2 * (i * side + j)], count = c[2 * (i * side + j) + 1];
            const double mean = count < 1e-24f ? 0.0 : double(sum) / double(count);
            const double v = std::max((1.0 - share) + mean * share, floor);
            for (uint32_t r = i * span; r < (i + 1) * span; ++r) {
                std::fill(m_table.data + uint64_t(r) * EmitterMap::kSide + j * span,
                          m_table.data + uint64_t(r) * EmitterMap::kSide + (j + 1) * span, v);
            }
        }
    }
    // The prior scales the learned weights, so a cell where it is zero stays at zero despite the
    // floor.
    if (prior)
        for (uint32_t k = 0; k < EmitterMap::kCells; ++k) m_table[k] *= prior[k];
    if (map.distribution.buildFromDoubles(m_table) <= 0.0f) return false;
    map.valid = 1;
    map.level = chosen;
    return true;
}

// Density of the light-to-receiver direction relative to uniform sampling of the disc around
// `centre` that faces the light. It is 1 where there is no valid table or the light lies at the
// centre, and 0 where the line misses the disc.
double Guiding::guidingDensity(const EmitterMap& map, const double3& light, const double3& receiver,
                               const double3& centre, double inverseRadius) {
    if (!map.valid) return 1.0;
    double3 n{centre.x - light.x, centre.y - light.y, centre.z - light.z};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0.0)) return 1.0;
    n = {n.x / len, n.y / len, n.z / len};
    const Frame frame(float3{float(n.x), float(n.y), float(n.z)});
    auto dot = [](const double3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const double3 lm{light.x - centre.x, light.y - centre.y, light.z - centre.z};
    const double3 xm{receiver.x - centre.x, receiver.y - centre.y, receiver.z - centre.z};
    const double ln = lm.x * n.x + lm.y * n.y + lm.z * n.z;
    const double xn = xm.x * n.x + xm.y * n.y + xm.z * n.z;
    // Where the line from the light to the receiver crosses the disk's plane.
    const double e = ln / (ln - xn);
    const double x =
        inverseRadius * (dot(xm, frame.tangent) * e + dot(lm, frame.tangent) * (1.0 - e));
    const double y =
        inverseRadius * (dot(xm, frame.bitangent) * e + dot(lm, frame.bitangent) * (1.0 - e));
    // Inverse concentric mapping to the square.
    const double pi = 3.14159265358979323846;
    double phi = std::atan2(y, x);
    // Brings phi to the range from -pi/4 to 7 pi/4, so that the four sectors below follow one
    // another and h runs from -1 to 7.
    if (phi < -pi / 4) phi += 2 * pi;
    // Dividing by the larger of cosine and sine keeps the divisor away from zero.
    const double r =
        std::fabs(std::cos(phi)) > std::fabs(std::sin(phi)) ? x / std::cos(phi) : y / std::sin(phi);
    const double h = phi * 4 / pi;
    double u, v;
    if (phi < pi / 4) {
        u = r;
        v = h * r;
    } else if (phi < 3 * pi / 4) {
        // For phi = pi/2 and r = 0.5, h is 2, which gives u = 0 and v = 0.5.
        u = (2 - h) * r;
        v = r;
    } else if (phi < 5 * pi / 4) {
        u = -r;
        v = (4 - h) * r;
    } else {
        u = (h - 6) * r;
        v = -r;
    }
    // Written as a negated test so that NaN, as from a line parallel to the plane, also ends in 0.
    if (!(u >= -1.0 && u < 1.0 && v >= -1.0 && v < 1.0)) return 0.0;
    // For v just below 1, v + 1 can round to 2 and give row 512; the clamp keeps it in the table.
    const uint32_t row = std::min(uint32_t((v + 1) * 256), EmitterMap::kSide - 1);
    const uint32_t column = std::min(uint32_t((u + 1) * 256), EmitterMap::kSide - 1);
    const uint32_t cell = row * EmitterMap::kSide + column;
    const float* cdf = map.distribution.cdf.data;
    const double p = cell == 0 ? cdf[0] : double(cdf[cell]) - double(cdf[cell - 1]);
    // In a uniform table each cell holds 1 / kCells, which makes the density 1.
    return double(EmitterMap::kCells) * p;
}

void Guiding::updateRouletteLevels(uint32_t pass) {
    if (!(flags & kRoulette) || !roulette.data || pass == 0 || pass % 16 != 0) return;
    // Blocks shrink as statistics grow: 8 pixels up to pass 64, 4 up to 256, 2 below 1024, then
    // single pixels.
    const uint32_t s = pass <= 64 ? 8 : pass <= 256 ? 4 : pass < 1024 ? 2 : 1;
    // Rounded down: with width 100 and s = 8, 12 blocks cover 96 pixels and the last four columns
    // keep their old level.
    const uint32_t bw = width / s, bh = height / s;
    if (devPictures) {
        // Runs before the levels are recomputed, so the picture shows those of the previous
        // update.
        if (pictureCount == 0 || pictureTimer.seconds() >= 0.5f) {
            // Counted when due, written or not.
            writeRoulettePicture(pass);
            pictureTimer.start();
            ++pictureCount;
        }
    }
    if (bw == 0 || bh == 0) return;
    ImageFloat means;
    if (!means.resizeZeroed({bw, bh})) return;
    // Levels are sixteenths: 0.5 gives 8. Results from 255 up, or negative after truncation,
    // become 255, so 20 (320) does too.
    auto level = [](double value) -> uint8_t {
        const double l = std::trunc(16.0 * value);
        return l < 0 || l >= 255 ? 255 : uint8_t(l);
    };
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            double sum = 0;
            uint32_t counted = 0;
            for (uint32_t y = by * s; y < (by + 1) * s; ++y) {
                for (uint32_t x = bx * s; x < (bx + 1) * s; ++x) {
                    const PixelRoulette& p = roulette[uint64_t(y) * width + x];
                    // Pixels without samples are left out of the mean, and the others weigh the
                    // same however many samples they have: means 2 and 4 beside an empty pixel
                    // give 3. The block's level still goes to all its pixels.
                    if (p.count == 0) continue;
                    sum += p.sum < 0x1p-126f ? 0.0 : double(p.sum) / p.count;
                    ++counted;
                }
            }
            // An empty block keeps its levels, but enters the median below as 0.
            if (!counted) continue;
            const double mean = sum / counted;
            means.at(bx, by) = float(mean);
            for (uint32_t y = by * s; y < (by + 1) * s; ++y) {
                for (uint32_t x = bx * s; x < (bx + 1) * s; ++x) {
                    roulette[uint64_t(y) * width + x].level = level(mean);
                }
            }
        }
    }
    // On the render's own thread count, never one per processor.
    means.median(std::max(threadCount, 1u));
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const float f = means.at(bx, by);
            // Where the filtered mean is below 1/16 the unfiltered level set above stands, so the
            // median cannot bring a block down to level 0.
            if (int32_t(16.0f * f) == 0) continue;
            for (uint32_t y = by * s; y < (by + 1) * s; ++y) {
                for (uint32_t x = bx * s; x < (bx + 1) * s; ++x) {
                    roulette[uint64_t(y) * width + x].level = level(f);
                }
            }
        }
    }
}

// Any failure just leaves the picture out; rendering does not depend on it.
void Guiding::writeRoulettePicture(uint32_t pass) {
    String folder;
    if (!hl::fs::getKorvelOutputDir(folder, true)) return;
    folder += "/guiding/roulette";
    if (!hl::fs::mkDir(folder)) return;
    Vector<float> rgb;
    const uint64_t n = uint64_t(width) * height;
    if (!rgb.create(3 * n)) return;
    for (uint64_t i = 0; i < n; ++i) {
        // Level 160 and above is white. A mean of 1 is level 16, 0.1 in linear light and about
        // 0.35 after the sRGB curve.
        const float e = std::min(float(roulette[i].level) * 0.00625f, 1.0f);
        const float g = e > 0.0031308f ? 1.055f * std::pow(e, 1.0f / 2.4f) - 0.055f : 12.92f * e;
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g;
    }
    const String path = folder + String::format("/output_it%u_n%u.png", pass, pictureCount);
    writeImageRgbF(path, rgb.data, {width, height}, String("sRGB"));
}

}  // namespace hl::korvel::reko
