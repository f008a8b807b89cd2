// Whole iterations of the render threads on small scenes: the primary stage's pixel hand-out,
// the dispatch loop and the continuation, traced through a real kernel scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../geometry/shape_scene.h"
#include "../support/allocation_counter.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/ksi/half3.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "render_fixture.h"

namespace hl::korvel::vantor::cpu {
namespace {

using test::CameraNodes;
using test::UniformEnvironment;

// A render scene seen by a pinhole camera at (1, 2, 3) looking along +Y, lit by a uniform
// environment, rendered by a CPU solver with its own threads.
class WavefrontRender : public ::testing::Test {
protected:
    void SetUp() override {
        rig.setUpRig("thinLens");
        ASSERT_TRUE(rig.camera.input("resolution").setVec2({32, 24}));
        ASSERT_TRUE(rig.step.input("fStop").setReal(1000));  // a pinhole in effect
        Scene& core = *shapes.scene;
        core.activeCamera = &core.thinLensCamera;
        core.activeCamera->update(rig.path, false, false);
        for (Environment*& role : core.environment.roles) role = &environment;

        settings = rig.scene.settings(true);
        korvel_sdk::Node pass = rig.scene.createNode("beautyPass", "beauty");
        ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
        owner = std::make_unique<VantorCpuDummy>(false, settings, pass);
        owner->coreScene = &core;
        owner->camera = core.activeCamera;
        owner->scene = rig.scene;
        owner->threadCount = 4;
    }
    void TearDown() override {
        if (owner) owner->cpuSolver->renderThreadPool.release();
    }

    Solver& solver() { return *owner->cpuSolver; }

    // A sphere of radius 2, by default at (1, 8, 3) straight ahead of the camera.
    void addSphere(Material& material, const float3& centre = {1, 8, 3}) {
        SphereSurface* sphere = shapes.scene->newSphereSurface();
        sphere->set({0, 0, 0}, 2.0f);
        Instance* inst =
            shapes.place(sphere, korvel_test::placement(1, 1, 1, 0, centre.x, centre.y, centre.z));
        inst->material = &material;
        inst->renderFlags = kVisibleFromEverywhere;
    }
    // A disk of `radius` centred at `centre`, its front facing -y (towards the camera) or +y.
    Instance* addDisk(Material& material, const float3& centre, float radius, bool facingCamera) {
        DiskSurface* disk = shapes.scene->newDiskSurface();
        disk->setRadius(radius);
        Mat4d m = korvel_test::placement(1, 1, 1, 0, centre.x, centre.y, centre.z);
        const double s = facingCamera ? 1 : -1;  // local z goes to -y or +y
        m(1, 1) = 0;
        m(2, 1) = s;
        m(1, 2) = -s;
        m(2, 2) = 0;
        Instance* inst = shapes.place(disk, m);
        inst->material = &material;
        inst->renderFlags = kVisibleFromEverywhere;
        return inst;
    }
    // Sets every bounce limit of the beauty pass.
    void setBounceLimits(int64_t limit) {
        korvel_sdk::Node pass = settings.input("beautyPass").asNode();
        for (const char* b : {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction",
                              "bouncesScattering", "bouncesVolumetric"}) {
            ASSERT_TRUE(pass.input(b).setInt(limit));
        }
    }
    // A grey Lambert plane (albedo rho) at y = 8 facing the camera, lit by a disk light of
    // radius r at height h facing it, in a black environment, plus a small disk of the same
    // emission that only the camera sees, off the image centre; paths of up to 8 bounces.
    void addPlaneUnderDiskLight(float r, float h, float rho) {
        environment.value = 0;
        grey.update(rho, rho, rho);
        grey.prepare();
        korvel_sdk::Node node = rig.scene.createNode("emitter", "glow");
        ASSERT_TRUE(node.input("unit").setString("radiance"));
        glow = std::make_unique<EmitterArea>(node);
        glow->update();
        glow->prepare();

        // The plane y = 8 faces the camera at (1, 2, 3); the light sits just behind the camera,
        // facing the plane, so that the image centre sees the foot of its axis.
        addDisk(grey, {1, 8, 3}, 50, true);
        Instance* light = addDisk(*glow, {1, 8 - h, 3}, r, false);
        Scene& rs = *shapes.scene;
        ASSERT_TRUE(rs.createLightLists(1, 0));
        LightRecord& record = rs.lighting.lights[0];
        record.instance = light;
        record.material = glow.get();
        record.index = 0;
        light->lightRecord = &record;
        light->intersector->prepareLightRecord(*light);
        light->intersector->computeAreas(*light);
        // The reference: a small disk of the same emission facing the camera off the image centre,
        // seen by camera rays only.
        Instance* reference = addDisk(*glow, {0.35f, 5, 3.4f}, 0.2f, true);
        reference->renderFlags = kVisibleToCamera;
        setBounceLimits(8);
    }

