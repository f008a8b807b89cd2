// Light that crosses into a clear glass body, rendered through the command line: a diffuse quad
// at the centre of a glass ball, where every ray from the centre meets the glass at normal
// incidence, against the same quad without the ball; the floor under a flat glass slab, clear
// absorbing or coloured; an edge seen through a smooth slab and the dome the slab reflects; a
// prism's spectrum against the colour matching.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

constexpr int kSize = 64;
constexpr double kIor = 1.51;

const char* const kLegacy =
    " beauty.solver = \"corin\"; beauty.targetLevel = 35; beauty.saveKsi = -1;";

// The legacy solver at `level` for a long image-value render (a low one where the build does
// not check figures), and the main solver at `samples`.
std::string legacyAt(int level) {
    return " beauty.solver = \"corin\"; beauty.targetLevel = " +
           std::to_string(korvel_test::figureLevel(level)) + "; beauty.saveKsi = -1;";
}
std::string mainAt(double samples) {
    return " beauty.samplesLimit = " + std::to_string(korvel_test::kChecksFigures ? samples : 0.01) +
           ";";
}

// The linear colours of an image file of size x size pixels (sRGB unless `srgb` is false),
// three floats a pixel; empty when it cannot be read.
std::vector<double> linearPixels(const std::string& path, int size, bool srgb = true) {
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().width != size || in->spec().height != size) return {};
    const int channels = in->spec().nchannels;
    std::vector<float> raw(size_t(size) * size * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, raw.data())) return {};
    std::vector<double> linear;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (int(i % channels) >= 3) continue;
        const double v = raw[i];
        if (!srgb)
            linear.push_back(v);
        else
            linear.push_back(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return linear;
}

// The mean colour of the square of `half` pixels either side of the centre of an image of
// size x size pixels (sRGB unless `srgb` is false), and the count of its black pixels; empty
// when the image cannot be read.
std::vector<double> centreMean(const std::string& path, int half, int size, bool srgb = true) {
    const std::vector<double> linear = linearPixels(path, size, srgb);
    if (linear.empty()) return {};
    std::vector<double> mean(4, 0.0);
    const int from = size / 2 - half, to = size / 2 + half;
    for (int y = from; y < to; ++y) {
        for (int x = from; x < to; ++x) {
            const double* p = &linear[(size_t(y) * size + x) * 3];
            for (int c = 0; c < 3; ++c) mean[c] += p[c] / (4.0 * half * half);
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) mean[3] += 1;
        }
    }
    return mean;
}

// How a scene is rendered: the light's intensity (20 keeps the quad far from white), the
// image's size in pixels, and the beauty pass's node type with its extra input lines.
struct Look {
    std::string intensity = "20";
    int size = kSize;
    std::string pass = "beautyPass";
    std::string passInputs;
};

// The header of a scene whose world holds the xforms `children`, lit by a directional light of
// 0.53 degrees alone (no sky), seen by a pinhole camera (`focalLength` mm on a 36 mm sensor)
// placed by `camera`, at a manual exposure.
std::string sunlitHead(const std::vector<std::string>& children, const std::string& camera,
                       double focalLength, const std::string& light, const Look& look = {}) {
    std::string s = korvel_cli_test::sceneHead() + "  .children[*] = lightXform;\n";
    for (const std::string& c : children) s += "  .children[*] = " + c + ";\n";
    return s +
           korvel_cli_test::pinholeCamera(
               {.xform = camera,
                .size = look.size,
                .focalLength = focalLength,
                .cameraInputs = "  .exposureMode = \"manual\";\n  .ev = 13;\n"}) +
           look.pass + " beauty:\n" + look.passInputs +
           "  .outputDepth = 16;\n  .denoiseImage = \"never\";\n\n"
           "directionalLight sun:\n  .size = 0.53;\n  .intensity = " +
           look.intensity +
           ";\n\n"
           "xform lightXform:\n  .children[*] = sun;\n  .steps[0].xform = mat4(" +
           light + ");\n\n";
}

const char* const kClearGlass =
    "quickMaterial clear:\n  .type = \"glass\";\n  .color = rgba(1 1 1 1);\n"
    "  .glassIor = 1.51;\n  .roughness = 0;\n\n";

// A 4 x 4 quad of `material` (named quadMat) at the origin facing +z, seen from 30 units above
// through a 200 mm lens, the light 40 degrees from the axis; with `ball`, inside a clear glass
// ball of radius 5 centred on it.
std::string quadScene(const std::string& material, bool ball) {
    std::vector<std::string> children = {"quadXform"};
    if (ball) children.push_back("ballXform");
    std::string s = sunlitHead(children, "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 30 1", 200,
                               "1 0 0 0 0 0.766044 -0.642788 0 0 0.642788 -0.766044 0 0 0 0 1");
    s += material +
         "\nplane quad:\n  .sizeX = 4f;\n  .sizeY = 4f;\n\n"
         "xform quadXform:\n  .children[*] = quad;\n  .material = quadMat;\n\n";
    if (ball) {
        s += std::string(kClearGlass) +
             "sphere ball:\n  .radius = 5f;\n\n"
             "xform ballXform:\n  .children[*] = ball;\n  .material = clear;\n";
    }
    return s;
}

// Renders `scene` (written into `dir` as `name`.ksa) with the fragment `solver`; the centre
// mean of its image, or empty when the render failed.
std::vector<double> renderCentre(const std::string& dir, const std::string& name,
                                 const std::string& scene, const std::string& solver, int half,
                                 int size = kSize, const std::vector<std::string>& env = {}) {
    const std::string file = dir + "/" + name;
    korvel_cli_test::writeFile(file + ".ksa", scene);
    const korvel_cli_test::CliRun run = korvel_cli_test::runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".png", "-pf:settings.threads = 4;" + solver}, env);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    if (run.code != 0) return {};
    return centreMean(file + ".png", half, size);
}

// The ratio of two centre means per channel; both must be lit and free of black pixels.
std::vector<double> ratioOf(const std::vector<double>& inside, const std::vector<double>& open) {
    EXPECT_EQ(inside.size(), 4u);
    EXPECT_EQ(open.size(), 4u);
    if (inside.size() != 4 || open.size() != 4) return {};
    if (korvel_test::kChecksFigures) {
        EXPECT_EQ(inside[3], 0.0) << "black pixels inside the glass";
        EXPECT_EQ(open[3], 0.0) << "black pixels in the open";
    }
    std::vector<double> r;
    for (int c = 0; c < 3; ++c) r.push_back(open[c] > 0 ? inside[c] / open[c] : 0.0);
    return r;
}

// At normal incidence the light enters the ball once and leaves it once, the ball focusing the
// parallel light n^2 onto the centre and the radiance leaving it losing that n^2 again; what
// the quad sends back towards the glass returns to it by R0. The legacy solver's camera paths
// took the refraction into the ball with the light side's weights, without the squared index
// ratio that compresses radiance entering the denser side (the quad read n^2 T^2, 1.86-2.07);
// then the photon estimate, the only strategy here, read the photons' power through the emission
// rows' gain a second time (0.89, 4 % dim).
// A quad of a saturated colour takes the same two crossings channel by channel: a photon kept
// its power as XYZ, made spectral again with smooth rows before the quad's reflectance
// multiplied it, and a quad of (0.3, 0.1, 0.05) read red 3.6 % high and green 2.3 % low.
TEST(CliLegacyGlass, AQuadInsideAGlassBallIsDimmedByTheTwoCrossings) {
    const std::string dir = korvel_cli_test::freshDir("legacy_glass_ball");
    // Only photons light the quad in the ball: at level 35 their mean over the centre still
    // moves by 1 % from run to run, at level 45 by 0.3 %, well inside the bound.
    const std::string level45 = legacyAt(45);
    // The saturated quad doubles the renders: the instrumented builds, several times slower,
    // check the grey one only (the photon colour itself is checked in the core's tests).
    const struct {
        const char* name;
        double albedo[3];
        double tolerance;
        bool plainBuildOnly;
    } quads[] = {{"grey", {0.3, 0.3, 0.3}, 0.03, false},
                 {"saturated", {0.3, 0.1, 0.05}, 0.02, true}};
    for (const auto& q : quads) {
        if (q.plainBuildOnly && korvel_test::kSanitized) continue;
        SCOPED_TRACE(q.name);
        char lambert[128];
        std::snprintf(lambert, sizeof lambert,
                      "lambert quadMat:\n  .reflectance = rgba(%g %g %g 1);\n", q.albedo[0],
                      q.albedo[1], q.albedo[2]);
        const std::string tag = q.name;
        const std::vector<double> ratio =
            ratioOf(renderCentre(dir, "ball_" + tag, quadScene(lambert, true), level45, 8),
                    renderCentre(dir, "open_" + tag, quadScene(lambert, false), legacyAt(35), 8));
        ASSERT_EQ(ratio.size(), 3u);
        if (!korvel_test::kChecksFigures) continue;
        const double r0 = std::pow((kIor - 1) / (kIor + 1), 2), t = 1 - r0;
        for (int c = 0; c < 3; ++c) {
            const double expected = t * t * (1 + r0 * q.albedo[c]);
            std::printf(
                "%s quad in the ball over the open quad, channel %d: %.4f (closed form %.4f)\n",
                q.name, c, ratio[c], expected);
            EXPECT_NEAR(ratio[c], expected, q.tolerance * expected)
                << "channel " << c << ": " << ratio[c] << " against " << expected;
        }
    }
}

