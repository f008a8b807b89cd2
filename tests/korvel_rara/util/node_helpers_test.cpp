/*
 * Checks the helpers that stand between Rara's scene and the engine: node naming and creation,
 * path hashing, rotation matrices, colour conversion, display lookups and plug change records.
 * Tests that need scene objects run on the shell fixture, which makes nodes and plugs in the host,
 * while the maths and colour tests need no host. Engine nodes go into a scene and are remembered
 * in a handle map, so the later checks of the naming test depend on the nodes it created earlier.
 */
#include "events/node_helpers.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "events/plug_change.h"
#include "hl/hash.h"
#include "korvel_sdk/color_config.h"
#include "shell_fixture.h"
#include "util/names.h"

using namespace hl::korvel_rara;
namespace fs = std::filesystem;

namespace {

class NodeHelpersTest : public shell_test::ShellTest {};

using Mat3 = hl::math::Mat3d;

// The sums are accumulated in place, so this relies on a default-constructed Mat3 being all zeros.
Mat3 product(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r(i, j) += a(i, k) * b(k, j);
    return r;
}

// Walks the nine elements by flat index. The small tolerance absorbs the rounding of two chained
// products, and the label tells which rotation order failed.
void expectNear(const Mat3& a, const Mat3& b, const char* what) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << what << " element " << i;
}

}  // namespace

TEST_F(NodeHelpersTest, NamesCreateFindAndReuseEngineNodes) {
    hl::korvel_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs());
    HandleNodeMap map;
    const MObjectHandle spaced(node("transform", "a:b:c"));
    const MObjectHandle plain(node("transform", "chair1"));
    // With true the colons of a namespaced name become underscores; with false the name is kept as
    // Rara has it. An invalid handle gives an empty name in place of an error.
    EXPECT_STREQ(dagPathNodeName(spaced, true).buf(), "a_b_c");
    EXPECT_STREQ(dagPathNodeName(spaced, false).buf(), "a:b:c");
    EXPECT_TRUE(dagPathNodeName(MObjectHandle(), true).isEmpty());

    // Creation also records the node in the map, which is why the lookup below succeeds without an
    // explicit insert. The display name keeps just the part after the last colon.
    hl::korvel_sdk::Node made = createNode(scene, map, "color", spaced);
    ASSERT_FALSE(made.isNull());
    EXPECT_STREQ(made.name().buf(), "a_b_c");
    EXPECT_STREQ(made.displayName().buf(), "c");
    EXPECT_EQ(lookupNode(map, spaced).impl(), made.impl());
    // The search is given the Rara path, yet it must reach the node stored as a_b_c, so the bar
    // and the colons are dealt with before the names are compared.
    EXPECT_EQ(findNode(scene, "|a:b:c").impl(), made.impl());

    hl::korvel_sdk::Node second = createNode(scene, map, "color", plain.object());
    EXPECT_STREQ(second.name().buf(), "chair1");
    // a node already mapped is reused whatever type is asked for; another is created
    EXPECT_EQ(nodeFor(scene, map, spaced, "checker").impl(), made.impl());
    const MObjectHandle third(node("transform", "lamp"));
    hl::korvel_sdk::Node lamp = nodeFor(scene, map, third, "color");
    EXPECT_STREQ(lamp.name().buf(), "lamp");
    EXPECT_EQ(lookupNode(map, third).impl(), lamp.impl());
    EXPECT_TRUE(findNode(scene, "missing").isNull());
}

TEST_F(NodeHelpersTest, TwoPathsToOneInstancedNodeHashApart) {
    const MObject a = dag("transform", "a");
    const MObject b = dag("transform", "b");
    const MObject shape = dag("mesh", "shape", a);
    // Giving the shape a second parent makes it one node with two paths, |a|shape and |b|shape.
    ASSERT_EQ(rara_host::addParent(shape, b), MS::kSuccess);
    MDagPathArray paths;
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    ASSERT_EQ(paths.length(), 2u);
    EXPECT_NE(hashDagPath(paths[0]), hashDagPath(paths[1]));
    // The hash covers the text of the full path, here 8 characters. The node name holds only the
    // last segment, so it cannot tell the instances apart.
    EXPECT_EQ(hashDagPath(paths[0]), hl::hash("|a|shape", 8));
    EXPECT_STREQ(dagPathNodeName(paths[1], true).buf(), "shape");
}

