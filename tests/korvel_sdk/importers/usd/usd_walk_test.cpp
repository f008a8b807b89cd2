/*
 * Feeds small stages, written as usda text, through the import walk and checks the nodes, links,
 * log lines and progress values it leaves. A test builds a Walk on its text, puts in place what
 * must exist before the walk (a log capture, entries in the material map), calls run() and then
 * looks nodes up by id. A transform node's id is the root id and the prim path joined by
 * underscores with _xf at the end, so /World/Geo under car_usd becomes car_usd_World_Geo_xf.
 * Prototype nodes are named by primNodeName instead, so their expected ids are computed through
 * the same helper the fixture uses.
 */
#include <string>
#include <vector>

#include "../../os_test_support.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/korvel_sdk.h"
#include "usd_walk_fixture.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk::importers;

// Visits the topmost instances below a prim, depth first. An instance is reported but not entered,
// since its content belongs to its prototype, and the prim passed in is not tested itself.
template <class Visit>
void forEachInstance(const usd::Prim& prim, Visit visit) {
    for (const usd::Prim& child : prim.children()) {
        if (child.isInstance())
            visit(child);
        else
            forEachInstance(child, visit);
    }
}

// One stage holds the cases side by side: nested transforms, a material with a child, a carrier
// prim, an inactive prim and a Scope with a transform inside.
TEST(UsdWalk, EveryTransformablePrimGetsAnXformNode) {
    Walk w(
        "#usda 1.0\n"
        "def Xform \"World\" { def Xform \"Geo\" { def Xform \"Body\" (\n"
        "  ) { double3 xformOp:translate = (1, 2, 3)\n"
        "      uniform token[] xformOpOrder = [\"xformOp:translate\"] } }\n"
        "  def Scope \"Looks\" { def Material \"M\" { def Xform \"Hidden\" {} } }\n"
        "  def Xform \"korvel_postprocess_data\" { def Xform \"Inner\" {} }\n"
        "  def Xform \"Gone\" (active = false) {}\n"
        "  def Scope \"S\" { def Xform \"UnderScope\" {} }\n"
        "}\n");
    w.run();
    // Whole child lists are compared, here and below, so an extra child or a changed order fails
    // as well as a missing one.
    EXPECT_EQ(w.childIds("car_usd"), std::vector<std::string>{"car_usd_World_xf"});
    // Scope S gets no node of its own: UnderScope moves up to World's node, while the S stays in
    // its id.
    EXPECT_EQ(w.childIds("car_usd_World_xf"),
              (std::vector<std::string>{"car_usd_World_Geo_xf", "car_usd_World_S_UnderScope_xf"}));
    EXPECT_EQ(w.childIds("car_usd_World_Geo_xf"),
              std::vector<std::string>{"car_usd_World_Geo_Body_xf"});
    Node body = w.scene.findNode("car_usd_World_Geo_Body_xf");
    ASSERT_TRUE(body);
    EXPECT_EQ(str(body.displayName()), "Body");
    // The translation sits in row 3 of the matrix, so (1, 2, 3) is read back from m(3, 0), m(3, 1)
    // and m(3, 2).
    const Mat4 m = firstStep(body, "xform").asMat4();
    EXPECT_EQ(m(3, 0), 1.0);
    EXPECT_EQ(m(3, 1), 2.0);
    EXPECT_EQ(m(3, 2), 3.0);
    // Materials, the carriers and inactive prims make nothing, nor do their children.
    for (const char* name :
         {"car_usd_World_Looks_M_Hidden_xf", "car_usd_World_korvel_postprocess_data_xf",
          "car_usd_World_korvel_postprocess_data_Inner_xf", "car_usd_World_Gone_xf"})
        EXPECT_FALSE(w.scene.findNode(name)) << name;

    // A second import under the same root id reuses the xform nodes and links nothing twice.
    const uint64_t count = w.scene.nodeCount();
    // Passing w.scene makes this Walk start from the scene already imported into, not from a clone
    // of the definitions. The second stage has no Body, yet the last check expects the first
    // import's Body to stay linked under Geo.
    Walk again("#usda 1.0\ndef Xform \"World\" { def Xform \"Geo\" {} }\n", &w.scene);
    again.run();
    EXPECT_EQ(w.scene.nodeCount(), count);
    EXPECT_EQ(w.childIds("car_usd"), std::vector<std::string>{"car_usd_World_xf"});
    EXPECT_EQ(w.childIds("car_usd_World_Geo_xf"),
              std::vector<std::string>{"car_usd_World_Geo_Body_xf"});
}

