#include "korvel/core/reko/lds_sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "hl/file.h"
#include "korvel/core/reko/point_sets.h"

namespace hl::korvel {
namespace {

constexpr uint32_t kStep = 0xb5262c85u;

LdsSystemReko2& table(LdsSystemReko2& t, uint64_t hostId, uint32_t w = 16, uint32_t h = 8) {
    String error;
    EXPECT_TRUE(t.buildTable(w, h, hostId, error)) << error.buf();
    return t;
}

std::vector<double> draws(LdsSystemReko2::Sampler& s) {
    std::vector<double> out;
    for (int i = 0; i < 12; ++i) {
        double2 v;
        s.sample2D(v);
        out.push_back(v.x);
        out.push_back(v.y);
        out.push_back(s.sample1D());
    }
    return out;
}

TEST(LdsSampler, HostIdDecidesScramblesAndStreams) {
    LdsSystemReko2 a, b, c;
    table(a, 0x1234500000007ull);
    table(b, 0x1234500000007ull);
    table(c, 0x1234500000008ull);
    EXPECT_EQ(a.seed, 7u);
    LdsSystemReko2::Sampler sa, sb, sc;
    sa.initStream(a, 3);
    sb.initStream(b, 3);
    sc.initStream(c, 3);
    EXPECT_EQ(sa.rng.inc, 7u);
    EXPECT_EQ(sa.rng.state, (7u + 7u) * 0x5851f42d4c957f2dull + 7u);
    EXPECT_NE(sa.rng.state, sc.rng.state);
    uint32_t sameScrambles = 0;
    for (uint64_t i = 0; i < a.scrambles.size; ++i) {
        EXPECT_EQ(a.scrambles[i], b.scrambles[i]);
        sameScrambles += a.scrambles[i] == c.scrambles[i];
    }
    EXPECT_LT(sameScrambles, 4u);
    sa.seed(5, 2, 0);
    sb.seed(5, 2, 0);
    sc.seed(5, 2, 0);
    EXPECT_EQ(draws(sa), draws(sb));
    EXPECT_NE(draws(sa), draws(sc));
    // Threads draw from their own streams.
    LdsSystemReko2::Sampler other;
    other.initStream(a, 4);
    EXPECT_NE(other.rng.state, sa.rng.state);
}

TEST(LdsSampler, PixelScrambleChangesEvery4096Samples) {
    LdsSystemReko2 t;
    table(t, 99);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 0);
    uint32_t& pixel = t.scrambles[3 * 16 + 4];
    const uint32_t initial = pixel;
    PcgRng next = s.rng;
    s.seed(4, 3, 0);
    EXPECT_EQ(pixel, next.uniformUInt());
    EXPECT_NE(pixel, initial);
    const uint32_t first = pixel;
    for (uint32_t index : {1u, 2u, 4095u}) {
        s.seed(4, 3, index);
        EXPECT_EQ(pixel, first) << index;
        EXPECT_EQ(s.dimension, 3 + (first & 31)) << index;  // three draws after the seed
    }
    next = s.rng;
    s.seed(4, 3, 4096);
    EXPECT_EQ(pixel, next.uniformUInt());
    EXPECT_NE(pixel, first);
}

// Which cell of the 64 x 64 grid a table draw lands in tells the set it came from.
TEST(LdsSampler, TableDrawsCycleThroughTheSixtyFourSets) {
    LdsSystemReko2 t;
    table(t, 5);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 2);
    s.seed(1, 1, 17);
    auto cellOf = [&](uint32_t set, bool y) {
        const uint32_t j = (s.indexScramble * kStep + 17) & 4095;
        const float2& p = t.points[uint64_t(set) * 4096 + j];
        return std::floor((y ? p.y : p.x) * 64 + 0.5);
    };
    // 1-D draws go in pairs: the seed's first-bounce value took the x of a set, the next
    // draw takes the y of that set, then a new pair starts.
    ASSERT_NE(s.halfPair, 0);
    double expected = cellOf(s.halfPair - 0x8000u, true);
    EXPECT_EQ(std::floor(s.sample1D() * 64), expected);
    EXPECT_EQ(s.halfPair, 0);
    const uint32_t pairSet = s.dimension & 63;
    expected = cellOf(pairSet, false);
    EXPECT_EQ(std::floor(s.sample1D() * 64), expected);
    EXPECT_EQ(s.halfPair, 0x8000 + s.dimension - 1);
    expected = cellOf(pairSet, true);
    EXPECT_EQ(std::floor(s.sample1D() * 64), expected);
    EXPECT_EQ(s.halfPair, 0);
    // The seed's three draws and these three leave 58 table draws, each from the next set.
    const uint32_t firstSet = s.dimension & 63;
    bool used[64] = {};
    for (uint32_t draw = 6; draw < LdsSystemReko2::Sampler::kTableDraws; ++draw) {
        const uint32_t set = s.dimension & 63;
        EXPECT_EQ(set, (firstSet + draw - 6) & 63) << draw;
        EXPECT_FALSE(used[set]) << draw;
        used[set] = true;
        const uint32_t j = (s.indexScramble * kStep + 17) & 4095;
        const float2& p = t.points[uint64_t(set) * 4096 + j];
        double2 v;
        s.sample2D(v);
        EXPECT_EQ(std::floor(v.x * 64), std::floor(p.x * 64 + 0.5)) << draw;
        EXPECT_EQ(std::floor(v.y * 64), std::floor(p.y * 64 + 0.5)) << draw;
        EXPECT_GE(v.x, p.x);
    }
    // Past one pass over the sets the path goes on with the stream, as light paths do.
    PcgRng next = s.rng;
    double2 v;
    s.sample2D(v);
    EXPECT_EQ(v.y, next.uniformDouble());
    EXPECT_EQ(v.x, next.uniformDouble());
    EXPECT_EQ(s.sample1D(), next.uniformDouble());
}

