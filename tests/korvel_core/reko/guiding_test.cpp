#include "korvel/core/reko/guiding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hl/fs.h"
#include "hl/random.h"
#include "korvel/core/runtime/timer.h"

namespace hl::korvel::reko {
namespace {

void create(Guiding& g, uint2 size, uint32_t emitters, bool maps, bool roulette = false) {
    std::vector<uint32_t> flags(emitters, 1u);
    String error;
    ASSERT_TRUE(g.createGuiding(size, flags.data(), emitters, maps, true, true, roulette, error))
        << error.buf();
    ASSERT_TRUE(g.createThreadTable(2, error));
    ASSERT_TRUE(g.createThreadMaps(0, error));
    ASSERT_TRUE(g.createThreadMaps(1, error));
}

TEST(Guiding, BlocksOnlyForAtMost64Emitters) {
    Guiding g;
    create(g, {40, 17}, 64, false);
    EXPECT_EQ(g.blocksPerRow, 6u);
    EXPECT_EQ(g.blockRows, 3u);
    EXPECT_EQ(g.flags, uint32_t(Guiding::kFirstVertexMasks | Guiding::kDeeperVertexMasks));
    EXPECT_EQ(g.block(39, 16)->firstSelection, ~uint64_t(0));
    EXPECT_EQ(g.mapCount, 0u);
    create(g, {40, 17}, 65, true);
    EXPECT_EQ(g.blocks.data, nullptr);
    EXPECT_EQ(g.block(0, 0), nullptr);
    EXPECT_EQ(g.flags, 0u);
    EXPECT_EQ(g.mapCount, 65u);
    EXPECT_EQ(g.maps[3].tree[EmitterMap::kFinestStart], 1);
    EXPECT_EQ(g.maps[3].tree[EmitterMap::kFinestStart - 1], 0);
    g.selectLights(0.99f);  // nothing to select
}

TEST(Guiding, CountersSaturate) {
    Guiding g;
    create(g, {8, 8}, 2, false);
    BlockRecord& b = *g.block(0, 0);
    b.firstCounters[1] = 65534;
    b.count(false, 1);
    b.count(false, 1);
    EXPECT_EQ(b.firstCounters[1], 65535u);
    b.count(true, 0);
    EXPECT_EQ(b.deeperCounters[0], 1u);
    b.markKnown(true, 1);
    EXPECT_EQ(b.deeperKnown, 2u);
}

TEST(Guiding, LightSelectionTable) {
    // 48 x 48 pixels: 7 x 7 blocks; (3, 3) is inside, (0, 2) on the border.
    const struct {
        uint32_t counter;
        bool border, neighbourKnows;
        float u;
        bool selected;
    } cases[] = {
        {511 * 1, false, false, 0.999f, true},  // below 512: always kept
        {1024, false, false, 0.62f, true},      // t = 0.625
        {1024, false, false, 0.63f, false},
        {4096, false, false, 0.37f, true},  // t = 0.375
        {4096, false, false, 0.45f, false},
        {4096, false, true, 0.45f, true},  // raised to 0.5 by a neighbour
        {4096, false, true, 0.51f, false},
        {4096, true, false, 0.45f, true},  // the border always counts as known nearby
        {65535, false, false, 0.0625f, true},
        {65535, false, false, 0.07f, false},
    };
    for (const auto& c : cases) {
        Guiding g;
        create(g, {48, 48}, 3, false);
        const uint32_t bx = c.border ? 0 : 3, by = c.border ? 2 : 3;
        BlockRecord& b = g.blocks[by * 7 + bx];
        b.deeperCounters[1] = c.counter;
        b.deeperKnown = 1;  // light 0 is known here
        if (c.neighbourKnows) g.blocks[(by + 1) * 7 + bx - 1].deeperKnown = 2;
        g.selectLights(c.u);
        EXPECT_EQ((b.deeperSelection >> 1) & 1, c.selected ? 1u : 0u)
            << c.counter << " " << c.border << c.neighbourKnows << " " << c.u;
        EXPECT_EQ(b.deeperSelection & 1, 1u);   // known: always kept
        EXPECT_EQ(b.deeperSelection >> 3, 0u);  // no bits beyond the emitters
        EXPECT_EQ(b.firstSelection, 7u);        // the other side counted nothing
    }
}

// Fills the two threads' maps of emitter map 0 so that every finest cell has `count` paths
// (split between the threads) and the mean value `mean(cell)`.
template <class F>
void fillMaps(Guiding& g, float count, F mean) {
    for (uint32_t t = 0; t < 2; ++t) {
        float* cells = g.threadMaps(t);
        for (uint32_t c = 0; c < EmitterMap::kCells; ++c) {
            cells[2 * c] = 0.5f * count * mean(c);
            cells[2 * c + 1] = 0.5f * count;
        }
    }
}

TEST(Guiding, MapLevelChoice) {
    const struct {
        float pathsPerCell;
        bool valid;
        uint32_t level;
    } cases[] = {
        {16, true, 9},        {1, true, 7},        {0.25f, true, 6},
        {0.001f, true, 2},    {0.0005f, false, 0},  // level 2 short
        {0.0002f, false, 0},                        // level 1 short
        {0.00005f, false, 0},                       // the root short
    };
    for (const auto& c : cases) {
        Guiding g;
        create(g, {4, 4}, 1, true);
        fillMaps(g, c.pathsPerCell, [](uint32_t) { return 1.0f; });
        g.rebuildEmitterMaps();
        EXPECT_EQ(g.maps[0].valid, c.valid ? 1 : 0) << c.pathsPerCell;
        if (c.valid) {
            EXPECT_EQ(g.maps[0].level, c.level) << c.pathsPerCell;
        } else {
            EXPECT_EQ(Guiding::guidingDensity(g.maps[0], {0, 0, -5}, {1, 1, 1}, {0, 0, 0}, 0.5),
                      1.0);
        }
    }
}

TEST(Guiding, FinestLevelUsesTheMeanWithAFloor) {
    Guiding g;
    create(g, {4, 4}, 1, true);
    // Cell 0 means 2, cell 1 means 0 (floored to 0.01), the rest 1.
    fillMaps(g, 16, [](uint32_t c) { return c == 0 ? 2.0f : c == 1 ? 0.0f : 1.0f; });
    g.rebuildEmitterMaps();
    ASSERT_EQ(g.maps[0].valid, 1);
    EXPECT_EQ(g.maps[0].level, 9u);
    const float* cdf = g.maps[0].distribution.cdf.data;
    const double total = 2.0 + 0.01 + (EmitterMap::kCells - 2);
    EXPECT_NEAR(cdf[0], 2.0 / total, 1e-9);
    EXPECT_NEAR(cdf[1] - cdf[0], 0.01 / total, 1e-10);
    EXPECT_NEAR(cdf[EmitterMap::kCells - 1], 1.0, 1e-6);
}

TEST(Guiding, DensityOfUniformAndCentreCells) {
    Guiding g;
    create(g, {4, 4}, 1, true);
    fillMaps(g, 16, [](uint32_t) { return 1.0f; });
    g.rebuildEmitterMaps();
    ASSERT_EQ(g.maps[0].valid, 1);
    const double3 light{3, -2, 7}, centre{0.5, 0.5, 0.5};
    PcgRng rng(9);
    for (int i = 0; i < 50; ++i) {
        const double3 x{centre.x + rng.uniformDouble() - 0.5, centre.y + rng.uniformDouble() - 0.5,
                        centre.z + rng.uniformDouble() - 0.5};
        EXPECT_NEAR(Guiding::guidingDensity(g.maps[0], light, x, centre, 0.5), 1.0, 0.03);
    }
    // The centre cell made eight times as likely: a receiver on the axis finds it.
    const uint32_t centreCell = 256 * 512 + 256;
    fillMaps(g, 16, [&](uint32_t c) { return c == centreCell ? 8.0f : 1.0f; });
    g.rebuildEmitterMaps();
    const double3 onAxis{centre.x - 0.3 * (light.x - centre.x),
                         centre.y - 0.3 * (light.y - centre.y),
                         centre.z - 0.3 * (light.z - centre.z)};
    EXPECT_NEAR(Guiding::guidingDensity(g.maps[0], light, onAxis, centre, 0.5), 8.0, 0.1);
    // A crossing outside the disk has no cell.
    EXPECT_EQ(Guiding::guidingDensity(g.maps[0], {0, 0, -10}, {5, 0, 10}, {0, 0, 0}, 1.0), 0.0);
}

TEST(Guiding, SampledStartsFollowTheMap) {
    Guiding g;
    create(g, {4, 4}, 1, true);
    PcgRng rng(21);
    std::vector<float> means(EmitterMap::kCells);
    for (float& m : means) m = rng.uniformFloat() < 0.1f ? 0.0f : 4.0f * rng.uniformFloat();
    fillMaps(g, 16, [&](uint32_t c) { return means[c]; });
    g.rebuildEmitterMaps();
    ASSERT_EQ(g.maps[0].valid, 1);
    // Expected share of each block of 16 x 16 cells.
    std::vector<double> expected(1024, 0.0);
    double total = 0;
    for (uint32_t c = 0; c < EmitterMap::kCells; ++c) {
        const double v = std::max(double(means[c]), 0.01);
        expected[((c / 512) / 16) * 32 + (c % 512) / 16] += v;
        total += v;
    }
    constexpr int kSamples = 1000000;
    std::vector<double> seen(1024, 0.0);
    for (int i = 0; i < kSamples; ++i) {
        uint32_t cell = 0;
        g.maps[0].distribution.sample(rng.uniformFloat(), cell);
        ASSERT_LT(cell, EmitterMap::kCells);
        seen[((cell / 512) / 16) * 32 + (cell % 512) / 16] += 1;
    }
    double chi2 = 0;
    for (int b = 0; b < 1024; ++b) {
        const double e = expected[b] / total * kSamples;
        chi2 += (seen[b] - e) * (seen[b] - e) / e;
    }
    // 1023 degrees of freedom: mean 1023, deviation 45.
    EXPECT_LT(chi2, 1023 + 6 * 45.3);
}

PixelRoulette& pixel(Guiding& g, uint32_t x, uint32_t y) {
    return g.roulette[uint64_t(y) * g.width + x];
}

TEST(Guiding, RouletteLevelsByPass) {
    Guiding g;
    create(g, {16, 16}, 1, false, true);
    pixel(g, 1, 2) = {3.0f, 3, 0, 0};  // mean 1
    g.updateRouletteLevels(15);
    EXPECT_EQ(pixel(g, 1, 2).level, 0);
    // Pass 16: blocks of 8; block (0, 0) gets level 16; the 2 x 2 median (mean of the two
    // middle values, 0 and 0) leaves it.
    g.updateRouletteLevels(16);
    EXPECT_EQ(pixel(g, 7, 7).level, 16);
    EXPECT_EQ(pixel(g, 0, 0).level, 16);
    EXPECT_EQ(pixel(g, 8, 0).level, 0);
    // Pass 1024: single pixels.
    Guiding h;
    create(h, {4, 4}, 1, false, true);
    pixel(h, 1, 1) = {2.0f, 1, 0, 0};
    h.updateRouletteLevels(1024);
    EXPECT_EQ(pixel(h, 1, 1).level, 32);
    EXPECT_EQ(pixel(h, 0, 1).level, 0);
    // Without rrGuiding nothing changes.
    Guiding off;
    create(off, {4, 4}, 1, false, false);
    EXPECT_EQ(off.roulette.data, nullptr);
    off.updateRouletteLevels(16);
}

TEST(Guiding, RouletteMedianOfAnEvenCountIsTheMiddleMean) {
    Guiding g;
    create(g, {2, 1}, 1, false, true);
    pixel(g, 0, 0) = {1.0f, 1, 0, 0};
    pixel(g, 1, 0) = {2.0f, 1, 0, 0};
    g.updateRouletteLevels(1024);
    // Both windows hold the two values: median 1.5, level 24.
    EXPECT_EQ(pixel(g, 0, 0).level, 24);
    EXPECT_EQ(pixel(g, 1, 0).level, 24);
    // Means of 16 or more give 255.
    pixel(g, 0, 0) = {40.0f, 1, 0, 0};
    pixel(g, 1, 0) = {40.0f, 2, 0, 0};
    g.updateRouletteLevels(2048);
    EXPECT_EQ(pixel(g, 0, 0).level, 255);
}

int64_t gTicks = 1000;  // a timer started at tick 0 reads as never started
int64_t ticks() { return gTicks; }

TEST(Guiding, DeveloperRoulettePictures) {
    String out;
    ASSERT_TRUE(hl::fs::getKorvelOutputDir(out, true));
    const String folder = out + "/guiding/roulette";
    Guiding g;
    create(g, {8, 8}, 1, false, true);
    EXPECT_FALSE(g.devPictures);  // the test process is not in developer mode A
    g.updateRouletteLevels(16);
    EXPECT_EQ(g.pictureCount, 0u);
    EXPECT_FALSE(hl::fs::isFile(folder + "/output_it16_n0.png"));

    setTimerClock(&ticks, 1000);
    g.devPictures = true;
    g.updateRouletteLevels(16);  // first occasion: written
    gTicks += 200;
    g.updateRouletteLevels(32);  // 0.2 s later: not due
    gTicks += 400;
    g.updateRouletteLevels(48);  // 0.6 s after the first: due
    g.updateRouletteLevels(50);  // not a roulette pass
    setTimerClock(nullptr, 0);
    EXPECT_EQ(g.pictureCount, 2u);
    EXPECT_TRUE(hl::fs::isFile(folder + "/output_it16_n0.png"));
    EXPECT_FALSE(hl::fs::isFile(folder + "/output_it32_n1.png"));
    EXPECT_TRUE(hl::fs::isFile(folder + "/output_it48_n1.png"));
}

}  // namespace
}  // namespace hl::korvel::reko
