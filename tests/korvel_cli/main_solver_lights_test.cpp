// The main solver under lights it samples: what a sampled path finds and what a light sample
// brings must add up to the light once, whatever the vertex can connect, however much of the
// surface is there, whatever lies between the lamp and what it lights, and wherever the lamp's
// colour comes from.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::pinholeCamera;
using korvel_cli_test::runCli;
using korvel_cli_test::sceneHead;
using korvel_cli_test::writeFile;

// A 32-bit render read back: three channels per pixel, rows from the top.
struct Linear {
    int width = 0, height = 0;
    std::vector<float> rgb;

    // The mean of the three channels over the pixels whose centre (x, y) `keep` takes.
    double mean(const std::function<bool(double, double)>& keep) const {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!keep(x + 0.5, y + 0.5)) continue;
                const float* p = &rgb[(size_t(y) * width + x) * 3];
                sum += (double(p[0]) + p[1] + p[2]) / 3;
                ++n;
            }
        return n ? sum / n : -1;
    }
    // The mean over the ring between `inner` and `outer` (in pixels) about the image's centre.
    double ring(double inner, double outer) const {
        return mean([&](double x, double y) {
            const double r = std::hypot(x - width / 2.0, y - height / 2.0);
            return r >= inner && r <= outer;
        });
    }
    double largest() const {
        double m = 0;
        for (const float v : rgb) m = std::isfinite(v) ? std::max(m, double(v)) : 1e38;
        return m;
    }
};

Linear readLinear(const std::string& path) {
    Linear image;
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().nchannels < 3) return image;
    const int w = in->spec().width, h = in->spec().height;
    std::vector<float> pixels(size_t(w) * h * 3);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, pixels.data())) return image;
    image.width = w;
    image.height = h;
    image.rgb = std::move(pixels);
    return image;
}

// Renders the scene text as dir/name.exr, a float image, on the main solver at `samples` per
// pixel, or on the legacy solver at `level` when it is above 0. With `log`, in developer mode,
// whose output (the solver's statistics among it) is kept there.
Linear render(const std::string& dir, const std::string& name, const std::string& scene,
              int samples, int level = 0, std::string* log = nullptr) {
    writeFile(dir + "/" + name + ".ksa", scene);
    char solver[96];
    if (level > 0)
        std::snprintf(solver, sizeof solver, "beauty.solver = \"corin\"; beauty.targetLevel = %d;",
                      level);
    else
        std::snprintf(solver, sizeof solver, "beauty.samplesLimit = %gf;", samples / 1000.0);
    const CliRun run =
        runCli({"-i:" + dir + "/" + name + ".ksa", "-o:" + dir + "/" + name + ".exr",
                std::string("-pf:settings.threads = 4; beauty.outputExt = \".exr\"; "
                            "beauty.outputDepth = 32; beauty.saveKsi = -1; ") +
                    solver},
               log ? std::vector<std::string>{"KORVEL_DEV=1"} : std::vector<std::string>{});
    if (log) *log = run.out + run.err;
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    Linear image = readLinear(dir + "/" + name + ".exr");
    EXPECT_GT(image.width, 0) << name << ": " << run.out << run.err;
    return image;
}

// ---- A white furnace whose dome is an image, which both sides of the balance sample

// An all-white image for the dome, 64 x 32.
std::string writeWhiteImage(const std::string& dir) {
    const std::string path = dir + "/white.exr";
    std::vector<float> pixels(64 * 32 * 3, 1.0f);
    auto out = OIIO::ImageOutput::create(path);
    const OIIO::ImageSpec spec(64, 32, 3, OIIO::TypeDesc::FLOAT);
    EXPECT_TRUE(out && out->open(path, spec) &&
                out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close());
    return path;
}

