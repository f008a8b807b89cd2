/*
 * Follows texture shaders from USD text to scene nodes. The fixture tests share one imported stage
 * and look at node types, wrap modes and transforms; the file tests write real folders in the
 * temporary directory and look at how a texture's path is resolved. The last test runs a complete
 * file through impl::importUsd, from the mesh to the texture that feeds its colour. Nodes are
 * looked up by ids built from prim paths, such as t_Clamp_T for /Clamp/T, after the material that
 * uses them has been imported.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "../../os_test_support.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/importers/usd/usd_asset_paths.h"
#include "korvel_sdk/usd/stage.h"
#include "usd_material_test_util.h"

namespace korvel_usd_import_test {
namespace {

namespace fs = std::filesystem;

// Materials /<name> whose surface S takes the texture T (or a shared one) on one input.
std::string feeding(const char* name, const char* input, const std::string& target,
                    const std::string& shaders = "") {
    // The declared type has to fit the input that is connected: a normal, a single float for
    // displacement, or a colour for the rest.
    const char* type = std::string(input) == "normal"         ? "normal3f"
                       : std::string(input) == "displacement" ? "float"
                                                              : "color3f";
    // The extra shaders land inside the material, so a target such as /Clamp/T names a child of
    // it. A and B pass none and point at /Shared/T instead.
    return "def Material \"" + std::string(name) +
           "\" {\n  def Shader \"S\" { uniform token info:id = \"UsdPreviewSurface\"\n    " + type +
           " inputs:" + input + ".connect = <" + target + "> }\n" + shaders + "}\n";
}

// The shader declares no outputs, so a connection to outputs:rgb or outputs:r has to be followed
// by its path alone.
std::string uvTexture(const char* name, const std::string& body) {
    return "  def Shader \"" + std::string(name) +
           "\" { uniform token info:id = \"UsdUVTexture\"\n" + body + "\n  }\n";
}

// The shader is called X in each material that has one, which gives ids such as t_Scaled_X.
std::string transform2d(const std::string& body) {
    return "  def Shader \"X\" { uniform token info:id = \"UsdTransform2d\"\n" + body + "\n  }\n";
}

// The fixture takes this string as a template argument, so it must be a named object with static
// storage; a local or a temporary would not compile there.
const std::string kTextures =
    "#usda 1.0\n"
    "def Scope \"Shared\" {\n" +
    uvTexture("T", "    asset inputs:file = @/maps/wood.png@") + "}\n" +
    feeding("A", "diffuseColor", "/Shared/T.outputs:rgb") +
    feeding("B", "diffuseColor", "/Shared/T.outputs:rgb") +
    feeding("Normal", "normal", "/Normal/T.outputs:rgb",
            uvTexture("T",
                      "    asset inputs:file = @/maps/Wood_Normal_GL.png@\n"
                      "    token inputs:sourceColorSpace = \"raw\"")) +
    feeding("Bump", "displacement", "/Bump/T.outputs:r",
            uvTexture("T",
                      "    token inputs:sourceColorSpace = \"sRGB\"\n"
                      "    bool korvel:strictAlpha = false")) +
    feeding("Clamp", "diffuseColor", "/Clamp/T.outputs:rgb",
            uvTexture("T",
                      "    token inputs:wrapS = \"clamp\"\n    token inputs:wrapT = \"black\"\n"
                      "    float4 inputs:fallback = (0.1, 0.2, 0.3, 0.4)")) +
    feeding("Mirror", "diffuseColor", "/Mirror/T.outputs:rgb",
            uvTexture("T",
                      "    token inputs:wrapS = \"mirror\"\n    token inputs:wrapT = \"repeat\"")) +
    feeding("Identity", "diffuseColor", "/Identity/T.outputs:rgb",
            uvTexture("T", "    float2 inputs:st.connect = </Identity/X.outputs:result>") +
                transform2d("    float inputs:rotation = 0.000001")) +
    feeding("Scaled", "diffuseColor", "/Scaled/T.outputs:rgb",
            uvTexture("T",
                      "    float2 inputs:st.connect = </Scaled/X.outputs:result>\n"
                      "    token inputs:wrapS = \"repeat\"\n    token inputs:wrapT = \"mirror\"") +
                transform2d("    float2 inputs:scale = (2, 2)\n    float inputs:rotation = 0.25")) +
    feeding("Reader", "diffuseColor", "/Reader/T.outputs:rgb",
            uvTexture("T", "    float2 inputs:st.connect = </Reader/P.outputs:result>") +
                "  def Shader \"P\" { uniform token info:id = \"UsdPrimvarReader_float2\" }\n");

struct UsdTextureNetworks : SharedMaterialImport<kTextures> {
    // Importing the material is what brings its textures into the scene, so it comes before the
    // lookup. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; after a failure the caller gets whatever the lookup gave, possibly an empty node.
    static Node texture(const char* material, const char* name) {
        EXPECT_TRUE(in->material(material)) << material;
        Node node = in->node(name);
        EXPECT_TRUE(node) << name;
        return node;
    }
};

std::string str(const Input& input) { return text(input.asString(false)); }

TEST_F(UsdTextureNetworks, OneNodePerShaderAndType) {
    Node a = texture("/A", "t_Shared_T");
    // B connects to the same shader as A, so its import should reuse the node and not add a second
    // one.
    texture("/B", "t_Shared_T");
    // The suite shares one import, so other tests may have read other textures already.
    size_t woods = 0;
    for (const Node& t : in->scene.nodes("fileTexture"))
        woods += text(t.asPath()) == "/maps/wood.png";
    EXPECT_EQ(woods, 1u);
    EXPECT_EQ(text(a.type()), "fileTexture");
    EXPECT_EQ(text(a.asPath()), "/maps/wood.png");
    // The node is shared, but it keeps the name of the material that was read first; the later
    // import of B does not rename it.
    EXPECT_EQ(text(a.displayName()), "A (wood.png)");
    EXPECT_EQ(source(in->node("t_B_S").input("base").input("color")), "t_Shared_T.outColor");
    // The shared texture authors no sourceColorSpace, which leaves the choice at "auto".
    EXPECT_EQ(str(a.input("colorSpace")), "auto");
}

TEST_F(UsdTextureNetworks, TheConsumingInputChoosesTheType) {
    Node normal = texture("/Normal", "t_Normal_T");
    EXPECT_EQ(text(normal.type()), "normalMap");
    EXPECT_EQ(normal.input("strength").asReal(false), 1.0);
    EXPECT_EQ(str(normal.input("interpolation")), "bicubic");
    EXPECT_FALSE(normal.input("flipGreen").asBool(false));
    // The USD token "raw" becomes "linear" in the scene, while "sRGB" on the bump texture below
    // keeps its name.
    EXPECT_EQ(str(normal.input("colorSpace")), "linear");

    // This shader authors no file, and the node is made all the same. Its type follows from the
    // displacement input it feeds, not from anything on the texture.
    Node bump = texture("/Bump", "t_Bump_T");
    EXPECT_EQ(text(bump.type()), "bumpMap");
    EXPECT_EQ(bump.input("strength").asReal(false), 0.5);
    EXPECT_EQ(str(bump.input("interpolation")), "bicubic");
    EXPECT_EQ(str(bump.input("colorSpace")), "sRGB");
    EXPECT_FALSE(bump.input("strictAlpha").asBool(false));
}

TEST_F(UsdTextureNetworks, WrapModesAndTransforms) {
    // Clamped both ways with nothing upstream: a texform only to carry the flags.
    Node clamp = texture("/Clamp", "t_Clamp_T");
    Node xf = in->node("t_Clamp_T_xf");
    ASSERT_TRUE(xf);
    EXPECT_EQ(text(xf.displayName()), "Clamp (texform)");
    // Both "clamp" in s and "black" in t mean no repetition, so wrapping and mirroring are off in
    // both directions.
    for (const char* flag : {"wrapU", "wrapV", "mirrorU", "mirrorV"})
        EXPECT_FALSE(xf.input(flag).asBool(false)) << flag;
    EXPECT_EQ(source(clamp.input("uvCoord")), "t_Clamp_T_xf.outUV");
    // The shader's fallback colour becomes the border colour. It is a float4, so its own alpha of
    // 0.4 has to survive.
    const Rgba border = clamp.input("borderColor").asRgba(false);
    EXPECT_EQ(border.a, double(0.4f));

    Node mirror = texture("/Mirror", "t_Mirror_T");
    EXPECT_FALSE(in->node("t_Mirror_T_xf"));
    EXPECT_FALSE(mirror.input("uvCoord").connected());

    // A rotation of 0.000001 counts as none, so the transform shader gives no node and the texture
    // is left as if its st were not connected.
    Node identity = texture("/Identity", "t_Identity_T");
    EXPECT_FALSE(in->node("t_Identity_X"));
    EXPECT_FALSE(identity.input("uvCoord").connected());

    Node scaled = texture("/Scaled", "t_Scaled_T");
    // An authored transform keeps the id of its own shader, unlike the texform made only for the
    // flags, which takes the texture's id with _xf added.
    Node x = in->node("t_Scaled_X");
    ASSERT_TRUE(x);
    EXPECT_EQ(text(x.type()), "texform");
    EXPECT_EQ(str(x.input("mode")), "usd");
    EXPECT_EQ(x.input("repeat").asVec2(false).x, 2.0);
    EXPECT_EQ(x.input("repeat").asVec2(false).y, 2.0);
    EXPECT_EQ(x.input("center").asVec2(false).y, 1.0);
    EXPECT_EQ(x.input("rotate").asReal(false), 0.25);
    // The wrap modes are authored on the texture, but the flags land on the texform upstream of
    // it: "repeat" in s turns on wrapU, "mirror" in t turns on mirrorV and leaves wrapV off.
    EXPECT_TRUE(x.input("wrapU").asBool(false));
    EXPECT_FALSE(x.input("wrapV").asBool(false));
    EXPECT_TRUE(x.input("mirrorV").asBool(false));
    EXPECT_EQ(source(scaled.input("uvCoord")), "t_Scaled_X.outUV");

    // A primvar reader gives no node: the mesh's own coordinates.
    EXPECT_FALSE(texture("/Reader", "t_Reader_T").input("uvCoord").connected());
}

// Deletes what an earlier run left behind, so that a stale file cannot satisfy a lookup. The name
// is the only thing that keeps the folders apart, so two tests must not use the same one.
std::string freshFolder(const char* name) {
    const fs::path dir = fs::temp_directory_path() / ("korvel_usd_textures_" + std::string(name));
    fs::remove_all(dir);
    fs::create_directories(dir / "textures");
    return dir.string();
}

TEST(UsdTextureFiles, AnotherMachinesPathIsFoundBesideTheFile) {
    const std::string dir = freshFolder("moved");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before anything looks for it. Its content is no image; this test is only about the path.
    std::ofstream(dir + "/textures/paint.png") << "png";
    const std::string usdFile = dir + "/car.usda";
    // The stage in memory resolves nothing, as for a path of another machine.
    MaterialImport in("#usda 1.0\n" + feeding("M", "diffuseColor", "/M/T.outputs:rgb",
                                              uvTexture("T",
                                                        "    asset inputs:file = "
                                                        "@C:/work/car/paint.png@")),
                      false, usdFile.c_str());
    // Taken before the material is imported, so the list cannot hold the texture whose path
    // resolveAssetPaths is then expected to change.
    const NodeVector before = in.scene.nodes("inputPath", true);
    Node texture;
    {
        ASSERT_TRUE(in.material("/M"));
        texture = in.node("t_M_T");
        ASSERT_TRUE(texture);
        // The import alone leaves the authored path as it stands; finding the file is a separate,
        // later step.
        EXPECT_EQ(text(texture.asPath()), "C:/work/car/paint.png");
    }
    LogCapture log;
    resolveAssetPaths(in.context, in.scene, before, usdFile.c_str());
    // Only the file name of the old path is of use here: paint.png is found in the textures folder
    // next to the USD file.
    EXPECT_EQ(text(texture.asPath()), dir + "/textures/paint.png");
    EXPECT_TRUE(log.contains("USD: Path for t_M_T resolved: paint.png -> "));
}

TEST(UsdTextureFiles, AMissingRelativePathLiesBelowItsLayer) {
    const std::string dir = freshFolder("layered");
    fs::create_directories(dir + "/looks");
    std::ofstream(dir + "/main.usda") << "#usda 1.0\n(\n  subLayers = [@looks/looks.usda@]\n)\n";
    // The material lives in a sublayer one folder down, so a path relative to this layer and one
    // relative to main.usda lead to different places.
    std::ofstream(dir + "/looks/looks.usda")
        << "#usda 1.0\n" + feeding("M", "diffuseColor", "/M/T.outputs:rgb",
                                   uvTexture("T", "    asset inputs:file = @maps/wood.png@"));
    MaterialImport in("#usda 1.0\n", false, (dir + "/main.usda").c_str());
    // Replaces the stage made from the text with one opened from disk, whose layers have real
    // locations for a relative path to start from. It must happen before the material is read.
    in.context.stage = usd::Stage::open(dir + "/main.usda");
    ASSERT_TRUE(in.context.stage);
    ASSERT_TRUE(in.material("/M"));
    // No wood.png is ever written, so the path cannot come from finding a file: it is joined to
    // the folder of the layer that authored it, looks, and not to that of main.usda.
    EXPECT_EQ(text(in.node("t_M_T").asPath()), dir + "/looks/maps/wood.png");
}

TEST(UsdTextureFiles, AnExportersFileImportsItsTexture) {
    const std::string dir = freshFolder("exported");
    std::ofstream(dir + "/albedo.png") << "png";
    const std::string usdFile = dir + "/model.usda";
    // Unlike the short materials above, this one names its surface through outputs:surface, and
    // the shaders sit in a node graph below the material. The texture is given relative to the
    // file, and its coordinates come from a primvar reader.
    std::ofstream(usdFile)
        << "#usda 1.0\n(\n  defaultPrim = \"root\"\n  upAxis = \"Z\"\n)\n"
           "def Xform \"root\" {\n"
           "  def Mesh \"Cube\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
           "    int[] faceVertexCounts = [3]\n    int[] faceVertexIndices = [0, 1, 2]\n"
           "    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n"
           "    texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1)] (interpolation = \"vertex\")\n"
           "    rel material:binding = </root/_materials/Paint>\n  }\n"
           "  def Scope \"_materials\" {\n"
           "    def Material \"Paint\" {\n"
           "      token outputs:surface.connect = "
           "</root/_materials/Paint/Graph/Surface.outputs:surface>\n"
           "      def NodeGraph \"Graph\" {\n"
           "        def Shader \"Surface\" {\n"
           "          uniform token info:id = \"UsdPreviewSurface\"\n"
           "          color3f inputs:diffuseColor.connect = "
           "</root/_materials/Paint/Graph/Image.outputs:rgb>\n"
           "          float inputs:roughness = 0.4\n"
           "          token outputs:surface\n        }\n"
           "        def Shader \"Image\" {\n"
           "          uniform token info:id = \"UsdUVTexture\"\n"
           "          asset inputs:file = @./albedo.png@\n"
           "          float2 inputs:st.connect = "
           "</root/_materials/Paint/Graph/Reader.outputs:result>\n"
           "          token inputs:wrapS = \"repeat\"\n          token inputs:wrapT = \"repeat\"\n"
           "          float3 outputs:rgb\n        }\n"
           "        def Shader \"Reader\" {\n"
           "          uniform token info:id = \"UsdPrimvarReader_float2\"\n"
           "          string inputs:varname = \"st\"\n          float2 outputs:result\n        }\n"
           "      }\n    }\n  }\n}\n";
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    Node root;
    // A return value of 0 means that the import succeeded.
    ASSERT_EQ(impl::importUsd(usdFile.c_str(), scene, &root, nullptr, false), 0);
    ASSERT_TRUE(root);

    // Ids from a full import begin with the file name, its dot turned into an underscore, followed
    // by the prim path: model.usda and /root/Cube give model_usda_root_Cube, with _xf for the
    // transform.
    Node xf = scene.findNode("model_usda_root_Cube_xf");
    ASSERT_TRUE(xf);
    Node material = xf.input("material").asNode();
    ASSERT_TRUE(material);
    EXPECT_EQ(text(material.type()), "uber");
    EXPECT_EQ(text(material.displayName()), "Paint");
    const Output fed = material.input("base").input("color").output();
    ASSERT_TRUE(fed);
    EXPECT_EQ(text(fed.node().type()), "fileTexture");
    // The temporary directory may lie behind a symbolic link, so the expected path is made
    // canonical first. Comparing fs::path objects instead of text keeps the kind of separator from
    // mattering.
    EXPECT_EQ(fs::path(text(fed.node().asPath())), fs::canonical(dir + "/albedo.png"));
}

}  // namespace
}  // namespace korvel_usd_import_test