TEST(EulerToMatrix, OrdersComposeTheirRotations) {
    // Three different non-zero angles are used so that a wrong rotation order gives a visibly
    // different matrix.
    const double x = 0.3, y = -0.7, z = 1.1;
    const Mat3 rx = eulerToMatrix(x, 0, 0), ry = eulerToMatrix(0, y, 0),
               rz = eulerToMatrix(0, 0, z);
    // These signs pin the row-vector layout, in which the leftmost matrix of a product is applied
    // first. That is why order xyz equals rx times ry times rz.
    EXPECT_NEAR(rx(1, 2), std::sin(x), 1e-15);
    EXPECT_NEAR(ry(0, 2), -std::sin(y), 1e-15);
    EXPECT_NEAR(rz(0, 1), std::sin(z), 1e-15);
    const Mat3 xyz = product(product(rx, ry), rz);
    // An order that is not recognised falls back to xyz. Matching is case sensitive: "XZY" gives
    // the xyz result and not the one for "xzy".
    for (const char* order : {"xyz", "abc", "XZY", ""})
        expectNear(eulerToMatrix(x, y, z, order), xyz, order);
    expectNear(eulerToMatrix(x, y, z), xyz, "none");
    const struct {
        const char* order;
        Mat3 expected;
    } cases[] = {
        {"xzy", product(product(rx, rz), ry)}, {"yxz", product(product(ry, rx), rz)},
        {"yzx", product(product(ry, rz), rx)}, {"zxy", product(product(rz, rx), ry)},
        {"zyx", product(product(rz, ry), rx)},
    };
    for (const auto& c : cases) expectNear(eulerToMatrix(x, y, z, c.order), c.expected, c.order);
}

TEST(RgbToHsl, TableOfColours) {
    // Hue is in degrees, saturation and lightness are fractions. White has no spread between its
    // channels, so its hue and saturation are both 0. Magenta's hue of -60 becomes 300.
    const struct {
        double r, g, b, h, s, l;
    } cases[] = {
        {1, 1, 1, 0, 0, 1},     {1, 0, 0, 0, 1, 0.5},
        {0, 0, 1, 240, 1, 0.5}, {0.2, 0.1, 0.1, 0, 0.1 / 1.7, 0.15},
        {0, 1, 0, 120, 1, 0.5}, {1, 0, 1, 300, 1, 0.5},  // a negative hue wraps
    };
    for (const auto& c : cases) {
        const hl::math::HslT<double> hsl = rgbToHsl(c.r, c.g, c.b);
        EXPECT_NEAR(hsl.h, c.h, 1e-9) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hsl.s, c.s, 1e-9) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hsl.l, c.l, 1e-9) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(DisplayViewColorSpace, AnswersFromTheConfigurationInUse) {
    // The process id keeps test runs going on at the same time from writing the same file.
    const fs::path file =
        fs::temp_directory_path() / ("rara_display_" + std::to_string(::getpid()) + ".ocio");
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before it is loaded.
    std::ofstream(file) << "ocio_profile_version: 2\n"
                           "roles:\n  default: lin\n  scene_linear: lin\n"
                           "file_rules:\n  - !<Rule> {name: Default, colorspace: lin}\n"
                           "displays:\n  testDisplay:\n"
                           "    - !<View> {name: testView, colorspace: shown}\n"
                           "active_displays: []\nactive_views: []\n"
                           "colorspaces:\n  - !<ColorSpace>\n    name: lin\n"
                           "  - !<ColorSpace>\n    name: shown\n";
    hl::korvel_sdk::ColorConfig::loadOcioConfig(file.string().c_str());
    EXPECT_STREQ(displayViewColorSpace("testDisplay", "testView").buf(), "shown");
    // Both the display and the view have to be known; one wrong name is enough for an empty
    // answer.
    EXPECT_TRUE(displayViewColorSpace("testDisplay", "other").isEmpty());
    EXPECT_TRUE(displayViewColorSpace("nowhere", "testView").isEmpty());
    EXPECT_TRUE(displayViewColorSpace("", "").isEmpty());
    // The configuration is set through a static call and would outlast this test, so it is
    // replaced before its file is removed.
    hl::korvel_sdk::ColorConfig::loadOcioConfig("");
    fs::remove(file);
}

TEST_F(NodeHelpersTest, PlugChangesRecordBothEnds) {
    const MObject source = node("lambert", "src");
    const MObject group = node("shadingEngine", "group");
    // A sparse index of 3 shows that the record takes the logical index of the element and not its
    // position among existing elements.
    const MPlug member = plug(group, "dagSetMembers").elementByLogicalIndex(3);
    const PlugChange made =
        makePlugChange(PlugChange::ConnectionMade, member, plug(source, "message"));
    EXPECT_EQ(made.kind, PlugChange::ConnectionMade);
    EXPECT_EQ(made.index, 3);
    EXPECT_EQ(made.node.object(), group);
    EXPECT_EQ(made.otherNode.object(), source);
    // An element plug reports the attribute of its array, so the index has to be carried
    // separately in the record.
    EXPECT_EQ(made.attribute.object(), member.attribute());
    EXPECT_STREQ(made.plugName.buf(), "group.dagSetMembers[3]");
    EXPECT_STREQ(made.otherPlugName.buf(), "src.message");

    // Setting a value has only one end. The null second plug must leave the other node invalid and
    // its name empty.
    const PlugChange set =
        makePlugChange(PlugChange::AttributeSet, plug(source, "diffuse"), MPlug());
    EXPECT_TRUE(set.otherPlug.isNull());
    EXPECT_FALSE(set.otherNode.isValid());
    EXPECT_TRUE(set.otherPlugName.isEmpty());
    EXPECT_STREQ(set.plugName.buf(), "src.diffuse");
}