    // The Y value of pixel (x, y).
    float luminance(uint32_t x, uint32_t y) {
        return solver().xyzImage.data[size_t(y) * solver().xyzImage.width + x].y;
    }

    // The grey sphere (albedo 0.5) rendered through the navigation levels.
    void renderGreySphere() {
        grey.update(0.5f, 0.5f, 0.5f);
        grey.prepare();
        addSphere(grey);
        startRender();
    }

    // Sets the solver up for a render and runs the five navigation levels.
    void startRender() {
        shapes.build();
        Solver& s = solver();
        s.readSettings();
        ASSERT_TRUE(s.setUpDevices());
        ASSERT_TRUE(s.setUpRender());
        const uint2 size = s.camera->sensor.resolution;
        ASSERT_TRUE(s.samplingState.create(size, {0, 0}, size, 0, false, false, false));
        s.productionMode.reset(0);
        for (uint32_t level = 0; level < kNavigationLevels; ++level) {
            s.productionMode.iterations = level;
            iterate(level == 0);
        }
    }
    // One iteration of the render threads over the current mode's pixels.
    void iterate(bool first = false) {
        Solver& s = solver();
        s.resetPixelSupply(s.renderThreadPool.numThreads());
        if (first) {
            ASSERT_TRUE(s.renderThreadPool.runLooping([&s](Thread& t) { s.threadWork(t); }, true));
            return;
        }
        s.renderThreadPool.startIteration();
        while (!s.renderThreadPool.waitFor(1)) {
        }
    }
    // Switches to production at eight samples per pixel and iteration.
    void startProduction() {
        Solver& s = solver();
        s.productionMode.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
        s.productionMode.iterations = 0;
    }

    static constexpr uint32_t kVisibleFromEverywhere = kVisibleToCamera | kVisibleInReflection |
                                                       kVisibleInRefraction | kVisibleToIndirect |
                                                       kCastShadows;

