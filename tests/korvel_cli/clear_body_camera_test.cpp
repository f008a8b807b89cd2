// A camera inside a clear refracting body (water) on either solver: its paths start in the
// body's medium, so the body's absorption takes its share from the lens on, and the first face a
// path meets is one it leaves.
#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::withLegacyMode;
using korvel_cli_test::writeFile;
using korvel_cli_test::writeWhiteImage;

constexpr int kSize = 32;
// The image's half-width over the focal length (a 36 mm sensor behind a 50 mm lens).
constexpr double kHalfTan = 0.36;
constexpr double kWaterIor = 1.33;

// The camera 2 units over a grey floor looking down (`up`: looking up), with `objects` (nodes,
// listed under the world by their xforms `xforms`).
std::string scene(bool up, const std::string& xforms, const std::string& objects) {
    return korvel_cli_test::sceneHead() + "  .children[*] = floorXform;\n" + xforms +
           "\nsettings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n\n"
           "camera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(" +
           std::to_string(kSize) + " " + std::to_string(kSize) +
           ");\n  .sensor = sensor;\n  .exposureMode = \"manual\";\n  .ev = 13;\n\n"
           "xform camXform:\n  .children[*] = cam;\n  .steps[0].xform = mat4(" +
           (up ? "1 0 0 0 0 1 0 0 0 0 1 0 7 0 2 1" : "1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 2 1") +
           ");\n\nthinLens lens:\n  .steps[0].focalLen = 50f;\n\n"
           "sensor sensor:\n  .size = vec2(36 36);\n\n"
           "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
           "  .denoiseImage = \"never\";\n\n"
           "lambert grey:\n  .reflectance = rgba(0.3 0.3 0.3 1);\n\n"
           "plane floor:\n  .sizeX = 16f;\n  .sizeY = 16f;\n\n"
           "xform floorXform:\n  .children[*] = floor;\n  .material = grey;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 0 1);\n\n" +
           objects;
}

// A point lamp at `at` (listed as lampXform).
std::string lamp(const std::string& at) {
    return "pointLight lamp:\n  .intensity = 500f;\n\nxform lampXform:\n  .children[*] = lamp;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
           at + " 1);\n\n";
}

// A box of water of colour `color` (none when empty) `size` across, centred at `centre`; given
// through a blend of the water alone when `blended`.
std::string waterBox(const std::string& color, const std::string& size, const std::string& centre,
                     bool blended = false) {
    if (color.empty()) return {};
    return "water clear:\n  .color = rgba(" + color + " 1);\n\n" +
           (blended ? "blendMaterial mix:\n  .mixing = \"unordered\";\n"
                      "  .materials[0].material = clear;\n  .materials[0].opacity = 100;\n\n"
                    : "") +
           "box body:\n  .sizeX = " + size + "f;\n  .sizeY = " + size + "f;\n  .sizeZ = " + size +
           "f;\n\nxform bodyXform:\n  .children[*] = body;\n  .material = " +
           (blended ? "mix" : "clear") +
           ";\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
           centre + " 1);\n\n";
}

// The grey mean of every pixel of `text` rendered on the legacy solver in `mode` at `level`, or
// on the main solver when `mode` is "main"; empty when the render failed.
std::vector<double> render(const std::string& dir, const std::string& name, const std::string& text,
                           const std::string& mode, int level) {
    const bool main = mode == "main";
    const std::string file = dir + "/" + name;
    writeFile(file + ".ksa", main ? text : withLegacyMode(text, mode));
    const std::string solver =
        main ? "beauty.samplesLimit = " +
                   std::string(korvel_test::kChecksFigures ? "0.25" : "0.004") + ";"
             : "beauty.solver = \"corin\"; beauty.targetLevel = " +
                   std::to_string(korvel_test::figureLevel(level)) + "; beauty.saveKsi = -1;";
    const CliRun run = runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".exr", "-pf:settings.threads = 4; " + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    OIIO::ImageBuf image(file + ".exr");
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT) || image.nchannels() < 3) return {};
    std::vector<double> grey;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float p[3];
            image.getpixel(x, y, p, 3);
            grey.push_back((p[0] + p[1] + p[2]) / 3.0);
        }
    }
    return grey;
}

// The mean of `image` over its central 2h x 2h pixels.
double centre(const std::vector<double>& image, int h) {
    double sum = 0;
    for (int y = kSize / 2 - h; y < kSize / 2 + h; ++y)
        for (int x = kSize / 2 - h; x < kSize / 2 + h; ++x) sum += image[y * kSize + x];
    return sum / (4.0 * h * h);
}

// The pixel's ray from the lens: its offsets over the focal length.
double offset(int i) { return (i + 0.5 - kSize / 2) * 2 * kHalfTan / kSize; }

struct ModeCase {
    const char* mode;  // a legacy mode ("" the default), or "main"
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << (*c.mode ? c.mode : "bpt"); }

