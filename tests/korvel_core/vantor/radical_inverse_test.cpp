#include "korvel/core/vantor/cpu/radical_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "korvel/core/vantor/cpu/random_manager_vantor.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {
namespace {

// One build for the suite: the tables are read-only.
const RadicalInverseTables& tables() {
    static const RadicalInverseTables* t = [] {
        auto* r = new RadicalInverseTables;
        EXPECT_TRUE(r->build(kRadicalInverseSeed));
        return r;
    }();
    return *t;
}

double value(uint32_t dimension, uint64_t index) {
    return scrambledRadicalInverse(tables().digits.data, dimension, index);
}

uint64_t ipow(uint64_t p, uint32_t e) {
    uint64_t r = 1;
    while (e--) r *= p;
    return r;
}

// The scale of a dimension above 0 and the integer digit string behind one of its values.
double dimensionScale(uint32_t dim) {
    return (1.0 - 0x1p-23) / double(ipow(radicalInverseBase(dim), radicalInverseDigits(dim)));
}
uint64_t digitString(uint32_t dim, double v) {
    return uint64_t(std::llround(v / dimensionScale(dim)));
}

TEST(RadicalInverse, BlockOffsetsAndDigitCounts) {
    const std::pair<uint32_t, uint32_t> offsets[] = {
        {3, 0},     {5, 243},   {7, 368},   {11, 711},      {13, 832},
        {17, 1001}, {19, 1290}, {23, 1651}, {1619, 191710}, {1621, 193329}};
    for (auto [p, first] : offsets) EXPECT_EQ(radicalInverseBlockOffset(p), first) << p;

    // Digits used per dimension, by ranges of dimensions.
    const struct {
        uint32_t first, last, digits;
    } ranges[] = {{1, 1, 20}, {2, 2, 12}, {3, 3, 9},   {4, 5, 8},   {6, 7, 6},
                  {8, 8, 7},  {9, 11, 6}, {12, 22, 5}, {23, 53, 4}, {54, 255, 3}};
    for (const auto& r : ranges) {
        for (uint32_t d = r.first; d <= r.last; ++d)
            EXPECT_EQ(radicalInverseDigits(d), r.digits) << d;
    }
    EXPECT_EQ(radicalInverseBase(1), 3u);
    EXPECT_EQ(radicalInverseBase(22), 83u);
    EXPECT_EQ(radicalInverseBase(23), 89u);
    EXPECT_EQ(radicalInverseBase(255), 1619u);
}

TEST(RadicalInverse, BaseTwoAndThreeAreDigitReversals) {
    uint64_t index = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 200; ++i, index = index * 6364136223846793005ull + 1442695040888963407ull) {
        // Base 2: the bits mirrored about the binary point, 52 of them kept.
        double expected2 = 0;
        double weight = 0.5;
        for (int bit = 0; bit < 52; ++bit, weight *= 0.5)
            expected2 += double((index >> bit) & 1u) * weight;
        EXPECT_EQ(value(0, index), expected2) << index;

        // Base 3 is not scrambled: its 20 lowest digits mirrored.
        uint64_t rest = index, sum = 0;
        for (int k = 0; k < 20; ++k, rest /= 3) sum = sum * 3 + rest % 3;
        EXPECT_EQ(value(1, index), double(sum) * dimensionScale(1)) << index;
    }
}

TEST(RadicalInverse, EdgeIndices) {
    EXPECT_EQ(value(0, 0), 0.0);
    EXPECT_EQ(value(1, 0), 0.0);
    EXPECT_EQ(value(0, 1), 0.5);
    EXPECT_DOUBLE_EQ(value(1, 1), (1.0 - 0x1p-23) / 3.0);
    EXPECT_EQ(value(0, ~uint64_t(0)), 1.0 - 0x1p-52);
    EXPECT_EQ(value(256, 12345), 0.0);
    EXPECT_EQ(value(1000, 12345), 0.0);
    const uint64_t period = ipow(1619, 3);
    for (uint64_t i : {uint64_t(0), uint64_t(1), uint64_t(777), uint64_t(123456789012)})
        EXPECT_EQ(value(255, i), value(255, i + period)) << i;
    // Index 0 of a scrambled base is its permuted zero digit, repeated.
    for (uint32_t dim = 2; dim < 256; ++dim) {
        const uint32_t p = radicalInverseBase(dim), d = radicalInverseDigits(dim);
        const uint64_t digits = digitString(dim, value(dim, 0));
        const uint64_t top = digits / ipow(p, d - 1);
        uint64_t repeated = 0;
        for (uint32_t k = 0; k < d; ++k) repeated = repeated * p + top;
        EXPECT_EQ(digits, repeated) << dim;
    }
}