// A quick plastic inside the ball takes its caustic light from the photons around it; the
// photon estimate evaluated the material through an evaluation layered materials do not
// answer, and the quad was black. Both solvers see the ball dim it alike.
TEST(CliLegacyGlass, APlasticInsideAGlassBallIsLitAsOnTheMainSolver) {
    const std::string dir = korvel_cli_test::freshDir("legacy_glass_plastic");
    const char* const plastic =
        "quickMaterial quadMat:\n  .type = \"plastic\";\n  .color = rgba(0.5 0.5 0.5 1);\n";
    std::vector<std::vector<double>> ratios;
    for (const std::string& solver : {mainAt(0.1), legacyAt(35)}) {
        const std::string tag = ratios.empty() ? "main" : "legacy";
        ratios.push_back(
            ratioOf(renderCentre(dir, "ball_" + tag, quadScene(plastic, true), solver, 8),
                    renderCentre(dir, "open_" + tag, quadScene(plastic, false), solver, 8)));
    }
    ASSERT_EQ(ratios[0].size(), 3u);
    ASSERT_EQ(ratios[1].size(), 3u);
    if (!korvel_test::kChecksFigures) return;
    std::printf("plastic in the ball over the open plastic: main %.4f, legacy %.4f\n", ratios[0][0],
                ratios[1][0]);
    EXPECT_GT(ratios[0][0], 0.5);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ratios[1][c], ratios[0][c], 0.06 * ratios[0][c])
            << "channel " << c << ": legacy " << ratios[1][c] << ", main " << ratios[0][c];
    }
}

// A box of clear glass (6 x 6 x 0.5) 4 units above a Lambert floor (`floorSize` square,
// centred under the camera), the light 60.86 degrees from the zenith, the camera below the glass
// looking down at the floor under it: the floor there over the open floor is the slab's
// transmittance with its inner reflections, 1/2 [(1 - Rs)/(1 + Rs) + (1 - Rp)/(1 + Rp)].
std::string slabScene(bool slab, int floorSize = 16, const Look& look = {}) {
    std::vector<std::string> children = {"floorXform"};
    if (slab) children.push_back("slabXform");
    std::string s = sunlitHead(children, "1 0 0 0 0 -1 0 0 0 0 -1 0 7 0 2 1", 50,
                               "-0.487 0 -0.873408 0 0 1 0 0 0.873408 0 -0.487 0 0 0 0 1", look);
    const std::string side = std::to_string(floorSize);
    s += "lambert grey:\n  .reflectance = rgba(0.3 0.3 0.3 1);\n\n"
         "plane floor:\n  .sizeX = " +
         side + "f;\n  .sizeY = " + side +
         "f;\n\n"
         "xform floorXform:\n  .children[*] = floor;\n  .material = grey;\n"
         "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 7 0 0 1);\n\n";
    if (slab) {
        s += std::string(kClearGlass) +
             "box slab:\n  .sizeX = 6f;\n  .sizeY = 6f;\n  .sizeZ = 0.5f;\n\n"
             "xform slabXform:\n  .children[*] = slab;\n  .material = clear;\n"
             "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 4 1);\n";
    }
    return s;
}

double slabTransmittance(double theta) {
    const double ci = std::cos(theta), st = std::sin(theta) / kIor, ct = std::sqrt(1 - st * st);
    const double rs = std::pow((ci - kIor * ct) / (ci + kIor * ct), 2);
    const double rp = std::pow((ct - kIor * ci) / (ct + kIor * ci), 2);
    return 0.5 * ((1 - rs) / (1 + rs) + (1 - rp) / (1 + rp));
}

TEST(CliLegacyGlass, TheFloorUnderAGlassSlabTakesTheSlabsTransmittanceOnTheMainSolver) {
    const std::string dir = korvel_cli_test::freshDir("legacy_glass_slab");
    const char* const solver = " beauty.samplesLimit = 0.1;";
    const std::vector<double> ratio =
        ratioOf(renderCentre(dir, "slab", slabScene(true), solver, 16),
                renderCentre(dir, "open", slabScene(false), solver, 16));
    ASSERT_EQ(ratio.size(), 3u);
    const double expected = slabTransmittance(60.86 * M_PI / 180);
    EXPECT_NEAR(expected, 0.8393, 5e-4);
    std::printf("floor under the slab over the open floor: %.4f %.4f %.4f (closed form %.4f)\n",
                ratio[0], ratio[1], ratio[2], expected);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ratio[c], expected, 0.03 * expected)
            << "channel " << c << ": " << ratio[c] << " against " << expected;
    }
}

// The floor under the slab (and an open floor in light tracing) is lit by light-path splats
// alone on the legacy solver: at level 15 each lands on a pixel of its own, most pixels hold
// none, and a splat is many times the pixel's mean. The image of 128 x 128 pixels holds enough
// splats for a mean within 2 %.
constexpr int kSplatSize = 128;

// A sun of `intensity`; 0.5 keeps even a splat's subpixel below 1.
Look splatLook(const std::string& intensity, const std::string& pass = "beautyPass",
               const std::string& passInputs = {}) {
    return Look{intensity, kSplatSize, pass, passInputs};
}

Look dimSun(const std::string& pass = "beautyPass", const std::string& passInputs = {}) {
    return splatLook("0.5", pass, passInputs);
}

// The whole image's mean of `scene` at level 15 on the legacy solver; empty when it failed.
std::vector<double> splatMean(const std::string& dir, const std::string& name,
                              const std::string& scene, const std::vector<std::string>& env = {}) {
    std::vector<double> m =
        renderCentre(dir, name, scene, legacyAt(15), kSplatSize / 2, kSplatSize, env);
    EXPECT_EQ(m.size(), 4u);
    return m;
}

// A lone bright subpixel was damped as a firefly when the image was filtered down, and every
// splat is one: the floor under the slab read 0.74 of the open floor at level 15, reaching the
// slab's transmittance only as splats grew dense. Under a sun of 4 (the floor under the slab at
// 0.17) a splat's subpixel is several times 1, and limiting each subpixel to 1 before the filter
// left that floor at 0.6 of its light. A near-white floor still reads dark at level 15 (at 0.72,
// 0.63 of its light): a lone splat's pixel is then itself above 1.
TEST(CliLegacyGlass, TheFloorUnderAGlassSlabTakesTheSlabsTransmittanceOnTheLegacySolver) {
    const std::string dir = korvel_cli_test::freshDir("legacy_glass_slab_legacy");
    const double expected = slabTransmittance(60.86 * M_PI / 180);
    for (const char* sun : {"0.5", "4"}) {
        SCOPED_TRACE(std::string("sun of ") + sun);
        const std::string tag = sun;
        // A floor of 8 x 8 keeps the scene's bound, over which the sun's light paths spread,
        // small.
        const std::vector<double> slab =
            splatMean(dir, "slab" + tag, slabScene(true, 8, splatLook(sun)));
        const std::vector<double> open =
            splatMean(dir, "open" + tag, slabScene(false, 8, splatLook(sun)));
        ASSERT_EQ(slab.size(), 4u);
        ASSERT_EQ(open.size(), 4u);
        if (!korvel_test::kChecksFigures) continue;
        EXPECT_EQ(open[3], 0.0) << "black pixels in the open";
        for (int c = 0; c < 3; ++c) {
            ASSERT_GT(open[c], 0.01);
            const double ratio = slab[c] / open[c];
            std::printf(
                "sun %s, channel %d: open floor %.4f, under the slab %.4f, ratio %.4f (closed form "
                "%.4f)\n",
                sun, c, open[c], slab[c], ratio, expected);
            EXPECT_NEAR(ratio, expected, 0.05 * expected) << "channel " << c;
        }
    }
}

