// A volumetric material's boundary on either solver: a shadow ray crosses it unchanged and the
// medium behind it attenuates the light, as for any absorbing body without refraction.
#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::withLegacyMode;
using korvel_cli_test::writeFile;

constexpr int kSize = 32;
// The light's angle from the zenith, and the slab's thickness and absorption coefficient
// (absorptionDensity 10 at the node's scale of 0.1).
constexpr double kTheta = 60.86 * M_PI / 180;
constexpr double kThickness = 0.5;
constexpr double kAbsorption = 1.0;

// The lamp inside the volume: a point light or a small emitter ball.
enum class Lamp { kPoint, kSphere };

// A Lambert floor under a directional light 60.86 degrees from the zenith, seen from below the
// slab's height; with `slab`, a 6 x 6 x 0.5 box of a purely absorbing volume 4 units over it,
// whose shadow falls where the camera looks. With `lampInside` the light is a point light 4 units
// over the floor's seen centre, inside a 6 x 6 x 2 box of the volume around it, 1 unit deep;
// `lamp` makes it an emitter ball of radius 0.1 there instead. With `scattering` the volume
// scatters (white, sigma_s 1) in place of absorbing. With `room` the box is 5 high, from under
// the floor to over the lamp, and the camera looks at it from the side, 9 units away;
// `lampAbove` lifts the lamp to 6 units, 1.5 over the room's top.
std::string scene(bool slab, bool lampInside = false, Lamp lamp = Lamp::kPoint,
                  bool scattering = false, bool room = false, bool lampAbove = false) {
    std::string s = korvel_cli_test::sceneHead() + "  .children[*] = floorXform;\n" +
                    (slab ? "  .children[*] = slabXform;\n" : "") +
                    "  .children[*] = lightXform;\n\n"
                    "settings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n\n"
                    "camera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(" +
                    std::to_string(kSize) + " " + std::to_string(kSize) +
                    ");\n  .sensor = sensor;\n  .exposureMode = \"manual\";\n  .ev = 13;\n\n"
                    "xform camXform:\n  .children[*] = cam;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 2 1);\n\n"
                    "thinLens lens:\n  .steps[0].focalLen = 50f;\n\n"
                    "sensor sensor:\n  .size = vec2(36 36);\n\n"
                    "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
                    "  .denoiseImage = \"never\";\n\n" +
                    (lampInside
                         ? std::string(lamp == Lamp::kPoint
                                           ? "pointLight lamp:\n  .intensity = 500f;\n\n"
                                           : "emitter glow:\n  .color = rgba(1 1 1 1);\n\n"
                                             "sphere lamp:\n  .radius = 0.1f;\n\n") +
                               "xform lightXform:\n  .children[*] = lamp;\n" +
                               (lamp == Lamp::kPoint ? "" : "  .material = glow;\n") +
                               "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 " +
                               (lampAbove ? "6" : "4") + " 1);\n\n"
                         : "directionalLight sun:\n  .size = 0.53;\n  .intensity = 20;\n\n"
                           "xform lightXform:\n  .children[*] = sun;\n"
                           "  .steps[0].xform = mat4(-0.487 0 -0.873408 0 0 1 0 0 0.873408 0 "
                           "-0.487 0 0 0 0 1);\n\n") +
                    "lambert grey:\n  .reflectance = rgba(0.3 0.3 0.3 1);\n\n"
                    "plane floor:\n  .sizeX = 16f;\n  .sizeY = 16f;\n\n"
                    "xform floorXform:\n  .children[*] = floor;\n  .material = grey;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 0 1);\n\n";
    // The camera 9 units to the side, looking down at the floor under the lamp through the room.
    if (room) {
        const std::string down = "mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 2 1)";
        s.replace(s.find(down), down.size(),
                  "mat4(1 0 0 0 0 -0.342 0.9397 0 0 -0.9397 -0.342 0 7 9 3 1)");
    }
    if (slab) {
        s += std::string(
                 scattering
                     ? "volumetricMaterial absorber:\n  .scatteringColor = rgba(1 1 1 1);\n"
                       "  .scatteringDensity = 10;\n\n"
                     : "volumetricMaterial absorber:\n  .scatteringColor = rgba(0 0 0 1);\n"
                       "  .absorptionColor = rgba(0 0 0 1);\n  .absorptionDensity = 10;\n\n") +
             "box slab:\n  .sizeX = 6f;\n  .sizeY = 6f;\n  .sizeZ = " +
             std::string(room         ? "5f"
                         : lampInside ? "2f"
                                      : "0.5f") +
             ";\n\nxform slabXform:\n  .children[*] = slab;\n  .material = absorber;\n"
             "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " +
             (lampInside ? "7" : "0") + (room ? " 0 2 1);\n" : " 0 4 1);\n");
    }
    return s;
}

// `text` with the first `from` of each edit made its `to`.
std::string replaced(std::string text,
                     std::initializer_list<std::pair<std::string, std::string>> edits) {
    for (const auto& [from, to] : edits) text.replace(text.find(from), from.size(), to);
    return text;
}

