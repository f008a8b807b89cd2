/*
 * Runs korvel_cli on small USD stages assembled from text pieces and judges the result by exit
 * code, log text and the pixels of the 8-bit image. A test typically creates its own directory,
 * writes a stage there, renders it and then measures a region or a bounding box instead of
 * comparing with a stored picture. The early tests wrap their prims between an opening piece with
 * the render settings and a closing piece with camera and dome; the later ones build stages
 * without a camera from the red-prim helpers. The directories have different names, so the tests
 * share only constant strings and can run in any order.
 */
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_sdk/test_zip.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;

// A Y-up stage in centimetres: render settings whose product names the camera, a cube mesh
// and a ball below an Xform hierarchy, and a colour dome. The camera, 5 m back along +Z, looks
// at both.
const std::string kHead =
    "#usda 1.0\n"
    "(\n"
    "    defaultPrim = \"World\"\n"
    "    upAxis = \"Y\"\n"
    "    metersPerUnit = 0.01\n"
    "    renderSettingsPrimPath = \"/Render/Settings\"\n"
    ")\n"
    "def Scope \"Render\" {\n"
    "    def RenderSettings \"Settings\" {\n"
    "        int2 resolution = (64, 64)\n"
    "        rel products = </Render/Product>\n"
    "    }\n"
    "    def RenderProduct \"Product\" { rel camera = </World/Rig/Cam> }\n"
    "}\n"
    "def Xform \"World\" {\n";
// Sits between kHead, which leaves World open, and kTail, which closes it. Translations add up
// down the hierarchy: the box spans x from -110 to -10, and the ball is centred at -60 + 130 = 70,
// so it spans 20 to 120. Both reach 50 cm above and below the axis, which the row check in the
// first test relies on.
const std::string kGeometry =
    "    def Xform \"Geo\" {\n"
    "        double3 xformOp:translate = (-60, 0, 0)\n"
    "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
    "        def Mesh \"Box\" {\n"
    "            int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
    "            int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0,\n"
    "                1, 7, 5, 3, 6, 0, 2, 4]\n"
    "            point3f[] points = [(-50, -50, 50), (50, -50, 50), (-50, 50, 50),\n"
    "                (50, 50, 50), (-50, 50, -50), (50, 50, -50), (-50, -50, -50),\n"
    "                (50, -50, -50)]\n"
    "        }\n"
    "        def Xform \"Ball\" {\n"
    "            double3 xformOp:translate = (130, 0, 0)\n"
    "            uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
    "            def Sphere \"Sphere\" { double radius = 50 }\n"
    "        }\n"
    "    }\n";
// Ends with the brace that closes World, so text appended after it lands at the root of the stage.
// Two tests edit a copy by searching for the DomeLight line or for the dome's colour, so those two
// pieces of text must stay findable exactly as written.
const std::string kTail =
    "    def Xform \"Rig\" {\n"
    "        double3 xformOp:translate = (0, 0, 500)\n"
    "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
    "        def Camera \"Cam\" {\n"
    "            float focalLength = 35\n"
    "            float horizontalAperture = 36\n"
    "            float verticalAperture = 36\n"
    "        }\n"
    "    }\n"
    "    def DomeLight \"Sky\" {\n"
    "        float inputs:intensity = 1\n"
    "        color3f inputs:color = (0.6, 0.7, 1)\n"
    "    }\n"
    "}\n";

using Image = korvel_cli_test::Image8;

// Renders the file at 4 samples per pixel, without denoising, at the size its camera asks for.
Image render(const std::string& input, const std::string& output) {
    // No -res is passed, so the size has to come from the stage; the first test depends on that.
    const CliRun run = runCli({"-i:" + input,
                               "-pf:with nnbeautyPass:\n  .samplesLimit = 0.004;\n"
                               "  .denoiseImage = \"never\";\n",
                               "-o:" + output});
    // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions returning
    // void. After a failed run the function therefore still goes on to read the image.
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return korvel_cli_test::readImage(output, run.out, 3);
}

