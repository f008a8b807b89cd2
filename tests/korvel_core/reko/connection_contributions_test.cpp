// Connection contributions on a scene built through the render-scene build: a lamp over a floor
// with a ball between them and a wall behind; light connections through the ball, light
// vertices splatted to the camera with range limits, vertex connections of dispersed ends, and
// the block counters that many threads share.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "tests/korvel_core/reko/reko_lamp_fixture.h"

namespace hl::korvel {
namespace {

using testing::RekoScene;
using Vertex = Reko::Vertex;

// Builds the scene text: each shape needs its material declared before it and its transform listed
// among the world's children at the end.
std::string lampScene() {
    std::string s = RekoScene::header();
    s += "emitter glow:\n  .energy = 100f;\nlambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    s += RekoScene::placedShape("lamp", "sphere lamp:\n  .radius = 0.5f;\n", "glow", 0, 10, 4);
    s += RekoScene::placedShape("ball", "sphere ball:\n  .radius = 1f;\n", "grey", 0, 10, 1);
    s += RekoScene::placedShape("floor", "plane floor:\n  .sizeX = 40f;\n  .sizeY = 40f;\n", "grey",
                                0, 10, -2);
    // The wall is placed by hand because it must stand upright. Its matrix takes local (x, y, z)
    // to (x, 20 - z, y), so local (3, 3, 0) lands at (3, 20, 3), the point a later test aims at.
    s += "plane wall:\n  .sizeX = 40f;\n  .sizeY = 40f;\n"
         "xform wallXform:\n  .material = grey;\n"
         "  .steps[0].xform = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 0 20 0 1);\n"
         "  .children[*] = wall;\n";
    return s +
           "xform world:\n  .children[*] = camXform;\n  .children[*] = lampXform;\n"
           "  .children[*] = ballXform;\n  .children[*] = floorXform;\n"
           "  .children[*] = wallXform;\nsettings settings:\n  .camera = cam;\n";
}

class Contributions : public testing::LampSuite {
protected:
    // Built once for the whole suite, so a test that changes the floor's flags or the lamp's
    // settings must put them back before it ends.
    static void SetUpTestSuite() { buildSuite(lampScene(), "contributions.ksa"); }
    static void TearDownTestSuite() { releaseSuite(); }

