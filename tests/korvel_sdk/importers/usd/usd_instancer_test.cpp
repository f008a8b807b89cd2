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

TEST(UsdInstancer, OneMatrixPerInstanceAndEveryPrototypeAChild) {
    Walk w(
        instancerUsda("  int[] protoIndices = [0, 1, 0]\n"
                      "  point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]\n"));
    w.run();
    Node instancer = w.scene.findNode("car_usd_I");
    ASSERT_TRUE(instancer);
    EXPECT_EQ(str(instancer.type()), "instancer");
    EXPECT_EQ(w.childIds("car_usd"), std::vector<std::string>{"car_usd_I"});
    const hl::BufRef b = firstStep(instancer, "instances").asBuffer();
    EXPECT_EQ(b.count * b.typeSize(), 192u);
    const std::vector<hl::math::Mat4f> m = instancesOf(instancer);
    ASSERT_EQ(m.size(), 3u);
    // Instance 0 uses prototype A, whose own move is inside the matrix; instance 1 uses B.
    EXPECT_EQ(m[0][12], 1.0f);
    EXPECT_EQ(m[0][14], 10.0f);
    EXPECT_EQ(m[1][12], 2.0f);
    EXPECT_EQ(m[1][14], 0.0f);
    // Both prototypes hang below the instancer; the prototypes' own nodes are walked there.
    EXPECT_EQ(w.childIds(instancer),
              (std::vector<std::string>{"car_usd_I_Protos_A_xf", "car_usd_I_Protos_B_xf"}));
    EXPECT_EQ(w.childIds("car_usd_I_Protos_A_xf"),
              std::vector<std::string>{"car_usd_I_Protos_A_Box_xf"});

    // Read again, the node is reused and its children appended again.
    Walk again(instancerUsda("  int[] protoIndices = [0]\n"
                             "  point3f[] positions = [(1, 0, 0)]\n"),
               &w.scene);
    again.run();
    EXPECT_EQ(w.childIds(instancer).size(), 4u);
    EXPECT_EQ(instancesOf(instancer).size(), 1u);
}

TEST(UsdInstancer, MaskedInstancesAreLeftOut) {
    Walk w(
        instancerUsda("  int[] protoIndices = [0, 0, 0]\n"
                      "  point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]\n"
                      "  int64[] invisibleIds = [1]\n"));
    w.run();
    const std::vector<hl::math::Mat4f> m = instancesOf(w.scene.findNode("car_usd_I"));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0][12], 1.0f);
    EXPECT_EQ(m[1][12], 3.0f);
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
