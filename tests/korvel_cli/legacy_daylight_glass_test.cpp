// Daylight through glass on the legacy solver, rendered through the command line: the scene's
// ground plane under a clear slab against a finite floor in its place and the main solver; a
// floor lit through an index-matched slab at a level of few passes; the caustic of a glass ball
// focused tightly on the floor.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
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

// `scene(false)` at legacy level `withoutLevel` and `scene(true)` at `withLevel`, rendered into a
// fresh folder `name`: the scene without and with what it adds.
std::pair<Image, Image> renderWithoutAndWith(const std::string& name, std::string (*scene)(bool),
                                             int withoutLevel, int withLevel) {
    const std::string dir = korvel_cli_test::freshDir(name);
    return {render(dir, "without", scene(false), legacyAt(withoutLevel)),
            render(dir, "with", scene(true), legacyAt(withLevel))};
}

// The head of a daylit scene whose world holds `children`, seen straight down from 30 units
// through a lens of `focalLength` mm, lit by the sun node `sun` (its text, with any xform it
// needs); `settings` adds inputs to the settings node and `passInputs` to the beauty pass.
struct Daylight {
    int size = 64;
    double focalLength = 50;
    std::string sun = "sun sun:\n  .hour = 12;\n\n";
    std::string settings{};
    std::string passInputs{};
};
std::string daylitHead(const std::vector<std::string>& children, const Daylight& look) {
    std::string s = korvel_cli_test::sceneHead();
    for (const std::string& c : children) s += "  .children[*] = " + c + ";\n";
    s += korvel_cli_test::pinholeCamera({.xform = "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 30 1",
                                         .size = look.size,
                                         .focalLength = look.focalLength});
    // The settings node is opened by the camera's text: its further inputs follow it there.
    const std::string marker = "  .camera = cam;\n";
    s.insert(s.find(marker) + marker.size(), "  .sun = sun;\n" + look.settings);
    return s + korvel_cli_test::exrBeautyPass(look.passInputs) + look.sun +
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
    std::string s =
        daylitHead(children, {.settings = groundPlane ? "  .groundPlane = ground;\n" : ""});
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
// Up to the slab's edges, the legacy solver's ground reads as the main solver's: the gathers
// kept their starting radius of almost four pixels for good, which spread the light at the
// edges of the slab's image (the region read 0.95 of the main solver's, 0.55-0.9 at its rim).
TEST(CliLegacyDaylightGlass, TheGroundPlaneUnderAClearSlabReadsAsAFiniteFloor) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("ground_under_slab");
    const struct {
        const char* name;
        std::string solver;
    } solvers[] = {{"legacy", legacyAt(16)}, {"main", mainAt(0.128)}};
    std::vector<double> underSlab[2];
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
        underSlab[&s - solvers] = a;
        for (int k = 0; k < 3; ++k) {
            std::printf("%s channel %d: under the slab %.4f of the floor, open %.4f\n", s.name, k,
                        a[k] / b[k], c[k] / d[k]);
            EXPECT_NEAR(a[k] / b[k], 1, 0.05) << s.name << " channel " << k;
            EXPECT_NEAR(c[k] / d[k], 1, 0.03) << s.name << " channel " << k;
        }
    }
    if (!korvel_test::kChecksFigures) return;
    for (int k = 0; k < 3; ++k) {
        ASSERT_GT(underSlab[1][k], 0) << "channel " << k;
        const double r = underSlab[0][k] / underSlab[1][k];
        std::printf("channel %d: the ground under the slab, legacy over main %.4f\n", k, r);
        EXPECT_NEAR(r, 1, 0.04) << "channel " << k;
    }
}

// A floor seen and lit only through a slab of index 1.0001 that covers the whole view reads as
// the open floor: all its light comes from the photons. Every pass gathers the photons of the
// pass before it, so the first pass gathered none and lost its share for good: 1 / 14 of the
// light at level 6 (the floor read 0.935 of the open one).
std::string matchedSlabOverFloor(bool slab) {
    std::vector<std::string> children = {"floorXform"};
    if (slab) children.push_back("slabXform");
    std::string s = daylitHead(children, {});
    s += "plane floor:\n  .sizeX = 200f;\n  .sizeY = 200f;\n\n"
         "xform floorXform:\n  .children[*] = floor;\n  .material = white;\n\n";
    if (!slab) return s;
    return s +
           "dielectric matched:\n  .ior = 1.0001;\n  .transmittance = rgba(1 1 1 1);\n\n"
           "box slab:\n  .sizeX = 40f;\n  .sizeY = 40f;\n  .sizeZ = 0.3f;\n\n"
           "xform slabXform:\n  .children[*] = slab;\n  .material = matched;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 3 1);\n";
}

