// Live-light groups: which group each light record and environment role ends up in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// Builds a scene in which lights are grouped in a fixed order: place the instances, give them
// records, declare the groups, then call assignLiveLightGroups. The results are read back as group
// indices from the light records and the environment roles, where -1 means no group.
class LiveLights : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        settings = sdk.settings(true);
        ASSERT_FALSE(settings.isNull());
        // The sun setting is cleared, so a test that wants a sun has to set one itself.
        ASSERT_TRUE(settings["sun"].setNode(Node()));
        live = sdk.createNode("liveLights", "live");
        ASSERT_TRUE(settings["liveLights"].setNode(live));
        rs.renderScene = sdk;
        rs.lighting.sdkScene = sdk;
        rs.freshBuild = 0;
    }

    // An emitter disk under `parent`, lit by the emitter node `light`.
    Instance* placeLight(const Node& parent, const Node& light) {
        Node leaf = sdk.createNode("disk", "");
        EXPECT_TRUE(leaf.parentTo(parent));
        // The instance receives a raw pointer, so the fixture owns the emitter. Holding it through
        // unique_ptr keeps its address fixed while the vector grows.
        emitters.push_back(std::make_unique<EmitterArea>(light));
        // The key is incremented first, so every placed light has its own, starting at 101.
        Instance* inst = rs.addInstance(parent.firstPathTo(leaf), ++key, rs.newDiskSurface(), -1,
                                        emitters.back().get(), nullptr, true, true);
        EXPECT_NE(inst, nullptr);
        return inst;
    }
    // Gives the placed lights their records: the first `lit` illuminate, the rest are passive.
    void makeRecords(const std::vector<Instance*>& placed, uint64_t lit) {
        // lit must not exceed the number of placed lights, because the unsigned subtraction would
        // wrap. With three placed and lit = 2, the first two point at lights[0] and lights[1] and
        // the third at passiveLights[0].
        ASSERT_TRUE(rs.createLightLists(lit, placed.size() - lit));
        for (uint64_t i = 0; i < placed.size(); ++i) {
            placed[i]->lightRecord =
                i < lit ? &rs.lighting.lights[i] : &rs.lighting.passiveLights[i - lit];
        }
    }
    // One group per list, holding its nodes.
    void declareGroups(const std::vector<std::vector<Node>>& groups) {
        // Groups are appended to those already declared, and a group's position in the input is
        // the index its lights receive. A test that wants to start over has to clear the input
        // first.
        for (const auto& members : groups) {
            korvel_sdk::Input group = live["groups"].appendElement();
            for (const Node& n : members) {
                ASSERT_TRUE(group.input("elements").appendElement().setNode(n));
            }
        }
    }
    // Every instance passed in must already have a record, since the pointer is followed without a
    // check.
    std::vector<int32_t> recordGroups(const std::vector<Instance*>& placed) {
        std::vector<int32_t> out;
        for (const Instance* inst : placed) out.push_back(inst->lightRecord->liveLightGroup);
        return out;
    }
    std::vector<int32_t> roleGroups() {
        std::vector<int32_t> out;
        for (const Environment* role : rs.environment.roles) out.push_back(role->lightGroup);
        return out;
    }

    korvel_sdk::Scene sdk;
    Node settings, live;
    Scene rs;
    std::vector<std::unique_ptr<EmitterArea>> emitters;
    uint64_t key = 100;
};

