/*
 * Tests how the CPU solver turns accumulated samples into an image. The first fixture fills the
 * buckets and light groups by hand and checks the merged luminance and colour. The energy tests
 * compare the mean over a region with sums worked out here, with different numbers of workers. The
 * second fixture builds a solver through its adapter and a small scene, and follows
 * `generateImage` from the colour buffer to the display image, including the crop region, the
 * energy check and the camera and sensor settings. Its tests call `setUpRender` before they fill
 * any buffer.
 */
#include "korvel/core/vantor/cpu/image_generation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "hl/fs.h"
#include "hl/random.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/korvel_sdk.h"

namespace hl::korvel::vantor::cpu {
namespace {

// A 3 x 2 solver image with sample counts 1 to 6 and a pool of three workers.
class IlluminanceMerge : public ::testing::Test {
protected:
    static constexpr uint32_t W = 3, H = 2;

    void SetUp() override {
        ASSERT_TRUE(pool.create(3));
        ASSERT_TRUE(solver.xyzImage.create({W, H}));
        ASSERT_TRUE(solver.luminanceImage.resizeZeroed({2 * W, 2 * H}));
        ASSERT_TRUE(solver.ksi.sampleCounts.create({W, H}));
        // A different count for each pixel, so dividing by the wrong pixel's count gives a wrong
        // result.
        for (uint32_t p = 0; p < W * H; ++p) solver.ksi.sampleCounts.data[p] = p + 1;
        for (uint32_t b = 0; b < 8; ++b) {
            ASSERT_TRUE(solver.bucketLuminance[b].resizeZeroed({2 * W, 2 * H}));
            // Bucket b holds b + 1 times a pattern that repeats every 5 sub-pixels. As rows are 6
            // wide, the pattern shifts from row to row and a mixed-up row shows.
            for (uint32_t s = 0; s < 4 * W * H; ++s)
                solver.bucketLuminance[b].data[s] = float(b + 1) * float(s % 5 + 1);
        }
    }
    void addGroups(std::initializer_list<float> multipliers) {
        // The count and the array belong together and are set from the same list, as the merge
        // works on both.
        solver.lightGroupCount = uint32_t(multipliers.size());
        solver.lightGroups = std::make_unique<LightGroupBuffers[]>(multipliers.size());
        ASSERT_TRUE(solver.lightGroupXyz.create({W, H}));
        uint32_t g = 0;
        for (const float m : multipliers) {
            LightGroupBuffers& group = solver.lightGroups[g];
            group.multiplier = m;
            ASSERT_TRUE(group.luminance.resizeZeroed({2 * W, 2 * H}));
            ASSERT_TRUE(group.xyz.create({W, H}));
            // Group g is offset by g, here and in the z of its colour, so that the groups can be
            // told apart in the sums.
            for (uint32_t s = 0; s < 4 * W * H; ++s) group.luminance.data[s] = float(s + g);
            for (uint32_t p = 0; p < W * H; ++p) group.xyz.data[p] = {float(p), 1.0f, float(g)};
            ++g;
        }
    }
    // The sample count of the pixel that holds sub-pixel (s, t): (5, 3) lies in pixel (2, 1),
    // which has 2 + 3 + 1 = 6 samples.
    static float n(uint32_t s, uint32_t t) { return float(s / 2 + (t / 2) * W + 1); }