// The mean of the image's central 2h x 2h pixels over its channels on one solver (in the legacy
// render mode `mode`, at `level`; the main solver at its samples limit `samples`); -1 when the
// render failed. With `top`, the 2h rows from there over the image's whole width instead.
double centre(const std::string& dir, const std::string& name, const std::string& text,
              bool legacy, const std::string& mode = {}, int level = 16, int h = 4,
              double samples = 0.25, int top = -1) {
    const std::string file = dir + "/" + name;
    writeFile(file + ".ksa", withLegacyMode(text, mode));
    const std::string solver =
        legacy ? "beauty.solver = \"corin\"; beauty.targetLevel = " +
                     std::to_string(korvel_test::figureLevel(level)) + "; beauty.saveKsi = -1;"
               : "beauty.samplesLimit = " +
                     std::to_string(korvel_test::kChecksFigures ? samples : 0.004) + ";";
    const CliRun run = runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".exr", "-pf:settings.threads = 4; " + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    OIIO::ImageBuf image(file + ".exr");
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT) || image.nchannels() < 3) return -1;
    const int y0 = top >= 0 ? top : kSize / 2 - h;
    const int x0 = top >= 0 ? 0 : kSize / 2 - h, x1 = top >= 0 ? kSize : kSize / 2 + h;
    double sum = 0;
    for (int y = y0; y < y0 + 2 * h; ++y) {
        for (int x = x0; x < x1; ++x) {
            float p[3];
            image.getpixel(x, y, p, 3);
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    }
    return sum / (2.0 * h * (x1 - x0));
}

// The legacy solver's boundary stopped every shadow ray (the floor under it black); the main
// solver's shadow rays crossed the medium without its absorption (1.000 of the open floor), where
// the medium passes exp(-sigma d / cos theta).
class CliVolume : public testing::TestWithParam<bool> {};

TEST_P(CliVolume, TheFloorUnderAnAbsorbingVolumeTakesItsTransmittance) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const bool legacy = GetParam();
    const std::string dir = freshDir(legacy ? "legacy_volume" : "main_volume");
    const double under = centre(dir, "slab", scene(true), legacy);
    const double open = centre(dir, "open", scene(false), legacy);
    ASSERT_GT(open, 0);
    const double expected = std::exp(-kAbsorption * kThickness / std::cos(kTheta));
    std::printf("%s: floor under the volume over the open floor %.4f (closed form %.4f)\n",
                legacy ? "legacy" : "main", under / open, expected);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(under / open, expected, 0.02 * expected);
    }
}

// A lamp inside an absorbing volume, on one solver and render mode.
struct LampCase {
    const char* name;
    bool legacy;
    const char* mode;
    Lamp lamp;
    // Light tracing alone splats few paths into each pixel: it is read over the whole image
    // (whose light runs at most 1.015 units in the medium) within a wider bound.
    bool lightTracing = false;
};

void PrintTo(const LampCase& c, std::ostream* os) { *os << c.name; }

// The shadow rays took the medium's transmittance only at the surfaces that ended their
// segments, none ending the one that reaches a light inside the medium, and the legacy solver's
// light paths started in no medium: the floor read 1.000 of the open floor for exp(-sigma d).
class CliVolumeLamp : public testing::TestWithParam<LampCase> {};

TEST_P(CliVolumeLamp, TheFloorUnderALampInsideAnAbsorbingVolumeTakesItsTransmittance) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const LampCase& c = GetParam();
    const std::string dir = freshDir(std::string("volume_lamp_") + c.name);
    const int level = c.lightTracing ? 22 : 16, half = c.lightTracing ? kSize / 2 : 4;
    const double under =
        centre(dir, "slab", scene(true, true, c.lamp), c.legacy, c.mode, level, half);
    const double open =
        centre(dir, "open", scene(false, true, c.lamp), c.legacy, c.mode, level, half);
    ASSERT_GT(open, 0);
    // The ball's face seen from the floor lies 2/3 of its radius nearer on average.
    const double expected =
        std::exp(-kAbsorption * (c.lamp == Lamp::kPoint ? 1 : 1 - 0.1 * 2 / 3.0));
    std::printf("%s: floor under the lamp in the volume over the open floor %.4f (closed form "
                "%.4f)\n",
                c.name, under / open, expected);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(under / open, expected, (c.lightTracing ? 0.1 : 0.02) * expected);
    }
}

// A lamp inside a scattering volume: the light paths started in no medium, so none scattered
// on their way out and light tracing saw only the direct light the volume let through (0.21
// of the camera paths' floor; the default mode 0.82 of its figure with them). Light tracing,
// which has nothing but the light paths, must agree with the default mode, and with path
// tracing, which does not use them, where that is steady enough (the point light). Read over
// the whole image, where light tracing is steadier; it spreads wider under the ball.
class CliVolumeScatteringLamp : public testing::TestWithParam<Lamp> {};

