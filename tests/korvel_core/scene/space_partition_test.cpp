#include "korvel/core/scene/space_partition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <set>
#include <thread>

#include "../geometry/test_shapes.h"
#include "../support/allocation_counter.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/scene/scene.h"

namespace {

using namespace hl::korvel;

/// A unit sphere whose build takes a while and counts itself, noting the system's id of the
/// thread that built it.
class SlowSphere : public korvel_test::UnitSphere {
public:
    void build(KernelDevice* device) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        builtOn = gettid();
        UnitSphere::build(device);
    }
    int delayMs = 0;
    pid_t builtOn = 0;
};

class Partition : public ::testing::Test {
protected:
    void SetUp() override {
        device = kernelNewDevice();
        ASSERT_NE(device, nullptr);
        scene = new Scene();
        scene->device = device;
        scene->spacePartition.create(device);
    }
    void TearDown() override {
        delete scene;
        kernelReleaseDevice(device);
    }
    // A sphere placed at (x, 0, 0) as instance `scene->instances.size`.
    SlowSphere* addSphere(double x, int delayMs = 0) {
        auto* s = new SlowSphere();
        s->delayMs = delayMs;
        scene->list(ShapeList::Unnamed1).push_back(s);
        s->index = static_cast<int32_t>(scene->intersectors.size);
        scene->intersectors.push_back(s);
        auto* inst = new Instance();
        Mat4d m = Mat4d::identity();
        m(0, 3) = x;
        inst->update(static_cast<uint32_t>(scene->instances.size), hl::korvel_sdk::Path(), 0, s, m,
                     nullptr, nullptr, 0);
        scene->instances.push_back(inst);
        return s;
    }
    // The ground plane in slot 0 at height 0 and its instance.
    void addGround() {
        ground = new GroundSurface();
        scene->intersectors[0] = ground;
        scene->instances[0] = new Instance();
        scene->instances[0]->update(0, hl::korvel_sdk::Path(), 0, ground, Mat4d::identity(),
                                    nullptr, nullptr, 0);
        scene->spacePartition.groundSurface = ground;
        scene->spacePartition.groundInstance = scene->instances[0];
    }
    void build() {
        ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));
        while (scene->spacePartition.waitWhileBuilding(std::chrono::milliseconds(1))) {
        }
    }
    RayHit trace(float ox, float oy, float oz, float dx, float dy, float dz,
                 float tfar = std::numeric_limits<float>::max()) {
        RayHit rh{};
        const float o[3] = {ox, oy, oz}, d[3] = {dx, dy, dz};
        scene->spacePartition.intersect(rh, o, d, 0, tfar);
        return rh;
    }

    KernelDevice* device = nullptr;
    Scene* scene = nullptr;
    GroundSurface* ground = nullptr;
};

TEST_F(Partition, ReservedOnlySceneCommits) {
    build();
    EXPECT_NE(scene->spacePartition.topScene, nullptr);
    EXPECT_EQ(scene->spacePartition.progress.load(), 1.0f);
    const RayHit rh = trace(0, 0, 5, 0, 0, -1);
    EXPECT_EQ(rh.hit.geomId, kInvalidId);
    EXPECT_EQ(rh.ray.tfar, kMaxRayDistance);  // the largest float is capped
}

TEST_F(Partition, IntersectFindsInstancesAndTheGround) {
    SlowSphere* a = addSphere(-3);
    addSphere(3);
    addGround();
    ground->height = -2;
    build();
    EXPECT_EQ(a->dirty, 0);
    RayHit rh = trace(3, 0, 10, 0, 0, -1);
    EXPECT_EQ(rh.hit.instId[0], 11u);
    EXPECT_NEAR(rh.ray.tfar, 9, 1e-5f);
    rh = trace(0, 1, 10, 0, 0, -1);  // between the spheres: the ground
    EXPECT_EQ(rh.hit.geomId, 0u);
    EXPECT_EQ(rh.hit.primId, 0u);
    EXPECT_EQ(rh.hit.instId[0], 0u);
    EXPECT_FLOAT_EQ(rh.ray.tfar, 12);
    EXPECT_FLOAT_EQ(rh.hit.v, 1);
    struct Miss {
        float oz, dz;
    } misses[] = {{10, -5e-7f}, {10, 1}, {-3, -1}};  // flat, away, and behind the origin
    for (const Miss& m : misses) {
        rh = trace(0, 1, m.oz, 1, 0, m.dz);
        EXPECT_EQ(rh.hit.geomId, kInvalidId) << m.oz << " " << m.dz;
    }
    // Farther than the query limit.
    rh = trace(0, 1, 1e18f, 0, 0, -0.5f);  // crossing at 2e18
    EXPECT_EQ(rh.hit.geomId, kInvalidId);
}