    // The camera path through the pixel that shows `point`; its first hit.
    Vertex* cameraVertexAt(const double3& point) {
        const Camera& cam = *solver->camera;
        const float3 p = cam.position();
        const double3 lens{p.x, p.y, p.z};
        double d = 0;
        float2 raster;
        if (!cam.projectToRaster(&d, &raster, &lens, &point)) return nullptr;
        RekoThread& w = worker();
        w.draws = &w.sampler;
        // A fixed set, so that repeated calls carry the same wavelengths.
        const WavelengthSet& wl = table->sets[17];
        if (!solver->startCameraPath(w, wl, cam, raster, double2{0.5, 0.5})) return nullptr;
        solver->traceCameraPath(w, w.cameraPath.vertices[0]);
        // Vertex 0 is the camera's own, so a count of 1 means that nothing was hit. The pointer
        // leads into the worker's path, which a later trace may overwrite; callers check the
        // instance, since something else may stand in front of `point`.
        return w.cameraPath.count > 1 ? &w.cameraPath.vertices[1] : nullptr;
    }
    // A light path whose first vertex lies on `leaf` and passes `accept`; null after 4000 tries.
    template <class Accept>
    Vertex* lightVertexOn(const char* leaf, Accept accept) {
        RekoThread& w = worker();
        const Instance* target = placed(leaf);
        for (int attempt = 0; attempt < 4000; ++attempt) {
            if (!startLight()) continue;
            solver->traceLightPath(w, w.lightPath.vertices[0]);
            if (w.lightPath.count < 2) continue;
            // The first hit after the start on the light. `accept` runs while the path is still in
            // the worker, and a match returns at once, so the path and its wavelengths stay there
            // for `splat`.
            Vertex& v = w.lightPath.vertices[1];
            if (v.instance == target && v.type == Vertex::kSurface && accept(v)) return &v;
        }
        return nullptr;
    }
    // The splat of light vertex `v`: the sum of Y it adds to the buffer.
    double splat(Vertex& v) {
        RekoThread& w = worker();
        // The buffer keeps what earlier splats added, so one splat can only be read as a
        // difference. `v` must belong to the light path the worker holds now.
        const double before = bufferY();
        const float3 p = solver->camera->position();
        solver->splatToCamera(w, w.lightPath, *w.lightWavelengths, v, double3{p.x, p.y, p.z});
        return bufferY() - before;
    }
};

TEST_F(Contributions, AnObjectThatCastsNoShadowsIsLitThroughTheBall) {
    solver->mode = Reko::kModePtdl;
    Instance& floor = *placed("floor");
    const uint32_t flags = floor.renderFlags;
    // Below the ball the lamp is hidden from the floor.
    Vertex* v = cameraVertexAt(double3{0, 10, -2});
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->instance, &floor);
    RekoThread& w = worker();
    // Tries 16 points of a 4 x 4 grid, each at its cell's centre, and counts those that bring
    // light: k = 6 gives (2.5 / 4, 1.5 / 4) = (0.625, 0.375).
    const auto lit = [&] {
        int count = 0;
        for (int k = 0; k < 16; ++k) {
            Spectral8 out;
            const float cosines =
                solver->nextEvent(out, w.link, w, *v, (k % 4 + 0.5) / 4, (k / 4 + 0.5) / 4, 0.5);
            if (cosines > 0 && out[0] + out[3] + out[7] > 0) ++count;
        }
        return count;
    };
    // Seen from 3 below its centre, the ball covers a half angle of about 19 degrees; the lamp, 6
    // away with radius 0.5, needs only about 5, so no part of it shows.
    EXPECT_EQ(lit(), 0);
    // The flag is cleared on the floor, which receives the light, and not on the ball that blocks
    // it.
    floor.renderFlags &= ~uint32_t(kCastShadows);
    // The lamp's far half faces away from the floor.
    EXPECT_GE(lit(), 4);
    floor.renderFlags = flags;
}

TEST_F(Contributions, NextEventCountsTriedLightsAndMarksTheOnesThatArrive) {
    solver->mode = Reko::kModePtdl;
    solver->settings.rrGuiding = true;
    RekoThread& w = worker();
    const auto* record = placed("lamp")->lightRecord;
    ASSERT_NE(record, nullptr);
    // The index picks both the counter and the bit in the 64-bit known masks.
    const uint32_t lamp = uint32_t(record->index);
    const struct {
        double3 point;
        // From the second point, the line to the lamp's centre passes about 1.8 from the ball's
        // centre, more than both radii together (1.5), so the whole lamp is in view.
        bool arrives;
    } cases[] = {{{0, 10, -2}, false}, {{4, 12, -2}, true}};
    for (const auto& c : cases) {
        reko::BlockRecord block{};
        // All bits set, so the lamp's bit is in both selections whatever its index.
        block.firstSelection = block.deeperSelection = ~uint64_t(0);
        Vertex* v = cameraVertexAt(c.point);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->instance, placed("floor"));
        v->blockRecord = &block;
        w.shallowestDepth = reko::kNone;
        int lit = 0;
        for (int k = 0; k < 16; ++k) {
            Spectral8 out;
            lit += solver->nextEvent(out, w.link, w, *v, (k % 4 + 0.5) / 4, (k / 4 + 0.5) / 4,
                                     0.5) > 0;
        }
        // A try counts even when the ball blocks it, so this bound holds in both cases; only the
        // known bit below depends on arrival.
        EXPECT_GE(block.firstCounters[lamp], 4u) << c.arrives;
        // The camera's first hit goes to the first-hit counters, so the deeper ones must stay
        // untouched.
        EXPECT_EQ(block.deeperCounters[lamp], 0u);
        EXPECT_EQ(block.firstKnown, c.arrives ? uint64_t(1) << lamp : 0u);
        EXPECT_EQ(block.deeperKnown, 0u);
        EXPECT_EQ(lit > 0, c.arrives);
        EXPECT_EQ(w.shallowestDepth, c.arrives ? 2u : reko::kNone);
        // The block is local to this turn of the loop while the vertex lives on in the worker's
        // path, so the pointer must not outlast it.
        v->blockRecord = nullptr;
    }
}