TEST_P(CliVolumeScatteringLamp, LightPathsScatterInTheVolumeAroundTheirLamp) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const Lamp lamp = GetParam();
    const std::string dir = freshDir("volume_scattering_lamp");
    const std::string text = scene(true, true, lamp, true);
    const double bpt = centre(dir, "bpt", text, true, "", 16, kSize / 2);
    const double lt = centre(dir, "lt", text, true, "lt", 16, kSize / 2);
    ASSERT_GT(bpt, 0);
    std::printf("lamp in a scattering volume: lt over bpt %.4f\n", lt / bpt);
    if (!korvel_test::kChecksFigures) return;
    EXPECT_NEAR(lt / bpt, 1.0, lamp == Lamp::kPoint ? 0.05 : 0.1);
    if (lamp == Lamp::kPoint) {
        const double ptdl = centre(dir, "ptdl", text, true, "ptdl", 18, kSize / 2);
        std::printf("lt over ptdl %.4f, bpt over ptdl %.4f\n", lt / ptdl, bpt / ptdl);
        EXPECT_NEAR(lt / ptdl, 1.0, 0.15);
        EXPECT_NEAR(bpt / ptdl, 1.0, 0.15);
    }
}

INSTANTIATE_TEST_SUITE_P(Lamps, CliVolumeScatteringLamp,
                         testing::Values(Lamp::kPoint, Lamp::kSphere),
                         [](const testing::TestParamInfo<Lamp>& info) {
                             return std::string(info.param == Lamp::kPoint ? "Point" : "Sphere");
                         });

// The main solver's shadow rays from a scattering point in the medium ran on past a point
// light, which has no surface to stop them, and took the medium beyond it: the floor under the
// lamp read 0.51 of the bare lamp's. The figure it must read comes from an independent photon
// random walk through the box (isotropic phase, no floor): 1.746 of the bare lamp over a disc of
// radius 0.3 under it, the light the floor sends back up adding a few percent; every legacy mode
// reads 1.78. Read over the whole image, steadier than its centre at these samples.
TEST(CliVolumeScatteringLamp, MainSolverScattersAPointLampsLightInTheVolumeAroundIt) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("main_volume_scattering_lamp");
    const std::string text = scene(true, true, Lamp::kPoint, true);
    const double inside = centre(dir, "inside", text, false, "", 16, kSize / 2, 2);
    const double bare = centre(dir, "bare", scene(false, true, Lamp::kPoint), false, "", 16,
                               kSize / 2, 2);
    ASSERT_GT(bare, 0);
    std::printf("main: floor under a point lamp in a scattering volume over the bare lamp %.4f\n",
                inside / bare);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(inside / bare, 1.78, 0.06 * 1.78);
    }
}

// The floor inside an absorbing room with its lamp, seen from outside. Light tracing's
// connections to the camera replayed the media listed at the light vertex from the camera's
// end, so they left the room where they entered it and the stretch inside went unattenuated
// (1.9 of the camera paths' figure). Path tracing alone, which light tracing must match, is
// the main solver's figure here to 0.1 %.
TEST(CliVolumeRoom, LightTracingSeesTheFloorInsideAnAbsorbingRoomThroughIt) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("volume_room");
    const std::string text = scene(true, true, Lamp::kPoint, false, true);
    const double lt = centre(dir, "lt", text, true, "lt", 16, kSize / 2);
    const double ptdl = centre(dir, "ptdl", text, true, "ptdl", 16, kSize / 2);
    ASSERT_GT(ptdl, 0);
    std::printf("floor inside an absorbing room: lt over ptdl %.4f\n", lt / ptdl);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(lt / ptdl, 1.0, 0.06);
    }
}

// The scene `text` seen from the room's side, bidirectional over path tracing alone: the
// centre, or with `top` the 2h image rows from there on; at `level`, within `bound`.
void expectBidirectionalRoom(const char* name, const std::string& text, int top = -1,
                             int level = 16, double bound = 0.08, int h = 4) {
    const std::string dir = freshDir(std::string("volume_room_") + name);
    const double bpt = centre(dir, "bpt", text, true, "", level, h, 0.25, top);
    const double ptdl = centre(dir, "ptdl", text, true, "ptdl", level, h, 0.25, top);
    ASSERT_GT(ptdl, 0);
    std::printf("room, %s: bpt over ptdl %.4f\n", name, bpt / ptdl);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(bpt / ptdl, 1.0, bound);
    }
}

// The floor at the centre of the absorbing room (the lamp inside the room, or over it with
// `lampAbove`); with `top`, the image's rows from there on.
void expectBidirectionalRoomFloor(const char* name, bool lampAbove, int top = -1) {
    expectBidirectionalRoom(name, scene(true, true, Lamp::kPoint, false, true, lampAbove), top);
}

