// The sun a sky dome brings when the scene has no sun node: the compile places and sizes its
// disc far away toward the sky's sun, as it does a sun node's, and a legacy render of a floor
// under it reads as under a sun node.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/scene/scene.h"
#include "tests/korvel_core/reko/reko_mode_runs.h"
#include "tests/korvel_core/reko/reko_scene_fixture.h"
#include "tests/support/sky_scenes.h"

namespace hl::korvel {
namespace {

// Minneapolis, 21 June 2023, 10:00 standard time; NOAA's solar calculator gives the sun at
// elevation 55.19 degrees (55.20 with refraction), azimuth 116.88 degrees east of north.
constexpr double kElevation = 55.19, kAzimuth = 116.88;

// A camera 2 m above a 4 m floor at z = 0.
std::string sceneText(bool withSunNode) {
    return korvel_test::skyScene(
        withSunNode,
        "thinLens lens:\n  .steps[0].focalLen = 35f;\n"
        "sensor sensor:\n  .size = vec2(36 24);\n"
        "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n"
        "  .resolution = vec2(32 32);\n"
        "xform camXform:\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 2 1);\n"
        "  .children[*] = cam;\n"
        "lambert grey:\n  .reflectance = rgba(0.2 0.2 0.2 1);\n"
        "plane floor:\n  .sizeX = 4f;\n  .sizeY = 4f;\n"
        "xform floorXform:\n  .material = grey;\n  .children[*] = floor;\n",
        "");
}

class SkySun : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        const std::string file =
            ::testing::TempDir() + "/sky_sun_" + (GetParam() ? "node" : "dome") + ".ksa";
        std::ofstream(file) << sceneText(GetParam());
        ASSERT_FALSE(sdk.read(hl::String(file.c_str())).isNull());
        ASSERT_TRUE(rs.update(sdk));
        ASSERT_TRUE(rs.prepareRender(7, true));
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        ASSERT_TRUE(rs.compile(flags, changed));
    }
    void TearDown() override {
        rs.reset(false);
        if (rs.device) {
            rs.spacePartition.release(rs);
            kernelReleaseDevice(rs.device);
            rs.device = nullptr;
        }
    }

    korvel_sdk::Scene sdk;
    Scene rs;
};

// With or without a sun node, the sun of every role lies at the NOAA direction, far beyond the
// scene, with the sun's angular size; the illumination role's is a directional light, and the
// disc adds nothing to the scene's bounds.
TEST_P(SkySun, TheSunDiscLiesTowardTheSunWithTheSunsSize) {
    const double el = kElevation * M_PI / 180, az = kAzimuth * M_PI / 180;
    const double toward[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                              std::sin(el)};
    for (int r = 0; r < 4; ++r) {
        const EnvironmentSet& set = rs.environment.sets[r];
        const Instance* sun = set.sunInstance;
        ASSERT_NE(sun, nullptr) << r;
        double p[3], length = 0, cosine = 0;
        for (int a = 0; a < 3; ++a) {
            p[a] = sun->transform(a, 3);
            length += p[a] * p[a];
        }
        length = std::sqrt(length);
        for (int a = 0; a < 3; ++a) cosine += p[a] / length * toward[a];
        EXPECT_LT(std::acos(std::min(1.0, cosine)) * 180 / M_PI, 0.5) << r;
        EXPECT_NEAR(length, rs.lighting.skyDistance, 1e-6 * length) << r;
        EXPECT_GT(length, 1e5) << r;
        // The disc subtends the sun's 0.533 degrees from the scene.
        const double size = 2 * std::atan(set.sunDisc.radius / length) * 180 / M_PI;
        EXPECT_NEAR(size, 0.5327457906377089, 1e-4) << r;
    }
    const Instance* lit = rs.environment.sets[1].sunInstance;
    ASSERT_NE(lit->lightRecord, nullptr);
    EXPECT_EQ(lit->lightRecord->isDirectional, 1u);
    EXPECT_EQ(lit->intersector->excluded, 1);
    // The 4 m floor alone gives the bounds.
    EXPECT_NEAR(rs.lighting.bounds.max.x, 2, 1e-3);
    EXPECT_NEAR(rs.lighting.bounds.min.y, -2, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Sources, SkySun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SunNode" : "SkyDomeOnly"; });

// The floor's luminance per sample, linear, over the whole image.
double floorLuminance(Scene& rs, const char* mode) {
    return testing::blockLuminance(testing::renderToEnd(rs, mode, 4, 1)->sampleBuffer, 0, 0, 32,
                                   32);
}

// The floor 2 m below the origin under the dome alone reads as under the dome with a sun node,
// linear and within 5 %, in the modes that sample the sun and in the one that finds it by
// bidirectional paths. (A disc left at the world origin at the sun's radiance lit it about
// 2,500 times too brightly.)
TEST(SkySunRender, TheFloorUnderTheDomesOwnSunIsLitAsUnderASunNode) {
    testing::RekoScene dome, node;
    const auto scene = [](bool withSunNode) {
        return korvel_test::floorUnderSky(withSunNode, "", "  .saveImage = -1;\n  .saveKsi = -1;\n",
                                          "  .useGpu = false;\n");
    };
    ASSERT_TRUE(dome.build(scene(false), "sky_sun_floor_dome.ksa"));
    ASSERT_TRUE(node.build(scene(true), "sky_sun_floor_node.ksa"));
    for (const char* mode : {"ptdl", "ptmis", "bpt"}) {
        const double withNode = floorLuminance(*node.rs, mode);
        const double alone = floorLuminance(*dome.rs, mode);
        ASSERT_GT(withNode, 0) << mode;
        EXPECT_NEAR(alone / withNode, 1.0, 0.05)
            << mode << ": dome alone " << alone << ", with a sun node " << withNode;
    }
}

}  // namespace
}  // namespace hl::korvel