// Renders three inputs: the full stage, the same stage without geometry, and the full stage as a
// package. The first image is the reference for the other two comparisons, so its size and
// brightness are checked before it is used.
TEST(CliUsdRender, StageRendersFromItsOwnCameraAlikeAsTextAndAsPackage) {
    const std::string dir = freshDir("render_usd_stage");
    const std::string layer = kHead + kGeometry + kTail;
    writeFile(dir + "/stage.usda", layer);
    // Leaving out kGeometry still gives a valid layer, because kHead opens World and kTail closes
    // it. Camera and dome are identical, so a clear difference from the full stage comes from the
    // box and the ball.
    writeFile(dir + "/sky.usda", kHead + kTail);
    // A usdz is a zip whose entries are stored uncompressed and whose first entry is the layer to
    // open, so the layer is the only entry here.
    writeFile(dir + "/stage.usdz", korvel_test::storedZip({{"stage.usda", layer}}));

    const Image stage = render(dir + "/stage.usda", dir + "/out/stage.png");
    // The render settings' size reaches the image through the USD camera.
    ASSERT_EQ(stage.width, 64);
    // Fatal, like the width check, because the loops below index the image as 64 by 64.
    ASSERT_EQ(stage.height, 64);
    // The mean over all channel bytes, so the limit of 10 is on the 0 to 255 scale.
    double sum = 0;
    for (unsigned char v : stage.pixels) sum += v;
    EXPECT_GT(sum / double(stage.pixels.size()), 10.0) << "the render is black";

    // The geometry shows against the dome, framed around the image's middle row.
    const Image sky = render(dir + "/sky.usda", dir + "/out/sky.png");
    // Equal sizes are needed before the loop reads both images at the same coordinates.
    ASSERT_EQ(sky.pixels.size(), stage.pixels.size());
    int differing = 0, outsideBand = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The absolute differences of the three channels are added, so a pixel counts as
            // changed from a total of 10 upwards. Differences of 3 in each channel make 9 and
            // still pass as equal, which leaves room for sampling noise.
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(stage.at(x, y, c) - sky.at(x, y, c));
            if (d <= 9) continue;
            ++differing;
            if (y < 16 || y >= 48) ++outsideBand;
        }
    EXPECT_GT(differing, 60);
    // The box's front face is 450 cm from the camera, where half the view is 450 * 18 / 35 = 231
    // cm. Its 50 cm half height then covers 50 / 231 * 32, about 7 rows either side of the middle,
    // well within rows 16 to 47. A wrong scale, up axis or camera position would push changes out
    // of that band.
    EXPECT_EQ(outsideBand, 0);

    // Packed as a usdz the same layer gives the same image.
    const Image packed = render(dir + "/stage.usdz", dir + "/out/packed.png");
    // Guards the loop below, which indexes both pixel arrays with one counter.
    ASSERT_EQ(packed.pixels.size(), stage.pixels.size());
    int largest = 0;
    for (size_t i = 0; i < packed.pixels.size(); ++i)
        largest = std::max(largest, std::abs(int(packed.pixels[i]) - int(stage.pixels[i])));
    // Bounds the worst single channel, not an average, so one clearly different pixel is enough to
    // fail. Two levels of 255 are tolerated.
    EXPECT_LE(largest, 2);
}

