// Material preparation before a render: the order, the emitters' view of the scene, the random
// identifier colours, the environment roles' suns and dome areas, and the developer summary.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/scene/scene.h"
#include "placed_camera.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

constexpr double kPi = 3.14159265358979323846;

// A lambert that notes when it was prepared and whether the compositions were prepared then.
struct RecordingLambert : MaterialLambert {
    // Keeps references to the log and to the list of compositions, so both must outlive the
    // object, and compositions added to the list later are still seen by prepare.
    RecordingLambert(int label, std::vector<int>& log,
                     const std::vector<const Material*>& compositions)
        : MaterialLambert(Node()), label(label), log(log), compositions(compositions) {}
    void prepare() override {
        // The base class runs first so that the object really ends up prepared, which the test
        // checks for every entry in the list.
        MaterialLambert::prepare();
        log.push_back(label);
        // Looks at each composition at the moment this lambert is prepared. Once the flag is set
        // it stays set, so one early composition is enough to fail the test.
        for (const Material* c : compositions) sawCompositionPrepared |= c->isPrepared();
    }
    int label;
    std::vector<int>& log;
    const std::vector<const Material*>& compositions;
    bool sawCompositionPrepared = false;
};

class MaterialPrep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        // Clears the sun in the settings, so tests start without one and set their own where they
        // need it.
        ASSERT_TRUE(sdk.settings(true)["sun"].setNode(Node()));
        rs.renderScene = sdk;
        // The lighting keeps its own handle to the SDK scene, so it is set alongside the one in
        // the core scene.
        rs.lighting.sdkScene = sdk;
    }
    korvel_sdk::Scene sdk;
    Scene rs;
};

TEST_F(MaterialPrep, OthersLastEntryFirstThenCompositions) {
    std::vector<int> order;
    std::vector<const Material*> compositions;
    MaterialComposition early(sdk.createNode("blendMaterial", ""));
    MaterialComposition late(sdk.createNode("blendMaterial", ""));
    compositions = {&early, &late};
    std::vector<std::unique_ptr<RecordingLambert>> plain;
    // Each label is the index the lambert takes in the material list: 0 and 9 are reserved slots,
    // while 10 and 11 are the first two places after the ten reserved ones.
    for (int label : {0, 9, 10, 11}) {
        plain.push_back(std::make_unique<RecordingLambert>(label, order, compositions));
    }
    rs.materials[0] = plain[0].get();
    rs.materials[9] = plain[1].get();
    rs.materials[5] = &early;  // a composition in a reserved slot takes part too
    rs.materials.push_back(plain[2].get());
    rs.materials.push_back(plain[3].get());
    rs.materials.push_back(&late);
    for (Material* m : rs.materials) m->dirty = true;

    rs.prepareMaterials();
    // Plain materials are prepared from the highest index down. The composition at index 12 comes
    // after all of them despite being last in the list, and so does the one in slot 5.
    EXPECT_EQ(order, (std::vector<int>{11, 10, 9, 0}));
    for (const auto& m : plain) EXPECT_FALSE(m->sawCompositionPrepared) << m->label;
    for (const Material* m : rs.materials) {
        EXPECT_TRUE(m->isPrepared());
        EXPECT_FALSE(m->dirty);
    }
    rs.materials.size = 10;  // the list does not own the test's materials
    // The fixture's scene outlives this test body, so slots that point at local materials are set
    // back before those are destroyed.
    for (uint64_t i = 0; i < 10; ++i) rs.materials[i] = &rs.defaultMaterial;
}