TEST(RadicalInverse, EveryDimensionIsStratified) {
    // For N = p^k, the indices 0..N-1 hit each interval [c/N, (c+1)/N) once.
    for (uint32_t dim = 1; dim < 256; ++dim) {
        const uint32_t p = radicalInverseBase(dim), d = radicalInverseDigits(dim);
        for (uint32_t k = 1; k <= d && ipow(p, k) <= 20000; ++k) {
            const uint64_t n = ipow(p, k);
            std::vector<uint8_t> hit(n, 0);
            for (uint64_t i = 0; i < n; ++i) {
                const double v = value(dim, i);
                ASSERT_GE(v, 0.0);
                ASSERT_LT(v, 1.0);
                const uint64_t digits = digitString(dim, v);
                ASSERT_EQ(double(digits) * dimensionScale(dim), v) << dim;
                ++hit[digits / ipow(p, d - k)];
            }
            for (uint64_t c = 0; c < n; ++c) ASSERT_EQ(hit[c], 1) << "dim " << dim << " N " << n;
        }
    }
}

TEST(RadicalInverse, EveryDimensionIsUniform) {
    // Chi-square over 64 bins of 4096 consecutive indices (63 degrees of freedom; 120 is far
    // in the tail for independent values, and a stratified sequence stays well below it).
    for (uint32_t dim = 0; dim < 256; ++dim) {
        uint32_t bins[64] = {};
        for (uint64_t i = 0; i < 4096; ++i) ++bins[uint32_t(value(dim, i) * 64)];
        double chi2 = 0;
        for (uint32_t b : bins) chi2 += (double(b) - 64.0) * (double(b) - 64.0) / 64.0;
        EXPECT_LT(chi2, 120.0) << dim;
    }
}

TEST(RadicalInverse, PermutationsFollowTheSeed) {
    RadicalInverseTables again;
    ASSERT_TRUE(again.build(kRadicalInverseSeed));
    EXPECT_EQ(std::vector<uint16_t>(again.digits.begin(), again.digits.end()),
              std::vector<uint16_t>(tables().digits.begin(), tables().digits.end()));
    RadicalInverseTables other;
    ASSERT_TRUE(other.build(kRadicalInverseSeed + 1));
    // Base 3 keeps its identity digits; every larger base is shuffled differently.
    const uint32_t b5 = radicalInverseBlockOffset(5);
    EXPECT_TRUE(std::equal(other.digits.data, other.digits.data + b5, tables().digits.data));
    for (uint32_t p : {5u, 7u, 1619u}) {
        const uint16_t* a = tables().digits.data + radicalInverseBlockOffset(p);
        const uint16_t* b = other.digits.data + radicalInverseBlockOffset(p);
        EXPECT_FALSE(std::equal(a, a + p, b)) << p;
    }
    // The production tables hash as they did when the sequence was first fixed: renders and
    // stored sample states depend on every entry.
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the entries
    for (uint16_t d : tables().digits) h = (h ^ d) * 1099511628211ull;
    EXPECT_EQ(h, 0xbf35254aa15ecf40ull);
    // Base 3 entries are 5-digit reversals: 1 -> 81, 3 -> 27, 242 -> 242.
    EXPECT_EQ(tables().digits[1], 81);
    EXPECT_EQ(tables().digits[3], 27);
    EXPECT_EQ(tables().digits[242], 242);
}