// A Catmull-Clark mesh with a subdivision level subdivides with the subdivision node's memory
// limit: nothing limits it to level 0.
TEST(CliUsdRender, ASubdivisionMeshSubdividesWithTheDefaults) {
    // The stage has neither camera nor render settings, so the size is given with -res. Only the
    // exit code and the log are judged; the image written to the directory is not read back.
    const std::string dir = freshDir("render_usd_subdivision");
    writeFile(dir + "/sub.usda",
              "#usda 1.0\n"
              "def Xform \"root\" {\n"
              "    def Mesh \"quad\" {\n"
              "        int[] faceVertexCounts = [4]\n"
              "        int[] faceVertexIndices = [0, 1, 2, 3]\n"
              "        point3f[] points = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]\n"
              "        uniform token subdivisionScheme = \"catmullClark\"\n"
              "        int korvel:subdivisionLevel = 2\n"
              "    }\n"
              "}\n");
    const CliRun run = runCli({"-i:" + dir + "/sub.usda", "-res:32x32",
                               "-pf:with nnbeautyPass:\n  .samplesLimit = 0.001;\n"
                               "  .denoiseImage = \"never\";\n",
                               "-od:" + dir});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Matches this exact wording, so the string has to follow any rewording of the message.
    EXPECT_EQ(run.out.find("limiting subdiv level"), std::string::npos) << run.out;
}