TEST_F(Contributions, ALightVertexHiddenFromTheCameraIsNeverSplatted) {
    solver->mode = Reko::kModeLt;
    ASSERT_NE(cameraVertexAt(double3{0, 10, -2}), nullptr);  // the camera root of the sample
    // Accepting only a vertex that already splats means a zero below can come from the cleared
    // flag alone.
    Vertex* v = lightVertexOn("floor", [&](Vertex& q) { return splat(q) > 0; });
    ASSERT_NE(v, nullptr);
    Instance& floor = *placed("floor");
    const uint32_t flags = floor.renderFlags;
    floor.renderFlags &= ~uint32_t(kVisibleToCamera);
    EXPECT_EQ(splat(*v), 0.0);
    floor.renderFlags = flags;
    EXPECT_GT(splat(*v), 0.0);
}

TEST_F(Contributions, RangeLimitsFadeTheSplatsInAndOut) {
    solver->mode = Reko::kModeLt;
    ASSERT_NE(cameraVertexAt(double3{0, 10, -2}), nullptr);
    Vertex* v = lightVertexOn("floor", [&](Vertex& q) { return splat(q) > 0; });
    ASSERT_NE(v, nullptr);
    const double full = splat(*v);
    // The limits apply to the distance from the path's start on the lamp to the vertex, not to the
    // distance from the camera.
    const double3& r = worker().lightPath.vertices[0].position;
    const double3 d{v->position.x - r.x, v->position.y - r.y, v->position.z - r.z};
    const double distance = std::sqrt(dot(d, d));

    // Limits 1-2 near and 8-10 far, in units that put the vertex at `at`.
    auto& lamp = static_cast<Emitter&>(*placed("lamp")->material);
    const uint16_t flags = lamp.emitterFlags;
    lamp.emitterFlags |= Emitter::kRamped;
    const struct {
        // The factor rises linearly from 1 to 2 and falls from 8 to 10: 1.5 gives 0.5, and 8.5
        // gives (10 - 8.5) / 2 = 0.75.
        double at, factor;
    } cases[] = {{0.5, 0}, {1.5, 0.5}, {5, 1}, {8.5, 0.75}, {10.5, 0}};
    for (const auto& c : cases) {
        // The vertex stays put and the limits are scaled around it. With distance 6 and `at` 1.5
        // the unit is 4, the near limits are 4 and 8, and (6 - 4) / 4 = 0.5.
        const double unit = distance / c.at;
        lamp.rampInStart = 1 * unit;
        lamp.rampInEnd = 2 * unit;
        lamp.rampOutStart = 8 * unit;
        lamp.rampOutEnd = 10 * unit;
        EXPECT_NEAR(Reko::rangeFactor(lamp, distance), c.factor, 1e-9) << c.at;
        // Looser than the check above, because this value is a difference of buffer sums and
        // carries their rounding.
        EXPECT_NEAR(splat(*v), c.factor * full, 1e-4 * full) << c.at;
    }
    lamp.emitterFlags = flags;
    lamp.rampInStart = lamp.rampInEnd = 0;
    lamp.rampOutStart = lamp.rampOutEnd = 1;
}

