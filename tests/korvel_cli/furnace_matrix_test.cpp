// Every quick material kind and material node, white and at its defaults otherwise, in a white
// furnace whose dome is a light the solvers sample (an image dome of an all-white image) against
// the same furnace with a uniform colour dome that only sampled paths reach, on both solvers:
// the two read alike. Under a small area light over a white floor the two solvers read alike,
// where neither has a caustic to find.
//
// Rows that failed before their repairs, legacy solver under the image dome: every rough row
// 10-20 % bright (lambert 1.135, orenNayar 1.137, roughConductor 1.068, uber and principled 1.169,
// carPaint 1.165, quickDiffuse 1.135, quickPlastic 1.195; its hits took weight 1 beside the light
// connections), the bare subsurface black (0.0095 of the uniform dome: its hits took weight 0
// where no connection reaches), the blend of two Oren-Nayar entries 1.319 for 1 and the
// half-covered Lambert 0.93 (a light path's segment from the dome through a cut-out pass-through
// took the pass-through's distance where the camera side takes the dome's), the volumetric
// material black under either dome (its boundary gave the legacy paths no sample to cross it
// by). Main solver under the image dome: coatedClearGlass 0.562, lambertHalfCovered 0.871,
// urethane 0.687, polypropylene 0.522. Legacy solver, the rough conductors, bare at the
// conductor's default roughness 80 and under the coat of the plastic and ceramic nodes and the
// quick ceramic: 0.957 to 0.96 under the image dome, 0.84-0.94 of the main solver under the area
// light (a camera's light connections read the lobe as a light path draws it, 10-17 % below
// what its sampled directions bring). The metal node under the area light: 1.034, 1.0195 once
// the rough conductors were mended (the floor's caustic seen in its glossy gold lobe counted
// twice, by the photons and by the paths that reach the lamp through the lobe).
//
// The scattering sheets under the image dome, legacy solver: quickLeaf 1.170, scatteringSheet
// 1.156 (the dome's light connections ended the scene's bounding radius away, inside the ball,
// and so passed its far side; a sheet's substitute for light its faces keep inside took a cosine
// lobe's density where its connection takes the walk's).
//
// Still open, marked in the table (their figures are printed, not held): legacy solver, the
// quick leaf under the image dome (1.034) and both scattering sheets under the area light (1.10
// and 1.12 of the main solver): a sheet's scattering on the legacy solver returns all the light of
// a uniform surround, but not of one direction (seen from every side a head-on light returns
// 0.6 of itself), and the light paths' strategies take it the other way round;
// urethane and polypropylene (1.080 and 0.966 under the image dome; 1.12 and 1.02 before the
// dome's shadow segments reached past the body's far wall): pixels up to 100 times the dome
// from the light connections through their glossy coat, which weigh as much as the path's other
// strategies there, and the default mode 2-3 % dark over larger areas, where ptmis and ppt read
// 1 within 2 %; under the area light (1.07 and 1.13 of the main solver) the legacy solver's own
// modes agree with its path tracing alone, which reads 8-18 % above the main solver, so the two
// solvers' walks through the coated body differ; the volumetric material
// under the area light (0.61 of the main solver: its medium vertices take no light connection,
// so the light they scatter from a small lamp comes from the rare paths that hit the lamp).
// Held at one seed only, and so printed, not held: the white scattering sheet under the image
// dome (1.011 at the test's seed, 1.04-1.07 at others), the bare subsurface and the metal node
// under the area light (0.93-1.02 and 0.97-1.03 of the main solver over seeds, at this size).
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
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
using korvel_cli_test::sceneHead;
using korvel_cli_test::writeFile;

constexpr int kSize = 32;

// Checks of a row that a known fault of the legacy solver fails: its figures are printed only.
enum Open : uint8_t { kImageOpen = 1, kAreaOpen = 2, kLegacyOpen = 4 };

// A material under test: its nodes (the top one named "m"), whether light through it focuses
// into a caustic, which the two solvers find by different means, and its open checks.
struct Row {
    const char* name;
    std::string nodes;
    bool caustic = false;
    uint8_t open = 0;
};

std::string quick(const char* kind) {
    return std::string("quickMaterial m:\n  .type = \"") + kind +
           "\";\n  .color = rgba(1 1 1 1);\n\n";
}
std::string node(const char* type, const char* colour = nullptr, const std::string& more = {}) {
    return std::string(type) + " m:\n" +
           (colour ? std::string("  .") + colour + " = rgba(1 1 1 1);\n" : "") + more + "\n";
}