TEST_F(LiveLights, XformClaimsItsEmittersAndTheRestTakeTheRemainder) {
    Node lamps = sdk.createNode("xform", "lamps");
    Node other = sdk.createNode("xform", "other");
    Node light = sdk.createNode("emitter", "glow");
    Node unrelated = sdk.createNode("lambert", "paint");  // a type groups ignore
    const std::vector<Instance*> placed = {placeLight(lamps, light), placeLight(lamps, light),
                                           placeLight(other, light)};
    // Only two of the three instances get a record. The third stays without one to show that the
    // assignment copes with a null record.
    makeRecords({placed[0], placed[1]}, 2);
    declareGroups({{lamps, unrelated}});

    rs.assignLiveLightGroups();
    EXPECT_EQ(recordGroups({placed[0], placed[1]}), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(placed[2]->lightRecord, nullptr);  // no record: nothing to group
    // Nobody listed the roles: they take the remainder group 1.
    EXPECT_EQ(roleGroups(), (std::vector<int32_t>{1, 1, 1, 1}));
    // One declared group plus the remainder group that the roles opened.
    EXPECT_EQ(rs.lighting.liveLightGroupCount, 2u);
}

TEST_F(LiveLights, FirstGroupKeepsALightAndOnlyDifferentClaimsWarn) {
    Node lamps = sdk.createNode("xform", "lamps");
    Node light = sdk.createNode("emitter", "glow");
    Instance* inst = placeLight(lamps, light);
    makeRecords({inst}, 1);
    struct Case {
        const char* what;
        std::vector<std::vector<Node>> groups;
        std::string warning;  // empty: none
    };
    // The first case reaches the same light by two routes: group 0 claims it through the xform
    // above it, group 1 through its emitter node. It stays in group 0 and the second claim is
    // reported. Listing the same xform twice is not a conflict and stays silent.
    const Case cases[] = {
        {"emitter node in a later group",
         {{lamps}, {light}},
         "assigned to multiple Live Lights groups: " + std::string(light.displayName().buf()) +
             " (emitter)"},
        {"same xform twice", {{lamps}, {lamps}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(live["groups"].clearInputs());
        declareGroups(c.groups);
        // Both the record and the roles go back to -1, so the index checked below comes from this
        // case and not from the previous one.
        inst->lightRecord->liveLightGroup = -1;
        for (Environment* role : rs.environment.roles) role->lightGroup = -1;

        // The capture starts after the set-up, so it sees only what the assignment logs.
        korvel_test::LogCapture log;
        rs.assignLiveLightGroups();
        EXPECT_EQ(inst->lightRecord->liveLightGroup, 0);
        std::vector<std::string> warnings;
        for (const auto& m : log.messages()) {
            if (m.type == hl::LogType::Warning) warnings.push_back(m.text);
        }
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        }
    }
}

TEST_F(LiveLights, EnvironmentAndSunElementsAndAFullyGroupedScene) {
    Node sun = sdk.createNode("sun", "sun");
    Node dome = sdk.createNode("colorDome", "dome");
    ASSERT_TRUE(settings["sun"].setNode(sun));
    // This has to run before the sun's instance is fetched from the environment set below.
    ASSERT_TRUE(rs.updateEnvironment(dome, sun, SceneChanges()));
    Node lamps = sdk.createNode("xform", "lamps");
    Instance* lamp = placeLight(lamps, sdk.createNode("emitter", ""));
    Instance* sunInstance = rs.environment.sets[1].sunInstance;
    ASSERT_NE(sunInstance, nullptr);
    // The sun's instance gets a light record just like a placed lamp, which lets its group be read
    // back the same way.
    makeRecords({lamp, sunInstance}, 2);
    // Group 1 lists the sun and the dome. The sun's record takes 1 through the sun node, and all
    // four roles take 1 as well, so every light and role is claimed.
    declareGroups({{lamps}, {sun, dome}});

    rs.assignLiveLightGroups();
    EXPECT_EQ(recordGroups({lamp, sunInstance}), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(roleGroups(), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(rs.lighting.liveLightGroupCount, 2u);  // nothing left for a remainder group
}

TEST_F(LiveLights, PassiveRecordsStayOutOfTheRemainderAndNoGroupsMeansNone) {
    Node lamps = sdk.createNode("xform", "lamps");
    Node spare = sdk.createNode("xform", "spare");
    Node light = sdk.createNode("emitter", "glow");
    const std::vector<Instance*> placed = {placeLight(lamps, light), placeLight(spare, light),
                                           placeLight(spare, light)};
    makeRecords(placed, 2);  // the third is passive

    // Without declared groups there is no remainder either: records and roles keep -1 and the
    // count is 0.
    rs.assignLiveLightGroups();  // no groups declared
    EXPECT_EQ(recordGroups(placed), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(roleGroups(), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_EQ(rs.lighting.liveLightGroupCount, 0u);

    declareGroups({{lamps}});
    rs.assignLiveLightGroups();
    // The first light is claimed through lamps. The lit one under spare falls into remainder group
    // 1, while the passive one under the same xform keeps -1.
    EXPECT_EQ(recordGroups(placed), (std::vector<int32_t>{0, 1, -1}));
    EXPECT_EQ(rs.lighting.liveLightGroupCount, 2u);
}

}  // namespace
}  // namespace hl::korvel