TEST_F(Partition, ClipPlanes) {
    addSphere(0);
    addGround();
    build();
    Vector<ClipPlaneRecord> planes;
    ClipPlaneRecord* keepAbove = planes.push_back();
    *keepAbove = ClipPlaneRecord{0, {0, 0, 0.5f}, {0, 0, 1}};  // keeps z > 0.5
    scene->spacePartition.clipPlanes = &planes;
    // The sphere's top at z = 1 survives; a hit exactly on the plane does not.
    EXPECT_EQ(trace(0, 0, 10, 0, 0, -1).hit.instId[0], 10u);
    RayHit onPlane = trace(5, 0, 0.5f, -1, 0, 0);
    EXPECT_EQ(onPlane.hit.geomId, kInvalidId);
    // Below the plane: the sphere hit is discarded although the ground lies farther on.
    RayHit below = trace(0, 0, -5, 0, 0, 1);
    EXPECT_EQ(below.hit.geomId, kInvalidId);
    // A ground hit (z = 0) is clipped too, in the single-precision query only.
    EXPECT_EQ(trace(3, 0, 10, 0, 0, -1).hit.geomId, kInvalidId);
    RayHitD hit;
    hit.t = 1e30;
    const RayD ray{{3, 0, 10}, {0, 0, -1}};
    scene->spacePartition.intersectD(hit, ray, 0, false);
    EXPECT_EQ(hit.instanceId, 0);
    EXPECT_DOUBLE_EQ(hit.t, 10);
    scene->spacePartition.clipPlanes = nullptr;
}

TEST_F(Partition, IntersectD) {
    addSphere(0);
    addGround();
    ground->height = -2;
    build();
    RayHitD hit;
    hit.t = 1e30;
    scene->spacePartition.intersectD(hit, RayD{{0, 0, 10}, {0, 0, -1}}, 0, true);
    EXPECT_EQ(hit.instanceId, 10);
    EXPECT_EQ(hit.primId, 0);
    EXPECT_NEAR(hit.t, 9, 1e-5);
    EXPECT_NEAR(hit.normal[2], 1, 1e-5f);

    // A miss leaves the record as it was.
    RayHitD untouched;
    untouched.t = 7;
    untouched.u = 0.5f;
    scene->spacePartition.intersectD(untouched, RayD{{5, 5, 10}, {0, 0, 1}}, 0, false);
    EXPECT_EQ(untouched.t, 7);
    EXPECT_EQ(untouched.primId, -1);
    EXPECT_EQ(untouched.u, 0.5f);

    // A ray starting on the ground: distance 0 is not beyond the smallest subnormal.
    RayHitD start;
    start.t = 100;
    scene->spacePartition.intersectD(start, RayD{{5, 5, -2}, {0, 0, -1}}, 0, false);
    EXPECT_EQ(start.instanceId, -1);
    // Ground crossings at or before tnear' are ignored; beyond it they count.
    RayHitD nearGround;
    nearGround.t = 100;
    scene->spacePartition.intersectD(nearGround, RayD{{5, 5, 1}, {0, 0, -1}}, 3, false);
    EXPECT_EQ(nearGround.instanceId, -1);
    scene->spacePartition.intersectD(nearGround, RayD{{5, 5, 1}, {0, 0, -1}}, 2.9f, false);
    EXPECT_EQ(nearGround.instanceId, 0);
    EXPECT_DOUBLE_EQ(nearGround.t, 3);
    RayHitD flat;
    flat.t = 100;
    scene->spacePartition.intersectD(flat, RayD{{5, 5, 1}, {1, 0, -5e-7}}, 0, false);
    EXPECT_EQ(flat.instanceId, -1);
}

TEST(NextFloatUp, BitPatternSteps) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(nextFloatUp(0.0f), tiny);
    EXPECT_EQ(nextFloatUp(-0.0f), tiny);
    EXPECT_EQ(nextFloatUp(1.0f), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(nextFloatUp(-1.0f), std::nextafter(-1.0f, 0.0f));
}

