// Pixel samples: the render loop's crop, seeding, sample indices and roulette records, the
// auxiliary albedo and normal images, and no allocation on the render threads.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/ksi/half3.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "tests/korvel_core/reko/reko_render_fixture.h"
#include "tests/korvel_core/support/allocation_counter.h"

namespace hl::korvel {
namespace {

using testing::RekoRender;
using Vertex = Reko::Vertex;

float luminance(const float3& xyz) { return xyz.x + xyz.y + xyz.z; }

class PixelSamples : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(r.build(testing::lampAndWallScene(), "pixel_samples.ksa", Reko::kModePpt));
    }
    RekoRender r;
};

TEST_F(PixelSamples, APassGivesEveryPixelOneSample) {
    r.renderPass();
    r.renderPass();
    EXPECT_EQ(r.worker().samples, 32u * 32u);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(r.count(x, y), 2u) << x << " " << y;
    }
    // The lamp in the middle is seen straight from the camera; the doubled grid holds the same
    // luminance as the pixel sums.
    EXPECT_GT(luminance(r.sum(16, 16)), 0.0f);
    double pixels = 0, cells = 0;
    const KsiOld& b = r.solver->sampleBuffer;
    for (uint64_t i = 0; i < b.radiance.count; ++i) pixels += luminance(b.radiance.data[i]);
    for (uint64_t i = 0; i < b.intensity2x.count; ++i) cells += b.intensity2x.data[i];
    EXPECT_GT(pixels, 0.0);
    EXPECT_NEAR(cells, pixels, 1e-4 * pixels);
}

TEST_F(PixelSamples, ACroppedRenderLeavesTheRestUntouched) {
    Sensor& sensor = r.camera->sensor;
    sensor.windowOrigin = {12, 10};
    sensor.windowSize = {8, 12};
    // Earlier samples outside the crop stay as they are.
    r.count(0, 0) = 7;
    r.sum(0, 0) = {1, 2, 3};
    r.renderPass();
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const bool inside = x >= 12 && x < 20 && y >= 10 && y < 22;
            if (x == 0 && y == 0) continue;
            ASSERT_EQ(r.count(x, y), inside ? 1u : 0u) << x << " " << y;
            if (!inside) {
                ASSERT_EQ(luminance(r.sum(x, y)), 0.0f) << x << " " << y;
            }
        }
    }
    EXPECT_EQ(r.count(0, 0), 7u);
    EXPECT_EQ(r.sum(0, 0).y, 2.0f);
    EXPECT_EQ(r.worker().samples, 8u * 12u);
    EXPECT_GT(luminance(r.sum(16, 16)), 0.0f);
}

TEST_F(PixelSamples, PureRandomsSeedAboveTheStoredIndex) {
    for (bool pure : {false, true}) {
        r.solver->usePureRandoms = pure;
        r.count(5, 6) = 9;
        // What the worker's sampler gives when seeded as the loop seeds it.
        LdsSystemReko2::Sampler copy = r.worker().sampler;
        copy.seed(5, 6, pure ? 9 + 65536 : 9);
        float2 jitter = copy.pixelJitter;
        if (pure) {
            const float first = static_cast<float>(copy.sample1D());
            jitter = {static_cast<float>(copy.sample1D()), first};
        }
        r.renderPixel(5, 6);
        EXPECT_EQ(r.count(5, 6), 10u) << pure;
        EXPECT_EQ(r.worker().sampler.sampleIndex, pure ? 9u + 65536u : 9u);
        EXPECT_EQ(r.worker().raster.x, 5 + jitter.x) << pure;
        EXPECT_EQ(r.worker().raster.y, 6 + jitter.y) << pure;
    }
}

TEST_F(PixelSamples, RouletteRecordsStopAt60000) {
    ASSERT_TRUE(r.solver->settings.rrGuiding);
    ASSERT_NE(r.solver->guiding.roulette.data, nullptr);
    reko::PixelRoulette& record = r.solver->guiding.roulette[16 + 16 * 32];
    // The lamp, seen from the camera, contributes at depth 2.
    record.count = 59998;
    record.sum = 10;
    r.renderPixel(16, 16);
    EXPECT_EQ(record.count, 59999u);
    EXPECT_EQ(record.sum, 12.0f);
    r.renderPixel(16, 16);
    EXPECT_EQ(record.count, 60000u);
    EXPECT_EQ(record.sum, 14.0f);
    r.renderPixel(16, 16);
    EXPECT_EQ(record.count, 60000u);
    EXPECT_EQ(record.sum, 14.0f);
}

