// The scene update's environment and ground-plane steps: the warning for a scene that nothing
// lights, and the analytic ground in slot 0 following the scene's ground-plane node.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/scene/scene.h"
#include "sdk_scene_util.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// A mesh under an xform in the world, with the core node types.
class SceneSteps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs("load-core-nodes-only"));
        settings = sdk.settings(true);
        // The transform sits between the world and the mesh, so a material set on it later applies
        // to a path that ends in real geometry.
        top = sdk.createNode("xform", "top");
        ASSERT_TRUE(top.parentTo(sdk.world(true)));
        ASSERT_TRUE(sdk.createNode("mesh", "ball").parentTo(top));
        rs.renderScene = sdk;
    }
    // The warnings of one environment step over the scene's geometry and light paths.
    std::string environmentWarnings() {
        // Only the environment flag is set, so the step runs for that change alone.
        UpdateFlags flags;
        flags.environment = true;
        // Lights are asked for along with geometry, since a lamp placed under top can only be
        // noticed through its path.
        const korvel_sdk::PathVector paths =
            sdk.paths(hl::StringVector{hl::String("geometry"), hl::String("light")}, true);
        // The log drops a line equal to the one before it, so each case starts a new line.
        hl::logNewLine();
        korvel_test::LogCapture log;
        EXPECT_TRUE(rs.refreshEnvironment(flags, paths));
        std::string warnings;
        for (const auto& m : log.messages()) {
            if (m.type == hl::LogType::Warning) warnings += m.text + "\n";
        }
        return warnings;
    }
    Node addGround() {
        Node ground = sdk.createNode("groundPlane", "ground");
        EXPECT_TRUE(settings.input("groundPlane").setNode(ground));
        return ground;
    }

    korvel_sdk::Scene sdk;
    Node settings, top;
    Scene rs;
};

// The table covers each source that counts as light: an emitting material on geometry, a light
// node, a sun and an environment. An ordinary material does not count, so that case must still
// warn.
TEST_F(SceneSteps, WarnsOnlyWhenNothingLightsTheScene) {
    struct Case {
        const char* what;
        // The edit is stored as a function because it must run after the case has made its fresh
        // scene. Nodes created while the table is built would belong to a scene that is then
        // replaced.
        std::function<void()> edit;
        bool warns;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"plain material",
         [this] { ASSERT_TRUE(top.input("material").setNode(sdk.createNode("lambert", ""))); },
         true},
        {"emitting material",
         [this] { ASSERT_TRUE(top.input("material").setNode(sdk.createNode("emitter", ""))); },
         false},
        {"light", [this] { ASSERT_TRUE(sdk.createNode("areaLight", "lamp").parentTo(top)); },
         false},
        {"sun", [this] { ASSERT_TRUE(settings.input("sun").setNode(sdk.createNode("sun", ""))); },
         false},
        {"environment",
         [this] {
             ASSERT_TRUE(settings.input("environment").setNode(sdk.createNode("colorDome", "")));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from an empty SDK scene, so that the light of one case cannot silence the
        // warning of the next. SetUp also renews settings and top, which would otherwise still
        // refer to the old scene.
        sdk = korvel_sdk::Scene();
        SetUp();
        c.edit();
        // The whole text is compared, so a case that must not warn also fails on any other
        // warning.
        EXPECT_EQ(environmentWarnings(),
                  c.warns ? "Rendering with no emitters or environment.\n" : "");
    }
}

TEST_F(SceneSteps, GroundFollowsItsNodeAndTheSceneScale) {
    // The world's axis system scales z by 0.01.
    korvel_sdk::Mat4 axes = korvel_sdk::Mat4::identity();
    // Elevations are therefore multiplied by 0.01 on their way to the surface height.
    axes(2, 2) = 0.01;
    ASSERT_TRUE(
        korvel_test::stepMember(sdk.world(), "xform", korvel_sdk::AttrType::Mat4).setMat4(axes));
    Node ground = addGround();
    ASSERT_TRUE(ground.input("elevation").setReal(2));
    korvel_sdk::Input uv = ground.input("uvTransform");
    ASSERT_TRUE(uv.input("repeat").setVec2({2, 3}));
    ASSERT_TRUE(uv.input("offset").setVec2({0.25, 0.5}));
    // Given in degrees: the surface stores the sine 0.5 and the cosine, about 0.866, and not the
    // angle.
    ASSERT_TRUE(uv.input("rotation").setReal(30));

    ASSERT_TRUE(rs.updateGroundPlane());
    auto* surface = dynamic_cast<GroundSurface*>(rs.intersectors[0]);
    ASSERT_NE(surface, nullptr);
    // The elevation 2 times 0.01 is 0.02, and the plane is then lowered by 1e-6. That offset is
    // taken after scaling, so it is the same for each elevation, as the second height below shows.
    EXPECT_EQ(surface->height, 0.02f - 1e-6f);
    EXPECT_EQ(surface->uvRepeat[0], 2.0f);
    EXPECT_EQ(surface->uvRepeat[1], 3.0f);
    EXPECT_EQ(surface->uvOffset[0], 0.25f);
    EXPECT_EQ(surface->uvOffset[1], 0.5f);
    EXPECT_NEAR(surface->uvRotationSin, 0.5f, 1e-6f);
    EXPECT_NEAR(surface->uvRotationCos, std::sqrt(3.0f) / 2, 1e-6f);
    // Never built into the kernel structure nor counted in the bounds.
    EXPECT_EQ(surface->index, 0);
    EXPECT_EQ(surface->excluded, 1);
    EXPECT_EQ(surface->unbounded, 1);
    const Instance* inst = rs.instances[0];
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->intersector, surface);
    EXPECT_EQ(inst->id, 0u);
    // The ground node names no material, so its instance falls back to the scene's default.
    EXPECT_EQ(inst->material, &rs.defaultMaterial);

    // A second step updates the same objects.
    ASSERT_TRUE(ground.input("elevation").setReal(-1));
    ASSERT_TRUE(rs.updateGroundPlane());
    // Surface and instance are changed in place, so pointers to them held elsewhere stay good
    // across an update. The new height is -1 times 0.01, less the same 1e-6.
    EXPECT_EQ(rs.intersectors[0], surface);
    EXPECT_EQ(rs.instances[0], inst);
    EXPECT_EQ(surface->height, -0.01f - 1e-6f);
}

