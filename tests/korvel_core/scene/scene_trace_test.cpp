// A compiled scene traced end to end: a grid of rays from the camera through the space
// partition gives a depth image that matches the analytic distances to the shapes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "../support/image_files.h"
#include "compile_rig.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/util/vector_ops.h"
#include "placed_camera.h"

namespace hl::korvel {
namespace {

using korvel_test::frameMatrix;
using korvel_test::translation;

constexpr float kMiss = -1;

// The scene in world space, as the analytic answer sees it.
constexpr float3 kBallCentre{1, 8, 2};
constexpr float kBallRadius = 1.5f;
constexpr float kFloorHalf = 6;  // a square in z = 0 around (1, 12)
constexpr float kGroundHeight = -1;
constexpr float kLampHeight = 6;  // a 2 x 2 square around (1, 8), facing down
constexpr float kClipX = 4;       // hits at x >= 4 are clipped

float hitSphere(const float3& o, const float3& d) {
    const float3 oc = o - kBallCentre;
    const float b = dot(oc, d), c = dot(oc, oc) - kBallRadius * kBallRadius;
    const float disc = b * b - c;
    if (disc < 0) return kMiss;
    const float t = -b - std::sqrt(disc);
    return t > 0 ? t : kMiss;
}

float hitFlat(const float3& o, const float3& d, float z, float cx, float cy, float half) {
    if (std::fabs(d.z) < 1e-9f) return kMiss;
    const float t = (z - o.z) / d.z;
    if (!(t > 0)) return kMiss;
    const float3 p = o + d * t;
    return std::fabs(p.x - cx) <= half && std::fabs(p.y - cy) <= half ? t : kMiss;
}

// The nearest of the shapes, clipped or not.
float nearestShape(const float3& o, const float3& d) {
    float best = kMiss;
    for (float t : {hitSphere(o, d), hitFlat(o, d, 0, 1, 12, kFloorHalf),
                    hitFlat(o, d, kGroundHeight, 0, 0, 1e30f), hitFlat(o, d, kLampHeight, 1, 8, 1)}) {
        if (t > 0 && (best < 0 || t < best)) best = t;
    }
    return best;
}

bool isClipped(const float3& o, const float3& d, float t) { return (o + d * t).x >= kClipX; }

class Trace : public ::testing::Test, public korvel_test::CompileRig {
protected:
    void SetUp() override {
        init();
        device = kernelNewDevice();
        ASSERT_NE(device, nullptr);
        rs.device = device;
        rs.spacePartition.create(device);
    }
    void TearDown() override {
        rs.reset(true);
        rs.device = nullptr;
        kernelReleaseDevice(device);
    }
    KernelDevice* device = nullptr;
};

TEST_F(Trace, DepthImageMatchesTheAnalyticDistances) {
    korvel_test::PlacedCamera camera;
    camera.place(rs.thinLensCamera);  // at (1, 2, 3) looking along +Y, z up

    SphereSurface* ball = rs.newSphereSurface();
    ball->set({0, 0, 0}, kBallRadius);
    place(ball, lambert(), translation(kBallCentre.x, kBallCentre.y, kBallCentre.z), "sphere");
    QuadSurface* floor = rs.newQuadSurface();
    floor->setSize(2 * kFloorHalf, 2 * kFloorHalf);
    place(floor, lambert(), translation(1, 12, 0), "plane");
    QuadSurface* lamp = rs.newQuadSurface();
    lamp->setSize(2, 2);
    place(lamp, emitter("lamp"), frameMatrix({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 8, kLampHeight}),
          "areaLight");
    ClipPlane* clip = rs.newClipPlane();
    place(clip, lambert(), frameMatrix({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {kClipX, 0, 0}),
          "clipPlane");
    auto* ground = new GroundSurface();
    ground->height = kGroundHeight;
    rs.intersectors[0] = ground;  // the scene deletes it
    rs.updateInstance(0, korvel_sdk::Path(), 0, ground, -1, &rs.defaultMaterial, nullptr)->id = 0;

    ASSERT_TRUE(compile());
    ASSERT_EQ(rs.lighting.lights.size, 1u);
    ASSERT_EQ(rs.clipPlanes.size, 1u);

    // What a render start hands the partition, then its build.
    rs.spacePartition.clipPlanes = &rs.clipPlanes;
    rs.spacePartition.groundSurface = ground;
    rs.spacePartition.groundInstance = rs.instances[0];
    ASSERT_TRUE(rs.spacePartition.buildAsync(rs));
    while (rs.spacePartition.isBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(rs.spacePartition.topScene, nullptr);

    const float3 o = rs.activeCamera->position();
    const CameraFrame& f = *rs.activeCamera->frame();
    constexpr int kSize = 64;
    std::vector<float> depth(kSize * kSize), expected(kSize * kSize);
    int kinds[4] = {};  // misses, clipped, near, far
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float sx = (x + 0.5f) / kSize * 1.6f - 0.8f;
            const float sy = 0.8f - (y + 0.5f) / kSize * 1.6f;
            const float3 d = normalize(f.forward + f.right * sx + f.up * sy);
            RayHit rh;
            rs.spacePartition.intersect(rh, &o.x, &d.x, 0, kMaxRayDistance);
            const int i = y * kSize + x;
            depth[i] = rh.hit.geomId == kInvalidId ? kMiss : rh.ray.tfar;
            const float t = nearestShape(o, d);
            const bool clipped = t > 0 && isClipped(o, d, t);
            expected[i] = clipped ? kMiss : t;
            ++kinds[t < 0 ? 0 : clipped ? 1 : t < 8 ? 2 : 3];
        }
    }
    EXPECT_FALSE(korvel_test::writeFloatImage("trace_depth.exr", kSize, kSize, 1,
                                              [&](uint32_t x, uint32_t y, uint32_t) {
                                                  return depth[y * kSize + x];
                                              })
                     .empty());

    // Every pixel agrees but a few on silhouettes, where float rounding may decide either way.
    int disagreements = 0;
    for (int i = 0; i < kSize * kSize; ++i) {
        const bool same = (depth[i] < 0 && expected[i] < 0) ||
                          (depth[i] > 0 && expected[i] > 0 &&
                           std::fabs(depth[i] - expected[i]) <= 1e-3f * expected[i]);
        disagreements += same ? 0 : 1;
    }
    EXPECT_LE(disagreements, kSize * kSize / 100);
    for (int k = 0; k < 4; ++k) EXPECT_GT(kinds[k], kSize) << k;  // each outcome is well seen
}

}  // namespace
}  // namespace hl::korvel
