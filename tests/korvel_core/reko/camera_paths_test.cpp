// Camera path construction: bounce counters, the roulette table, soft bounce limits, depth,
// media, first-bounce values, tile records and a 512-vertex mirror corridor on a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "../support/allocation_counter.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/reko/reko.h"
#include "reko_lamp_fixture.h"
#include "reko_path_scene.h"

namespace hl::korvel {
namespace {

using Vertex = Reko::Vertex;

// A solver on a fixture scene whose render body the test supplies.
class PathReko : public Reko {
public:
    explicit PathReko(reko_test::RenderScene& scene) : Reko(korvel_sdk::Node()) {
        coreScene = &scene.rs;
        camera = scene.rs.activeCamera;
        wavelengths = reko_test::wavelengthRecord();
    }
    void renderThread(ThreadImageOld& worker) override { body(static_cast<RekoThread&>(worker)); }

    // One path from pixel (x, y) at the pixel's centre, the record's counters preset.
    bool path(RekoThread& w, uint32_t x, uint32_t y, float diffuse = 0, float specular = 0) {
        if (!startCameraPath(w, wavelengths, *camera, uint2{x, y}, float2{0.5f, 0.5f}))
            return false;
        w.record.bounces[0] = diffuse;
        w.record.bounces[1] = specular;
        traceCameraPath(w, w.cameraPath.vertices[0]);
        return true;
    }

    std::function<void(RekoThread&)> body = [](RekoThread&) {};
    WavelengthSet wavelengths{};
};

TEST(CameraPathRules, BounceCounters) {
    const struct {
        float g, diffuse, specular;
    } cases[] = {{-1, 0, 0}, {0, 1, 0}, {0.55f, 1, 0}, {0.65f, 0.5f, 0.5f}, {0.75f, 0, 1},
                 {1, 0, 1}};
    for (const auto& c : cases) {
        const float2 r = Reko::updateBounceCounters({2, 3}, c.g);
        EXPECT_NEAR(r.x, 2 + c.diffuse, 1e-6f) << c.g;
        EXPECT_NEAR(r.y, 3 + c.specular, 1e-6f) << c.g;
    }
}

TEST(CameraPathRules, RouletteSurvival) {
    const struct {
        uint32_t depth;
        float h, m, camera, light;
    } cases[] = {
        {1, 0, 0.01f, 1, 1},           // the first depths always survive
        {3, 0, 0.01f, 1, 0.125f},      // the light variant only up to depth 2
        {2, 0, 0.01f, 1, 1},           //
        {8, 0.93f, 0.01f, 1, 1},       // near-specular always survives
        {8, 0, 0.5f, 0.5f, 0.5f},      // below 16: (1 - h) m + h
        {8, 0.5f, 0.2f, 0.6f, 0.6f},   //
        {8, 0, 0.1f, 0.35f, 0.125f},   // clamped below
        {16, 0.5f, 0.2f, 0.35f, 0.2f}, // from 16 on: m itself
        {20, 0.9f, 5, 0.99f, 0.99f},   // and at most 0.99
        {20, 0.95f, 1e-10f, 0, 0},     // no weight, no survival
        {2, 0, 1e-10f, 0, 0},          //
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Reko::rouletteSurvival(c.depth, c.h, c.m), c.camera, 1e-6f)
            << c.depth << " " << c.h << " " << c.m;
        EXPECT_NEAR(Reko::rouletteSurvivalLight(c.depth, c.h, c.m), c.light, 1e-6f)
            << c.depth << " " << c.h << " " << c.m;
    }
    EXPECT_EQ(Reko::rouletteSurvival(1, 0, std::nanf("")), 0.0f);
}

TEST(CameraPathRules, InverseCameraImportance) {
    EXPECT_EQ(Reko::inverseCameraImportance(0x1p-127f), 0.0f);
    EXPECT_EQ(Reko::inverseCameraImportance(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Reko::inverseCameraImportance(0x1p-126f), 1.0013256f * 0x1p126f);
    EXPECT_FLOAT_EQ(Reko::inverseCameraImportance(2.0f), 1.0013256f / 2);
}

class CameraPaths : public testing::PathSceneSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(scene && scene->ok);
        solver = std::make_unique<PathReko>(*scene);
        solver->createThreads(1);
        ASSERT_EQ(solver->pool.workerCount(), 1u);
        // What the pixel seeding gives the first vertex (a pair of 0 samples no direction).
        worker().sampler.firstBounceValue = 0.3;
        worker().sampler.firstBouncePair = {0.4, 0.6};
    }
    RekoThread& worker() { return solver->pool.worker(0); }
    Instance* wall() { return scene->placed("wall"); }
    // A path from a camera in dense chromatic fog toward -y, where nothing lies within reach:
    // every vertex scatters in the fog. Returns the vertex count.
    uint32_t fog(RekoThread& w, const Spectral8& sigmaS, float anisotropy = 0) {
        for (int i = 0; i < 8; ++i) {
            sigmaT.set(i, 10.0f + i);
            sigmaHalf.set(i, 0.5f * (10.0f + i));
        }
        EXPECT_TRUE(solver->startCameraPath(w, solver->wavelengths, *solver->camera,
                                            float2{16, 16}, double2{0.5, 0.5}));
        w.record.direction = {0, -1, 0};
        w.record.medium.extinction = &sigmaT;
        w.record.medium.scattering = &sigmaS;
        w.record.medium.chromatic = 1;
        w.record.medium.anisotropy = anisotropy;
        solver->traceCameraPath(w, w.cameraPath.vertices[0]);
        return w.cameraPath.count;
    }

