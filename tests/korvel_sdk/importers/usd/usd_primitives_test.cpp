/*
 * Checks that USD's built-in shapes become engine primitives with the right sizes, place in the
 * hierarchy and orientation. Most of it walks a one-prim text and inspects the node car_usd_S or
 * car_usd_P and the transforms above it. The plane needs more than the other shapes, since its
 * axis is expressed by an additional transform. That transform's matrix is therefore also tested
 * directly, by turning the quad's normal and corners.
 */
#include "korvel_sdk/importers/usd/usd_primitives.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "usd_walk_fixture.h"

namespace korvel_usd_import_test {
namespace {

// The cube has no authored size, so its 2 comes from the USD schema. A capsule turns into a
// cylinder with the same radius and height, without anything added for its round ends.
TEST(UsdPrimitives, ShapesTakeTheirSizes) {
    struct Case {
        const char* prim;
        const char* type;
        std::vector<std::pair<const char*, double>> inputs;
    } cases[] = {
        {"def Cube \"S\" {}", "box", {{"sizeX", 2}, {"sizeY", 2}, {"sizeZ", 2}}},
        {"def Capsule \"S\" { double radius = 0.5\n double height = 1 }",
         "cylinder",
         {{"radius", 0.5}, {"height", 1}}},
        {"def Cylinder \"S\" { double radius = 3\n double height = 4\n uniform token axis = "
         "\"X\" }",
         "cylinder",
         {{"radius", 3}, {"height", 4}}},
        {"def Sphere \"S\" { double radius = 2 }", "sphere", {{"radius", 2}}},
        // A value of another type gives the reader's own fallback.
        {"def Sphere \"S\" { float radius = 2 }", "sphere", {{"radius", 1e-5}}},
    };
    for (const Case& c : cases) {
        Walk w(std::string("#usda 1.0\n") + c.prim + "\n");
        w.run();
        // The shape hangs straight under the prim's xform: an axis does not turn it.
        EXPECT_EQ(w.childIds("car_usd_S_xf"), std::vector<std::string>{"car_usd_S"}) << c.prim;
        Node node = w.scene.findNode("car_usd_S");
        ASSERT_TRUE(node) << c.prim;
        EXPECT_EQ(str(node.type()), c.type);
        for (const auto& [input, value] : c.inputs)
            EXPECT_DOUBLE_EQ(node[input].asReal(), value) << c.prim << " " << input;
    }
}

// The second walk writes into the first one's scene, so w has to outlive it. An equal node count
// shows that the ids were found again instead of duplicated, and sizeZ going from 3 to 5 shows
// that the reused node is still updated.
TEST(UsdPrimitives, ReadingAgainReusesTheNode) {
    Walk w("#usda 1.0\ndef Cube \"S\" { double size = 3 }\n");
    w.run();
    const uint64_t count = w.scene.nodeCount();
    Walk again("#usda 1.0\ndef Cube \"S\" { double size = 5 }\n", &w.scene);
    again.run();
    EXPECT_EQ(w.scene.nodeCount(), count);
    EXPECT_EQ(w.scene.findNode("car_usd_S")["sizeZ"].asReal(), 5.0);
    EXPECT_EQ(w.childIds("car_usd_S_xf"), std::vector<std::string>{"car_usd_S"});
}

// The axis token has spaces around it and a lower-case letter, but must give the same matrix as Y.
// USD's length of 4 goes to sizeX and its width of 2 to sizeY, which is the layout the axis
// matrices count on.
TEST(UsdPrimitives, PlaneHangsBelowItsAxisTransform) {
    Walk w(
        "#usda 1.0\ndef Plane \"P\" { double width = 2\n double length = 4\n"
        " uniform token axis = \" y \" }\n");
    w.run();
    EXPECT_EQ(w.childIds("car_usd_P_xf"), std::vector<std::string>{"car_usd_P_axis"});
    EXPECT_EQ(w.childIds("car_usd_P_axis"), std::vector<std::string>{"car_usd_P"});
    Node plane = w.scene.findNode("car_usd_P");
    EXPECT_EQ(plane["sizeX"].asReal(), 4.0);
    EXPECT_EQ(plane["sizeY"].asReal(), 2.0);
    EXPECT_EQ(firstStep(w.scene.findNode("car_usd_P_axis"), "xform").asMat4(),
              planeAxisMatrix("Y"));
}

// Determinant of the upper-left 3x3 part, expanded along its first row. Translation and the last
// column play no part in it.
double det3(const Mat4& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

TEST(UsdPrimitives, AxisMatricesTurnTheQuadOntoTheUsdPlane) {
    // USD's plane of width 2 and length 4: half extents along x, y, z, per axis.
    struct Case {
        const char* axis;
        Vec3 normal;
        Vec3 halfExtent;
    } cases[] = {
        {"X", {1, 0, 0}, {0, 2, 1}},
        {"Y", {0, 1, 0}, {1, 0, 2}},
        {"Z", {0, 0, 1}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        const Mat4 m = planeAxisMatrix(c.axis);
        // A value of 1 rules out a mirroring matrix, which would have -1 and could still pass the
        // extent check below.
        EXPECT_DOUBLE_EQ(det3(m), 1.0) << c.axis;
        EXPECT_EQ(m(3, 3), 1.0);
        EXPECT_EQ(hl::math::transformPoint({0, 0, 1}, m), c.normal) << c.axis;
        // The engine's quad: length (sizeX = 4) along x, width (sizeY = 2) along y.
        Vec3 extent{0, 0, 0};
        // Runs through the four corners of the quad, (±2, ±1, 0), and keeps the largest distance
        // from the origin per axis. For Y, the length must land on z and the width on x, giving 1,
        // 0, 2.
        for (double sx : {-2.0, 2.0})
            for (double sy : {-1.0, 1.0}) {
                const Vec3 p = hl::math::transformPoint({sx, sy, 0}, m);
                for (int k = 0; k < 3; ++k) extent[k] = std::max(extent[k], std::fabs(p[k]));
            }
        EXPECT_EQ(extent, c.halfExtent) << c.axis;
    }
}

}  // namespace
}  // namespace korvel_usd_import_test