// Bidirectional weights of a light-traced vertex inside the room took the camera path's density
// to it without the free flights the camera path draws in the room's medium: with the light
// connection's weight, which counts them, the floor there read 0.56 of path tracing.
TEST(CliVolumeRoom, BidirectionalWeightsSeeTheFloorInsideAnAbsorbingRoomThroughIt) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    expectBidirectionalRoomFloor("lampInside", false);
}

// The same room with its lamp over it: the light connection's weight took the light path's
// density to the floor without the free flights that path draws in the room, which it enters
// through the boundary (a lamp inside starts its paths in the absorbing medium, where they draw
// none): the floor read 0.66 of path tracing.
TEST(CliVolumeRoom, BidirectionalWeightsSeeTheFloorInsideAnAbsorbingRoomLitFromAbove) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    expectBidirectionalRoomFloor("lampAbove", true);
}

// Beyond the room, where the camera and the lamp see the floor through it (the image's lower
// rows): a vertex reached across the boundaries took its density from its last scattering
// event without the free flights its path had drawn in the room on the way, and both strategies
// then took nearly all of the path: the floor there read 1.98 of path tracing.
TEST(CliVolumeRoom, BidirectionalWeightsSeeTheFloorBeyondAnAbsorbingRoomThroughIt) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    expectBidirectionalRoomFloor("beyond", true, 20);
}

// The room with its lamp over it, a pale wall standing outside it along one side and a pale
// floor, the medium absorbing a third as much: much of the light reaches the floor and the
// wall by way of the other, through the room. A vertex connection between a point inside the
// room and one outside took the medium of its camera end over its whole length, after the
// shadow test had taken it up to the boundary (or, from outside, neither took it): the rows
// where the room shows the floor by the wall read 0.94 of path tracing.
TEST(CliVolumeRoom, BidirectionalConnectionsThroughAnAbsorbingRoomsBoundary) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    std::string text = replaced(scene(true, true, Lamp::kPoint, false, true, true),
                                {{"rgba(0.3 0.3 0.3 1)", "rgba(0.8 0.8 0.8 1)"},
                                 {".absorptionDensity = 10;", ".absorptionDensity = 3;"},
                                 {"  .children[*] = floorXform;\n",
                                  "  .children[*] = floorXform;\n  .children[*] = wallXform;\n"}});
    text += "plane wall:\n  .sizeX = 6f;\n  .sizeY = 16f;\n\n"
            "xform wallXform:\n  .children[*] = wall;\n  .material = grey;\n"
            "  .steps[0].xform = mat4(0 0 1 0 0 1 0 0 -1 0 0 0 10.5 0 3 1);\n";
    expectBidirectionalRoom("wall", text, 12, 18, 0.03);
}

// The fog room with a point lamp over it, its upper rows, where light paths scatter in the fog
// just inside the room's top. A scattering point reached across the boundary took the geometry
// of its density from the boundary rather than from the lamp, so light tracing's weights there
// took far too much of the paths the light connections share: those rows read 1.18 of path
// tracing.
TEST(CliVolumeRoom, FogJustInsideTheBoundaryTakesItsDensityFromTheLamp) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    expectBidirectionalRoom("fogTop", scene(true, true, Lamp::kPoint, true, true, true), 0, 18,
                            0.06);
}

// The same fog room, thinner (a third of the scattering) over a pale floor, its middle rows,
// where much of the light comes by way of the floor and the fog. The light connection's weight
// at a scattering point took light tracing's density of reaching it without the medium's
// extinction, which ends the flight there: those rows read 0.96 of path tracing.
TEST(CliVolumeRoom, ThinFogOverAPaleFloorWeighsLightTracingByTheExtinction) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string text = replaced(scene(true, true, Lamp::kPoint, true, true, true),
                                      {{"rgba(0.3 0.3 0.3 1)", "rgba(0.8 0.8 0.8 1)"},
                                       {".scatteringDensity = 10;", ".scatteringDensity = 3;"}});
    expectBidirectionalRoom("thinFog", text, 8, 18, 0.025, 8);
}

// An emitter ball three times the size inside a scattering room, seen from outside through the
// fog. A camera path drops its hit on a lamp reached through the medium, yet the light
// connection's weight kept that hit's share (and, in bpt, one for splatting a point of the fog to
// the camera, which light tracing never does): the weights of those paths summed under one, and
// both modes read 0.78-0.85 of path tracing's light connections alone. Read over the whole image,
// where path tracing's rare bright connections near the lamp spread it least (bpt over it
// 0.93-1.04 over seeds; ptmis matches it exactly, every hit here being dropped).
TEST(CliVolumeRoom, WeightsInFogAroundALampCountOnlyTheStrategiesMade) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("volume_room_fog_weights");
    std::string text = scene(true, true, Lamp::kSphere, true, true);
    const std::string radius = ".radius = 0.1f;";
    text.replace(text.find(radius), radius.size(), ".radius = 0.3f;");
    const double ptdl = centre(dir, "ptdl", text, true, "ptdl", 42, kSize / 2);
    const double ptmis = centre(dir, "ptmis", text, true, "ptmis", 42, kSize / 2);
    const double bpt = centre(dir, "bpt", text, true, "", 42, kSize / 2);
    ASSERT_GT(ptdl, 0);
    std::printf("fog around a lamp in a scattering room: ptmis over ptdl %.4f, bpt over ptdl %.4f\n",
                ptmis / ptdl, bpt / ptdl);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(ptmis / ptdl, 1.0, 0.05);
        EXPECT_NEAR(bpt / ptdl, 1.0, 0.12);
    }
}

