/*
 * Checks which sizes and flags a host creator node hands to an engine primitive. Each test sets
 * plugs on a creator, runs setPrimitiveInputs on a fresh engine node and reads its inputs back.
 * Where little or nothing should be written, the node's hash taken before the call shows whether
 * the node changed.
 */
#include <string>

#include "exporter_fixture.h"
#include "extensions/extend_rara_nodes.h"

namespace {

class PrimitivesTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // the extended primitives.
        ASSERT_EQ(hl::korvel_rara::extendPrimitives(), MS::kSuccess);
    }
    hl::korvel_sdk::Node primitive(const char* type, const MObject& creator) {
        hl::korvel_sdk::Node node = scene().createNode(type, "", "");
        // EXPECT, because ASSERT only compiles in a void function; a failed creation is recorded
        // with its type and the helper goes on.
        EXPECT_TRUE(node) << type;
        MFnDependencyNode fn(creator);
        hl::korvel_rara::setPrimitiveInputs(node, fn);
        return node;
    }
};

TEST_F(PrimitivesTest, EachEngineTypeTakesItsCreatorsSizes) {
    const MObject cube = node("polyCube", "cube");
    ASSERT_EQ(plug(cube, "width").setValue(2.0f), MS::kSuccess);
    ASSERT_EQ(plug(cube, "height").setValue(3.0f), MS::kSuccess);
    ASSERT_EQ(plug(cube, "depth").setValue(4.0f), MS::kSuccess);
    const MObject plane = node("polyPlane", "plane");
    ASSERT_EQ(plug(plane, "width").setValue(5.0f), MS::kSuccess);
    ASSERT_EQ(plug(plane, "height").setValue(6.0f), MS::kSuccess);
    const MObject cylinder = node("polyCylinder", "cylinder");
    ASSERT_EQ(plug(cylinder, "radius").setValue(0.25f), MS::kSuccess);
    const MObject sphere = node("polySphere", "sphere");
    ASSERT_EQ(plug(sphere, "radius").setValue(7.0f), MS::kSuccess);
    // The disc's radius and the cylinder's height are left unset, so their rows below expect the
    // creators' defaults, 1 and 2.
    const MObject disc = node("polyDisc", "disc");

    // The box swaps Rara's height and depth.
    const hl::korvel_sdk::Node box = primitive("box", cube);
    // Each primitive() call in the table makes a new node, so the two plane rows read separate
    // nodes fed by one creator.
    const struct {
        hl::korvel_sdk::Node node;
        const char* input;
        double value;
    } cases[] = {{box, "sizeX", 2},
                 {box, "sizeY", 4},
                 {box, "sizeZ", 3},
                 {box, "radius", 0},
                 {primitive("plane", plane), "sizeX", 5},
                 {primitive("plane", plane), "sizeY", 6},
                 {primitive("cylinder", cylinder), "radius", 0.25},
                 {primitive("cylinder", cylinder), "height", 2},
                 {primitive("sphere", sphere), "radius", 7},
                 {primitive("disk", disc), "radius", 1}};
    // All these values are exact in float, so they still compare equal when read as double; 0.1
    // would not.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.node[c.input].asReal(), c.value)
            << c.node.type().buf() << "." << c.input;
    EXPECT_EQ(std::string(box["rounding"].asString().buf()), "relative");

    ASSERT_EQ(plug(cube, "korvelRounding").setValue(MString("absolute")), MS::kSuccess);
    ASSERT_EQ(plug(cube, "korvelRadius").setValue(0.5f), MS::kSuccess);
    const hl::korvel_sdk::Node rounded = primitive("box", cube);
    EXPECT_EQ(std::string(rounded["rounding"].asString().buf()), "absolute");
    EXPECT_DOUBLE_EQ(rounded["radius"].asReal(), 0.5);
}

TEST_F(PrimitivesTest, AClipPlaneTakesOnlyOpaqueAndAMeshNothing) {
    const MObject plane = node("polyPlane", "plane");
    ASSERT_EQ(plug(plane, "width").setValue(5.0f), MS::kSuccess);
    ASSERT_EQ(plug(plane, "korvelClipPlaneOpaque").setValue(true), MS::kSuccess);
    const hl::korvel_sdk::Node clip = scene().createNode("clipPlane", "", "");
    const uint64_t before = clip.hash();
    MFnDependencyNode fn(plane);
    hl::korvel_rara::setPrimitiveInputs(clip, fn);
    EXPECT_TRUE(clip["opaque"].asBool());
    // The plane's width was set to 5, so a size passed on by mistake would show here.
    EXPECT_FALSE(clip.hasInput("sizeX"));
    EXPECT_NE(clip.hash(), before);

    const hl::korvel_sdk::Node mesh = scene().createNode("mesh", "", "");
    const uint64_t meshHash = mesh.hash();
    hl::korvel_rara::setPrimitiveInputs(mesh, fn);
    EXPECT_EQ(mesh.hash(), meshHash);
}

}  // namespace
