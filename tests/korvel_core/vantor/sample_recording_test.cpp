/*
 * Checks how rendered samples are summed into the per-sub-pixel feature images and how the solver
 * records one path's sample into its images. The feature tests drive a Ksi directly and compare
 * its half-precision sums, through the half, float and combined entry points. The solver tests
 * share a fixture that allocates the images, aims a path at one sub-pixel and picks a mode before
 * calling accumulateSample. Navigation must overwrite a pixel and the pixels on its fill list,
 * while production must add to one pixel, one bucket and the feature sums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "korvel/core/ksi/ksi.h"
#include "korvel/core/runtime/half_float.h"
#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {
namespace {

// The column takes the low 16 bits and the row the high 16, so a column must stay below 65536. For
// example (5, 3) packs to 5 + 3 * 65536 = 196613.
uint32_t packed(uint32_t column, uint32_t row) { return column | (row << 16); }

half3 halves(float x, float y, float z) { return {floatToHalf(x), floatToHalf(y), floatToHalf(z)}; }

TEST(KsiFeatures, AlbedoAndNormalAddAtTheirSubPixel) {
    ksi::Ksi k;
    ASSERT_TRUE(k.create({3, 2}, "", nullptr, 0, 0));
    // Features are kept at two sub-pixels per pixel on each axis, so 3 x 2 pixels give 6 x 4
    // entries and (5, 3) is the last one, index 23.
    ASSERT_EQ(k.albedoSums.width, 6u);
    // Two samples in the same sub-pixel add; the other image and the neighbours stay 0.
    k.addAlbedo(halves(0.25f, 0.5f, 1.0f), packed(5, 3));
    k.addAlbedo(halves(0.5f, 0.25f, -2.0f), packed(5, 3));
    k.addNormal(halves(0.0f, -1.0f, 0.5f), packed(1, 2));
    const half3& a = k.albedoSums.data[5 + 3 * 6];
    EXPECT_EQ(halfToFloat(a.x), 0.75f);
    EXPECT_EQ(halfToFloat(a.y), 0.75f);
    EXPECT_EQ(halfToFloat(a.z), -1.0f);
    const half3& n = k.normalSums.data[1 + 2 * 6];
    EXPECT_EQ(halfToFloat(n.y), -1.0f);
    EXPECT_EQ(halfToFloat(n.z), 0.5f);
    for (uint32_t i = 0; i < 6 * 4; ++i) {
        // The y component is compared because both samples leave it non-zero; the normal's x is 0
        // and would prove nothing.
        EXPECT_EQ(k.albedoSums.data[i].y, i == 5 + 3 * 6 ? a.y : 0) << i;
        EXPECT_EQ(k.normalSums.data[i].y, i == 1 + 2 * 6 ? n.y : 0) << i;
    }
}

TEST(KsiFeatures, SumsRoundToNearestEvenHalf) {
    // Halves are 2 apart above 2048: the ties go to the even neighbour.
    struct Case {
        float start, add, sum;
    } cases[] = {{2048, 1, 2048}, {2050, 1, 2052}, {2048, 1.5f, 2050}, {65504, 65504, INFINITY}};
    // 2048 + 1 = 2049 is a tie and stays at 2048, while 2050 + 1 = 2051 ties up to 2052. 2049.5 is
    // no tie and goes to the nearer 2050. 65504 is the largest finite half, so doubling it gives
    // infinity.
    for (const Case& c : cases) {
        ksi::Ksi k;
        ASSERT_TRUE(k.create({1, 1}, "", nullptr, 0, 0));
        k.addAlbedo(halves(c.start, 0, 0), packed(1, 1));
        k.addAlbedo(halves(c.add, 0, 0), packed(1, 1));
        EXPECT_EQ(halfToFloat(k.albedoSums.data[3].x), c.sum) << c.start << " + " << c.add;
    }
}

TEST(KsiFeatures, FloatValuesSumAsTheirHalvesDo) {
    // Rounding ties, subnormal halves, values that vanish or overflow as halves, signs.
    const float values[] = {2049.0f, 2051.0f,  1.5f,     0.1f,  -0.3f, 6e-8f, 3e-8f, 1e-30f,
                            5.9e-5f, 65519.0f, 65520.0f, -1e6f, 0.0f,  -0.0f, 1e-3f, 4097.0f};
    for (float start : values) {
        for (float add : values) {
            ksi::Ksi k;
            ASSERT_TRUE(k.create({1, 1}, "", nullptr, 0, 0));
            // Both images start from the same halves; only the second sample differs, given as
            // halves to the albedo and as floats to the normal.
            k.addAlbedo(halves(start, add, -start), packed(0, 0));
            k.addNormal(halves(start, add, -start), packed(0, 0));
            k.addAlbedo(halves(add, start, add), packed(0, 0));
            const float rounded[3] = {add, start, add};
            // The float overload must round each value to a half before adding. With start 1.5 and
            // add 2051, rounding first gives 2052 + 1.5 = 2053.5, stored as 2054; adding the raw
            // float gives 2052.5, stored as 2052.
            k.addNormal(rounded, packed(0, 0));
            const half3& a = k.albedoSums.data[0];
            const half3& n = k.normalSums.data[0];
            EXPECT_EQ(n.x, a.x) << start << " + " << add;
            EXPECT_EQ(n.y, a.y) << add << " + " << start;
            EXPECT_EQ(n.z, a.z) << -start << " + " << add;
            EXPECT_EQ(k.normalSums.data[1].x, 0) << "the neighbour stays";
        }
    }
}

TEST(KsiFeatures, BothFeaturesAtOnceSumAsEachAlone) {
    {
        ksi::Ksi k;
        ASSERT_TRUE(k.create({2, 1}, "", nullptr, 0, 0));
        const float albedo[3] = {1, 2, 3}, normal[3] = {4, 5, -6};
        // A 2 x 1 image has 4 x 2 sub-pixels, so (3, 1) is index 3 + 1 * 4 = 7, the last entry of
        // both images.
        k.addFeatures(albedo, normal, packed(3, 1));
        EXPECT_EQ(halfToFloat(k.albedoSums.data[7].z), 3.0f);
        EXPECT_EQ(halfToFloat(k.normalSums.data[7].x), 4.0f);
        EXPECT_EQ(halfToFloat(k.normalSums.data[7].z), -6.0f);
    }
    const float values[] = {2049.0f,  1.5f,  0.1f,  -0.3f, 6e-8f,   1e-30f,
                            65520.0f, -1e6f, -0.0f, NAN,   INFINITY};
    for (float start : values) {
        for (float add : values) {
            ksi::Ksi one, both;
            ASSERT_TRUE(one.create({2, 1}, "", nullptr, 0, 0));
            ASSERT_TRUE(both.create({2, 1}, "", nullptr, 0, 0));
            const float albedo[2][3] = {{start, add, -start}, {add, start, add}};
            const float normal[2][3] = {{-add, start, add}, {start, -start, add}};
            // Two samples are needed: the first lands on zeros, and only the second exercises
            // adding to a stored sum.
            for (int i = 0; i < 2; ++i) {
                one.addAlbedo(albedo[i], packed(3, 1));
                one.addNormal(normal[i], packed(3, 1));
                both.addFeatures(albedo[i], normal[i], packed(3, 1));
            }
            for (uint32_t c = 0; c < 8; ++c) {
                const half3 &a = one.albedoSums.data[c], &b = both.albedoSums.data[c];
                const half3 &n = one.normalSums.data[c], &m = both.normalSums.data[c];
                // The stored halves are compared without converting them to float, because the
                // inputs produce NaN sums and a float NaN never equals itself.
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z)
                    << start << " " << add << " " << c;
                EXPECT_TRUE(n.x == m.x && n.y == m.y && n.z == m.z)
                    << start << " " << add << " " << c;
            }
        }
    }
}

// A 10 x 10 solver image with its navigation levels, and one path to record.
class SampleRecording : public ::testing::Test {
protected:
    static constexpr uint32_t W = 10, H = 10;

    void SetUp() override {
        ASSERT_TRUE(solver.xyzImage.create({W, H}));
        // The tests compare untouched pixels with exactly 0, so the image needs a known start.
        std::fill_n(solver.xyzImage.data, W * H, float3{});
        for (ImageFloat& bucket : solver.bucketLuminance)
            ASSERT_TRUE(bucket.resizeZeroed({2 * W, 2 * H}));
        ASSERT_TRUE(solver.ksi.create({W, H}, "", nullptr, 0, 0));
        ASSERT_TRUE(solver.navigation.build({W, H}, {0, 0}, {W, H}));
    }

    // Points the path at pixel (x, y), sub-pixel (2x + i, 2y + j) of bucket b.
    void aim(uint32_t x, uint32_t y, uint32_t i = 0, uint32_t j = 0, uint32_t b = 0) {
        // The two pointers and the packed position describe one sample and must move together. For
        // example aim(3, 4, 1, 0, 5) selects pixel index 43 and sub-pixel (7, 8) of bucket 5. The
        // pointers lead into the solver's images, so aim must run before the path is first
        // accumulated.
        path->pixelTarget = &solver.xyzImage.data[x + y * W].x;
        path->bucketTarget = &solver.bucketLuminance[b].at(2 * x + i, 2 * y + j);
        path->packedPosition = packed(2 * x + i, 2 * y + j);
    }
    void navigate(uint32_t level) {
        solver.productionMode.mode = ProductionMode::NAVIGATION;
        // In navigation mode the iteration number selects the level, and with it the fill list
        // that a sample is copied through.
        solver.productionMode.iterations = level;
    }
    float3 xyz(uint32_t p) const { return solver.xyzImage.data[p]; }
    int32_t level(uint32_t p) const { return solver.navigation.levelMap.data[p]; }
    // The pixels on p's list of `level`, and p itself.
    std::vector<bool> covered(uint32_t p, uint32_t lvl) const {
        std::vector<bool> out(W * H, false);
        // The pixel is marked here so that the result does not depend on its own list naming it.
        out[p] = true;
        solver.navigation.fillLists[lvl].forEach(p, [&](uint32_t q) { out[q] = true; });
        return out;
    }

    Solver solver{false, korvel_sdk::Node(), korvel_sdk::Node()};
    std::unique_ptr<PathState> path = std::make_unique<PathState>();
};

TEST_F(SampleRecording, NavigationStoresIntoThePixelAndItsFillList) {
    navigate(0);
    const uint32_t centre = 2 + 2 * W;
    aim(2, 2);
    path->xyz = {5, 6, 7};
    // A non-zero albedo gives the later check for an empty feature image its meaning.
    path->albedo = {1, 1, 1};
    solver.accumulateSample(*path);
    path->xyz = {1, 2, 3};  // stored, not added
    solver.accumulateSample(*path);
    const std::vector<bool> cell = covered(centre, 0);
    // The 25 are the pixel itself and the 24 others that its level 0 list names.
    EXPECT_EQ(std::count(cell.begin(), cell.end(), true), 25);
    for (uint32_t p = 0; p < W * H; ++p) {
        // Adding the two samples would leave y at 6 + 2 = 8; storing leaves the second sample's 2.
        EXPECT_EQ(xyz(p).y, cell[p] ? 2.0f : 0.0f) << p;
        EXPECT_EQ(xyz(p).z, cell[p] ? 3.0f : 0.0f) << p;
    }
    // Navigation records no features and no luminance.
    EXPECT_EQ(solver.ksi.albedoSums.data[4 + 4 * 2 * W].x, 0);
    EXPECT_EQ(solver.bucketLuminance[0].at(4, 4), 0.0f);

    // A finer level overwrites the copies with its own pixel and list.
    uint32_t finer = 0;
    while (level(finer) != 1) ++finer;
    navigate(1);
    aim(finer % W, finer / W);
    path->xyz = {9, 9, 9};
    solver.accumulateSample(*path);
    const std::vector<bool> fine = covered(finer, 1);
    for (uint32_t p = 0; p < W * H; ++p) {
        // The finer set is tested first because it was written last: a pixel in both sets must
        // hold 9, and one only in the coarse set keeps 2.
        const float expected = fine[p] ? 9.0f : cell[p] ? 2.0f : 0.0f;
        EXPECT_EQ(xyz(p).y, expected) << p;
    }
}

TEST_F(SampleRecording, ClearPixelClearsTheListedPixels) {
    std::fill_n(solver.xyzImage.data, W * H, float3{1, 1, 1});
    navigate(0);
    const uint32_t centre = 7 + 2 * W;
    // clearPixel takes x in the low 32 bits and y in the high 32, unlike the 16-bit halves of a
    // path's packed position.
    solver.clearPixel(7 | (uint64_t(2) << 32));
    const std::vector<bool> cell = covered(centre, 0);
    EXPECT_GT(std::count(cell.begin(), cell.end(), true), 1);
    for (uint32_t p = 0; p < W * H; ++p) EXPECT_EQ(xyz(p).x, cell[p] ? 0.0f : 1.0f) << p;
}

// The sample values are sums of powers of two, so the totals are exact and can be compared with
// EXPECT_EQ.
TEST_F(SampleRecording, ProductionAddsColourLuminanceAndFeatures) {
    solver.productionMode.mode = ProductionMode::PRODUCTION_WARMUP;
    // Two samples in the same quarter of pixel (3, 4), one in another quarter and bucket.
    aim(3, 4, 1, 0, 5);
    path->xyz = {1, 2, 3};
    path->albedo = {0.5f, 0.25f, 0.125f};
    path->normal = {0, 0, 1};
    solver.accumulateSample(*path);
    path->xyz = {0.5f, 0.5f, 0.5f};
    path->normal = {0, 1, 0};
    solver.accumulateSample(*path);
    // Same pixel, but sub-pixel (6, 9) and bucket 2: the colour must join the earlier sum while
    // luminance and features go elsewhere.
    aim(3, 4, 0, 1, 2);
    path->xyz = {1, 1, 1};
    path->albedo = {1, 1, 1};
    solver.accumulateSample(*path);

    const float3 c = xyz(3 + 4 * W);
    EXPECT_EQ(c.x, 2.5f);
    // All three samples reach the pixel whatever their bucket: 2 + 0.5 + 1 = 3.5.
    EXPECT_EQ(c.y, 3.5f);
    EXPECT_EQ(c.z, 4.5f);
    // A bucket collects the y of its own samples only, here 2 + 0.5; the third sample's 1 is in
    // bucket 2.
    EXPECT_EQ(solver.bucketLuminance[5].at(7, 8), 2.5f);
    EXPECT_EQ(solver.bucketLuminance[2].at(6, 9), 1.0f);
    EXPECT_EQ(solver.bucketLuminance[0].at(7, 8), 0.0f);
    const half3& a = solver.ksi.albedoSums.data[7 + 8 * 2 * W];
    const half3& n = solver.ksi.normalSums.data[7 + 8 * 2 * W];
    // The albedo was left unchanged between the first two samples, so it counts twice: 0.5 + 0.5 =
    // 1 in x and 0.125 + 0.125 = 0.25 in z.
    EXPECT_EQ(halfToFloat(a.x), 1.0f);
    EXPECT_EQ(halfToFloat(a.z), 0.25f);
    // The normals (0, 0, 1) and (0, 1, 0) are summed without being normalized, so y and z both
    // reach 1.
    EXPECT_EQ(halfToFloat(n.y), 1.0f);
    EXPECT_EQ(halfToFloat(n.z), 1.0f);
    EXPECT_EQ(halfToFloat(solver.ksi.albedoSums.data[6 + 9 * 2 * W].y), 1.0f);
    // Only the one pixel changed.
    for (uint32_t p = 0; p < W * H; ++p) EXPECT_EQ(xyz(p).y, p == 3 + 4 * W ? 3.5f : 0.0f) << p;
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
