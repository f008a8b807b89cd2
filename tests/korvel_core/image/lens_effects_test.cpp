/*
 * Exercises the lens effects from two sides: through a small scene whose nodes are edited and read
 * back, and through free functions and kernel builders called with plain numbers. In the scene
 * tests a fixture wires camera, lens and sensor, the test sets inputs, update() takes in the
 * scene, and then queries run or the effects are applied in place to three float planes. Some
 * queries must follow an input edit with no further update(), so adding such a call would weaken
 * the test. Convolutions are probed with constant planes or one bright point, which makes energy,
 * centring and wrap-around visible in a few pixels.
 */
#include "korvel/core/image/lens_effects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "hl/bufref.h"
#include "korvel/core/camera/sensor.h"
#include "korvel/core/tonemap/tonemapping.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;
using korvel_sdk::Vec2;

// A camera with a thin lens and a sensor, as the scene holds them.
class LensEffectsScene : public testing::Test {
protected:
    // Leaves a 36 x 24 sensor and a 50 mm lens at f/8, the numbers the expected values below are
    // worked out from. The definitions must be loaded before any node is created.
    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
        camera = scene.createNode("camera", "cam");
        lens = scene.createNode("thinLens", "lens");
        sensor = scene.createNode("sensor", "sensor");
        ASSERT_TRUE(camera.input("lens").setNode(lens));
        ASSERT_TRUE(camera.input("sensor").setNode(sensor));
        ASSERT_TRUE(scene.settings(true).input("camera").setNode(camera));
        ASSERT_TRUE(sensor.input("size").setVec2(Vec2{36, 24}));
        // The first lens step is reused if the node already has one and appended otherwise, so the
        // values set below land in element 0 either way.
        step = lens.input("steps").inputCount() ? lens.input("steps").input(uint64_t(0))
                                                : lens.input("steps").appendElement();
        step.input("focalLen").setReal(50);
        step.input("fStop").setReal(8);
    }
    // Appends to the end of the lens's filter list, so the order of calls is the order of the
    // filters. EXPECT_TRUE is used because the ASSERT macros return without a value and cannot
    // stand in a function that returns a Node.
    Node addFilter(const char* type, const char* name) {
        Node f = scene.createNode(type, name);
        EXPECT_TRUE(lens.input("filters").appendElement().setNode(f));
        return f;
    }

    korvel_sdk::Scene scene;
    Node camera, lens, sensor;
    korvel_sdk::Input step;
    LensEffects effects;
};

TEST_F(LensEffectsScene, NdFiltersMultiply) {
    effects.update(scene);
    EXPECT_EQ(effects.ndTransmittance(), 1.0f);
    addFilter("ndFilter", "nd1").input("ndNumber").setReal(0.5);
    addFilter("gratingFilter", "g");
    addFilter("ndFilter", "nd2").input("ndNumber").setReal(0.25);
    effects.updateFilters();
    // 0.5 * 0.25 is exact in binary, so plain equality holds. The grating filter between the two
    // must contribute no factor, and an empty filter list gives 1.
    EXPECT_EQ(effects.ndTransmittance(), 0.125f);
}