TEST_F(Contributions, LobeLightScalesBlendDiffuseAndSpecular) {
    auto& lamp = static_cast<Emitter&>(*placed("lamp")->material);
    const uint16_t flags = lamp.emitterFlags;
    lamp.diffuse = 0.2f;
    lamp.specular = 0.6f;
    EXPECT_EQ(Reko::lobeLightScale(lamp, 0.9f), 1.0f);  // the emitter keeps one scale
    lamp.emitterFlags |= Emitter::kPartialFractions;
    const struct {
        float g, scale;
    } cases[] = {{0, 0.2f}, {0.55f, 0.2f}, {0.65f, 0.2f + 0.25f * 0.4f}, {0.75f, 0.6f}, {1, 0.6f}};
    for (const auto& c : cases) EXPECT_NEAR(Reko::lobeLightScale(lamp, c.g), c.scale, 1e-5f) << c.g;
    lamp.emitterFlags = flags;
    lamp.diffuse = lamp.specular = 1;
}

TEST_F(Contributions, TwoDispersedEndsGiveAnEighthOfTheirProduct) {
    solver->mode = Reko::kModeBpt;
    RekoThread& w = worker();
    Vertex* a = cameraVertexAt(double3{3, 20, 3});
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->instance, placed("wall"));
    const auto value = [&](Vertex& q) {
        // Starts at zero so that the sum holds this one connection.
        Spectral8 out = Spectral8::splat(0.0f);
        solver->connectVertex(out, w, *a, q, false);
        double sum = 0;
        for (int k = 0; k < 8; ++k) sum += out[k];
        return sum;
    };
    Vertex* q = lightVertexOn("floor", [&](Vertex& v) { return value(v) > 0; });
    ASSERT_NE(q, nullptr);
    const double both = value(*q);
    a->incoming.flags |= Reko::ScatterRecord::kSingleWavelength;
    EXPECT_NEAR(value(*q), both, 1e-6 * both);  // one dispersed end alone keeps its value
    // With both ends marked, the sum falls to one eighth, in line with the eight wavelengths that
    // `Spectral8` carries.
    q->incoming.flags |= Reko::ScatterRecord::kSingleWavelength;
    EXPECT_NEAR(value(*q), both / 8, 1e-6 * both);

    // The tree adds the same connection once more for the vertex itself.
    Spectral8 tree = Spectral8::splat(0.0f);
    solver->connectTree(tree, w, *a, *q, false);
    double sum = 0;
    for (int k = 0; k < 8; ++k) sum += tree[k];
    // Only a lower bound, since the tree may add connections to other vertices; both flags are
    // still set, so the vertex's own share is `both / 8`.
    EXPECT_GE(sum, both / 8 * (1 - 1e-6));
}

TEST(BlockCounters, SixteenThreadsLoseNoIncrementAndSaturate) {
    auto block = std::make_unique<reko::BlockRecord>();
    *block = reko::BlockRecord{};
    constexpr int kThreads = 16;
    const auto run = [&](int perThread) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    block->count(false, 3);
                    block->count(true, 5);
                    // Even threads mark the first mask and odd ones the deeper mask, each with its
                    // own bit: bits 0, 2, ... 14 make 0x5555 and bits 1, 3, ... 15 make 0xAAAA.
                    block->markKnown(t % 2 == 1, uint32_t(t));
                }
            });
        }
        // The counters are read only after every thread has joined.
        for (std::thread& t : threads) t.join();
    };
    // 16 * 4000 = 64000 still fits in 16 bits, so a lost increment would show as a smaller number.
    run(4000);
    EXPECT_EQ(block->firstCounters[3], 64000u);
    EXPECT_EQ(block->deeperCounters[5], 64000u);
    EXPECT_EQ(block->firstKnown, 0x5555u);
    EXPECT_EQ(block->deeperKnown, 0xAAAAu);
    // Another 16000 would make 80000. The counters must stop at 65535; wrapping around would leave
    // 14464.
    run(1000);
    EXPECT_EQ(block->firstCounters[3], 65535u);
    EXPECT_EQ(block->deeperCounters[5], 65535u);
}

}  // namespace
}  // namespace hl::korvel