// The ball's centre over the dome: a ball of radius 1 five units in front of the camera
// (32 x 32 pixels, 9 in radius) of the material node "m", in the white image dome.
double sampledFurnace(const std::string& dir, const std::string& name,
                      const std::string& material) {
    const std::string scene =
        sceneHead() + "  .children[*] = ballXform;\n" +
        pinholeCamera(
            {.xform = "1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1", .environment = "dome", .size = 32}) +
        "beautyPass beauty:\n  .denoiseImage = \"never\";\n\n"
        "imageDome dome:\n  .dir = \"" +
        dir + "\";\n  .file = \"white\";\n  .ext = \".exr\";\n  .multiplier = 0.25;\n\n" +
        material +
        "sphere ball:\n  .radius = 1f;\n\nxform ballXform:\n  .children[*] = ball;\n"
        "  .material = m;\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 5 0 1);\n";
    const Linear image = render(dir, name, scene, 128);
    const double ball =
        image.mean([](double x, double y) { return std::hypot(x - 16, y - 16) <= 6; });
    const double dome = image.mean([](double x, double y) { return x < 4 && y < 4; });
    std::printf("%-22s %.4f\n", name.c_str(), ball / dome);
    return ball / dome;
}

// A clear dielectric under a rough coat connects lights only on its reflecting side from
// outside: its refracted and inside paths that reached the dome were still balanced against
// light sampling, which never brings that light (coated glass 0.56, urethane 0.69,
// polypropylene 0.52). A half-covered Lambert took two densities for one balance: 0.87.
TEST(CliMainSolverLights, EveryMaterialReturnsTheSampledDome) {
    const std::string dir = freshDir("main_solver_sampled_dome");
    writeWhiteImage(dir);
    const struct {
        const char* name;
        const char* material;
    } cases[] = {
        {"lambert", "lambert m:\n  .reflectance = rgba(1 1 1 1);\n\n"},
        {"lambert_half_covered",
         "lambert m:\n  .reflectance = rgba(1 1 1 1);\n  .opacity = 50;\n\n"},
        {"glass_under_rough_coat",
         "layer coat:\n  .transmittance = rgba(1 1 1 1);\n  .ior = 1.5;\n  .roughness = 12.5;\n\n"
         "dielectric m:\n  .transmittance = rgba(1 1 1 1);\n  .ior = 1.5;\n  .roughness = 0;\n"
         "  .layer = coat;\n\n"},
        {"urethane", "urethane m:\n  .color = rgba(1 1 1 1);\n\n"},
        {"polypropylene", "polypropylene m:\n  .color = rgba(1 1 1 1);\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(sampledFurnace(dir, c.name, c.material), 1, 0.02) << c.name;
}

// ---- A plane under an area light

// An Oren-Nayar plane of albedo 0.5 under a 1 m light of `shape` 1 m up, seen from the side;
// `opacity` in percent.
std::string planeUnderLight(const char* shape, int opacity) {
    return sceneHead() + "  .children[*] = groundXform;\n  .children[*] = lightXform;\n" +
           pinholeCamera({.xform = "0 1 0 0 0.5547002 0 -0.8320503 0 -0.8320503 0 -0.5547002 0 "
                                   "0.9 0 0.6 1",
                          .size = 32,
                          .focalLength = 100}) +
           "beautyPass beauty:\n  .denoiseImage = \"never\";\n\n"
           "orenNayar surface:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n  .opacity = " +
           std::to_string(opacity) +
           ";\n\nplane ground:\n  .sizeX = 10f;\n  .sizeY = 10f;\n\n"
           "xform groundXform:\n  .material = surface;\n  .children[*] = ground;\n\n"
           "areaLight light:\n  .shape = \"" +
           shape +
           "\";\n  .sizeX = 1f;\n  .sizeY = 1f;\n  .intensity = 1000f;\n\n"
           "xform lightXform:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 1 1);\n"
           "  .children[*] = light;\n";
}

// Half there, the plane returns half the light: the sampled path's density took the presence
// and the light sample's did not, so the two weights did not add up to 1 (0.482 under the quad
// light, 0.486 under the disc).
TEST(CliMainSolverLights, AHalfCoveredPlaneReturnsHalfTheAreaLight) {
    const std::string dir = freshDir("main_solver_half_covered");
    for (const char* shape : {"rectangle", "disk"}) {
        const std::string s = shape;
        const double half =
            render(dir, s + "_half", planeUnderLight(shape, 50), 256).mean([](double, double) {
                return true;
            });
        const double opaque =
            render(dir, s + "_opaque", planeUnderLight(shape, 100), 256).mean([](double, double) {
                return true;
            });
        std::printf("%-10s %.4f\n", shape, half / opaque);
        EXPECT_NEAR(half / opaque, 0.5, 0.005) << shape;
    }
}

// ---- A gem of measured index under a small area light

// The quick diamond (its index from measured data) on a ball over a white floor, a small area
// light above; 48 x 48 pixels, the ball about 21 pixels in radius. At this exposure the floor
// reads about 2e-4 and the brightest glint below 0.1.
std::string gemScene(const char* gem) {
    return sceneHead() +
           "  .children[*] = ballXform;\n  .children[*] = floorXform;\n"
           "  .children[*] = lampXform;\n" +
           pinholeCamera({.xform = "1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1",
                          .size = 48,
                          .cameraInputs = "  .ev = 7;\n"}) +
           "beautyPass beauty:\n  .denoiseImage = \"never\";\n\n"
           "lambert white:\n  .reflectance = rgba(1 1 1 1);\n\n"
           "plane floor:\n  .sizeX = 60f;\n  .sizeY = 60f;\n\n"
           "xform floorXform:\n  .material = white;\n  .children[*] = floor;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 -1.7 1);\n\n"
           "areaLight lamp:\n  .sizeX = 1f;\n  .sizeY = 1f;\n  .multiplier = 20;\n\n"
           "xform lampXform:\n  .children[*] = lamp;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 10 5 1);\n\n"
           "quickMaterial gem:\n  .type = \"gem\";\n  .gemType = \"" +
           gem +
           "\";\n  .color = rgba(1 1 1 1);\n\n"
           "sphere ball:\n  .radius = 1.7f;\n\nxform ballXform:\n  .children[*] = ball;\n"
           "  .material = gem;\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 0 1);\n";
}

// The diamond's measured index left the plain one at its no-index marker, with which shadow
// rays entered the gem: the crossing's refraction factor became 3.4e38, and the image showed
// values up to 1e35 while the rest of the gem stayed black.
TEST(CliMainSolverLights, AMeasuredGemIndexStaysFiniteAndMatchesTheLegacySolver) {
    const std::string dir = freshDir("main_solver_gem");
    const Linear main = render(dir, "diamond_main", gemScene("diamond"), 128);
    const Linear legacy = render(dir, "diamond_legacy", gemScene("diamond"), 0, 14);
    const auto gem = [](double x, double y) { return std::hypot(x - 24, y - 24) <= 18; };
    const double a = main.mean(gem), b = legacy.mean(gem);
    std::printf("diamond main %.4g legacy %.4g, largest %.3g\n", a, b, main.largest());
    EXPECT_LE(main.largest(), 10);
    EXPECT_GT(b, 1e-5) << "the gem is lit";
    EXPECT_NEAR(a, b, 0.1 * b);
}

// ---- A sphere emitter lighting a floor from 1 m up, the camera 3 m up looking down

// 48 x 48 pixels; the emitter (radius 0.25) is within 6 pixels of the centre, `extra` adds
// nodes to the world.
std::string lampScene(const std::string& emitterColor, const std::string& extra,
                      const std::string& extraChildren) {
    return sceneHead() + "  .children[*] = groundXform;\n  .children[*] = lampXform;\n" +
           extraChildren +
           pinholeCamera(
               {.xform = "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 3 1", .size = 48, .focalLength = 27}) +
           "beautyPass beauty:\n  .denoiseImage = \"never\";\n\n"
           "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n\n"
           "plane ground:\n  .sizeX = 60f;\n  .sizeY = 60f;\n\n"
           "xform groundXform:\n  .material = grey;\n  .children[*] = ground;\n\n"
           "emitter glow:\n  .unit = \"luminance\";\n  .energy = 1000f;\n" +
           emitterColor +
           "\nsphere ball:\n  .radius = 0.25f;\n\nxform lampXform:\n  .material = glow;\n"
           "  .children[*] = ball;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1);\n\n" +
           extra;
}

// The floor between 10 and 16 pixels from the centre: outside the emitter and the shell.
double floorRing(const Linear& image) { return image.ring(10, 16); }

// The floor under the lamp over the floor under the bare white lamp:
// - a clear sheet shell around the emitter (a bulb) passes the pane's (1 - R) / (1 + R) = 0.9207
//   at its index 1.51. The sampled path's density was taken to the light's area with the
//   distance from the sheet, not from its vertex, and the shadow ray's crossing into the sheet
//   counted as a refraction: the bulb lit the floor at 1.64 of the bare emitter;
// - an emitter whose colour is a 1.0 / 0.2 checker lights the floor with the cells' mean, 0.6:
//   its light samples took the constant colour instead (0.2).
TEST(CliMainSolverLights, ALampLightsTheFloorOnceWithItsOwnColour) {
    const std::string dir = freshDir("main_solver_lamps");
    const std::string white = "  .color = rgba(1 1 1 1);\n";
    const double bare = floorRing(render(dir, "bare", lampScene(white, "", ""), 64));
    const struct {
        const char* name;
        std::string color, nodes, children;
        double expected;
    } cases[] = {
        {"bulb", white,
         "sheet clear:\n  .ior = 1.51;\n  .roughness = 0;\n\n"
         "sphere shell:\n  .radius = 0.4f;\n\nxform shellXform:\n  .material = clear;\n"
         "  .children[*] = shell;\n"
         "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1);\n",
         "  .children[*] = shellXform;\n", 0.9207},
        {"checker", "  .color |= cells.outColor;\n",
         "texform tf:\n  .repeat = vec2(4 4);\n\n"
         "checker cells:\n  .color1 = rgba(0.2 0.2 0.2 1);\n  .color2 = rgba(1 1 1 1);\n"
         "  .uvCoord |= tf.outUV;\n\n",
         "", 0.6},
    };
    for (const auto& c : cases) {
        const double lit =
            floorRing(render(dir, c.name, lampScene(c.color, c.nodes, c.children), 64));
        std::printf("%-8s over the bare lamp %.4f\n", c.name, lit / bare);
        EXPECT_NEAR(lit / bare, c.expected, 0.03 * c.expected) << c.name;
    }
}

// ---- Adaptive sampling above white

// A grey floor under a white directional light, the camera 2 m up looking down: about 1.17 in
// every channel, above display white. 32 x 32 pixels.
std::string floorAboveWhite() {
    return sceneHead() + "  .children[*] = sunXform;\n  .children[*] = floorXform;\n" +
           pinholeCamera({.xform = "1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 2 1",
                          .size = 32,
                          .cameraInputs = "  .exposureMode = \"manual\";\n  .ev = 13;\n"}) +
           "beautyPass beauty:\n  .denoiseImage = \"never\";\n\n"
           "directionalLight sun:\n  .size = 0.53;\n  .intensity = 23.2;\n\n"
           "xform sunXform:\n  .children[*] = sun;\n  .steps[0].xform = mat4(-0.487 0 -0.873408 0 "
           "0 1 0 0 0.873408 0 -0.487 0 0 0 0 1);\n\n"
           "lambert grey:\n  .reflectance = rgba(0.3 0.3 0.3 1);\n\n"
           "plane floor:\n  .sizeX = 80f;\n  .sizeY = 80f;\n\n"
           "xform floorXform:\n  .children[*] = floor;\n  .material = grey;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 0 1);\n";
}

// The samples the solver took, from its statistics in developer mode; 0 when not found.
unsigned long long samplesTaken(const std::string& log) {
    const size_t at = log.find("nSamples:");
    return at == std::string::npos ? 0 : std::stoull(log.substr(at + 9));
}

// The noise of a pixel was judged on its display colour clamped to white: above white it showed
// none and the pixel stopped at once, its hero-wavelength colour unconverged (R/G 0.981, B/G
// 1.009, the same at 500 and 2000 samples per pixel).
TEST(CliMainSolverLights, AFloorAboveWhiteConverges) {
    const std::string dir = freshDir("main_solver_above_white");
    std::string few, many;
    const Linear image = render(dir, "many", floorAboveWhite(), 2000, 0, &many);
    render(dir, "few", floorAboveWhite(), 500, 0, &few);
    double channel[3] = {0, 0, 0};
    for (size_t i = 0; i < image.rgb.size(); ++i) channel[i % 3] += image.rgb[i];
    ASSERT_GT(image.mean([](double, double) { return true; }), 1.05) << "above white";
    EXPECT_NEAR(channel[0] / channel[1], 1, 0.005);
    EXPECT_NEAR(channel[2] / channel[1], 1, 0.005);
    EXPECT_GT(samplesTaken(few), 0u) << few;
    EXPECT_GT(samplesTaken(many), samplesTaken(few));
}

// ---- A lamp in a lampshade: a ball of white scattering sheet round a light, in a grey room

// A grey Lambert room (a ball of radius 8) with `lamp` (its nodes, in "lampXform") at its
// centre, the camera 2 m from the wall looking at it, 24 x 24 pixels; with `shade`, a ball of
// radius 1.7 of a white scattering sheet round the lamp.
std::string lampshadeScene(const std::string& lamp, bool shade, double anisotropy = 0) {
    return sceneHead() + "  .children[*] = roomXform;\n  .children[*] = lampXform;\n" +
           (shade ? "  .children[*] = shadeXform;\n" : "") +
           pinholeCamera({.xform = "-1 0 0 0 0 0 -1 0 0 -1 0 0 0 -6 0 1", .size = 24}) +
           "beautyPass beauty:\n  .denoiseImage = \"never\";\n\n"
           "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n\n"
           "sphere room:\n  .radius = 8f;\n\n"
           "xform roomXform:\n  .material = grey;\n  .children[*] = room;\n\n"
           "scattering white:\n  .color = rgba(1 1 1 1);\n  .albedo = 1;\n  .anisotropy = " +
           std::to_string(anisotropy) +
           ";\n\n"
           "sheet diffuser:\n  .ior = 1.275;\n  .roughness = 0;\n"
           "  .transmittance = rgba(1 1 1 1);\n  .scattering = white;\n\n"
           "sphere shadeBall:\n  .radius = 1.7f;\n\n"
           "xform shadeXform:\n  .material = diffuser;\n  .children[*] = shadeBall;\n\n" +
           lamp;
}

// The wall with the shade over the wall without it: a white scattering sheet absorbs nothing,
// so the room gets all the lamp's light back, whatever the phase function, less what leaves by
// no path the solver finds or is taken back by the lamp. The shade's inner face mirrors 1.5 %
// of the light back through the centre (its medium scatters all that crosses, so the outer face
// mirrors none of it): a point light's is found by no path (as behind a clear sheet), a sphere
// emitter, black, takes it back, and with it 3.1 % of every pass the scatter sends back across
// the ball ((0.3 / 1.7)^2): 0.985 and 0.954. Mirrored as by a clear pane's two faces (2.9 %),
// which took as much from the scatter, it read 0.971 and 0.939. The scatter lost what the faces
// turned back inside (0.903 and 0.869), and an uneven phase function kept the phase density as
// its weight, which passes on half of what crosses head-on (0.753 at anisotropy 0.5).
TEST(CliMainSolverLights, ALampshadeOfWhiteScatteringSheetKeepsTheLight) {
    const std::string dir = freshDir("main_solver_lampshade");
    const std::string point =
        "pointLight bulb:\n  .intensity = 500f;\n\nxform lampXform:\n  .children[*] = bulb;\n";
    const std::string sphere =
        "emitter glow:\n  .unit = \"luminance\";\n  .energy = 1000f;\n\n"
        "sphere bulb:\n  .radius = 0.3f;\n\n"
        "xform lampXform:\n  .material = glow;\n  .children[*] = bulb;\n";
    const struct {
        const char* name;
        const std::string& lamp;
        double anisotropy, expected;
    } cases[] = {
        {"point", point, 0, 0.985}, {"point", point, 0.5, 0.985}, {"sphere", sphere, 0, 0.954}};
    const auto wall = [](const Linear& image) {
        return image.mean([](double, double) { return true; });
    };
    constexpr int kSamples = 1024;
    for (const auto& c : cases) {
        const std::string name = std::string(c.name) + "_" + std::to_string(int(c.anisotropy * 10));
        const double bare =
            wall(render(dir, name + "_bare", lampshadeScene(c.lamp, false), kSamples));
        const double shaded = wall(
            render(dir, name + "_shaded", lampshadeScene(c.lamp, true, c.anisotropy), kSamples));
        std::printf("%-7s g %.1f shaded over bare %.4f\n", c.name, c.anisotropy, shaded / bare);
        EXPECT_NEAR(shaded / bare, c.expected, 0.02) << c.name << " g " << c.anisotropy;
    }
}

}  // namespace