TEST_F(SceneSteps, GroundGoesWithItsNodeAndComesBack) {
    addGround();
    ASSERT_TRUE(rs.updateGroundPlane());
    ASSERT_NE(rs.intersectors[0], nullptr);
    // The space partition's pointers to the plane go with it.
    rs.spacePartition.groundSurface = static_cast<GroundSurface*>(rs.intersectors[0]);
    rs.spacePartition.groundInstance = rs.instances[0];

    ASSERT_TRUE(settings.input("groundPlane").setNode(Node()));
    // Both slots numbered 0 are emptied but stay in their lists, so other intersectors and
    // instances keep their indices.
    ASSERT_TRUE(rs.updateGroundPlane());
    EXPECT_EQ(rs.intersectors[0], nullptr);
    EXPECT_EQ(rs.instances[0], nullptr);
    EXPECT_EQ(rs.spacePartition.groundSurface, nullptr);
    EXPECT_EQ(rs.spacePartition.groundInstance, nullptr);
    ASSERT_TRUE(rs.updateGroundPlane());  // nothing to remove twice

    addGround();
    ASSERT_TRUE(rs.updateGroundPlane());
    EXPECT_NE(dynamic_cast<GroundSurface*>(rs.intersectors[0]), nullptr);
    ASSERT_NE(rs.instances[0], nullptr);
    // The new instance has to refer to the new surface, not to the one removed before.
    EXPECT_EQ(rs.instances[0]->intersector, rs.intersectors[0]);
}

TEST_F(SceneSteps, GroundTakesItsMaterialOnlyWhenTheSceneBuiltIt) {
    Node ground = addGround();
    Node built = sdk.createNode("lambert", "built");
    // Creating the core object first is what separates this node from the unbuilt one below, which
    // is an equally valid lambert.
    Material* core = rs.createMaterial(built);
    ASSERT_NE(core, nullptr);
    struct Case {
        const char* what;
        Node material;
        const Material* expected;
    };
    // The ground step only looks a material up and never creates it. The built case comes first,
    // so the next one also shows that the earlier material is dropped and not left on the
    // instance.
    const Case cases[] = {
        {"built material", built, core},
        {"material without core object", sdk.createNode("lambert", "unbuilt"), &rs.defaultMaterial},
        {"not a material", sdk.createNode("checker", "pattern"), &rs.defaultMaterial},
        {"none", Node(), &rs.defaultMaterial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ground.input("material").setNode(c.material));
        ASSERT_TRUE(rs.updateGroundPlane());
        ASSERT_NE(rs.instances[0], nullptr);
        EXPECT_EQ(rs.instances[0]->material, c.expected);
    }
}

}  // namespace
}  // namespace hl::korvel