std::string caseName(const testing::TestParamInfo<ModeCase>& info) {
    return *info.param.mode ? info.param.mode : "bpt";
}

// The camera, the floor and a point lamp 2 units over the camera inside a large box of tinted
// water (60 units across: its faces lie too far for the light they send back to count), over
// the same scene in air. Inside one clear body the water changes nothing but its absorption,
// sigma = -ln(0.1) / 10 per unit for the node's 10 m depth, on the stretch from the lamp to the
// floor (d2) and from the floor to the camera (d1): exp(-sigma (d1 + d2)), meaned over the
// pixels read with the open floor's weight. The camera's paths started as in air, and so did
// the lamp's: every mode and the main solver read 1.00 of the open floor, for 0.25. Light
// tracing is read over the whole image, within a wider bound. The same water given through a
// blend of it alone, which a path entering from outside enters as the water, reads the same:
// both solvers started the camera's and the lamp's paths as in air, 1.00 again.
class CliCameraInClearBody : public testing::TestWithParam<ModeCase> {};

TEST_P(CliCameraInClearBody, TheFloorTakesTheBodysAbsorptionOnEveryStretch) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam().mode;
    const bool lightTracing = mode == "lt";
    const int level = lightTracing ? 24 : 16, h = lightTracing ? kSize / 2 : 4;
    const std::string dir = freshDir("clear_body_camera_" + (mode.empty() ? "bpt" : mode));
    const auto text = [](const std::string& color, bool blended) {
        return scene(false, "  .children[*] = lampXform;\n  .children[*] = bodyXform;\n",
                     lamp("7 0 4") + waterBox(color, "60", "7 0 0", blended));
    };
    const std::vector<double> open = render(dir, "open", text("", false), mode, level);
    ASSERT_FALSE(open.empty());
    ASSERT_GT(centre(open, h), 0);
    // A pixel's floor point lies r from the centre: d1 = sqrt(4 + r^2), d2 = sqrt(16 + r^2),
    // and the open floor's radiance goes as 1 / d2^3.
    const double sigma = std::log(10.0) / 10;
    double sum = 0, weights = 0;
    for (int y = kSize / 2 - h; y < kSize / 2 + h; ++y) {
        for (int x = kSize / 2 - h; x < kSize / 2 + h; ++x) {
            const double r2 = 4 * (offset(x) * offset(x) + offset(y) * offset(y));
            const double d1 = std::sqrt(4 + r2), d2 = std::sqrt(16 + r2);
            const double w = 1 / (d2 * d2 * d2);
            sum += w * std::exp(-sigma * (d1 + d2));
            weights += w;
        }
    }
    const double expected = sum / weights;
    for (const bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "blended" : "plain");
        const std::vector<double> inside =
            render(dir, blended ? "blended" : "inside", text("0.1 0.1 0.1", blended), mode, level);
        ASSERT_FALSE(inside.empty());
        const double ratio = centre(inside, h) / centre(open, h);
        std::printf(
            "%s: floor seen from inside %s tinted water over the open floor %.4f (closed form "
            "%.4f)\n",
            (mode.empty() ? "bpt" : mode.c_str()), blended ? "blended" : "plain", ratio, expected);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(ratio, expected, (lightTracing ? 0.08 : 0.03) * expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliCameraInClearBody,
                         testing::Values(ModeCase{"ptdl"}, ModeCase{"ptmis"}, ModeCase{""},
                                         ModeCase{"lt"}, ModeCase{"main"}),
                         caseName);

// A rough tinted dielectric (transmittance 0.5 at its 100 cm depth: ln 2 per unit) of `size`
// centred at `centre`.
std::string roughBody(const std::string& color, const std::string& size,
                      const std::string& centre) {
    return "dielectric clear:\n  .ior = 1.33;\n  .roughness = 30;\n  .transmittance = rgba(" +
           color + " 1);\n  .depth = 100;\n\nbox body:\n  .sizeX = " + size +
           "f;\n  .sizeY = " + size + "f;\n  .sizeZ = " + size +
           "f;\n\nxform bodyXform:\n  .children[*] = body;\n  .material = clear;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
           centre + " 1);\n\n";
}

// The image's expected ratio to `open` when each pixel's light takes exp(-ln 2 * units(r2)),
// r2 the squared offset of the pixel's ray over the focal length, weighted by `open` itself.
template <typename Units>
double expectedRatio(const std::vector<double>& open, int h, Units units) {
    double sum = 0, weights = 0;
    for (int y = kSize / 2 - h; y < kSize / 2 + h; ++y) {
        for (int x = kSize / 2 - h; x < kSize / 2 + h; ++x) {
            const double w = open[y * kSize + x];
            sum +=
                w * std::exp(-std::log(2.0) * units(offset(x) * offset(x) + offset(y) * offset(y)));
            weights += w;
        }
    }
    return sum / weights;
}