TEST_F(LensEffectsScene, BloomSwitches) {
    struct Case {
        const char* apply;
        double uniform, vertical;
        bool enabled;
    };
    // Bloom needs both an apply mode other than "never" or empty and a strength that counts:
    // either strength at 0.5 is enough, while 0.0005 in both is treated as off.
    const Case cases[] = {
        {"never", 0.5, 0, false},         {"", 0.5, 0, false},    {"eachLevel", 0.5, 0, true},
        {"atEnd", 0.5, 0, true},          {"atEnd", 0, 0, false}, {"atEnd", 0, 0.5, true},
        {"atEnd", 0.0005, 0.0005, false},
    };
    for (const Case& c : cases) {
        korvel_sdk::Input bloom = sensor.input("bloom");
        bloom.input("apply").setString(c.apply);
        bloom.input("uniform").setReal(c.uniform);
        bloom.input("vertical").setReal(c.vertical);
        effects.update(scene);
        EXPECT_EQ(effects.bloomEnabled(), c.enabled) << c.apply << " " << c.uniform;
        // Diffraction has not been switched on at this point, so bloom alone decides the overall
        // switch.
        EXPECT_EQ(effects.isEnabled(), c.enabled);
    }
    // There is no update() between these edits and the checks: the strengths are read from the
    // inputs when asked for and clamped to 0..10, so 12 becomes 10 and -1 becomes 0.
    sensor.input("bloom").input("uniform").setReal(12);
    sensor.input("bloom").input("vertical").setReal(-1);
    EXPECT_EQ(effects.bloomUniform(), 10.0f);
    EXPECT_EQ(effects.bloomVertical(), 0.0f);

    lens.input("aperture").input("diffraction").setString("atEnd");
    // With bloom off, diffraction alone must keep the effects enabled, and updateFilters() has to
    // be enough to notice it.
    sensor.input("bloom").input("apply").setString("never");
    effects.updateFilters();
    EXPECT_TRUE(effects.diffractionEnabled());
    EXPECT_TRUE(effects.isEnabled());
}

TEST_F(LensEffectsScene, ExposureQueriesFollowTheMode) {
    camera.input("ev").setReal(14);
    camera.input("shutter").setReal(250);
    sensor.input("iso").setReal(400);
    camera.input("exposureMode").setString("aperture");
    effects.update(scene);
    // The mode names the quantity that is given, and another one is derived from it and the
    // exposure value 14. The derivation uses 100, not the sensor's 400, while exposureIso() still
    // reports 400.
    EXPECT_DOUBLE_EQ(effects.exposureShutter(), shutterForExposure(8, 100, 14));
    EXPECT_DOUBLE_EQ(effects.exposureFStop(), 8);
    EXPECT_DOUBLE_EQ(effects.exposureIso(), 400);
    // The mode changes here and again below without another update(), so the queries must look at
    // the camera's current input.
    camera.input("exposureMode").setString("shutter");
    EXPECT_DOUBLE_EQ(effects.exposureFStop(), fStopForExposure(250, 100, 14));
    EXPECT_DOUBLE_EQ(effects.exposureShutter(), 250);
    camera.input("exposureMode").setString("both");
    // With shutter 250 and f/8 both fixed, sensitivity is the quantity left to solve for, and the
    // 400 set on the sensor is no longer returned.
    EXPECT_DOUBLE_EQ(effects.exposureIso(), isoForExposure(250, 8, 14));
    // The node holds 50 in millimetres and the query answers in metres.
    EXPECT_NEAR(effects.lensFocalLength(), 0.05, 1e-12);
}

TEST_F(LensEffectsScene, BladePolygonAndGratingFilterLookup) {
    lens.input("aperture").input("shape").setString("straight");
    lens.input("aperture").input("blades").setInt(5);
    lens.input("aperture").input("rotation").setReal(90);
    effects.update(scene);
    ASSERT_EQ(effects.aperturePolygon().size, 5u);
    EXPECT_EQ(effects.apertureShape(), 1);
    // Radius f / N / 2 in metres, first vertex at the rotation.
    EXPECT_NEAR(effects.aperturePolygon()[0].x, 0.0f, 1e-7);
    // 0.05 / 8 / 2 = 0.003125. The 90 degree rotation puts the first vertex on the y axis, hence
    // the x of about 0 above.
    EXPECT_NEAR(effects.aperturePolygon()[0].y, 0.003125f, 1e-7);

    // Having no grating is not a failure: the lookup gives an empty node, yet reading succeeds
    // with nothing to apply. A grating whose image cannot be used makes the read fail, although
    // its rotation is still taken over.
    EXPECT_FALSE(effects.findGratingFilter());
    EXPECT_TRUE(effects.readGratingFilter());  // none: no mask, no rotation
    addFilter("ndFilter", "nd");
    Node first = addFilter("gratingFilter", "g1");
    first.input("rotation").setReal(45);
    addFilter("gratingFilter", "g2");
    // The ND filter ahead of it is skipped and the first of the two gratings wins. The filters
    // were added after update(), so the lookup walks the current list.
    EXPECT_EQ(effects.findGratingFilter().name(), first.name());
    // Its buffer is not usable here (no generator output): rotation read, no mask.
    EXPECT_FALSE(effects.readGratingFilter());
    EXPECT_NEAR(effects.gratingRotation(), float(M_PI) / 4, 1e-6);
    EXPECT_EQ(effects.gratingMask().data, nullptr);
}

