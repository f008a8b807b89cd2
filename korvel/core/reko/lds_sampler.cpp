#include "korvel/core/reko/lds_sampler.h"

#include <utility>

#include "korvel/core/reko/point_sets.h"

namespace hl::korvel {

namespace {

constexpr uint64_t kPcgMultiplier = 0x5851f42d4c957f2dull;
constexpr uint32_t kScrambleStep = 0xb5262c85u;
// 2^-38 in single precision: the jitter inside a cell of the 64 x 64 grid.
constexpr float kCellJitter = 3.63797881e-12f;

uint64_t reverse64(uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(x);
}

// A nested (Owen) scramble of a fraction's 32 leading bits: each bit flips by a hash of the bits
// above it, so the fraction keeps its stratum at every scale and is random within it. The seed
// is mixed first: e1 and e3 agree in their low three bits (the step squared is 1 mod 8), and
// coordinates scrambled by seeds alike in their low bits fall together.
uint32_t nestedScramble(uint32_t x, uint32_t seed) {
    seed ^= seed >> 16;
    seed *= 0x7feb352du;
    seed ^= seed >> 15;
    seed *= 0x846ca68bu;
    seed ^= seed >> 16;
    x = static_cast<uint32_t>(reverse64(x) >> 32);
    x += seed;
    x ^= x * 0x6c50b47cu;
    x ^= x * 0xb82f1e52u;
    x ^= x * 0xc7afe638u;
    x ^= x * 0x8d22f6e6u;
    return static_cast<uint32_t>(reverse64(x) >> 32);
}

// Sobol's second coordinate of `s` as a 64-bit fraction.
uint64_t sobolSecond(uint32_t s) {
    uint64_t m = uint64_t(1) << 63, b = 0;
    for (; s; s >>= 1, m ^= m >> 1) {
        if (s & 1) b ^= m;
    }
    return b;
}

}  // namespace

bool LdsSystemReko2::buildTable(uint32_t w, uint32_t h, uint64_t hostId, String& error) {
    const uint64_t n = uint64_t(w) * h;
    width = w;
    height = h;
    seed = static_cast<uint32_t>(hostId);
    generator.state = uint64_t(seed) * kPcgMultiplier - 0x750f611a9fa90212ull;
    generator.inc = 0x233436ef27a1ull;
    if (!scrambles.create(n) || n > UINT32_MAX) {
        scrambles.release();
        error = "Insufficient memory: could not allocate the sampler's pixel table.";
        return false;
    }
    scrambles.size = n;
    for (uint64_t i = 0; i < n; ++i) scrambles[i] = generator.uniformUInt();
    for (uint64_t i = 0; n > 1 && i < n - 1; ++i) {
        const uint64_t d = generator.uniformUInt(static_cast<uint32_t>(n - i));
        std::swap(scrambles[i], scrambles[i + d]);
    }
    if (!points.data) {
        if (!points.create(uint64_t(kPointSetCount) * kPointSetSize)) {
            error = "Insufficient memory: could not allocate the sampler's point sets.";
            return false;
        }
        points.size = uint64_t(kPointSetCount) * kPointSetSize;
        if (!decodePointSets(points.data)) {
            points.release();
            error = "The sampler's embedded point sets do not decode.";
            return false;
        }
    }
    return true;
}

void LdsSystemReko2::Sampler::initStream(LdsSystemReko2& t, uint32_t thread) {
    table = &t;
    tableOn = false;
    lightCounter = 0xFFFFFFFFu;
    const uint64_t inc = 2 * uint64_t(thread) + 1;
    rng.inc = inc;
    rng.state = (inc + t.seed) * kPcgMultiplier + inc;
}

const float2& LdsSystemReko2::Sampler::nextEntry(uint32_t set) {
    indexScramble *= kScrambleStep;
    const uint32_t j = (indexScramble + sampleIndex) & (kPointSetSize - 1);
    return table->points[uint64_t(set & (kPointSetCount - 1)) * kPointSetSize + j];
}

void LdsSystemReko2::Sampler::seed(uint32_t x, uint32_t y, uint32_t s) {
    tableOn = true;
    uint32_t& pixel = table->scrambles[uint64_t(y) * table->width + x];
    if (s % kPointSetSize != 0) {
        indexScramble = pixel;
    } else {
        pixel = rng.uniformUInt();
        indexScramble = pixel;
    }
    const uint32_t c = indexScramble;
    sampleIndex = s;
    indexScramble = c >> 5;
    dimension = static_cast<uint16_t>(c & 31);
    halfPair = 0;
    tableDraws = 0;
    double2 v;
    sample2D(v);
    pixelJitter = {float(v.x) * 0.99999994f, float(v.y) * 0.99999994f};
    sample2D(lensPair);
    firstBounceValue = sample1D();
    const uint32_t e1 = indexScramble * kScrambleStep, e2 = e1 * kScrambleStep;
    const uint32_t e3 = e2 * kScrambleStep, e4 = e3 * kScrambleStep;
    indexScramble = e4;
    // The pixel's scramble draws the leading bits too: with one fixed shift the bits below the
    // samples' stratum stayed the same in every sample of the pixel, and a light whose cells
    // are picked by this value (an image dome's 2^21) lit each pixel from one meridian alone.
    const uint64_t a = (uint64_t(nestedScramble(uint32_t(reverse64(s) >> 32), e1)) << 32) | e2;
    const uint64_t b = (uint64_t(nestedScramble(uint32_t(sobolSecond(s) >> 32), e3)) << 32) | e4;
    firstBouncePair = {double(a) * 0x1p-64, double(b) * 0x1p-64};
}

double2& LdsSystemReko2::Sampler::sample2D(double2& out) {
    if (!tableOn || tableDraws >= kTableDraws) return pair(out);
    ++tableDraws;
    const float2& p = nextEntry(dimension);
    ++dimension;
    const float u1 = float(rng.uniformUInt()) * kCellJitter;
    const float u2 = float(rng.uniformUInt()) * kCellJitter;
    out = {double(p.x + u1), double(p.y + u2)};
    return out;
}

double LdsSystemReko2::Sampler::sample1D() {
    if (!tableOn || tableDraws >= kTableDraws) return rng.uniformDouble();
    ++tableDraws;
    float v;
    if (halfPair) {
        v = nextEntry(halfPair - 0x8000u).y;
        halfPair = 0;
    } else {
        v = nextEntry(dimension).x;
        halfPair = static_cast<uint16_t>(0x8000u + (dimension & 0x7FFFu));
        ++dimension;
    }
    return double(v + float(rng.uniformUInt()) * kCellJitter);
}

void LdsSystemReko2::Sampler::reseedForLightPath() {
    tableOn = false;
    ++lightCounter;
    if (lightCounter % kPointSetSize == 0) lightScramble = rng.uniformUInt();
    lightSelection = rng.uniformDouble();
    for (double2& p : lightPairs) pair(p);
}

}  // namespace hl::korvel