// The room round its ball lamp in the mode of hits alone, over the default mode: fog round a
// ball of radius 0.3, or a third of the absorption round one of 0.4. Every hit reached through
// the volume was dropped for light connections this mode never makes, and the image read 0.000.
// Path tracing's connections next to the lamp spread its image 6 % over seeds in the fog, the
// default mode's 0.5 %, hence the reference. Read over the whole image; the main solver reads
// 1.01 of the default mode in the fog.
class CliVolumeRoomHits : public testing::TestWithParam<bool> {};

TEST_P(CliVolumeRoomHits, HitsAloneSeeTheRoomLitByItsLamp) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const bool fog = GetParam();
    const std::string dir =
        freshDir(std::string("volume_room_hits_") + (fog ? "fog" : "absorbing"));
    std::string text = replaced(scene(true, true, Lamp::kSphere, fog, true),
                                {{".radius = 0.1f;", fog ? ".radius = 0.3f;" : ".radius = 0.4f;"}});
    if (!fog) text = replaced(text, {{".absorptionDensity = 10;", ".absorptionDensity = 3;"}});
    const double bpt = centre(dir, "bpt", text, true, "", 34, kSize / 2);
    const double ppt = centre(dir, "ppt", text, true, "ppt", 40, kSize / 2);
    ASSERT_GT(bpt, 0);
    std::printf("%s room round a ball lamp: ppt over bpt %.4f\n", fog ? "fog" : "absorbing",
                ppt / bpt);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(ppt / bpt, 1.0, 0.08);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliVolumeRoomHits, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Fog" : "Absorbing");
                         });

// A chrome floor in a thinner fog room (sigma_s 0.2) mirrors the ball lamp into the image's
// centre. The mirrored ray meets the fog 2.715 units past the floor, and the lamp 3.501 units
// further: the closed form is the lamp's mirror image without the fog times e^(-0.2 * 3.501).
// The modes with light connections dropped the hit through the fog as theirs to carry, but no
// connection is made at a mirror: they read 0.02-0.03 of it. The light the fog scatters into
// those pixels lifts them a few percent over it (the main solver 1.017); over seeds path
// tracing read 0.99-1.03, the default mode 1.01-1.09 (its connections in the fog next to the
// lamp spread these four pixels most).
TEST(CliVolumeRoom, AMirrorInTheFogShowsItsLampInEveryMode) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("volume_room_mirror");
    const std::string text =
        replaced(scene(true, true, Lamp::kSphere, true, true),
                 {{".radius = 0.1f;", ".radius = 0.3f;"},
                  {".scatteringDensity = 10;", ".scatteringDensity = 2;"},
                  {".material = grey;", ".material = chrome;"},
                  {"mat4(1 0 0 0 0 -0.342 0.9397 0 0 -0.9397 -0.342 0 7 9 3 1)",
                   "mat4(1 0 0 0 0 -0.61394 0.78935 0 0 -0.78935 -0.61394 0 7 9 3 1)"}}) +
        "quickMaterial chrome:\n  .type = \"metal\";\n  .color = rgba(1 1 1 1);\n"
        "  .roughness = 0;\n\n";
    const double mirrored = centre(
        dir, "clear", replaced(text, {{"  .children[*] = slabXform;\n", ""}}), true, "", 28, 1);
    ASSERT_GT(mirrored, 0);
    const double closed = mirrored * std::exp(-0.2 * 3.501);
    for (const char* mode : {"ptdl", "ptmis", ""}) {
        const double fog = centre(dir, std::string("fog_") + mode, text, true, mode, 28, 1);
        std::printf("mirrored lamp through fog, %s: %.4f of the closed form\n",
                    *mode ? mode : "bpt", fog / closed);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(fog / closed, 1.05, 0.15) << (*mode ? mode : "bpt");
        }
    }
}

// The thinner fog room (sigma_s 0.2) round its ball lamp, scattering forward at anisotropy 1
// and at 0.99, whose phase functions are the same lobe to 1e-6. The legacy solver took a
// scatter of |g| = 1 for near-specular: its hit on the lamp kept its whole weight, while the
// light connections from the same vertex still took theirs. Anisotropy 1 read 1.24-1.28 of
// 0.99 in path tracing, 1.33-1.35 in the default mode; now 0.98-1.06 and 0.995-0.998 over
// seeds. In this room path tracing with both strategies leaves the hits in the fog to its
// connections and renders as ptdl, so it has no row.
// The floor at 0.99 reads 1.09 of the clear room. A forward scatter counted as a glossy link,
// so that the floor's light by way of the fog was a caustic, filtered and left to photons: the
// default mode read 1.03-1.06, light tracing 0.98-1.03, pure path tracing 0.66-0.70; now
// 1.05-1.12 in all three. Path tracing's figure spreads wider than the bound over seeds, so its
// row checks the limit alone.
class CliVolumeForwardFog : public testing::TestWithParam<const char*> {};