// With heavy optical vignetting the corner pixels' rays miss the lens barrel for some lens
// samples: the camera gives no ray there.
TEST(PixelSampleStarts, AFailedCameraStartStillAdvancesTheIndex) {
    RekoRender r;
    ASSERT_TRUE(r.build(testing::lampAndWallScene("  .vignetting.optical = 400f;\n"),
                        "pixel_vignetting.ksa", Reko::kModePpt));
    const auto starts = [&](uint32_t s) {
        LdsSystemReko2::Sampler copy = r.worker().sampler;
        copy.seed(0, 16, s);
        double3 origin, direction;
        float weight[8];
        const WavelengthSet& w = r.table.sets[s % WavelengthSampler::kSetCount];
        const float2 raster{copy.pixelJitter.x, 16 + copy.pixelJitter.y};
        return r.camera->generateRayDouble(&origin, &direction, weight,
                                           reinterpret_cast<const float*>(&w.wavelengths), raster,
                                           &copy.lensPair, 0) >= 1e-6;
    };
    // Pixel (0, 16) sees nothing but the open side: every started path escapes, so a sample
    // adds nothing either way; what tells the two apart is the camera's own answer.
    uint32_t failing = 0;
    for (uint32_t s = 1; s < 4096 && failing == 0; ++s) {
        if (!starts(s)) failing = s;
    }
    ASSERT_NE(failing, 0u) << "the vignetting never blocks a ray";
    r.count(0, 16) = failing;
    const uint32_t before = r.worker().samples;
    r.renderPixel(0, 16);
    EXPECT_EQ(r.count(0, 16), failing + 1);
    EXPECT_EQ(r.worker().samples, before + 1);
    EXPECT_EQ(r.worker().cameraPath.vertices[0].childCount, 0u);
    EXPECT_EQ(luminance(r.sum(0, 16)), 0.0f);
}

// A material of constant albedo whose sample the test does not need.
class FlatAlbedo : public Material {
public:
    explicit FlatAlbedo(float a) : Material(korvel_sdk::Node()), m_albedo(a) {
        flags |= kNotOwnedByList;
    }
    void prepare() override { prepareFlagOnly(); }
    bool albedo(Spectral8& out, const ShadingPoint&) const override {
        out = Spectral8::splat(m_albedo);
        return true;
    }

private:
    float m_albedo;
};

float3 srgbOf(const WavelengthSet& w, float a) {
    const float3 xyz = reko::xyzFromSpectral8(w, Spectral8::splat(a));
    return xyzToLinearSrgb(xyz);
}