// The camera inside a large rough tinted body (20 units across) looking up at its top face,
// 1 unit over the lens, lit through it by a point lamp in the air 4 units over the face: the
// light takes the body's absorption on the stretch from the face to the lens alone. A light sample
// through the face's far side left the body at once, yet its shadow ray ran on in the body's medium
// out to the lamp: 0.03 for 0.50.
class CliLightBeyondClearBody : public testing::TestWithParam<ModeCase> {};

TEST_P(CliLightBeyondClearBody, OnlyTheStretchInsideTakesTheBodysAbsorption) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam().mode;
    const std::string dir = freshDir("light_beyond_clear_body_" + mode);
    const auto text = [](const std::string& color) {
        return scene(true, "  .children[*] = lampXform;\n  .children[*] = bodyXform;\n",
                     lamp("7 0 7") + roughBody(color, "20", "7 0 -7"));
    };
    const std::vector<double> tinted = render(dir, "tinted", text("0.5 0.5 0.5"), mode, 14);
    const std::vector<double> clear = render(dir, "clear", text("1 1 1"), mode, 14);
    ASSERT_FALSE(tinted.empty() || clear.empty());
    ASSERT_GT(centre(clear, 4), 0);
    const double ratio = centre(tinted, 4) / centre(clear, 4);
    const double expected = expectedRatio(clear, 4, [](double r2) { return std::sqrt(1 + r2); });
    std::printf("%s: light beyond the face over the clear body %.4f (closed form %.4f)\n",
                mode.c_str(), ratio, expected);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(ratio, expected, 0.03 * expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliLightBeyondClearBody,
                         testing::Values(ModeCase{"ptdl"}, ModeCase{"main"}), caseName);

// A clear ball (radius 0.5) round the camera or round the lamp, inside a large box of tinted
// water (ln 2 per unit, priority 3) that holds them and the floor, the ball matching the water's
// index. A ball that outranks the water (a smaller priority) takes half a unit of water off every
// ray from the lens or the lamp, so the floor reads exp(ln 2 / 2) = 1.414 of the same scene
// without the ball; one of equal rank, nested inside, does the same. One the water outranks is no
// boundary: the water fills it, and the floor reads as without it, 1. The main solver's camera
// started in the ball alone, and leaving it fell into air: it read 87 times brighter. The legacy
// solver's paths started in the nearest body whatever its rank: the outranked ball round the
// camera read 1.414, round the lamp (in light tracing) 1.17-1.42.
struct NestedCase {
    const char* name;
    int ballPriority;
    bool roundLamp;
    double expected;
};

// The floor, the camera and a lamp at (9 0 4) in a large box of tinted water (ln 2 per unit,
// priority 3), with a clear ball of radius 0.5 and priority `ballPriority` (none when 0) centred at
// `ballAt`, matching the water's index unless `ballIor` is given. The lamp is a point light, or a
// glowing sphere of radius 0.1 when `sphereLamp`.
std::string nestedScene(int ballPriority, const std::string& ballAt, bool sphereLamp = false,
                        const std::string& ballIor = "1.33") {
    return scene(false,
                 std::string("  .children[*] = lampXform;\n  .children[*] = bodyXform;\n") +
                     (ballPriority ? "  .children[*] = ballXform;\n" : ""),
                 (sphereLamp ? "emitter glow:\n  .color = rgba(1 1 1 1);\n\nsphere bulb:\n"
                               "  .radius = 0.1f;\n\nxform lampXform:\n  .children[*] = bulb;\n"
                               "  .material = glow;\n"
                               "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 9 0 4 1);\n\n"
                             : lamp("9 0 4")) +
                     "dielectric water:\n  .ior = 1.33;\n  .transmittance = rgba(0.5 0.5 0.5 "
                     "1);\n  .depth = 100;\n  .priority = 3;\n\nbox body:\n  .sizeX = 60f;\n"
                     "  .sizeY = 60f;\n  .sizeZ = 60f;\n\nxform bodyXform:\n"
                     "  .children[*] = body;\n  .material = water;\n"
                     "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 0 1);\n\n"
                     "dielectric glass:\n  .ior = " +
                     ballIor + ";\n  .transmittance = rgba(1 1 1 1);\n  .priority = " +
                     std::to_string(ballPriority) +
                     ";\n\nsphere ball:\n  .radius = 0.5f;\n\nxform ballXform:\n"
                     "  .children[*] = ball;\n  .material = glass;\n"
                     "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
                     ballAt + " 1);\n\n");
}

class CliCameraInNestedBodies : public testing::TestWithParam<ModeCase> {};

