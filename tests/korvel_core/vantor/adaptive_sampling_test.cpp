/*
 * Drives the per-pixel noise levels and the list of alive pixels with synthetic images whose noise
 * is known in advance. The fixture fills radiance, sample counts and eight estimate images; each
 * update() then judges pixels, changes their level bytes and drops those that reach level 6 from
 * the list. build() has to come first, since it sizes the images and resets every pixel to
 * converged grey; pixels are made noisy after it. The tests without the fixture check
 * SamplingState's tables, the two sorts and the debug colour images.
 */
#include "korvel/core/vantor/cpu/adaptive_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "korvel/core/tonemap/tonemapping.h"

namespace hl::korvel::vantor::cpu::guiding {
namespace {

// Passes values through unchanged, so tone mapping adds nothing of its own to the numbers
// setPixel() writes.
struct Identity final : Tonemapping {
    float3 map(float3& out, const float3& in) const override { return out = in; }
};

// Interleaves the coordinates of pixel index p: x bits go to even positions, y bits to odd ones.
// With width 3, p = 5 is x = 2, y = 1, giving 4 + 2 = 6. Sixteen bits per coordinate fill the
// 32-bit code.
uint32_t morton(uint32_t p, uint32_t width) {
    uint32_t code = 0;
    for (uint32_t b = 0; b < 16; ++b) {
        code |= ((p % width >> b) & 1u) << (2 * b);
        code |= ((p / width >> b) & 1u) << (2 * b + 1);
    }
    return code;
}

// A full image with the render threads' buffers: a flat grey unless a pixel is made noisy.
class NoiseFixture : public ::testing::Test {
protected:
    void build(uint2 full, uint2 origin, uint2 size, uint32_t workers = 4) {
        this->full = full;
        ASSERT_TRUE(pool.create(workers));
        ASSERT_TRUE(state.create(full, origin, size, 1, true, true, true));
        state.sensorNoise.threshold = state.sensorNoise.thresholds[6];
        state.sensorNoise.sampleLimit = 1000000;
        ASSERT_TRUE(radiance.create(full));
        ASSERT_TRUE(counts.create(full));
        for (ImageFloat& s : stats) ASSERT_TRUE(s.resizeZeroed({full.x * 2, full.y * 2}));
        for (uint32_t y = 0; y < full.y; ++y)
            for (uint32_t x = 0; x < full.x; ++x) setPixel(x, y, 0.25f, 0.0f, 64);
    }

    // Luminance Y with the eight estimates spread by +-spread around it, from n samples.
    void setPixel(uint32_t x, uint32_t y, float luminance, float spread, uint32_t n) {
        const uint32_t p = y * full.x + x;
        radiance.data[p] = {luminance * 0.95f, luminance, luminance * 1.09f};
        counts.data[p] = n;
        for (int k = 0; k < 8; ++k) {
            // The factor runs evenly from 1 - spread at k = 0 to 1 + spread at k = 7, so the eight
            // estimates average to the luminance. For 0.25 and spread 0.5 they reach from 0.125 to
            // 0.375; spread 0 makes them identical.
            const float v = luminance * (1.0f + spread * (float(k) - 3.5f) / 3.5f);
            // Four sub-pixels whose sum times 8 / n is v.
            const float sub = v * float(n) / 32.0f;
            const uint32_t w2 = full.x * 2;
            float* d = stats[k].data + size_t(2 * y) * w2 + 2 * x;
            // For v = 0.25 and n = 64, sub is 0.5: the four sum to 2, and 2 * 8 / 64 is 0.25
            // again. With n = 0 they are all 0.
            d[0] = d[1] = d[w2] = d[w2 + 1] = sub;
        }
    }

    bool update() {
        return state.sensorNoise.update(pool, state.alivePixels, radiance, stats, counts, tone,
                                        1.0f);
    }
    uint8_t byteAt(uint32_t x, uint32_t y) const {
        return state.sensorNoise.levels.data[y * full.x + x];
    }

    // A noisy pixel at (8, 8), then `updates` updates.
    void runNoisyPixel(uint32_t updates) {
        setPixel(8, 8, 0.25f, 0.5f, 64);
        for (uint32_t u = 0; u < updates; ++u) ASSERT_TRUE(update());
    }