    std::unique_ptr<PathReko> solver;
    Spectral8 sigmaT, sigmaHalf;
};

// Pixel (2, 2) sees the wall away from the hidden ball; a lambert sample off the wall leaves
// the scene behind the camera, so a full path is root, wall, escape.
TEST_F(CameraPaths, ThePathReachesTheWallAndLeaves) {
    RekoThread& w = worker();
    ASSERT_TRUE(solver->path(w, 2, 2));
    const Reko::Subpath& p = w.cameraPath;
    ASSERT_EQ(p.count, 3u);
    const Vertex& hit = p.vertices[1];
    EXPECT_EQ(hit.instance, wall());
    EXPECT_EQ(hit.depth, 2u);
    EXPECT_TRUE(p.vertices[2].flags & Vertex::kNoGeometry);
    EXPECT_EQ(p.vertices[2].incoming.scatteringVertex, &hit);
    // The continuation factor is 1 at depth 2: the record keeps the sample's density.
    EXPECT_GT(p.vertices[2].incoming.pdfForward, 0.0);
    EXPECT_FLOAT_EQ(p.vertices[2].incoming.bounces[0], 1.0f);
    for (int k = 0; k < 8; ++k) EXPECT_GT(p.inverseImportance[k], 0.0f) << k;
}

TEST_F(CameraPaths, FirstBounceValuesServeOnlyTheFirstVertex) {
    RekoThread& w = worker();
    solver->maxPathDepth = 4;
    w.sampler.firstBounceValue = 0.125;
    w.sampler.firstBouncePair = {0.25, 0.375};
    const Reko::Subpath& p = w.cameraPath;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(fog(w, sigmaT), 4u);
        EXPECT_FLOAT_EQ(p.vertices[1].random[0], 0.125f);
        EXPECT_FLOAT_EQ(p.vertices[1].random[1], 0.25f);
        EXPECT_FLOAT_EQ(p.vertices[1].random[2], 0.375f);
        EXPECT_NE(p.vertices[2].random[0], 0.125f);
        EXPECT_NE(p.vertices[2].random[1], 0.25f);
        EXPECT_EQ(p.firstBounceDepth, 2u);
    }
}

TEST_F(CameraPaths, SoftBounceLimits) {
    RekoThread& w = worker();
    solver->settings.bouncesDiffuse = 2;
    // Two diffuse bounces so far: the third ends the path at once.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(solver->path(w, 2, 2, 2.0f));
        EXPECT_EQ(w.cameraPath.count, 2u);
    }
    // One so far: the second is within the limit.
    ASSERT_TRUE(solver->path(w, 2, 2, 1.0f));
    EXPECT_EQ(w.cameraPath.count, 3u);
    // Half a bounce of excess ends a quarter of the paths.
    constexpr int kPaths = 100000;
    int ended = 0;
    for (int i = 0; i < kPaths; ++i) {
        ASSERT_TRUE(solver->path(w, 2, 2, 1.5f));
        ended += w.cameraPath.count == 2;
    }
    EXPECT_NEAR(double(ended) / kPaths, 0.25, 0.01);
}

TEST_F(CameraPaths, DepthLimitSparesPassThroughSamples) {
    RekoThread& w = worker();
    solver->maxPathDepth = 2;
    // A lambert sample at the last depth is not followed.
    ASSERT_TRUE(solver->path(w, 2, 2));
    EXPECT_EQ(w.cameraPath.count, 2u);
    // A cut-out wall passes the path on at the same depth.
    Material* grey = wall()->material;
    const float opacity = grey->opacity;
    grey->opacity = 0;
    const bool started = solver->path(w, 2, 2);
    grey->opacity = opacity;
    ASSERT_TRUE(started);
    const Reko::Subpath& p = w.cameraPath;
    ASSERT_EQ(p.count, 3u);
    EXPECT_TRUE(p.vertices[2].incoming.isPassThrough());
    EXPECT_EQ(p.vertices[2].depth, 2u);
}