TEST_F(Partition, NoAllocationPerQuery) {
    if (!korvel_test::AllocationCounter::enabled()) {
        GTEST_SKIP() << "allocations are the sanitizer's";
    }
    addSphere(0);
    addGround();
    build();
    long hits = 0;
    korvel_test::AllocationCounter allocations;
    for (int i = 0; i < 10000; ++i) {
        const float x = static_cast<float>(i % 100) * 0.05f - 2.5f;
        RayHit rh{};
        const float o[3] = {x, 0.1f, 10}, d[3] = {0, 0, -1};
        scene->spacePartition.intersect(rh, o, d, 0, std::numeric_limits<float>::max());
        RayHitD hd;
        hd.t = 1e30;
        scene->spacePartition.intersectD(hd, RayD{{x, 0.1, 10}, {0, 0, -1}}, 0, false);
        hits += rh.hit.instId[0] == 10u;
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_GT(hits, 0);
}

TEST_F(Partition, SecondBuildCancelsTheFirstAndStartsOver) {
    constexpr int kShapes = 60;
    SlowSphere* shapes[kShapes];
    for (int i = 0; i < kShapes; ++i) shapes[i] = addSphere(3.0 * i, 5);
    ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));  // waits for the first to stop
    int builtWhenRestarted = 0;
    for (SlowSphere* s : shapes) builtWhenRestarted += s->builds;
    EXPECT_LT(builtWhenRestarted, kShapes);
    EXPECT_TRUE(scene->spacePartition.isBuilding());
    while (scene->spacePartition.isBuilding())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(scene->spacePartition.progress.load(), 1.0f);
    for (SlowSphere* s : shapes) EXPECT_EQ(s->builds, 1);  // dirty ones only, once each
    EXPECT_EQ(trace(3.0f * 59, 0, 10, 0, 0, -1).hit.instId[0], 10u + 59);
}

TEST_F(Partition, TheWaitForABuildEndsWithTheBuild) {
    EXPECT_FALSE(scene->spacePartition.waitWhileBuilding(std::chrono::hours(1)));  // none runs
    constexpr int kShapes = 20;
    SlowSphere* shapes[kShapes];
    for (int i = 0; i < kShapes; ++i) shapes[i] = addSphere(3.0 * i, 5);
    ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));
    EXPECT_TRUE(scene->spacePartition.waitWhileBuilding(std::chrono::milliseconds(0)));
    // A lost wake would hold this for an hour: the build's end must wake the waiter.
    EXPECT_FALSE(scene->spacePartition.waitWhileBuilding(std::chrono::hours(1)));
    EXPECT_FALSE(scene->spacePartition.isBuilding());
    EXPECT_EQ(scene->spacePartition.progress.load(), 1.0f);
    for (SlowSphere* s : shapes) EXPECT_EQ(s->builds, 1);
    EXPECT_EQ(trace(3.0f * 19, 0, 10, 0, 0, -1).hit.instId[0], 10u + 19);
}

// Builds of a long editing session run on one thread: the ray kernel keeps a record for every
// thread that ever built, so a new thread per build grew the process with every edit.
TEST_F(Partition, EveryBuildRunsOnTheSameThread) {
    SlowSphere* sphere = addSphere(0);
    std::set<pid_t> threads;
    for (int i = 0; i < 5; ++i) {
        sphere->dirty = 1;
        build();
        ASSERT_EQ(sphere->builds, i + 1);
        threads.insert(sphere->builtOn);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), gettid());
    EXPECT_EQ(trace(0, 0, 10, 0, 0, -1).hit.instId[0], 10u);
}

TEST_F(Partition, ReleaseOrDestroyDuringABuild) {
    for (int i = 0; i < 40; ++i) addSphere(3.0 * i, 5);
    ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    scene->spacePartition.release(*scene);
    EXPECT_FALSE(scene->spacePartition.isBuilding());
    EXPECT_EQ(scene->spacePartition.topScene, nullptr);
    for (uint64_t i = 2; i < scene->intersectors.size; ++i) {
        EXPECT_EQ(scene->intersectors[i]->dirty, 1);
        EXPECT_EQ(scene->intersectors[i]->kernelScene, nullptr);
    }
    for (uint64_t j = 10; j < scene->instances.size; ++j)
        EXPECT_EQ(scene->instances[j]->geometryId, kInvalidId);
    // A full build after the release works, then a scene destroyed mid-build is clean.
    build();
    EXPECT_EQ(trace(0, 0, 10, 0, 0, -1).hit.instId[0], 10u);
    for (uint64_t i = 2; i < scene->intersectors.size; ++i) scene->intersectors[i]->dirty = 1;
    ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    delete scene;
    scene = nullptr;
}

}  // namespace
