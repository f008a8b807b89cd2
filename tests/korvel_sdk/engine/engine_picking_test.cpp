// Picks and navigation queries through the public engine on a rendered scene: a ball before
// the camera, a reference around it, rays through pixels, the pivot axis, instance bounds, and the
// nothing-hit answers without a solver or while a start holds the engine.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "../test_files.h"
#include "engine_test_support.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using korvel_test::TempDir;
using Vec3 = hl::math::VecT<3, float>;

constexpr float kMax = 3.4028235e38f;

// Every query's nothing-hit answer at (x, y).
void expectNothingHit(Engine& engine, int x, int y) {
    EXPECT_FLOAT_EQ(engine.pickCameraDistance(x, y), -1.0f);
    EXPECT_TRUE(engine.pickInstance(x, y).isNull());
    EXPECT_TRUE(engine.pickMaterial(x, y).isNull());
    Node instance = engine.scene().findNode("ballXform"), material = instance;
    hl::String name("untouched");
    EXPECT_EQ(engine.pickInstanceAndMaterial(instance, material, name, x, y), 0u);
    EXPECT_TRUE(instance.isNull());
    EXPECT_TRUE(material.isNull());
    EXPECT_STREQ(name.buf(), "untouched");
}

struct EnginePicking : ::testing::Test {
    TempDir dir{"engine_picking"};
    Engine engine;

    void SetUp() override {
        const std::string path = (dir.path / "scene.ksa").string();
        ASSERT_TRUE(korvel_test::writeFile(path, sceneText(dir.path.string(), "vantor")));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
    }
    void TearDown() override { engine.stop(true, false); }

    void render() {
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(waitFor([&] { return engine.stopped(); }, 60));
    }
    hl::korvel_sdk::impl::Engine& object() {
        return *hl::korvel_sdk::impl::engineOf(engine.impl());
    }
};

TEST_F(EnginePicking, BeforeTheFirstRenderEveryQueryAnswersNothingHit) {
    expectNothingHit(engine, 16, 16);
    Vec3 o{7, 7, 7}, d{7, 7, 7};
    EXPECT_FALSE(engine.generateRay(o, d, 16, 16));
    EXPECT_EQ(o, (Vec3{7, 7, 7}));
    EXPECT_EQ(engine.projectNearestRayPointToPivotAxis({0, 0, 0}, {0, 0, 1}, 16, 16), 0.0f);
}

TEST_F(EnginePicking, TheBallUnderTheCentreAndNothingInTheCorner) {
    render();
    // The centre pixel's ray leaves (0, -5, 0) almost along +Y: the ball's front is 4 away.
    EXPECT_NEAR(engine.pickCameraDistance(16, 16), 4.0f, 0.01f);
    // The nodes are those of the rendered copy of the engine's scene.
    EXPECT_STREQ(engine.pickInstance(16, 16).id().buf(), "ballXform");
    EXPECT_STREQ(engine.pickMaterial(16, 16).id().buf(), "grey");

    Node instance, material;
    hl::String name;
    const uint64_t key = engine.pickInstanceAndMaterial(instance, material, name, 16, 16);
    EXPECT_NE(key, 0u);
    EXPECT_STREQ(instance.id().buf(), "ballXform");
    EXPECT_STREQ(material.id().buf(), "grey");
    EXPECT_STREQ(name.buf(), "ball");

    expectNothingHit(engine, 0, 0);
    expectNothingHit(engine, -1, 16);  // read as a huge unsigned coordinate
}

TEST_F(EnginePicking, APickInsideAReferenceNamesTheReference) {
    // The ball's xform moves below a reference node of the world.
    Scene scene = engine.scene();
    Node world = scene.findNode("world"), ballXform = scene.findNode("ballXform");
    Node ref = scene.createNode("reference", "ref");
    ASSERT_TRUE(ballXform.unparentFrom(world));
    ASSERT_TRUE(ballXform.parentTo(ref));
    ASSERT_TRUE(ref.parentTo(world));
    render();

    Node instance, material;
    hl::String name;
    const uint64_t key = engine.pickInstanceAndMaterial(instance, material, name, 16, 16);
    EXPECT_STREQ(name.buf(), "ref");
    EXPECT_STREQ(instance.id().buf(), "ref");
    EXPECT_EQ(key, hl::String("world|ref").hash()) << "the key of the path up to the reference";
    // The plain picks still name what was hit.
    EXPECT_STREQ(engine.pickInstance(16, 16).id().buf(), "ballXform");
}