// A and B are instanceable and reference the same prim, so USD composes a single prototype for
// both. Wheel itself is no instance and is walked as an ordinary transform.
TEST(UsdWalk, InstancesHangOnTheirPrototypesNode) {
    Walk w(
        "#usda 1.0\n"
        "def Xform \"Wheel\" { def Xform \"Hub\" {} }\n"
        "def Xform \"A\" (instanceable = true references = </Wheel>) {}\n"
        "def Xform \"B\" (instanceable = true references = </Wheel>) {}\n");
    w.run();
    ASSERT_EQ(w.context.stage->prototypes().size(), 1u);
    // The stage chooses the prototype's name, so the expected id is taken from the stage rather
    // than written out.
    const std::string proto = str(primNodeName(w.context.stage->prototypes()[0]));
    EXPECT_EQ(w.childIds("car_usd_A_xf"), std::vector<std::string>{proto});
    EXPECT_EQ(w.childIds("car_usd_B_xf"), std::vector<std::string>{proto});
    // The prototype's own content was walked once, below its node.
    EXPECT_EQ(w.childIds(proto.c_str()).size(), 1u);
}

// Which prototype comes first is the stage's choice, so the names expected in the log are worked
// out from the actual order.
TEST(UsdWalk, InstanceOfAPrototypeNotYetMadeIsLogged) {
    // The first prototype holds an instance of the second, whose node comes later.
    Walk w(
        "#usda 1.0\n"
        "def Xform \"Small\" { def Xform \"Leaf\" {} }\n"
        "def Xform \"Big\" { def Xform \"S\" (instanceable = true references = </Small>) {} }\n"
        "def Xform \"B1\" (instanceable = true references = </Big>) {}\n"
        "def Xform \"S1\" (instanceable = true references = </Small>) {}\n");
    const std::vector<usd::Prim> prototypes = w.context.stage->prototypes();
    // The instances inside a prototype whose own prototype the driver's loop reaches later.
    std::vector<std::string> later;
    // With the order Big, Small, i = 0 finds the instance S inside Big and j = 1 matches Small, so
    // Small's name is noted. An earlier prototype needs no entry, because the driver has made its
    // node by then.
    for (size_t i = 0; i < prototypes.size(); ++i) {
        forEachInstance(prototypes[i], [&](const usd::Prim& instance) {
            for (size_t j = i + 1; j < prototypes.size(); ++j)
                if (prototypes[j] == instance.prototype())
                    later.push_back(str(primNodeName(prototypes[j])));
        });
    }
    // With the order reversed the list would be empty and the loop over the log lines would pass
    // without checking anything.
    ASSERT_FALSE(later.empty()) << "the fixture must nest a later prototype";
    LogCapture log;
    w.run();
    for (const std::string& name : later)
        EXPECT_TRUE(log.contains("USD: Failed to find proto node " + name)) << name;
    // Outside the prototypes every prototype node exists.
    const std::string small =
        str(primNodeName(w.context.stage->primAtPath(usd::SdfPath("/S1")).prototype()));
    // S1 is read from the pseudo root, after the driver has made a node for each prototype, so its
    // link succeeds.
    EXPECT_EQ(w.childIds("car_usd_S1_xf"), std::vector<std::string>{small});
}