// In a scene of real size the floor under the slab took its light from splats alone, and the
// sun's light paths spread over the scene's whole bound: on a floor of 80 x 80 few passed the
// slab, a pixel met a splat ever more rarely, each ever brighter, and the floor read 0.041 of
// its light at level 15 under a near-white sun (0.605 under a dim one). The camera's paths now
// gather the photons there, each spread over a disc many pixels wide, and half of the sun's
// paths start over the slab. Identical renders under the near-white sun agree with each other
// as well as with the closed form.
TEST(CliLegacyGlass, TheFloorUnderAGlassSlabInALargeSceneTakesTheSlabsTransmittance) {
    const std::string dir = korvel_cli_test::freshDir("legacy_glass_large_slab");
    const double expected = slabTransmittance(60.86 * M_PI / 180);
    const struct {
        const char* sun;
        int runs;
    } lights[] = {{"0.5", 1}, {"17", 3}};
    for (const auto& light : lights) {
        SCOPED_TRACE(std::string("sun of ") + light.sun);
        const std::string tag = light.sun;
        const std::vector<double> open =
            splatMean(dir, "open" + tag, slabScene(false, 80, splatLook(light.sun)));
        ASSERT_EQ(open.size(), 4u);
        if (!korvel_test::kChecksFigures) continue;
        ASSERT_GT(open[1], 0.01);
        double lowest = 1e30, highest = 0;
        for (int run = 0; run < light.runs; ++run) {
            const std::vector<double> slab =
                splatMean(dir, "slab" + tag + "_" + std::to_string(run),
                          slabScene(true, 80, splatLook(light.sun)),
                          {korvel_cli_test::seedSetting(uint64_t(run))});
            ASSERT_EQ(slab.size(), 4u);
            for (int c = 0; c < 3; ++c) {
                const double ratio = slab[c] / open[c];
                std::printf("sun %s, run %d, channel %d: ratio %.4f (closed form %.4f)\n",
                            light.sun, run, c, ratio, expected);
                EXPECT_NEAR(ratio, expected, 0.05 * expected) << "run " << run << ", channel " << c;
            }
            lowest = std::min(lowest, slab[1]);
            highest = std::max(highest, slab[1]);
        }
        EXPECT_LT(highest, 1.05 * lowest) << "runs spread from " << lowest << " to " << highest;
    }
}

// A coloured glass slab filters the light it passes by its absorption, a spectrum no three
// emission rows hold: the legacy solver's photons kept their power as a fit to those rows, and
// the floor under a (0.9 0.6 0.3) slab 50 cm thick under a white light read 0.624 0.426 0.231
// of the open floor where the main solver reads 0.724 0.443 0.189. The floor of 80 x 80 takes
// its light there from the photons (see above).
TEST(CliLegacyGlass, TheFloorUnderAColouredSlabTakesItsColourAsOnTheMainSolver) {
    const std::string dir = korvel_cli_test::freshDir("legacy_glass_coloured_slab");
    const char* const coloured =
        "quickMaterial clear:\n  .type = \"glass\";\n  .color = rgba(0.9 0.6 0.3 1);\n"
        "  .glassIor = 1.51;\n  .glassDepth = 50;\n  .roughness = 0;\n\n";
    auto colouredSlab = [&](int floorSize, const Look& look) {
        std::string scene = slabScene(true, floorSize, look);
        scene.replace(scene.find(kClearGlass), std::strlen(kClearGlass), coloured);
        return scene;
    };
    const std::vector<double> main =
        ratioOf(renderCentre(dir, "main_slab", colouredSlab(16, {}), mainAt(0.1), 16),
                renderCentre(dir, "main_open", slabScene(false), mainAt(0.1), 16));
    const std::vector<double> legacy =
        ratioOf(splatMean(dir, "legacy_slab", colouredSlab(80, splatLook("17"))),
                splatMean(dir, "legacy_open", slabScene(false, 80, splatLook("17"))));
    ASSERT_EQ(main.size(), 3u);
    ASSERT_EQ(legacy.size(), 3u);
    if (!korvel_test::kChecksFigures) return;
    for (int c = 0; c < 3; ++c) {
        std::printf("coloured slab, channel %d: legacy %.4f, main %.4f of the open floor\n", c,
                    legacy[c], main[c]);
        EXPECT_NEAR(legacy[c], main[c], 0.03 * main[c]) << "channel " << c;
    }
}

// The open floor shows E cos(theta) a / pi whatever its size; the shadow rays of the solver's
// default strategies give it. Light tracing alone spreads the sun's paths over the scene's
// bound, so a floor of 16 x 16 gets a sixteenth of the splats of a floor of 4 x 4, each
// sixteen times as bright: it read 0.89 of the shadow rays' floor, the small floor 0.98.
TEST(CliLegacyGlass, LightTracingAloneLightsAnOpenFloorAlikeWhateverItsSize) {
    const std::string dir = korvel_cli_test::freshDir("legacy_glass_open_floor");
    for (const int side : {4, 16}) {
        SCOPED_TRACE("floor of " + std::to_string(side));
        const std::string tag = std::to_string(side);
        const std::vector<double> shadowRays =
            splatMean(dir, "rays" + tag, slabScene(false, side, dimSun()));
        const std::vector<double> splats = splatMean(
            dir, "lt" + tag,
            slabScene(false, side, dimSun("beautyPassDev2", "  .engineMode = \"lt\";\n")));
        ASSERT_EQ(shadowRays.size(), 4u);
        ASSERT_EQ(splats.size(), 4u);
        for (int c = 0; c < 3 && korvel_test::kChecksFigures; ++c) {
            ASSERT_GT(shadowRays[c], 0.01);
            EXPECT_NEAR(splats[c], shadowRays[c], 0.04 * shadowRays[c]) << "channel " << c;
        }
    }
}


// ---- Light through a smooth slab on both solvers, against Snell's law and the Fresnel equations

const char* const kMain = " beauty.samplesLimit = 0.1;";
constexpr int kEdgeSize = 128;
// The camera 10 units from the origin, 30 degrees off vertical toward +x, looking at it.
const char* const kObliqueCamera = "0 -1 0 0 -0.866025404 0 -0.5 0 0.5 0 -0.866025404 0 -5 0 "
                                   "8.660254038 1";
constexpr double kCameraHeight = 8.660254038;
// Pixels per unit of tangent: a 50 mm lens over a 36 mm sensor of 128 pixels.
constexpr double kPixelsPerTangent = 50.0 / 36.0 * kEdgeSize;

