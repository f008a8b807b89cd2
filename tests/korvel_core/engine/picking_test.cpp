// Picks through a solver on the compiled lit room: the camera ray through a pixel, the hit
// instance and material, the distance, and the bounds of instances by key.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine_test_support.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/picking.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {
namespace {

using korvel_engine_test::TestSolver;

// Prepares the scene without starting a render, so each test calls the pick methods directly on a
// solver bound by hand. The solver and the partition keep pointers into rs, which sets the order
// of teardown.
class Picking : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        const std::string file = std::string(KORVEL_TEST_DATA_DIR) + "/scene/lit_room.ksa";
        ASSERT_FALSE(sdk.read(hl::String(file.c_str())).isNull());
        ASSERT_TRUE(rs.update(sdk));
        ASSERT_TRUE(rs.prepareRender(7, true));
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        ASSERT_TRUE(rs.compile(flags, changed));
        rs.spacePartition.clipPlanes = &rs.clipPlanes;
        rs.spacePartition.groundSurface = nullptr;  // background stays background
        ASSERT_TRUE(rs.spacePartition.buildAsync(rs));
        // The build runs in the background, and a pick needs the finished partition.
        while (rs.spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(rs.activeCamera, nullptr);

        solver = std::make_unique<TestSolver>(sdk.createNode("beautyPass", "beauty"));
        solver->coreScene = &rs;
        solver->camera = rs.activeCamera;
    }
    // Runs even when an assertion in SetUp failed, so the device may still be null. The solver
    // goes first because it points into rs, and the partition is released while the device still
    // exists.
    void TearDown() override {
        solver.reset();
        rs.reset(false);
        if (rs.device) {
            rs.spacePartition.release(rs);
            kernelReleaseDevice(rs.device);
            rs.device = nullptr;
        }
    }
    // Returns the first instance from slot 10 on whose path ends in this name, or null, which
    // callers must check. Slots can be empty.
    Instance* placed(const char* leaf) {
        for (uint64_t i = 10; i < rs.instances.size; ++i) {
            Instance* inst = rs.instances[i];
            if (inst && inst->path.leaf().name() == leaf) return inst;
        }
        return nullptr;
    }

    korvel_sdk::Scene sdk;
    Scene rs;
    std::unique_ptr<TestSolver> solver;
};

// The distance along (o, d) to the room's ball at (1, 8, 2), radius 1.5.
float ballDistance(const float3& o, const float3& d) {
    // Solves |oc + t d| = 1.5 for t, with d of unit length; the minus sign picks the nearer
    // crossing. From (1, 0, 2) along +y, b is -8 and c is 61.75, so t = 8 - 1.5 = 6.5. A ray that
    // misses gives the root of a negative number, and the NaN fails the comparison.
    const float3 oc = o - float3{1, 8, 2};
    const float b = dot(oc, d), c = dot(oc, oc) - 1.5f * 1.5f;
    return -b - std::sqrt(b * b - c);
}

TEST_F(Picking, CentrePixelHitsTheBallAndTheCornerHitsNothing) {
    const uint64_t centre = packPixel(32, 32);
    float3 o, d;
    // The expected distance uses this same ray, so the check covers the intersection and not the
    // camera's own mapping.
    ASSERT_TRUE(pixelRay(*rs.activeCamera, centre, o, d));
    EXPECT_NEAR(solver->pickDistance(centre), ballDistance(o, d), 1e-4f);

    Instance* ball = placed("ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(solver->pickInstance(centre), ball);
    Instance* instance = nullptr;
    Material* material = nullptr;
    solver->pickInstanceAndMaterial(centre, instance, material);
    EXPECT_EQ(instance, ball);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->node.name(), "grey");
    EXPECT_EQ(solver->pickMaterial(centre), material);

    // Up and to the left nothing lies in the room.
    const uint64_t corner = packPixel(0, 0);
    // A true result only says that a ray was traced; hit() tells whether it met anything.
    PickHit hit;
    ASSERT_TRUE(solver->pickHit(corner, hit));
    EXPECT_FALSE(hit.hit());
    EXPECT_FLOAT_EQ(solver->pickDistance(corner), -1.0f);
    EXPECT_EQ(solver->pickInstance(corner), nullptr);
    // Both variables still hold the ball's results from above, so this shows that a miss
    // overwrites them with null.
    solver->pickInstanceAndMaterial(corner, instance, material);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(material, nullptr);
}