TEST_F(MaterialPrep, EmittersSeeTheBoundingSphereAndTheCameraDistance) {
    korvel_test::PlacedCamera rig;
    rig.place(rs.thinLensCamera);
    ASSERT_EQ(rs.activeCamera, &rs.thinLensCamera);
    rs.lighting.sphereCenter[0] = 1;
    rs.lighting.sphereCenter[1] = -2;
    rs.lighting.sphereCenter[2] = 0.5;
    rs.lighting.sphereRadius = 3;
    EmitterArea glow(sdk.createNode("emitter", "glow"));
    // Emitters take part from any slot, reserved ones included.
    rs.materials[4] = &glow;

    rs.prepareMaterials();
    EXPECT_EQ(glow.sceneCenter[0], 1.0);
    EXPECT_EQ(glow.sceneCenter[1], -2.0);
    EXPECT_EQ(glow.sceneCenter[2], 0.5);
    EXPECT_EQ(glow.sceneRadius, 3.0);
    // One over the area of a disk with the radius of the bounding sphere: 1 / (pi * 3 * 3), about
    // 0.0354.
    EXPECT_NEAR(glow.sceneDiskDensity, 1.0 / (kPi * 9.0), 1e-15);
    EXPECT_FLOAT_EQ(glow.sceneDiagonal, 5.0);
    EXPECT_TRUE(glow.isPrepared());
    // The emitter is a local and ends with this test, while the list lives on in the fixture.
    rs.materials[4] = &rs.defaultMaterial;
}

TEST_F(MaterialPrep, BlackIdColoursBecomeStableColoursOfTheNodeName) {
    // Builds a new core scene for each call, so equal colours cannot come from state left by an
    // earlier call. The material is destroyed before the scene, which is why the list is cut back
    // to its ten reserved entries first.
    auto colourOf = [](const Node& node, float alpha) {
        Scene scene;
        MaterialLambert m(node);
        // Black with a non-zero alpha asks for a generated colour. With alpha 0 the black is left
        // as it is, as the last check of this test shows.
        m.idColor[0] = m.idColor[1] = m.idColor[2] = 0;
        m.idColor[3] = alpha;
        scene.materials.push_back(&m);
        scene.prepareMaterials();
        scene.materials.size = 10;
        return std::vector<float>(m.idColor, m.idColor + 4);
    };
    Node paint = sdk.createNode("lambert", "paint");
    korvel_sdk::Scene other;
    ASSERT_TRUE(other.loadDefs(""));
    Node samePaint = other.createNode("lambert", "paint");
    Node varnish = sdk.createNode("lambert", "varnish");

    const std::vector<float> first = colourOf(paint, 1);
    // Generated channels lie in the range from 0.025 up to but not including 0.875, so a generated
    // colour is never black and would not be replaced once more.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(first[c], 0.025f);
        EXPECT_LT(first[c], 0.875f);
    }
    EXPECT_EQ(first[3], 1.0f);
    EXPECT_EQ(colourOf(paint, 1), first);      // every render
    EXPECT_EQ(colourOf(samePaint, 1), first);  // the name alone decides
    EXPECT_NE(colourOf(varnish, 1), first);
    EXPECT_EQ(colourOf(paint, 0), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(MaterialPrep, RolesShareTheIlluminationSunOfTheSameNode) {
    Node sun = sdk.createNode("sun", "sun");
    Node dome = sdk.createNode("colorDome", "dome");
    ASSERT_TRUE(sdk.settings(true)["sun"].setNode(sun));
    // Gives the set at index 1 its sun instance, the one the other roles are expected to take
    // over.
    ASSERT_TRUE(rs.updateEnvironment(dome, sun, SceneChanges()));
    Instance* lit = rs.environment.sets[1].sunInstance;
    ASSERT_NE(lit, nullptr);

    rs.resolveEnvironmentRoles();
    // All four roles must point to the same instance, since their suns come from the same node.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rs.environment.roles[r]->sunInstance, lit) << r;

    // A role whose sun comes from another node keeps its own instance.
    rs.environment.sets[2].sunEmitter.update(sdk.createNode("sun", "other"));
    rs.resolveEnvironmentRoles();
    EXPECT_EQ(rs.environment.roles[2]->sunInstance, rs.environment.sets[2].sunInstance);
    EXPECT_NE(rs.environment.roles[2]->sunInstance, lit);
    EXPECT_EQ(rs.environment.roles[3]->sunInstance, lit);
}

TEST_F(MaterialPrep, DomeRecordsOfThreeRolesGetTheSphereArea) {
    // Must come before the loop, which stores pointers to four light records.
    ASSERT_TRUE(rs.createLightLists(4, 0));
    Node top = sdk.createNode("xform", "top");
    Node leaf = sdk.createNode("disk", "");
    ASSERT_TRUE(leaf.parentTo(top));
    for (int r = 0; r < 4; ++r) {
        Instance* dome = rs.addInstance(top.firstPathTo(leaf), uint64_t(r + 1), rs.newDiskSurface(),
                                        -1, nullptr, nullptr, true, true);
        ASSERT_NE(dome, nullptr);
        dome->lightRecord = &rs.lighting.lights[r];
        rs.environment.sets[r].domeInstance = dome;
    }
    struct Case {
        double radius;
        float area;
        float inverseArea;
    };
    // The area is that of a sphere: 4 * pi * 2 * 2 = 16 * pi, about 50.27. The inverse is taken
    // from the area already rounded to float, and the expected value repeats that rounding so that
    // the exact comparison holds. The small radius gives about 1.26e-25, which is under the limit.
    const Case cases[] = {
        {2.0, float(16.0 * kPi), float(1.0 / float(16.0 * kPi))},
        {1e-13, float(4.0 * kPi * 1e-26), 0.0f},  // area below 1e-24: no inverse
    };
    // The records are reused, so the second case also shows that the inverse left by the first is
    // overwritten with 0.
    for (const Case& c : cases) {
        rs.lighting.sphereRadius = c.radius;
        rs.resolveEnvironmentRoles();
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(rs.lighting.lights[r].area, c.area) << r;
            EXPECT_EQ(rs.lighting.lights[r].inverseArea, c.inverseArea) << r;
        }
        EXPECT_EQ(rs.lighting.lights[3].area, 0.0f);  // refraction's dome is left alone
    }
    // Takes back the pointers set by hand above, so the sets do not keep instances they did not
    // create.
    for (int r = 0; r < 4; ++r) rs.environment.sets[r].domeInstance = nullptr;
}