// A slab `thickness` thick whose lower face lies at z = 1, of `material` (named slabMat).
std::string slabAboveFloor(double thickness, const std::string& material) {
    char xform[96];
    std::snprintf(xform, sizeof xform, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.6f 1", 1 + thickness / 2);
    char size[32];
    std::snprintf(size, sizeof size, "%.6f", thickness);
    return material + "\nbox slab:\n  .sizeX = 30f;\n  .sizeY = 30f;\n  .sizeZ = " + size +
           "f;\n\nxform slabXform:\n  .children[*] = slab;\n  .material = slabMat;\n"
           "  .steps[0].xform = mat4(" + xform + ");\n\n";
}

// The oblique camera over `children` in a uniform white dome of 0.25, written as a 32-bit EXR.
std::string obliqueHead(const std::vector<std::string>& children) {
    std::string s = korvel_cli_test::sceneHead();
    for (const std::string& c : children) s += "  .children[*] = " + c + ";\n";
    return s +
           korvel_cli_test::pinholeCamera(
               {.xform = kObliqueCamera, .environment = "dome", .size = kEdgeSize}) +
           "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
           "  .denoiseImage = \"never\";\n  .clampGlossyInd = 0f;\n\n"
           "colorDome dome:\n  .zenith = rgba(1 1 1 1);\n  .horizon = rgba(1 1 1 1);\n"
           "  .multiplier = 0.25;\n  .hemispherical = false;\n\n";
}

// A light floor at x < 0 and a dark one at x > 0, seen through a slab of `material` when
// `thickness` is above 0.
std::string edgeScene(double thickness, const std::string& material) {
    std::vector<std::string> children = {"lightX", "darkX"};
    if (thickness > 0) children.push_back("slabXform");
    std::string s = obliqueHead(children) +
                    "lambert light:\n  .reflectance = rgba(0.8 0.8 0.8 1);\n\n"
                    "lambert dark:\n  .reflectance = rgba(0.05 0.05 0.05 1);\n\n"
                    "plane floor:\n  .sizeX = 40f;\n  .sizeY = 40f;\n\n"
                    "xform lightX:\n  .children[*] = floor;\n  .material = light;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 -20 0 0 1);\n\n"
                    "xform darkX:\n  .children[*] = floor;\n  .material = dark;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 20 0 0 1);\n\n";
    if (thickness > 0) s += slabAboveFloor(thickness, material);
    return s;
}

// The first channel of a linear image of kEdgeSize x kEdgeSize pixels; empty when unreadable.
std::vector<double> redChannel(const std::string& path) {
    const std::vector<double> rgb = linearPixels(path, kEdgeSize, false);
    std::vector<double> red;
    for (size_t i = 0; i < rgb.size(); i += 3) red.push_back(rgb[i]);
    return red;
}

// Renders `scene` with `solver` into `dir`/`name`.exr; the file's path, empty on failure.
std::string renderExr(const std::string& dir, const std::string& name, const std::string& scene,
                      const std::string& solver) {
    const std::string file = dir + "/" + name;
    korvel_cli_test::writeFile(file + ".ksa", scene);
    const korvel_cli_test::CliRun run = korvel_cli_test::runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".exr", "-pf:settings.threads = 4;" + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return run.code == 0 ? file + ".exr" : std::string();
}

// Renders `scene` with `solver` into `dir`/`name`.exr; its first channel, empty on failure.
std::vector<double> renderRed(const std::string& dir, const std::string& name,
                              const std::string& scene, const std::string& solver) {
    const std::string file = renderExr(dir, name, scene, solver);
    return file.empty() ? std::vector<double>{} : redChannel(file);
}

// Where the edge lies, in rows from the top, signed toward the dark side: the mean over the
// central columns of the row where each column crosses halfway between its light and its dark
// level (read 10 to 16 rows either side of the centre). NaN when no column crosses.
double edgeRow(const std::vector<double>& red) {
    auto at = [&](int x, int y) { return red[size_t(y) * kEdgeSize + x]; };
    const int c = kEdgeSize / 2;
    double sum = 0;
    int n = 0;
    for (int x = c - 32; x < c + 32; ++x) {
        double top = 0, bottom = 0;
        for (int d = 16; d <= 22; ++d) {
            top += at(x, c - d) / 7;
            bottom += at(x, c + d - 1) / 7;
        }
        const double half = (top + bottom) / 2;
        for (int y = c - 15; y < c + 15; ++y) {
            const double a = at(x, y) - half, b = at(x, y + 1) - half;
            if ((a > 0) != (b > 0)) {
                sum += y + 0.5 + a / (a - b);
                ++n;
                break;
            }
        }
    }
    if (n == 0) return std::nan("");
    const bool darkBelow = at(c, c + 20) < at(c, c - 20);
    return (darkBelow ? 1 : -1) * sum / n;
}

// How far Snell's law moves the edge toward the dark side, in pixels: the angle off vertical
// whose ray, refracted through the slab of `thickness` (lower face at z = 1), lands on x = 0.
double snellEdgeShift(double thickness, double ior = kIor) {
    auto landing = [&](double theta) {
        const double st = std::sin(theta) / ior;
        return -5 + (kCameraHeight - thickness) * std::tan(theta) +
               thickness * st / std::sqrt(1 - st * st);
    };
    double lo = M_PI / 6, hi = M_PI / 6 + 0.2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (landing(mid) < 0 ? lo : hi) = mid;
    }
    return kPixelsPerTangent * std::tan(lo - M_PI / 6);
}

const char* const kSmoothGlass =
    "quickMaterial slabMat:\n  .type = \"glass\";\n  .color = rgba(1 1 1 1);\n"
    "  .glassIor = 1.51;\n  .roughness = 0;\n";

// A smooth slab moves the edge seen through it as Snell's law says, for two thicknesses, on
// both solvers; the main solver let the view through unbent. An arch glass, a sheet whose two
// faces do not bend light, leaves the edge where it is.
TEST(CliGlass, AnEdgeSeenThroughASmoothSlabShiftsAsSnellsLawSays) {
    const std::string dir = korvel_cli_test::freshDir("glass_edge");
    const char* const archGlass =
        "quickMaterial slabMat:\n  .type = \"archGlass\";\n  .color = rgba(1 1 1 1);\n"
        "  .archGlassIor = 1.51;\n";
    // An edge's crossing, averaged over 64 columns, moves by under 0.05 px from noise at 20
    // samples a pixel (the main solver) and level 10 (the legacy one).
    const std::string main = mainAt(0.02);
    const std::string legacy = legacyAt(10);
    for (const std::string& solver : {main, legacy}) {
        const std::string tag = solver == main ? "main" : "legacy";
        SCOPED_TRACE(tag);
        const double open = edgeRow(renderRed(dir, tag + "_open", edgeScene(0, ""), solver));
        ASSERT_FALSE(std::isnan(open));
        struct Case {
            const char* material;
            double thickness;
            double shift;
        };
        const Case cases[] = {{kSmoothGlass, 1, snellEdgeShift(1)},
                              {kSmoothGlass, 2, snellEdgeShift(2)},
                              {archGlass, 1, 0}};
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.material) + " " + std::to_string(k.thickness));
            const std::string name = tag + "_" + std::to_string(int(k.thickness)) +
                                     (k.material == archGlass ? "_arch" : "_glass");
            const double seen =
                edgeRow(renderRed(dir, name, edgeScene(k.thickness, k.material), solver));
            ASSERT_FALSE(std::isnan(seen));
            std::printf("%s, slab %s of %.0f: edge moved %.3f px (Snell %.3f)\n", tag.c_str(),
                        k.material == archGlass ? "arch glass" : "glass", k.thickness,
                        seen - open, k.shift);
            if (korvel_test::kChecksFigures) {
                EXPECT_NEAR(seen - open, k.shift, 0.3);
            }
        }
    }
}

// Unpolarised reflectance of a clear slab at incidence theta, both faces and every inner
// reflection summed incoherently per polarisation: 2 R / (1 + R) for each.
double slabReflectance(double theta) {
    const double ci = std::cos(theta), st = std::sin(theta) / kIor, ct = std::sqrt(1 - st * st);
    const double rs = std::pow((ci - kIor * ct) / (ci + kIor * ct), 2);
    const double rp = std::pow((ct - kIor * ci) / (ct + kIor * ci), 2);
    return 0.5 * (2 * rs / (1 + rs) + 2 * rp / (1 + rp));
}

// The mean of the square of `half` pixels either side of the image's centre.
double centreOf(const std::vector<double>& red, int half) {
    double sum = 0;
    const int c = kEdgeSize / 2;
    for (int y = c - half; y < c + half; ++y)
        for (int x = c - half; x < c + half; ++x) sum += red[size_t(y) * kEdgeSize + x];
    return sum / (4.0 * half * half);
}

// A clear slab 0.5 thick over a black floor reflects the white dome by both its faces; the
// main solver reflected only at the upper face (half of it). Seen head-on from inside a white
// dome, a smooth glass ball shows the dome unchanged: what enters leaves.
TEST(CliGlass, ASmoothSlabReflectsByBothFacesAndABallInAWhiteDomeShowsTheDome) {
    const std::string dir = korvel_cli_test::freshDir("glass_reflection");
    const std::string legacy =
        " beauty.solver = \"corin\"; beauty.targetLevel = 12; beauty.saveKsi = -1;";
    const std::string slab = obliqueHead({"floorX", "slabXform"}) +
                             "lambert black:\n  .reflectance = rgba(0 0 0 1);\n\n"
                             "plane floor:\n  .sizeX = 80f;\n  .sizeY = 80f;\n\n"
                             "xform floorX:\n  .children[*] = floor;\n  .material = black;\n\n" +
                             slabAboveFloor(0.5, kSmoothGlass);
    const std::string ball = obliqueHead({"ballXform"}) + kSmoothGlass +
                             "\nsphere ball:\n  .radius = 2f;\n\n"
                             "xform ballXform:\n  .children[*] = ball;\n  .material = slabMat;\n";
    EXPECT_NEAR(slabReflectance(M_PI / 6), 0.0817, 5e-4);
    // The slab's reflectance over the square of 12 pixels either side of the centre, each pixel
    // at its own incidence: its ray is the view (0.5, 0, -0.866) plus a and b times the image's
    // axes (0, -1, 0) and (-0.866, 0, -0.5), a and b its offsets over kPixelsPerTangent.
    const int half = 12;
    double expected = 0;
    for (int y = -half; y < half; ++y) {
        for (int x = -half; x < half; ++x) {
            const double a = (x + 0.5) / kPixelsPerTangent, b = (y + 0.5) / kPixelsPerTangent;
            const double c = (0.866025404 + 0.5 * b) / std::sqrt(1 + a * a + b * b);
            expected += slabReflectance(std::acos(c)) / (4.0 * half * half);
        }
    }
    for (const std::string& solver : {std::string(kMain), legacy}) {
        const std::string tag = solver == kMain ? "main" : "legacy";
        SCOPED_TRACE(tag);
        const std::vector<double> dome = renderRed(dir, tag + "_dome", obliqueHead({}), solver);
        const std::vector<double> reflected = renderRed(dir, tag + "_slab", slab, solver);
        const std::vector<double> furnace = renderRed(dir, tag + "_ball", ball, solver);
        ASSERT_FALSE(dome.empty() || reflected.empty() || furnace.empty());
        const double d = centreOf(dome, 6);
        ASSERT_GT(d, 0);
        const double r = centreOf(reflected, half) / d, f = centreOf(furnace, 12) / d;
        std::printf("%s: slab reflects %.4f of the dome (Fresnel %.4f), ball shows %.4f\n",
                    tag.c_str(), r, expected, f);
        EXPECT_NEAR(r, expected, 0.03 * expected);
        EXPECT_NEAR(f, 1, 0.02);
    }
}

