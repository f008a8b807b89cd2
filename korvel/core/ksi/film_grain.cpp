/*
 * Adds grain in one of two ways, chosen in apply from the grain radii. Small grains are not drawn:
 * a pixel's random grain count looks up a precomputed coverage table. Larger ones are stamped as
 * discs into a fine grid, whose covered cells are then counted per pixel. apply derives the radius
 * distribution, cuts the image into tiles and hands each channel of each tile to grainTile, whose
 * worker threads only read the members apply has set. Once all three channels are done, their
 * changes are mixed and the input's mean luminance is restored.
 */
#include "korvel/core/ksi/film_grain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "hl/log.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/util/numeric.h"

namespace hl::korvel {

namespace {

constexpr float kPi = 3.14159265358979f;
// Number of trial draws for both the largest radius and the largest grain count. Changing it can
// change the image that a given seed produces.
constexpr uint32_t kRadiusDraws = 5000;
constexpr uint32_t kCoverageSide = 256;

// A grain grid of one byte per cell, zeroed by the allocator.
struct GrainGrid {
    uint8_t* cells = nullptr;
    uint32_t width = 0, height = 0;
    GrainGrid() = default;
    // The destructor frees the cells, so a copy would free them twice. create overwrites the
    // pointer without freeing it and may therefore run only once per grid.
    GrainGrid(const GrainGrid&) = delete;
    GrainGrid& operator=(const GrainGrid&) = delete;
    ~GrainGrid() { std::free(cells); }
    bool create(uint32_t w, uint32_t h) {
        cells = static_cast<uint8_t*>(std::calloc(size_t(w) * h, 1));
        width = w;
        height = h;
        return cells != nullptr;
    }
    // Sets the cells whose centres lie strictly inside the disc. With `count`, returns how
    // many were newly set. Neighbouring workers' discs overlap, hence the atomic byte stores
    // (plain stores on x86).
    uint32_t drawDisc(float cx, float cy, float r, bool count = false) {
        // Clipping to the grid cuts off whatever reaches past the tile's edge. The bounds are
        // signed because cx - r can be negative: a centre at 0.5 with radius 0.96 starts at cell
        // -1, clipped to 0.
        const int64_t x0 = std::max<int64_t>(0, int64_t(std::floor(cx - r)));
        const int64_t x1 = std::min<int64_t>(int64_t(width) - 1, int64_t(std::floor(cx + r)));
        const int64_t y0 = std::max<int64_t>(0, int64_t(std::floor(cy - r)));
        const int64_t y1 = std::min<int64_t>(int64_t(height) - 1, int64_t(std::floor(cy + r)));
        uint32_t added = 0;
        const float r2 = r * r;
        for (int64_t y = y0; y <= y1; ++y) {
            const float dy = float(y) + 0.5f - cy;
            auto inside = [&](int64_t x) {
                const float dx = float(x) + 0.5f - cx;
                // The test uses cell centres. With radius 0.96 a disc at (16, 16) covers four
                // cells, whose centres are 0.71 away, while one at (16.5, 16.5) covers a single
                // cell, since the next centres are 1.0 away.
                return dx * dx + dy * dy < r2;
            };
            // The disc's cells in a row are one run: find its ends, then fill it.
            int64_t lo = x0, hi = x1;
            while (lo <= hi && !inside(lo)) ++lo;
            while (hi >= lo && !inside(hi)) --hi;
            uint8_t* row = cells + size_t(y) * width;
            for (int64_t x = lo; x <= hi; ++x) {
                std::atomic_ref<uint8_t> cell(row[x]);
                // The load and the store are separate steps, so the count is exact only while one
                // thread draws, as in buildCoverage.
                if (count && cell.load(std::memory_order_relaxed) == 0) ++added;
                cell.store(1, std::memory_order_relaxed);
            }
        }
        return added;
    }
};

// Runs body(rowBegin, rowEnd, workerSeed) for each worker's share of `rows` on threads of its
// own. False when a thread cannot be started (those started are joined first).
template <class Body>
bool runWorkers(uint32_t rows, uint32_t workers, uint32_t tileSeed, const Body& body) {
    workers = std::max(workers, 1u);
    hl::PcgRng seeds(tileSeed, 1);
    std::vector<std::thread> threads;
    try {
        threads.reserve(workers);
        // The last worker also takes the remainder: 10 rows on 4 workers give 2, 2, 2 and 4. With
        // fewer rows than workers the share is 0 and the last worker does them all.
        const uint32_t share = rows / workers;
        for (uint32_t i = 0; i < workers; ++i) {
            const uint32_t begin = i * share;
            const uint32_t end = i + 1 == workers ? rows : begin + share;
            // Drawn before the empty share is skipped, so that a worker's seed depends only on the
            // tile seed and its position.
            const uint32_t seed = seeds.uniformUInt();
            if (begin == end) continue;
            // The row range and seed are copied because they end with the loop pass. The body may
            // be held by reference since the threads are joined before this function returns.
            threads.emplace_back([&body, begin, end, seed] { body(begin, end, seed); });
        }
    } catch (const std::exception&) {
        // Destroying a std::thread that is still joinable terminates the program, so the threads
        // already started must finish first.
        for (auto& t : threads) t.join();
        return false;
    }
    for (auto& t : threads) t.join();
    return true;
}

// Number of set (1) bytes among n cells, eight at a time.
inline uint32_t countSet(const uint8_t* cells, uint32_t n) {
    uint32_t count = 0, k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t word;
        std::memcpy(&word, cells + k, 8);
        // The multiplication adds the eight bytes up in the top byte. The sum is at most 8, so
        // nothing carries over, but this holds only while cells contain nothing but 0 and 1.
        count += uint32_t((word * 0x0101010101010101ull) >> 56);
    }
    for (; k < n; ++k) count += cells[k];
    return count;
}

// A generator per pixel keeps a pixel's grains independent of how many numbers its neighbours
// used. Indices below 2^26 (67,108,864 pixels) stay clear of the seed's bits.
inline hl::PcgRng pixelStream(uint32_t workerSeed, uint32_t pixelIndex) {
    return hl::PcgRng((uint64_t(workerSeed) << 26) + pixelIndex, 0);
}

float& channelOf(float3& p, int c) { return c == 0 ? p.x : c == 1 ? p.y : p.z; }

// Allocates only when the sizes differ, which lets the failure path in apply restore the output
// without needing memory.
bool copyImage(ImageFloat3& dst, const ImageFloat3& src) {
    if ((dst.width != src.width || dst.height != src.height) &&
        !dst.create({src.width, src.height})) {
        return false;
    }
    if (src.data) std::memcpy(dst.data, src.data, size_t(src.width) * src.height * sizeof(float3));
    return true;
}

}  // namespace