// Two quads as an exporter writes them, each bound to a UsdPreviewSurface (an uber node once
// imported): a red diffuse colour, and a diffuse colour read from a PNG beside the file through a
// UsdUVTexture. Lit by the README's colour-dome fragment, the uber networks render.
TEST(CliUsdRender, PreviewSurfacesRenderAsUberMaterials) {
    const std::string dir = freshDir("render_usd_preview");
    {
        // A 4 by 4 RGB image of 48 bytes, starting black. Beginning at index 1 and stepping by 3
        // touches only the green bytes (1, 4, up to 46), so every pixel becomes (0, 200, 0).
        std::vector<unsigned char> pixels(4 * 4 * 3, 0);
        for (size_t i = 1; i < pixels.size(); i += 3) pixels[i] = 200;
        auto out = OIIO::ImageOutput::create(dir + "/green.png");
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->open(dir + "/green.png", OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::UINT8)));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
        // Finishes the PNG on disk before korvel_cli, a separate run, opens it.
        out->close();
    }
    // Makes a 100 cm square in the plane z = 0, centred on x, to be placed directly inside World:
    // x = -80 gives corners at -130 and -30. The binding path is absolute, so `material` must name
    // a material in the Looks scope below World. The st coordinates are what the textured material
    // samples its image with.
    const auto quad = [](const char* name, int x, const char* material) {
        return std::string("    def Mesh \"") + name +
               "\" (\n        prepend apiSchemas = [\"MaterialBindingAPI\"]\n    ) {\n"
               "        int[] faceVertexCounts = [4]\n"
               "        int[] faceVertexIndices = [0, 1, 2, 3]\n"
               "        point3f[] points = [(" +
               std::to_string(x - 50) + ", -50, 0), (" + std::to_string(x + 50) + ", -50, 0), (" +
               std::to_string(x + 50) + ", 50, 0), (" + std::to_string(x - 50) +
               ", 50, 0)]\n"
               "        normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (\n"
               "            interpolation = \"vertex\"\n        )\n"
               "        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (\n"
               "            interpolation = \"vertex\"\n        )\n"
               "        rel material:binding = </World/Looks/" +
               material +
               ">\n"
               "    }\n";
    };
    // Indented as a child of World, which the connection and binding paths starting with
    // /World/Looks require. The texture is named relative to the layer, so green.png has to lie in
    // the same directory as preview.usda.
    const std::string looks =
        "    def Scope \"Looks\" {\n"
        "        def Material \"Red\" {\n"
        "            token outputs:surface.connect = </World/Looks/Red/Surface.outputs:surface>\n"
        "            def Shader \"Surface\" {\n"
        "                uniform token info:id = \"UsdPreviewSurface\"\n"
        "                color3f inputs:diffuseColor = (0.8, 0.05, 0.05)\n"
        "                float inputs:roughness = 0.5\n"
        "                token outputs:surface\n"
        "            }\n"
        "        }\n" +
        korvel_cli_test::usdTexturedMaterial("Textured", "green.png",
                                             "                float inputs:roughness = 0.5\n") +
        "    }\n";
    std::string tail = kTail;
    // Cutting at the DomeLight also drops the brace that closed World, so one is added back. The
    // stage then has no light of its own, and what lights the quads is the dome from the -pf
    // fragment. If the search text were not found, the whole tail would stay and the extra brace
    // would unbalance the layer.
    tail = tail.substr(0, tail.find("    def DomeLight")) + "}\n";
    writeFile(dir + "/preview.usda", kHead + quad("RedQuad", -80, "Red") +
                                         quad("TexturedQuad", 80, "Textured") + looks + tail);

    const std::string png = dir + "/out/preview.png";
    // Called directly instead of through render(), because this run adds a dome, uses a higher
    // sample limit and has its log inspected.
    const CliRun run = runCli({"-i:" + dir + "/preview.usda", "-o:" + png,
                               "-pf:colorDome d:\n  .multiplier = 1;\nwith nnsettings:\n"
                               "  .environment = d;\nwith nnbeautyPass:\n"
                               "  .samplesLimit = 0.016;"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // The message must be missing from both output streams, since either could carry it.
    EXPECT_EQ(run.out.find("Smart node"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("Smart node"), std::string::npos) << run.err;
    const Image image = korvel_cli_test::readImage(png, run.out, 3);
    ASSERT_EQ(image.width, 64);
    // The red quad's middle: 80 cm left of the axis, 5 m in front of a 35 mm lens on 36 mm.
    double r = 0, g = 0;
    // At 500 cm half the view is 500 * 18 / 35 = 257 cm, so x = -80 lands at column 32 - 80 / 257
    // * 32, about 22. The quad covers roughly columns 16 to 28 and rows 26 to 38, so this block of
    // 4 by 4 pixels stays clear of its edges.
    for (int y = 30; y < 34; ++y)
        for (int x = 20; x < 24; ++x) r += image.at(x, y, 0), g += image.at(x, y, 1);
    EXPECT_GT(r, 2 * g) << r / 16 << " " << g / 16;
    // Divided by the 16 pixels summed, this is a mean level. It rejects a nearly black quad, which
    // could still pass the ratio above: a mean of 3 red against 1 green would.
    EXPECT_GT(r / 16, 20);
}

}  // namespace

// A conductor with copper's N and K (as refraction and absorption coefficients, 380 to 760 nm)
// renders through its hidden complexIor copper-coloured under a white dome.
TEST(CliUsdRender, AMeasuredCopperConductorIsCopperColoured) {
    // Uses kHead, kTail and render() although the unnamed namespace has just been closed; its
    // names stay visible in the rest of the same source file.
    const std::string dir = freshDir("render_usd_copper");
    std::string tail = kTail;
    // The 13 is the length of the colour text being replaced. With a white dome the tint in the
    // image has to come from the material and not from the light. If the text were not found,
    // replace would throw std::out_of_range.
    tail.replace(tail.find("(0.6, 0.7, 1)"), 13, "(1, 1, 1)");
    // The ball goes inside World, before the tail closes it, while Looks follows the tail and so
    // is a root prim, matching the binding to /Looks/Copper. Each spectral array has 20 values in
    // 20 nm steps: 380 + 19 * 20 = 760 nm is the last sample, and the end wavelength of 780 nm
    // lies one step beyond it. Changing the number of values means changing that range too.
    writeFile(dir + "/copper.usda",
              kHead +
                  "    def Sphere \"Ball\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
                  "        double radius = 150\n"
                  "        rel material:binding = </Looks/Copper>\n"
                  "    }\n" +
                  tail +
                  "def Scope \"Looks\" {\n"
                  "  def Material \"Copper\" {\n"
                  "    def Shader \"S\" {\n"
                  "      uniform token info:id = \"UsdPreviewSurface\"\n"
                  "      float inputs:roughness = 0.1\n"
                  "      string sg:type = \"conductor\"\n"
                  "      float sg:acs_start_wavelength = 3.8e-7\n"
                  "      float sg:acs_end_wavelength = 7.8e-7\n"
                  "      float[] sg:rcs_spectral_values = [4.06408e+07, 4.04586e+07, 3.98077e+07,\n"
                  "        3.80862e+07, 3.5142e+07, 3.11506e+07, 2.65165e+07, 2.17709e+07,\n"
                  "        1.7405e+07, 1.37158e+07, 1.07771e+07, 8.55256e+06, 6.90989e+06,\n"
                  "        5.69787e+06, 4.84738e+06, 4.23287e+06, 3.81626e+06, 3.53584e+06,\n"
                  "        3.35435e+06, 3.25962e+06]\n"
                  "      float[] sg:acs_spectral_values = [7.17818e+07, 7.09882e+07, 6.86504e+07,\n"
                  "        6.55836e+07, 6.25136e+07, 6.00535e+07, 5.86334e+07, 5.84092e+07,\n"
                  "        5.92502e+07, 6.08283e+07, 6.27952e+07, 6.49001e+07, 6.69549e+07,\n"
                  "        6.88804e+07, 7.063e+07, 7.2206e+07, 7.36092e+07, 7.48552e+07,\n"
                  "        7.59666e+07, 7.69428e+07]\n"
                  "    }\n"
                  "  }\n"
                  "}\n");
    const Image image = render(dir + "/copper.usda", dir + "/out/copper.png");
    ASSERT_EQ(image.width, 64);
    // The middle of the image is the ball.
    double r = 0, g = 0, b = 0;
    // The ball's outline has a radius of about 20 pixels here, so the central 8 by 8 block shows
    // nothing but the ball.
    for (int y = 28; y < 36; ++y) {
        for (int x = 28; x < 36; ++x)
            r += image.at(x, y, 0), g += image.at(x, y, 1), b += image.at(x, y, 2);
    }
    // The two strict comparisons together demand red above green above blue, so a grey metal fails
    // as well as a black image.
    EXPECT_GT(r, g) << r << " " << g << " " << b;
    EXPECT_GT(g, b) << r << " " << g << " " << b;
    EXPECT_GT(b, 0);
}

namespace {

// A Z-up stage without a camera whose prims are all bound to a red preview surface.
std::string redStage(const std::string& prims) {
    // Contains no light, so a caller that needs to see the prims has to supply one, as the framing
    // test does with its -pf dome. The prims are expected to carry their own binding to
    // /Looks/Red.
    return "#usda 1.0\n"
           "def Xform \"World\" {\n" +
           prims +
           "}\n"
           "def Scope \"Looks\" {\n"
           "    def Material \"Red\" {\n"
           "        token outputs:surface.connect = </Looks/Red/Surface.outputs:surface>\n"
           "        def Shader \"Surface\" {\n"
           "            uniform token info:id = \"UsdPreviewSurface\"\n"
           "            color3f inputs:diffuseColor = (0.8, 0.02, 0.02)\n"
           "            token outputs:surface\n"
           "        }\n"
           "    }\n"
           "}\n";
}

// One red prim, translated, with its own body.
std::string redPrim(const std::string& type, const std::string& name,
                    const std::string& translate, const std::string& body) {
    // `translate` is inserted as USD text, for example "(4, 0, 0)", and `body` must consist of
    // complete lines, since the closing brace follows it directly.
    return "    def " + type + " \"" + name +
           "\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
           "        double3 xformOp:translate = " +
           translate +
           "\n"
           "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
           "        rel material:binding = </Looks/Red>\n" +
           body + "    }\n";
}

// Returns only the attributes, for use as the body of a Mesh prim. std::to_string writes six
// decimals, so 0.004 becomes 0.004000, but a half size under a millionth would lose its digits.
std::string quadMesh(double half) {
    const std::string h = std::to_string(half), m = std::to_string(-half);
    return "        int[] faceVertexCounts = [4]\n"
           "        int[] faceVertexIndices = [0, 1, 2, 3]\n"
           "        point3f[] points = [(" +
           m + ", " + m + ", 0), (" + h + ", " + m + ", 0), (" + h + ", " + h + ", 0), (" + m +
           ", " + h + ", 0)]\n";
}

// The default camera of a stage without one frames what renders: analytic shapes, shapes away
// from the origin, and a small quad far from it, in world space. The red geometry is inside the
// frame with a margin (touching none of its borders), and not a speck.
TEST(CliUsdRender, TheDefaultCameraFramesEveryShape) {
    // Each case aims at a different way to get the bounds wrong: shapes that have no points, a
    // transform that must be applied, and a mesh that must not hide the sphere beside it. The tiny
    // quad is 0.008 wide and almost 7 units from the origin, so a frame that also took in the
    // origin would shrink it to less than a pixel.
    const std::string dir = freshDir("render_usd_framing");
    struct Case {
        const char* name;
        std::string prims;
        double minWidthFraction;  // of the red pixels' extent across the image
    } const cases[] = {
        {"cube", redPrim("Cube", "Box", "(0, 0, 0)", "        double size = 2\n"), 0.2},
        {"far_sphere", redPrim("Sphere", "Ball", "(10, 0, 0)", "        double radius = 1\n"),
         0.2},
        {"plane",
         redPrim("Plane", "Floor", "(0, 0, 0)",
                 "        double length = 4\n        double width = 2\n"),
         0.2},
        {"mesh_and_sphere",
         redPrim("Mesh", "Quad", "(0, 0, 0)", quadMesh(1)) +
             redPrim("Sphere", "Ball", "(4, 0, 0)", "        double radius = 1\n"),
         0.2},
        {"tiny_quad", redPrim("Mesh", "Speck", "(6, 3, 1)", quadMesh(0.004)), 0.2},
    };
    const int width = 80, height = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/" + c.name + ".usda";
        writeFile(input, redStage(c.prims));
        const std::string png = dir + "/out/" + c.name + ".png";
        const CliRun run = runCli({"-i:" + input, "-o:" + png,
                                   "-res:" + std::to_string(width) + "x" + std::to_string(height),
                                   "-pf:colorDome d:\n  .multiplier = 1;\nwith nnsettings:\n"
                                   "  .environment = d;\nwith nnbeautyPass:\n"
                                   "  .samplesLimit = 0.004;\n  .denoiseImage = \"never\";\n"});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        const Image image = korvel_cli_test::readImage(png, run.out, 3);
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        // An inverted, empty box: any red pixel pulls all four bounds inwards. If none is found,
        // they keep values that match no border, so the border check alone would pass on an empty
        // picture.
        int red = 0, left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A pixel is red when its red is at least 40 levels above its green; a neutral
                // background has the two about equal and is skipped.
                if (image.at(x, y, 0) < image.at(x, y, 1) + 40) continue;
                ++red;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        EXPECT_GT(red, 4) << "nothing red in the frame";
        // The bounds mean little with so few pixels. Skipping to the next case keeps the other
        // shapes tested, whereas the ASSERTs above end the whole test.
        if (red <= 4) continue;
        const int borders = (left == 0) + (right == width - 1) + (top == 0) + (bottom == height - 1);
        EXPECT_EQ(borders, 0) << left << " " << right << " " << top << " " << bottom;
        // The box counts both end columns, hence the + 1. With a fraction of 0.2 and a width of
        // 80, at least 16 columns are needed.
        EXPECT_GE(right - left + 1, c.minWidthFraction * width) << left << " " << right;
    }
}

// A texture whose file is missing, does not decode or is no regular file (a FIFO, which no
// reader opens) is a warning naming it, and the render goes on without it, as for the model
// formats. Before, the FIFO hung the run, and a file that does not decode refused the render.
TEST(CliUsdRender, AMissingTextureWarnsAndTheRenderGoesOn) {
    const std::string dir = freshDir("render_usd_missing_texture");
    const std::string input = dir + "/missing.usda";
    std::string quad = redPrim("Mesh", "Quad", "(0, 0, 0)",
                               quadMesh(1) +
                                   "        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), "
                                   "(0, 1)] (interpolation = \"vertex\")\n");
    const std::string red = "</Looks/Red>";
    // redPrim always binds to /Looks/Red, but this stage keeps its materials below World and does
    // not use redStage, so the path is rewritten. The texture coordinates added above are there
    // for the textured material.
    quad.replace(quad.find(red), red.size(), "</World/Looks/Textured>");
    writeFile(input,
              "#usda 1.0\n"
              "def Xform \"World\" {\n" +
                  quad +
                  "    def Scope \"Looks\" {\n" +
                  korvel_cli_test::usdTexturedMaterial("Textured", "maps/missing.png") +
                  "    }\n"
                  "}\n");
    const std::string texture = dir + "/maps/missing.png";
    // The layer refers to maps/missing.png relative to itself, so the directory has to exist
    // before a file or a FIFO can be created at that path.
    std::filesystem::create_directories(dir + "/maps");
    const korvel_cli_test::UndecodableFiles bad = korvel_cli_test::undecodableFiles(texture);
    // Without any bytes the second case would test an empty file instead of random content.
    ASSERT_FALSE(bad.random.empty());
    struct Case {
        const char* name;
        const std::string* bytes;  // null: no file, or a FIFO
        bool fifo;
        std::string warning;
    } const cases[] = {
        {"missing", nullptr, false, "[WARN] USD: Path for "},
        {"random bytes", &bad.random, false, "[WARN] Texture " + texture + " does not decode ("},
        {"a FIFO", nullptr, true, "[WARN] Texture " + texture + " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what came before at this path, so that the first case really has no file and the
        // FIFO can take the place of the random bytes. Removing a path that does not exist is not
        // an error.
        std::filesystem::remove(texture);
        if (c.bytes) writeFile(texture, *c.bytes);
        std::unique_ptr<korvel_cli_test::FifoWatchdog> fifo;
        if (c.fifo) fifo = std::make_unique<korvel_cli_test::FifoWatchdog>(texture, 5.0);
        const std::string png = dir + "/out/missing.png";
        // All cases write the same PNG. Without this, an image left by an earlier case could
        // satisfy the size check at the end even if this run wrote nothing.
        std::filesystem::remove(png);
        const CliRun run = runCli({"-i:" + input, "-o:" + png, "-res:32x32",
                                   "-pf:nnbeautyPass.samplesLimit = 0.001;"});
        // The run never waited in the FIFO.
        EXPECT_FALSE(fifo && fifo->readerSeen()) << run.out;
        // Has to follow the readerSeen check, which needs the object alive. In the cases without a
        // FIFO the pointer is null and this does nothing.
        fifo.reset();
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        // One line names the file.
        EXPECT_EQ(korvel_cli_test::countOf(run.out + run.err, "maps/missing.png"), 1u) << run.out;
        EXPECT_EQ(korvel_cli_test::countOf(run.out + run.err, "[ERROR]"), 0u) << run.out;
        EXPECT_NE(run.out.find(c.warning), std::string::npos) << run.out;
        // The table holds only the start of the warning for a missing file, so the end of that
        // line, with the full path, is checked here.
        if (!c.bytes && !c.fifo) {
            EXPECT_NE(run.out.find(texture + ". Rendering without it."), std::string::npos)
                << run.out;
        }
        // The run has to deliver an image of the size given by -res, not merely exit with 0.
        EXPECT_EQ(korvel_cli_test::readImage(png, run.out, 3).width, 32);
    }
}

}  // namespace