    // Every region pixel is alive exactly once below level 6 or stopped at level 6.
    void expectConsistent(uint2 origin, uint2 size) {
        std::set<uint32_t> alive(state.alivePixels.begin(), state.alivePixels.end());
        ASSERT_EQ(alive.size(), state.alivePixels.size) << "an alive pixel is listed twice";
        for (uint32_t y = origin.y; y < origin.y + size.y; ++y) {
            for (uint32_t x = origin.x; x < origin.x + size.x; ++x) {
                const bool listed = alive.count(y * full.x + x) > 0;
                EXPECT_EQ(listed, levelOf(byteAt(x, y)) != 6) << x << "," << y;
            }
        }
    }

    uint2 full;
    RegionPool pool;
    SamplingState state;
    Vector2d<float3> radiance;
    Vector2d<uint32_t> counts;
    ImageFloat stats[8];
    Identity tone;
};

TEST_F(NoiseFixture, FlatGreyClimbsLevelByLevelAndStops) {
    build({12, 10}, {0, 0}, {12, 10});
    // Seven converged judgements count at level 0; the eighth lifts to level 1, which the
    // converged neighbourhood lifts to 2 in the same update; then one level per update.
    const uint8_t expected[] = {levelByte(0, 1), levelByte(0, 2), levelByte(0, 3), levelByte(0, 4),
                                levelByte(0, 5), levelByte(0, 6), levelByte(0, 7), levelByte(2, 1),
                                levelByte(3, 2), levelByte(4, 3), levelByte(5, 4), levelByte(6, 6)};
    for (uint32_t u = 0; u < 12; ++u) {
        ASSERT_TRUE(update());
        for (uint32_t y = 0; y < full.y; ++y)
            for (uint32_t x = 0; x < full.x; ++x)
                ASSERT_EQ(byteAt(x, y), expected[u])
                    << "update " << u + 1 << " at " << x << "," << y;
        // activeCount covers pixels judged noisy, not those still listed: it is 0 from the first
        // update on, while all 120 pixels stay alive until the twelfth.
        EXPECT_EQ(state.sensorNoise.activeCount, 0u);
        EXPECT_EQ(state.sensorNoise.meanMetric, 0.0f);
        EXPECT_EQ(state.alivePixels.size, u < 11 ? 120u : 0u);
    }
    EXPECT_EQ(state.sensorNoise.updateCount, 12u);
}

TEST_F(NoiseFixture, RegionBordersIgnoreOutsidePixels) {
    // Outside the region the level bytes stay 0: they must not hold the border down.
    build({14, 11}, {3, 2}, {6, 5});
    for (int u = 0; u < 12; ++u) ASSERT_TRUE(update());
    EXPECT_EQ(state.alivePixels.size, 0u);
    EXPECT_EQ(byteAt(3, 2), levelByte(6, 6));
    EXPECT_EQ(byteAt(8, 6), levelByte(6, 6));
    EXPECT_EQ(byteAt(2, 2), 0);
    EXPECT_EQ(byteAt(9, 6), 0);
}

// One update judges the centre of a 3 x 3 image whose other eight pixels are converged, so the
// totals describe the centre alone. A noisy verdict leaves its byte at 0, a converged one counts 1
// at level 0. The limit applies as soon as it is reached: 64 of 64 samples count as converged
// despite the spread, 63 do not.
TEST_F(NoiseFixture, JudgementOfOnePixel) {
    const struct {
        const char* what;
        float luminance;
        uint32_t samples, limit;
        bool noisy;
    } cases[] = {
        {"spread estimates", 0.25f, 64, 1000000, true},
        {"black: all three colours equal", 0.0f, 64, 1000000, false},
        {"at the sample limit", 0.25f, 64, 64, false},
        {"below the sample limit", 0.25f, 63, 64, true},
        {"no samples yet", 0.25f, 0, 1000000, true},
    };
    for (const auto& c : cases) {
        build({3, 3}, {0, 0}, {3, 3});
        setPixel(1, 1, c.luminance, 0.5f, c.samples);
        // Set after build(), which puts the limit back to 1000000.
        state.sensorNoise.sampleLimit = c.limit;
        ASSERT_TRUE(update());
        EXPECT_EQ(state.sensorNoise.activeCount, c.noisy ? 1u : 0u) << c.what;
        EXPECT_EQ(byteAt(1, 1), c.noisy ? 0 : levelByte(0, 1)) << c.what;
        EXPECT_EQ(state.sensorNoise.activeSamples, c.noisy ? c.samples : 0u) << c.what;
        // Without samples the pixel is still active, but it adds nothing to the mean metric.
        EXPECT_EQ(state.sensorNoise.meanMetric > 0.0f, c.noisy && c.samples > 0) << c.what;
    }
}

TEST_F(NoiseFixture, NoisyPixelHoldsItsNeighbourhoodDown) {
    build({17, 17}, {0, 0}, {17, 17});
    runNoisyPixel(30);
    // Level d at Chebyshev distance d up to 5; from 6 on the pixels have stopped.
    for (uint32_t y = 0; y < 17; ++y) {
        for (uint32_t x = 0; x < 17; ++x) {
            const uint32_t d = std::max(x > 8 ? x - 8 : 8 - x, y > 8 ? y - 8 : 8 - y);
            EXPECT_EQ(levelOf(byteAt(x, y)), std::min(d, 6u)) << x << "," << y;
        }
    }
    // Distances 0 to 5 form a square of side 2 * 5 + 1 = 11. Only its centre is judged noisy; the
    // others stay alive because their level is held below 6.
    EXPECT_EQ(state.alivePixels.size, 11u * 11u);
    EXPECT_EQ(state.sensorNoise.activeCount, 1u);
    expectConsistent({0, 0}, {17, 17});

    // The noise moves: stopped pixels near it come back, once each.
    setPixel(8, 8, 0.25f, 0.0f, 64);
    setPixel(12, 8, 0.25f, 0.5f, 64);
    uint64_t largest = 0;
    for (int u = 0; u < 30; ++u) {
        ASSERT_TRUE(update());
        largest = std::max(largest, state.alivePixels.size);
        expectConsistent({0, 0}, {17, 17});
    }
    EXPECT_EQ(byteAt(12, 8), 0);
    for (uint32_t x = 13; x <= 16; ++x) EXPECT_EQ(levelOf(byteAt(x, 8)), x - 12) << x;
    // The square around (12, 8) is cut at the right edge to x = 7 to 16, which leaves 10 x 11 =
    // 110 pixels. A peak above 121 therefore needs pixels on the new side to return while some of
    // the old square are still listed.
    EXPECT_GT(largest, 11u * 11u);
}

// Runs the same image with 1 and 16 workers. The alive list is compared as a sequence, so its
// order has to match too, while the mean may differ by float rounding.
TEST_F(NoiseFixture, OneAndSixteenWorkersAgree) {
    std::vector<uint32_t> alive[2];
    std::vector<uint8_t> levels[2];
    float mean[2] = {};
    const uint32_t workers[2] = {1, 16};
    for (int i = 0; i < 2; ++i) {
        build({17, 17}, {0, 0}, {17, 17}, workers[i]);
        setPixel(3, 4, 0.25f, 0.3f, 64);
        runNoisyPixel(20);
        alive[i].assign(state.alivePixels.begin(), state.alivePixels.end());
        levels[i].assign(state.sensorNoise.levels.data, state.sensorNoise.levels.data + 17 * 17);
        mean[i] = state.sensorNoise.meanMetric;
    }
    EXPECT_EQ(alive[0], alive[1]);
    EXPECT_EQ(levels[0], levels[1]);
    EXPECT_FLOAT_EQ(mean[0], mean[1]);
}

// A flat image brings all pixels to level 5 in eleven updates, so all 4800 could stop in the
// twelfth. Only 4096 do; the other 704 stay listed below level 6 until the thirteenth.
TEST_F(NoiseFixture, AtMost4096StopsPerUpdateAndTheListStaysInMortonOrder) {
    build({80, 60}, {0, 0}, {80, 60});
    for (int u = 0; u < 11; ++u) ASSERT_TRUE(update());
    EXPECT_EQ(state.alivePixels.size, 4800u);
    ASSERT_TRUE(update());
    EXPECT_EQ(state.alivePixels.size, 4800u - 4096u);
    // 4096 changes against 704 alive: the list was re-sorted.
    EXPECT_EQ(state.sensorNoise.changesSinceSort, 0u);
    EXPECT_TRUE(
        std::is_sorted(state.alivePixels.begin(), state.alivePixels.end(),
                       [](uint32_t a, uint32_t b) { return morton(a, 80) < morton(b, 80); }));
    expectConsistent({0, 0}, {80, 60});
    ASSERT_TRUE(update());
    EXPECT_EQ(state.alivePixels.size, 0u);
}

TEST_F(NoiseFixture, MismatchedImagesAreRefused) {
    build({6, 4}, {0, 0}, {6, 4});
    ASSERT_TRUE(counts.create({6, 5}));
    EXPECT_FALSE(update());
    EXPECT_EQ(state.sensorNoise.updateCount, 0u);
}

TEST(SamplingState, CreateBuildsTheTables) {
    SamplingState s;
    // The three booleans show up in flags: false, true, false gives 8 here, and true, false, false
    // gives 1 further down. Block records exist only in the second case, 3 x 2 = 6 of them.
    ASSERT_TRUE(s.create({20, 9}, {2, 3}, {5, 4}, 7, false, true, false));
    EXPECT_EQ(s.flags, 8u);
    EXPECT_EQ(s.blockCount.x, 3u);
    EXPECT_EQ(s.blockCount.y, 2u);
    EXPECT_EQ(s.blockRecords.size, 0u);
    ASSERT_EQ(s.pixelRecords.size, 20u * 9 + 2);
    EXPECT_EQ(s.pixelRecords[0].words[3], 0x60000000u);
    EXPECT_EQ(s.pixelRecords[181].words[0], 0u);
    ASSERT_EQ(s.alivePixels.size, 20u);
    // Entries are full-image indices, row by row through the 5 x 4 region: entry 5 starts its
    // second row at (2, 4), index 82, and entry 19 is its last pixel (6, 6), index 126.
    EXPECT_EQ(s.alivePixels[0], 3u * 20 + 2);
    EXPECT_EQ(s.alivePixels[5], 4u * 20 + 2);
    EXPECT_EQ(s.alivePixels[19], 6u * 20 + 6);
    EXPECT_EQ(s.sensorNoise.thresholds[0], 1.0f);
    EXPECT_NEAR(s.sensorNoise.thresholds[10], std::pow(std::pow(0.11, 1 / 1.115), 10), 1e-12);
    EXPECT_EQ(s.pixelRandom.size, 180u);
    // The tables are the generator's draws in order: seven bounded swaps per group of eight,
    // then one draw per pixel, as the plain bounded draw makes them.
    PcgRng plain;
    for (uint32_t g = 0; g < 65536; ++g) {
        uint8_t p[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        // A Fisher-Yates shuffle: position j swaps with one from j to 7, so the bound shrinks from
        // 8 to 2 and the last entry needs no draw.
        for (uint32_t j = 0; j < 7; ++j) std::swap(p[j], p[j + plain.uniformUInt(8 - j)]);
        ASSERT_EQ(std::memcmp(p, s.blockPermutations.data + size_t(g) * 8, 8), 0) << g;
    }
    for (uint32_t i = 0; i < 180; ++i) ASSERT_EQ(s.pixelRandom[i], uint16_t(plain.uniformUInt()));
    EXPECT_EQ(s.rng.state, plain.state);
    // Every group of eight bytes is a permutation; the generator continues across creates.
    std::vector<uint8_t> first(s.blockPermutations.begin(), s.blockPermutations.end());
    for (size_t g = 0; g < first.size(); g += 8) {
        std::vector<uint8_t> group(first.begin() + g, first.begin() + g + 8);
        std::sort(group.begin(), group.end());
        for (uint8_t j = 0; j < 8; ++j) ASSERT_EQ(group[j], j);
    }
    ASSERT_TRUE(s.create({20, 9}, {0, 0}, {20, 9}, 7, true, false, false));
    EXPECT_EQ(s.flags, 1u);
    EXPECT_EQ(s.blockRecords.size, 6u);
    EXPECT_NE(first, std::vector<uint8_t>(s.blockPermutations.begin(), s.blockPermutations.end()));
    // A region that leaves the image is refused.
    EXPECT_FALSE(s.create({20, 9}, {18, 0}, {5, 9}, 7, true, false, false));
}

TEST(AdaptiveSorts, SortsMatchTheStandardOrder) {
    std::vector<uint32_t> values;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) values.push_back((x = x * 1664525u + 1013904223u) % 997);
    std::vector<uint32_t> sorted = values;
    sortUint32(sorted.data(), sorted.size());
    std::vector<uint32_t> expected = values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    std::vector<uint32_t> pixels(37 * 23);
    // Descending indices start out of order, and as the width 37 is not a power of two, the bits
    // of an index do not split directly into x and y.
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(pixels.size()) - 1 - i;
    sortPixelsMorton(pixels.data(), pixels.size(), 37);
    EXPECT_TRUE(std::is_sorted(pixels.begin(), pixels.end(), [](uint32_t a, uint32_t b) {
        return morton(a, 37) < morton(b, 37);
    }));
    // The order check alone would accept a repeated pixel in place of a lost one; the size of the
    // set rules that out.
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), pixels.size());
}

