// Where new paths come from: samples per pixel and iteration, the warp hand-out, and the sample
// placement inside the pixel.
#include "korvel/core/vantor/cpu/primary_stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/vantor/cpu/production_mode.h"
#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {
namespace {

TEST(PrimaryStage, SamplesPerIterationFollowModeAndNoiseClass) {
    constexpr int32_t kWarmup = ProductionMode::PRODUCTION_WARMUP;
    constexpr int32_t kConverging = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
    constexpr int32_t kAdaptive = ProductionMode::PRODUCTION_ADAPTATIVE;
    struct Case {
        int32_t mode;
        uint32_t factor, noiseClass, expected;
    } cases[] = {
        {kWarmup, 64, 0, 1},     {kConverging, 64, 0, 8},     {kAdaptive, 64, 0, 512},
        {kAdaptive, 64, 1, 128}, {kAdaptive, 64, 2, 32},      {kAdaptive, 64, 3, 16},
        {kAdaptive, 64, 4, 8},   {kAdaptive, 1, 3, 8},        {kAdaptive, 64, 5, 0},
        {kAdaptive, 64, 7, 0},   {kAdaptive, 0x10003, 0, 24},  // the factor counts as 16 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(samplesPerIteration(c.mode, c.factor, c.noiseClass), c.expected)
            << "mode " << c.mode << " factor " << c.factor << " class " << c.noiseClass;
    }
}

// Three alive pixels of a 4 x 1 image, eight samples each per iteration, at most ten per pixel:
// a pixel that does not fit continues in the next warp with the following sample numbers, a
// pixel at its limit is skipped, and one near it gets only what is left.
TEST(PrimaryStage, WarpHandsOutSamplesInOrderAcrossWarps) {
    std::vector<uint32_t> counts = {0, 0, 10, 5};
    const std::vector<uint32_t> alive = {0, 2, 3};
    PrimaryWarpState::Inputs in;
    in.numSamples = counts.data();
    in.numSamplesLength = counts.size();
    in.pixels = alive.data();
    in.size = {4, 1};
    in.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
    in.maxSamples = 10;

    PrimaryWarpState warp;
    uint32_t begin = 0, end = 3;
    EXPECT_EQ(warp.set(in, 10, begin, end), kBatchSize);
    for (uint32_t e = 10; e < 16; ++e) {
        EXPECT_EQ(warp.warpPixels[e].x, 0u);
        EXPECT_EQ(warp.sampleNumbers[e], e - 10);
    }
    EXPECT_EQ(begin, 1u);      // the split pixel has left the chunk: a thief cannot take it again
    EXPECT_EQ(counts[0], 8u);  // counted when handed out

    EXPECT_EQ(warp.set(in, 0, begin, end), 7u);
    const uint32_t pixels[7] = {0, 0, 3, 3, 3, 3, 3};
    const uint32_t samples[7] = {6, 7, 5, 6, 7, 8, 9};
    for (uint32_t e = 0; e < 7; ++e) {
        EXPECT_EQ(warp.warpPixels[e].x, pixels[e]) << e;
        EXPECT_EQ(warp.sampleNumbers[e], samples[e]) << e;
    }
    EXPECT_EQ(warp.remainingSamples, 0u);
    EXPECT_EQ(begin, end);
    EXPECT_EQ(counts, (std::vector<uint32_t>{8, 0, 10, 10}));
}

// Every sample of every pixel of images whose sizes are not powers of two lands inside its
// pixel, the upper edges included.
TEST(PrimaryStage, PixelSamplesStayInsideTheirPixel) {
    Solver solver(false, korvel_sdk::Node(), korvel_sdk::Node());
    ASSERT_TRUE(solver.radicalInverse.build(kRadicalInverseSeed));
    VantorRandomManager<kRadicalInverseDimensions> sampler;
    sampler.tables = &solver.radicalInverse;
    for (const uint2 size : {uint2{7, 5}, uint2{16, 9}, uint2{1, 1}}) {
        solver.radicalInverse.setHeader(size.x, size.y);
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x)
                for (uint32_t s = 0; s < 64; ++s) {
                    sampler.dimension = 0;
                    const float2 r = solver.pixelSample(sampler, s, x, y);
                    ASSERT_TRUE(r.x >= float(x) && r.x < float(x + 1) && r.y >= float(y) &&
                                r.y < float(y + 1))
                        << size.x << "x" << size.y << " pixel " << x << ", " << y << " sample " << s
                        << ": " << r.x << ", " << r.y;
                    ASSERT_EQ(sampler.dimension, 2u);
                }
    }
}

// A new path's first draws taken at once are the draws the sampler makes one by one: the
// raster position, the lens pair (second component first) and the hero number.
TEST(PrimaryStage, FirstDrawsAtOnceMatchTheSampler) {
    Solver solver(false, korvel_sdk::Node(), korvel_sdk::Node());
    ASSERT_TRUE(solver.radicalInverse.build(kRadicalInverseSeed));
    solver.radicalInverse.setHeader(37, 23);
    VantorRandomManager<kRadicalInverseDimensions> one, all;
    one.tables = all.tables = &solver.radicalInverse;
    for (uint64_t index : {0ull, 1ull, 5ull, 851ull, 123456789ull, 0xFFFFFFFFFFull}) {
        const uint32_t x = uint32_t(index % 37), y = uint32_t(index % 23);
        one.dimension = 0;
        const float2 raster = placeSample(one, solver.radicalInverse, index, x, y);
        float2 lens;
        one.sample2Df(lens);
        const uint32_t hero = std::min(uint32_t(8.0f * one.sample1Df()), 7u);
        all.dimension = 17;
        const PrimaryDraws d = drawPrimary(all, solver.radicalInverse, index, x, y);
        EXPECT_EQ(d.raster.x, raster.x) << index;
        EXPECT_EQ(d.raster.y, raster.y) << index;
        EXPECT_EQ(d.lens.x, lens.x) << index;
        EXPECT_EQ(d.lens.y, lens.y) << index;
        EXPECT_EQ(d.hero, hero) << index;
        EXPECT_EQ(all.dimension, one.dimension);
        EXPECT_EQ(all.sampleIndex, index);
    }
}