TEST_F(MaterialPrep, StatisticsListShapesFromTwoAndInstancesFromTen) {
    auto lines = [this] {
        korvel_test::LogCapture log;
        rs.logCompileStatistics();
        std::vector<std::string> out;
        for (const auto& m : log.messages()) {
            EXPECT_EQ(m.type, hl::LogType::Info);
            out.push_back(m.text);
        }
        return out;
    };
    // An empty scene already has 2 intersector and 10 instance slots. They count in the first two
    // numbers but are neither listed nor added to the totals.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Scene Data:", "  Num Intersectors: 2", "  Num Instances:    10",
                           "  Intersectors:", "  Instances:", "  Total Elements Intersectors: 0",
                           "  Total Elements Instances:    0"}));

    Node top = sdk.createNode("xform", "top");
    Node leaf = sdk.createNode("disk", "");
    ASSERT_TRUE(leaf.parentTo(top));
    DiskSurface* a = rs.newDiskSurface();
    DiskSurface* b = rs.newDiskSurface();
    rs.freshBuild = 1;
    // The first shape is used twice, so two shapes at indices 2 and 3 serve three instances at 10,
    // 11 and 12.
    for (Intersector* x : {static_cast<Intersector*>(a), static_cast<Intersector*>(b),
                           static_cast<Intersector*>(a)}) {
        ASSERT_NE(rs.addInstance(top.firstPathTo(leaf), 1, x, -1, nullptr, nullptr, true, true),
                  nullptr);
    }
    // Leaves a gap at 11. The instance count stays 13 because it counts slots, but the listing
    // skips the gap and the total drops to 2. Shape 2 stays listed, as instance 10 still uses it.
    rs.removeInstance(11);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "Scene Data:", "  Num Intersectors: 4", "  Num Instances:    13",
                  "  Intersectors:", "    2: elems: 1", "    3: elems: 1",
                  "  Instances:", "    10: elems: 1", "    12: elems: 1",
                  "  Total Elements Intersectors: 2", "  Total Elements Instances:    2"}));
}

}  // namespace
}  // namespace hl::korvel