TEST_P(CliCameraInNestedBodies, LeavingTheInnerBodyFallsIntoTheOuter) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam().mode;
    const std::string dir = freshDir("camera_in_nested_bodies_" + (mode.empty() ? "bpt" : mode));
    const auto text = [](int ballPriority, bool roundLamp) {
        return nestedScene(ballPriority, roundLamp ? "9 0 4" : "7 0 2");
    };
    // Light tracing alone brings the lamp's light out through the ball's smooth face, and
    // cannot see through it to the lens: it takes the lamp's row, over the whole image.
    const bool lightTracing = mode == "lt";
    const int level = lightTracing ? 20 : 16, h = lightTracing ? kSize / 2 : 4;
    const std::vector<double> inWater = render(dir, "water", text(0, false), mode, level);
    ASSERT_FALSE(inWater.empty());
    ASSERT_GT(centre(inWater, h), 0);
    const NestedCase cases[] = {
        {"outranking", 1, false, std::sqrt(2.0)},
        {"equal", 3, false, std::sqrt(2.0)},
        {"outranked", 5, false, 1.0},
        {"outranked", 5, true, 1.0},
    };
    for (const NestedCase& c : cases) {
        if (c.roundLamp != lightTracing) continue;
        const std::string name = std::string(c.name) + (c.roundLamp ? " lamp" : " camera");
        SCOPED_TRACE(name);
        const std::vector<double> inBall =
            render(dir, c.name + std::string(c.roundLamp ? "_lamp" : "_camera"),
                   text(c.ballPriority, c.roundLamp), mode, level);
        ASSERT_FALSE(inBall.empty());
        const double ratio = centre(inBall, h) / centre(inWater, h);
        std::printf(
            "%s: floor with the %s in an %s clear ball in tinted water over the water alone "
            "%.4f (closed form %.4f)\n",
            (mode.empty() ? "bpt" : mode.c_str()), c.roundLamp ? "lamp" : "camera", c.name, ratio,
            c.expected);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(ratio, c.expected, 0.03 * c.expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliCameraInNestedBodies,
                         testing::Values(ModeCase{"ptdl"}, ModeCase{""}, ModeCase{"lt"},
                                         ModeCase{"main"}),
                         caseName);

// The light from the lamp to the floor past a clear ball in the same water. One the water outranks
// is no boundary: the light runs through it in the water, and the floor reads as without it, 1,
// whether the ball lies between the floor and the lamp or round the lamp, a point lamp or a small
// glowing sphere. One that outranks the water, round the point lamp, takes half a unit of water
// off every ray: 1.414 (round the sphere lamp less, the lamp's surface lying inside the ball; its
// smooth face is a caustic to the legacy modes, which take only the main solver's rows). Its face
// between equal indices passes everything; a ball of index 1.5 passes 1 - (0.17 / 2.83)^2, the
// point lamp at its centre meeting the face head-on. The main solver's shadow rays dropped the
// water's absorption on each stretch that ended at a face of the outranked ball: 6.64 with the
// ball between, 15.69 round the lamp; and they took the outranking ball's face for glass against
// air: 1.3858. The legacy solver's light connections took the outranked ball's smooth faces for
// boundaries and stopped there: 0 in ptdl.
struct PastBodyCase {
    const char* name;
    int ballPriority;
    const char* ballAt;
    bool sphereLamp;
    bool legacy;  // a row the legacy modes take
    double expected;
    const char* ballIor = "1.33";
};

// The same for the glowing sphere (radius 0.1) at the ball's centre: it shows the floor a disk of
// even radiance, and the ray from its point whose normal makes cosine c with the ray runs
// -0.1 c + sqrt(0.01 c^2 + 0.24) in the ball, c drawn with density 2 c over the disk.
double sphereLampGain() {
    constexpr int kSteps = 1000;
    double sum = 0;
    for (int i = 0; i < kSteps; ++i) {
        const double c = (i + 0.5) / kSteps;
        sum += 2 * c * std::exp(std::log(2.0) * (-0.1 * c + std::sqrt(0.01 * c * c + 0.24)));
    }
    return sum / kSteps;
}

class CliLightPastOutrankedBody : public testing::TestWithParam<ModeCase> {};

TEST_P(CliLightPastOutrankedBody, TheLightRunsThroughItInTheWater) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam().mode;
    const std::string dir = freshDir("light_past_outranked_" + (mode.empty() ? "bpt" : mode));
    const std::vector<double> inWater[2] = {
        render(dir, "water", nestedScene(0, "9 0 4"), mode, 16),
        render(dir, "water_sphere", nestedScene(0, "9 0 4", true), mode, 16)};
    for (const std::vector<double>& w : inWater) {
        ASSERT_FALSE(w.empty());
        ASSERT_GT(centre(w, 4), 0);
    }
    const PastBodyCase cases[] = {
        {"outranked between", 5, "8 0 2", false, true, 1.0},
        {"outranked round the lamp", 5, "9 0 4", false, true, 1.0},
        {"outranking round the lamp", 1, "9 0 4", false, false, std::sqrt(2.0)},
        {"outranking round the sphere lamp", 1, "9 0 4", true, false, sphereLampGain()},
        {"outranking of index 1.5 round the lamp", 1, "9 0 4", false, false,
         std::sqrt(2.0) * (1 - std::pow(0.17 / 2.83, 2)), "1.5"},
        {"outranked between, sphere lamp", 5, "8 0 2", true, true, 1.0},
        {"outranked round the sphere lamp", 5, "9 0 4", true, true, 1.0},
    };
    for (const PastBodyCase& c : cases) {
        if (mode != "main" && !c.legacy) continue;
        SCOPED_TRACE(c.name);
        const std::vector<double> withBall =
            render(dir,
                   std::string("ball_") + std::to_string(c.ballPriority) + "_" + c.ballAt +
                       (c.sphereLamp ? "_sphere" : "") + "_" + c.ballIor,
                   nestedScene(c.ballPriority, c.ballAt, c.sphereLamp, c.ballIor), mode, 16);
        ASSERT_FALSE(withBall.empty());
        const double ratio = centre(withBall, 4) / centre(inWater[c.sphereLamp], 4);
        std::printf(
            "%s: floor past a clear ball in tinted water, %s, over the water alone "
            "%.4f (closed form %.4f)\n",
            (mode.empty() ? "bpt" : mode.c_str()), c.name, ratio, c.expected);
        // The main solver's ratio holds to a few parts in ten thousand from seed to seed.
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(ratio, c.expected, (mode == "main" ? 0.01 : 0.03) * c.expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliLightPastOutrankedBody,
                         testing::Values(ModeCase{"ptdl"}, ModeCase{""}, ModeCase{"main"}),
                         caseName);

// The whole image of the scene `text(true)` (the dielectric) over that of `text(false)` (the
// fog), both rendered in `mode`; -1 when a render failed or the fog is black.
double dielectricOverFog(const std::string& dir, const std::function<std::string(bool)>& text,
                         const std::string& mode) {
    const std::vector<double> body = render(dir, "dielectric", text(true), mode, 20);
    const std::vector<double> fog = render(dir, "volume", text(false), mode, 20);
    if (body.empty() || fog.empty() || !(centre(fog, kSize / 2) > 0)) return -1;
    return centre(body, kSize / 2) / centre(fog, kSize / 2);
}

// The floor and a ball lamp (radius 0.6) inside a box (6 x 6 x 5) of a dielectric of index 1 whose
// medium scatters (white, sigma_s 1), over the same box of a volumetric fog of the same
// coefficients: a path entering either through its face scatters alike, so the camera's and the
// lamp's paths that start inside must too. The camera is inside the box with them, or outside, 9
// units to the side. The legacy solver left such bodies out of the start and began both as in air,
// and so did the main solver's camera. The main solver's light connections from a point of such a
// medium to a lamp in it took no attenuation on their way: seen from outside the room read five
// times the fog's.
struct ScatteringBodyCase {
    const char* mode;  // a legacy mode ("" the default), or "main"
    bool inside;       // the camera inside the box
};

void PrintTo(const ScatteringBodyCase& c, std::ostream* os) {
    *os << (*c.mode ? c.mode : "bpt") << (c.inside ? " inside" : " outside");
}

class CliCameraInScatteringBody : public testing::TestWithParam<ScatteringBodyCase> {};

TEST_P(CliCameraInScatteringBody, ItsPathsScatterAsInTheSameVolumetricFog) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const ScatteringBodyCase c = GetParam();
    const std::string mode = c.mode;
    const std::string dir = freshDir(std::string("camera_in_scattering_body_") +
                                     (*c.mode ? c.mode : "bpt") + (c.inside ? "_in" : "_out"));
    const auto text = [&](bool dielectric) {
        std::string s =
            scene(false, "  .children[*] = lampXform;\n  .children[*] = bodyXform;\n",
                  "emitter glow:\n  .color = rgba(1 1 1 1);\n\nsphere ball:\n"
                  "  .radius = 0.6f;\n\nxform lampXform:\n  .children[*] = ball;\n"
                  "  .material = glow;\n"
                  "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 4 1);\n\n" +
                      std::string(dielectric ? "scattering haze:\n  .albedo = 0.1;\n"
                                               "  .anisotropy = 0;\n\ndielectric fog:\n"
                                               "  .ior = 1;\n  .transmittance = rgba(1 1 1 1);\n"
                                               "  .depth = 1;\n  .scattering = haze;\n\n"
                                             : "volumetricMaterial fog:\n"
                                               "  .scatteringColor = rgba(1 1 1 1);\n"
                                               "  .scatteringDensity = 10;\n\n") +
                      "box body:\n  .sizeX = 6f;\n  .sizeY = 6f;\n  .sizeZ = 5f;\n\n"
                      "xform bodyXform:\n  .children[*] = body;\n  .material = fog;\n"
                      "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 2 1);\n\n");
        const std::string down = "mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 2 1)";
        if (!c.inside)
            s.replace(s.find(down), down.size(),
                      "mat4(1 0 0 0 0 -0.342 0.9397 0 0 -0.9397 -0.342 0 7 9 3 1)");
        return s;
    };
    const double ratio = dielectricOverFog(dir, text, mode);
    ASSERT_GE(ratio, 0);
    std::printf("%s, camera %s: a scattering dielectric over the same volumetric fog %.4f\n",
                *c.mode ? c.mode : "bpt", c.inside ? "inside" : "outside", ratio);
    if (korvel_test::kChecksFigures) {
        // The legacy modes spread up to 15 % over seeds: the lamp is small in the fog.
        EXPECT_NEAR(ratio, 1.0, 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliCameraInScatteringBody,
                         testing::Values(ScatteringBodyCase{"ptdl", true},
                                         ScatteringBodyCase{"", true},
                                         ScatteringBodyCase{"ppt", true},
                                         ScatteringBodyCase{"main", true},
                                         ScatteringBodyCase{"main", false}),
                         [](const testing::TestParamInfo<ScatteringBodyCase>& info) {
                             return std::string(*info.param.mode ? info.param.mode : "bpt") +
                                    (info.param.inside ? "Inside" : "Outside");
                         });

// The scattering box above, the camera inside it, lit by one light of each kind: a point light
// inside it (the box as dense as above), or outside it over the box, an area light, the sun or
// an all-white image dome (a thin fog, sigma_s 0.2). A point of the dielectric's medium at index
// 1 is a point of the same fog: a light connection from it crosses the box's face straight, as
// the paths do. The legacy solver gave such points no connections: a point light inside read
// 0.002 (ptdl) and 0.02 (bpt) of the fog; once they connected only to lights inside the body,
// an area light outside read 0.06-0.08 and the dome 0.1-0.4, its hits dropped for connections
// refused at the face.
enum class BodyLight { kPointInside, kPoint, kArea, kSun, kDome };

struct BodyLightCase {
    const char* mode;  // a legacy mode ("" the default)
    BodyLight light;
};

const char* lightName(BodyLight light) {
    switch (light) {
        case BodyLight::kPointInside:
            return "PointInside";
        case BodyLight::kPoint:
            return "Point";
        case BodyLight::kArea:
            return "Area";
        case BodyLight::kSun:
            return "Sun";
        case BodyLight::kDome:
            return "Dome";
    }
    return "";
}

void PrintTo(const BodyLightCase& c, std::ostream* os) {
    *os << (*c.mode ? c.mode : "bpt") << " " << lightName(c.light);
}

// The light's nodes, listed under the world by "lightXform", and the settings' lines it needs.
struct LightNodes {
    std::string nodes;
    std::string settings;
};

LightNodes lightNodes(BodyLight light, const std::string& dir) {
    const std::string down = "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 7 1);\n\n";
    switch (light) {
        case BodyLight::kPointInside:
            return {
                "pointLight lamp:\n  .intensity = 500f;\n\nxform lightXform:\n"
                "  .children[*] = lamp;\n"
                "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 8 0 3.5 1);\n\n",
                ""};
        case BodyLight::kPoint:
            return {
                "pointLight lamp:\n  .intensity = 500f;\n\nxform lightXform:\n"
                "  .children[*] = lamp;\n" +
                    down,
                ""};
        case BodyLight::kArea:
            return {
                "areaLight lamp:\n  .sizeX = 1f;\n  .sizeY = 1f;\n  .multiplier = 2000;\n\n"
                "xform lightXform:\n  .children[*] = lamp;\n" +
                    down,
                ""};
        case BodyLight::kSun:
            return {
                "directionalLight sun:\n  .size = 0.53;\n  .intensity = 20;\n\n"
                "xform lightXform:\n  .children[*] = sun;\n" +
                    down,
                ""};
        case BodyLight::kDome:
            return {"xform lightXform:\n\nimageDome dome:\n  .dir = \"" + dir +
                        "\";\n  .file = \"white\";\n  .ext = \".exr\";\n  .multiplier = 20;\n\n",
                    "  .environment = dome;\n"};
    }
    return {};
}

class CliLightsOfScatteringBody : public testing::TestWithParam<BodyLightCase> {};

TEST_P(CliLightsOfScatteringBody, ItsMediumIsLitAsTheSameVolumetricFog) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const BodyLightCase c = GetParam();
    const std::string mode = c.mode;
    const std::string dir = freshDir(std::string("lights_of_scattering_body_") +
                                     (*c.mode ? c.mode : "bpt") + lightName(c.light));
    ASSERT_TRUE(writeWhiteImage(dir));
    const bool dense = c.light == BodyLight::kPointInside;
    const LightNodes light = lightNodes(c.light, dir);
    const auto text = [&](bool dielectric) {
        std::string s =
            scene(false, "  .children[*] = lightXform;\n  .children[*] = bodyXform;\n",
                  light.nodes +
                      (dielectric ? std::string("scattering haze:\n  .albedo = ") +
                                        (dense ? "0.1" : "0.02") +
                                        ";\n  .anisotropy = 0;\n\ndielectric fog:\n"
                                        "  .ior = 1;\n  .transmittance = rgba(1 1 1 1);\n"
                                        "  .depth = 1;\n  .scattering = haze;\n\n"
                                  : std::string("volumetricMaterial fog:\n"
                                                "  .scatteringColor = rgba(1 1 1 1);\n"
                                                "  .scatteringDensity = ") +
                                        (dense ? "10" : "2") + ";\n\n") +
                      "box body:\n  .sizeX = 6f;\n  .sizeY = 6f;\n  .sizeZ = 5f;\n\n"
                      "xform bodyXform:\n  .children[*] = body;\n  .material = fog;\n"
                      "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 2 1);\n\n");
        const std::string settings = "  .camera = cam;\n";
        s.insert(s.find(settings) + settings.size(), light.settings);
        return s;
    };
    const double ratio = dielectricOverFog(dir, text, mode);
    ASSERT_GE(ratio, 0);
    std::printf("%s, %s: a scattering dielectric over the same volumetric fog %.4f\n",
                *c.mode ? c.mode : "bpt", lightName(c.light), ratio);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(ratio, 1.0, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CliLightsOfScatteringBody,
    testing::Values(BodyLightCase{"ptdl", BodyLight::kPointInside},
                    BodyLightCase{"", BodyLight::kPointInside},
                    BodyLightCase{"ptdl", BodyLight::kPoint}, BodyLightCase{"", BodyLight::kPoint},
                    BodyLightCase{"ptdl", BodyLight::kArea}, BodyLightCase{"", BodyLight::kArea},
                    BodyLightCase{"ptdl", BodyLight::kSun}, BodyLightCase{"", BodyLight::kSun},
                    BodyLightCase{"ptdl", BodyLight::kDome}, BodyLightCase{"", BodyLight::kDome}),
    [](const testing::TestParamInfo<BodyLightCase>& info) {
        return std::string(*info.param.mode ? info.param.mode : "bpt") +
               lightName(info.param.light);
    });

// A point lamp beside a steep pane of glass, a single quad 4 units square, that lights the floor
// under the camera directly and by its reflection: the lamp lies within the pane's bounds. A
// single quad is no body, so every light path starts in air and the floor reads the same
// whichever way the quad faces. A light path whose first ray met the quad's back started inside
// the glass, the rest in air: with the quad facing away from the lamp the floor read 0.965 of
// the same quad facing it.
class CliLampBesideOpenPane : public testing::TestWithParam<ModeCase> {};

TEST_P(CliLampBesideOpenPane, TheFloorReadsTheSameWhicheverWayThePaneFaces) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam().mode;
    const std::string dir = freshDir("lamp_beside_open_pane_" + (mode.empty() ? "bpt" : mode));
    // The quad's normal is its third row, (0.94 0 0.34) facing away from the lamp.
    const auto text = [](bool away) {
        return scene(false, "  .children[*] = lampXform;\n  .children[*] = paneXform;\n",
                     lamp("8 0 3") +
                         "dielectric glass:\n  .ior = 1.5;\n\nplane pane:\n  .sizeX = 4f;\n"
                         "  .sizeY = 4f;\n\nxform paneXform:\n  .children[*] = pane;\n"
                         "  .material = glass;\n  .steps[0].xform = mat4(0.34202 0 -0.93969 0 " +
                         (away ? "0 1 0 0 0.93969 0 0.34202 0" : "0 -1 0 0 -0.93969 0 -0.34202 0") +
                         " 8.6 0 1.9 1);\n\n");
    };
    const std::vector<double> away = render(dir, "away", text(true), mode, 16);
    const std::vector<double> facing = render(dir, "facing", text(false), mode, 16);
    ASSERT_FALSE(away.empty() || facing.empty());
    ASSERT_GT(centre(facing, 8), 0);
    const double ratio = centre(away, 8) / centre(facing, 8);
    std::printf("%s: floor by a pane facing away from the lamp over the pane facing it %.4f\n",
                (mode.empty() ? "bpt" : mode.c_str()), ratio);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(ratio, 1.0, 0.015);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliLampBesideOpenPane,
                         testing::Values(ModeCase{""}, ModeCase{"lt"}), caseName);

// The camera inside a box of clear water, 2.5 units under its top face, looking up at a
// glowing square 2.4 across 1.5 units over the face: Snell's window. A ray leaving the water
// bends away from the normal, so each pixel sees farther out than in air and the square fills
// only the pixels whose refracted ray meets it (576 of 1024). The camera's paths took the face
// as one they entered, bending toward the normal: the square filled more pixels. On the legacy
// solver, whose camera paths carry radiance, the light leaving the air for the water gains the
// squared index and loses the face's reflection: the centre reads n^2 (1 - R) = 1.733 of the
// square seen in air, where it read (1 - R) / n^2 = 0.553.
constexpr double kWindowHalf = 1.2;

// The window's scene with the box of water `body` (none when empty).
std::string windowScene(const std::string& body) {
    return scene(true, "  .children[*] = skyXform;\n  .children[*] = bodyXform;\n",
                 "emitter glow:\n  .color = rgba(1 1 1 1);\n\nplane sky:\n  .sizeX = " +
                     std::to_string(2 * kWindowHalf) +
                     "f;\n  .sizeY = " + std::to_string(2 * kWindowHalf) +
                     "f;\n\nxform skyXform:\n  .children[*] = sky;\n  .material = glow;\n"
                     "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 6 1);\n\n" +
                     body);
}

// The pixels whose ray, refracted out of the water, meets the square.
int refractedPixels() {
    int count = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double u = offset(x), v = offset(y), r = std::hypot(u, v);
            const double sinAir = kWaterIor * r / std::hypot(r, 1.0);
            const double t = 1.5 * sinAir / std::sqrt(1 - sinAir * sinAir) / r;
            if (std::fabs(2.5 * u + t * u) < kWindowHalf &&
                std::fabs(2.5 * v + t * v) < kWindowHalf)
                ++count;
        }
    }
    return count;
}