    ThreadRegionPoolT<ThreadRegion> pool;
    Solver solver{false, korvel_sdk::Node(), korvel_sdk::Node()};
};

TEST_F(IlluminanceMerge, BucketsAreSummedPerSample) {
    solver.mergeIlluminances(pool);
    for (uint32_t t = 0; t < 2 * H; ++t) {
        for (uint32_t s = 0; s < 2 * W; ++s) {
            const uint32_t i = s + t * 2 * W;
            const float sum = 36.0f * float(i % 5 + 1);  // (1 + ... + 8) x the sub-pixel's value
            // A pixel's samples are shared by its four sub-pixels, hence 4 / n. Sub-pixel (2, 0)
            // has the sum 36 * 3 = 108 and two samples, which gives 216.
            EXPECT_FLOAT_EQ(solver.luminanceImage.at(s, t), sum * 4.0f / n(s, t)) << s << "," << t;
        }
    }
}

TEST_F(IlluminanceMerge, LiveLightGroupsWithTheirMultipliers) {
    addGroups({0.5f, 2.0f});
    solver.mergeIlluminances(pool);
    for (uint32_t t = 0; t < 2 * H; ++t) {
        for (uint32_t s = 0; s < 2 * W; ++s) {
            const float i = float(s + t * 2 * W), d = 4.0f / n(s, t);
            // The buckets are still filled from `SetUp`, but the expected value has no part from
            // them: with live groups the luminance comes from the groups alone.
            EXPECT_FLOAT_EQ(solver.luminanceImage.at(s, t), d * (0.5f * i + 2.0f * (i + 1)));
        }
    }
    for (uint32_t p = 0; p < W * H; ++p) {
        const float d = 4.0f / float(p + 1);
        const float3 c = solver.lightGroupXyz.data[p];
        // The groups' x values are both p, so 0.5p + 2p = 2.5p. For z they are 0 and 1, which
        // leaves only the second multiplier, 2.
        EXPECT_FLOAT_EQ(c.x, d * 2.5f * float(p)) << p;
        EXPECT_FLOAT_EQ(c.y, d * 2.5f) << p;
        EXPECT_FLOAT_EQ(c.z, d * 2.0f) << p;
    }

    // Every multiplier at 0: black.
    solver.lightGroups[0].multiplier = solver.lightGroups[1].multiplier = 0.0f;
    // Merging again after a change of multipliers is enough to update the result. It also shows
    // that the merge replaces the previous values and does not add to them.
    solver.mergeIlluminances(pool);
    for (uint32_t s = 0; s < 4 * W * H; ++s) EXPECT_EQ(solver.luminanceImage.data[s], 0.0f);
    for (uint32_t p = 0; p < W * H; ++p) {
        EXPECT_EQ(solver.lightGroupXyz.data[p].x, 0.0f);
        EXPECT_EQ(solver.lightGroupXyz.data[p].y, 0.0f);
    }
}

TEST(ImageEnergy, MeanOfTheRegionsChannelSums) {
    ThreadRegionPoolT<ThreadRegion> pool;
    ASSERT_TRUE(pool.create(3));
    ImageFloat3 image;
    ASSERT_TRUE(image.create({5, 4}));
    for (uint32_t p = 0; p < 20; ++p) image.data[p] = {float(p), 1.0f, 0.5f};
    // Working space for the sums, one float for each image row.
    float rows[4];
    // Pixels 6, 7, 8, 11, 12, 13 of the 3 x 2 region at (1, 1).
    EXPECT_FLOAT_EQ(meanEnergy(pool, image, {1, 1}, {3, 2}, rows), 57.0f / 6.0f + 1.5f);
    EXPECT_FLOAT_EQ(meanEnergy(pool, image, {0, 0}, {5, 4}, rows), 9.5f + 1.5f);
    // A region without width gives 0 and not the NaN of 0 / 0.
    EXPECT_EQ(meanEnergy(pool, image, {1, 1}, {0, 2}, rows), 0.0f);
}

// The sum that decides the mode change is the same float however many workers share the image:
// rows summed in pixel order, then the rows in order.
TEST(ImageEnergy, TheSameSumWithAnyNumberOfWorkers) {
    ImageFloat3 image;
    ASSERT_TRUE(image.create({97, 61}));
    PcgRng rng(7);
    // The channels differ in size by factors of about 1000, so rounding depends on the order of
    // the additions and a changed order is likely to show in the result.
    for (uint32_t p = 0; p < 97 * 61; ++p)
        image.data[p] = {rng.uniformFloat(), 1e3f * rng.uniformFloat(), 1e-3f * rng.uniformFloat()};
    float total = 0.0f;
    // Repeats the fixed order with plain floats. Summing in double, or all pixels in one run,
    // could round differently and fail the exact comparison below.
    for (uint32_t y = 0; y < 61; ++y) {
        float row = 0.0f;
        for (uint32_t x = 0; x < 97; ++x) {
            const float3& c = image.data[y * 97 + x];
            row += c.x + c.y + c.z;
        }
        total += row;
    }
    float rows[61];
    for (uint32_t workers : {1u, 3u, 16u}) {
        ThreadRegionPoolT<ThreadRegion> pool;
        ASSERT_TRUE(pool.create(workers));
        // Several runs with each pool, since the way rows are shared among workers can change from
        // run to run.
        for (int run = 0; run < 4; ++run)
            EXPECT_EQ(meanEnergy(pool, image, {0, 0}, {97, 61}, rows), total / (97.0f * 61.0f))
                << workers;
    }
}

// A solver set up for an 8 x 6 image cropped to 4 x 3 pixels at (2, 1), behind its owner, with a
// manual camera whose exposure factor is 1.
class SolverImage : public ::testing::Test {
protected:
    static constexpr uint32_t W = 8, H = 6;