TEST_F(LensEffectsScene, PreparedGratingBecomesTheMask) {
    Node g = addFilter("gratingFilter", "g");
    ASSERT_TRUE(g.input("resolution").setUInt(1024));
    // Preparing the node generates its image. Without this step readGratingFilter() finds no
    // usable buffer and returns false, as in the test above.
    ASSERT_TRUE(g.nodePrep());
    effects.update(scene);
    ASSERT_TRUE(effects.readGratingFilter());
    const ImageFloat& mask = effects.gratingMask();
    ASSERT_EQ(mask.width, 1024u);
    ASSERT_EQ(mask.height, 1024u);
    // Opaque rows, columns and down-right diagonals every 128 pixels; clear elsewhere.
    EXPECT_EQ(mask.at(5, 0), 0.0f);
    EXPECT_EQ(mask.at(128, 7), 0.0f);
    // 133 - 5 = 128, so this pixel lies on a diagonal though on no line row or column. The clear
    // pixel (5, 6) below misses all three families.
    EXPECT_EQ(mask.at(133, 5), 0.0f);
    EXPECT_NEAR(mask.at(5, 6), 1.0f, 1e-6f);
}

// An in-place lens edit prepares the filter while the image step copies its image.
TEST_F(LensEffectsScene, GratingRedrawAndCopyExcludeEachOther) {
    Node g = addFilter("gratingFilter", "g");
    ASSERT_TRUE(g.input("resolution").setUInt(1024));
    ASSERT_TRUE(g.nodePrep());
    effects.update(scene);
    std::atomic<bool> done{false};
    // The line thickness flips between 1 and 16 while the main thread keeps reading, so each
    // redraw really changes the pixels. The lambda uses locals by reference, so the thread has to
    // be joined before they go out of scope.
    std::thread editor([&] {
        for (uint64_t i = 0; i < 40; ++i) {
            g.input("lineThickness").setUInt(i % 2 ? 16 : 1);
            g.nodePrep();
        }
        done = true;
    });
    uint64_t copies = 0, wrong = 0, refused = 0;
    while (!done) {
        if (!effects.readGratingFilter()) {
            ++refused;
            continue;
        }
        const ImageFloat& mask = effects.gratingMask();
        // Both probes hold at either thickness: (5, 0) is on a line row, and (64, 40) is 64
        // columns, 40 rows and 24 diagonal steps away from the nearest lines. A cleared or
        // half-drawn image therefore shows up as wrong, whichever thickness was being drawn.
        const bool bad = mask.width != 1024 || mask.at(5, 0) != 0.0f ||
                         std::fabs(mask.at(64, 40) - 1.0f) > 1e-6f;
        wrong += bad;
        ++copies;
    }
    editor.join();
    // Guards against an empty pass: if the editor finished before one copy was made, the zero
    // counts below would prove nothing.
    EXPECT_GT(copies, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(refused, 0u);
}

TEST_F(LensEffectsScene, CurvedApertureLeavesThePlanes) {
    lens.input("aperture").input("shape").setString("curved");
    lens.input("aperture").input("diffraction").setString("atEnd");
    effects.update(scene);
    ASSERT_EQ(effects.apertureShape(), 0);
    ImageFloat planes[3];
    for (ImageFloat& p : planes) {
        ASSERT_TRUE(p.create({8, 8}));
        p.fill(2.0f);
    }
    int reports = 0;
    effects.applyDiffraction(
        planes[0], planes[1], planes[2], [&](float, uint32_t, uint32_t) { ++reports; }, 2, 0, 1);
    // An aperture of shape 0 is not convolved, but progress must still be reported once. The
    // planes stay at 8 * 8 * 2 = 128.
    EXPECT_EQ(reports, 1);
    for (const ImageFloat& p : planes) EXPECT_EQ(p.sum(), 128.0);
}

TEST(Bloom, AngleTableAndWeight) {
    // The half angle is returned in radians, so dividing by this gives the degrees the table is
    // written in. Inputs above 10 keep the value for 10.
    const float deg = float(M_PI) / 180.0f;
    EXPECT_NEAR(bloomHalfAngle(1.0f) / deg, 4.0f, 1e-4);
    EXPECT_NEAR(bloomHalfAngle(10.0f) / deg, 0.5f, 1e-4);
    EXPECT_NEAR(bloomHalfAngle(20.0f) / deg, 0.5f, 1e-4);
    EXPECT_NEAR(bloomHalfAngle(0.5f) / deg, 752.0f, 0.1f);
    // The curve is pieced together at 0.5 and 1. Stepping just below each joint shows that the
    // neighbouring pieces meet there without a jump.
    for (float edge : {0.5f, 1.0f})
        EXPECT_NEAR(bloomHalfAngle(edge - 1e-5f), bloomHalfAngle(edge), 1e-3f) << edge;

    // The weight rises smoothly with luminance and passes one half at 1.3. The inputs of a million
    // below must give exactly 0 and 1; a quotient of two overflowing exponentials would give NaN
    // there.
    EXPECT_FLOAT_EQ(bloomWeight(1.3f), 0.5f);
    EXPECT_LT(bloomWeight(0.9f), 0.02f);
    EXPECT_GT(bloomWeight(1.6f), 0.95f);
    EXPECT_EQ(bloomWeight(-1e6f), 0.0f);
    EXPECT_EQ(bloomWeight(1e6f), 1.0f);
}

TEST(Bloom, LargePlanesGetATransformThatDoesNotWrap) {
    // The side is twice the longer plane side, capped at 4096: 3000 would ask for 6000 and is cut,
    // 300 gives 600.
    EXPECT_EQ(bloomKernelSide({3000, 2000}), 4096u);
    EXPECT_EQ(bloomKernelSide({300, 200}), 600u);
    // A convolution of lengths n and m is n + m - 1 long, and a shorter transform folds its tail
    // back onto the start. Here 4096 + 3000 - 1 = 7095, and the next power of two is 8192.
    const uint2 p = lensTransformSize({4096, 4096}, {3000, 2000});
    EXPECT_GE(p.x, 4096u + 3000 - 1);
    EXPECT_GE(p.y, 4096u + 2000 - 1);
    EXPECT_EQ(p.x, 8192u);

    // Beyond the largest transform the kernel is not built.
    LensKernels k;
    EXPECT_FALSE(k.buildBloom(64, {9000, 10}, 0.5f, 0.0f, 1));
    EXPECT_EQ(k.kernels[1].spectrum.data, nullptr);
}

TEST(Bloom, KernelIsNormalisedSymmetricOrOnlyTheStreak) {
    LensKernels glare;
    ASSERT_TRUE(glare.buildBloom(64, {32, 32}, 1.0f, 0.0f, 2));
    const ImageFloat& k = glare.kernels[1].image;
    EXPECT_NEAR(k.sum(), 1.0, 1e-5);
    EXPECT_EQ(glare.kernelSizes[1].x, k.width);
    EXPECT_EQ(glare.bloomUniform, 1.0f);
    // Symmetric about the kernel's centre pixel (64 / 2 before trimming).
    for (uint32_t d = 1; d < 20; ++d)
        EXPECT_FLOAT_EQ(k.at(k.width / 2 + d, k.height / 2), k.at(k.width / 2, k.height / 2 + d));
    EXPECT_EQ(k.maxValue(), k.at(k.width / 2, k.height / 2));

    LensKernels streak;
    ASSERT_TRUE(streak.buildBloom(64, {32, 32}, 0.0f, 0.5f, 1));
    const ImageFloat& s = streak.kernels[1].image;
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x)
            EXPECT_EQ(s.at(x, y), x == 32 ? 1.0f / 64 : 0.0f) << x << "," << y;
}

