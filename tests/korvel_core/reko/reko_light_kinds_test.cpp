// Legacy renders of lights with their own rules, compared across the modes: an emitter whose
// diffuse and specular scales differ, and one whose colour is a texture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reko_mode_runs.h"
#include "reko_scene_fixture.h"

namespace hl::korvel {
namespace {

using testing::ModeEstimate;
using testing::RekoScene;

const char* const kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

// Three standard errors at the same confidence when the error comes from 8 renders; light
// traced renders at 16 samples per pixel run up to 3 % apart from the camera-path modes.
constexpr double kThreeSigmaOf8 = 4.53;
constexpr double kLightTracingSpread = 3e-2;

// A 32 x 32 pinhole camera at height 2 looks down on a Lambert floor (albedo 0.5, 4 x 4) at
// z = 0; `body` adds the rest, `children` names the xforms it adds to the world.
std::string downwardScene(const std::string& body, const std::vector<std::string>& children) {
    std::string text =
        "# korvel scene\n# version: 20260424\n"
        "thinLens lens:\n  .steps[0].focalLen = 18f;\n  .steps[0].focusDist = 2f;\n"
        "  .steps[0].fStop = 8f;\n"
        "sensor sensor:\n  .size = vec2(24 24);\n"
        "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .pinhole = true;\n"
        "  .resolution = vec2(32 32);\n"
        "xform camXform:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 2 1);\n"
        "  .children[*] = cam;\n"
        "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n"
        "plane floor:\n  .sizeX = 4f;\n  .sizeY = 4f;\n"
        "xform floorXform:\n  .material = grey;\n  .children[*] = floor;\n";
    text += body;
    text += "xform world:\n  .children[*] = camXform;\n  .children[*] = floorXform;\n";
    for (const std::string& c : children) text += "  .children[*] = " + c + ";\n";
    text +=
        "beautyPass beauty:\n  .saveImage = -1;\n  .saveKsi = -1;\n"
        "settings settings:\n  .camera = cam;\n  .beautyPass = beauty;\n  .threads = 4;\n"
        "  .useGpu = false;\n"
        "state state:\n  .settings = settings;\n  .world = world;\n"
        "global global:\n  .states[*] = state;\n";
    return text;
}

std::vector<ModeEstimate> everyMode(Scene& rs, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    std::vector<ModeEstimate> runs;
    for (const char* mode : kModes)
        runs.push_back(testing::estimate(rs, mode, 16, 8, [&](const KsiOld& b) {
            return testing::blockLuminance(b, x0, y0, x1, y1);
        }));
    return runs;
}

// A disc facing up at height 1 lights a white ceiling at 2.5, which alone lights the floor: the
// floor sees the light only through a diffuse bounce, at the light's diffuse scale of 50 %. The
// camera (under the ceiling) sees the floor around the disc's back.
TEST(RekoLightKinds, ADiffuseScaleOnlyLightAgreesAcrossModes) {
    const std::string body =
        "emitter glow:\n  .unit = \"radiance\";\n  .energy = 4f;\n  .diffuse = 50f;\n"
        "  .specular = 100f;\n"
        "disk lamp:\n  .radius = 0.3f;\n"
        "xform lampXform:\n  .material = glow;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1);\n"
        "  .children[*] = lamp;\n"
        "lambert white:\n  .reflectance = rgba(0.8 0.8 0.8 1);\n"
        "plane ceiling:\n  .sizeX = 6f;\n  .sizeY = 6f;\n"
        "xform ceilingXform:\n  .material = white;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 2.5 1);\n"
        "  .children[*] = ceiling;\n";
    RekoScene scene;
    ASSERT_TRUE(
        scene.build(downwardScene(body, {"lampXform", "ceilingXform"}), "reko_seen_by.ksa"));
    // A corner block of the floor, clear of the disc's back in the middle of the image.
    testing::expectModesAgree(everyMode(*scene.rs, 2, 2, 10, 10), kThreeSigmaOf8,
                              kLightTracingSpread);
}

// A square light at height 3 over the camera whose colour is an 8 x 8 checker of black and white
// squares: connections to the light and light paths read the texture at their light points, so
// every mode sees half the light of a white one. (Camera paths alone rarely find the light: ppt
// is left out.)
TEST(RekoLightKinds, ACheckerTexturedLightAgreesAcrossModes) {
    const auto scene = [](bool textured) {
        std::string body = "emitter glow:\n  .unit = \"radiance\";\n  .energy = 1f;\n";
        if (textured) {
            body =
                "texform tf:\n  .repeat = vec2(4 4);\n"
                "checker chk:\n  .color1 = rgba(0 0 0 1);\n  .color2 = rgba(1 1 1 1);\n"
                "  .uvCoord |= tf.outUV;\n" +
                body + "  .color |= chk.outColor;\n";
        }
        body +=
            "plane lamp:\n  .sizeX = 1f;\n  .sizeY = 1f;\n"
            "xform lampXform:\n  .material = glow;\n"
            "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 3 1);\n"
            "  .children[*] = lamp;\n";
        return downwardScene(body, {"lampXform"});
    };
    const auto floor = [](const KsiOld& b) { return testing::blockLuminance(b, 8, 8, 24, 24); };
    RekoScene white;
    ASSERT_TRUE(white.build(scene(false), "reko_white_light.ksa"));
    const ModeEstimate plain = testing::estimate(*white.rs, "ptdl", 16, 8, floor);
    ASSERT_GT(plain.mean, 0);

    RekoScene checker;
    ASSERT_TRUE(checker.build(scene(true), "reko_checker_light.ksa"));
    std::vector<ModeEstimate> runs;
    for (const char* mode : {"ptdl", "ptmis", "lt", "bpt"})
        runs.push_back(testing::estimate(*checker.rs, mode, 16, 8, floor));
    testing::expectModesAgree(runs, kThreeSigmaOf8, kLightTracingSpread);
    for (const ModeEstimate& r : runs)
        EXPECT_NEAR(r.mean / plain.mean, 0.5, 0.05) << r.mode << " reads the checker";
}

// Emitters of the same energy in white and coloured by a temperature node at 2700 K and 6500 K,
// seen from above: their luminance is alike, the blackbodies' spectra scaled to the white
// emitter's own luminance by the observer the image is made with. Scaled to the white
// reference's luminance by an analytic V(lambda), they read 0.905 and 0.936 of the white one.
TEST(RekoLightKinds, TemperatureEmittersAreAsBrightAsAWhiteOne) {
    std::string body;
    const char* const names[] = {"white", "warm", "cool"};
    const double x[] = {0, -0.8, 0.8};
    body += "temperature t2700:\n  .value = 2700;\ntemperature t6500:\n  .value = 6500;\n";
    body += "emitter white:\n  .unit = \"luminance\";\n  .energy = 10f;\n";
    body += "emitter warm:\n  .unit = \"luminance\";\n  .energy = 10f;\n  .color |= t2700.outColor;\n";
    body += "emitter cool:\n  .unit = \"luminance\";\n  .energy = 10f;\n  .color |= t6500.outColor;\n";
    std::vector<std::string> children;
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string(names[i]) + "Tile";
        body += RekoScene::placedShape(name, "plane " + name + ":\n  .sizeX = 0.5f;\n  .sizeY = 0.5f;\n",
                                       names[i], x[i], 0, 0.01);
        children.push_back(name + "Xform");
    }
    RekoScene scene;
    ASSERT_TRUE(scene.build(downwardScene(body, children), "reko_temperatures.ksa"));
    // The camera sees 1.33 either side at the tiles: pixel columns 5-7, 14-17 and 24-26 and
    // rows 14-17 lie on them.
    const auto solver = testing::renderToEnd(*scene.rs, "ppt", 4, 31);
    const double white = testing::blockLuminance(solver->sampleBuffer, 14, 14, 18, 18);
    ASSERT_GT(white, 0);
    const struct {
        const char* name;
        uint32_t x0, x1;
    } tiles[] = {{"2700 K", 5, 8}, {"6500 K", 24, 27}};
    for (const auto& t : tiles) {
        const double ratio =
            testing::blockLuminance(solver->sampleBuffer, t.x0, 14, t.x1, 18) / white;
        std::printf("%s: %.4f of the white emitter's luminance\n", t.name, ratio);
        EXPECT_NEAR(ratio, 1, 0.01) << t.name;
    }
}

}  // namespace
}  // namespace hl::korvel
