// Daylight through glass on the legacy solver, rendered through the command line: the scene's
// ground plane under a clear slab against a finite floor in its place.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

// The legacy solver at `level` (a low one where the build does not check figures), and the main
// solver at `samples` per pixel (in thousands).
std::string legacyAt(int level) {
    return " beauty.solver = \"corin\"; beauty.targetLevel = " +
           std::to_string(korvel_test::figureLevel(level)) + "; beauty.saveKsi = -1;";
}
std::string mainAt(double samples) {
    return " beauty.samplesLimit = " + std::to_string(korvel_test::kChecksFigures ? samples : 0.01) +
           ";";
}

// An image of size x size pixels read back as linear RGB, three floats a pixel.
struct Image {
    int size = 0;
    std::vector<double> rgb;
    bool empty() const { return rgb.empty(); }
    const double* at(int x, int y) const { return &rgb[(size_t(y) * size + x) * 3]; }
    // The mean colour of columns [x0, x1) and rows [y0, y1).
    std::vector<double> mean(int x0, int x1, int y0, int y1) const {
        std::vector<double> m(3, 0.0);
        const double n = double(x1 - x0) * (y1 - y0);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c) m[c] += at(x, y)[c] / n;
        return m;
    }
};

Image readExr(const std::string& path) {
    Image image;
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().width != in->spec().height) return image;
    const int size = in->spec().width, channels = in->spec().nchannels;
    std::vector<float> raw(size_t(size) * size * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, raw.data())) return image;
    image.size = size;
    for (size_t i = 0; i < raw.size(); ++i)
        if (int(i % channels) < 3) image.rgb.push_back(raw[i]);
    return image;
}

// Renders `scene` (written into `dir` as `name`.ksa) with the fragment `solver` into a 32-bit
// EXR; its pixels, empty when the render failed.
Image render(const std::string& dir, const std::string& name, const std::string& scene,
             const std::string& solver) {
    const std::string file = dir + "/" + name;
    korvel_cli_test::writeFile(file + ".ksa", scene);
    const korvel_cli_test::CliRun run = korvel_cli_test::runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".exr", "-pf:settings.threads = 4;" + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return run.code == 0 ? readExr(file + ".exr") : Image();
}

// The head of a daylit scene (the sun node at noon) whose world holds `children`, seen straight
// down from 30 units through a 50 mm lens, at a manual exposure; `settings` adds inputs to the
// settings node.
std::string daylitHead(const std::vector<std::string>& children, int size,
                       const std::string& settings = {}) {
    std::string s = korvel_cli_test::sceneHead();
    for (const std::string& c : children) s += "  .children[*] = " + c + ";\n";
    s += korvel_cli_test::pinholeCamera(
        {.xform = "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 30 1", .size = size, .focalLength = 50});
    // The settings node is opened by the camera's text: its further inputs follow it there.
    const std::string marker = "  .camera = cam;\n";
    s.insert(s.find(marker) + marker.size(), "  .sun = sun;\n" + settings);
    return s +
           "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
           "  .denoiseImage = \"never\";\n\n"
           "sun sun:\n  .hour = 12;\n\n"
           "lambert white:\n  .reflectance = rgba(0.8 0.8 0.8 1);\n\n";
}

const char* const kQuickGlass =
    "quickMaterial clear:\n  .type = \"glass\";\n  .color = rgba(1 1 1 1);\n"
    "  .glassDepth = 0;\n  .roughness = 0;\n\n";

// A 6 x 6 x 0.3 clear slab 3 units over the floor: the scene's ground plane, or a 200 x 200
// plane in its place.
std::string slabOverFloor(bool groundPlane) {
    std::vector<std::string> children = {"slabXform"};
    if (!groundPlane) children.push_back("floorXform");
    std::string s = daylitHead(children, 64, groundPlane ? "  .groundPlane = ground;\n" : "");
    s += std::string(kQuickGlass) +
         "box slab:\n  .sizeX = 6f;\n  .sizeY = 6f;\n  .sizeZ = 0.3f;\n\n"
         "xform slabXform:\n  .children[*] = slab;\n  .material = clear;\n"
         "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 -3 0 3 1);\n\n";
    if (groundPlane) return s + "groundPlane ground:\n  .material = white;\n";
    return s +
           "plane floor:\n  .sizeX = 200f;\n  .sizeY = 200f;\n\n"
           "xform floorXform:\n  .children[*] = floor;\n  .material = white;\n";
}

// The scene's ground plane seen through a clear slab that lies over it reads as a finite floor
// in its place does. The legacy solver's light paths ended on the ground plane, so the photons
// that carry the sunlight through the glass never reached it (the ground under the slab read
// 0.04 of the floor's); and where they did land, densely, a gather kept the first 255 photons
// of its disc and lost the rest (0.78 of the floor's).
TEST(CliLegacyDaylightGlass, TheGroundPlaneUnderAClearSlabReadsAsAFiniteFloor) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("ground_under_slab");
    const struct {
        const char* name;
        std::string solver;
    } solvers[] = {{"legacy", legacyAt(16)}, {"main", mainAt(0.128)}};
    for (const auto& s : solvers) {
        const Image ground = render(dir, std::string(s.name) + "_ground", slabOverFloor(true),
                                    s.solver);
        const Image floor = render(dir, std::string(s.name) + "_floor", slabOverFloor(false),
                                   s.solver);
        ASSERT_FALSE(ground.empty() || floor.empty());
        if (!korvel_test::kChecksFigures) continue;
        // Under the slab, its shadow edges left out; and the open ground beside it.
        const std::vector<double> a = ground.mean(14, 30, 18, 32), b = floor.mean(14, 30, 18, 32);
        const std::vector<double> c = ground.mean(2, 10, 2, 10), d = floor.mean(2, 10, 2, 10);
        for (int k = 0; k < 3; ++k) {
            std::printf("%s channel %d: under the slab %.4f of the floor, open %.4f\n", s.name, k,
                        a[k] / b[k], c[k] / d[k]);
            EXPECT_NEAR(a[k] / b[k], 1, 0.05) << s.name << " channel " << k;
            EXPECT_NEAR(c[k] / d[k], 1, 0.03) << s.name << " channel " << k;
        }
    }
}

}  // namespace
