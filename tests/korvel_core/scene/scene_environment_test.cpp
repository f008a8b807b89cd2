// The scene's environment: which environment serves each role, the reserved dome and sun
// instances, and the suns bound to the roles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "../support/image_files.h"
#include "../support/value_nodes.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// A small grey image file of width w; empty text when writing failed.
std::string writeImage(const std::string& name, int w) {
    return korvel_test::writeFloatImage(name + ".exr", w, 2, 1,
                                        [](uint32_t, uint32_t, uint32_t) { return 1.0f; });
}

class Roles : public korvel_test::ValueNodes {
protected:
    void SetUp() override {
        ValueNodes::SetUp();
        scene().settings(true).input("sun").setNode(Node());
        rs.renderScene = scene();
    }

    Node imageDome(int width) {
        const std::string path = writeImage("dome" + std::to_string(width), width);
        EXPECT_FALSE(path.empty());
        Node n = scene().createNode("imageDome", "");
        EXPECT_TRUE(n.setPath(path.c_str()));
        return n;
    }
    static void setOverride(Node dome, const char* role, const Node& target) {
        ASSERT_TRUE(dome.input("overrides").input(role).setNode(target));
    }
    // Slots 2 to 9 that hold an instance, and those marked as not lights.
    std::string slots() {
        std::string s;
        for (uint32_t i = 2; i < 10; ++i) {
            const Instance* inst = rs.instances[i];
            s += !inst ? '-' : (inst->renderFlags & kEnvironmentInstance) ? 'x' : 'L';
        }
        return s;
    }

    Scene rs;
    SceneChanges changes;
};

TEST_F(Roles, AnalyticEnvironmentServesEveryRoleWithOnlyIlluminationLights) {
    // A colour dome with the scene's sun; a sky with its own.
    Node sun = scene().createNode("sun", "");
    Node color = scene().createNode("colorDome", "");
    Node sky = scene().createNode("skyDome", "");
    struct Case {
        Node environment, sun;
        Environment* (*kind)(EnvironmentSet&);
    };
    const Case cases[] = {
        {color, sun, [](EnvironmentSet& s) -> Environment* { return &s.colorDome; }},
        {sky, Node(), [](EnvironmentSet& s) -> Environment* { return &s.sky; }}};
    for (const Case& c : cases) {
        ASSERT_TRUE(rs.updateEnvironment(c.environment, c.sun, changes));
        for (int r = 0; r < 4; ++r) {
            EnvironmentSet& set = rs.environment.sets[r];
            EXPECT_EQ(rs.environment.roles[r], c.kind(set)) << r;
            EXPECT_EQ(rs.environment.roles[r]->node, c.environment) << r;
            ASSERT_NE(set.sunInstance, nullptr);
            EXPECT_EQ(set.sunInstance, rs.instances[3 + 2 * r]);
            EXPECT_EQ(set.sunDisc.radius, 1.0f);
            EXPECT_EQ(set.sunDisc.node, c.sun.isNull() ? c.environment : c.sun);
        }
        // Sun slots only; the illumination set's sun (slot 5) stays a light.
        EXPECT_EQ(slots(), "-x-L-x-x");
    }
}

TEST_F(Roles, CompileDetachesEverySunAndClearsTheGroups) {
    Node sun = scene().createNode("sun", "");
    Node color = scene().createNode("colorDome", "");
    ASSERT_TRUE(scene().settings(true).input("sun").setNode(sun));
    ASSERT_TRUE(scene().settings(true).input("environment").setNode(color));
    ASSERT_EQ(scene().environment(), color);
    // A render before left the suns bound and the groups assigned.
    ASSERT_TRUE(rs.updateEnvironment(color, sun, changes));
    for (int r = 0; r < 4; ++r) {
        rs.environment.roles[r]->setSun(rs.environment.sets[r].sunInstance);
        ASSERT_NE(rs.environment.roles[r]->sunInstance, nullptr) << r;
        rs.environment.roles[r]->lightGroup = 2;
    }
    rs.compileEnvironment(changes);
    for (int r = 0; r < 4; ++r) {
        const Environment* role = rs.environment.roles[r];
        ASSERT_EQ(role, &rs.environment.sets[r].colorDome) << r;
        EXPECT_EQ(role->node, color) << r;
        EXPECT_EQ(role->sunInstance, nullptr) << r;
        EXPECT_EQ(role->lightGroup, -1) << r;
        EXPECT_NE(rs.environment.sets[r].sunInstance, nullptr) << r;  // the set keeps its sun
    }
}