// A deep path (a 1-D and a 2-D draw per vertex, as the camera path takes them) must not come
// back to the cells of its earlier vertices: with the sets reused, the scrambled entries
// came round within 512 vertices (32 for some pixels), and a choice made at one sheet of a
// stack was made again at every later one.
TEST(LdsSampler, DeepPathsDoNotRepeatTheirDraws) {
    LdsSystemReko2 t;
    table(t, 11);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 0);
    constexpr uint32_t kVertices = 600;
    std::vector<uint32_t> cells(kVertices);
    uint32_t repeats = 0, compared = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            s.seed(x, y, 17 + x);
            for (uint32_t& cell : cells) {
                const uint32_t c = uint32_t(s.sample1D() * 64);
                double2 v;
                s.sample2D(v);
                cell = (c * 64 + uint32_t(v.x * 64)) * 64 + uint32_t(v.y * 64);
            }
            for (uint32_t lag : {32u, 64u, 128u, 256u, 512u}) {
                for (uint32_t i = lag; i < kVertices; ++i) {
                    repeats += cells[i] == cells[i - lag];
                    ++compared;
                }
            }
        }
    }
    // Independent cells match once in 262,144.
    EXPECT_LT(repeats, 8u) << compared;
}

TEST(LdsSampler, JitterStaysBelowOne) {
    LdsSystemReko2 t;
    table(t, 1);
    const float most = float(0xFFFFFFFFu) * 3.63797881e-12f;
    float largest = 0;
    for (uint64_t i = 0; i < t.points.size; ++i) {
        const float2& p = t.points[i];
        largest = std::max({largest, float(double(p.x + most)) * 0.99999994f,
                            float(double(p.y + most)) * 0.99999994f});
    }
    EXPECT_LT(largest, 1.0f);
    EXPECT_GT(largest, 0.99f);
}

TEST(LdsSampler, FirstBouncePairOfTheFirstSamples) {
    LdsSystemReko2 t;
    table(t, 42);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 1);
    for (uint32_t index = 0; index < 4; ++index) {
        PcgRng next = s.rng;
        const uint32_t c = index == 0 ? next.uniformUInt() : t.scrambles[2 * 16 + 6];
        s.seed(6, 2, index);
        // Three table draws (two pairs and a value) came before the pair's four steps.
        const uint32_t e0 = (c >> 5) * kStep * kStep * kStep;
        const uint32_t e4 = e0 * kStep * kStep * kStep * kStep;
        EXPECT_EQ(s.indexScramble, e4);
        EXPECT_EQ(t.scrambles[2 * 16 + 6], c);
        EXPECT_TRUE(s.tableOn);
        EXPECT_GE(s.firstBouncePair.x, 0.0);
        EXPECT_LT(s.firstBouncePair.x, 1.0);
        EXPECT_GE(s.firstBouncePair.y, 0.0);
        EXPECT_LT(s.firstBouncePair.y, 1.0);
    }
}