TEST_F(EnginePicking, RaysThroughPixelCentresAndThePivotAxis) {
    render();
    Vec3 o, left, right;
    ASSERT_TRUE(engine.generateRay(o, left, 15, 16));
    ASSERT_TRUE(engine.generateRay(o, right, 16, 16));
    // From the lens centre, mirrored about the view axis for the two pixels beside the centre.
    EXPECT_NEAR(o.x, 0.0f, 1e-5f);
    EXPECT_NEAR(o.y, -5.0f, 1e-5f);
    EXPECT_NEAR(o.z, 0.0f, 1e-5f);
    EXPECT_NEAR(left.x, -right.x, 1e-6f);
    EXPECT_GT(right.x, 0.0f);
    EXPECT_NEAR(std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z), 1.0f, 1e-5f);

    struct Case {
        const char* what;
        Vec3 pivot, axis;
        float expected, tolerance;
    };
    // A vertical axis through (0, 0, -2), 5 ahead: the ray passes it where it comes nearest to
    // the axis in the XY plane, about 2 above the pivot.
    const float t = -(o.x * right.x + o.y * right.y) / (right.x * right.x + right.y * right.y);
    const float above = o.z + t * right.z + 2.0f;
    ASSERT_NEAR(above, 2.0f, 0.1f);
    const Case cases[] = {
        {"ahead", {0, 0, -2}, {0, 0, 1}, above, 1e-4f},
        {"ahead, axis twice as long", {0, 0, -2}, {0, 0, 2}, above / 2, 1e-4f},
        {"along the ray", {0, 0, 0}, right, 0.0f, 0.0f},
        {"behind the camera", {0, -8, -2}, {0, 0, 1}, 0.0f, 0.0f},
        {"zero axis", {0, 0, -2}, {0, 0, 0}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(engine.projectNearestRayPointToPivotAxis(c.pivot, c.axis, 16, 16), c.expected,
                    c.tolerance)
            << c.what;
    }
}

TEST_F(EnginePicking, BoundsOfInstancesByKey) {
    render();
    Node instance, material;
    hl::String name;
    const uint64_t ballKey = engine.pickInstanceAndMaterial(instance, material, name, 16, 16);
    ASSERT_NE(ballKey, 0u);

    Vec3 lo, hi;
    engine.instancesBoundingBoxes(lo, hi, hl::ds::UInt64Vector{ballKey, 12345});
    EXPECT_NEAR(lo.x, -1.0f, 1e-3f);
    EXPECT_NEAR(hi.z, 1.0f, 1e-3f);

    engine.instancesBoundingBoxes(lo, hi, hl::ds::UInt64Vector{12345, 678});
    EXPECT_EQ(lo, (Vec3{kMax, kMax, kMax}));
    EXPECT_EQ(hi, (Vec3{-kMax, -kMax, -kMax}));

    engine.instancesBoundingBoxes(lo, hi, hl::ds::UInt64Vector());
    const hl::korvel::Aabbf all = object().coreScene()->lighting.bounds;
    EXPECT_EQ(lo, (Vec3{all.min.x, all.min.y, all.min.z}));
    EXPECT_EQ(hi, (Vec3{all.max.x, all.max.y, all.max.z}));
}

TEST_F(EnginePicking, QueriesAnswerNothingHitWhileAStartHoldsTheEngine) {
    render();
    ASSERT_GT(engine.pickCameraDistance(16, 16), 0.0f);
    std::atomic<bool> held{false}, release{false};
    std::thread starter([&] {
        std::lock_guard<std::recursive_mutex> lock(object().startMutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    expectNothingHit(engine, 16, 16);
    Vec3 o{7, 7, 7}, d;
    EXPECT_FALSE(engine.generateRay(o, d, 16, 16));
    Vec3 lo{7, 7, 7}, hi{7, 7, 7};
    engine.instancesBoundingBoxes(lo, hi, hl::ds::UInt64Vector());
    EXPECT_EQ(lo, (Vec3{7, 7, 7})) << "left alone while busy";
    release = true;
    starter.join();
    EXPECT_GT(engine.pickCameraDistance(16, 16), 0.0f);
}

TEST_F(EnginePicking, PicksFromAnotherThreadWhileRendersStartAndStop) {
    std::atomic<bool> done{false};
    std::atomic<int> hits{0}, picks{0};
    std::thread picker([&] {
        while (!done) {
            const float d = engine.pickCameraDistance(16, 16);
            // Either nothing (no solver yet, or busy) or the ball's front.
            if (d != -1.0f) {
                EXPECT_NEAR(d, 4.0f, 0.01f);
                ++hits;
            }
            Node instance, material;
            hl::String name;
            engine.pickInstanceAndMaterial(instance, material, name, 16, 16);
            ++picks;
        }
    });
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(engine.start());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.stop(true, i % 2 == 1);
    }
    ASSERT_TRUE(waitFor([&] { return hits.load() > 0; }));
    done = true;
    picker.join();
    EXPECT_GT(picks.load(), 0);
}

}  // namespace
}  // namespace korvel_engine_test
