// Materials in a white furnace on both solvers, against their parts rendered alone: a blend
// returns the weighted sum of what its entries return, among them the quick plastic's blend of a
// subsurface part and a coated base, and a subsurface material without a coat returns what its
// coated form does, but for the coat's own reflection.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"

namespace {

using korvel_cli_test::cameraInADome;
using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::sceneHead;
using korvel_cli_test::writeFile;

// The mean of the three channels over the pixels within `radius` of (cx, cy) of a float image;
// -1 when it cannot be read.
double discMean(const std::string& path, double cx, double cy, double radius) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) return -1;
    const int w = in->spec().width, h = in->spec().height, channels = in->spec().nchannels;
    std::vector<float> pixels(size_t(w) * h * channels);
    if (channels < 3 || !in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data()))
        return -1;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            const float* p = &pixels[(size_t(y) * w + x) * channels];
            sum += (p[0] + p[1] + p[2]) / 3.0;
            ++n;
        }
    }
    return sum / n;
}

// The pieces of the white quick plastic of specularity 0.5 and roughness 0 as its network
// builds them: the coat of index 1.2 + 0.25 x 0.5, the Oren-Nayar base at roughness 50 and the
// subsurface part of scale 10 x translucence and anisotropy 1 - 2 x translucence, for the
// default translucence 0.25.
const char* const kCoat = "layer coat:\n  .ior = 1.325;\n  .roughness = 0;\n\n";
const char* const kBase =
    "orenNayar base:\n  .layer = coat;\n  .reflectance = rgba(1 1 1 1);\n  .gd = 50;\n\n";
std::string subsurface(const char* name, bool coated) {
    return std::string("subsurface ") + name + ":\n" + (coated ? "  .layer = coat;\n" : "") +
           "  .color = rgba(1 1 1 1);\n  .radius = rgba(1 1 1 1);\n  .scale = 2.5;\n"
           "  .anisotropy = 0.5;\n\n";
}
std::string blendOf(const char* a, const char* b) {
    return std::string("blendMaterial mix:\n  .mixing = \"unordered\";\n") +
           "  .materials[0].material = " + a + ";\n  .materials[0].opacity = 100;\n" +
           "  .materials[1].material = " + b + ";\n  .materials[1].opacity = 100;\n\n";
}