TEST(AdaptiveDebugImages, LevelsCountsAndValuesAsColours) {
    ColorGradient gradient;
    const float3 colours[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    ASSERT_TRUE(makeColorMap(gradient, colours, 3, false));
    RegionPool pool;
    ASSERT_TRUE(pool.create(3));

    SensorNoise noise;
    ASSERT_TRUE(noise.levels.create({4, 1}));
    const uint8_t bytes[4] = {levelByte(0, 3), levelByte(2, 2), levelByte(5, 5), levelByte(6, 6)};
    std::copy(bytes, bytes + 4, noise.levels.data);
    Vector2d<float3> out;
    ASSERT_TRUE(noise.generateLevelsImage(pool, out, gradient));
    ASSERT_EQ(out.width, 4u);
    EXPECT_EQ(out.data[0].x, 1.0f);  // level 0: the end of the gradient
    EXPECT_EQ(out.data[1].y, 1.0f);  // level 2: its middle
    EXPECT_EQ(out.data[2].x + out.data[2].y + out.data[2].z, 0.0f);  // level 5: black
    EXPECT_EQ(out.data[3].z, 1.0f);                                  // level 6: its first entry

    Vector2d<uint32_t> counts;
    ASSERT_TRUE(counts.create({3, 1}));
    counts.data[0] = 0;
    counts.data[1] = 4;
    counts.data[2] = 16;
    EXPECT_EQ(Viewport::ComputeMaxTotalSamples(pool, counts), 16u);
    // The largest count sets the scale: 16 of 16 gives the end of the gradient and 0 its first
    // entry. 4 of 16 is 0.25, which the exponent lifts to about 0.53, just past the middle.
    ASSERT_TRUE(Viewport::GenerateTotalSamplesImage(pool, out, counts, gradient, 0));
    ASSERT_EQ(out.width, 3u);
    EXPECT_EQ(out.data[0].z, 1.0f);
    EXPECT_EQ(out.data[2].x, 1.0f);
    const float3 quarter = gradient.at(std::pow(0.25f, 0.45454544f));
    EXPECT_EQ(out.data[1].x, quarter.x);
    EXPECT_EQ(out.data[1].y, quarter.y);

    ImageFloat source;
    ASSERT_TRUE(source.resizeZeroed({2, 1}));
    source.data[1] = 0.25f;
    // The value 0.25 is used as it is, not divided by the image's maximum, and goes through the
    // same curve as 4 of 16 samples above.
    ASSERT_TRUE(noise.generateGiniImage(pool, out, source, gradient));
    EXPECT_EQ(out.data[0].z, 1.0f);
    EXPECT_EQ(out.data[1].y, quarter.y);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu::guiding