// Maps every colour to the same luminance.
class FixedLuminance final : public Tonemapping {
public:
    explicit FixedLuminance(float y) : m_y(y) {}
    // Replacing y alone gives all pixels the same bloom weight whatever their colour, which lets a
    // test choose it: practically 1 at a luminance of 100, and one half at 1.3.
    float3 map(float3& out, const float3& in) const override {
        out = {in.x, m_y, in.z};
        return out;
    }

private:
    float m_y;
};

TEST_F(LensEffectsScene, BloomKeepsEnergyAndWeighsByMappedLuminance) {
    sensor.input("bloom").input("apply").setString("atEnd");
    sensor.input("bloom").input("uniform").setReal(0.5);
    ImageFloat planes[3];
    for (ImageFloat& p : planes) {
        ASSERT_TRUE(p.create({48, 32}));
        p.fill(100.0f);
    }
    // Every pixel saturated: bloom adds each pixel's light once more through a normalised
    // kernel, and little of it may leave the plane. At a mapped luminance of 1.3 half of it.
    const FixedLuminance saturated(100.0f), half(1.3f);
    ImageFloat lit[3], halfLit[3];
    for (int i = 0; i < 3; ++i) {
        // The effects write into the planes they are given, so the originals are kept for the sums
        // before and after.
        lit[i].copy(planes[i]);
        halfLit[i].copy(planes[i]);
    }
    LensEffects other;
    effects.update(scene);
    other.update(scene);
    float last = -1;
    effects.applyBloom(
        lit[0], lit[1], lit[2], [&](float v, uint32_t, uint32_t) { last = v; }, &saturated, 3, 0,
        1);
    other.applyBloom(halfLit[0], halfLit[1], halfLit[2], {}, &half, 3, 0, 1);
    EXPECT_EQ(last, 1.0f);
    // Built at twice the longer side, then trimmed.
    EXPECT_LE(effects.bloomKernels().kernels[1].image.width, 96u);
    EXPECT_EQ(effects.bloomKernels().kernelSizes[1].x,
              effects.bloomKernels().kernels[1].image.width);
    for (int i = 0; i < 3; ++i) {
        const double before = planes[i].sum();
        // Each plane starts at 48 * 32 * 100 = 153600, and about the same amount is added even
        // though the uniform strength is 0.5. The tolerance of 1 percent is the light that may
        // spread past the borders.
        EXPECT_NEAR(lit[i].sum(), 2 * before, 0.01 * before);
        // Compares just the added light, so the loss at the borders, which is the same in both
        // runs, does not disturb the factor of one half.
        EXPECT_NEAR(halfLit[i].sum() - before, 0.5 * (lit[i].sum() - before), 1e-3 * before);
    }
}