TEST_P(CliVolumeForwardFog, AnisotropyOneReadsAsItsLimit) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string mode = GetParam();
    const std::string dir = freshDir("volume_forward_fog_" + (mode.empty() ? "bpt" : mode));
    const std::string text = replaced(scene(true, true, Lamp::kSphere, true, true),
                                      {{".radius = 0.1f;", ".radius = 0.3f;"},
                                       {".scatteringDensity = 10;", ".scatteringDensity = 2;"}});
    const auto with = [&](const char* g) {
        return replaced(text,
                        {{".scatteringDensity = 2;\n",
                          ".scatteringDensity = 2;\n  .anisotropy = " + std::string(g) + ";\n"}});
    };
    const bool pathTracing = mode == "ptdl";
    const int level = pathTracing ? 40 : 46;
    const double one = centre(dir, "one", with("1"), true, mode, level, kSize / 2);
    const double near = centre(dir, "near", with("0.99"), true, mode, level, kSize / 2);
    ASSERT_GT(near, 0);
    std::printf("forward fog, %s: anisotropy 1 %.4g, 0.99 %.4g, over it %.4f\n",
                mode.empty() ? "bpt" : mode.c_str(), one, near, one / near);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(one / near, 1.0, 0.12);
    }
    if (pathTracing) return;
    const double clear =
        centre(dir, "clear", replaced(text, {{"  .children[*] = slabXform;\n", ""}}), true, mode,
               level, kSize / 2);
    ASSERT_GT(clear, 0);
    std::printf("forward fog, %s: 0.99 over the clear room %.4f\n",
                mode.empty() ? "bpt" : mode.c_str(), near / clear);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(near / clear, 1.09, 0.045);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliVolumeForwardFog, testing::Values("ptdl", "", "lt", "ppt"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? info.param : "bpt");
                         });

// The scattering room around its point lamp without the floor, seen from outside: no surface,
// only the light the fog scatters toward the camera. Light tracing never connected a point of
// the fog to the camera and read none of it (0.000 of path tracing). Splatting those points
// gives the bidirectional weights a strategy more to count, and a medium vertex reached across
// the room's boundary took its density's geometry from the boundary rather than from the
// camera, so that the weights of its two strategies summed to about 1.4. Read over the whole
// image: light tracing and the default mode agree within 1 % over levels, path tracing's
// connections to the lamp spread 4 %.
TEST(CliVolumeRoom, LightTracingSeesTheFogAroundALamp) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("volume_room_fog_light_tracing");
    std::string text = scene(true, true, Lamp::kPoint, true, true);
    const std::string floor = "  .children[*] = floorXform;\n";
    text.erase(text.find(floor), floor.size());
    const double ptdl = centre(dir, "ptdl", text, true, "ptdl", 36, kSize / 2);
    const double lt = centre(dir, "lt", text, true, "lt", 26, kSize / 2);
    const double bpt = centre(dir, "bpt", text, true, "", 26, kSize / 2);
    ASSERT_GT(ptdl, 0);
    std::printf("fog of a scattering room: lt over ptdl %.4f, bpt over ptdl %.4f, lt over bpt "
                "%.4f\n",
                lt / ptdl, bpt / ptdl, lt / bpt);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(lt / ptdl, 1.0, 0.1);
        EXPECT_NEAR(bpt / ptdl, 1.0, 0.1);
        EXPECT_NEAR(lt / bpt, 1.0, 0.05);
    }
}

// The room with its lamp inside (`scattering` for the fog), seen by the camera standing in it
// 2 units over the floor and 2 under the lamp, looking down.
std::string cameraInRoom(bool scattering, bool lampAbove = false, Lamp lamp = Lamp::kPoint) {
    return replaced(scene(true, true, lamp, scattering, true, lampAbove),
                    {{"mat4(1 0 0 0 0 -0.342 0.9397 0 0 -0.9397 -0.342 0 7 9 3 1)",
                      "mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 2 1)"}});
}

// The camera inside an absorbing volume looking down at the floor, over the floor it sees
// without the volume: the room with the lamp (a third of the absorption), or a unit box round
// the camera alone, which the light's and the camera's rays cross over a quarter of their way.
// The medium must take its share on every stretch inside it: exp(-sigma (d1 + d2)) in the room,
// d1 from the camera to the floor and d2 from the floor to the lamp, and exp(-sigma (d1 + d2) /
// 4) in the box; the mean over the pixels read, weighted by the open floor's radiance, is the
// closed form. Camera paths started in no medium and light tracing's splats reached the camera
// through none: in the room path tracing read 1.00 of the open floor (no medium at all), the
// default mode 1.00, light tracing 0.29 (the lamp's stretch alone), for 0.165; in the box,
// which they took as entered on their way out, path tracing and the default mode read 0.011,
// light tracing 0.076, for 0.22. Light tracing is read over the whole image, within a wider
// bound.
struct CameraVolumeCase {
    const char* mode;
    bool box;
};