uint32_t poissonDraw(hl::PcgRng& rng, float lambda) {
    if (lambda >= 60.0f) {
        const float d = Rng::nextGaussian(rng, lambda, std::sqrt(lambda));
        return d > 0.0f ? uint32_t(d) : 0u;
    }
    const float limit = std::exp(-lambda);
    int32_t k = -1;
    float p = 1.0f;
    do {
        p *= rng.uniformFloat();
        ++k;
    } while (p > limit);
    return uint32_t(k);
}

// Blends each changed channel with the base shifted by the luminance change and limited to [0, 1].
// If only red rises, from a grey of 0.5 to 1, the luminance change is 0.2126 x 0.5 = 0.106: chroma
// 0 gives 0.606 in all channels, chroma 1 returns the changed colour.
float3 mixChromaticity(const float3& base, const float3& changed, float chroma) {
    const float l = 0.2126f * (changed.x - base.x) + 0.7152f * (changed.y - base.y) +
                    0.0722f * (changed.z - base.z);
    auto mix = [&](float b, float c) {
        const float mono = std::max(std::min(b + l, 1.0f), 0.0f);
        return (1.0f - chroma) * mono + chroma * c;
    };
    return {mix(base.x, changed.x), mix(base.y, changed.y), mix(base.z, changed.z)};
}

