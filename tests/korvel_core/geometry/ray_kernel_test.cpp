/*
 * Traces rays at one small sphere shape, placed by two instances in a kernel scene, and compares
 * single rays, four-wide packets, pointer streams and any-hit queries. The fixture builds device,
 * geometry and scene for its tests and takes them down again. Its rays start at z = 10 and point
 * down, so expected distances follow from the sphere's height at x. The remaining tests cover the
 * caller's floating-point state during tracing and the reporting of device errors and
 * capabilities.
 */
#include "korvel/core/geometry/ray_kernel.h"

#include <gtest/gtest.h>

#include <cfenv>

#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/ray_device_info.h"
#include "test_shapes.h"

namespace {

using namespace hl::korvel;

/// A unit sphere placed twice: instance 10 at x = -3, instance 11 at x = +3.
class KernelFixture : public ::testing::Test {
protected:
    // The order matters: the sphere's geometry and the top scene need the device, `place` needs
    // both, and the commit comes last because Embree traces a scene as it stood at its last
    // commit.
    void SetUp() override {
        device = kernelNewDevice();
        ASSERT_NE(device, nullptr);
        sphere.build(device);
        top = kernelNewScene(device, SceneBuild::Default);
        place(left, 10, -3);
        place(right, 11, 3);
        kernelCommitScene(top);
    }
    // The instances leave the scene before it is released, and the device goes last because the
    // rest was made from it.
    void TearDown() override {
        left.detach(top);
        right.detach(top);
        kernelReleaseScene(top);
        sphere.releaseGeometry();
        kernelReleaseDevice(device);
    }
    void place(Instance& inst, uint32_t id, double x) {
        Mat4d m = Mat4d::identity();
        // Column 3 of the matrix holds the translation, so this shifts the instance along x.
        m(0, 3) = x;
        inst.update(id, hl::korvel_sdk::Path(), id, &sphere, m, nullptr, nullptr, 0);
        inst.attach(device, top);
    }
    static RayHit downFrom(float x) {
        RayHit rh{};
        rh.ray = {{x, 0, 10}, 0, {0, 0, -1}, 0, 1e30f, 0xFFFFFFFFu, 0, 0};
        // A miss leaves the hit part untouched, so without these ids the zeros from `RayHit{}`
        // would read as a hit on geometry 0.
        rh.hit.geomId = rh.hit.primId = rh.hit.instId[0] = kInvalidId;
        return rh;
    }