// A grey glass slab (transmittance 0.5 at a depth of `depth` cm) under the sun 60.86 degrees
// from the zenith: the light crosses it along its refracted path, 0.5 / cos theta_t, not along
// the shadow ray's straight one (0.5 / cos theta); per polarisation the slab passes
// (1 - R)^2 tau / (1 - R^2 tau^2) with tau = exp(-sigma d). The main solver absorbed over the
// straight length: 43 % and 66 % too dark.
TEST(CliGlass, AnAbsorbingSlabsShadowAbsorbsAlongTheRefractedLength) {
    const std::string dir = korvel_cli_test::freshDir("glass_absorbing_slab");
    const double theta = 60.86 * M_PI / 180;
    const double ci = std::cos(theta), st = std::sin(theta) / kIor, ct = std::sqrt(1 - st * st);
    const double rs = std::pow((ci - kIor * ct) / (ci + kIor * ct), 2);
    const double rp = std::pow((ct - kIor * ci) / (ct + kIor * ci), 2);
    const std::vector<double> open =
        renderCentre(dir, "open", slabScene(false), kMain, 16);
    ASSERT_EQ(open.size(), 4u);
    for (const double depth : {50.0, 25.0}) {
        SCOPED_TRACE(depth);
        char grey[200];
        std::snprintf(grey, sizeof grey,
                      "quickMaterial clear:\n  .type = \"glass\";\n  .color = rgba(0.5 0.5 0.5 "
                      "1);\n  .glassIor = 1.51;\n  .glassDepth = %g;\n  .roughness = 0;\n\n",
                      depth);
        std::string scene = slabScene(true);
        scene.replace(scene.find(kClearGlass), std::strlen(kClearGlass), grey);
        const std::vector<double> ratio =
            ratioOf(renderCentre(dir, "slab" + std::to_string(int(depth)), scene, kMain, 16),
                    open);
        ASSERT_EQ(ratio.size(), 3u);
        const double tau = std::exp(-std::log(2.0) / (depth / 100) * 0.5 / ct);
        auto pass = [&](double r) { return (1 - r) * (1 - r) * tau / (1 - r * r * tau * tau); };
        const double expected = 0.5 * (pass(rs) + pass(rp));
        std::printf("grey slab, depth %.0f cm: floor under it %.4f of the open floor (%.4f)\n",
                    depth, ratio[0], expected);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ratio[c], expected, 0.03 * expected);
    }
}

// The crossing of each channel's edge (0 red, 2 blue), as `edgeRow` reads the red one.
std::vector<double> channelEdges(const std::string& dir, const std::string& name,
                                 const std::string& scene, const std::string& solver) {
    const std::string file = renderExr(dir, name, scene, solver);
    const std::vector<double> rgb =
        file.empty() ? std::vector<double>{} : linearPixels(file, kEdgeSize, false);
    if (rgb.empty()) return {};
    // Signed as `edgeRow` signs them, the dark floor lying above in this view: the sides it
    // reads from single pixels may swap in a noisy channel.
    std::vector<double> edges;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> channel;
        for (size_t i = c; i < rgb.size(); i += 3) channel.push_back(rgb[i]);
        edges.push_back(-std::fabs(edgeRow(channel)));
    }
    return edges;
}

// Cauchy's index through 1.51 at the sodium d line for an Abbe number of `abbe`, at `nm`.
double cauchyIndex(double nm, double abbe = 10) {
    const double d = 589.3, c = 656.3, f = 486.1;
    const double b = (kIor - 1) / abbe / (1 / (f * f) - 1 / (c * c));
    return kIor + b * (1 / (nm * nm) - 1 / (d * d));
}

// A dispersive slab 2 thick (index 1.51, Abbe number 10) spreads the edge seen through it by
// wavelength: red bends as Snell's law says at the C line's index, blue at the F line's, and
// their mean stays with the slab that does not disperse. The main solver bent every wavelength
// at one index (8.56 px in each channel for 7.75 without dispersion).
TEST(CliGlassDispersion, ADispersiveSlabSpreadsAnEdgeByWavelengthAsCauchySays) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("glass_dispersion");
    auto slab = [](bool disperses) {
        return std::string(
                   "dielectric slabMat:\n  .ior = 1.51;\n  .roughness = 0;\n"
                   "  .transmittance = rgba(1 1 1 1);\n  .abbe = 10;\n  .dispersion = ") +
               (disperses ? "true" : "false") + ";\n";
    };
    // Each crossing, averaged over 64 columns, moves by under 0.05 px from noise on the main
    // solver.
    const std::string main = " beauty.samplesLimit = 0.02;";
    const std::string legacy =
        " beauty.solver = \"corin\"; beauty.targetLevel = 16; beauty.saveKsi = -1;";
    const double red = snellEdgeShift(2, cauchyIndex(656.3)),
                 blue = snellEdgeShift(2, cauchyIndex(486.1));
    for (const std::string& solver : {main, legacy}) {
        const std::string tag = solver == main ? "main" : "legacy";
        SCOPED_TRACE(tag);
        const std::vector<double> open = channelEdges(dir, tag + "_open", edgeScene(0, ""), solver);
        const std::vector<double> plain =
            channelEdges(dir, tag + "_plain", edgeScene(2, slab(false)), solver);
        const std::vector<double> spread =
            channelEdges(dir, tag + "_disp", edgeScene(2, slab(true)), solver);
        ASSERT_EQ(open.size(), 3u);
        ASSERT_EQ(plain.size(), 3u);
        ASSERT_EQ(spread.size(), 3u);
        double plainMean = 0, spreadMean = 0;
        for (int c = 0; c < 3; ++c) {
            plainMean += (plain[c] - open[c]) / 3;
            spreadMean += (spread[c] - open[c]) / 3;
        }
        const double r = spread[0] - open[0], b = spread[2] - open[2];
        std::printf(
            "%s: dispersive slab R/G/B %.3f/%.3f/%.3f px (Cauchy %.3f red, %.3f blue), "
            "mean %.3f, plain slab %.3f\n",
            tag.c_str(), r, spread[1] - open[1], b, red, blue, spreadMean, plainMean);
        EXPECT_NEAR(spreadMean, plainMean, 0.3);
        if (solver == main) {
            EXPECT_NEAR(r, red, 0.3);
            EXPECT_NEAR(b, blue, 0.3);
        } else {
            // The legacy solver's red channel wanders by up to 0.3 px from render to render (its
            // spread read 0.45 to 0.8 px, its mean within 0.1 px of the plain slab's, over six
            // renders).
            EXPECT_GT(b - r, 0.5 * (blue - red));
        }
    }
    // A quick gem disperses (Abbe number 40): a clear one of index 1.51, 3 thick, spreads red and
    // blue by 0.18 px at the C and F lines, by 0.3 px as the channels read it.
    const std::string gem =
        "quickMaterial slabMat:\n  .type = \"gem\";\n  .gemType = \"custom\";\n"
        "  .gemIor = 1.51;\n  .color = rgba(1 1 1 1);\n";
    const std::string more = " beauty.samplesLimit = 0.1;";
    const std::vector<double> open = channelEdges(dir, "gem_open", edgeScene(0, ""), more);
    const std::vector<double> seen = channelEdges(dir, "gem", edgeScene(3, gem), more);
    ASSERT_EQ(open.size(), 3u);
    ASSERT_EQ(seen.size(), 3u);
    const double r = seen[0] - open[0], b = seen[2] - open[2];
    std::printf("gem slab: R/G/B %.3f/%.3f/%.3f px\n", r, seen[1] - open[1], b);
    EXPECT_GT(b - r, 0.15);
}

// ---- A prism's spectrum

// A 60 degree prism of index 1.51 (Abbe number 20), 4 long, its edges along y, under a white
// directional light 31 degrees high that passes only through a slit 0.1 wide in a black roof at
// z = 5 onto the prism's upper face near the least deviation; the spectrum falls on a white
// floor, seen straight down from under the roof by a 64-pixel camera 4.8 above it (100 pixels a
// unit, image columns along +x).
constexpr double kPrismA[2] = {0.442276, 4.371114}, kPrismB[2] = {-0.542532, 4.197465},
                 kPrismC[2] = {0.100256, 3.431421};  // (x, z): apex, entry and exit corners