    CameraNodes rig;
    // Declared before the scene: they outlive it.
    MaterialLambert grey{korvel_sdk::Node()};
    MaterialLambert white{korvel_sdk::Node()};
    std::unique_ptr<EmitterArea> glow;
    korvel_test::ShapeScene shapes;
    UniformEnvironment environment;
    korvel_sdk::Node settings;
    std::unique_ptr<VantorCpuDummy> owner;
};

// A grey Lambert sphere (albedo 0.5) in a uniform environment: the start mode gives every pixel a
// value; production gives every pixel 8 samples per iteration, and since every pixel draws the
// same wavelength sets, the background shows one value E everywhere and the sphere, whose one
// bounce always escapes to the environment, exactly E / 2 inside its outline.
TEST_F(WavefrontRender, EveryPixelGetsItsSamplesAndTheSphereHalfTheEnvironment) {
    renderGreySphere();
    Solver& s = solver();
    const uint32_t w = s.xyzImage.width, h = s.xyzImage.height;
    ASSERT_GT(w * h, 0u);
    for (uint32_t i = 0; i < w * h; ++i) {
        const float y = s.xyzImage.data[i].y;
        ASSERT_TRUE(std::isfinite(y) && y > 0) << "pixel " << i;
    }

    std::fill_n(s.xyzImage.data, w * h, float3{});
    startProduction();
    for (int i = 0; i < 3; ++i) iterate();
    for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(s.ksi.sampleCounts.data[i], 24u);
    const float e = s.xyzImage.data[0].y;  // a corner sees the environment
    const float centre = s.xyzImage.data[(h / 2) * w + w / 2].y;
    EXPECT_GT(e, 0);
    EXPECT_NEAR(centre, 0.5f * e, 1e-4f * e);
    for (uint32_t i = 0; i < w * h; ++i) {
        const float y = s.xyzImage.data[i].y;
        ASSERT_TRUE(y >= 0.5f * e * (1 - 1e-4f) && y <= e * (1 + 1e-4f)) << "pixel " << i;
    }

    // The denoiser features of the centre pixel: its 24 samples deposit the sphere's albedo and
    // its normal, which faces the camera (-y), at their first (diffuse) hit.
    float3 albedo, normal;
    for (uint32_t sy = 0; sy < 2; ++sy)
        for (uint32_t sx = 0; sx < 2; ++sx) {
            const size_t at = size_t(h + sy) * s.ksi.albedoSums.width + (w + sx);
            const half3& a = s.ksi.albedoSums.data[at];
            const half3& n = s.ksi.normalSums.data[at];
            albedo = albedo + float3{halfToFloat(a.x), halfToFloat(a.y), halfToFloat(a.z)};
            normal = normal + float3{halfToFloat(n.x), halfToFloat(n.y), halfToFloat(n.z)};
        }
    // Three wavelength sets only: the grey comes back with a tint, but grey on average.
    for (float c : {albedo.x, albedo.y, albedo.z}) EXPECT_NEAR(c / 24, 0.5f, 0.15f);
    EXPECT_NEAR((albedo.x + albedo.y + albedo.z) / 72, 0.5f, 0.05f);
    EXPECT_LT(normal.y / 24, -0.95f);
}

// The white furnace: two white Lambert spheres side by side in a uniform environment. Every
// path bounces between them until it escapes, carrying its whole weight, so each pixel shows
// the background's value. The only error is the light a bounce limit cuts off: large with two
// bounces, gone with the longest limit.
TEST_F(WavefrontRender, WhiteSpheresInAUniformEnvironmentVanish) {
    white.update(1, 1, 1);
    white.prepare();
    addSphere(white);
    addSphere(white, {-3.05f, 8, 3});  // a gap of 0.05 on the left: light bounces to and fro
    setBounceLimits(2);
    startRender();
    Solver& s = solver();
    const uint32_t w = s.xyzImage.width, h = s.xyzImage.height;
    // The largest relative error over the image, after `iterations` production iterations.
    auto render = [&](int iterations) {
        std::fill_n(s.xyzImage.data, w * h, float3{});
        startProduction();
        for (int i = 0; i < iterations; ++i) iterate();
        const float e = luminance(w - 1, 0);  // the top right corner sees the environment
        EXPECT_GT(e, 0);
        float worst = 0;
        for (uint32_t i = 0; i < w * h; ++i)
            worst = std::max(worst, std::fabs(s.xyzImage.data[i].y / e - 1));
        return worst;
    };
    const float shortPaths = render(2);
    EXPECT_GT(shortPaths, 0.01f) << "two bounces cannot carry all the light between the spheres";

    setBounceLimits(250);
    s.readSettings();
    // Every path weight is exactly 1 here, so nothing but rounding is left.
    EXPECT_LT(render(2), 1e-4f);
    EXPECT_LT(render(6), 1e-4f);
}

// A grey Lambert plane lit by a disk light of radius r at height h, in a black environment: at
// the foot of the disk's axis it reflects rho x L r^2 / (h^2 + r^2), measured against a small
// disk of the same emission that the camera sees directly.
TEST_F(WavefrontRender, LambertPlaneUnderADiskLightMatchesTheAnalyticValue) {
    const float r = 3, h = 6.1f, rho = 0.5f;
    addPlaneUnderDiskLight(r, h, rho);
    startRender();

    startProduction();
    for (int i = 0; i < 16; ++i) iterate();
    Solver& s = solver();
    const uint32_t w = s.xyzImage.width, hgt = s.xyzImage.height;
    // The reference covers whole pixels: the brightest show its radiance.
    float l = 0;
    for (uint32_t y = 0; y < hgt; ++y)
        for (uint32_t x = 0; x < w; ++x) l = std::max(l, luminance(x, y));
    // The four pixels around the image centre.
    float centre = 0;
    for (uint32_t y = hgt / 2 - 1; y <= hgt / 2; ++y)
        for (uint32_t x = w / 2 - 1; x <= w / 2; ++x) centre += luminance(x, y) / 4;
    ASSERT_GT(l, 5 * centre) << "the reference is not in the image";
    const float expected = rho * r * r / (h * h + r * r);
    EXPECT_NEAR(centre / l, expected, 0.03f * expected);
}

// The numbers a path draws depend only on its pixel and sample number, not on the thread or the
// path slot that serves it: renders of a lit plane (every hit draws PCG32 numbers to choose its
// light sample) with 4 threads, again with 4 and with 3 give the same bits. One sample per pixel
// and iteration, so that the order in which a pixel's samples finish is the same too.
TEST_F(WavefrontRender, RendersGiveTheSameBitsWhateverThreadServesAPixel) {
    addPlaneUnderDiskLight(3, 6.1f, 0.5f);
    startRender();
    Solver& s = solver();
    const size_t n = size_t(s.xyzImage.width) * s.xyzImage.height;
    auto render = [&](bool newThreads) {
        s.ksi.clearSamples();
        std::fill_n(s.xyzImage.data, n, float3{});
        for (ImageFloat& bucket : s.bucketLuminance) bucket.fill(0.0f);
        s.productionMode.mode = ProductionMode::PRODUCTION_WARMUP;
        s.productionMode.iterations = 0;
        for (int i = 0; i < 6; ++i) iterate(newThreads && i == 0);
        std::vector<float> bits;
        for (size_t i = 0; i < n; ++i)
            bits.insert(bits.end(),
                        {s.xyzImage.data[i].x, s.xyzImage.data[i].y, s.xyzImage.data[i].z});
        for (const ImageFloat& bucket : s.bucketLuminance)
            bits.insert(bits.end(), bucket.data,
                        bucket.data + size_t(bucket.width) * bucket.height);
        return bits;
    };
    const std::vector<float> first = render(false);
    float total = 0;
    for (size_t i = 0; i < n; ++i) total += s.xyzImage.data[i].y;
    ASSERT_GT(total, 0.0f);
    EXPECT_EQ(render(false), first);
    owner->threadCount = 3;
    ASSERT_TRUE(s.setUpRender());
    ASSERT_EQ(s.renderThreadPool.numThreads(), 3u);
    EXPECT_EQ(render(true), first);
}

// The thin lens behind a camera of another type: the primary stage reaches it only through its
// virtual ray generation.
class ForwardedCamera : public Camera {
public:
    explicit ForwardedCamera(const Camera& inner) : inner(inner) {}
    void update(const korvel_sdk::Path&, bool, bool) override {}
    double3 rasterToSensorPoint(float2 r) const override { return inner.rasterToSensorPoint(r); }
    double generateRayDouble(double3* o, double3* d, float* w, const float* l, float2 r,
                             const double2* s, uint32_t i) const override {
        return inner.generateRayDouble(o, d, w, l, r, s, i);
    }
    float generateRay(float3* o, float3* d, float* w, const float* l, float2 r, float2 s,
                      uint32_t i) const override {
        return inner.generateRay(o, d, w, l, r, s, i);
    }
    float4 rayWeight(float* w, const float3* d, uint32_t i) const override {
        return inner.rayWeight(w, d, i);
    }
    double lensPdf() const override { return inner.lensPdf(); }
    double directionPdf(double a, double b, const double3* d) const override {
        return inner.directionPdf(a, b, d);
    }
    double filmDistance() const override { return inner.filmDistance(); }
    float lensFocalLength() const override { return inner.lensFocalLength(); }
    float magnification() const override { return inner.magnification(); }
    const CameraFrame* frame() const override { return inner.frame(); }
    bool projectToFilm(double* t, float2* f, const double3* l, const double3* p) const override {
        return inner.projectToFilm(t, f, l, p);
    }
    bool projectToRaster(double* t, float2* r, const double3* l, const double3* p) const override {
        return inner.projectToRaster(t, r, l, p);
    }
    bool projectCenterToFilm(double* t, float2* f, const double3* p) const override {
        return inner.projectCenterToFilm(t, f, p);
    }
    bool projectCenterToRaster(double* t, float2* r, const double3* p) const override {
        return inner.projectCenterToRaster(t, r, p);
    }

private:
    const Camera& inner;
};

// The primary stage asks a thin lens for its rays without the virtual call: through a wide
// aperture whose barrel stops some rays, the image has the bits of the virtual route; through a
// pinhole too, for which the stage does not draw the lens pair that the virtual route draws and
// ignores.
TEST_F(WavefrontRender, TheThinLensInlineRendersAsItsVirtualRayGeneration) {
    ASSERT_TRUE(rig.step.input("fStop").setReal(2));
    ASSERT_TRUE(rig.lens.input("vignetting").input("optical").setReal(400));
    Scene& core = *shapes.scene;
    core.activeCamera->update(rig.path, false, false);
    ASSERT_GT(core.thinLensCamera.opticalVignetting(), 0.0f);
    addPlaneUnderDiskLight(3, 6.1f, 0.5f);
    startRender();
    Solver& s = solver();
    const size_t n = size_t(s.xyzImage.width) * s.xyzImage.height;
    auto render = [&] {
        s.ksi.clearSamples();
        std::fill_n(s.xyzImage.data, n, float3{});
        for (ImageFloat& bucket : s.bucketLuminance) bucket.fill(0.0f);
        s.productionMode.mode = ProductionMode::PRODUCTION_WARMUP;
        s.productionMode.iterations = 0;
        for (int i = 0; i < 4; ++i) iterate();
        std::vector<float> bits;
        for (size_t i = 0; i < n; ++i)
            bits.insert(bits.end(),
                        {s.xyzImage.data[i].x, s.xyzImage.data[i].y, s.xyzImage.data[i].z});
        return bits;
    };
    const std::vector<float> inline_ = render();
    // The corners lose rays to the barrel, the centre keeps its light.
    size_t dark = 0;
    for (size_t i = 0; i < n; ++i) dark += inline_[3 * i + 1] == 0;
    EXPECT_GT(dark, 0u);
    EXPECT_LT(dark, n);
    const ForwardedCamera forwarded(*s.camera);
    s.camera = &forwarded;
    EXPECT_EQ(render(), inline_);

    s.camera = core.activeCamera;
    ASSERT_TRUE(rig.camera.input("pinhole").setBool(true));
    core.activeCamera->update(rig.path, false, false);
    ASSERT_TRUE(core.thinLensCamera.pinhole);
    const std::vector<float> pinhole = render();
    EXPECT_NE(pinhole, inline_);  // no depth of field
    s.camera = &forwarded;
    EXPECT_EQ(render(), pinhole);
}

// An aborted render renders nothing further: its threads only end their iterations.
TEST_F(WavefrontRender, AbortedIterationsRenderNothing) {
    renderGreySphere();
    startProduction();
    iterate();
    Solver& s = solver();
    const uint32_t n = s.xyzImage.width * s.xyzImage.height;
    ASSERT_EQ(s.ksi.sampleCounts.data[0], 8u);
    const std::vector<float3> before(s.xyzImage.data, s.xyzImage.data + n);
    owner->abortRequested = true;
    for (int i = 0; i < 2; ++i) iterate();
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(s.ksi.sampleCounts.data[i], 8u);
        ASSERT_EQ(s.xyzImage.data[i].y, before[i].y);
    }
}

// Fewer pixels than threads: the threads that find none steal or end their part of the
// iteration, and the few pixels get their samples.
TEST_F(WavefrontRender, ThreadsWithoutPixelsEndTheirIteration) {
    owner->threadCount = 8;
    renderGreySphere();
    startProduction();
    Solver& s = solver();
    ASSERT_EQ(s.renderThreadPool.numThreads(), 8u);
    s.samplingState.alivePixels.size = 3;
    const uint32_t alive[3] = {s.samplingState.alivePixels[0], s.samplingState.alivePixels[1],
                               s.samplingState.alivePixels[2]};
    for (int i = 0; i < 3; ++i) iterate();
    const uint32_t n = s.xyzImage.width * s.xyzImage.height;
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += s.ksi.sampleCounts.data[i];
    EXPECT_EQ(total, 3u * 24u);
    for (uint32_t p : alive) EXPECT_EQ(s.ksi.sampleCounts.data[p], 24u);
}

// After the first production iteration the render threads allocate nothing: every path, ray
// and shading record lives in the thread's pool.
TEST_F(WavefrontRender, ProductionIterationsAllocateNothingOnTheRenderThreads) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "allocations not counted";
    renderGreySphere();
    startProduction();
    iterate();
    Solver& s = solver();
    std::vector<korvel_test::ThreadAllocations> before;
    for (uint32_t i = 0; i < s.renderThreadPool.numMaxThreads(); ++i)
        before.push_back(korvel_test::allocationsOfThread(
            s.renderThreadPool.workerAt(i).thread.native_handle()));
    for (int i = 0; i < 4; ++i) iterate();
    for (uint32_t i = 0; i < s.renderThreadPool.numMaxThreads(); ++i) {
        EXPECT_EQ(
            korvel_test::allocationsOfThread(s.renderThreadPool.workerAt(i).thread.native_handle()),
            before[i])
            << "render thread " << i;
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
