// Two clear media whose faces coincide, rendered on the legacy solver through the command line:
// water in a glass modelled as users model it, the water's side and bottom on the faces of the
// glass's hole, and a box of water standing on a glass box. In a white dome every ray through
// them ends in the dome, so every pixel reads the dome.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

constexpr int kSize = 32;

struct Point {
    double x, y, z;
};
struct Quad {
    int a, b, c, d;
};

// A flat-shaded mesh node of quads, each wound counter-clockwise seen from outside.
std::string mesh(const std::string& name, const std::vector<Point>& points,
                 const std::vector<Quad>& quads) {
    std::string s = "mesh " + name + ":\n  .normals = \"flat\";\n  .polygons = vec4u[" +
                    std::to_string(quads.size()) + "]{";
    for (const Quad& q : quads) {
        s += std::to_string(q.a) + " " + std::to_string(q.b) + " " + std::to_string(q.c) + " " +
             std::to_string(q.d) + " ";
    }
    s += "};\n  .steps[0].points = pos3f[" + std::to_string(points.size()) + "]{";
    char n[96];
    for (const Point& p : points) {
        std::snprintf(n, sizeof n, "%.4f %.4f %.4f ", p.x, p.y, p.z);
        s += n;
    }
    return s + "};\n\n";
}

// The glass, 2 x 2 x 1.5 with a 1.4 x 1.4 hole down to 0.3 above its foot, and the water filling
// the hole to 1.1, grown by `grow` on its side and bottom (0: on the hole's faces).
std::string glassOfWater(double grow) {
    const double a = 0.7, b = 0.3, h = 1.5;
    const std::vector<Point> glass = {
        {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},   // foot
        {-1, -1, h}, {1, -1, h}, {1, 1, h}, {-1, 1, h},   // rim, outside
        {-a, -a, h}, {a, -a, h}, {a, a, h}, {-a, a, h},   // rim, inside
        {-a, -a, b}, {a, -a, b}, {a, a, b}, {-a, a, b}};  // the hole's bottom
    const std::vector<Quad> glassFaces = {
        {0, 3, 2, 1},    {0, 1, 5, 4},     {1, 2, 6, 5},    {2, 3, 7, 6},    {3, 0, 4, 7},
        {4, 5, 9, 8},    {5, 6, 10, 9},    {6, 7, 11, 10},  {7, 4, 8, 11},   {12, 8, 9, 13},
        {13, 9, 10, 14}, {14, 10, 11, 15}, {15, 11, 8, 12}, {12, 13, 14, 15}};
    const double s = a + grow, bottom = b - grow, top = 1.1;
    const std::vector<Point> water = {{-s, -s, bottom}, {s, -s, bottom}, {s, s, bottom},
                                      {-s, s, bottom},  {-s, -s, top},   {s, -s, top},
                                      {s, s, top},      {-s, s, top}};
    const std::vector<Quad> waterFaces = {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5},
                                          {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
    return mesh("glassMesh", glass, glassFaces) + mesh("waterMesh", water, waterFaces);
}

// A 2 x 2 x 1 glass box on the ground with a box of water of the same size on it: their faces
// meet at height 1.
std::string waterOnAGlassBox() {
    return "box glassMesh:\n  .sizeX = 2f;\n  .sizeY = 2f;\n  .sizeZ = 1f;\n\n"
           "box waterMesh:\n  .sizeX = 2f;\n  .sizeY = 2f;\n  .sizeZ = 1f;\n\n";
}

// The two shapes as glass (priority 5) and water (priority 3) in a white dome, seen from above
// at 30 degrees; `glassAt` and `waterAt` are their xforms' translations.
std::string domeScene(const std::string& shapes, const std::string& glassAt,
                      const std::string& waterAt) {
    return korvel_cli_test::sceneHead() + "  .children[*] = glassX;\n  .children[*] = waterX;\n" +
           korvel_cli_test::pinholeCamera(
               {.xform = "1 0 0 0 0 -0.866025 -0.5 0 0 0.5 -0.866025 0 0 -4 7.68 1",
                .environment = "dome",
                .size = kSize,
                .focalLength = 80}) +
           korvel_cli_test::exrBeautyPass() +
           "colorDome dome:\n  .multiplier = 1;\n\n"
           "dielectric glass:\n  .ior = 1.5;\n  .transmittance = rgba(1 1 1 1);\n"
           "  .priority = 5;\n\n"
           "dielectric water:\n  .ior = 1.33;\n  .transmittance = rgba(1 1 1 1);\n"
           "  .priority = 3;\n\n"
           "xform glassX:\n  .children[*] = glassMesh;\n  .material = glass;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
           glassAt + " 1);\n\n" +
           "xform waterX:\n  .children[*] = waterMesh;\n  .material = water;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
           waterAt + " 1);\n\n" + shapes;
}

// The luminance-like mean of each pixel's three channels; empty when the render failed.
std::vector<double> renderGrey(const std::string& dir, const std::string& name,
                               const std::string& scene) {
    const std::string file = dir + "/" + name;
    korvel_cli_test::writeFile(file + ".ksa", scene);
    const korvel_cli_test::CliRun run = korvel_cli_test::runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".exr",
         "-pf:settings.threads = 4; beauty.solver = \"corin\"; beauty.saveKsi = -1;"
         " beauty.targetLevel = " +
             std::to_string(korvel_test::figureLevel(40)) + ";"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    std::vector<double> grey;
    auto in = OIIO::ImageInput::open(file + ".exr");
    if (run.code != 0 || !in || in->spec().width != kSize || in->spec().height != kSize)
        return grey;
    const int channels = in->spec().nchannels;
    std::vector<float> raw(size_t(kSize) * kSize * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, raw.data())) return grey;
    for (size_t p = 0; p < size_t(kSize) * kSize; ++p)
        grey.push_back((raw[p * channels] + raw[p * channels + 1] + raw[p * channels + 2]) / 3);
    return grey;
}

