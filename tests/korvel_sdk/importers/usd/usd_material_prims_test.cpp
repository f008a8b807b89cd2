/*
 * Exercises the reading of Material prims: which prims count as materials, which of several
 * preview surfaces is taken, when scene text on the prim takes over, and how results are reused.
 * MaterialImport sets up a context over a stage in memory with the root id t, so the material /M
 * is kept in context.materials as t/M and the node of its shader S is called t_M_S. Most tests
 * call readMaterial directly through material(); the last one lets the walk reach the materials.
 */
#include <string>
#include <vector>

#include "../../os_test_support.h"
#include "korvel_sdk/importers/usd/usd_materials.h"
#include "usd_material_test_util.h"

namespace korvel_usd_import_test {
namespace {

TEST(UsdMaterialPrims, ReadOnceAndKeptByPrimPath) {
    MaterialImport in(shaderMaterial("    color3f inputs:diffuseColor = (0.8, 0.1, 0.1)"));
    bool handled = false;
    Node first = in.material("/M", &handled);
    ASSERT_TRUE(first);
    EXPECT_TRUE(handled);
    EXPECT_EQ(text(first.type()), "uber");
    // The id comes from the shader's path, /M/S, while the display name is that of the material.
    EXPECT_EQ(text(first.id()), "t_M_S");
    EXPECT_EQ(text(first.displayName()), "M");
    ASSERT_TRUE(in.context.materials.contains("t/M"));

    // A second request is answered from the map: an edit made meanwhile survives.
    first["base"].input("color").setRgba({0, 1, 0, 1});
    Node second = in.material("/M");
    EXPECT_EQ(second, first);
    EXPECT_EQ(second["base"].input("color").asRgba().g, 1.0);
    EXPECT_EQ(in.scene.nodes("uber").size(), 1u);
}

// `handled` tells whether the prim is a material at all, apart from whether a node came of it. A
// caller needs both, as a material without a surface gives an empty node just like a prim of
// another type.
TEST(UsdMaterialPrims, OnlyMaterialsAreHandled) {
    MaterialImport in(
        "#usda 1.0\n"
        "def Xform \"X\" {}\n"
        "def Material \"Empty\" {}\n"
        "def Material \"Off\" (active = false) {\n"
        "  def Shader \"S\" { uniform token info:id = \"UsdPreviewSurface\" }\n"
        "}\n");
    bool handled = false;
    EXPECT_FALSE(in.material("/X", &handled));
    // The flag starts out false, so the first two requests show that neither an xform nor an
    // inactive material sets it.
    EXPECT_FALSE(handled);
    EXPECT_FALSE(in.material("/Off", &handled));
    EXPECT_FALSE(handled);
    // A material without a surface is handled but gets no node and no entry.
    EXPECT_FALSE(in.material("/Empty", &handled));
    EXPECT_TRUE(handled);
    EXPECT_FALSE(in.context.materials.contains("t/Empty"));
}

// PBRShader wins over material_shader, wherever the two stand; failing both, the first surface in
// order is taken.
TEST(UsdMaterialPrims, PreferredPreviewSurface) {
    auto surface = [](const char* name) {
        return "  def Shader \"" + std::string(name) +
               "\" { uniform token info:id = \"UsdPreviewSurface\" }\n";
    };
    struct Case {
        std::vector<const char*> names;
        const char* expected;
    } const cases[] = {
        {{"material_shader", "PBRShader"}, "t_M_PBRShader"},
        {{"PBRShader", "material_shader"}, "t_M_PBRShader"},
        {{"A", "material_shader", "B"}, "t_M_material_shader"},
        {{"A", "B"}, "t_M_A"},
    };
    for (const Case& c : cases) {
        std::string usda = "#usda 1.0\ndef Material \"M\" {\n";
        for (const char* name : c.names) usda += surface(name);
        // A node graph's surfaces are found too, after the ones before it.
        usda += "  def NodeGraph \"G\" {\n  " + surface("Inner") + "  }\n}\n";
        MaterialImport in(usda);
        // The surfaces of the list plus Inner from the node graph: two names give 3, three give 4.
        EXPECT_EQ(findPreviewSurfaces(in.prim("/M")).size(), c.names.size() + 1);
        EXPECT_EQ(text(in.material("/M").id()), c.expected) << c.names.size();
    }
}

// A blend over two layers, written as scene text on the material prim.
std::string blendText() {
    Scene defs;
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(defs.loadDefs(""));
    Node a = defs.createNode("uber", "layerA");
    Node b = defs.createNode("uber", "layerB");
    Node blend = defs.createNode("blendMaterial", "blend");
    blend["materials"].appendElement().input("material").setNode(a);
    blend["materials"].appendElement().input("material").setNode(b);
    std::string ksa = text(blend.serialize(true));
    std::string escaped;
    // The text goes between quotes in a USD file, so quotes and backslashes get a backslash in
    // front. A newline becomes two backslashes and an n, which the USD reader turns into one
    // backslash and an n, keeping the string on one line.
    for (char c : ksa) {
        if (c == '\n')
            escaped += "\\\\n";
        else if (c == '"' || c == '\\')
            escaped += std::string("\\") + c;
        else
            escaped += c;
    }
    return escaped;
}

TEST(UsdMaterialPrims, SceneTextDefinesTheMaterial) {
    const std::string usda = "#usda 1.0\ndef Material \"M\" {\n  string korvel_ksa = \"" +
                             blendText() +
                             "\"\n  def Shader \"S\" { uniform token info:id = "
                             "\"UsdPreviewSurface\" }\n}\n";
    // With and without merging the outcome must be the same: the node belongs to the import's
    // scene, not to the scratch scene, and is the one kept in the map.
    for (bool merge : {false, true}) {
        MaterialImport in(usda, merge);
        Node node = in.material("/M");
        ASSERT_TRUE(node) << merge;
        EXPECT_EQ(text(node.type()), "blendMaterial");
        EXPECT_EQ(node.scene(), in.scene);
        EXPECT_FALSE(in.node("t_M_S")) << "the preview surface is not translated";
        // Merging parses into a copy of the scratch scene and copies the blend over.
        EXPECT_EQ(bool(in.context.scratchScene.findNode("blend")), false);
        EXPECT_EQ(in.context.materials.find("t/M")->value, node);
    }
}

// The text parses but holds an xform and no material. That is logged with the text itself, and the
// preview surface is translated as if there were no text.
TEST(UsdMaterialPrims, TextWithoutAMaterialFallsBackToTheSurface) {
    MaterialImport in(
        "#usda 1.0\ndef Material \"M\" {\n  string korvel_ksa = \"xform holder;\"\n"
        "  def Shader \"S\" { uniform token info:id = \"UsdPreviewSurface\" }\n}\n");
    LogCapture log;
    Node node = in.material("/M");
    EXPECT_TRUE(log.contains("USD: Failed to find material in KSA text: xform holder;"));
    ASSERT_TRUE(node);
    EXPECT_EQ(text(node.type()), "uber");
}

TEST(UsdMaterialPrims, TheWalkReadsTheMaterialsItMeetsAndBinds) {
    MaterialImport in(
        "#usda 1.0\n"
        "def Xform \"World\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
        "  rel material:binding = </Looks/B>\n"
        "  def Material \"A\" { def Shader \"S\" { uniform token info:id = "
        "\"UsdPreviewSurface\" } }\n"
        "}\n"
        "def Scope \"Looks\" {\n"
        "  def Material \"B\" { def Shader \"S\" { uniform token info:id = "
        "\"UsdPreviewSurface\" } }\n"
        "}\n");
    // The walk is set up by hand: purposes to look bindings up by, a root node to hang the nodes
    // on, then readPrim from the stage's pseudo root.
    in.context.bindingPurposes.push_back("");
    Node root = in.context.findOrCreateNode("xform", "t", "");
    in.context.readPrim(Node(), root, in.context.stage->pseudoRoot());
    // The material below the xform is read where the walk meets it; B, bound before the walk
    // reaches it, when the binding asks for it.
    EXPECT_TRUE(in.node("t_World_A_S"));
    EXPECT_TRUE(in.context.materials.contains("t/World/A"));
    Node b = in.node("t_Looks_B_S");
    ASSERT_TRUE(b);
    EXPECT_EQ(in.node("t_World_xf").input("material").asNode(), b);
    // B is asked for by the binding and met again by the walk below Looks, yet there is one node
    // each for A and B.
    EXPECT_EQ(in.scene.nodes("uber").size(), 2u);
}

}  // namespace
}  // namespace korvel_usd_import_test