// Both images must have the same size, as the input's pixel count drives both loops. The sums are
// doubles so that small values still count in a large image.
void matchMeanLuminance(ImageFloat3& output, const ImageFloat3& input) {
    const size_t n = size_t(input.width) * input.height;
    if (n == 0) return;
    const float* yRow = kXyzFromLinearSrgb[1];
    double yIn = 0, yOut = 0;
    for (size_t i = 0; i < n; ++i) {
        const float3 a = input.data[i], b = output.data[i];
        yIn += yRow[0] * a.x + yRow[1] * a.y + yRow[2] * a.z;
        yOut += yRow[0] * b.x + yRow[1] * b.y + yRow[2] * b.z;
    }
    yIn /= double(n);
    yOut /= double(n);
    // Written as a negation so that a NaN mean returns here too, before the division.
    if (!(yOut > 0)) return;
    const float scale = float(yIn / yOut);
    for (size_t i = 0; i < n; ++i) {
        // Only Y is scaled, which keeps each pixel's chromaticity. Means of 0.2 in and 0.16 out
        // give a factor of 1.25.
        float3 xyY = xyzToXyY(xyzFromLinearSrgb(output.data[i]));
        xyY.z *= scale;
        output.data[i] = xyzToLinearSrgb(xyYToXyz(xyY));
    }
}

// Mean grain count per pixel that covers the fraction u: randomly placed discs leave exp(-count x
// mean disc area) uncovered, and the mean area is pi x (mean² + deviation²). For u = 0.5 and
// radius 0.1 without deviation this is 0.693 / 0.0314, about 22 grains. The upper limit on u keeps
// the logarithm finite.
float FilmGrain::density(float u) const {
    // Values of 1 or more count as 0.9999; negative or undefined values as black.
    if (!(u > 0.0f)) return 0.0f;
    return -std::log(1.0f - std::min(u, 0.9999f)) /
           (kPi * (meanRadius * meanRadius + radiusDeviation * radiusDeviation));
}

// Drops maxGrains discs of the mean radius one after another into a single grid and notes the
// coverage after each, so the table never decreases. On failure the table and its length are
// cleared together.
bool FilmGrain::buildCoverage(hl::PcgRng& stream) {
    coverage.reset(new (std::nothrow) float[maxGrains]);
    GrainGrid grid;
    if (!coverage || !grid.create(kCoverageSide, kCoverageSide)) {
        coverage.reset();
        maxGrains = 0;
        return false;
    }
    const float r = float(kCoverageSide) * meanRadius;
    uint32_t covered = 0;
    for (uint32_t k = 0; k < maxGrains; ++k) {
        // The two numbers go into variables first because C++ does not fix the order in which call
        // arguments are evaluated, and the order decides the position.
        const float v = stream.uniformFloat();
        const float w = stream.uniformFloat();
        covered += grid.drawDisc(w * kCoverageSide, v * kCoverageSide, r, true);
        coverage[k] = float(covered) / float((kCoverageSide + 1) * (kCoverageSide + 1));
    }
    return true;
}