TEST_F(Picking, ASolverNotBoundToACameraPicksNothing) {
    // Before its first run a solver has no camera: no ray, and the hit record stays as it was.
    solver->camera = nullptr;
    const uint64_t centre = packPixel(32, 32);
    PickHit hit;
    // An arbitrary mark that shows whether a failed pick writes to the record.
    hit.distance = 42;
    EXPECT_FALSE(solver->pickHit(centre, hit));
    EXPECT_EQ(hit.distance, 42.0);
    EXPECT_FLOAT_EQ(solver->pickDistance(centre), -1.0f);
    EXPECT_EQ(solver->pickInstance(centre), nullptr);
    EXPECT_EQ(solver->pickMaterial(centre), nullptr);
}

TEST_F(Picking, BoundsOfInstancesByKey) {
    Instance* ball = placed("ball");
    ASSERT_NE(ball, nullptr);
    const uint64_t unknown[] = {1, 2, 3};
    const uint64_t withBall[] = {1, ball->key, 3};

    // An empty key list means the whole scene, not an empty box.
    const Aabbf all = instancesBounds(rs, nullptr, 0);
    EXPECT_EQ(all, rs.lighting.bounds);
    // Keys that match nothing leave the box inverted, with min above max, so that growing it by a
    // first point yields exactly that point.
    const Aabbf none = instancesBounds(rs, unknown, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(none.min[k], kFloatMax);
        EXPECT_EQ(none.max[k], -kFloatMax);
    }
    // Unmatched keys beside a valid one add nothing: in y the box runs from 8 - 1.5 = 6.5 to 9.5,
    // the ball alone.
    const Aabbf b = instancesBounds(rs, withBall, 3);
    const float centre[3] = {1, 8, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.min[k], centre[k] - 1.5f, 1e-3f) << k;
        EXPECT_NEAR(b.max[k], centre[k] + 1.5f, 1e-3f) << k;
    }
}

// With two entries, index 2 is the first past the end. The huge index would read as -16 in signed
// 32-bit arithmetic and slip past a signed bounds check.
TEST(PickMaterial, ElementPastTheListGivesTheDefaultMaterial) {
    MaterialLambert fallback{korvel_sdk::Node()}, first{korvel_sdk::Node()},
        second{korvel_sdk::Node()};
    Instance instance;
    instance.material = &fallback;
    ASSERT_TRUE(instance.elementMaterials.push_back(&first));
    ASSERT_TRUE(instance.elementMaterials.push_back(&second));
    EXPECT_EQ(hitMaterial(instance, 0), &first);
    EXPECT_EQ(hitMaterial(instance, 1), &second);
    EXPECT_EQ(hitMaterial(instance, 2), &fallback);
    EXPECT_EQ(hitMaterial(instance, 0xFFFFFFF0u), &fallback);
}

// The result is a factor s, with pivot + s * axis the point of the axis line nearest to the ray,
// so it counts in axis lengths rather than scene units.
TEST(PickAxis, NearestPointOnThePivotAxis) {
    const float3 o{0, 0, 0}, d{0, 1, 0};
    struct Case {
        const char* name;
        float3 pivot, axis;
        float expected;
    };
    // In the first row the ray stays at z = 0 and the pivot is at z = -2, so s = 2; an axis four
    // times as long gives 2 / 4 = 0.5. The last three rows have no usable answer and expect 0.
    // Behind the camera the lines would also cross at s = 2, but at -5 along the ray.
    const Case cases[] = {
        // A vertical axis 5 ahead: the ray passes it at the pivot's height.
        {"ahead", {0, 5, -2}, {0, 0, 1}, 2.0f},
        // The same with a longer axis vector: multiples of the vector.
        {"scaled axis", {0, 5, -2}, {0, 0, 4}, 0.5f},
        // Skew: the axis along x through (3, 4, 1), the ray along y; nearest at x = 0.
        {"skew", {3, 4, 1}, {1, 0, 0}, -3.0f},
        {"parallel", {1, 0, 0}, {0, 2, 0}, 0.0f},
        {"behind the camera", {0, -5, -2}, {0, 0, 1}, 0.0f},
        {"zero axis", {0, 5, -2}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(nearestAxisPosition(o, d, c.pivot, c.axis), c.expected, 1e-5f) << c.name;
}

}  // namespace
}  // namespace hl::korvel