TEST_F(PixelSamples, GlossyFirstHitsShareTheAuxiliaryImages) {
    RekoThread& w = r.worker();
    const WavelengthSet& wl = r.table.sets[77];
    FlatAlbedo dark(0.2f), light(0.8f);
    reko::ScratchBlock blocks[3];
    // camera -> first hit (albedo 0.2, normal +z) -> second hit through a lobe of glossiness
    // g (albedo 0.8, normal +x) -> a rough lobe on.
    const auto build = [&](float g) {
        Reko::Subpath& p = w.cameraPath;
        p.rewind();
        Vertex& root = reko::appendRoot(p);
        root.type = Vertex::kCamera;
        Vertex* at = &root;
        const Material* materials[3] = {&dark, &light, &light};
        const float gloss[3] = {0, g, 0.2f};
        const float3 normals[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        for (int i = 0; i < 3; ++i) {
            reko::ScatterRecord rec;
            rec.glossiness = gloss[i];
            Vertex& v = reko::appendChild(p, *at, rec);
            v.incoming = rec;
            v.type = Vertex::kSurface;
            v.flags = 0;
            v.material = materials[i];
            v.scratch = &blocks[i];
            v.shading.frame.normal = normals[i];
            at = &v;
        }
    };
    const auto cellNormal = [&](uint32_t x, uint32_t y) {
        const half4& h = r.solver->sampleBuffer.normal2x.data[x + y * 64];
        return float4{halfToFloat(h.x), halfToFloat(h.y), halfToFloat(h.z), halfToFloat(h.w)};
    };
    const auto cellAlbedo = [&](uint32_t x, uint32_t y) {
        const half3& h = r.solver->sampleBuffer.albedo2x.data[x + y * 64];
        return float3{halfToFloat(h.x), halfToFloat(h.y), halfToFloat(h.z)};
    };

    // Glossiness 0.7: half to the first hit, the rest to the second.
    build(0.7f);
    r.solver->accumulateAuxiliary(w, wl, uint2{3, 4}, float2{0.75f, 0.25f});
    const float4 n = cellNormal(7, 8);
    EXPECT_NEAR(n.x, 0.5f, 1e-3f);
    EXPECT_NEAR(n.y, 0.0f, 1e-3f);
    EXPECT_NEAR(n.z, 0.5f, 1e-3f);
    EXPECT_EQ(n.w, 1.0f);
    const float3 a = cellAlbedo(7, 8), d = srgbOf(wl, 0.2f), l = srgbOf(wl, 0.8f);
    EXPECT_NEAR(a.x, 0.5f * (d.x + l.x), 2e-3f);
    EXPECT_NEAR(a.y, 0.5f * (d.y + l.y), 2e-3f);
    EXPECT_NEAR(a.z, 0.5f * (d.z + l.z), 2e-3f);
    // Only that subpixel.
    EXPECT_EQ(cellNormal(6, 8).w, 0.0f);
    EXPECT_EQ(cellNormal(7, 9).w, 0.0f);

    // A rough first lobe keeps everything at the first hit; the sums and the count add up.
    build(0.3f);
    r.solver->accumulateAuxiliary(w, wl, uint2{3, 4}, float2{0.75f, 0.25f});
    const float4 m = cellNormal(7, 8);
    EXPECT_NEAR(m.x, 0.5f, 1e-3f);
    EXPECT_NEAR(m.z, 1.5f, 1e-3f);
    EXPECT_EQ(m.w, 2.0f);
    EXPECT_NEAR(cellAlbedo(7, 8).y, 0.5f * (d.y + l.y) + d.y, 3e-3f);

    // The camera ray hit nothing: nothing is added.
    build(0.3f);
    w.cameraPath.vertices[1].flags = Vertex::kNoGeometry;
    r.solver->accumulateAuxiliary(w, wl, uint2{3, 4}, float2{0.75f, 0.25f});
    EXPECT_EQ(cellNormal(7, 8).w, 2.0f);
}

// Passes 2 to 4 of a render allocate nothing on the render threads.
TEST(PixelSampleThreads, RenderThreadsAllocateNothingAfterTheFirstPass) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "allocations not counted";
    for (uint32_t mode : {Reko::kModePpt, Reko::kModePtmis, Reko::kModeBpt}) {
        RekoRender r;
        ASSERT_TRUE(r.build(testing::lampAndWallScene(), "pixel_threads.ksa", mode, 4));
        Reko& solver = *r.solver;
        ASSERT_TRUE(solver.pool.startThreads());
        korvel_test::ThreadAllocations after[4];
        for (uint32_t pass = 0; pass < 4; ++pass) {
            solver.pool.restoreBands(pass);
            solver.passCounter = pass;
            ASSERT_TRUE(solver.pool.dispatch(true));
            if (pass == 0) {
                for (uint32_t i = 0; i < 4; ++i)
                    after[i] = korvel_test::allocationsOfThread(
                        solver.pool.worker(i).thread.native_handle());
            }
        }
        uint64_t samples = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            samples += solver.pool.worker(i).samples;
            const korvel_test::ThreadAllocations now =
                korvel_test::allocationsOfThread(solver.pool.worker(i).thread.native_handle());
            EXPECT_EQ(now, after[i]) << "mode " << mode << " worker " << i;
        }
        EXPECT_EQ(samples, 32u * 32u) << mode;
        EXPECT_EQ(r.count(31, 31), 4u) << mode;
        solver.pool.stopAndJoin();
    }
}

}  // namespace
}  // namespace hl::korvel
