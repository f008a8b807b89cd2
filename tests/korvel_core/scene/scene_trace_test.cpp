// A compiled scene traced end to end: a grid of rays from the camera through the space
// partition gives a depth image that matches the analytic distances to the shapes, for a scene
// filled directly and for the same room read from a hand-written scene file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../support/image_files.h"
#include "compile_rig.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/geometry/sphere_surface.h"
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
    for (float t :
         {hitSphere(o, d), hitFlat(o, d, 0, 1, 12, kFloorHalf),
          hitFlat(o, d, kGroundHeight, 0, 0, 1e30f), hitFlat(o, d, kLampHeight, 1, 8, 1)}) {
        if (t > 0 && (best < 0 || t < best)) best = t;
    }
    return best;
}

bool isClipped(const float3& o, const float3& d, float t) { return (o + d * t).x >= kClipX; }

// Builds the compiled scene's space partition as a render start would, casts a grid of rays
// from the active camera and compares the depth image with the analytic room.
void expectDepthMatchesTheRoom(Scene& rs, const char* imageName) {
    // What a render start hands the partition, then its build.
    rs.spacePartition.clipPlanes = &rs.clipPlanes;
    rs.spacePartition.groundSurface = static_cast<GroundSurface*>(rs.intersectors[0]);
    rs.spacePartition.groundInstance = rs.instances[0];
    ASSERT_TRUE(rs.spacePartition.buildAsync(rs));
    while (rs.spacePartition.isBuilding())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    EXPECT_FALSE(korvel_test::writeFloatImage(
                     imageName, kSize, kSize, 1,
                     [&](uint32_t x, uint32_t y, uint32_t) { return depth[y * kSize + x]; })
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
    place(lamp, emitter("lamp"),
          frameMatrix({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 8, kLampHeight}), "areaLight");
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

    expectDepthMatchesTheRoom(rs, "trace_depth.exr");
}

// The hand-written room file through the render preparation and the compile.
class LitRoom : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        const std::string file = std::string(KORVEL_TEST_DATA_DIR) + "/scene/lit_room.ksa";
        ASSERT_FALSE(sdk.read(hl::String(file.c_str())).isNull());
        ASSERT_TRUE(rs.update(sdk));
    }
    void TearDown() override {
        rs.reset(false);
        if (rs.device) {
            rs.spacePartition.release(rs);
            kernelReleaseDevice(rs.device);
            rs.device = nullptr;
        }
    }
    // The instance placing the leaf named `leaf` under the xform named `parent`.
    Instance* placed(const char* parent, const char* leaf) {
        for (uint64_t i = 10; i < rs.instances.size; ++i) {
            Instance* inst = rs.instances[i];
            if (inst && inst->path.leaf().name() == leaf && inst->path.parent(0).name() == parent)
                return inst;
        }
        return nullptr;
    }
    bool prepareAndCompile() {
        if (!rs.prepareRender(7, true)) return false;
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        return rs.compile(flags, changed);
    }

    korvel_sdk::Scene sdk;
    Scene rs;
};

TEST_F(LitRoom, LightsGroupsAndPlacementsAfterPreparation) {
    korvel_test::LogCapture log;
    ASSERT_TRUE(prepareAndCompile());
    Instance* panelA = placed("lampXform", "panelA");
    Instance* panelB = placed("lampXform", "panelB");
    Instance* bulb = placed("bulbXform", "bulb");
    Instance* spare = placed("spareXform", "spare");
    Instance* sun = placed("sunXform", "sunlight");
    for (Instance* inst : {panelA, panelB, bulb, spare, sun}) {
        ASSERT_NE(inst, nullptr);
        ASSERT_NE(inst->lightRecord, nullptr);
    }

    // Four lights; the bulb that lights nothing apart.
    EXPECT_EQ(rs.lighting.lights.size, 4u);
    EXPECT_GE(spare->lightRecord, rs.lighting.passiveLights.begin());
    EXPECT_LT(spare->lightRecord, rs.lighting.passiveLights.end());
    EXPECT_EQ(spare->lightRecord->index, -1);
    EXPECT_EQ(spare->lightRecord->liveLightGroup, -1);

    // The lamp's xform and the glow emitter claim group 0; the bulb's xform, listed again in
    // group 1, is reported; the far light and the roles make the remainder group 2.
    EXPECT_EQ(panelA->lightRecord->liveLightGroup, 0);
    EXPECT_EQ(panelB->lightRecord->liveLightGroup, 0);
    EXPECT_EQ(bulb->lightRecord->liveLightGroup, 0);
    EXPECT_EQ(sun->lightRecord->liveLightGroup, 2);
    for (const Environment* role : rs.environment.roles) EXPECT_EQ(role->lightGroup, 2);
    EXPECT_EQ(rs.lighting.liveLightGroupCount, 3u);
    std::vector<std::string> warnings;
    for (const auto& m : log.messages()) {
        if (m.type == hl::LogType::Warning && m.text.find("Live Lights") != std::string::npos)
            warnings.push_back(m.text);
    }
    EXPECT_EQ(warnings,
              std::vector<std::string>{"assigned to multiple Live Lights groups: " +
                                       std::string(sdk.findNode("bulbXform").displayName().buf()) +
                                       " (xform)"});

    // The far light: 100000 times the larger of the scene's half diagonal and the camera's
    // focus distance, back along its own z axis (-y).
    const Aabbf& g = rs.lighting.geometryBounds;
    const float half = 0.5f * std::sqrt((g.max.x - g.min.x) * (g.max.x - g.min.x) +
                                        (g.max.y - g.min.y) * (g.max.y - g.min.y) +
                                        (g.max.z - g.min.z) * (g.max.z - g.min.z));
    const double D = 100000.0 * std::max(half, 6.0f);
    EXPECT_NEAR(sun->transform(1, 3), D, D * 1e-6);
    EXPECT_NEAR(sun->transform(0, 3), 0, 1e-6 * D);
    EXPECT_EQ(sun->intersector->excluded, 1);

    ASSERT_EQ(rs.clipPlanes.size, 1u);
    EXPECT_EQ(rs.clipPlanes[0].opaque, 1);
    EXPECT_FLOAT_EQ(rs.clipPlanes[0].origin[0], 4);
    EXPECT_FLOAT_EQ(rs.clipPlanes[0].normal[0], -1);

    // Object colours survive a second render start unchanged.
    std::vector<float> colours;
    for (Instance* inst : {panelA, bulb})
        colours.insert(colours.end(), inst->color, inst->color + 4);
    ASSERT_TRUE(prepareAndCompile());
    std::vector<float> again;
    for (Instance* inst : {placed("lampXform", "panelA"), placed("bulbXform", "bulb")})
        again.insert(again.end(), inst->color, inst->color + 4);
    EXPECT_EQ(again, colours);

    expectDepthMatchesTheRoom(rs, "lit_room_depth.exr");
}

}  // namespace
}  // namespace hl::korvel
