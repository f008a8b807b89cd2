#include <string>
#include <vector>

#include "usd_walk_fixture.h"

namespace korvel_usd_import_test {
namespace {

std::string instancerUsda(const std::string& attributes) {
    return "#usda 1.0\n"
           "def PointInstancer \"I\" {\n"
           "  rel prototypes = [</I/Protos/A>, </I/Protos/B>]\n" +
           attributes +
           "  def Scope \"Protos\" {\n"
           "    def Xform \"A\" { double3 xformOp:translate = (0, 0, 10)\n"
           "      uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
           "      def Cube \"Box\" {} }\n"
           "    def Sphere \"B\" {}\n"
           "  }\n"
           "}\n";
}

std::vector<hl::math::Mat4f> instancesOf(const Node& instancer) {
    const hl::BufRef b = firstStep(instancer, "instances").asBuffer();
    if (!b.ptr) return {};
    const auto* m =
        reinterpret_cast<const hl::math::Mat4f*>(static_cast<const char*>(b.ptr) + b.offset);
    return {m, m + b.count};
}

// Each instance shows the prototype its index names: an xform in the instancer's place holds
// one instancer per prototype, each with the matrices of its own instances and that prototype
// as its child.
TEST(UsdInstancer, EachPrototypeHasAnInstancerOfItsOwnInstances) {
    Walk w(
        instancerUsda("  int[] protoIndices = [0, 1, 0]\n"
                      "  point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]\n"));
    w.run();
    Node place = w.scene.findNode("car_usd_I");
    ASSERT_TRUE(place);
    EXPECT_EQ(str(place.type()), "xform");
    EXPECT_EQ(w.childIds("car_usd"), std::vector<std::string>{"car_usd_I"});
    EXPECT_EQ(w.childIds(place),
              (std::vector<std::string>{"car_usd_I_proto0", "car_usd_I_proto1"}));
    Node a = w.scene.findNode("car_usd_I_proto0"), b = w.scene.findNode("car_usd_I_proto1");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(str(a.type()), "instancer");
    EXPECT_EQ(str(b.type()), "instancer");
    EXPECT_EQ(str(a.displayName()), "I A");
    const hl::BufRef buffer = firstStep(a, "instances").asBuffer();
    EXPECT_EQ(buffer.count * buffer.typeSize(), 128u);
    // Instances 0 and 2 use prototype A, whose own move is inside their matrices; 1 uses B.
    const std::vector<hl::math::Mat4f> ma = instancesOf(a), mb = instancesOf(b);
    ASSERT_EQ(ma.size(), 2u);
    ASSERT_EQ(mb.size(), 1u);
    EXPECT_EQ(ma[0][12], 1.0f);
    EXPECT_EQ(ma[0][14], 10.0f);
    EXPECT_EQ(ma[1][12], 3.0f);
    EXPECT_EQ(mb[0][12], 2.0f);
    EXPECT_EQ(mb[0][14], 0.0f);
    // Each prototype hangs below its own instancer; the prototypes' own nodes are walked there.
    EXPECT_EQ(w.childIds(a), std::vector<std::string>{"car_usd_I_Protos_A_xf"});
    EXPECT_EQ(w.childIds(b), std::vector<std::string>{"car_usd_I_Protos_B_xf"});
    EXPECT_EQ(w.childIds("car_usd_I_Protos_A_xf"),
              std::vector<std::string>{"car_usd_I_Protos_A_Box_xf"});

    // Read again, the nodes are reused and the prototypes appended again; a prototype that no
    // instance names keeps an instancer without instances.
    Walk again(instancerUsda("  int[] protoIndices = [0]\n"
                             "  point3f[] positions = [(1, 0, 0)]\n"),
               &w.scene);
    again.run();
    EXPECT_EQ(w.childIds(place).size(), 2u);
    EXPECT_EQ(w.childIds(a).size(), 2u);
    EXPECT_EQ(instancesOf(a).size(), 1u);
    EXPECT_TRUE(instancesOf(b).empty());
}

// An instancer of one prototype is the instancer node itself, with every instance.
TEST(UsdInstancer, OnePrototypeIsOneInstancerWithEveryInstance) {
    Walk w(
        "#usda 1.0\n"
        "def PointInstancer \"I\" {\n"
        "  rel prototypes = [</I/Protos/B>]\n"
        "  int[] protoIndices = [0, 0, 0]\n"
        "  point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]\n"
        "  def Scope \"Protos\" { def Sphere \"B\" {} }\n"
        "}\n");
    w.run();
    Node instancer = w.scene.findNode("car_usd_I");
    ASSERT_TRUE(instancer);
    EXPECT_EQ(str(instancer.type()), "instancer");
    EXPECT_EQ(w.childIds("car_usd"), std::vector<std::string>{"car_usd_I"});
    EXPECT_EQ(w.childIds(instancer), std::vector<std::string>{"car_usd_I_Protos_B_xf"});
    const hl::BufRef b = firstStep(instancer, "instances").asBuffer();
    EXPECT_EQ(b.count * b.typeSize(), 192u);
    EXPECT_EQ(instancesOf(instancer)[2][12], 3.0f);
}

TEST(UsdInstancer, MaskedInstancesAreLeftOut) {
    Walk w(
        instancerUsda("  int[] protoIndices = [0, 1, 0, 0]\n"
                      "  point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0), (4, 0, 0)]\n"
                      "  int64[] invisibleIds = [1, 2]\n"));
    w.run();
    const std::vector<hl::math::Mat4f> m = instancesOf(w.scene.findNode("car_usd_I_proto0"));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0][12], 1.0f);
    EXPECT_EQ(m[1][12], 4.0f);
    EXPECT_TRUE(instancesOf(w.scene.findNode("car_usd_I_proto1")).empty());
}

TEST(UsdInstancer, WithoutPrototypesNothingIsMade) {
    Walk w(
        "#usda 1.0\ndef PointInstancer \"I\" { int[] protoIndices = [0]\n"
        " point3f[] positions = [(1, 0, 0)] }\n");
    w.run();
    EXPECT_FALSE(w.scene.findNode("car_usd_I"));
    EXPECT_TRUE(w.childIds("car_usd").empty());
}

}  // namespace
}  // namespace korvel_usd_import_test
