/*
 * Checks the values and connections that a preview surface is translated into, for each kind of
 * target: uber, emitter, pbr and quickMaterial. One stage text, kStage, holds a small material for
 * each case, and the suite shares a single import of it, so nodes from earlier tests stay in the
 * scene. Tests read a material by its path and look up helper nodes by ids made from the root id t
 * and the prim path, such as t_Cut_T for /Cut/T. The last test calls the glass check directly,
 * without a stage.
 */
#include <cmath>
#include <string>

#include "korvel_sdk/importers/usd/usd_materials.h"
#include "usd_material_test_util.h"

namespace korvel_usd_import_test {
namespace {

// A Material with its preview surface S (body) and further shaders beside it.
std::string material(const char* name, const std::string& body, const std::string& more = "") {
    // `body` goes inside the shader S, while `more` lands beside it in the material, where
    // connections reach it as /Name/T.
    return "def Material \"" + std::string(name) + "\" {\n  def Shader \"S\" {\n" +
           "    uniform token info:id = \"UsdPreviewSurface\"\n" + body + "\n  }\n" + more + "}\n";
}

std::string texture(const char* name, const std::string& body = "") {
    return "  def Shader \"" + std::string(name) +
           "\" { uniform token info:id = \"UsdUVTexture\"\n" + body + " }\n";
}

// The target is a full path with the output, such as /Cut/T.outputs:a, so it has to repeat the
// name of the material it stands in.
std::string connect(const char* type, const char* input, const std::string& target) {
    return "    " + std::string(type) + " inputs:" + input + ".connect = <" + target + ">\n";
}

// Ends in a newline and leaves out the index of refraction, so each user appends its own ior line.
const std::string kGlass =
    "    float inputs:opacity = 0.05\n    color3f inputs:diffuseColor = (0.02, 0.02, 0.02)\n"
    "    float inputs:roughness = 0.05\n";

// Built from kGlass during static initialization, so it has to stay below it in this file. The
// fixture takes it by reference as a template argument and reads it when the suite starts.
// Material names must be unique, as paths and node ids come from them.
const std::string kStage =
    "#usda 1.0\n" + material("Plain", "") +
    material("Glass", kGlass + "    float inputs:ior = 1.5") +
    material("Low", kGlass + "    float inputs:ior = 1.4") +
    material("High", kGlass + "    float inputs:ior = 1.6") +
    material("Cut",
             "    float inputs:opacityThreshold = 0.5\n" +
                 connect("float", "opacity", "/Cut/T.outputs:a"),
             texture("T")) +
    material("Alpha", connect("color3f", "diffuseColor", "/Alpha/T.outputs:rgb"), texture("T")) +
    material("Light",
             "    string korvel:type = \"Emitter \"\n    color3f inputs:emissiveColor = (1, 0.5, "
             "0.25)") +
    material("Window_Glass", "") + material("Sheet_Glass", "    token korvel:type = \"sheet\"") +
    material(
        "Coat",
        "    float inputs:clearcoat = 0.5\n" + connect("float", "metallic", "/Coat/T.outputs:r"),
        texture("T")) +
    material("Quick",
             "    string korvel:type = \"quick\"\n    string korvel:quick:type = \"Emitter\"\n"
             "    color3f inputs:diffuseColor = (0.1, 0.2, 0.3)\n"
             "    float2[] korvel:quick:emitterSpd = [(400, 1), (700, 2.5)]") +
    material("Arch",
             "    string korvel:type = \"quick\"\n    string korvel:quick:type = \"ARCHGLASS\"") +
    material("SpecFlow",
             "    int inputs:useSpecularWorkflow = 1\n" +
                 connect("color3f", "specularColor", "/SpecFlow/T.outputs:rgb") +
                 connect("float", "metallic", "/SpecFlow/T.outputs:g"),
             texture("T")) +
    material("Bumpy",
             connect("normal3f", "normal", "/Bumpy/N.outputs:rgb") +
                 connect("float", "displacement", "/Bumpy/D.outputs:r"),
             texture("N", "    asset inputs:file = @wood_normal_gl.png@") + texture("D")) +
    material("BumpOnly", connect("float", "displacement", "/BumpOnly/D.outputs:r"), texture("D")) +
    material("Graph", connect("color3f", "diffuseColor", "/Graph/G.outputs:rgb"),
             "  def NodeGraph \"G\" {\n" + texture("T") + "  }\n") +
    material(
        "Nested", connect("color3f", "diffuseColor", "/Nested/G.outputs:rgb"),
        "  def NodeGraph \"G\" {\n  def NodeGraph \"Inner\" {\n" + texture("T") + "  }\n  }\n") +
    material("Override", "    float inputs:korvel:opacity = 0.25\n    float inputs:opacity = 0.5") +
    material("Pbr",
             "    string korvel:type = \"PBR\"\n    string korvel:pbr:path = \" /sets/Wood.zip "
             "\"\n    float inputs:opacity = 0.5");

struct UsdPreviewTranslation : SharedMaterialImport<kStage> {
    // Reading a path again returns the node kept from the first time, so tests should not edit
    // what they get. A missing material is a non-fatal failure and returns an empty node.
    static Node read(const char* path) {
        Node node = in->material(path);
        EXPECT_TRUE(node) << path;
        return node;
    }
};

double real(const Node& node, const char* group, const char* name) {
    return node.input(group).input(name).asReal(false);
}

// Without a name, `group` is itself the input, as for opacity and normal. An unconnected input
// gives an empty string.
std::string connection(const Node& node, const char* group, const char* name = nullptr) {
    return source(name ? node.input(group).input(name) : node.input(group));
}

TEST_F(UsdPreviewTranslation, NothingAuthoredIsAGreyUber) {
    Node n = read("/Plain");
    EXPECT_EQ(text(n.type()), "uber");
    const Rgba base = n.input("base").input("color").asRgba(false);
    // The value passes through a float, so it equals 0.18f widened to double and not the double
    // 0.18.
    EXPECT_EQ(base.r, double(0.18f));
    EXPECT_EQ(base.b, double(0.18f));
    // USD's 0 to 1 range becomes percent: the default roughness 0.5 is 50, and the default opacity
    // 1 is 100.
    EXPECT_EQ(real(n, "base", "metallicRoughness"), 50.0);
    EXPECT_EQ(real(n, "specular", "roughness"), 50.0);
    EXPECT_EQ(real(n, "specular", "ior"), 1.5);
    EXPECT_EQ(n.input("opacity").asReal(false), 100.0);
    EXPECT_EQ(text(n.input("thinMedium").input("substrate").asString(false)), "enabled");
    // Looks at the inputs and at their members, since a connection may sit on either.
    for (Input input : n.inputs()) {
        EXPECT_FALSE(input.connected()) << text(input.name());
        for (Input member : input.inputs()) EXPECT_FALSE(member.connected()) << text(member.path());
    }
}

// The three differ in ior alone: 1.5 lies inside the open range, 1.4 and 1.6 on its ends and so
// outside. Glass loses its substrate and becomes fully opaque and smooth; the others keep their
// authored 0.05 as 5 percent opacity and roughness.
TEST_F(UsdPreviewTranslation, GlassLikeSurfaces) {
    struct Case {
        const char* path;
        bool glass;
    } const cases[] = {{"/Glass", true}, {"/Low", false}, {"/High", false}};
    for (const Case& c : cases) {
        Node n = read(c.path);
        EXPECT_EQ(text(n.input("thinMedium").input("substrate").asString(false)),
                  c.glass ? "disabled" : "enabled")
            << c.path;
        EXPECT_NEAR(n.input("opacity").asReal(false), c.glass ? 100.0 : 5.0, 1e-5) << c.path;
        const double rough = c.glass ? 0.0 : double(0.05f) * 100.0;
        for (const char* group : {"specular", "transmission"})
            EXPECT_EQ(real(n, group, "roughness"), rough) << c.path << " " << group;
        EXPECT_EQ(real(n, "base", "metallicRoughness"), rough) << c.path;
    }
}

TEST_F(UsdPreviewTranslation, OpacityCutOuts) {
    Node cut = read("/Cut");
    // The threshold needs a node of its own between texture and material, named after the shader
    // with _sop added.
    Node op = in->node("t_Cut_S_sop");
    ASSERT_TRUE(op);
    EXPECT_EQ(text(op.type()), "scalarOp");
    EXPECT_EQ(text(op.input("operation").asString(false)), "thresholdValue");
    EXPECT_EQ(source(op.input("valueA")), "t_Cut_T.outAlpha");
    EXPECT_EQ(op.input("valueB").asReal(false), 0.5);
    EXPECT_EQ(connection(cut, "opacity"), "t_Cut_S_sop.outValue");
    // The input's own value stays at 100 beneath the connection.
    EXPECT_EQ(cut.input("opacity").asReal(false), 100.0);

    // Nothing on the opacity: the diffuse texture's alpha cuts out.
    Node alpha = read("/Alpha");
    EXPECT_EQ(connection(alpha, "opacity"), "t_Alpha_T.outAlpha");
    EXPECT_EQ(connection(alpha, "base", "color"), "t_Alpha_T.outColor");
    // Without a threshold the alpha is connected directly, with no operator in between.
    EXPECT_FALSE(in->node("t_Alpha_S_sop"));

    // The engine's own opacity wins when authored.
    EXPECT_EQ(read("/Override").input("opacity").asReal(false), 25.0);
}

TEST_F(UsdPreviewTranslation, TypeChosenByTheEngineAttribute) {
    Node light = read("/Light");
    // The attribute reads "Emitter " with a capital and a trailing space, so the type is matched
    // trimmed and without regard to case.
    EXPECT_EQ(text(light.type()), "emitter");
    const Rgba c = light.input("color").asRgba(false);
    EXPECT_EQ(c.g, 0.5);
    Node pbr = read("/Pbr");
    EXPECT_EQ(text(pbr.type()), "pbr");
    // The path is trimmed only: on Linux its case names another file.
    EXPECT_EQ(text(pbr.asPath()), "/sets/Wood.zip");
    EXPECT_EQ(pbr.input("opacity").asReal(false), 50.0);
    EXPECT_FALSE(pbr.input("normal").connected());
}

// Neither material authors glass-like values. The window is recognised by its name: it transmits
// and has no specular layer. The sheet's type attribute gives the reverse, a specular layer
// without transmission and no substrate.
TEST_F(UsdPreviewTranslation, GlassByName) {
    Node window = read("/Window_Glass");
    EXPECT_EQ(real(window, "transmission", "weight"), 1.0);
    EXPECT_EQ(real(window, "specular", "weight"), 0.0);
    EXPECT_EQ(real(window, "transmission", "roughness"), 0.0);
    Node sheet = read("/Sheet_Glass");
    EXPECT_EQ(real(sheet, "transmission", "weight"), 0.0);
    EXPECT_EQ(real(sheet, "specular", "weight"), 1.0);
    EXPECT_EQ(text(sheet.input("thinMedium").input("substrate").asString(false)), "disabled");
}

TEST_F(UsdPreviewTranslation, SpecularLayerWeights) {
    // A clear coat replaces the metallic texture's hold on the specular layer.
    Node coat = read("/Coat");
    // The weight is the authored clearcoat of 0.5, and the roughness below is USD's default
    // clearcoat roughness of 0.01 in percent. The metallic texture still drives the base.
    EXPECT_EQ(real(coat, "specular", "weight"), 0.5);
    EXPECT_EQ(connection(coat, "specular", "weight"), "");
    EXPECT_EQ(real(coat, "specular", "roughness"), double(0.01f) * 100.0);
    EXPECT_EQ(connection(coat, "base", "metallic"), "t_Coat_T.outR");

    Node flow = read("/SpecFlow");
    // In the specular workflow the specular color sets the layer's weight through the texture's
    // average output, and the metallic connection is ignored although it is authored.
    EXPECT_EQ(connection(flow, "specular", "weight"), "t_SpecFlow_T.outAverage");
    EXPECT_EQ(connection(flow, "base", "metallic"), "");
    EXPECT_EQ(connection(flow, "base", "metallicRoughness"), "");
}

TEST_F(UsdPreviewTranslation, QuickMaterials) {
    Node quick = read("/Quick");
    EXPECT_EQ(text(quick.type()), "quickMaterial");
    EXPECT_EQ(text(quick.input("type").asString(false)), "emitter");
    EXPECT_EQ(quick.input("color").asRgba(false).b, double(0.3f));
    EXPECT_NEAR(quick.input("metalAnisotropy").asReal(false), 5.0, 1e-5);
    EXPECT_EQ(quick.input("glassIor").asReal(false), 1.5);
    Node spd = in->node("t_Quick_S_spd");
    ASSERT_TRUE(spd);
    EXPECT_EQ(text(spd.displayName()), "Quick SPD");
    EXPECT_EQ(text(spd.input("type").asString(false)), "data");
    // Each pair of the attribute becomes one row, wavelength and value parted by a tab, below a
    // header row: (700, 2.5) gives the last one.
    EXPECT_EQ(text(spd.input("data").asString(false)), "wl\tlumen\n400\t1\n700\t2.5\n");
    // The spectrum is connected to the color input, which still holds the diffuse color as its own
    // value.
    EXPECT_EQ(connection(quick, "color"), "t_Quick_S_spd.outColor");

    // Enumeration values keep their own spelling.
    EXPECT_EQ(text(read("/Arch").input("type").asString(false)), "archGlass");
}

// With both maps the bump feeds the normal map, which in turn feeds the material, so one input
// carries the two effects. With displacement alone the bump map is connected straight to the
// material.
TEST_F(UsdPreviewTranslation, NormalAndDisplacement) {
    Node bumpy = read("/Bumpy");
    Node map = in->node("t_Bumpy_N");
    ASSERT_TRUE(map);
    EXPECT_EQ(text(map.type()), "normalMap");
    EXPECT_EQ(connection(bumpy, "normal"), "t_Bumpy_N.outNormal");
    EXPECT_EQ(text(in->node("t_Bumpy_D").type()), "bumpMap");
    EXPECT_EQ(source(map.input("normal")), "t_Bumpy_D.outR");

    Node bump = read("/BumpOnly");
    EXPECT_EQ(connection(bump, "normal"), "t_BumpOnly_D.outR");
}

TEST_F(UsdPreviewTranslation, NodeGraphsStandForTheirFirstTranslatableChild) {
    EXPECT_EQ(connection(read("/Graph"), "base", "color"), "t_Graph_G_T.outColor");
    // The search goes one graph deep: Inner is a graph itself, so its texture is neither connected
    // nor created.
    EXPECT_EQ(connection(read("/Nested"), "base", "color"), "");
    EXPECT_FALSE(in->node("t_Nested_G_Inner_T"));
}

// Starts from a surface that counts as glass and changes one field at a time, so each failure
// points at one condition. Fields not set here keep the defaults of PreviewSurface.
TEST(UsdMaterialTranslation, LooksLikeGlassBounds) {
    PreviewSurface glass;
    glass.opacity.value = 0.05f;
    glass.diffuseColor.value = {0.02, 0.02, 0.02, 1};
    glass.roughness.value = 0.05f;
    EXPECT_TRUE(looksLikeGlass(glass));
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*change)(PreviewSurface&);
    } const cases[] = {
        {"ior at the lower bound", [](PreviewSurface& s) { s.ior.value = 1.4f; }},
        {"ior at the upper bound", [](PreviewSurface& s) { s.ior.value = 1.6f; }},
        {"threshold", [](PreviewSurface& s) { s.opacityThreshold.value = 1e-5f; }},
        {"opacity", [](PreviewSurface& s) { s.opacity.value = 0.11f; }},
        {"diffuse",
         [](PreviewSurface& s) {
             // One bright channel is enough to rule glass out; the other two stay at the dark
             // 0.02.
             s.diffuseColor.value = {0.3, 0.02, 0.02, 1};
         }},
        {"metallic", [](PreviewSurface& s) { s.metallic.value = 0.11f; }},
        {"roughness", [](PreviewSurface& s) { s.roughness.value = 0.1f; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that no change carries over into the next.
        PreviewSurface s = glass;
        c.change(s);
        EXPECT_FALSE(looksLikeGlass(s)) << c.what;
    }
}

}  // namespace
}  // namespace korvel_usd_import_test
