/*
 * Checks which node attribute a surface override connects to its fragment's "color" parameter, and
 * which fragment and draw APIs it reports. The mapping tests build a fresh override for a node,
 * let it fill an empty mapping list and compare the attribute name it chose. A connected
 * "vpshader" comes first, then the type's colour input, then "color", and "vpshader" again when
 * neither exists.
 */
#include "shader_types.h"

namespace shader_test {
namespace {

class OverrideTest : public ShaderTest {
protected:
    /// The one mapping the override appends: fragment "color" to the returned attribute.
    template <class Tag>
    static std::string mappedAttribute(const MObject& node) {
        TestOverride<Tag> override(node);
        MHWRender::MAttributeParameterMappingList list;
        override.getCustomMappings(list);
        EXPECT_EQ(list.length(), 1u);
        const MHWRender::MAttributeParameterMapping* m = list.getMapping(0);
        // EXPECT_EQ above does not stop the function, so a missing mapping has to be caught before
        // m is used.
        if (!m) return "";
        EXPECT_EQ(m->parameterName(), "color");
        EXPECT_TRUE(m->allowConnection());
        EXPECT_TRUE(m->allowRename());
        return m->attributeName().str();
    }
};

TEST_F(OverrideTest, UnconnectedMapsTheColourAttribute) {
    EXPECT_EQ(mappedAttribute<ReflectanceType>(create("testShader", "s")), "reflectance");
    EXPECT_EQ(mappedAttribute<NormalType>(create("testNormal", "n")), "color");
    // Without a colour input or a "color", only "vpshader" can carry the viewport colour.
    EXPECT_EQ(mappedAttribute<PlainType>(create("testPlain", "p")), "vpshader");
}

TEST_F(OverrideTest, ConnectedViewportShaderWinsAndFollowsTheConnection) {
    const MObject source = create("testPlain", "source");
    // One node per kind of type, all driven by the same source plug, so the connection must win
    // whatever the type would otherwise map.
    const MObject nodes[] = {create("testShader", "s"), create("testNormal", "n"),
                             create("testPlain", "p")};
    for (const MObject& node : nodes)
        ASSERT_TRUE(connect(plug(source, "vpshader"), plug(node, "vpshader")));
    EXPECT_EQ(mappedAttribute<ReflectanceType>(nodes[0]), "vpshader");
    EXPECT_EQ(mappedAttribute<NormalType>(nodes[1]), "vpshader");
    EXPECT_EQ(mappedAttribute<PlainType>(nodes[2]), "vpshader");

    // Only the first node is disconnected. Its next override must go back to "reflectance", which
    // shows that the choice follows the current connection.
    ASSERT_TRUE(disconnect(plug(source, "vpshader"), plug(nodes[0], "vpshader")));
    EXPECT_EQ(mappedAttribute<ReflectanceType>(nodes[0]), "reflectance");
}

TEST_F(OverrideTest, LambertFragmentOnEveryDevice) {
    TestOverride<ReflectanceType> override(create("testShader", "s"));
    EXPECT_EQ(override.fragmentName(), "raraLambertSurface");
    EXPECT_EQ(override.supportedDrawAPIs(), MHWRender::kAllDevices);
    // Pins the numeric value too, so a change to the enumerator itself is noticed.
    EXPECT_EQ(static_cast<int>(override.supportedDrawAPIs()), 7);
}

}  // namespace
}  // namespace shader_test