// The pixels of `image` brighter than half of `lit`.
int litPixels(const std::vector<double>& image, double lit) {
    return int(std::count_if(image.begin(), image.end(), [&](double p) { return p > 0.5 * lit; }));
}

class CliSnellsWindow : public testing::TestWithParam<ModeCase> {};

TEST_P(CliSnellsWindow, TheSquareShowsThroughTheFaceThePathsLeave) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam().mode;
    const std::string dir = freshDir("snells_window_" + (mode.empty() ? "bpt" : mode));
    const std::vector<double> inside =
        render(dir, "inside", windowScene(waterBox("1 1 1", "5", "7 0 2")), mode, 14);
    const std::vector<double> open = render(dir, "open", windowScene(""), mode, 14);
    ASSERT_FALSE(inside.empty() || open.empty());
    const double lit = centre(inside, 2);
    ASSERT_GT(lit, 0);
    const int expectedPixels = refractedPixels(), pixels = litPixels(inside, lit);
    const double R = std::pow((kWaterIor - 1) / (kWaterIor + 1), 2);
    std::printf(
        "%s: pixels lit through the face %d (refracted rays %d), centre over the square "
        "in air %.4f (legacy %.4f)\n",
        (mode.empty() ? "bpt" : mode.c_str()), pixels, expectedPixels, lit / centre(open, 2),
        kWaterIor * kWaterIor * (1 - R));
    if (!korvel_test::kChecksFigures) return;
    EXPECT_NEAR(pixels, expectedPixels, 0.04 * expectedPixels);
    if (mode != "main") {
        EXPECT_NEAR(lit / centre(open, 2), kWaterIor * kWaterIor * (1 - R), 0.03);
    }
}