// Where a path met the two faces at one point, the solver crossed one and missed or refused
// the other, so the interior list held the wrong medium beyond: the water read 0.45 of the
// dome. The water 0.005 larger, an overlap that the water's priority settles, read 1 before.
TEST(CliLegacyCoincidentFaces, WaterOnTheFacesOfItsGlassReadsAsTheDome) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("coincident_faces");
    const struct {
        const char* name;
        std::string scene;
    } cases[] = {
        {"in a glass", domeScene(glassOfWater(0), "0 0 0", "0 0 0")},
        {"overlapping a glass", domeScene(glassOfWater(0.005), "0 0 0", "0 0 0")},
        {"on a glass box", domeScene(waterOnAGlassBox(), "-1 -1 0", "-1 -1 1")},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::vector<double> grey = renderGrey(dir, "case" + std::to_string(index++), c.scene);
        ASSERT_EQ(grey.size(), size_t(kSize) * kSize) << c.name;
        if (!korvel_test::kChecksFigures) continue;
        // The dome from the rows above the glass; each 2 x 2 block against it, which holds the
        // noise well inside the bound (a dark line one pixel wide still shows).
        double dome = 0;
        for (int p = 0; p < 3 * kSize; ++p) dome += grey[p] / (3 * kSize);
        ASSERT_GT(dome, 0) << c.name;
        double darkest = 2;
        int at = 0;
        for (int y = 0; y < kSize; y += 2) {
            for (int x = 0; x < kSize; x += 2) {
                const int p = y * kSize + x;
                const double block =
                    (grey[p] + grey[p + 1] + grey[p + kSize] + grey[p + kSize + 1]) / 4;
                if (block < darkest) {
                    darkest = block;
                    at = p;
                }
            }
        }
        std::printf("water %s: the darkest block (%d, %d) %.4f of the dome\n", c.name, at % kSize,
                    at / kSize, darkest / dome);
        EXPECT_GE(darkest / dome, 0.98) << c.name;
    }
}

}  // namespace