    // Stops short of `setUpRender`, because a test may first have to change the scene, such as its
    // number of light groups.
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        settings = sdk.settings(true);
        korvel_sdk::Node pass = sdk.createNode("beautyPass", "beauty");
        ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
        camera = sdk.createNode("camera", "cam");
        sensor = sdk.createNode("sensor", "sensor");
        ASSERT_TRUE(camera.input("sensor").setNode(sensor));
        ASSERT_TRUE(settings.input("camera").setNode(camera));
        camera.input("exposureMode").setString("manual");
        camera.input("shutter").setReal(1);
        sensor.input("iso").setReal(100);
        core.renderScene = sdk;
        core.cameraNode = camera;
        owner = std::make_unique<VantorCpuDummy>(false, settings, pass);
        owner->coreScene = &core;
        owner->camera = core.activeCamera;
        owner->scene = sdk;
        owner->threadCount = 2;
        Sensor& s = core.activeCamera->sensor;
        s.resolution = {W, H};
        // The window covers x 2 to 5 and y 1 to 3, the same 12 pixels that `inRegion` tests for.
        // The buffers still have the full 8 x 6 size.
        s.windowOrigin = {2, 1};
        s.windowSize = {4, 3};
        ASSERT_TRUE(pool.create(3));
    }
    Solver& solver() { return *owner->cpuSolver; }
    // Every pixel the grey of luminance y, every sub-pixel luminance y.
    void fill(ImageFloat3& xyz, float y) {
        // Writes the whole image and not just the window, so the buffers must already exist. Each
        // call also overwrites the luminance, whichever colour image is passed.
        std::fill_n(xyz.data, W * H, float3{0.95047f * y, y, 1.08883f * y});
        std::fill_n(solver().luminanceImage.data, 4 * W * H, y);
    }
    bool inRegion(uint32_t p) const {
        const uint32_t x = p % W, y = p / W;
        return x >= 2 && x < 6 && y >= 1 && y < 4;
    }
    float largest() {
        float m = 0;
        // Looks only at the window, as display pixels outside it are not written and may hold
        // anything.
        for (uint32_t p = 0; p < W * H; ++p) {
            if (inRegion(p)) m = std::max(m, solver().ksi.display.data[p].y);
        }
        return m;
    }