// The sphere's value over the dome's: a ball of radius 1 five units in front of the camera
// (32 x 32 pixels, 9 in radius) of `material`, the node named `name`, in the uniform dome;
// `level` is the legacy solver's sample level.
double furnace(const std::string& dir, const std::string& nodes, const char* name, bool legacy,
               int level = 12) {
    const std::string scene = dir + "/" + name + (legacy ? "_legacy" : "_main");
    writeFile(scene + ".ksa",
              sceneHead() + "  .children[*] = ballXform;\n" + cameraInADome() + nodes +
                  "sphere ball:\n  .radius = 1f;\n\nxform ballXform:\n  .children[*] = ball;\n"
                  "  .material = " +
                  name + ";\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 5 0 1);\n");
    const std::string solver =
        legacy ? "beauty.solver = \"corin\"; beauty.targetLevel = " + std::to_string(level) +
                     "; beauty.saveKsi = -1;"
               : "beauty.samplesLimit = 0.05;";
    const CliRun run = runCli({"-i:" + scene + ".ksa", "-o:" + scene + ".exr", "-res:32x32",
                               "-pf:settings.threads = 4; beauty.outputExt = \".exr\"; "
                               "beauty.outputDepth = 32; " +
                                   solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Within 6 pixels of the centre: the head-on view and out to two thirds of the radius.
    const double ball = discMean(scene + ".exr", 16, 16, 6), dome = discMean(scene + ".exr", 2, 2, 2);
    EXPECT_GT(dome, 0) << name;
    std::printf("%-10s %-7s %.4f\n", name, legacy ? "legacy" : "main", ball / dome);
    return ball / dome;
}

// In a furnace every entry of a blend returns its own share of the dome: the blend shows the
// weighted sum of its entries rendered alone. A path inside the subsurface entry's medium that
// met the surface again chose the opaque entry by its weight and lost that light: the quick
// plastic read 13 % below the sum on both solvers.
TEST(CliMaterialFurnace, BlendsReturnTheWeightedSumOfTheirEntriesOnBothSolvers) {
    const std::string dir = freshDir("material_furnace_blends");
    const std::string coated = std::string(kCoat) + kBase + subsurface("sss", true);
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "main");
        const double base = furnace(dir, std::string(kCoat) + kBase, "base", legacy);
        const double sss = furnace(dir, std::string(kCoat) + subsurface("sss", true), "sss", legacy);
        // Translucence 0.25 weighs the subsurface part 25 against the base's 100.
        const double plastic = furnace(dir,
                                       "quickMaterial plastic:\n  .type = \"plastic\";\n"
                                       "  .color = rgba(1 1 1 1);\n  .roughness = 0;\n"
                                       "  .specularity = 0.5;\n\n",
                                       "plastic", legacy);
        const double expected = 0.8 * base + 0.2 * sss;
        EXPECT_NEAR(plastic, expected, 0.02 * expected) << "base " << base << ", sss " << sss;
        const double half = furnace(dir, coated + blendOf("sss", "base"), "mix", legacy);
        EXPECT_NEAR(half, 0.5 * (base + sss), 0.01 * (base + sss));
        // Two opaque entries, a white and a 0.5 grey Lambert (Oren-Nayar of roughness 0), at
        // 0.5 each: 0.75 of the dome.
        const double lamberts =
            furnace(dir,
                    "orenNayar white:\n  .reflectance = rgba(1 1 1 1);\n  .gd = 0;\n\n"
                    "orenNayar grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n  .gd = 0;\n\n" +
                        blendOf("white", "grey"),
                    "mix", legacy);
        EXPECT_NEAR(lamberts, 0.75, 0.01);
    }
}

// Without its coat the subsurface material returns the light its coated form does, less the
// little the smooth coat of index 1.325 reflects and the walk's few extra steps: within 3 %.
// The legacy solver refused to enter the medium from a camera path and drew it black.
TEST(CliMaterialFurnace, ASubsurfaceWithoutACoatRendersAsItsCoatedFormOnBothSolvers) {
    const std::string dir = freshDir("material_furnace_bare_subsurface");
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "main");
        const double coated =
            furnace(dir, std::string(kCoat) + subsurface("sss", true), "sss", legacy);
        const double bare = furnace(dir, subsurface("bare", false), "bare", legacy);
        EXPECT_NEAR(bare, coated, 0.03 * coated);
    }
}

// A clear lossless dielectric sends every ray that meets it back out: in a furnace it shows the
// dome itself at any roughness. Normals whose refraction the rough interface refuses carried
// no compensation, and a sphere is crossed at least twice: at roughness 90 it read 6.7 % dark on
// the main solver; the legacy one, whose multiple-scattering term was the light side's, 9 %.
TEST(CliMaterialFurnace, RoughClearGlassReturnsTheDomeOnBothSolvers) {
    const std::string dir = freshDir("material_furnace_rough_glass");
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "main");
        for (const int roughness : {70, 90}) {
            const std::string glass =
                "dielectric glass:\n  .ior = 1.5;\n  .roughness = " + std::to_string(roughness) +
                ";\n  .transmittance = rgba(1 1 1 1);\n\n";
            // The legacy solver's paths through the very rough ball spread widely: its renders
            // scatter by up to 2 % about their mean on a loaded machine (the main solver's repeat
            // exactly), so it is held to 3 %; before, the two read 9 % and 6.7 % dark at 90.
            EXPECT_NEAR(furnace(dir, glass, "glass", legacy, 16), 1, legacy ? 0.03 : 0.02)
                << roughness;
        }
    }
}

}  // namespace