// Each worker writes only its own rows of the result, so those writes need no locking. The pixel
// index counts across the whole image, not the tile.
bool FilmGrain::grainTile(const ImageFloat& plane, ImageFloat& result, uint2 origin, uint2 size,
                          uint32_t tileSeed, uint32_t workers) const {
    const uint32_t width = plane.width;
    if (pixelwise) {
        const float entries = float(maxGrains);
        return runWorkers(size.y, workers, tileSeed, [&](uint32_t b, uint32_t e, uint32_t seed) {
            for (uint32_t y = origin.y + b; y < origin.y + e; ++y)
                for (uint32_t x = origin.x; x < origin.x + size.x; ++x) {
                    const uint32_t n = x + width * y;
                    hl::PcgRng rng = pixelStream(seed, n);
                    const float d = float(poissonDraw(rng, density(plane.data[n])));
                    // A count beyond the end of the table uses its last entry.
                    const uint32_t index = std::min(uint32_t(d / entries * entries), maxGrains - 1);
                    result.data[n] = std::min(coverage[index], 1.0f);
                }
        });
    }

    GrainGrid grid;
    // With the default zoom of 32 and limit of 0.03 the smallest radius is 0.96 cells. A cell
    // centre is never further than 0.71 cells from a point in the grid, so even the smallest grain
    // marks something.
    const uint32_t z = uint32_t(zoom);
    if (!grid.create(size.x * z, size.y * z)) return false;
    // Without deviation every grain has the same radius.
    const float fixedRadius = logDeviation == 0.0f
                                  ? std::max(std::min(std::exp(logMean), radiusCap), pixelwiseLimit)
                                  : 0.0f;
    // Phase 1: every pixel scatters its grains, which may reach into other workers' rows.
    const bool scattered =
        runWorkers(size.y, workers, tileSeed, [&](uint32_t b, uint32_t e, uint32_t seed) {
            for (uint32_t y = origin.y + b; y < origin.y + e; ++y)
                for (uint32_t x = origin.x; x < origin.x + size.x; ++x) {
                    const uint32_t n = x + width * y;
                    hl::PcgRng rng = pixelStream(seed, n);
                    const uint32_t grains = poissonDraw(rng, density(plane.data[n]));
                    for (uint32_t g = 0; g < grains; ++g) {
                        const float v = rng.uniformFloat();
                        const float w = rng.uniformFloat();
                        const float cx = (w + float(x - origin.x)) * float(z);
                        const float cy = (v + float(y - origin.y)) * float(z);
                        // Zero stands for a radius drawn per grain from the log-normal
                        // distribution.
                        float rho = fixedRadius;
                        if (fixedRadius == 0.0f) {
                            const float g = Rng::nextGaussian(rng, 0.0f, 1.0f);
                            rho =
                                std::max(std::min(std::exp(g * logDeviation + logMean), radiusCap),
                                         pixelwiseLimit);
                        } else {
                            // The normal draw's two outputs, whose value would not matter.
                            rng.uniformUInt();
                            rng.uniformUInt();
                        }
                        grid.drawDisc(cx, cy, rho * float(z));
                    }
                }
        });
    // The discs cross worker boundaries, so counting may begin only after all scattering threads
    // have been joined. The join also makes their stores visible to the plain reads in countSet.
    if (!scattered) return false;
    // Phase 2: each pixel's covered cells.
    const float norm = 1.0f / float((z + 1) * (z + 1));
    return runWorkers(size.y, workers, tileSeed, [&](uint32_t b, uint32_t e, uint32_t) {
        for (uint32_t y = b; y < e; ++y)
            for (uint32_t x = 0; x < size.x; ++x) {
                uint32_t count = 0;
                for (uint32_t cy = y * z; cy < (y + 1) * z; ++cy) {
                    const uint8_t* row = grid.cells + size_t(cy) * grid.width + size_t(x) * z;
                    count += countSet(row, z);
                }
                result.data[(origin.x + x) + width * (origin.y + y)] = float(count) * norm;
            }
    });
}