TEST(RadicalInverse, SetUpsShareOneBuildOfTheSolverSeed) {
    // The tables built directly from the seed, against set-ups that copy the process's tables,
    // several of them at once while a build started ahead may still run.
    std::vector<uint16_t> direct(kRadicalInverseDigitCount);
    ASSERT_TRUE(buildRadicalInverseTables(direct.data(), kRadicalInverseSeed));
    prepareRadicalInverseTables();
    RadicalInverseTables built[4];
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { ok[i] = built[i].build(kRadicalInverseSeed); });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ok[i]);
        EXPECT_EQ(std::vector<uint16_t>(built[i].digits.begin(), built[i].digits.end()), direct);
    }
}

TEST(RadicalInverse, HeaderPlacesSamplesInTheirPixels) {
    RadicalInverseTables one;
    one.setHeader(1, 1);
    EXPECT_EQ(one.stride, 1);
    EXPECT_EQ(one.multiplier2, 0);
    EXPECT_EQ(one.multiplier3, 0);
    for (uint64_t n : {0ull, 1ull, 99ull}) EXPECT_EQ(one.pixelSampleIndex(0, 0, n), n);

    RadicalInverseTables h;
    h.setHeader(37, 29);
    EXPECT_EQ(h.exponent2, 6);
    EXPECT_EQ(h.exponent3, 4);
    EXPECT_EQ(h.scale2, 64.0f);
    EXPECT_EQ(h.scale3, 81.0f);
    EXPECT_EQ(h.stride, 64 * 81);
    for (uint32_t py = 0; py < 29; ++py) {
        for (uint32_t px = 0; px < 37; ++px) {
            for (uint64_t n : {0ull, 1ull, 1000003ull}) {
                const uint64_t i = h.pixelSampleIndex(px, py, n);
                ASSERT_EQ(i / uint64_t(h.stride), n);
                const double x = value(0, i) * h.scale2;
                const double y = value(1, i) * h.scale3;
                ASSERT_GE(x, px);
                ASSERT_LT(x, px + 1);
                // The base-3 scale sits just below 1/3^20: a cell's lower edge may fall short.
                ASSERT_GT(y, py - 1e-5);
                ASSERT_LT(y, py + 1);
            }
        }
    }
}

TEST(VantorRandomManager, DrawsDimensionsThenPcg) {
    VantorRandomManager<256> m;
    const PcgRng fresh;
    EXPECT_EQ(m.rng.state, fresh.state);
    EXPECT_EQ(m.rng.inc, fresh.inc);
    EXPECT_EQ(m.tables, nullptr);
    m.tables = &tables();
    m.sampleIndex = 12345;
    m.dimension = 0;

    EXPECT_EQ(m.sample1D(), value(0, 12345));
    double2 d2;
    m.sample2D(d2);
    EXPECT_EQ(d2.y, value(1, 12345));  // the first value goes to the second component
    EXPECT_EQ(d2.x, value(2, 12345));
    EXPECT_EQ(m.sample1Df(), float(value(3, 12345)));
    float2 f2;
    m.sample2Df(f2);
    EXPECT_EQ(f2.y, float(value(4, 12345)));
    EXPECT_EQ(f2.x, float(value(5, 12345)));
    EXPECT_EQ(m.dimension, 6u);

    // The generator's operations leave the dimension alone.
    PcgRng ref = m.rng;
    EXPECT_EQ(m.random1D(), ref.uniformDouble());
    EXPECT_EQ(m.uniformInt(10), ref.uniformUInt(10));
    EXPECT_EQ(m.next32(), ref.uniformUInt());
    float3 f3;
    m.random3Df(f3);
    EXPECT_EQ(f3.z, ref.uniformFloat());
    EXPECT_EQ(f3.y, ref.uniformFloat());
    EXPECT_EQ(f3.x, ref.uniformFloat());
    EXPECT_EQ(m.dimension, 6u);

    // A float pair from every dimension is two single float draws.
    VantorRandomManager<256> single;
    single.tables = &tables();
    for (uint64_t index : {uint64_t(12345), uint64_t(0x9E3779B97F4A7C15ull)}) {
        m.sampleIndex = single.sampleIndex = index;
        for (uint32_t d = 0; d <= 256; ++d) {
            m.dimension = single.dimension = d;
            m.rng = single.rng = PcgRng(d + 1);
            m.sample2Df(f2);
            const float y = single.sample1Df();
            ASSERT_EQ(f2.y, y) << d;
            ASSERT_EQ(f2.x, single.sample1Df()) << d;
            ASSERT_EQ(m.dimension, single.dimension) << d;
        }
    }
    m.sampleIndex = 12345;
    ref = m.rng;

    // At dimension 255 a pair takes the last dimension and one generator value.
    m.dimension = 255;
    m.sample2D(d2);
    EXPECT_EQ(d2.y, value(255, 12345));
    EXPECT_EQ(d2.x, ref.uniformDouble());
    EXPECT_EQ(m.dimension, 256u);
    EXPECT_EQ(m.sample1D(), ref.uniformDouble());
    EXPECT_EQ(m.sample1Df(), ref.uniformFloat());
    EXPECT_EQ(m.dimension, 256u);
}