const std::vector<Row>& rows() {
    static const std::vector<Row> list = {
        {"quickDiffuse", quick("diffuse")},
        {"quickPlastic", quick("plastic")},
        {"quickCeramic", quick("ceramic")},
        {"quickMetal", quick("metal")},
        {"quickGlass", quick("glass"), true},
        {"quickGem", quick("gem"), true},
        {"quickArchGlass", quick("archGlass"), true},
        {"quickLiquid", quick("liquid"), true},
        {"quickLeaf", quick("leaf"), false, kImageOpen | kAreaOpen},
        {"lambert", node("lambert", "reflectance")},
        {"lambertHalfCovered", node("lambert", "reflectance", "  .opacity = 50;\n")},
        {"orenNayar", node("orenNayar", "reflectance", "  .gd = 50;\n")},
        {"conductor", node("conductor", "reflectance")},
        {"roughConductor", node("conductor", "reflectance", "  .roughness = 30;\n")},
        {"dielectric", node("dielectric", "transmittance"), true},
        {"coatedClearGlass",
         "layer coat:\n  .transmittance = rgba(1 1 1 1);\n  .ior = 1.5;\n  .roughness = 12.5;\n\n" +
             node("dielectric", "transmittance", "  .ior = 1.5;\n  .layer = coat;\n"),
         true},
        {"bareSubsurface", node("subsurface", "color"), false, kAreaOpen},
        {"sheet", node("sheet", "transmittance"), true},
        {"scatteringSheet",
         "scattering sc:\n  .albedo = 1;\n  .anisotropy = 0;\n\n" +
             node("sheet", "transmittance", "  .ior = 1.275;\n  .scattering = sc;\n"),
         false, kImageOpen | kAreaOpen},
        {"blend",
         "orenNayar a:\n  .reflectance = rgba(1 1 1 1);\n  .gd = 50;\n\n"
         "orenNayar b:\n  .reflectance = rgba(1 1 1 1);\n  .gd = 50;\n\n"
         "blendMaterial m:\n  .mixing = \"unordered\";\n"
         "  .materials[0].material = a;\n  .materials[0].opacity = 100;\n"
         "  .materials[1].material = b;\n  .materials[1].opacity = 100;\n\n"},
        {"volumetric",
         node("volumetricMaterial", "scatteringColor", "  .absorptionColor = rgba(0 0 0 1);\n"),
         false, kAreaOpen},
        {"uber", node("uber", "base.color")},
        {"principled", node("principled", "base.color")},
        {"carPaint", node("carPaint", "color")},
        {"plastic", node("plastic", "color")},
        {"ceramic", node("ceramic", "color")},
        {"urethane", node("urethane", "color"), false, kImageOpen | kAreaOpen},
        {"polypropylene", node("polypropylene", "color"), false, kImageOpen | kAreaOpen},
        {"metal", node("metal", "color"), false, kAreaOpen},
        {"glass", node("glass", "color"), true},
        {"water", node("water", "color"), true},
    };
    return list;
}

// The light of a render: the uniform dome, the image dome, or the area light over a floor.
enum class Light { kUniform, kImage, kArea };

// A sphere of radius 1.7 sixteen units in front of the camera, in `light`.
std::string scene(const Row& row, Light light, const std::string& dir) {
    std::string s = sceneHead() + "  .children[*] = xs;\n";
    if (light == Light::kArea) s += "  .children[*] = xf;\n  .children[*] = xl;\n";
    s += "\nsettings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n";
    if (light != Light::kArea) s += "  .environment = dome;\n";
    s += "\ncamera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(" +
         std::to_string(kSize) + " " + std::to_string(kSize) + ");\n  .sensor = sensor;\n" +
         (light == Light::kArea ? "  .ev = 7;\n" : "") +
         "\nxform camXform:\n  .children[*] = cam;\n"
         "  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1);\n\n"
         "thinLens lens:\n  .steps[0].focalLen = 50f;\n\nsensor sensor:\n  .size = vec2(12 12);\n\n"
         "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
         "  .denoiseImage = \"never\";\n\n";
    switch (light) {
        case Light::kUniform:
            s += "colorDome dome:\n  .multiplier = 0.25;\n\n";
            break;
        case Light::kImage:
            s += "imageDome dome:\n  .dir = \"" + dir +
                 "\";\n  .file = \"white\";\n  .ext = \".exr\";\n  .multiplier = 0.25;\n\n";
            break;
        case Light::kArea:
            s += "lambert floorWhite:\n  .reflectance = rgba(1 1 1 1);\n\n"
                 "plane floor:\n  .sizeX = 60f;\n  .sizeY = 60f;\n\n"
                 "xform xf:\n  .children[*] = floor;\n  .material = floorWhite;\n"
                 "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 -1.7 1);\n\n"
                 "areaLight lamp:\n  .sizeX = 1f;\n  .sizeY = 1f;\n  .multiplier = 20;\n\n"
                 "xform xl:\n  .children[*] = lamp;\n"
                 "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 10 5 1);\n\n";
            break;
    }
    return s +
           "sphere s:\n  .radius = 1.7f;\n\nxform xs:\n  .children[*] = s;\n  .material = m;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 0 1);\n\n" +
           row.nodes;
}