// Water: a participating medium with extinction 2 and scattering 1 per unit length.
class Water : public Material {
public:
    Water() : Material(korvel_sdk::Node()) {}
    void prepare() override {}
    void describeInterior(MediumEntry& entry, EvalRecord*, const WavelengthSet&) const override {
        entry.flags = 0x183;
        entry.eta = Spectral8::splat(1.33f);
        entry.coefficientA = Spectral8::splat(2);
        entry.coefficientB = Spectral8::splat(1);
        entry.albedo = Spectral8::splat(0.5f);
    }
};

// A camera inside a glass of water starts its paths in the water: the water is the current
// medium (entry 0, the space around, is the one outside it), and the camera ray ends where its
// free flight in the water does.
TEST(PrimaryStage, CameraInsideWaterStartsInIt) {
    Solver solver(false, korvel_sdk::Node(), korvel_sdk::Node());
    Water water;
    Instance glass;
    glass.material = &water;
    glass.renderFlags = kBooleanRemove;
    const Instance* media[1] = {&glass};
    solver.cameraMedia.attach(media, 1);

    WavelengthSet set{};
    PathState path;
    path.wavelengths = &set;
    path.random.dimension = kRadicalInverseDimensions;
    const float weights[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    double total = 0;
    constexpr int kPaths = 2000;
    for (int i = 0; i < kPaths; ++i) {
        path.random.rng = PcgRng(uint64_t(i), 11);
        solver.startPath(path, {0, 0, 0}, {0, 1, 0}, weights, 1, {0, 1, 0}, {0.5f, 0.5f}, 0);
        ASSERT_EQ(path.media.previous, 0);
        ASSERT_NE(path.media.current, 0);
        const MediumEntry& top = path.media.top();
        ASSERT_EQ(top.path, &glass);
        ASSERT_EQ(top.flags, 0x187);  // active, indices, removing, absorbing, scattering
        ASSERT_GT(path.freeFlight, 0.0f);
        ASSERT_EQ(path.ray.ray.tfar, path.freeFlight);
        total += path.freeFlight;
    }
    EXPECT_NEAR(total / kPaths, 0.5, 0.05);  // mean free path 1 / sigma_t

    // Outside any medium the ray looks as far as it can.
    solver.cameraMedia.release();
    solver.startPath(path, {0, 0, 0}, {0, 1, 0}, weights, 1, {0, 1, 0}, {0.5f, 0.5f}, 0);
    EXPECT_EQ(path.media.current, 0);
    EXPECT_EQ(path.ray.ray.tfar, kFarDistance);
}

// Path states are reused: a new path on a state that a finished path left behind starts as
// the camera's vertex, with nothing of the last path's previous vertex, counters or sums.
TEST(PrimaryStage, ReusedPathStateStartsAfresh) {
    Solver solver(false, korvel_sdk::Node(), korvel_sdk::Node());
    WavelengthSet set{};
    PathState path;
    path.wavelengths = &set;
    path.previous.position = {1, 2, 3};
    path.previous.normal = {0, 0, 1};
    path.previous.pdf = 0.25f;
    path.previous.glossiness = 0.5f;
    path.previous.lightFlags = 7;
    for (uint8_t& b : path.bounces) b = 3;
    path.bounce = 4;
    path.flags = uint16_t(kRayRefraction) | kPathSingleWavelength;
    path.xyz = {1, 1, 1};
    path.albedo = {0.5f, 0.5f, 0.5f};
    path.normal = {0, 1, 0};
    path.featureWeight = 0.125f;
    path.pathGlossiness = 0.9f;
    path.distance = 2;

    const float weights[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    solver.startPath(path, {0, 0, 5}, {0, 0, -1}, weights, 0.5f, {0, 0, -1}, {0.5f, 0.5f}, 3);
    const PreviousVertex& p = path.previous;
    for (const float3* v : {&p.position, &p.normal}) {
        EXPECT_EQ(v->x, 0.0f);
        EXPECT_EQ(v->y, 0.0f);
        EXPECT_EQ(v->z, 0.0f);
    }
    EXPECT_EQ(p.pdf, 0.0f);
    EXPECT_EQ(p.glossiness, -1.0f);
    EXPECT_EQ(p.lightFlags, 0);
    for (uint8_t b : path.bounces) EXPECT_EQ(b, 0);
    EXPECT_EQ(path.bounce, 1);
    EXPECT_EQ(path.flags, 0);
    EXPECT_EQ(path.rayKind(), kRayCamera);
    EXPECT_EQ(path.xyz.y, 0.0f);
    EXPECT_EQ(path.albedo.x, 0.0f);
    EXPECT_EQ(path.normal.y, 0.0f);
    EXPECT_EQ(path.featureWeight, 1.0f);
    EXPECT_EQ(path.pathGlossiness, -1.0f);
    EXPECT_EQ(path.distance, 0.0f);
    EXPECT_EQ(path.glossiness, 1.0f);
    EXPECT_EQ(path.heroIndex, 3);
    EXPECT_EQ(path.weight[0], 4.0f);  // 2 x |direction . axis| / 0.5
    EXPECT_EQ(path.ray.hit.geomId, kInvalidId);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