TEST(CliLegacyDaylightGlass, TheFirstPassGathersPhotonsToo) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const auto [open, under] =
        renderWithoutAndWith("first_pass_photons", matchedSlabOverFloor, 6, 6);
    ASSERT_FALSE(open.empty() || under.empty());
    if (!korvel_test::kChecksFigures) return;
    const int n = open.size;
    const std::vector<double> a = under.mean(0, n, 0, n), b = open.mean(0, n, 0, n);
    for (int k = 0; k < 3; ++k) {
        ASSERT_GT(b[k], 0) << "channel " << k;
        std::printf("channel %d: the floor under the slab %.4f of the open floor\n", k,
                    a[k] / b[k]);
        EXPECT_NEAR(a[k] / b[k], 1, 0.03) << "channel " << k;
    }
}

// A glass ball (radius 1, index 1.5) under a zenith sun, the floor 1.2 radii below its centre,
// the ball hidden from the camera: its shadow disc holds the light the ball lets through,
// focused into a small spot, 0.837 of the open floor (a ray calculation, 0.843 with the floor's
// interreflections). Where the photons crowd, a gather kept only the first 255 of its disc and
// divided them by the whole disc: the disc read 0.73-0.76.
std::string ballOverFloor(bool ball) {
    std::vector<std::string> children = {"floorX", "sunDir"};
    if (ball) children.push_back("ballX");
    std::string s = daylitHead(
        children,
        {.size = 128,
         .focalLength = 450,
         .sun = "xform sunDir:\n  .steps[0].xform = mat4(0 1 0 0 1 0 0 0 0 0 -1 0 0 0 0 1);\n\n"
                "sun sun:\n  .direction = sunDir;\n  .size = 0.532746;\n\n",
         .passInputs = "  .clampGlossyInd = 0f;\n"});
    s += "lambert dark:\n  .reflectance = rgba(0.2 0.2 0.2 1);\n\n"
         "plane floor:\n  .sizeX = 200f;\n  .sizeY = 200f;\n\n"
         "xform floorX:\n  .children[*] = floor;\n  .material = dark;\n\n";
    if (!ball) return s;
    return s +
           "dielectric glass:\n  .ior = 1.5;\n  .transmittance = rgba(1 1 1 1);\n\n"
           "renderFlags hide:\n  .visibleToCamera = false;\n\n"
           "sphere ball:\n  .radius = 1.0f;\n\n"
           "xform ballX:\n  .children[*] = ball;\n  .material = glass;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 1.2 1);\n"
           "  .renderFlags = hide;\n";
}

TEST(CliLegacyDaylightGlass, ATightlyFocusedCausticKeepsTheLightTheBallLetsThrough) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    // Level 25 reads the disc within 0.5 % of level 35 (0.862, 0.863); the open floor, lit by
    // the sun alone, is as exact at 16.
    const auto [open, lit] = renderWithoutAndWith("focused_caustic", ballOverFloor, 16, 25);
    ASSERT_FALSE(open.empty() || lit.empty());
    if (!korvel_test::kChecksFigures) return;
    const int size = lit.size;
    const double pixelsPerUnit = size / (36.0 / 450 * 30);
    double disc = 0, floor = 0;
    int n = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double* o = open.at(x, y);
            floor += (o[0] + o[1] + o[2]) / 3;
            if (std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) >= pixelsPerUnit) continue;
            const double* p = lit.at(x, y);
            disc += (p[0] + p[1] + p[2]) / 3;
            ++n;
        }
    }
    ASSERT_GT(n, 0);
    ASSERT_GT(floor, 0);
    const double ratio = disc / n / (floor / (double(size) * size));
    std::printf("the shadow disc 1.2 radii under the ball: %.4f of the open floor (0.837)\n", ratio);
    EXPECT_NEAR(ratio / 0.837, 1, 0.05);
}