    KernelDevice* device = nullptr;
    KernelScene* top = nullptr;
    korvel_test::UnitSphere sphere;
    Instance left, right;
};

TEST_F(KernelFixture, SingleRaysHitTheRightInstance) {
    // The spheres span x = -4..-2 and 2..4, so x = 0 falls in the gap. x = -3.5 is 0.5 off centre:
    // z = sqrt(1 - 0.25) = 0.866, and the distance is about 9.134.
    struct Case {
        float x;
        uint32_t instance;
    } cases[] = {{-3, 10}, {3, 11}, {0, kInvalidId}, {-3.5f, 10}};
    for (const Case& c : cases) {
        RayHit rh = downFrom(c.x);
        kernelIntersect1(top, rh, false);
        EXPECT_EQ(rh.hit.instId[0], c.instance) << c.x;
        if (c.instance == kInvalidId) {
            EXPECT_EQ(rh.hit.geomId, kInvalidId);
            EXPECT_EQ(rh.ray.tfar, 1e30f);
            continue;
        }
        EXPECT_EQ(rh.hit.geomId, 0u);
        EXPECT_EQ(rh.hit.primId, 0u);
        EXPECT_EQ(rh.hit.u, 0.25f);
        EXPECT_EQ(rh.hit.v, 0.75f);
        const float dx = c.x - (c.instance == 10 ? -3.0f : 3.0f);
        const float z = std::sqrt(1 - dx * dx);
        EXPECT_NEAR(rh.ray.tfar, 10 - z, 1e-5f);
        EXPECT_NEAR(rh.hit.ng[2], z, 1e-5f);  // object-space normal
    }
    // A far distance short of the sphere keeps the ray a miss.
    RayHit shortRay = downFrom(-3);
    // The near crossing is at distance 9, so the ray ends half a unit above the sphere.
    shortRay.ray.tfar = 8.5f;
    kernelIntersect1(top, shortRay, true);
    EXPECT_EQ(shortRay.hit.geomId, kInvalidId);
    EXPECT_EQ(shortRay.ray.tfar, 8.5f);
}

TEST_F(KernelFixture, FourWidePacketsHitTheRightInstances) {
    // Embree wants 16-byte alignment for four-wide rays and the lane mask. Arrays are indexed by
    // component first, then by lane.
    alignas(16) RayHit4 rays{};
    // The last lane aims at instance 11 and would hit if it were traced, so its untouched ids and
    // `tfar` show that the lane mask is obeyed.
    const float xs[4] = {-3, 3, 0, 3};
    for (int i = 0; i < 4; ++i) {
        rays.org[0][i] = xs[i];
        rays.org[2][i] = 10;
        rays.dir[2][i] = -1;
        rays.tfar[i] = 1e30f;
        rays.mask[i] = 0xFFFFFFFFu;
        rays.geomId[i] = rays.primId[i] = rays.instId[0][i] = kInvalidId;
    }
    alignas(16) const int valid[4] = {-1, -1, -1, 0};  // the last lane is off
    kernelIntersect4(valid, top, rays, false);
    EXPECT_EQ(rays.instId[0][0], 10u);
    EXPECT_EQ(rays.instId[0][1], 11u);
    EXPECT_EQ(rays.instId[0][2], kInvalidId);
    EXPECT_EQ(rays.instId[0][3], kInvalidId);
    EXPECT_EQ(rays.tfar[3], 1e30f);
    EXPECT_NEAR(rays.tfar[0], 9, 1e-5f);
    EXPECT_NEAR(rays.tfar[1], 9, 1e-5f);
    EXPECT_EQ(rays.geomId[0], 0u);
}

// Rays kept apart in memory, traced as one coherent stream (in packets), end exactly as they do
// one by one; a ray whose far distance stops short of the sphere stays a miss.
TEST_F(KernelFixture, CoherentStreamsOfScatteredRaysMatchSingleRays) {
    struct Spaced {
        RayHit rh;
        char gap[100];
    };
    // Nine rays do not divide evenly into packets of 4 or 8, so a remainder has to be handled too.
    const float xs[] = {-3, 3, 0, -3.5f, 2.6f, -2.2f, 3.9f, 0.5f, -3};
    constexpr uint32_t n = sizeof(xs) / sizeof(xs[0]);
    Spaced stream[n];
    RayHit* pointers[n];
    for (uint32_t i = 0; i < n; ++i) {
        stream[i].rh = downFrom(xs[i]);
        pointers[i] = &stream[i].rh;
    }
    stream[n - 1].rh.ray.tfar = 8.5f;
    {
        const FloatStateHold hold;
        kernelIntersectStreamUnguarded(top, pointers, n, true);
    }
    for (uint32_t i = 0; i < n; ++i) {
        RayHit single = downFrom(xs[i]);
        if (i == n - 1) single.ray.tfar = 8.5f;
        kernelIntersect1(top, single, false);
        const RayHit& s = stream[i].rh;
        EXPECT_EQ(s.hit.instId[0], single.hit.instId[0]) << i;
        EXPECT_EQ(s.hit.geomId, single.hit.geomId) << i;
        EXPECT_EQ(s.hit.primId, single.hit.primId) << i;
        // Compared exactly, not within a tolerance: both ways of tracing must give the same value.
        EXPECT_EQ(s.ray.tfar, single.ray.tfar) << i;
        EXPECT_EQ(s.hit.u, single.hit.u) << i;
        EXPECT_EQ(s.hit.ng[2], single.hit.ng[2]) << i;
    }
    EXPECT_EQ(stream[0].rh.hit.instId[0], 10u);
    EXPECT_EQ(stream[1].rh.hit.instId[0], 11u);
    EXPECT_EQ(stream[2].rh.hit.instId[0], kInvalidId);
    EXPECT_EQ(stream[n - 1].rh.hit.instId[0], kInvalidId);
}

// An any-hit query reports a blocker exactly when the closest-hit query finds a hit, through the
// shapes' own test: near and far crossings, a ray starting inside, intervals that stop short or
// start past the sphere or inside it, and the empty gap between the instances.
TEST_F(KernelFixture, AnyHitQueriesAgreeWithClosestHits) {
    // Through a centre the crossings are at 9 and 11. A start at 10 is inside and still finds 11;
    // 11.5 is past both; 9.5 to 10.5 lies between them and finds nothing. x = 3.99 and 4.01
    // bracket the rim at 4.
    struct Case {
        float x, tnear, tfar;
        bool blocked;
    } cases[] = {
        {-3, 0, 1e30f, true},    {3, 0, 1e30f, true},       {0, 0, 1e30f, false},
        {-3.5f, 0, 1e30f, true}, {-3, 0, 8.5f, false},      {-3, 0, 9.5f, true},
        {-3, 10, 1e30f, true},   {-3, 11.5f, 1e30f, false}, {3, 9.5f, 10.5f, false},
        {3.99f, 0, 1e30f, true}, {4.01f, 0, 1e30f, false},  {3, 0, 0, false},
    };
    for (const Case& c : cases) {
        RayHit closest = downFrom(c.x);
        closest.ray.tnear = c.tnear;
        closest.ray.tfar = c.tfar;
        // Copied before tracing, because the closest-hit query writes the hit and shortens `tfar`.
        RayHit any = closest;
        kernelIntersect1(top, closest, false);
        bool blocked;
        {
            const FloatStateHold hold;
            blocked = kernelOccluded1Unguarded(top, any, false);
        }
        EXPECT_EQ(blocked, closest.hit.geomId != kInvalidId) << c.x << " " << c.tnear;
        EXPECT_EQ(blocked, c.blocked) << c.x << " " << c.tnear << " " << c.tfar;
    }
}

TEST_F(KernelFixture, FloatingPointStateSurvivesACallbackDividingByZero) {
    sphere.divideByZero = true;
    // Leaves just the inexact flag raised, a known sticky bit that must survive the tracing.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    const unsigned before = __builtin_ia32_stmxcsr();
    // With the trap on, a division by zero that escaped the hold would stop the program.
    feenableexcept(FE_DIVBYZERO);
    // Enabling the trap changes the mask bits in MXCSR, so `after` is compared with this second
    // snapshot, and `before` only once the trap is off again.
    const unsigned trapping = __builtin_ia32_stmxcsr();
    RayHit rh = downFrom(3);
    kernelIntersect1(top, rh, false);
    alignas(16) RayHit4 rays{};
    for (int i = 0; i < 4; ++i) {
        rays.org[2][i] = 10;
        rays.org[0][i] = -3;
        rays.dir[2][i] = -1;
        rays.tfar[i] = 1e30f;
        rays.mask[i] = 0xFFFFFFFFu;
        rays.geomId[i] = rays.instId[0][i] = kInvalidId;
    }
    alignas(16) const int valid[4] = {-1, -1, -1, -1};
    kernelIntersect4(valid, top, rays, false);
    const unsigned after = __builtin_ia32_stmxcsr();
    fedisableexcept(FE_DIVBYZERO);
    EXPECT_EQ(after, trapping);
    EXPECT_EQ(rh.hit.instId[0], 11u);
    EXPECT_EQ(rays.instId[0][2], 10u);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
    EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
    EXPECT_EQ(__builtin_ia32_stmxcsr(), before);
}

TEST(RayDevice, ErrorTexts) {
    // Code 0 has an empty text; codes without a text of their own, such as 7 and -1, are named by
    // number.
    EXPECT_EQ(rayDeviceErrorText(0), "");
    EXPECT_EQ(rayDeviceErrorText(2), "An invalid argument was specified.");
    EXPECT_EQ(rayDeviceErrorText(7), "Invalid Embree RTCError code: 7");
    EXPECT_EQ(rayDeviceErrorText(-1), "Invalid Embree RTCError code: -1");
}

TEST(RayDevice, InfoWithAndWithoutADevice) {
    // A device that cannot be made leaves its error for the query without a device.
    KernelDevice* broken = kernelNewDevice("isa=no_such_isa,verbose=0,threads=abc");
    if (broken) kernelReleaseDevice(broken);
    RayDeviceInfo none;
    // Set beforehand so that the check below fails unless the query resets the entry even without
    // a device.
    none.entries[0].supported = true;
    none.query(nullptr);
    EXPECT_FALSE(none.valid);
    for (const auto& e : none.entries) {
        EXPECT_FALSE(e.supported);
        EXPECT_TRUE(e.error.isEmpty());
    }
    if (!broken) {
        EXPECT_FALSE(none.error.isEmpty());
    }

    KernelDevice* device = kernelNewDevice();
    ASSERT_NE(device, nullptr);
    RayDeviceInfo info;
    info.query(device);
    EXPECT_TRUE(info.valid);
    EXPECT_TRUE(info.error.isEmpty());
    EXPECT_TRUE(info.entries[10].supported);  // triangles
    EXPECT_TRUE(info.entries[15].supported);  // user geometry
    EXPECT_TRUE(info.entries[10].error.isEmpty());
    // 3.13 does not know the sphere back-face property: unsupported, with the kernel's text.
    EXPECT_FALSE(info.entries[5].supported);
    EXPECT_EQ(info.entries[5].error, "An invalid argument was specified.");
    kernelReleaseDevice(device);
}

}  // namespace