TEST_F(Roles, ImageDomeOverridesServeTheirRoles) {
    Node dome = imageDome(8);
    Node color = scene().createNode("colorDome", "");
    setOverride(dome, "reflection", color);
    ASSERT_TRUE(rs.updateEnvironment(dome, Node(), changes));
    EXPECT_EQ(rs.environment.roles[2], &rs.environment.sets[2].colorDome);
    EXPECT_EQ(rs.environment.roles[2]->node, color);
    for (int r : {0, 1, 3}) {
        EXPECT_EQ(rs.environment.roles[r], &rs.environment.sets[r].ibl) << r;
        EXPECT_EQ(rs.environment.sets[r].ibl.node, dome) << r;
    }
    // Domes wherever the image serves; only the illumination one is a light.
    EXPECT_EQ(slots(), "x-L---x-");
    EXPECT_EQ(rs.environment.sets[0].domeInstance->intersector, &rs.environment.sets[0].ibl.map);
    EXPECT_TRUE(rs.environment.sets[1].ibl.map.isSampled());
    EXPECT_FALSE(rs.environment.sets[0].ibl.map.isSampled());

    // "background" to a second dome without its own override: that dome, with its own image.
    Node second = imageDome(16);
    setOverride(dome, "background", second);
    ASSERT_TRUE(rs.updateEnvironment(dome, Node(), changes));
    EXPECT_EQ(rs.environment.roles[0], &rs.environment.sets[0].ibl);
    EXPECT_EQ(rs.environment.sets[0].ibl.node, second);
    EXPECT_TRUE(rs.environment.sets[0].ibl.imageNode.isNull());
    EXPECT_EQ(rs.environment.sets[0].ibl.emitter.image->width, 16u);

    // "background" to an image path: the first dome, showing that image.
    Node path = scene().createNode("inputImagePath", "");
    ASSERT_TRUE(path.setPath(writeImage("path", 4).c_str()));
    setOverride(dome, "background", path);
    ASSERT_TRUE(rs.updateEnvironment(dome, Node(), changes));
    EXPECT_EQ(rs.environment.sets[0].ibl.node, dome);
    EXPECT_EQ(rs.environment.sets[0].ibl.imageNode, path);
    EXPECT_EQ(rs.environment.sets[0].ibl.emitter.image->width, 4u);
}

TEST_F(Roles, OverrideChainsAreFollowedPerRoleAndCannotCloseIntoACycle) {
    Node a = imageDome(8), b = imageDome(16), c = imageDome(32);
    setOverride(a, "reflection", b);
    setOverride(b, "reflection", c);
    setOverride(a, "background", b);
    // The scene refuses the link that would close a cycle, so a walk always ends.
    {
        korvel_test::LogCapture log;
        EXPECT_FALSE(b.input("overrides").input("background").setNode(a));
    }
    korvel_test::LogCapture log;
    ASSERT_TRUE(rs.updateEnvironment(a, Node(), changes));
    EXPECT_EQ(rs.environment.sets[2].ibl.node, c);
    EXPECT_EQ(rs.environment.sets[2].ibl.emitter.image->width, 32u);
    EXPECT_EQ(rs.environment.sets[0].ibl.node, b);
    EXPECT_EQ(rs.environment.sets[1].ibl.node, a);
    EXPECT_EQ(rs.environment.sets[3].ibl.node, a);
    for (const auto& m : log.messages()) EXPECT_EQ(m.text.find("cycle"), std::string::npos);
}