// The output must not be the input itself: the input is read again for the mixing and the
// luminance match, after the output has been overwritten.
bool FilmGrain::apply(ImageFloat3& output, const ImageFloat3& input, uint32_t seed,
                      uint32_t workers, const FilmGrainParams& params) {
    meanRadius = params.meanRadius;
    radiusDeviation = params.meanRadius * params.relativeDeviation;
    chromaticity = params.chromaticity;
    if (!copyImage(output, input)) {
        logError("Film grain: cannot allocate a %u x %u image.", input.width, input.height);
        return false;
    }
    // The negated comparison also sends a NaN radius down the plain copy path.
    if (!(meanRadius >= 0.005f) || !input.data) return true;

    auto fail = [&](const char* what) {
        logError("Film grain: %s; the image stays without grain.", what);
        // Earlier channels may already hold grain, so the whole image is copied again.
        copyImage(output, input);
        return false;
    };

    // Radius distribution: log-normal with the asked mean and deviation, capped at 99.9 %.
    const float ratio = radiusDeviation / meanRadius;
    // For mean 0.1 and deviation 0.05 the ratio is 0.5, logDeviation 0.472, logMean -2.414 and the
    // cap about 0.385. Without deviation logDeviation is 0 and each radius equals the mean.
    logDeviation = std::sqrt(std::log(1.0f + ratio * ratio));
    logMean = std::log(meanRadius * meanRadius /
                       std::sqrt(radiusDeviation * radiusDeviation + meanRadius * meanRadius));
    radiusCap = std::exp(logMean + 3.0902319f * logDeviation);
    hl::PcgRng radii(19ull * seed + 3, 1);
    float largest = 0;
    for (uint32_t i = 0; i < kRadiusDraws; ++i) {
        const float g = Rng::nextGaussian(radii, 0.0f, 1.0f);
        largest = std::max(largest, std::min(std::exp(g * logDeviation + logMean), radiusCap));
    }
    // The table assumes one radius, so it serves only when the largest trial radius is below the
    // limit.
    pixelwise = largest < pixelwiseLimit;
    if (pixelwise) {
        hl::PcgRng stream(seed, 1);
        // This is density at its upper limit without deviation: -ln(1 - 0.9999) / pi is about
        // 2.93. A deviation only lowers the density, so the table is sized for the brightest
        // pixels. Radius 0.02 gives a mean of about 7329 grains.
        const float lambdaMax = 2.9316895f / (meanRadius * meanRadius);
        maxGrains = 0;
        for (uint32_t i = 0; i < kRadiusDraws; ++i)
            maxGrains = std::max(maxGrains, poissonDraw(stream, lambdaMax));
        // grainTile uses maxGrains - 1 as its last index, which would wrap around at 0.
        maxGrains = std::max(maxGrains, 1u);
        if (!buildCoverage(stream)) return fail("cannot allocate the coverage table");
    }

    // Tiles of about 1024 pixels a side keep one grain grid below 2^32 cells.
    const uint32_t side =
        uint32_t(std::sqrt(double(tileBudget) * double(1u << 20) / (double(zoom) * double(zoom))));
    // The defaults give a side of 1024. Rounding the tile number down makes tiles larger, but less
    // than twice the side: 2047 pixels stay one tile, with 65504 x 65504 cells, still below 2^32.
    // The last column and row take the remainder.
    const uint32_t columns = std::max(1u, input.width / side);
    const uint32_t rows = std::max(1u, input.height / side);
    const uint32_t tileW = input.width / columns, tileH = input.height / rows;

    ImageFloat plane, result;
    if (!plane.create({input.width, input.height}) || !result.create({input.width, input.height}))
        return fail("cannot allocate the channel images");
    const size_t n = size_t(input.width) * input.height;
    // One stream runs through all channels and tiles, so each channel gets its own seeds. Changing
    // the loop order would change the image.
    hl::PcgRng tileSeeds(seed, 1);
    for (int c = 0; c < 3; ++c) {
        for (size_t i = 0; i < n; ++i) plane.data[i] = channelOf(input.data[i], c);
        for (uint32_t ty = 0; ty < rows; ++ty) {
            const uint32_t y0 = ty * tileH;
            const uint32_t h = ty + 1 == rows ? input.height - y0 : tileH;
            for (uint32_t tx = 0; tx < columns; ++tx) {
                const uint32_t x0 = tx * tileW;
                const uint32_t w = tx + 1 == columns ? input.width - x0 : tileW;
                if (!grainTile(plane, result, {x0, y0}, {w, h}, tileSeeds.uniformUInt(), workers))
                    return fail("a grain grid or a worker thread cannot be had");
            }
        }
        for (size_t i = 0; i < n; ++i) channelOf(output.data[i], c) = result.data[i];
    }

    for (size_t i = 0; i < n; ++i)
        output.data[i] = mixChromaticity(input.data[i], output.data[i], chromaticity);
    // Has to come last, since the mixing and its limits also move the mean.
    matchMeanLuminance(output, input);
    return true;
}

}  // namespace hl::korvel