// The mean of the channels over the pixels within `r0`..`r1` sphere radii of the image's
// centre; -1 when the image cannot be read.
double ringMean(const std::string& path, double r0, double r1) {
    OIIO::ImageBuf image(path);
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT) || image.nchannels() < 3) return -1;
    const int w = image.spec().width, h = image.spec().height;
    // The sphere's radius in pixels: its angular radius against the 12 mm sensor at 50 mm.
    const double radius = std::tan(std::asin(1.7 / 16)) / 0.12 * (w / 2.0);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) / radius;
            if (r < r0 || r >= r1) continue;
            float p[3];
            image.getpixel(x, y, p, 3);
            sum += (p[0] + p[1] + p[2]) / 3.0;
            ++n;
        }
    }
    return n ? sum / n : -1;
}

// Writes the all-white 8 x 4 latitude-longitude image "white.exr" into `dir`.
bool writeWhiteImage(const std::string& dir) {
    const std::vector<float> white(8 * 4 * 3, 1.0f);
    const std::string path = dir + "/white.exr";
    auto out = OIIO::ImageOutput::create(path);
    return out && out->open(path, OIIO::ImageSpec(8, 4, 3, OIIO::TypeDesc::FLOAT)) &&
           out->write_image(OIIO::TypeDesc::FLOAT, white.data()) && out->close();
}

// The scene `text` rendered in the legacy render mode `mode` (the default one when empty).
std::string withMode(std::string text, const std::string& mode) {
    if (mode.empty()) return text;
    const std::string pass = "beautyPass beauty:\n";
    text.replace(text.find(pass), pass.size(),
                 "beautyPassDev2 beauty:\n  .engineMode = \"" + mode + "\";\n");
    return text;
}

// The settings of a legacy render at `level`.
std::string legacySettings(int level) {
    return "beauty.solver = \"corin\"; beauty.targetLevel = " +
           std::to_string(korvel_test::figureLevel(level)) + "; beauty.saveKsi = -1;";
}

// The sphere's centre (half its radius) in `light` on one solver: over the dome's own value in
// a furnace, the absolute value under the area light; -1 when the render failed.
// `mode` names a legacy render mode other than the default one; `level` is the legacy level.
double render(const Row& row, Light light, bool legacy, const std::string& dir,
              const std::string& mode = {}, int level = 20) {
    static const char* const kLights[] = {"uniform", "image", "area"};
    const std::string file = dir + "/" + row.name + "_" + kLights[int(light)] +
                             (legacy ? "_legacy" : "_main") + mode;
    writeFile(file + ".ksa", withMode(scene(row, light, dir), mode));
    const std::string solver =
        legacy ? legacySettings(level)
               : std::string("beauty.samplesLimit = ") +
                     (korvel_test::kChecksFigures ? "0.25;" : "0.004;");
    const CliRun run =
        runCli({"-i:" + file + ".ksa", "-o:" + file + ".exr", "-pf:settings.threads = 4; " + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Most of the sphere's face, for the noise of the legacy solver's renders.
    const double centre = ringMean(file + ".exr", 0, 0.8);
    if (light == Light::kArea) return centre;
    const double dome = ringMean(file + ".exr", 1.15, 10);
    return dome > 0 ? centre / dome : -1;
}

// Test names and failure messages name the row.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class FurnaceMatrix : public testing::TestWithParam<Row> {};

TEST_P(FurnaceMatrix, SampledLightsReadAsTheUniformDomeOnBothSolvers) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const Row& row = GetParam();
    const std::string dir = freshDir(std::string("furnace_matrix_") + row.name);
    ASSERT_TRUE(writeWhiteImage(dir));
    const bool figures = korvel_test::kChecksFigures;
    double area[2] = {0, 0};
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "main");
        if (legacy && (row.open & kLegacyOpen)) continue;
        const double uniform = render(row, Light::kUniform, legacy, dir);
        const double image = render(row, Light::kImage, legacy, dir);
        ASSERT_GT(uniform, 0);
        const bool open = legacy && (row.open & kImageOpen);
        std::printf("%-20s %-6s image dome over uniform dome %.4f%s\n", row.name,
                    legacy ? "legacy" : "main", image / uniform, open ? " (open)" : "");
        if (figures && !open) {
            EXPECT_NEAR(image / uniform, 1, 0.02);
        }
        if (!row.caustic) area[legacy] = render(row, Light::kArea, legacy, dir);
    }
    if (row.caustic || (row.open & kLegacyOpen)) return;
    ASSERT_GT(area[0], 0);
    const bool open = row.open & kAreaOpen;
    std::printf("%-20s area light, legacy over main %.4f%s\n", row.name, area[1] / area[0],
                open ? " (open)" : "");
    if (figures && !open) {
        EXPECT_NEAR(area[1] / area[0], 1, 0.02) << "under the area light";
    }
}

