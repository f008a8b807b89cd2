#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using Image = korvel_cli_test::Image8;

// A Y-up stage in metres: a long lens 40 m back along +Z sees a 9 m by 2.25 m window at 128 x 32
// pixels, nearly without perspective, under a pale blue dome. A point instancer places four
// instances along x (at -3, -1, 1 and 3) of the red prototypes `prototypes` (prims below /Protos,
// named by `targets`), with the prototype indices `indices`.
std::string instancerStage(const std::string& prototypes, const std::string& targets,
                           const std::string& indices) {
    return "#usda 1.0\n"
           "(\n"
           "    upAxis = \"Y\"\n"
           "    metersPerUnit = 1\n"
           "    renderSettingsPrimPath = \"/Render/Settings\"\n"
           ")\n"
           "def Scope \"Render\" {\n"
           "    def RenderSettings \"Settings\" {\n"
           "        int2 resolution = (128, 32)\n"
           "        rel products = </Render/Product>\n"
           "    }\n"
           "    def RenderProduct \"Product\" { rel camera = </Rig/Cam> }\n"
           "}\n"
           "def Xform \"Rig\" {\n"
           "    double3 xformOp:translate = (0, 0, 40)\n"
           "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
           "    def Camera \"Cam\" {\n"
           "        float focalLength = 160\n"
           "        float horizontalAperture = 36\n"
           "        float verticalAperture = 9\n"
           "    }\n"
           "}\n"
           "def DomeLight \"Sky\" {\n"
           "    float inputs:intensity = 1\n"
           "    color3f inputs:color = (0.6, 0.7, 1)\n"
           "}\n"
           "def PointInstancer \"Scatter\" {\n"
           "    rel prototypes = [" +
           targets +
           "]\n"
           "    int[] protoIndices = [" +
           indices +
           "]\n"
           "    point3f[] positions = [(-3, 0, 0), (-1, 0, 0), (1, 0, 0), (3, 0, 0)]\n"
           "}\n"
           "def Scope \"Protos\" {\n" +
           prototypes +
           "}\n"
           "def Material \"Red\" {\n"
           "    token outputs:surface.connect = </Red/Surface.outputs:surface>\n"
           "    def Shader \"Surface\" {\n"
           "        uniform token info:id = \"UsdPreviewSurface\"\n"
           "        color3f inputs:diffuseColor = (0.8, 0.02, 0.02)\n"
           "        token outputs:surface\n"
           "    }\n"
           "}\n";
}

std::string redPrototype(const std::string& type, const std::string& name,
                         const std::string& body) {
    return "    def " + type + " \"" + name +
           "\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
           "        rel material:binding = </Red>\n" +
           body + "    }\n";
}

// Cube and ball: the cube (1.6 m) covers the corners of its square, the ball (1 m) does not.
const std::string kCube = redPrototype("Cube", "Box", "        double size = 1.6\n");
const std::string kBall = redPrototype("Sphere", "Ball", "        double radius = 0.5\n");
// A 1.6 m square and a triangle of the same base pointing up, facing the camera: only the
// square covers the upper corners.
const std::string kQuad =
    redPrototype("Mesh", "Quad",
                 "        int[] faceVertexCounts = [4]\n"
                 "        int[] faceVertexIndices = [0, 1, 2, 3]\n"
                 "        point3f[] points = [(-0.8, -0.8, 0), (0.8, -0.8, 0), (0.8, 0.8, 0), "
                 "(-0.8, 0.8, 0)]\n");
const std::string kTriangle =
    redPrototype("Mesh", "Tri",
                 "        int[] faceVertexCounts = [3]\n"
                 "        int[] faceVertexIndices = [0, 1, 2]\n"
                 "        point3f[] points = [(-0.8, -0.8, 0), (0.8, -0.8, 0), (0, 0.8, 0)]\n");

bool red(const Image& image, double x, double y) {
    const int px = int(std::lround(x)), py = int(std::lround(y));
    return image.at(px, py, 0) > image.at(px, py, 1) + 40;
}

// What the instance at `position` (metres along x) shows: 'c' cube or square (centre and upper
// corners red), 's' ball or triangle (centre red, upper corners not), '-' neither of them.
char shapeAt(const Image& image, double position) {
    const double perMetre = 128.0 / 9.0;
    const double cx = 64 + position * perMetre, cy = 16;
    const double corner = 0.6 * perMetre;
    // The centre of the ball, and the lower middle of the triangle.
    const bool middle = red(image, cx, cy + 0.3 * perMetre);
    const bool corners =
        red(image, cx - corner, cy - corner) && red(image, cx + corner, cy - corner);
    const bool noCorner =
        !red(image, cx - corner, cy - corner) && !red(image, cx + corner, cy - corner);
    if (middle && corners) return 'c';
    if (middle && noCorner) return 's';
    return '-';
}

// Each instance of a point instancer shows only the prototype its index names: two shapes and
// two meshes alternating, all instances on the first of two prototypes, and one prototype.
TEST(CliUsdInstancerRender, EachInstanceShowsThePrototypeItsIndexNames) {
    const std::string dir = korvel_cli_test::freshDir("render_usd_instancer");
    struct Case {
        const char* name;
        std::string prototypes, targets, indices;
        const char* shapes;  // what each of the four instances shows, left to right
    } const cases[] = {
        {"shapes", kCube + kBall, "</Protos/Box>, </Protos/Ball>", "0, 1, 0, 1", "cscs"},
        {"meshes", kQuad + kTriangle, "</Protos/Quad>, </Protos/Tri>", "0, 1, 0, 1", "cscs"},
        {"all_zero", kCube + kBall, "</Protos/Box>, </Protos/Ball>", "0, 0, 0, 0", "cccc"},
        {"one", kBall, "</Protos/Ball>", "0, 0, 0, 0", "ssss"},
    };
    std::vector<Image> images;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/" + c.name + ".usda";
        korvel_cli_test::writeFile(input, instancerStage(c.prototypes, c.targets, c.indices));
        const std::string png = dir + "/out/" + c.name + ".png";
        const korvel_cli_test::CliRun run =
            korvel_cli_test::runCli({"-i:" + input, "-o:" + png,
                                     "-pf:with nnbeautyPass:\n  .samplesLimit = 0.004;\n"
                                     "  .denoiseImage = \"never\";\n"});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        images.push_back(korvel_cli_test::readImage(png, run.out, 3));
        const Image& image = images.back();
        ASSERT_EQ(image.width, 128);
        ASSERT_EQ(image.height, 32);
        std::string shapes;
        for (double position : {-3.0, -1.0, 1.0, 3.0}) shapes += shapeAt(image, position);
        EXPECT_EQ(shapes, c.shapes);
    }
    // The indices change the picture: all on the cube is not the alternating picture.
    int differing = 0;
    for (size_t i = 0; i < images[0].pixels.size(); ++i)
        differing += std::abs(int(images[0].pixels[i]) - int(images[2].pixels[i])) > 40;
    EXPECT_GT(differing, 100);
}

}  // namespace
