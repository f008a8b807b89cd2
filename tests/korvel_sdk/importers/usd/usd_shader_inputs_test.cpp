/*
 * Checks how one shader input is read, then how a whole network of connected shaders is walked.
 * The caller passes a value that already holds the fallback; readShaderInput overwrites it and
 * returns a link with the authored flag, the connected source and the node made for it. The first
 * two tests share one stage text and call the reader directly. The last one imports materials
 * whose textures loop or form a very long chain, and expects the walk to be cut with a log message
 * while the material still comes out.
 */
#include "korvel_sdk/importers/usd/usd_shader_inputs.h"

#include <string>

#include "../../os_test_support.h"
#include "usd_material_test_util.h"

namespace korvel_usd_import_test {
namespace {

// On S, diffuseColor has both a value and a texture connection, while emissiveColor and
// specularColor lead to the interface of G, where tint has a value and bare has none. The name
// korvel:opacity is spelled without the "inputs:" prefix on S and with it on P, so that the two
// spellings can be told apart.
const char* const kInputs =
    "#usda 1.0\n"
    "def Material \"M\" {\n"
    "  def Shader \"S\" {\n"
    "    uniform token info:id = \"UsdPreviewSurface\"\n"
    "    color3f inputs:diffuseColor = (0.8, 0.1, 0.1)\n"
    "    color3f inputs:diffuseColor.connect = </M/Tex.outputs:rgb>\n"
    "    color3f inputs:emissiveColor.connect = </M/G.inputs:tint>\n"
    "    color3f inputs:specularColor.connect = </M/G.inputs:bare>\n"
    "    float inputs:metallic = 0.25\n"
    "    float korvel:opacity = 0.3\n"
    "  }\n"
    "  def Shader \"P\" { float inputs:korvel:opacity = 0.4 }\n"
    "  def Shader \"Tex\" {\n"
    "    uniform token info:id = \"UsdUVTexture\"\n"
    "    float3 outputs:rgb\n"
    "  }\n"
    "  def NodeGraph \"G\" {\n"
    "    color3f inputs:tint = (0.2, 0.3, 0.4)\n"
    "    color3f inputs:bare\n"
    "    def Shader \"R\" { uniform token info:id = \"UsdPrimvarReader_float2\" }\n"
    "  }\n"
    "}\n";

TEST(UsdShaderInputs, ValueAuthoredSourceAndUpstreamNode) {
    MaterialImport in(kInputs);
    const usd::Prim material = in.prim("/M");
    const usd::Connectable s(in.prim("/M/S"));
    // A fallback comes back through single precision, and double(0.18f) is not equal to 0.18. The
    // exact comparisons below need the rounded number.
    const double f18 = double(0.18f);
    struct Case {
        const char* name;
        Rgba fallback;
        Rgba value;
        bool authored;
        const char* sourceName;
        // The rows expect 0 without a connection, 1 when the source is an input of a node graph
        // and 2 when it is a shader output.
        int sourceType;
        const char* node;
    } const cases[] = {
        {"diffuseColor",
         {0.18, 0.18, 0.18, 1},
         {double(0.8f), double(0.1f), double(0.1f), 1},
         true,
         "rgb",
         2,
         "t_M_Tex"},
        {"opacity", {0.18, 0.18, 0.18, 0.5}, {f18, f18, f18, 1}, false, "", 0, ""},
        // Through a node graph's interface: its value, one level deep.
        // A connection alone is an authored opinion.
        {"emissiveColor",
         {0, 0, 0, 1},
         {double(0.2f), double(0.3f), double(0.4f), 1},
         true,
         "tint",
         1,
         ""},
        {"specularColor", {0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 1}, true, "bare", 1, ""},
    };
    for (const Case& c : cases) {
        Rgba value = c.fallback;
        const ShaderInputLink link =
            in.context.readShaderInput(material, usd::Prim(), s, c.name, value);
        EXPECT_EQ(value.r, c.value.r) << c.name;
        EXPECT_EQ(value.g, c.value.g) << c.name;
        EXPECT_EQ(value.b, c.value.b) << c.name;
        // Alpha is 1 in each row even where the fallback brought 0.5, with or without an authored
        // input.
        EXPECT_EQ(value.a, 1.0) << c.name;
        EXPECT_EQ(link.authored, c.authored) << c.name;
        EXPECT_EQ(text(link.sourceName), c.sourceName) << c.name;
        EXPECT_EQ(link.sourceType, c.sourceType) << c.name;
        EXPECT_EQ(text(link.node.id()), c.node) << c.name;
    }
    // The node behind the diffuseColor link is also found in the scene by its id, though this test
    // never calls material(): reading an input can create nodes.
    EXPECT_EQ(text(in.node("t_M_Tex").type()), "fileTexture");
}

TEST(UsdShaderInputs, OtherFormsAndNamespacedNames) {
    MaterialImport in(kInputs);
    const usd::Prim material = in.prim("/M");
    const usd::Connectable s(in.prim("/M/S"));

    // A float read as a pair: the fallback, through single precision, yet authored.
    Vec2 pair{0.1, 0.2};
    ShaderInputLink link = in.context.readShaderInput(material, usd::Prim(), s, "metallic", pair);
    EXPECT_EQ(pair.x, double(0.1f));
    EXPECT_EQ(pair.y, double(0.2f));
    EXPECT_TRUE(link.authored);
    // Read as its own type, the same input gives its value, so the fallback above comes from the
    // type mismatch and not from a failed lookup.
    float metallic = 0;
    in.context.readShaderInput(material, usd::Prim(), s, "metallic", metallic);
    EXPECT_EQ(metallic, 0.25f);

    // The value of a namespaced name comes only from "inputs:"; either spelling is authored.
    float plain = 1;
    link = in.context.readShaderInput(material, usd::Prim(), s, "korvel:opacity", plain);
    EXPECT_EQ(plain, 1.0f);
    EXPECT_TRUE(link.authored);
    float prefixed = 1;
    link = in.context.readShaderInput(material, usd::Prim(), usd::Connectable(in.prim("/M/P")),
                                      "korvel:opacity", prefixed);
    EXPECT_EQ(prefixed, 0.4f);
    EXPECT_TRUE(link.authored);
}

TEST(UsdShaderInputs, CyclesAndDeepChainsAreCut) {
    // Two textures feeding each other's coordinates.
    MaterialImport cycle(
        shaderMaterial("    color3f inputs:diffuseColor.connect = </A.outputs:rgb>") +
        "def Shader \"A\" { uniform token info:id = \"UsdUVTexture\"\n"
        "  float2 inputs:st.connect = </B.outputs:rgb> }\n"
        "def Shader \"B\" { uniform token info:id = \"UsdUVTexture\"\n"
        "  float2 inputs:st.connect = </A.outputs:rgb> }\n");
    // The shaders outside the material are found through the stage.
    {
        LogCapture log;
        Node node = cycle.material("/M");
        ASSERT_TRUE(node);
        // The walk goes from the surface to A, then B, and meets A again there. Only that last
        // connection is dropped, so B still has its node.
        EXPECT_TRUE(log.contains("USD: Shader network cycle at t/A; the input stays unconnected."));
        EXPECT_TRUE(cycle.node("t_B"));
    }

    std::string chain =
        shaderMaterial("    color3f inputs:diffuseColor.connect = </T0.outputs:rgb>");
    // The surface reads T0, and each texture takes its coordinates from the next one. The count
    // lies far beyond the depth at which the walk stops.
    const int count = 10000;
    for (int i = 0; i < count; ++i) {
        chain +=
            "def Shader \"T" + std::to_string(i) + "\" { uniform token info:id = \"UsdUVTexture\"";
        // The last texture gets no connection, since there is no T10000 for it to name.
        if (i + 1 < count)
            chain += "\n  float2 inputs:st.connect = </T" + std::to_string(i + 1) + ".outputs:rgb>";
        chain += " }\n";
    }
    MaterialImport deep(chain);
    LogCapture log;
    // A cut drops one connection and not the network, so the material must still import.
    ASSERT_TRUE(deep.material("/M"));
    EXPECT_TRUE(log.contains("the input stays unconnected."));
    // The surface and 255 textures are on the path when the chain is cut.
    EXPECT_TRUE(deep.node("t_T254"));
    // T0 to T254 are 255 textures, and with the surface that makes 256 shaders; T255 is the first
    // one left out.
    EXPECT_FALSE(deep.node("t_T255"));
}

}  // namespace
}  // namespace korvel_usd_import_test