TEST_F(LensEffectsScene, BloomDoesNotWrapAroundThePlane) {
    sensor.input("bloom").input("apply").setString("atEnd");
    sensor.input("bloom").input("uniform").setReal(2.0);
    effects.update(scene);
    ImageFloat planes[3];
    for (ImageFloat& p : planes) ASSERT_TRUE(p.resizeZeroed({64, 32}));
    const float bright = 1000.0f;
    // The point sits in the first column, where a wrapped result would be plainest: with a period
    // of 64 the kernel's left neighbour would land in column 63, as bright as column 1.
    planes[1].at(0, 16) = bright;
    const FixedLuminance saturated(100.0f);
    effects.applyBloom(planes[0], planes[1], planes[2], {}, &saturated, 4, 0, 1);

    // What reaches a pixel d columns to the right is the kernel d columns right of its centre;
    // a wrapped convolution would add the kernel's left neighbour at the far edge.
    const ImageFloat& k = effects.bloomKernels().kernels[1].image;
    const uint32_t cx = k.width / 2, cy = k.height / 2;
    // Beyond the trimmed kernel nothing arrives, so the expected value there is 0 and not a read
    // past the row.
    auto kernelAt = [&](uint32_t d) { return cx + d < k.width ? k.at(cx + d, cy) : 0.0f; };
    const float near = planes[1].at(1, 16), far = planes[1].at(63, 16);
    EXPECT_NEAR(near, bright * kernelAt(1), bright * kernelAt(1) * 1e-3);
    // The tolerance is scaled by the bright neighbour, because rounding in a transform follows the
    // largest values and not the tiny one expected here.
    EXPECT_NEAR(far, bright * kernelAt(63), bright * kernelAt(1) * 1e-5);
    EXPECT_LT(far, near * 1e-2);
}