    korvel_sdk::Scene sdk;
    korvel_sdk::Node settings, camera, sensor;
    Scene core;
    std::unique_ptr<VantorCpuDummy> owner;
    ThreadRegionPoolT<ThreadRegion> pool;
};

TEST_F(SolverImage, RegionModesAndEnergy) {
    ASSERT_TRUE(solver().setUpRender());
    Solver& s = solver();
    fill(s.xyzImage, 0.5f);
    s.productionMode.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
    s.productionMode.iterations = 0;  // no measurement in the mode's first iteration
    // No rendered colour is negative, so a pixel still at -1 was not touched. This shows that only
    // the window is written.
    std::fill_n(s.ksi.display.data, W * H, float3{-1, -1, -1});
    s.generateImage(pool, nullptr, nullptr, EnumGenerateMode::draft, false);
    s.checkIterationEnergy(pool);
    EXPECT_EQ(s.productionMode.energy, 0.0f);
    for (uint32_t p = 0; p < W * H; ++p) {
        if (inRegion(p)) {
            EXPECT_GT(s.ksi.display.data[p].y, 0.05f) << p;
        } else {
            EXPECT_EQ(s.ksi.display.data[p].y, -1.0f) << p;
        }
    }

    // Making the image measures nothing; the iteration's check measures it.
    s.productionMode.iterations = 3;
    // The image has to be made before the check, which measures the display pixels that this call
    // leaves behind.
    s.generateImage(pool, nullptr, nullptr, EnumGenerateMode::interim, true);
    EXPECT_EQ(s.productionMode.energy, 0.0f);
    s.checkIterationEnergy(pool);
    float sum = 0;
    for (uint32_t p = 0; p < W * H; ++p) {
        const float3 c = s.ksi.display.data[p];
        if (inRegion(p)) sum += c.x + c.y + c.z;
    }
    // The mean of r + g + b over the 4 x 3 window; pixels outside it, still at -1, must not enter
    // the sum.
    EXPECT_FLOAT_EQ(s.productionMode.energy, sum / 12.0f);
    EXPECT_TRUE(s.denoiseImage);

    // Values above 1 survive only for 32-bit output.
    fill(s.xyzImage, 40.0f);
    s.generateImage(pool, nullptr, nullptr, EnumGenerateMode::final, false);
    // `final` limits the display values to 1, whereas `final32` below keeps the same bright input
    // above 1.
    EXPECT_LE(largest(), 1.0f);
    s.generateImage(pool, nullptr, nullptr, EnumGenerateMode::final32, false);
    EXPECT_GT(largest(), 1.0f);
}

// Images made while an iteration runs (the engine's image and write requests) or after the
// render (the adapter's image) are not the iteration's image: they leave the energy check and
// its count of stable steps alone, so that a request cannot end the converging mode early.
TEST_F(SolverImage, ImagesBetweenIterationsAreNotMeasuredForTheEnergy) {
    ASSERT_TRUE(solver().setUpRender());
    Solver& s = solver();
    fill(s.xyzImage, 0.5f);
    std::fill_n(s.ksi.sampleCounts.data, W * H, 1u);
    // The process number in the name keeps test runs on the same machine from writing the same
    // file.
    const String path = "/tmp/korvel_energy_request_" + String(uint64_t(getpid())) + ".png";
    const struct Case {
        const char* request;
        std::function<void()> make;
    } cases[] = {
        {"image request",
         [&] {
             owner->imageUpdateRequested = true;
             // Requests are only noted when they are made; this call carries them out on the
             // current thread and clears the flag.
             s.serviceRequests(pool);
             EXPECT_FALSE(owner->imageUpdateRequested);
         }},
        {"write request",
         [&] {
             owner->requestWriteImage(owner->pass, path, 8, "sRGB");
             s.serviceRequests(pool);
             EXPECT_FALSE(owner->hasPendingWrite);
         }},
        {"adapter image", [&] { s.updateImage(false, false); }},
    };
    for (const Case& c : cases) {
        // All fields are set again for each case, so a change made by one request cannot hide or
        // cause a failure in the next.
        ProductionMode& m = s.productionMode;
        m.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
        m.iterations = 3;
        m.energy = 1.0f;  // not the image's: a measure would change it and the count
        m.percentage = 0.1f;
        m.stableCount = 3;
        c.make();
        EXPECT_EQ(m.mode, ProductionMode::PRODUCTION_ENERGY_CONVERGING) << c.request;
        // Compared exactly, as the values must be untouched and not merely close.
        EXPECT_EQ(m.energy, 1.0f) << c.request;
        EXPECT_EQ(m.percentage, 0.1f) << c.request;
        EXPECT_EQ(m.stableCount, 3u) << c.request;
    }
    fs::rmFile(path);
}

TEST_F(SolverImage, LiveLightGroupsAreShownFromTheirMergedColour) {
    // Has to come before `setUpRender`, so that the solver is set up with a live group and
    // `lightGroupXyz` can be filled.
    core.lighting.liveLightGroupCount = 1;
    ASSERT_TRUE(solver().setUpRender());
    Solver& s = solver();
    // The ordinary colour image is black, so any brightness on display must come from the group
    // colour.
    fill(s.xyzImage, 0.0f);
    fill(s.lightGroupXyz, 0.5f);
    // This overload is given no source images and has to pick the merged group colour by itself.
    s.generateImage(pool, EnumGenerateMode::draft, false);
    EXPECT_GT(s.ksi.display.data[3 + 2 * W].y, 0.05f);
}

TEST_F(SolverImage, ExposureFollowsTheCamera) {
    struct Case {
        double iso, shutter;
        // The expected factors follow iso / 100 / shutter: 400 with 2 gives 4 / 2 = 2, and 50 with
        // 0.25 gives 0.5 / 0.25 = 2.
        float exposure;
    } cases[] = {{100, 1, 1.0f}, {400, 2, 2.0f}, {50, 0.25, 2.0f}};
    for (const Case& c : cases) {
        sensor.input("iso").setReal(c.iso);
        camera.input("shutter").setReal(c.shutter);
        EXPECT_FLOAT_EQ(solver().imageExposure(), c.exposure) << c.iso << " " << c.shutter;
    }
}

TEST_F(SolverImage, SensorSettingsReachTheSampleBuffer) {
    ASSERT_TRUE(solver().setUpRender());
    Solver& s = solver();
    fill(s.xyzImage, 0.5f);
    sensor.input("sharpness").setReal(30);
    korvel_sdk::Node grain = sdk.createNode("filmGrain", "grain");
    grain.input("averageRadius").setReal(0.8);
    grain.input("deviation").setReal(0.5);
    ASSERT_TRUE(settings.input("noiseAndGrain").setNode(grain));
    // The nodes changed after `setUpRender`, so the values can only arrive if each image reads
    // them anew.
    s.generateImage(pool, nullptr, nullptr, EnumGenerateMode::draft, false);
    EXPECT_FLOAT_EQ(s.ksi.currentSharpness(), 30.0f);
    // The radius of 0.8 arrives as an eighth of the input, and the deviation of 0.5 as 0.125.
    EXPECT_FLOAT_EQ(s.ksi.filmGrain.meanRadius, 0.1f);
    EXPECT_FLOAT_EQ(s.ksi.filmGrain.relativeDeviation, 0.125f);
    EXPECT_EQ(s.ksi.imageNoise.type, 0);

    korvel_sdk::Node noise = sdk.createNode("sensorNoise", "noise");
    noise.input("type").setString("gaussian");
    noise.input("weight").setReal(0.5);
    ASSERT_TRUE(settings.input("noiseAndGrain").setNode(noise));
    s.generateImage(pool, nullptr, nullptr, EnumGenerateMode::draft, false);
    EXPECT_EQ(s.ksi.imageNoise.type, 1);
    EXPECT_FLOAT_EQ(s.ksi.imageNoise.sigma, 0.03125f);
    // One input holds either grain or noise, so switching to the noise node must also clear the
    // grain left by the previous image.
    EXPECT_EQ(s.ksi.filmGrain.meanRadius, 0.0f);

    // An empty node turns both off; settings from the last image must not linger.
    ASSERT_TRUE(settings.input("noiseAndGrain").setNode(korvel_sdk::Node()));
    s.generateImage(pool, nullptr, nullptr, EnumGenerateMode::draft, false);
    EXPECT_EQ(s.ksi.imageNoise.type, 0);
    EXPECT_EQ(s.ksi.filmGrain.meanRadius, 0.0f);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