// A deferred draw takes its dimension (or generator value) when it is made and gives what
// sample1Df would have given; the draws after it are the same whether its value is asked or
// not, below the table dimensions and across their end.
TEST(VantorRandomManager, DeferredDrawsKeepTheSequence) {
    for (uint32_t start : {0u, 7u, 254u, 255u, 256u}) {
        VantorRandomManager<256> plain, deferred;
        for (VantorRandomManager<256>* m : {&plain, &deferred}) {
            m->tables = &tables();
            m->sampleIndex = 98765;
            m->dimension = start;
        }
        const float first = plain.sample1Df();
        const float drawn = plain.sample1Df();
        const float after[2] = {plain.sample1Df(), plain.sample1Df()};

        EXPECT_EQ(deferred.sample1Df(), first) << start;
        VantorRandomManager<256>::DeferredDraw d = deferred.defer1Df();
        EXPECT_EQ(deferred.sample1Df(), after[0]) << start;
        EXPECT_EQ(deferred.deferredValue(d), drawn) << start;
        // Asked again, after further draws, it is still the same value.
        EXPECT_EQ(deferred.sample1Df(), after[1]) << start;
        EXPECT_EQ(deferred.deferredValue(d), drawn) << start;
        EXPECT_EQ(deferred.dimension, plain.dimension) << start;
    }
}

TEST(VantorRandomManager, FloatDrawsStayBelowOne) {
    VantorRandomManager<256> m;
    m.tables = &tables();
    m.sampleIndex = (uint64_t(1) << 26) - 1;  // dimension 0 is 1 - 2^-26, which rounds to 1
    m.dimension = 0;
    EXPECT_EQ(float(value(0, m.sampleIndex)), 1.0f);
    EXPECT_LT(m.sample1Df(), 1.0f);
}

// The float form is the double rounded to float for every dimension; only dimension 0 needs
// holding below 1: above it the largest digit string gives at most 1 - 2^-23.
TEST(RadicalInverse, FloatFormIsTheRoundedDouble) {
    const uint16_t* digits = tables().digits.data;
    PcgRng rng(3);
    for (uint32_t d = 1; d < kRadicalInverseDimensions; ++d) {
        double span = 1;
        for (uint32_t k = 0; k < radicalInverseDigits(d); ++k) span *= radicalInverseBase(d);
        const double largest = (span - 1) * ((1.0 - 0x1p-23) / span);
        ASSERT_LT(float(largest), 1.0f) << d;
        for (int i = 0; i < 64; ++i) {
            const uint64_t index = (uint64_t(rng.uniformUInt()) << 32) | rng.uniformUInt();
            ASSERT_EQ(scrambledRadicalInverseFloat(digits, d, index), float(value(d, index))) << d;
        }
    }
    EXPECT_EQ(scrambledRadicalInverseFloat(digits, 0, 1), 0.5f);
    EXPECT_EQ(scrambledRadicalInverseFloat(digits, 0, ~uint64_t(0)), 0x1.fffffep-1f);
    EXPECT_EQ(scrambledRadicalInverseFloat(digits, 256, 7), 0.0f);
}