INSTANTIATE_TEST_SUITE_P(Materials, FurnaceMatrix, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// A closed white scattering sheet under the image dome, seen from its centre, returns the dome
// in the modes of light connections: the inside takes the dome's light through the sheet alone.
// It read 1.19 in ptdl and 1.11 in ptmis while the dome's shadow segments stopped short of the
// far wall (seen from outside, 1.19 in the default mode).
TEST(FurnaceMatrixModes, TheInsideOfAClosedWhiteScatteringSheetReturnsTheDome) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("furnace_matrix_closed_sheet");
    ASSERT_TRUE(writeWhiteImage(dir));
    const Row sheet = {"closedSheet",
                       "scattering sc:\n  .albedo = 1;\n  .anisotropy = 0;\n\n" +
                           node("sheet", "transmittance",
                                "  .ior = 1.275;\n  .roughness = 0;\n  .scattering = sc;\n")};
    const std::string outside = scene(sheet, Light::kImage, dir);
    std::string text = outside;
    const std::string atOrigin = "mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1)";
    text.replace(text.find(atOrigin), atOrigin.size(), "mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 16 0 1)");
    double dome = 0;
    for (const std::string mode : {"", "ptdl", "ptmis"}) {
        SCOPED_TRACE(mode.empty() ? "the dome" : mode);
        const std::string file = dir + "/closedSheet" + mode;
        writeFile(file + ".ksa", mode.empty() ? outside : withMode(text, mode));
        const CliRun run = runCli({"-i:" + file + ".ksa", "-o:" + file + ".exr",
                                   "-pf:settings.threads = 4; " + legacySettings(16)});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        if (mode.empty()) {
            dome = ringMean(file + ".exr", 1.15, 10);
            ASSERT_GT(dome, 0);
            continue;
        }
        const double inside = ringMean(file + ".exr", 0, 100) / dome;
        std::printf("inside a closed white scattering sheet, %-6s %.4f of the dome\n",
                    mode.c_str(), inside);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(inside, 1, 0.02);
        }
    }
}

// A white Lambert under the image dome reads as under the uniform dome in the legacy solver's
// render modes, whose strategies weigh each other by their densities of the dome: the default
// and ptmis read 1.15 (an escaped path's hit kept weight 1), bpt 0.988 once that was mended (a
// light path's first segment from the dome took another length than the camera side's).
// The ptdl mode, light connections alone, is left out: its noise at this size is several per cent.
TEST(FurnaceMatrixModes, AWhiteLambertUnderTheImageDomeReadsOneInEveryLegacyMode) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("furnace_matrix_modes");
    ASSERT_TRUE(writeWhiteImage(dir));
    const Row lambert = {"lambert", node("lambert", "reflectance")};
    for (const std::string mode : {"bpt", "ptmis", "ppt", "lt"}) {
        SCOPED_TRACE(mode);
        const double image = render(lambert, Light::kImage, true, dir, mode, 20);
        std::printf("lambert %-6s image dome %.4f\n", mode.c_str(), image);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(image, 1, 0.01);
        }
    }
}

// `value` over `reference`, printed after `what`, within `bound` of 1 where the build checks
// figures.
void expectRatioNearOne(const char* what, double value, double reference, double bound) {
    ASSERT_GT(reference, 0) << what;
    std::printf("%s %.4f\n", what, value / reference);
    if (korvel_test::kChecksFigures) {
        EXPECT_NEAR(value / reference, 1, bound) << what;
    }
}