TEST_F(LensEffectsScene, DiffractionSpreadsAPointByTheApertureKernel) {
    lens.input("aperture").input("diffraction").setString("atEnd");
    step.input("fStop").setReal(16);
    ASSERT_TRUE(camera.input("resolution").setVec2(Vec2{16, 12}));
    effects.update(scene);
    // Planes at twice the resolution, one bright point in the middle.
    ImageFloat planes[3];
    for (ImageFloat& p : planes) {
        ASSERT_TRUE(p.resizeZeroed({32, 24}));
        p.at(16, 12) = 1.0f;
    }
    float last = -1;
    effects.applyDiffraction(
        planes[0], planes[1], planes[2], [&](float v, uint32_t, uint32_t) { last = v; }, 4, 0, 1);
    EXPECT_EQ(last, 0.99f);
    const LensKernels& k = effects.diffractionKernels();
    ASSERT_NE(k.kernels[1].spectrum.data, nullptr);
    for (const ImageFloat& p : planes) {
        // The kernel's side is even, so the pattern is centred between columns 15 and 16 and
        // between rows 11 and 12; the light stays in the plane.
        EXPECT_GT(p.sum(), 0.5);
        EXPECT_LE(p.sum(), 1.0 + 1e-4);
        EXPECT_NEAR(p.maxValue(), p.at(16, 12), 1e-4);
        EXPECT_NEAR(p.at(15, 12), p.at(16, 12), 1e-4);
        EXPECT_NEAR(p.at(14, 12), p.at(17, 12), 1e-4);
        // Rows 10 and 13 are both 1.5 away from the centre at 11.5, just as columns 14 and 17 are
        // from 15.5.
        EXPECT_NEAR(p.at(16, 10), p.at(16, 13), 1e-4);
        EXPECT_GT(p.at(16, 12), 2 * p.at(18, 12));
    }
}