void PrintTo(const CameraVolumeCase& c, std::ostream* os) {
    *os << (*c.mode ? c.mode : "bpt") << (c.box ? "Box" : "Room");
}

class CliCameraInVolume : public testing::TestWithParam<CameraVolumeCase> {};

TEST_P(CliCameraInVolume, TheFloorTakesTheMediumOnEveryStretchInside) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const CameraVolumeCase& c = GetParam();
    const std::string mode = c.mode;
    const bool lightTracing = mode == "lt";
    const int level = lightTracing ? 30 : 16, half = lightTracing ? kSize / 2 : 4;
    std::ostringstream name;
    PrintTo(c, &name);
    const std::string dir = freshDir("camera_in_volume_" + name.str());
    const std::string text =
        c.box ? replaced(cameraInRoom(false), {{".sizeX = 6f;\n  .sizeY = 6f;\n  .sizeZ = 5f;",
                                                ".sizeX = 1f;\n  .sizeY = 1f;\n  .sizeZ = 1f;"}})
              : replaced(cameraInRoom(false),
                         {{".absorptionDensity = 10;", ".absorptionDensity = 3;"}});
    const double inside = centre(dir, "inside", text, true, mode, level, half);
    const double open = centre(dir, "open", scene(false, true), true, mode, level, half);
    ASSERT_GT(open, 0);
    // A pixel's floor point lies r from the centre: d1 = sqrt(4 + r^2), d2 = sqrt(16 + r^2),
    // and the open floor's radiance goes as 1 / d2^3.
    const double sigma = c.box ? 1 : 0.3, pitch = 36.0 / 50 * 2 / kSize;
    double sum = 0, weights = 0;
    for (int y = kSize / 2 - half; y < kSize / 2 + half; ++y) {
        for (int x = kSize / 2 - half; x < kSize / 2 + half; ++x) {
            const double u = (x + 0.5 - kSize / 2) * pitch, v = (y + 0.5 - kSize / 2) * pitch;
            const double r2 = u * u + v * v, d1 = std::sqrt(4 + r2), d2 = std::sqrt(16 + r2);
            const double w = 1 / (d2 * d2 * d2);
            sum += w * std::exp(-sigma * (c.box ? (d1 + d2) / 4 : d1 + d2));
            weights += w;
        }
    }
    const double expected = sum / weights;
    std::printf("%s: floor seen from inside an absorbing volume over the open floor %.4f (closed "
                "form %.4f)\n",
                name.str().c_str(), inside / open, expected);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(inside / open, expected, (lightTracing ? 0.12 : 0.03) * expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CliCameraInVolume,
    testing::Values(CameraVolumeCase{"ptdl", false}, CameraVolumeCase{"ptmis", false},
                    CameraVolumeCase{"", false}, CameraVolumeCase{"lt", false},
                    CameraVolumeCase{"ptdl", true}, CameraVolumeCase{"ptmis", true},
                    CameraVolumeCase{"", true}, CameraVolumeCase{"lt", true}),
    [](const testing::TestParamInfo<CameraVolumeCase>& info) {
        std::ostringstream name;
        PrintTo(info.param, &name);
        return name.str();
    });

// The camera inside the fog room, its lamp over the room: the default mode must agree with
// path tracing, whose camera paths scatter in the fog from the lens on. The camera paths started
// in no medium, so path tracing saw the floor through no fog, and light tracing's splats reached
// the camera through none: the default mode read 0.83 of path tracing. Light tracing alone
// is not read: the fog next to the lens, which a pinhole sees at 1 / d^2, reaches it in rare
// bright splats, and its image spreads tens of percent at any level a test can take.
TEST(CliCameraInVolume, TheDefaultModeAgreesWithPathTracingInAFogRoundTheCamera) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    expectBidirectionalRoom("cameraInFog", cameraInRoom(true, true), -1, 24, 0.04, kSize / 2);
}