TEST_F(CameraPaths, AMediumThatOnlyScattersNeverEndsThePathByItsRoulette) {
    RekoThread& w = worker();
    solver->maxPathDepth = 8;
    int shorter = 0;
    for (int i = 0; i < 200; ++i) {
        const uint32_t n = fog(w, sigmaT);
        EXPECT_EQ(n, 8u);
        for (uint32_t k = 1; k < n; ++k)
            EXPECT_EQ(w.cameraPath.vertices[k].type, Vertex::kMedium) << k;
        shorter += fog(w, sigmaHalf) < 8u;
    }
    // With half the extinction scattering, the medium's roulette ends most paths early.
    EXPECT_GT(shorter, 150);
}

// Even at |g| = 1 the phase function is a lobe of finite density, which the light connections
// from the vertex evaluate: a scatter read as near-specular kept its hit's whole weight beside
// them, and a forward fog rendered a third too bright.
TEST_F(CameraPaths, AScatterInTheFogIsNeverNearSpecular) {
    RekoThread& w = worker();
    solver->maxPathDepth = 8;
    for (const float g : {1.0f, -1.0f, 0.999f, 0.99f}) {
        const uint32_t n = fog(w, sigmaT, g);
        ASSERT_EQ(n, 8u) << g;
        for (uint32_t k = 2; k < n; ++k) {
            const auto& r = w.cameraPath.vertices[k].incoming;
            ASSERT_EQ(r.scatteringVertex->type, Vertex::kMedium);
            EXPECT_LE(std::fabs(r.glossiness), 0.995f) << "g " << g << ", vertex " << k;
            // Still a glossy scatter, counted as a specular bounce.
            EXPECT_GE(std::fabs(r.glossiness), 0.99f) << "g " << g << ", vertex " << k;
            EXPECT_LT(r.pdfForward, 1e3) << "g " << g << ", vertex " << k;
        }
    }
}

TEST_F(CameraPaths, TileRecordsFollowTheProjection) {
    solver->prepareSampling();
    ASSERT_TRUE(solver->guiding.flags & reko::Guiding::kFirstVertexMasks);
    RekoThread& w = worker();
    ASSERT_TRUE(solver->path(w, 21, 9));
    const Vertex& hit = w.cameraPath.vertices[1];
    ASSERT_EQ(hit.instance, wall());
    EXPECT_EQ(hit.blockRecord, solver->guiding.block(21, 9));
    EXPECT_NE(hit.blockRecord, solver->guiding.block(2, 2));
}

TEST_F(CameraPaths, PathsAndTheirShadowSegmentsAllocateNothing) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "not counted here";
    RekoThread& w = worker();
    auto connection = std::make_unique<Reko::Connection>();
    // Every vertex of a path back to the lens: a shadow segment each.
    uint32_t segments = 0, open = 0;
    auto run = [&](uint32_t i) {
        if (!solver->path(w, i % 32, (i / 32) % 32)) return;
        const Reko::Subpath& p = w.cameraPath;
        for (uint32_t k = 1; k < p.count; ++k) {
            Vertex& v = p.vertices[k];
            if (v.type != Vertex::kSurface ||
                !Reko::connectCamera(*connection, v, *solver->camera, p.vertices[0].position))
                continue;
            ++segments;
            open += Reko::transmittance(*connection, w.sampler, scene->rs, p);
        }
    };
    run(2 + 2 * 32);
    korvel_test::AllocationCounter counter;
    for (uint32_t i = 0; i < 10000; ++i) run(i);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(segments, 5000u);
    EXPECT_GT(open, 0u);
}

TEST(MirrorCorridor, FiveHundredTwelveVerticesEndCleanlyOnAWorker) {
    reko_test::RenderScene scene("reko_mirrors.ksa");
    ASSERT_TRUE(scene.ok);
    reko_test::MirrorMaterial mirror;
    reko_test::MaterialSwap front(scene.placed("front"), &mirror);
    reko_test::MaterialSwap back(scene.placed("back"), &mirror);
    PathReko solver(scene);
    solver.maxPathDepth = 0xFFFFFFFFu;
    solver.settings.bouncesSpecular = 1024;
    std::atomic<uint32_t> count{0}, leaf{0};
    solver.body = [&](RekoThread& w) {
        w.passesLeft = 0;
        if (!solver.path(w, 16, 16)) return;
        count = w.cameraPath.count;
        leaf = w.cameraPath.vertices[w.cameraPath.count - 1].depth;
    };
    solver.createThreads(1);
    ASSERT_TRUE(solver.pool.startThreads());
    EXPECT_TRUE(solver.pool.dispatch(true));
    EXPECT_EQ(count.load(), Reko::Subpath::kCapacity);
    EXPECT_EQ(leaf.load(), Reko::Subpath::kCapacity);
}

}  // namespace
}  // namespace hl::korvel