TEST_F(Roles, NoEnvironmentGivesBlackRolesAndDropsTheInstances) {
    ASSERT_TRUE(rs.updateEnvironment(imageDome(8), scene().createNode("sun", ""), changes));
    EXPECT_EQ(slots(), "xxLLxxxx");
    rs.resetEnvironment(changes);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rs.environment.roles[r], &rs.environment.sets[r].colorDome);
        EXPECT_EQ(rs.environment.sets[r].colorDome.scale, 0.0f);
        EXPECT_TRUE(rs.environment.sets[r].colorDome.node.isNull());
        EXPECT_EQ(rs.environment.sets[r].sunDisc.radius, 0.0f);
        EXPECT_EQ(rs.environment.sets[r].sunInstance, nullptr);
    }
    EXPECT_EQ(slots(), "--------");
    // A sun passed by the caller is still placed.
    Node sun = scene().createNode("sun", "");
    ASSERT_TRUE(rs.updateEnvironment(Node(), sun, changes));
    EXPECT_EQ(slots(), "-x-L-x-x");
    // Resetting the scene forgets the instances the sets pointed at.
    rs.reset(true);
    EXPECT_EQ(rs.environment.sets[1].sunInstance, nullptr);
}

TEST_F(Roles, SetSunsFollowTheSceneSunElseTheSky) {
    Node sky = scene().createNode("skyDome", "");
    ASSERT_TRUE(rs.updateEnvironment(sky, Node(), changes));
    for (int r = 0; r < 4; ++r) {
        const EnvironmentSet& set = rs.environment.sets[r];
        EXPECT_EQ(set.sunEmitter.node, sky) << r;
        EXPECT_EQ(set.sunEmitter.skyModel, &set.sky) << r;
    }
    Node sun = scene().createNode("sun", "");
    ASSERT_TRUE(scene().settings(false).input("sun").setNode(sun));
    EXPECT_EQ(rs.findSun(), sun);
    // The roles did not change: nothing is bound again until the rebind flag asks.
    ASSERT_TRUE(rs.updateEnvironment(sky, rs.findSun(), changes));
    EXPECT_EQ(rs.environment.sets[2].sunEmitter.node, sky);
    changes.flags[SceneChanges::kRebindEnvironment] = 1;
    ASSERT_TRUE(rs.updateEnvironment(sky, rs.findSun(), changes));
    for (int r = 0; r < 4; ++r) {
        const EnvironmentSet& set = rs.environment.sets[r];
        EXPECT_EQ(set.sunEmitter.node, sun) << r;
        EXPECT_EQ(set.sunEmitter.skyModel, &set.sky) << r;
        EXPECT_EQ(set.sunDisc.node, sun) << r;
    }
    // A colour dome with the scene's sun still colours that sun.
    Node color = scene().createNode("colorDome", "");
    changes.flags[SceneChanges::kRebindEnvironment] = 0;
    ASSERT_TRUE(rs.updateEnvironment(color, rs.findSun(), changes));
    EXPECT_EQ(rs.environment.sets[1].sunEmitter.node, sun);
    EXPECT_EQ(rs.environment.sets[1].sunEmitter.skyModel, &rs.environment.sets[1].colorDome);
    // Without any sun the colour dome's set suns are empty.
    ASSERT_TRUE(scene().settings(false).input("sun").setNode(Node()));
    EXPECT_TRUE(rs.findSun().isNull());
    changes.flags[SceneChanges::kRebindEnvironment] = 1;
    ASSERT_TRUE(rs.updateEnvironment(color, Node(), changes));
    EXPECT_TRUE(rs.environment.sets[1].sunEmitter.node.isNull());
    EXPECT_EQ(rs.environment.sets[1].sunEmitter.skyModel, nullptr);
}

}  // namespace
}  // namespace hl::korvel