constexpr double kSunTravel[2] = {0.857442, -0.514580};
constexpr double kSlit[2] = {-1.165, -1.065};
constexpr double kPrismCameraX = 1.72, kPrismPixelsPerUnit = 270.0 / 36 * kSize / 4.8;

// The OBJ reader takes the file as Y-up: a point (x, y, z) of the world is written (x, z, -y).
const char* const kPrismObj =
    "v 0.442276 4.371114 2\nv -0.542532 4.197465 2\nv 0.100256 3.431421 2\n"
    "v 0.442276 4.371114 -2\nv -0.542532 4.197465 -2\nv 0.100256 3.431421 -2\n"
    "f 1 2 3\nf 4 6 5\nf 1 4 5 2\nf 2 5 6 3\nf 3 6 4 1\n";

std::string prismScene() {
    std::string s = sunlitHead({"floorXform", "leftRoof", "rightRoof"},
                               "1 0 0 0 0 -1 0 0 0 0 -1 0 1.72 0 4.8 1", 270,
                               "-0.514580 0 -0.857442 0 0 1 0 0 0.857442 0 -0.514580 0 0 0 0 1",
                               Look{"16", kSize, "beautyPass", "  .outputExt = \".exr\";\n"});
    s.replace(s.find("  .size = 0.53;"), 15, "  .size = 0.1;");
    return s +
           "lambert white:\n  .reflectance = rgba(0.8 0.8 0.8 1);\n\n"
           "lambert black:\n  .reflectance = rgba(0 0 0 1);\n\n"
           "dielectric prismMat:\n  .ior = 1.51;\n  .roughness = 0;\n"
           "  .transmittance = rgba(1 1 1 1);\n  .abbe = 20;\n  .dispersion = true;\n\n"
           "plane floor:\n  .sizeX = 30f;\n  .sizeY = 30f;\n\n"
           "xform floorXform:\n  .children[*] = floor;\n  .material = white;\n\n"
           "plane leftSheet:\n  .sizeX = 58.835f;\n  .sizeY = 12f;\n\n"
           "xform leftRoof:\n  .children[*] = leftSheet;\n  .material = black;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 -30.5825 0 5 1);\n\n"
           "plane rightSheet:\n  .sizeX = 11.065f;\n  .sizeY = 12f;\n\n"
           "xform rightRoof:\n  .children[*] = rightSheet;\n  .material = black;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 4.4675 0 5 1);\n\n";
}

using Profile = std::vector<std::vector<double>>;