// The expected count includes the pseudo root, which the fixture analyses too. The loop therefore
// starts at 1 and writes one prim fewer: 149 prims for 150.
TEST(UsdWalk, ProgressCadenceFollowsThePrimCount) {
    for (int prims : {150, 50}) {
        std::string usda = "#usda 1.0\n";
        for (int i = 1; i < prims; ++i) usda += "def \"p" + std::to_string(i) + "\" {}\n";
        Walk w(usda);
        w.run();
        EXPECT_EQ(w.context.primCount, double(prims));
        std::vector<double> expected;
        // Above 100 prims a value is expected at every tenth prim, otherwise at each one: 150
        // prims give 15 values from 10/150 to 1, and 50 prims give 50 values from 1/50 to 1. The
        // doubles are compared exactly.
        const int step = prims > 100 ? 10 : 1;
        for (int done = step; done <= prims; done += step) expected.push_back(double(done) / prims);
        EXPECT_EQ(w.progress.values, expected) << prims;
    }
}

TEST(UsdWalk, UnsupportedSchemasAreLogged) {
    Walk w(
        "#usda 1.0\n"
        "def Xform \"World\" {\n"
        "  def Cone \"Tip\" {}\n"
        "  def CylinderLight \"Tube\" {}\n"
        "}\n");
    // The capture has to start before run(), which is when the messages are written.
    LogCapture log;
    w.run();
    EXPECT_TRUE(log.contains("USD: Cone primitive is not currently supported."));
    // The light is named by the root id and its path with slashes, not by the underscored node id.
    EXPECT_TRUE(
        log.contains("USD: USD: cylinder light 'car_usd/World/Tube' is not yet supported."));
    // Both are transformable: their xform nodes exist, with nothing in them.
    EXPECT_TRUE(w.childIds("car_usd_World_Tip_xf").empty());
    EXPECT_TRUE(w.childIds("car_usd_World_Tube_xf").empty());
}

// The attribute's text passes through two levels of escaping. Four backslashes and an n here are
// two and an n in the usda text, so the importer receives a backslash and an n in place of a line
// break.
TEST(UsdWalk, XformTakesRenderFlagsAndSubdivisionFromItsText) {
    Walk w(
        "#usda 1.0\n"
        "def Xform \"World\" { string korvel_ksa = \"renderFlags f1:\\\\n  .displayName = "
        "\\\"a\\\";"
        "\\\\nrenderFlags f2:\\\\n  .displayName = \\\"b\\\";\\\\nsubdivision sd:\\\\n"
        "  .displayName = \\\"c\\\";\\\\n\" }\n");
    w.run();
    Node xf = w.scene.findNode("car_usd_World_xf");
    ASSERT_TRUE(xf);
    // The text defines two renderFlags nodes, f1 and f2, and the later one ends up connected.
    EXPECT_EQ(str(xf.input("renderFlags").asNode().id()), "f2");
    EXPECT_EQ(str(xf.input("subdivision").asNode().id()), "sd");
}

TEST(UsdWalk, BoundMaterialIsSetOnceDownTheHierarchy) {
    Walk w(
        "#usda 1.0\n"
        "def Xform \"World\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
        "  rel material:binding = </World/Looks/A>\n"
        "  def Xform \"Body\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
        "    rel material:binding = </World/Looks/A> }\n"
        "  def Xform \"Door\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
        "    rel material:binding = </World/Looks/B> }\n"
        "  def Scope \"Looks\" { def Material \"A\" {} def Material \"B\" {} }\n"
        "}\n");
    Node a = w.scene.createNode("lambert", "matA");
    Node b = w.scene.createNode("lambert", "matB");
    // The map is filled before the walk, keyed by the root id and the prim path with slashes, so
    // the bindings resolve to these two lambert nodes.
    w.context.materials.set("car_usd/World/Looks/A", a);
    w.context.materials.set("car_usd/World/Looks/B", b);
    w.run();
    EXPECT_EQ(w.scene.findNode("car_usd_World_xf").input("material").asNode(), a);
    // Body is bound to A, which World's node already carries, so its own input stays empty. Door
    // is bound to B, which differs from World's, and gets its own connection.
    EXPECT_FALSE(w.scene.findNode("car_usd_World_Body_xf").input("material").asNode());
    EXPECT_EQ(w.scene.findNode("car_usd_World_Door_xf").input("material").asNode(), b);
}

}  // namespace
}  // namespace korvel_usd_import_test