// Every dimension against the table walk with plain division: the digit string's chunks are
// read from the low end, a table entry per chunk. Indices near the digit span and the chunk
// boundaries catch a division that is off by one at the top of its range.
TEST(RadicalInverse, DimensionsMatchThePlainTableWalk) {
    const uint16_t* digits = tables().digits.data;
    PcgRng rng(11);
    for (uint32_t dim = 1; dim < kRadicalInverseDimensions; ++dim) {
        const uint32_t p = radicalInverseBase(dim), d = radicalInverseDigits(dim);
        const uint32_t first = radicalInverseBlockOffset(p);
        const uint32_t next =
            dim + 1 < kRadicalInverseDimensions ? radicalInverseBase(dim + 1) : 1621;
        const uint64_t entries = radicalInverseBlockOffset(next) - first;
        uint32_t b = 0;
        for (uint64_t e = 1; e < entries; e *= p) ++b;
        ASSERT_EQ(ipow(p, b), entries) << dim;
        const uint64_t span = ipow(p, d);
        auto walk = [&](uint64_t index) {
            uint64_t rest = index % span, sum = 0;
            for (uint32_t k = 0; k < d / b; ++k, rest /= entries)
                sum = sum * entries + digits[first + rest % entries];
            return double(sum) * dimensionScale(dim);
        };
        std::vector<uint64_t> indices = {0, span - 1, span, span + 1, 2 * span - 1, ~uint64_t(0)};
        for (uint64_t top = entries; top < span; top *= entries) {
            indices.push_back(top - 1);
            indices.push_back(top);
            indices.push_back(span - top);
        }
        for (int i = 0; i < 200; ++i) {
            indices.push_back(rng.uniformUInt());
            indices.push_back((uint64_t(rng.uniformUInt()) << 32) | rng.uniformUInt());
        }
        for (uint64_t index : indices) {
            ASSERT_EQ(value(dim, index), walk(index)) << "dim " << dim << " index " << index;
            ASSERT_EQ(scrambledRadicalInverseFloat(digits, dim, index), float(walk(index)))
                << "dim " << dim << " index " << index;
        }
    }
}

TEST(VantorThread, SplitWorkHandsOverTheUpperHalf) {
    const struct {
        uint32_t begin, end, minimum;
        bool split;
        uint32_t keptEnd, thiefBegin, thiefEnd;
    } cases[] = {
        {10, 15, 0, true, 13, 13, 15},  // 5 items: 10-12 kept, 13-14 given
        {10, 14, 2, true, 12, 12, 14},
        {10, 11, 0, false, 11, 0, 0},  // one item
        {10, 17, 8, false, 17, 0, 0},  // below the minimum
        {10, 10, 0, false, 10, 0, 0},
        {0xFFFFFFF0u, 0xFFFFFFFFu, 2, true, 0xFFFFFFF8u, 0xFFFFFFF8u, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        Thread victim, thief;
        victim.workBegin = c.begin;
        victim.workEnd = c.end;
        EXPECT_EQ(victim.shareWork(thief, c.minimum), c.split) << c.begin << "-" << c.end;
        EXPECT_EQ(victim.workBegin, c.begin);
        EXPECT_EQ(victim.workEnd, c.keptEnd);
        EXPECT_EQ(thief.workBegin, c.thiefBegin);
        EXPECT_EQ(thief.workEnd, c.thiefEnd);
    }
}

TEST(VantorThread, PathPoolIsAlignedAndFresh) {
    Thread t;
    ASSERT_TRUE(t.allocatePathStates());
    PathPool* first = t.pathStates;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);
    EXPECT_EQ(first->shadingRecords.data, nullptr);
    const PcgRng fresh;
    for (const PathState& p : first->paths) {
        EXPECT_EQ(p.flags, 0u);
        EXPECT_EQ(p.random.tables, nullptr);
        EXPECT_EQ(p.random.dimension, 0u);
        EXPECT_EQ(p.random.rng.state, fresh.state);
    }
    // A shading-record buffer the pool owns is freed with it (the sanitizer run checks).
    ASSERT_TRUE(first->shadingRecords.create(4096));
    ASSERT_TRUE(t.allocatePathStates());
    EXPECT_EQ(t.pathStates->shadingRecords.data, nullptr);
    t.freePathStates();
    EXPECT_EQ(t.pathStates, nullptr);
    t.freePathStates();  // nothing left: a no-op
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