// The prism scene rendered by `solver` (a fragment of beauty-pass settings) into `dir`/`name`:
// per image column, the linear colour averaged over the rows; empty when a step failed.
Profile prismProfile(const std::string& dir, const std::string& name, const std::string& solver) {
    const std::string file = dir + "/" + name;
    korvel_cli_test::writeFile(dir + "/prism.obj", kPrismObj);
    korvel_cli_test::writeFile(file + ".ksa", prismScene());
    const bool written = korvel_cli_test::rewriteScene(
        file + ".ksa", file + ".ksx", [&](hl::korvel_sdk::Scene& scene) {
            hl::korvel_sdk::Node root =
                scene.import(hl::String((dir + "/prism.obj").c_str()), nullptr, true);
            if (!root || !root.parentTo(scene.world(true))) return false;
            const hl::korvel_sdk::Node glass = scene.findNode("prismMat");
            const hl::korvel_sdk::NodeVector xforms = scene.nodes(hl::String("xform"));
            for (uint64_t k = 0; k < xforms.size(); ++k) {
                hl::korvel_sdk::Node x = xforms[k];
                const std::string own = x.name().buf();
                if (own == "floorXform" || own == "leftRoof" || own == "rightRoof" ||
                    !x.hasInput(hl::String("material")))
                    continue;
                if (!x.input("material").set(glass)) return false;
            }
            return true;
        });
    if (!written) return {};
    const korvel_cli_test::CliRun run = korvel_cli_test::runCli(
        {"-i:" + file + ".ksx", "-o:" + file + ".exr", "-pf:settings.threads = 4;" + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    if (run.code != 0) return {};
    const std::vector<double> rgb = linearPixels(file + ".exr", kSize, false);
    if (rgb.empty()) return {};
    Profile columns(kSize, std::vector<double>(3, 0.0));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c)
                columns[x][c] += rgb[(size_t(y) * kSize + x) * 3 + c] / kSize;
    return columns;
}

// Where a ray from `o` along `d` meets the segment from p to q: its distance along d and the
// fraction along the segment.
void meet(const double o[2], const double d[2], const double p[2], const double q[2], double& t,
          double& u) {
    const double ex = q[0] - p[0], ez = q[1] - p[1];
    const double det = -d[0] * ez + d[1] * ex;
    t = (-(p[0] - o[0]) * ez + (p[1] - o[1]) * ex) / det;
    u = (d[0] * (p[1] - o[1]) - d[1] * (p[0] - o[0])) / det;
}

// Refracts `d` at the unit normal `n` (facing against d) by the index ratio `eta`; false when
// totally reflected.
bool refractInPlane(double d[2], const double n[2], double eta) {
    const double c = -(d[0] * n[0] + d[1] * n[1]), k = 1 - eta * eta * (1 - c * c);
    if (k < 0) return false;
    const double t = eta * c - std::sqrt(k);
    d[0] = eta * d[0] + t * n[0];
    d[1] = eta * d[1] + t * n[1];
    return true;
}

// The normal of the edge from p to q, facing away from r.
void edgeNormal(const double p[2], const double q[2], const double r[2], double n[2]) {
    const double ex = q[0] - p[0], ez = q[1] - p[1], l = std::hypot(ex, ez);
    n[0] = ez / l;
    n[1] = -ex / l;
    if ((r[0] - p[0]) * n[0] + (r[1] - p[1]) * n[1] > 0) n[0] = -n[0], n[1] = -n[1];
}

// The columns' linear colours as the camera sees the prism's spectrum through the colour
// matching: each wavelength of the grid, with the white light's emission spectrum there and
// Cauchy's index, traced from points across the slit through both faces onto the floor.
Profile cauchyPrismProfile() {
    using namespace hl::korvel;
    // CIE 1964 10-degree rows (nm, x, y, z) at 1 nm from 360 nm, the renderer's own matching.
    static constexpr float kMatching[] = {
#include "korvel/core/color/cie1964_10deg.inc"
    };
    Profile xyz(kSize, std::vector<double>(3, 0.0));
    double entry[2], exit[2];
    edgeNormal(kPrismB, kPrismA, kPrismC, entry);
    edgeNormal(kPrismA, kPrismC, kPrismB, exit);
    const double insideExit[2] = {-exit[0], -exit[1]};
    for (int bin = 0; bin < kSpectralSamples; ++bin) {
        const double nm = kSpectralStart + (kSpectralEnd - kSpectralStart) * bin / 255.0;
        const double n = cauchyIndex(nm, 20);
        const int row = int(nm) - 360;
        const double f = nm - int(nm);
        double m[3];
        for (int c = 0; c < 3; ++c)
            m[c] = (1 - f) * kMatching[4 * row + 1 + c] + f * kMatching[4 * (row + 1) + 1 + c];
        const double white = kEmissionRed[bin] + kEmissionGreen[bin] + kEmissionBlue[bin];
        for (int i = 0; i < 64; ++i) {
            const double o[2] = {kSlit[0] + (kSlit[1] - kSlit[0]) * (i + 0.5) / 64, 5};
            double d[2] = {kSunTravel[0], kSunTravel[1]}, t, u;
            meet(o, d, kPrismB, kPrismA, t, u);
            if (u < 0 || u > 1) continue;
            const double p[2] = {o[0] + t * d[0], o[1] + t * d[1]};
            if (!refractInPlane(d, entry, 1 / n)) continue;
            meet(p, d, kPrismA, kPrismC, t, u);
            if (u < 0 || u > 1) continue;
            const double q[2] = {p[0] + t * d[0], p[1] + t * d[1]};
            if (!refractInPlane(d, insideExit, n)) continue;
            const double x = q[0] - q[1] / d[1] * d[0];
            const int column =
                int(std::floor(kSize / 2 + (x - kPrismCameraX) * kPrismPixelsPerUnit));
            if (column < 0 || column >= kSize) continue;
            for (int c = 0; c < 3; ++c) xyz[column][c] += white * m[c];
        }
    }
    Profile rgb;
    for (const auto& v : xyz) {
        std::vector<double> out(3, 0.0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[r] += kLinearSrgbFromXyz[r][c] * v[c];
        rgb.push_back(out);
    }
    return rgb;
}

// The largest value of channel `c` over the columns.
double channelPeak(const Profile& columns, int c) {
    double peak = 0;
    for (const auto& col : columns) peak = std::max(peak, col[c]);
    return peak;
}

// Where channel `c` peaks: the centroid of the columns above half its peak.
double peakColumn(const Profile& columns, int c) {
    const double half = channelPeak(columns, c) / 2;
    double sum = 0, weight = 0;
    for (size_t x = 0; x < columns.size(); ++x) {
        if (columns[x][c] <= half) continue;
        sum += double(x) * columns[x][c];
        weight += columns[x][c];
    }
    return weight > 0 ? sum / weight : std::nan("");
}

// A prism spreads white light by wavelength, which the camera sees through the colour matching.
// The legacy solver lights the floor here by photons, which kept their power as a fit to the
// three emission rows: one wavelength came back as the rows' whole colour, the spectrum fell in
// three flat bands, and light of about 400 nm was drawn bright blue. The red and blue peaks lie
// 22.5 px apart for this prism.
TEST(CliGlassDispersion, APrismsSpectrumComesBackAsTheCameraSeesIt) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("glass_prism");
    const Profile expected = cauchyPrismProfile();
    ASSERT_EQ(expected.size(), size_t(kSize));
    const Profile legacy = prismProfile(dir, "legacy", legacyAt(16));
    ASSERT_EQ(legacy.size(), size_t(kSize));
    if (!korvel_test::kChecksFigures) return;
    for (int c = 0; c < 3; ++c) ASSERT_GT(channelPeak(legacy, c), 0.01) << "channel " << c;
    const double cauchy = peakColumn(expected, 0) - peakColumn(expected, 2);
    const double seen = peakColumn(legacy, 0) - peakColumn(legacy, 2);
    std::printf("red to blue peak: %.2f px (Cauchy %.2f px)\n", seen, cauchy);
    EXPECT_GT(cauchy, 10.0);
    EXPECT_NEAR(seen, cauchy, 0.15 * cauchy);
    // Where the colour matching gives a channel under a tenth of its peak, also a pixel either
    // side (the gather disc and the image filter soften an edge by about a pixel), little is
    // drawn.
    for (int c = 0; c < 3; ++c) {
        const double peak = channelPeak(expected, c), seenPeak = channelPeak(legacy, c);
        double worst = 0;
        int at = -1;
        for (int x = 0; x < kSize; ++x) {
            bool dark = true;
            for (int n = std::max(0, x - 1); n <= std::min(kSize - 1, x + 1); ++n)
                dark = dark && expected[n][c] < 0.1 * peak;
            if (!dark || legacy[x][c] / seenPeak <= worst) continue;
            worst = legacy[x][c] / seenPeak;
            at = x;
        }
        std::printf("channel %d: at most %.3f of its peak (column %d) where the colour matching "
                    "gives under 0.1\n",
                    c, worst, at);
        EXPECT_LT(worst, 0.2) << "channel " << c << ", column " << at;
    }
}

// A scene of a square pane of `material` (named m) 8 units ahead of the camera, turned by
// `degrees` about the vertical, with a black disk behind it when `backed`: what the pane shows
// of the dome is its reflectance backed, its reflectance and transmittance summed unbacked.
// Without a material, the dome alone.
std::string paneScene(const std::string& material, double degrees, bool backed) {
    if (material.empty()) {
        return korvel_cli_test::sceneHead() +
               korvel_cli_test::pinholeCamera(
                   {.xform = "1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1", .environment = "dome"}) +
               "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
               "  .denoiseImage = \"never\";\n\ncolorDome dome:\n  .multiplier = 0.25;\n";
    }
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    char pane[160];
    std::snprintf(pane, sizeof pane, "%.9f %.9f 0 0 0 0 1 0 %.9f %.9f 0 0 0 8 0 1", c, s, s, -c);
    std::string scene = korvel_cli_test::sceneHead() + "  .children[*] = paneX;\n" +
                        (backed ? "  .children[*] = diskX;\n" : "") +
                        korvel_cli_test::pinholeCamera(
                            {.xform = "1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1", .environment = "dome"}) +
                        "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
                        "  .denoiseImage = \"never\";\n\n"
                        "colorDome dome:\n  .multiplier = 0.25;\n\n" +
                        material + "\nplane pane:\n  .sizeX = 2f;\n  .sizeY = 2f;\n\n" +
                        "xform paneX:\n  .children[*] = pane;\n  .material = m;\n"
                        "  .steps[0].xform = mat4(" +
                        pane + ");\n\n";
    if (backed) {
        scene +=
            "lambert black:\n  .reflectance = rgba(0 0 0 1);\n\ndisk bd:\n  .radius = 2f;\n\n"
            "xform diskX:\n  .children[*] = bd;\n  .material = black;\n"
            "  .steps[0].xform = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 0 9 0 1);\n\n";
    }
    return scene;
}

// The mean of the first channel over the 8 x 8 pixels at the centre of a 64-pixel image.
double paneCentre(const std::string& dir, const std::string& name, const std::string& scene,
                  const std::string& solver) {
    const std::string file = renderExr(dir, name, scene, solver);
    const std::vector<double> rgb =
        file.empty() ? std::vector<double>{} : linearPixels(file, 64, false);
    if (rgb.empty()) return std::nan("");
    double sum = 0;
    for (int y = 28; y < 36; ++y)
        for (int x = 28; x < 36; ++x) sum += rgb[(size_t(y) * 64 + x) * 3] / 64;
    return sum;
}

// 2R / (1 + R) for the unpolarised reflectance R of one face at incidence theta: a pane's
// reflection, every inner one summed, as light that keeps no polarisation sees it (at 45
// degrees 3 % above the sum taken per polarisation).
double paneReflectance(double theta, double ior) {
    const double ci = std::cos(theta), st = std::sin(theta) / ior, ct = std::sqrt(1 - st * st);
    const double rs = std::pow((ci - ior * ct) / (ci + ior * ct), 2);
    const double rp = std::pow((ct - ior * ci) / (ct + ior * ci), 2);
    const double r = (rs + rp) / 2;
    return 2 * r / (1 + r);
}

// A clear sheet (arch glass, a sheet of index 1.275) reflects by both its faces, every inner
// reflection summed: 2R / (1 + R), head-on and at 45 degrees, and passes the rest. The main solver
// reflected by the first face alone (0.0413 for 0.0793 head-on for arch glass) and passed the rest
// of that face.
TEST(CliSheet, AClearSheetReflectsByBothFacesAndPassesTheRest) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("sheet_reflects");
    struct Sheet {
        const char* name;
        const char* material;
        double ior;
    };
    const Sheet sheets[] = {
        {"arch",
         "quickMaterial m:\n  .type = \"archGlass\";\n  .color = rgba(1 1 1 1);\n"
         "  .archGlassIor = 1.51;\n",
         1.51},
        {"sheet",
         "sheet m:\n  .ior = 1.275;\n  .roughness = 0;\n"
         "  .transmittance = rgba(1 1 1 1);\n",
         1.275}};
    const std::string main = " beauty.samplesLimit = 0.25;";
    const std::string legacy =
        " beauty.solver = \"corin\"; beauty.targetLevel = 15; beauty.saveKsi = -1;";
    for (const std::string& solver : {main, legacy}) {
        const std::string tag = solver == main ? "main" : "legacy";
        SCOPED_TRACE(tag);
        const double dome = paneCentre(dir, tag + "_dome", paneScene("", 0, false), solver);
        ASSERT_GT(dome, 0);
        for (const Sheet& sheet : sheets) {
            for (const double degrees : {0.0, 45.0}) {
                SCOPED_TRACE(std::string(sheet.name) + " " + std::to_string(degrees));
                const std::string name = tag + "_" + sheet.name + std::to_string(int(degrees));
                const double r =
                    paneCentre(dir, name, paneScene(sheet.material, degrees, true), solver) / dome;
                const double sum = paneCentre(dir, name + "_open",
                                              paneScene(sheet.material, degrees, false), solver) /
                                   dome;
                const double expected = paneReflectance(degrees * M_PI / 180, sheet.ior);
                std::printf("%s: %s at %.0f degrees reflects %.4f (%.4f), R + T %.4f\n",
                            tag.c_str(), sheet.name, degrees, r, expected, sum);
                EXPECT_NEAR(r, expected, 0.05 * expected);
                EXPECT_NEAR(sum, 1, 0.01);
            }
        }
    }
}