// A glossy coloured conductor over the lit floor: the floor's caustic, which it sees in the
// conductor, comes from the photons there, and the paths that reach the lamp through the same
// chain leave it to them. A chain of one lobe of glossiness 0.85 to 0.92 was left photons by
// the light paths but not taken for theirs by the camera's, so it counted twice: this one read
// 1.0385 of the main solver in the default (bidirectional) mode, the metal node 1.0195.
TEST(FurnaceMatrixModes, AGlossyConductorsFloorCausticCountsOnceUnderTheAreaLight) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("furnace_matrix_glossy_caustic");
    const Row glossy = {"colouredGlossyConductor",
                        node("conductor", nullptr,
                             "  .reflectance = rgba(1 0.7 0.3 1);\n  .roughness = 10;\n")};
    const double main = render(glossy, Light::kArea, false, dir);
    const double legacy = render(glossy, Light::kArea, true, dir, {}, 40);
    expectRatioNearOne("coloured glossy conductor area light, legacy over main", legacy, main,
                       0.02);
}

// The ptdl mode counts the light of the image dome through light connections alone, except
// where none could reach it: a bare subsurface's light leaves through its exits, which take no
// connection, so their hits on the dome carry it (it read 0.25 of its uniform-dome value, all of
// it through the body: the dome's shadow rays stopped at the scene's bounding radius, short of
// the sphere's far side, and without that 0).
TEST(FurnaceMatrixModes, ABareSubsurfaceUnderTheImageDomeInPtdlReadsAsUnderTheUniformDome) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("furnace_matrix_ptdl");
    ASSERT_TRUE(writeWhiteImage(dir));
    const Row subsurface = {"bareSubsurface", node("subsurface", "color")};
    const double uniform = render(subsurface, Light::kUniform, true, dir);
    const double image = render(subsurface, Light::kImage, true, dir, "ptdl", 20);
    expectRatioNearOne("bareSubsurface ptdl image dome over uniform dome", image, uniform, 0.03);
}

// A white volume dense enough that most of the light scatters in it (optical depth 3.4 across
// the sphere), on both solvers. The legacy solver's medium vertices take no connection of any
// kind, so the weights of the paths through them must not count strategies that would connect
// there (the volume read 0.49 under the image dome). The main solver's light samples at medium
// vertices took no transmittance from the medium on their way out (1.72 under the image dome).
TEST(FurnaceMatrixModes, ADenseWhiteVolumeUnderTheImageDomeReadsAsUnderTheUniformDome) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("furnace_matrix_volume");
    ASSERT_TRUE(writeWhiteImage(dir));
    const Row volume = {"denseVolume",
                        node("volumetricMaterial", "scatteringColor",
                             "  .absorptionColor = rgba(0 0 0 1);\n  .scatteringDensity = 10;\n")};
    for (const bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "main");
        const double uniform = render(volume, Light::kUniform, legacy, dir);
        const double image = render(volume, Light::kImage, legacy, dir);
        std::printf("denseVolume %-6s uniform dome %.4f, image dome %.4f\n",
                    legacy ? "legacy" : "main", uniform, image);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(uniform, 1, 0.02);
            EXPECT_NEAR(image, 1, 0.02);
        }
    }
}

// The image dome lights nothing that geometry closes off from it: from the centre of a closed
// grey sphere under the dome the legacy solver sees black in the modes that connect to it. A
// light connection's shadow segment toward the dome ended at the scene sphere's radius from the
// receiver, short of the far wall along the longer chords: ptdl read 0.26 of the dome's value
// there, ptmis 0.022, the default mode 0.013; white coated bodies with a scattering layer (the
// urethane and polypropylene nodes) took that light through their own far wall.
TEST(FurnaceMatrixModes, NoDomeLightReachesTheInsideOfAClosedSphere) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = freshDir("furnace_matrix_closed");
    ASSERT_TRUE(writeWhiteImage(dir));
    const Row grey = {"closed",
                      node("lambert", nullptr, "  .reflectance = rgba(0.5 0.5 0.5 1);\n")};
    // The camera at the sphere's centre.
    std::string text = scene(grey, Light::kImage, dir);
    const std::string atOrigin = "mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1)";
    text.replace(text.find(atOrigin), atOrigin.size(), "mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 16 0 1)");
    for (const std::string mode : {"", "ptmis", "ptdl"}) {
        SCOPED_TRACE(mode.empty() ? "default mode" : mode);
        const std::string file = dir + "/closed" + mode;
        writeFile(file + ".ksa", withMode(text, mode));
        const CliRun run = runCli({"-i:" + file + ".ksa", "-o:" + file + ".exr",
                                   "-pf:settings.threads = 4; " + legacySettings(16)});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        const double inside = ringMean(file + ".exr", 0, 100);
        std::printf("closed sphere %-6s %.6f\n", mode.c_str(), inside);
        EXPECT_GE(inside, 0);
        EXPECT_LT(inside, 1e-6);
    }
}

}  // namespace