// The first 2^k samples of a pixel fill every elementary interval of 2^k cells once (a (0, 2)
// net: 2^i columns by 2^(k-i) rows, every i), in every pixel.
TEST(LdsSampler, FirstBouncePairsOfAPixelAreANet) {
    LdsSystemReko2 t;
    table(t, 9);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 0);
    for (uint32_t pixel = 0; pixel < 8; ++pixel) {
        for (uint32_t k = 1; k <= 8; ++k) {
            const uint32_t n = 1u << k;
            std::vector<double2> pairs;
            for (uint32_t index = 0; index < n; ++index) {
                s.seed(pixel, 3, index);
                pairs.push_back(s.firstBouncePair);
            }
            for (uint32_t i = 0; i <= k; ++i) {
                std::vector<int> cells(n, 0);
                for (const double2& p : pairs)
                    ++cells[uint32_t(p.x * (1u << i)) * (1u << (k - i)) +
                            uint32_t(p.y * (1u << (k - i)))];
                EXPECT_EQ(*std::max_element(cells.begin(), cells.end()), 1)
                    << pixel << " " << k << " " << i;
            }
        }
    }
}

// Within its stratum each sample of a pixel falls anywhere: a light that picks one of 2^21
// cells by the first value (an image dome, its cells row by row) must see many of its 2048
// columns in a pixel's first samples, not the one a fixed shift of the low bits kept.
TEST(LdsSampler, FirstBouncePairVariesBelowTheStratum) {
    LdsSystemReko2 t;
    table(t, 5);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 0);
    uint32_t fewestX = 128, fewestY = 128;
    for (uint32_t pixel = 0; pixel < 16; ++pixel) {
        std::vector<uint32_t> xs, ys;
        for (uint32_t index = 0; index < 128; ++index) {
            s.seed(pixel, 5, index);
            xs.push_back(uint32_t(s.firstBouncePair.x * 2097152.0) % 2048);
            ys.push_back(uint32_t(s.firstBouncePair.y * 2097152.0) % 2048);
        }
        for (std::vector<uint32_t>* v : {&xs, &ys}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        fewestX = std::min<uint32_t>(fewestX, uint32_t(xs.size()));
        fewestY = std::min<uint32_t>(fewestY, uint32_t(ys.size()));
    }
    // 128 draws from 2048 columns give about 124 distinct ones.
    EXPECT_GE(fewestX, 110u);
    EXPECT_GE(fewestY, 110u);
}

// The pair's two coordinates are scrambled apart: over many pixels the first samples land on
// the white squares of an 8 x 8 checker half the time (coordinates scrambled alike read 0.56).
TEST(LdsSampler, FirstBouncePairReadsACheckerHalfWhite) {
    LdsSystemReko2 t;
    table(t, 11, 32, 16);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 0);
    uint32_t white = 0, total = 0;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            for (uint32_t index = 0; index < 16; ++index) {
                s.seed(x, y, index);
                const double2& p = s.firstBouncePair;
                white += (uint32_t(p.x * 8) + uint32_t(p.y * 8)) % 2 == 0;
                ++total;
            }
        }
    }
    // 8192 samples: one standard deviation is 0.0055.
    EXPECT_NEAR(double(white) / total, 0.5, 0.02);
}