// A floor of reflectance 0.2 under the sun straight above, seen from 30 units above by a
// `size`-pixel camera behind a lens of `focalLength` mm; with `ball`, a clear glass ball of
// radius 1 centred 1.5 above it, hidden from the camera.
std::string sunlitBallScene(bool ball, int size, double focalLength) {
    std::string s = korvel_cli_test::sceneHead() + "  .children[*] = floorX;\n" +
                    (ball ? "  .children[*] = ballX;\n" : "") + "  .children[*] = sunDir;\n" +
                    korvel_cli_test::pinholeCamera({.xform = "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 30 1",
                                                    .size = size,
                                                    .focalLength = focalLength}) +
                    "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
                    "  .denoiseImage = \"never\";\n  .clampGlossyInd = 0f;\n\n"
                    "xform sunDir:\n  .steps[0].xform = mat4(0 1 0 0 1 0 0 0 0 0 -1 0 0 0 0 1);\n\n"
                    "sun sun:\n  .direction = sunDir;\n  .size = 0.532746;\n\n"
                    "lambert dark:\n  .reflectance = rgba(0.2 0.2 0.2 1);\n\n"
                    "plane floor:\n  .sizeX = 200f;\n  .sizeY = 200f;\n\n"
                    "xform floorX:\n  .children[*] = floor;\n  .material = dark;\n\n";
    if (ball) {
        s += "dielectric glass:\n  .ior = 1.5;\n  .transmittance = rgba(1 1 1 1);\n\n"
             "renderFlags hide:\n  .visibleToCamera = false;\n\n"
             "sphere ball:\n  .radius = 1.0f;\n\n"
             "xform ballX:\n  .children[*] = ball;\n  .material = glass;\n"
             "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 1.5 1);\n"
             "  .renderFlags = hide;\n\n";
    }
    const std::string camera = "  .camera = cam;\n";
    return s.replace(s.find(camera), camera.size(), camera + "  .sun = sun;\n");
}

// Sunlight through a glass ball reaches the floor once on the main solver, by the floor's shadow
// rays that look through the glass (its transmitted shadow): a floor path that the glass bends
// (or mirrors) into the sun does not bring it again. It counted those too, scattering clusters
// of pixels of up to 46 times the open floor around the ball's shadow (0.6-0.7 % of the light).
// By its design (no caustics) the floor beside the shadow reads no more than the open floor
// there, plus the little light the floor sends back to itself by the ball (0.5 %). The legacy
// solver, which traces light paths, adds the sun the ball sends there: traced from the sun by
// the glass's Fresnel values, 0.92 % of the open floor mirrored by it and 0.64 % through it,
// 1.56 % in all (it reads 1.0182-1.0191 with the floor's own light at levels 10-15).
TEST(CliGlass, TheSunThroughAGlassBallLightsTheFloorOnceWithoutFireflies) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("glass_ball_sun");
    constexpr int kSize = 64;
    struct Floor {
        int bright = -1;     // pixels brighter than twice the open floor's mean
        double beside = -1;  // the floor beside the shadow over the open floor there
    };
    // The floor beside the shadow is what lies over 1.25 radii from the ball's axis (72 mm of
    // 36 across at 30 units).
    auto floorOf = [&](const std::string& tag, const std::string& solver) {
        auto render = [&](const std::string& name, bool ball) {
            const std::string file =
                renderExr(dir, tag + "_" + name, sunlitBallScene(ball, kSize, 300), solver);
            return file.empty() ? std::vector<double>{} : linearPixels(file, kSize, false);
        };
        const std::vector<double> open = render("open", false), lit = render("ball", true);
        Floor f;
        if (open.empty() || lit.empty()) return f;
        double openMean = 0;
        for (const double v : open) openMean += v / double(open.size());
        if (openMean <= 0) return f;
        f.bright = 0;
        double beside = 0, openBeside = 0;
        const double pixelsPerUnit = kSize / (36.0 / 300 * 30);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const size_t i = (size_t(y) * kSize + x) * 3;
                const double v = (lit[i] + lit[i + 1] + lit[i + 2]) / 3;
                if (v > 2 * openMean) ++f.bright;
                const double r = std::hypot(x + 0.5 - kSize / 2.0, y + 0.5 - kSize / 2.0);
                if (r > 1.25 * pixelsPerUnit) {
                    beside += v;
                    openBeside += (open[i] + open[i + 1] + open[i + 2]) / 3;
                }
            }
        }
        f.beside = beside / openBeside;
        std::printf("ball in the sun, %s: %d pixels above twice the open floor, the floor beside "
                    "its shadow %.4f of the open floor\n",
                    tag.c_str(), f.bright, f.beside);
        return f;
    };
    // 1000 samples a pixel show the fault in every render.
    const Floor main = floorOf("main", " beauty.samplesLimit = 1f;");
    ASSERT_GE(main.bright, 0);
    EXPECT_EQ(main.bright, 0);
    EXPECT_LE(main.beside, 1.01);
    EXPECT_GE(main.beside, 0.99);
    const Floor legacy = floorOf("legacy", legacyAt(12));
    ASSERT_GE(legacy.bright, 0);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(legacy.beside, 1.005 + 0.0156, 0.005);
    }
}

// A grey floor under a light 2 units up, a clear sheet pane 6 x 6 units across (index 1.51) at
// height 1 when `pane`, seen from half a unit above the floor, under the pane: the floor's light
// reaches it by the light connections through the pane alone. `light` is "point" or "sphere"
// (an emitter ball of radius 0.1).
std::string paneOverFloorScene(const std::string& light, bool pane) {
    std::string s = korvel_cli_test::sceneHead() + "  .children[*] = floorX;\n" +
                    "  .children[*] = lightX;\n" + (pane ? "  .children[*] = paneX;\n" : "") +
                    korvel_cli_test::pinholeCamera(
                        {.xform = "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 0.5 1",
                         .size = 32,
                         .cameraInputs = "  .exposureMode = \"manual\";\n  .ev = 10;\n"}) +
                    "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
                    "  .denoiseImage = \"never\";\n\n"
                    "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n\n"
                    "plane floor:\n  .sizeX = 20f;\n  .sizeY = 20f;\n\n"
                    "xform floorX:\n  .children[*] = floor;\n  .material = grey;\n\n"
                    "sheet clear:\n  .ior = 1.51;\n  .transmittance = rgba(1 1 1 1);\n\n"
                    "plane paneShape:\n  .sizeX = 6f;\n  .sizeY = 6f;\n\n"
                    "xform paneX:\n  .children[*] = paneShape;\n  .material = clear;\n"
                    "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1);\n\n"
                    "xform lightX:\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 2 1);\n";
    if (light == "point") return s + "  .children[*] = bulb;\n\npointLight bulb:\n  .intensity = 500f;\n";
    return s + "  .children[*] = bulb;\n  .material = lamp;\n\nemitter lamp:\n"
               "  .color = rgba(1 1 1 1);\n\nsphere bulb:\n  .radius = 0.1f;\n";
}

// A light connection through a clear sheet passes the pane's two-face transmission, the light
// reflected between its faces included: (1 - R) / (1 + R) = 0.9207 head-on, with the floor's
// own light that the pane sends back a little more. The legacy solver took both faces at 60
// degrees whatever the angle: 0.84 of the open floor where the main solver reads 0.94.
TEST(CliSheet, ALightConnectionThroughAClearPanePassesItsTwoFaceTransmission) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value render";
    const std::string dir = korvel_cli_test::freshDir("sheet_pane_connection");
    for (const std::string light : {"point", "sphere"}) {
        double reference = 0;
        for (const std::string solver : {"main", "corin", "vosk"}) {
            SCOPED_TRACE(light + " " + solver);
            const std::string settings =
                solver == "main" ? mainAt(0.1)
                                 : " beauty.solver = \"" + solver + "\"; beauty.targetLevel = " +
                                       std::to_string(korvel_test::figureLevel(16)) +
                                       "; beauty.saveKsi = -1;";
            double value[2] = {0, 0};
            for (const bool pane : {false, true}) {
                const std::string name = light + "_" + solver + (pane ? "_pane" : "_open");
                const std::string file = dir + "/" + name;
                korvel_cli_test::writeFile(file + ".ksa", paneOverFloorScene(light, pane));
                const korvel_cli_test::CliRun run = korvel_cli_test::runCli(
                    {"-i:" + file + ".ksa", "-o:" + file + ".exr",
                     "-pf:settings.threads = 4;" + settings});
                ASSERT_EQ(run.code, 0) << run.out << run.err;
                const std::vector<double> m = centreMean(file + ".exr", 4, 32, false);
                ASSERT_EQ(m.size(), 4u);
                value[pane] = (m[0] + m[1] + m[2]) / 3;
            }
            ASSERT_GT(value[0], 0);
            const double passed = value[1] / value[0];
            std::printf("%s light, %s: the pane passes %.4f\n", light.c_str(), solver.c_str(),
                        passed);
            if (!korvel_test::kChecksFigures) continue;
            if (solver == "main") {
                reference = passed;
                EXPECT_NEAR(passed, 0.935, 0.02);
            } else {
                EXPECT_NEAR(passed, reference, 0.02 * reference);
            }
        }
    }
}

}  // namespace