// A lamp the camera sees straight through the medium around it: a ball of radius 0.3 a unit
// under the camera in the absorbing room (a third of the absorption), over the same ball without
// the room. A camera path that reached a light through a volume dropped its hit for the light
// connections to carry, and the camera makes none: the ball read 0 (1.00 while camera paths
// started in no medium), for exp(-sigma 0.7) at its nearest point.
TEST(CliCameraInVolume, ALampSeenStraightThroughTheMediumTakesItsTransmittance) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("camera_in_volume_lamp");
    const std::pair<std::string, std::string> below{"mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 4 1)",
                                                    "mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 1 1)"},
        ball{".radius = 0.1f;", ".radius = 0.3f;"};
    const std::string inside =
        replaced(cameraInRoom(false, false, Lamp::kSphere),
                 {{".absorptionDensity = 10;", ".absorptionDensity = 3;"}, below, ball});
    const std::string bare = replaced(scene(false, true, Lamp::kSphere), {below, ball});
    const double seen = centre(dir, "inside", inside, true, "", 12, 2);
    const double open = centre(dir, "open", bare, true, "", 12, 2);
    ASSERT_GT(open, 0);
    const double expected = std::exp(-0.3 * 0.7);
    std::printf("a lamp seen from inside an absorbing room over the bare lamp %.4f (closed form "
                "%.4f)\n",
                seen / open, expected);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(seen / open, expected, 0.03 * expected);
    }
}

// A clear pane (2 x 2 x 0.2, index 1.51) between the camera and that ball, in the absorbing and
// in the scattering room, over the room without the pane: the pane passes (1 - R)^2 and takes
// 0.2 of the medium's path, T_pane exp(sigma 0.2). A path leaving the pane into the room had
// its exit face shaded by the room's index-matched boundary, which neither refracts nor reflects,
// so the 1 / n^2 of the entry face was never given back: every mode read 0.45 of it.
struct PaneCase {
    const char* mode;
    bool scattering;
};

void PrintTo(const PaneCase& c, std::ostream* os) {
    *os << (*c.mode ? c.mode : "bpt") << (c.scattering ? "Fog" : "Absorbing");
}

class CliPaneInVolume : public testing::TestWithParam<PaneCase> {};

TEST_P(CliPaneInVolume, AClearPaneInTheMediumPassesItsFresnelShare) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const PaneCase& c = GetParam();
    std::ostringstream name;
    PrintTo(c, &name);
    const std::string dir = freshDir("pane_in_volume_" + name.str());
    const std::string room = replaced(
        cameraInRoom(c.scattering, false, Lamp::kSphere),
        {{c.scattering ? ".scatteringDensity = 10;" : ".absorptionDensity = 10;",
          c.scattering ? ".scatteringDensity = 2;" : ".absorptionDensity = 3;"},
         {"mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 4 1)", "mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 1 1)"},
         {".radius = 0.1f;", ".radius = 0.3f;"}});
    const std::string pane =
        replaced(room, {{"  .children[*] = lightXform;\n",
                         "  .children[*] = lightXform;\n  .children[*] = paneXform;\n"}}) +
        "dielectric glass:\n  .ior = 1.51;\n  .roughness = 0;\n"
        "  .transmittance = rgba(1 1 1 1);\n\n"
        "box pane:\n  .sizeX = 2f;\n  .sizeY = 2f;\n  .sizeZ = 0.2f;\n\n"
        "xform paneXform:\n  .children[*] = pane;\n  .material = glass;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 1.5 1);\n\n";
    const double bare = centre(dir, "room", room, true, c.mode, 14);
    const double seen = centre(dir, "pane", pane, true, c.mode, 14);
    ASSERT_GT(bare, 0);
    const double r = (0.51 / 2.51) * (0.51 / 2.51), sigma = c.scattering ? 0.2 : 0.3;
    const double expected = (1 - r) * (1 - r) * std::exp(sigma * 0.2);
    std::printf("%s: a clear pane in the room over the room alone %.4f (closed form %.4f)\n",
                name.str().c_str(), seen / bare, expected);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(seen / bare, expected, 0.03 * expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliPaneInVolume,
                         testing::Values(PaneCase{"", false}, PaneCase{"ptdl", false},
                                         PaneCase{"ppt", false}, PaneCase{"", true},
                                         PaneCase{"ptdl", true}, PaneCase{"ppt", true}),
                         [](const testing::TestParamInfo<PaneCase>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// Every legacy mode but the one of hits alone, which finds a ball this small too rarely.
INSTANTIATE_TEST_SUITE_P(
    Modes, CliVolumeLamp,
    testing::Values(LampCase{"mainPoint", false, "", Lamp::kPoint},
                    LampCase{"mainSphere", false, "", Lamp::kSphere},
                    LampCase{"bptPoint", true, "", Lamp::kPoint},
                    LampCase{"bptSphere", true, "", Lamp::kSphere},
                    LampCase{"ptmisPoint", true, "ptmis", Lamp::kPoint},
                    LampCase{"ptmisSphere", true, "ptmis", Lamp::kSphere},
                    LampCase{"ptdlPoint", true, "ptdl", Lamp::kPoint},
                    LampCase{"ptdlSphere", true, "ptdl", Lamp::kSphere},
                    LampCase{"ltPoint", true, "lt", Lamp::kPoint, true},
                    LampCase{"ltSphere", true, "lt", Lamp::kSphere, true}),
    [](const testing::TestParamInfo<LampCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Solvers, CliVolume, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Legacy" : "Main");
                         });

}  // namespace