// Through a 6-point star grating a bright point spreads into streaks across the grating's line
// families: rows, columns and one set of diagonals, so the two diagonals differ; a 4-point star
// (rows and columns) keeps them alike.
TEST_F(LensEffectsScene, SixPointGratingStreaksOneDiagonal) {
    lens.input("aperture").input("diffraction").setString("atEnd");
    step.input("fStop").setReal(16);
    ASSERT_TRUE(camera.input("resolution").setVec2(Vec2{32, 32}));
    Node g = addFilter("gratingFilter", "g");
    ASSERT_TRUE(g.input("resolution").setUInt(1024));
    ASSERT_TRUE(g.input("lineSpacing").setUInt(128));
    ASSERT_TRUE(g.input("lineThickness").setUInt(64));
    // Switches the grating type, regenerates its image and takes in the scene again, in that
    // order, so that the mask belongs to the type under test. It returns the light along the two
    // diagonals through the bright point.
    auto diagonals = [&](const char* type) {
        EXPECT_TRUE(g.input("type").setString(type));
        EXPECT_TRUE(g.nodePrep());
        effects.update(scene);
        ImageFloat planes[3];
        for (ImageFloat& p : planes) {
            EXPECT_TRUE(p.resizeZeroed({64, 64}));
            p.at(32, 32) = 1000.0f;
        }
        effects.applyDiffraction(
            planes[0], planes[1], planes[2], [](float, uint32_t, uint32_t) {}, 4, 0, 1);
        EXPECT_NE(effects.gratingMask().data, nullptr);
        double down = 0, up = 0;
        // Starting at 3 leaves out the bright core, which would drown the streaks. Stopping at 27
        // keeps the indices within 5..59 of the 64 pixels.
        for (int d = 3; d < 28; ++d) {
            down += planes[1].at(32 + d, 32 + d) + planes[1].at(32 - d, 32 - d);
            up += planes[1].at(32 + d, 32 - d) + planes[1].at(32 - d, 32 + d);
        }
        return std::pair{down, up};
    };
    const auto [star6Down, star6Up] = diagonals("6star");
    const auto [star4Down, star4Up] = diagonals("4star");
    ASSERT_GT(star4Down + star4Up, 0);
    // Dividing by the total makes the imbalance independent of how much light each grating lets
    // through, so the two types can be compared.
    const double star4 = std::fabs(star4Down - star4Up) / (star4Down + star4Up);
    const double star6 = std::fabs(star6Down - star6Up) / (star6Down + star6Up);
    EXPECT_LT(star4, 0.02);
    EXPECT_GT(star6, 0.05);
    EXPECT_GT(star6, 3 * star4) << star6Down << " " << star6Up;
}

TEST(Diffraction, GridAndWindow) {
    struct Case {
        float f, n, s;
        uint32_t grid;
        float window;
    };
    // The first two windows equal grid * 0.000725 * f / s, with the factor passed to
    // buildDiffraction() below. For f/16, 4096 gives 4.124, which covers the opening of 50 / 16 =
    // 3.125; for f/8 it would not cover 6.25, so the grid is 8192. In the last case even 8192
    // gives just 1.65, so the window becomes 1.01 times the opening, 10 / 1.4.
    const Case cases[] = {{50, 8, 36, 8192, 8.25f},
                          {50, 16, 36, 4096, 4.124f},
                          {10, 1.4f, 36, 8192, 2 * 1.01f * 3.5714f}};
    for (const Case& c : cases) {
        uint32_t n = 0;
        float w = 0;
        diffractionGrid(c.f, c.n, c.s, n, w);
        EXPECT_EQ(n, c.grid) << c.n;
        EXPECT_NEAR(w, c.window, 0.01f) << c.n;
    }
}

TEST(Diffraction, GratingMaskFromBuffer) {
    // Four pixels of three bytes make a 2 x 2 mask. Each value is the mean of the three channels:
    // 51, 0, 0 gives 51 / 255 / 3 = 0.0667.
    uint8_t bytes[12] = {255, 255, 255, 0, 0, 0, 51, 0, 0, 9, 9, 9};
    hl::BufRef buffer;
    buffer.ptr = bytes;
    buffer.type = hl::DataType::Byte;
    buffer.count = 4;
    buffer.stride = 3;
    ImageFloat mask;
    ASSERT_TRUE(gratingMaskFromBuffer(buffer, mask));
    ASSERT_EQ(mask.width, 2u);
    EXPECT_NEAR(mask.at(0, 0), 1.0f, 1e-6);
    EXPECT_EQ(mask.at(1, 0), 0.0f);
    EXPECT_NEAR(mask.at(0, 1), 0.0666667f, 1e-6);
    // A refused buffer must also clear the mask, which still holds the 2 x 2 image from the call
    // above.
    buffer.stride = 4;
    EXPECT_FALSE(gratingMaskFromBuffer(buffer, mask));
    EXPECT_EQ(mask.data, nullptr);
    // The stride is put back so that the null pointer is the one remaining reason to fail.
    buffer.stride = 3;
    buffer.ptr = nullptr;
    EXPECT_FALSE(gratingMaskFromBuffer(buffer, mask));
}

