// What the CPU solver's run sets up before its update loop: the media around the camera, and the
// developer statistics report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../runtime/log_capture.h"
#include "driver_fixture.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/half_float.h"

namespace hl::korvel::vantor::cpu {
namespace {

// A volume that the probe should list when the camera is inside it.
class Fog : public Material {
public:
    Fog() : Material(korvel_sdk::Node()) {}
    void prepare() override {}
    bool isVolumetric() const override { return true; }
};

class CameraMedia : public test::DriverRig {
protected:
    // A sphere of `radius` at `centre`; the camera is at (1, 2, 3) looking along +Y.
    const Instance* sphere(Material& material, float3 centre, float radius) {
        SphereSurface* shape = shapes.scene->newSphereSurface();
        shape->set({0, 0, 0}, radius);
        Instance* inst = shapes.place(shape, korvel_test::placement(1, 1, 1, 0, centre.x,
                                                                    centre.y, centre.z));
        inst->material = &material;
        return inst;
    }
    // Sets the solver up as its run does and probes.
    void probe(uint32_t w, uint32_t h) {
        ASSERT_TRUE(rig.camera.input("resolution").setVec2({double(w), double(h)}));
        shapes.scene->activeCamera->update(rig.path, false, false);
        shapes.build();
        Solver& s = solver();
        s.scene = shapes.scene;
        s.camera = shapes.scene->activeCamera;
        s.partition = &shapes.scene->spacePartition;
        ASSERT_TRUE(s.setUpDevices());
        s.findCameraMedia();
    }

    Fog fog, fogInner, fogAhead;
    MaterialLambert grey{korvel_sdk::Node()};
};

// Listed innermost first: the volumes whose first crossing leaves them. A volume entered from
// outside is not listed though the ray leaves it later; a surface that is not a volume never is.
TEST_F(CameraMedia, ListsTheVolumesTheCameraIsIn) {
    grey.update(0.5f, 0.5f, 0.5f);
    grey.prepare();
    const Instance* outer = sphere(fog, {1, 2, 3}, 50);
    const Instance* inner = sphere(fogInner, {1, 2, 3}, 2);
    sphere(grey, {1, 2, 3}, 5);
    sphere(fogAhead, {1, 20, 3}, 1);
    probe(16, 12);
    const Solver& s = solver();
    ASSERT_EQ(s.cameraMedia.size, 2u);
    EXPECT_EQ(s.cameraMedia[0], inner);
    EXPECT_EQ(s.cameraMedia[1], outer);
}

// The probe ray goes through the centre of pixel (width div 2, height div 2): for an odd size
// that is the image's centre, where a tiny volume seen from behind sits; for an even size it is
// half a pixel off and misses it. (The sensor has at least 32 pixels a side.)
TEST_F(CameraMedia, ProbesThroughTheCentrePixel) {
    QuadSurface* quad = shapes.scene->newQuadSurface();
    quad->setSize(1e-3f, 1e-3f);
    // Facing +Y, away from the camera: the ray crosses it from behind, as leaving a volume.
    Mat4d m = Mat4d::identity();
    m(1, 1) = 0;
    m(2, 1) = -1;
    m(1, 2) = 1;
    m(2, 2) = 0;
    m(0, 3) = 1;
    m(1, 3) = 12;
    m(2, 3) = 3;
    shapes.place(quad, m)->material = &fog;
    for (const uint32_t size : {33u, 32u}) {
        probe(size, size);
        EXPECT_EQ(solver().cameraMedia.size, size == 33 ? 1u : 0u) << size;
    }
}

// The report goes to the log only in developer mode, one counter per line. The switch is read
// once per process: each case runs in a fresh child that sets it first.
TEST(SolverStatistics, PrintedOnlyInDeveloperMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 2: both counters printed; 1: something else logged; 0: nothing.
    auto printed = [](const char* devMode) {
        setenv("KORVEL_DEV", devMode, 1);
        Solver solver(false, korvel_sdk::Node(), korvel_sdk::Node());
        solver.stats[Solver::kRays] = 1234;
        solver.stats[Solver::kMisses] = 7;
        korvel_test::LogCapture log;
        solver.printStatistics();
        bool rays = false, misses = false;
        for (const auto& m : log.messages()) {
            rays = rays || m.text == "Rays:1234";
            misses = misses || m.text == "nMisses:7";
        }
        return rays && misses ? 2 : log.messages().empty() ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(printed("1")), testing::ExitedWithCode(2), "");
    EXPECT_EXIT(std::_Exit(printed("0")), testing::ExitedWithCode(0), "");
}

// The sample buffer hands the denoiser its albedo and normal only for an image that is denoised:
// the sums of a pixel's sub-pixels over four times its samples, or each sub-pixel's sum over the
// pixel's samples at double resolution.
TEST(CpuSampleBuffer, DenoiseFeaturesOnlyForADenoisedImage) {
    Ksi buffer;
    ASSERT_TRUE(buffer.create({2, 1}, "", nullptr, 0, 0));
    ASSERT_TRUE(buffer.sampleCounts.create({2, 1}));
    buffer.sampleCounts.data[0] = 2;
    buffer.sampleCounts.data[1] = 4;
    const uint32_t subWidth = buffer.albedoSums.width;
    for (uint32_t k = 0; k < subWidth * buffer.albedoSums.height; ++k) {
        const uint16_t v = floatToHalf(float(k % subWidth + 1));  // 1, 2 | 3, 4 per row
        buffer.albedoSums.data[k] = {v, v, v};
        buffer.normalSums.data[k] = {0, 0, floatToHalf(2)};
    }
    EXPECT_FALSE(buffer.buildDenoiseAuxiliaries1x1());  // no owner flag
    bool denoise = false;
    buffer.denoiseRequested = &denoise;
    EXPECT_FALSE(buffer.buildDenoiseAuxiliaries1x1());
    EXPECT_FALSE(buffer.buildDenoiseAuxiliaries2x2());

    denoise = true;
    ASSERT_TRUE(buffer.buildDenoiseAuxiliaries1x1());
    EXPECT_FLOAT_EQ(buffer.albedo2x.data[0].x, (1 + 2 + 1 + 2) / (4.0f * 2));
    EXPECT_FLOAT_EQ(buffer.albedo2x.data[1].x, (3 + 4 + 3 + 4) / (4.0f * 4));
    EXPECT_FLOAT_EQ(buffer.normal2x.data[1].z, 2.0f / 4);
    ASSERT_TRUE(buffer.buildDenoiseAuxiliaries2x2());
    EXPECT_FLOAT_EQ(buffer.albedo2x.data[1].x, 2.0f / 2);
    EXPECT_FLOAT_EQ(buffer.albedo2x.data[3].x, 4.0f / 4);

    buffer.release();
    EXPECT_FALSE(buffer.buildDenoiseAuxiliaries2x2());  // no sums
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