// Which half of the pixel a sample lands in says nothing about its later draws: with sets in
// the plain order of their sequence the halves matched every sample of a pixel (or none), and
// the subpixels got the bright and the dark samples apart.
TEST(LdsSampler, PixelJitterIsIndependentOfTheSamplesLaterDraws) {
    LdsSystemReko2 t;
    table(t, 3, 16, 8);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 0);
    double worstLens = 0, worstBounce = 0, meanLens = 0, meanBounce = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            int lens = 0, bounce = 0;
            for (uint32_t index = 0; index < 256; ++index) {
                s.seed(x, y, index);
                const bool left = s.pixelJitter.x < 0.5f;
                lens += left == (s.lensPair.x < 0.5);
                bounce += left == (s.firstBouncePair.x < 0.5);
            }
            const double l = std::abs(lens / 256.0 - 0.5), b = std::abs(bounce / 256.0 - 0.5);
            worstLens = std::max(worstLens, l);
            worstBounce = std::max(worstBounce, b);
            meanLens += l / 128;
            meanBounce += b / 128;
        }
    }
    EXPECT_LT(meanLens, 0.08);
    EXPECT_LT(meanBounce, 0.08);
    EXPECT_LT(worstLens, 0.3);
    EXPECT_LT(worstBounce, 0.3);
}

TEST(LdsSampler, LightPathsDrawANewScrambleEvery4096) {
    LdsSystemReko2 t;
    table(t, 3);
    LdsSystemReko2::Sampler s;
    s.initStream(t, 0);
    s.seed(0, 0, 0);
    for (uint32_t n = 0; n <= 8192; ++n) {
        PcgRng next = s.rng;
        const bool fresh = n % 4096 == 0;
        const uint32_t scramble = fresh ? next.uniformUInt() : s.lightScramble;
        const double selection = next.uniformDouble();
        s.reseedForLightPath();
        EXPECT_FALSE(s.tableOn);
        if (fresh || n == 1 || n == 4095) {
            EXPECT_EQ(s.lightCounter, n);
            EXPECT_EQ(s.lightScramble, scramble) << n;
            EXPECT_EQ(s.lightSelection, selection) << n;
            const double second = next.uniformDouble();
            EXPECT_EQ(s.lightPairs[0].y, second) << n;
            EXPECT_EQ(s.lightPairs[0].x, next.uniformDouble()) << n;
        }
    }
}

TEST(PointSets, ResourceHoldsSixtyFourNets) {
    const hl::ds::Vector<unsigned char>& blob = pointSetResource();
    uint64_t offset = 0;
    for (uint32_t k = 0; k < kPointSetCount; ++k) {
        int32_t compression = 0;
        uint64_t stored = 0, length = 0;
        const unsigned char* payload = nullptr;
        ASSERT_TRUE(hl::File::decodeRawFileBlock(blob.cdata() + offset, compression, stored, length,
                                                 payload));
        EXPECT_EQ(length, 16384u);
        offset += 21 + stored;
        uint16_t pairs[8192];
        ASSERT_TRUE(decodePointSet(k, pairs));
        EXPECT_TRUE(pointSetHasNetProperties(pairs)) << k;
    }
    EXPECT_EQ(offset, blob.size());
    // The check catches a point given twice.
    uint16_t pairs[8192];
    ASSERT_TRUE(decodePointSet(0, pairs));
    pairs[0] = pairs[2];
    pairs[1] = pairs[3];
    EXPECT_FALSE(pointSetHasNetProperties(pairs));
}

// Whether a call decodes the sets or copies those an earlier call kept, it gives their cells.
TEST(PointSets, EveryCallGivesTheDecodedCells) {
    const size_t n = size_t(kPointSetCount) * kPointSetSize;
    for (int call = 0; call < 2; ++call) {
        std::vector<float2> points(n, float2{-1.0f, -1.0f});
        ASSERT_TRUE(decodePointSets(points.data()));
        uint16_t pairs[8192];
        for (uint32_t k = 0; k < kPointSetCount; ++k) {
            ASSERT_TRUE(decodePointSet(k, pairs));
            for (uint32_t i = 0; i < kPointSetSize; ++i) {
                const float2 p = points[size_t(k) * kPointSetSize + i];
                ASSERT_EQ(p.x, float(pairs[2 * i]) * 0.015624998f) << call << " " << k << " " << i;
                ASSERT_EQ(p.y, float(pairs[2 * i + 1]) * 0.015624998f)
                    << call << " " << k << " " << i;
            }
        }
    }
}

TEST(PointSets, ResourceInflatesOnceForConcurrentFirstCalls) {
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &pointSetResource(); });
    }
    for (std::thread& t : threads) t.join();
    for (const void* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(pointSetInflations(), 1u);
    EXPECT_FALSE(pointSetResource().empty());
}

}  // namespace
}  // namespace hl::korvel