// The same window through other bodies of water, which its paths start inside as well:
// - a dielectric whose index is measured data: the legacy solver took a body with no plain
//   index for none and started them in air, the square filling 900 pixels;
// - water given to the box's elements, not to the box: the main solver read only the box's own
//   material and started them in air.
TEST_P(CliSnellsWindow, OtherBodiesOfWaterShowTheSameWindow) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam().mode;
    const std::string dir = freshDir("snells_window_bodies_" + (mode.empty() ? "bpt" : mode));
    const std::string box =
        "box body:\n  .sizeX = 5f;\n  .sizeY = 5f;\n  .sizeZ = 5f;\n\n"
        "xform bodyXform:\n  .children[*] = body;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 2 1);\n";
    const struct {
        const char* name;
        std::string body;
    } bodies[] = {
        {"measured",
         "complexIor measured:\n  .type = \"water\";\n\ndielectric clear:\n"
         "  .ior |= measured.outValue;\n\n" +
             box + "  .material = clear;\n\n"},
        {"elements", "water clear:\n\n" + box +
                         "  .materials[0].material = clear;\n"
                         "  .materials[0].indices = uint32[12]{0 1 2 3 4 5 6 7 8 9 10 11};\n\n"},
        {"blended",
         "water clear:\n\nblendMaterial mix:\n  .mixing = \"unordered\";\n"
         "  .materials[0].material = clear;\n  .materials[0].opacity = 100;\n\n" +
             box + "  .material = mix;\n\n"},
    };
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.name);
        const std::vector<double> inside = render(dir, b.name, windowScene(b.body), mode, 14);
        ASSERT_FALSE(inside.empty());
        const double lit = centre(inside, 2);
        ASSERT_GT(lit, 0);
        const int expectedPixels = refractedPixels(), pixels = litPixels(inside, lit);
        std::printf("%s: pixels lit through %s water %d (refracted rays %d)\n",
                    (mode.empty() ? "bpt" : mode.c_str()), b.name, pixels, expectedPixels);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(pixels, expectedPixels, 0.04 * expectedPixels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliSnellsWindow,
                         testing::Values(ModeCase{"ptdl"}, ModeCase{""}, ModeCase{"main"}),
                         caseName);

}  // namespace