TEST(Diffraction, ApertureImageAndKernels) {
    // A disc of radius 1 mm in a 4 mm window on 64 samples: area pi mm^2.
    LensEffects effects;
    ImageFloat aperture;
    effects.rasterizeAperture(aperture, nullptr, 1.0f, 1.0f, 4.0f, 64, 3);
    ASSERT_EQ(aperture.width, 64u);
    // A pixel is 4 / 64 = 0.0625 mm wide, so the sum of coverages times its square is the area of
    // the opening in square millimetres.
    const double mm2PerPixel = (4.0 / 64) * (4.0 / 64);
    EXPECT_NEAR(aperture.sum() * mm2PerPixel, M_PI, 0.05);
    EXPECT_NEAR(aperture.at(32, 32), 1.0f, 1e-5);
    EXPECT_EQ(aperture.at(2, 2), 0.0f);

    // A half-transparent mask halves the aperture.
    ImageFloat mask;
    ASSERT_TRUE(mask.create({16, 16}));
    // The mask is coarser than the aperture grid. Being constant, it gives the same result however
    // it is sampled, so the factor of one half is all that is tested.
    mask.fill(0.5f);
    ImageFloat masked;
    effects.rasterizeAperture(masked, &mask, 1.0f, 1.0f, 4.0f, 64, 2);
    EXPECT_NEAR(masked.sum(), aperture.sum() * 0.5, aperture.sum() * 0.01);

    LensKernels kernels;
    ASSERT_TRUE(kernels.buildDiffraction(aperture, 32, 64, 32, 0.000725f, 36.0f, 3));
    for (int i = 0; i < 3; ++i) {
        const ImageFloat& k = kernels.kernels[i].image;
        ASSERT_NE(k.data, nullptr);
        EXPECT_EQ(k.width, kernels.kernelSizes[i].x);
        EXPECT_EQ(k.width, kernels.kernels[0].image.width);
        EXPECT_NEAR(k.sum(), 1.0, 1e-5) << i;
        for (uint32_t y = 0; y < k.height; ++y)
            for (uint32_t x = 0; x < k.width; ++x) {
                // The mirror index is width - 1 - x, so the centre lies between the two middle
                // pixels of an even side. The four middle pixels then share the peak, which is why
                // the one at width / 2 may be compared with the maximum below.
                EXPECT_FLOAT_EQ(k.at(x, y), k.at(k.width - 1 - x, y));
                EXPECT_FLOAT_EQ(k.at(x, y), k.at(x, k.height - 1 - y));
            }
        EXPECT_NE(kernels.kernels[i].spectrum.data, nullptr);
    }
    // The pattern peaks in the middle.
    const ImageFloat& ky = kernels.kernels[1].image;
    EXPECT_FLOAT_EQ(ky.maxValue(), ky.at(ky.width / 2, ky.height / 2));

    // An aperture with nothing open gives no kernels.
    ImageFloat dark;
    ASSERT_TRUE(dark.resizeZeroed({64, 64}));
    LensKernels none;
    // The sum is 0, so there is nothing to normalise by, and the builder has to report failure.
    EXPECT_FALSE(none.buildDiffraction(dark, 32, 64, 32, 0.000725f, 36.0f, 1));
}

}  // namespace
}  // namespace hl::korvel