// The sun 45 degrees up, lighting along (0 -1 -1), under its sky; the camera 30 units from the
// origin along `view` (the rows of its frame, then its origin) through a lens of `focalLength`
// mm, zoomed so that the sun's image spans a dozen pixels; `world` holds the children of the
// world and `nodes` their nodes.
std::string sunAt45(const std::string& view, double focalLength,
                    const std::vector<std::string>& world, const std::string& nodes) {
    std::string s = korvel_cli_test::sceneHead() + "  .children[*] = sunDir;\n";
    for (const std::string& c : world) s += "  .children[*] = " + c + ";\n";
    s += korvel_cli_test::pinholeCamera(
        {.xform = view, .environment = "sky", .size = 32, .focalLength = focalLength});
    const std::string marker = "  .camera = cam;\n";
    s.insert(s.find(marker) + marker.size(), "  .sun = sun;\n");
    return s +
           "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
           "  .denoiseImage = \"never\";\n\n"
           "xform sunDir:\n  .steps[0].xform = mat4(1 0 0 0 0 -0.70710678 0.70710678 0 "
           "0 -0.70710678 -0.70710678 0 0 0 0 1);\n\n"
           "sun sun:\n  .direction = sunDir;\n  .size = 0.532746;\n\n"
           "skyDome sky:\n  .multiplier = 1;\n\n" +
           nodes;
}

// A path that a smooth surface turns onto the sun brings the sun's radiance times the
// surface's reflectance: a white quick-metal ball with the sun behind the camera reflects it
// whole (reflectance 1 at the centre), and a 0.3 thick clear slab seen at 45 degrees gives its
// two faces' 2r / (1 + r) = 0.0957 (r = 0.0503, the unpolarised Fresnel of index 1.5). The
// legacy solver kept a plane's mark on a reused path vertex: after a sample whose path ended on
// the sun, a later one took the slab's far face for the sun's disc, facing the ray, and turned
// straight back off it; the slab read 0.051, its near face alone.
TEST(CliLegacyDaylightGlass, ASmoothSurfaceBringsTheSunItTurnsThePathOnto) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("smooth_sun");
    // Looking up the light at the sun (the main solver: the legacy one does not show the disc
    // to the camera), down it at the ball, and down onto the slab at the angle that mirrors it.
    const Image sun = render(
        dir, "sun", sunAt45("1 0 0 0 0 0.70710678 -0.70710678 0 0 0.70710678 0.70710678 0 0 0 0 1",
                            4000, {}, ""),
        mainAt(0.064));
    const Image ball = render(
        dir, "ball",
        sunAt45("1 0 0 0 0 -0.70710678 0.70710678 0 0 -0.70710678 -0.70710678 0 "
                "0 21.2132 21.2132 1",
                232000, {"ballX"},
                "quickMaterial chrome:\n  .type = \"metal\";\n  .color = rgba(1 1 1 1);\n"
                "  .roughness = 0;\n\nsphere ball:\n  .radius = 1f;\n\n"
                "xform ballX:\n  .children[*] = ball;\n  .material = chrome;\n"),
        legacyAt(16));
    const Image slab = render(
        dir, "slab",
        sunAt45("1 0 0 0 0 -0.70710678 -0.70710678 0 0 0.70710678 -0.70710678 0 "
                "0 -21.2132 21.2132 1",
                4000, {"slabX"},
                std::string(kQuickGlass) +
                    "box slab:\n  .sizeX = 40f;\n  .sizeY = 40f;\n  .sizeZ = 0.3f;\n\n"
                    "xform slabX:\n  .children[*] = slab;\n  .material = clear;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 -0.15 1);\n"),
        legacyAt(16));
    ASSERT_FALSE(sun.empty() || ball.empty() || slab.empty());
    if (!korvel_test::kChecksFigures) return;
    // The middle of the sun's image: the same part of the disc in all three.
    const std::vector<double> s = sun.mean(12, 20, 12, 20), b = ball.mean(12, 20, 12, 20),
                              g = slab.mean(12, 20, 12, 20);
    for (int k = 0; k < 3; ++k) {
        ASSERT_GT(s[k], 0) << "channel " << k;
        std::printf("channel %d: the ball %.4f of the sun (1), the slab %.4f (0.0957)\n", k,
                    b[k] / s[k], g[k] / s[k]);
        EXPECT_NEAR(b[k] / s[k], 1, 0.10) << "channel " << k;
        EXPECT_NEAR(g[k] / s[k] / 0.0957, 1, 0.05) << "channel " << k;
    }
}

}  // namespace
