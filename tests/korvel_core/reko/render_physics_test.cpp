// Whole legacy renders against physics: the five modes agree on the room, a white furnace, the
// colour chart on Lambert spheres in a white dome, neutral and coloured colour domes, the
// colour of an image dome seen directly and in a mirror, a Lambert plane under a disc light, a
// caustic under a glass ball, and no allocation on the render threads once the render runs.
// Every render draws from a fixed seed on one render thread, so each test gives the same values
// on every run of a build; the tolerances are standard errors measured over other seeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/emitter_ies.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"
#include "reko_mode_runs.h"
#include "reko_path_scene.h"
#include "reko_render_fixture.h"
#include "reko_scene_fixture.h"
#include "tests/korvel_core/support/allocation_counter.h"
#include "tests/korvel_core/support/image_files.h"
#include "tests/support/slowdown.h"
#include "tests/korvel_core/vantor/scene_text_render.h"

namespace hl::korvel {
namespace {

const char* const kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

// The luminance of the whole buffer per sample.
double meanLuminance(const Reko& solver) {
    const KsiOld& b = solver.sampleBuffer;
    double y = 0;
    for (uint64_t i = 0; i < uint64_t(b.radiance.width) * b.radiance.height; ++i)
        y += b.radiance.data[i].y;
    return solver.totalSamples ? y / double(solver.totalSamples) : 0.0;
}

using testing::BlockSums;
using testing::blockSums;
using testing::SeededReko;

// Renders `rs` with `samples` per pixel in `mode` (and further settings) to the end, drawing
// from `seed`.
std::unique_ptr<Reko> render(Scene& rs, const char* mode, uint32_t samples, uint64_t seed,
                             const std::vector<SolverSetting>& extra = {}) {
    auto solver = std::make_unique<SeededReko>(rs.renderScene.beautyPass(), seed);
    solver->applySetting(SolverSetting("rekoMode", String(mode)));
    for (const SolverSetting& s : extra) solver->applySetting(s);
    solver->settings.endingMode = 1;
    solver->settings.targetSamples = samples;
    solver->render(&rs, 0);
    // The render ends by its sample count alone; its driver thread ends with it.
    if (solver->thread.joinable()) solver->thread.join();
    EXPECT_TRUE(solver->hasEnded());
    EXPECT_FALSE(solver->failed);
    return solver;
}

// The seed of render `i` of a group of independent renders that starts at `first`.
// KORVEL_TEST_SEED_OFFSET, unset in every test run, moves all seeds: it serves to measure the
// spread of the tests' values over other seeds (scripts/stress_statistical_tests.sh -m).
uint64_t seedOf(uint64_t first, int i) {
    static const uint64_t offset = [] {
        const char* text = std::getenv("KORVEL_TEST_SEED_OFFSET");
        return text ? std::strtoull(text, nullptr, 10) : 0ull;
    }();
    return offset + first + uint64_t(i);
}

// A test's value lies this many standard errors of its mean from what it is checked against at
// most: a fault shifts it further, while an honest render stays inside at 1 - 6e-5.
constexpr double kSigmas = 4;

struct MeanAndError {
    double mean = 0;
    double error = 0;  // standard error of the mean
};

// The mean of `v` (the values of independent renders) and its standard error: the larger of the
// one the values show and `measured`, the spread of such means over 24 groups of renders with
// other seeds (the values of one group can lie closer together than renders do on average, the
// more so for light-traced values at few samples, whose law is skewed by rare bright paths).
MeanAndError meanOf(const std::vector<double>& v, double measured) {
    MeanAndError m;
    for (double x : v) m.mean += x;
    m.mean /= double(v.size());
    double ss = 0;
    for (double x : v) ss += (x - m.mean) * (x - m.mean);
    m.error = std::max(std::sqrt(ss / double(v.size() - 1) / double(v.size())), measured);
    return m;
}

// Expects `deviation` within `allowed` and prints their ratio, the check's margin, which the
// stress script collects.
void expectWithin(const std::string& what, double deviation, double allowed) {
    std::printf("margin %-24s %.3f\n", what.c_str(), std::abs(deviation) / allowed);
    EXPECT_LE(std::abs(deviation), allowed) << what;
}

// Every pair of runs agrees within kSigmas of their combined standard errors.
void expectAgreement(const std::vector<std::string>& names, const std::vector<MeanAndError>& runs) {
    for (size_t a = 0; a < runs.size(); ++a) {
        std::printf("%-14s %.6f +- %.6f\n", names[a].c_str(), runs[a].mean, runs[a].error);
        for (size_t b = a + 1; b < runs.size(); ++b) {
            const double sigma = std::hypot(runs[a].error, runs[b].error);
            expectWithin(names[a] + " vs " + names[b], runs[a].mean - runs[b].mean,
                         kSigmas * sigma);
        }
    }
}

// The room of the speed comparison at 64 x 64 with its area light only: camera paths alone
// (ppt) never find its point light.
std::string roomFile(const char* name) {
    const std::string folder = ::testing::TempDir() + "/" + name;
    std::filesystem::create_directories(folder);
    const std::string command =
        std::string("'") + KORVEL_ROOM + "' '" + folder + "' 64 4 > /dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    const std::string file = folder + "/room.ksx";
    korvel_sdk::Scene sdk;
    if (!sdk.loadDefs("") || sdk.read(hl::String(file.c_str())).isNull()) return std::string();
    korvel_sdk::Node point = sdk.findNode("pointLight");
    if (point.isNull() || !point.input("intensity").setReal(0) || !sdk.write(file.c_str()))
        return std::string();
    return file;
}

TEST(RekoPhysics, TheFiveModesAgreeOnTheRoom) {
    const std::string file = roomFile("reko_modes_room");
    ASSERT_FALSE(file.empty());
    korvel_sdk::Scene sdk;
    Scene rs;
    ASSERT_TRUE(testing::buildRenderScene(sdk, rs, file));
    // The standard errors of the modes' means of 8 renders (0.4 to 1.4 %), measured.
    const double measured[] = {0.029, 0.0089, 0.013, 0.0088, 0.0097};
    std::vector<MeanAndError> modes;
    for (size_t m = 0; m < std::size(kModes); ++m) {
        std::vector<double> means;
        for (int i = 0; i < 8; ++i)
            means.push_back(meanLuminance(*render(rs, kModes[m], 4, seedOf(100 + 8 * m, i))));
        modes.push_back(meanOf(means, measured[m]));
        EXPECT_GT(modes.back().mean, 0.0) << kModes[m];
    }
    expectAgreement(std::vector<std::string>(std::begin(kModes), std::end(kModes)), modes);
    testing::releaseRenderScene(rs);
}

// The fixture's camera (at the origin, looking along +y, 32 x 32 pixels) with a square sensor,
// so that a direction at tan(a) below the axis lands 16 tan(a) / tan(half view) rows down.
std::string squareHeader() {
    std::string text = testing::RekoScene::header();
    const std::string from = ".size = vec2(36 24)", to = ".size = vec2(24 24)";
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The pass, settings (with `environment`, a settings line or empty), state and global of a
// scene whose world node is "world" and camera "cam".
std::string sceneTail(const char* environment) {
    return std::string("beautyPass beauty:\n  .saveImage = -1;\n  .saveKsi = -1;\n") +
           "settings settings:\n  .camera = cam;\n  .beautyPass = beauty;\n  .threads = 4;\n" +
           environment +
           "  .useGpu = false;\n"
           "state state:\n  .settings = settings;\n  .world = world;\n"
           "global global:\n  .states[*] = state;\n";
}

std::string rgbaText(const double3& c) {
    return "rgba(" + testing::RekoScene::number(c.x) + " " + testing::RekoScene::number(c.y) + " " +
           testing::RekoScene::number(c.z) + " 1)";
}

// A Lambert sphere of linear RGB reflectance `rgb` filling the centre of the view under a
// uniform white colour dome.
std::string lambertInWhiteDome(const double3& rgb) {
    std::string text = squareHeader();
    text += "lambert ball:\n  .reflectance = " + rgbaText(rgb) + ";\n";
    text += testing::RekoScene::placedShape("sphere", "sphere sphere:\n  .radius = 2f;\n", "ball",
                                            0, 8, 0);
    text += "colorDome dome:\n  .multiplier = 0.001;\n";
    text += "xform world:\n  .children[*] = camXform;\n  .children[*] = sphereXform;\n";
    text += sceneTail("  .environment = dome;\n");
    return text;
}

std::string furnaceScene(double albedo) { return lambertInWhiteDome({albedo, albedo, albedo}); }

TEST(RekoPhysics, AFurnaceSphereShowsItsAlbedoOfTheEnvironment) {
    for (double albedo : {1.0, 0.5}) {
        testing::RekoScene scene;
        ASSERT_TRUE(scene.build(furnaceScene(albedo), "reko_furnace.ksa"));
        for (const char* mode : {"ppt", "ptmis", "bpt"}) {
            SCOPED_TRACE(std::string(mode) + " albedo " + std::to_string(albedo));
            for (uint32_t samples : {4u, 64u}) {
                const auto solver = render(*scene.rs, mode, samples, seedOf(200, 0));
                // The ball (radius 2 at 8, 9 pixels) covers the centre; the corners see the dome.
                const double ball = blockSums(solver->sampleBuffer, 13, 13, 19, 19).perSample();
                const double dome = blockSums(solver->sampleBuffer, 0, 0, 4, 4).perSample();
                ASSERT_GT(dome, 0.0);
                // Every path off the convex ball reaches the uniform dome after one bounce
                // that carries the albedo: each sample of the ball is albedo times the dome's,
                // so only the rounding of the float sums remains (4e-9).
                char what[40];
                std::snprintf(what, sizeof what, "furnace %s %.1f %u", mode, albedo, samples);
                expectWithin(what, ball / dome / albedo - 1, 1e-6);
            }
        }
    }
}

// The linear sRGB of the pixels [x0, x1) x [y0, y1), per sample.
double3 blockSrgb(const KsiOld& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    double3 xyz{0, 0, 0};
    double samples = 0;
    for (uint32_t py = y0; py < y1; ++py)
        for (uint32_t px = x0; px < x1; ++px) {
            const float3& v = b.radiance.data[uint64_t(py) * b.radiance.width + px];
            xyz.x += v.x, xyz.y += v.y, xyz.z += v.z;
            samples += b.counts.data[uint64_t(py) * b.counts.width + px];
        }
    if (samples <= 0) return {0, 0, 0};
    const float3 rgb =
        xyzToLinearSrgb({float(xyz.x / samples), float(xyz.y / samples), float(xyz.z / samples)});
    return {rgb.x, rgb.y, rgb.z};
}

// A file name of this process, so that parallel runs of the suite do not share it.
std::string processFile(const char* stem) {
    return std::string(stem) + "_" + std::to_string(::getpid()) + ".ksa";
}

double srgbToLinear(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(RekoPhysics, LambertSpheresInAWhiteDomeShowTheirRgbReflectance) {
    // The colour chart's 24 patches in 8-bit sRGB, then a saturated green.
    const int chart[24][3] = {{115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},
                              {133, 128, 177}, {103, 189, 170}, {214, 126, 44},  {80, 91, 166},
                              {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
                              {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},
                              {187, 86, 149},  {8, 133, 161},   {243, 243, 242}, {200, 200, 200},
                              {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};
    std::vector<double3> colours;
    for (const auto& c : chart)
        colours.push_back({srgbToLinear(c[0]), srgbToLinear(c[1]), srgbToLinear(c[2])});
    colours.push_back({0.1, 0.7, 0.2});
    for (const double3& c : colours) {
        testing::RekoScene scene;
        ASSERT_TRUE(scene.build(lambertInWhiteDome(c), processFile("reko_chart")));
        const auto solver = render(*scene.rs, "ppt", 16, seedOf(210, 0));
        // A convex ball sees only the dome: per channel, ball over dome is its reflectance.
        const double3 ball = blockSrgb(solver->sampleBuffer, 13, 13, 19, 19);
        const double3 dome = blockSrgb(solver->sampleBuffer, 0, 0, 4, 4);
        ASSERT_GT(std::min({dome.x, dome.y, dome.z}), 0.0);
        SCOPED_TRACE("reflectance " + rgbaText(c));
        EXPECT_NEAR(ball.x / dome.x, c.x, 0.03);
        EXPECT_NEAR(ball.y / dome.y, c.y, 0.03);
        EXPECT_NEAR(ball.z / dome.z, c.z, 0.03);
    }
}

// The mean linear sRGB of a uniform colour dome of `rgb`, seen in every pixel.
double3 colourDomeSrgb(const double3& rgb) {
    std::string text = squareHeader();
    text += "colorDome dome:\n  .multiplier = 0.001;\n  .horizon = " + rgbaText(rgb) +
            ";\n  .zenith = " + rgbaText(rgb) + ";\n";
    text += "xform world:\n  .children[*] = camXform;\n";
    text += sceneTail("  .environment = dome;\n");
    testing::RekoScene scene;
    if (!scene.build(text, processFile("reko_colour_dome"))) return {0, 0, 0};
    const auto solver = render(*scene.rs, "ppt", 8, seedOf(220, 0));
    return blockSrgb(solver->sampleBuffer, 0, 0, 32, 32);
}

TEST(RekoPhysics, AColourDomeRendersWhiteNeutralAndKeepsTheChromaticityOfItsColour) {
    const double3 white = colourDomeSrgb({1, 1, 1});
    const double mean = (white.x + white.y + white.z) / 3;
    ASSERT_GT(mean, 0.0);
    EXPECT_NEAR(white.x / mean, 1, 0.03);
    EXPECT_NEAR(white.y / mean, 1, 0.03);
    EXPECT_NEAR(white.z / mean, 1, 0.03);
    for (const double3& c :
         {double3{0.1, 0.7, 0.2}, double3{0.7, 0.1, 0.1}, double3{0.1, 0.2, 0.7}}) {
        const double3 s = colourDomeSrgb(c);
        const double3 ratio{s.x / white.x, s.y / white.y, s.z / white.z};
        const double sum = ratio.x + ratio.y + ratio.z, asked = c.x + c.y + c.z;
        SCOPED_TRACE("dome " + rgbaText(c));
        ASSERT_GT(sum, 0.0);
        EXPECT_NEAR(ratio.x / sum, c.x / asked, 0.03);
        EXPECT_NEAR(ratio.y / sum, c.y / asked, 0.03);
        EXPECT_NEAR(ratio.z / sum, c.z / asked, 0.03);
    }
}

// Nothing but an image dome of one saturated colour `rgb`, seen by the camera in every pixel.
std::string colouredDomeScene(const float3& rgb) {
    const std::string path = korvel_test::writeFloatImage(
        "reko_dome.exr", 8, 4, 3,
        [&](uint32_t, uint32_t, uint32_t c) { return c == 0 ? rgb.x : c == 1 ? rgb.y : rgb.z; });
    if (path.empty()) return std::string();
    const size_t slash = path.rfind('/');
    std::string text = squareHeader();
    text += "imageDome dome:\n  .dir = \"" + path.substr(0, slash) + "\";\n  .file = \"" +
            path.substr(slash + 1, path.size() - slash - 5) + "\";\n  .ext = \".exr\";\n";
    text += "xform world:\n  .children[*] = camXform;\n";
    text += sceneTail("  .environment = dome;\n");
    return text;
}

// The XYZ of the uniform environment `dome` seen in `role` at the wavelengths of record `s`,
// made with that record's matrix.
double3 recordXyz(const Environment& dome, const WavelengthSampler& table, uint32_t s,
                  EnumTypeIllumination role) {
    Spectral8 radiance;
    dome.radiance(radiance, table.sets[s], float3{0, 1, 0}, float2{16, 16}, role);
    const float3 xyz = reko::xyzFromSpectral8(table.sets[s], radiance);
    return {xyz.x, xyz.y, xyz.z};
}

// x and y of the chromaticity of `xyz`.
double2 chromaticity(const double3& xyz) {
    const double sum = xyz.x + xyz.y + xyz.z;
    return {xyz.x / sum, xyz.y / sum};
}

TEST(RekoPhysics, AnImageDomeSeenDirectlyKeepsTheColourOfItsSpectrum) {
    // Pixel sample s carries the eight wavelengths of record s and becomes XYZ with that
    // record's matrix; a uniform dome gives every pixel the same spectrum per record, so each
    // pixel's sum is its camera weight times the sum over s of the record's XYZ of the dome's
    // radiance at the record's own wavelengths, exactly.
    WavelengthSampler table;
    ColorMatchingTable matching(2);
    ASSERT_TRUE(table.build(matching.entries.data, 0));
    constexpr uint32_t kSamples = 16;
    for (const float3 rgb : {float3{0.02f, 0.05f, 1.0f}, float3{1.0f, 0.3f, 0.0f}}) {
        SCOPED_TRACE(std::to_string(rgb.x) + " " + std::to_string(rgb.y) + " " +
                     std::to_string(rgb.z));
        const std::string text = colouredDomeScene(rgb);
        ASSERT_FALSE(text.empty());
        testing::RekoScene scene;
        ASSERT_TRUE(scene.build(text, "reko_coloured_dome.ksa"));
        const Environment* dome = scene.rs->environment.roles[kIlluminationBackground];
        ASSERT_NE(dome, nullptr);
        double3 expected{0, 0, 0};
        for (uint32_t s = 0; s < kSamples; ++s) {
            const double3 xyz = recordXyz(*dome, table, s, kIlluminationBackground);
            expected = {expected.x + xyz.x, expected.y + xyz.y, expected.z + xyz.z};
        }
        const double2 want = chromaticity(expected);
        for (const char* mode : {"ppt", "bpt"}) {
            const auto solver = render(*scene.rs, mode, kSamples, seedOf(250, 0));
            const KsiOld& b = solver->sampleBuffer;
            double3 sum{0, 0, 0};
            for (uint64_t i = 0; i < uint64_t(b.radiance.width) * b.radiance.height; ++i) {
                const float3& p = b.radiance.data[i];
                sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
            }
            ASSERT_GT(sum.y, 0.0) << mode;
            // Only the rounding of the float sums separates them.
            const double2 got = chromaticity(sum);
            std::printf("dome %s x %.6f y %.6f, expected %.6f %.6f\n", mode, got.x, got.y,
                        want.x, want.y);
            expectWithin(std::string("dome x ") + mode, got.x - want.x, 1e-5);
            expectWithin(std::string("dome y ") + mode, got.y - want.y, 1e-5);
        }
    }
}

// A solver whose pixels start from unequal sample counts, as after a region change or a merge:
// pixel i starts at count `offset(i)` while the pass counter starts at 0.
class OffsetCountsReko : public SeededReko {
public:
    using SeededReko::SeededReko;
    static uint32_t offset(uint64_t pixel) { return uint32_t((pixel * 7919) % 37) + 1; }
    void renderThread(ThreadImageOld& thread) override {
        if (!offsetsSet) {
            Vector2d<uint32_t>& counts = sampleBuffer.counts;
            for (uint64_t i = 0; i < uint64_t(counts.width) * counts.height; ++i)
                counts.data[i] = offset(i);
            offsetsSet = true;
        }
        SeededReko::renderThread(thread);
    }
    bool offsetsSet = false;  // one render thread
};

TEST(RekoPhysics, AnEnvironmentSeenInAMirrorKeepsTheColourOfEachPixelsSamples) {
    // A perfect mirror ball filling the view reflects a uniform dome with weight 1. The dome
    // serves the reflection role only (the sky lights the scene), so every camera path escapes
    // after the mirror, and pixel p, whose samples are c(p) to c(p) + n - 1, sums its camera
    // weight times those records' XYZ of the dome's radiance at their own wavelengths: its
    // chromaticity is exact.
    WavelengthSampler table;
    ColorMatchingTable matching(2);
    ASSERT_TRUE(table.build(matching.entries.data, 0));
    constexpr uint32_t kSamples = 8;
    const std::string grey = korvel_test::writeFloatImage(
        "reko_grey_sky.exr", 8, 4, 3, [](uint32_t, uint32_t, uint32_t) { return 0.5f; });
    ASSERT_FALSE(grey.empty());
    const auto dome = [](const std::string& name, const std::string& path) {
        const size_t slash = path.rfind('/');
        return "imageDome " + name + ":\n  .dir = \"" + path.substr(0, slash) +
               "\";\n  .file = \"" + path.substr(slash + 1, path.size() - slash - 5) +
               "\";\n  .ext = \".exr\";\n";
    };
    const struct {
        const char* file;
        float3 rgb;
    } colours[] = {{"reko_blue_mirror.exr", {0.02f, 0.05f, 1.0f}},
                   {"reko_orange_mirror.exr", {1.0f, 0.3f, 0.0f}}};
    for (const auto& c : colours) {
        SCOPED_TRACE(c.file);
        const float3 rgb = c.rgb;
        const std::string coloured =
            korvel_test::writeFloatImage(c.file, 8, 4, 3, [&](uint32_t, uint32_t, uint32_t k) {
                return k == 0 ? rgb.x : k == 1 ? rgb.y : rgb.z;
            });
        ASSERT_FALSE(coloured.empty());
        std::string text = squareHeader() + dome("mirrored", coloured) + dome("sky", grey) +
                           "  .overrides.reflection = mirrored;\n";
        text += testing::RekoScene::placedShape("ball", "sphere ball:\n  .radius = 4f;\n", "shiny",
                                                0, 8, 0);
        text += "lambert shiny:\n  .reflectance = rgba(1 1 1 1);\n";
        text += "xform world:\n  .children[*] = camXform;\n  .children[*] = ballXform;\n";
        text += sceneTail("  .environment = sky;\n");
        testing::RekoScene scene;
        ASSERT_TRUE(scene.build(text, "reko_mirrored_dome.ksa"));
        const Environment* reflected = scene.rs->environment.roles[kIlluminationReflection];
        ASSERT_NE(reflected, nullptr);
        ASSERT_NE(reflected, scene.rs->environment.roles[kIlluminationIllumination]);
        Instance* ball = const_cast<Instance*>(scene.placed("ball"));
        ASSERT_NE(ball, nullptr);
        reko_test::MirrorMaterial mirror;
        reko_test::MaterialSwap swap(ball, &mirror);
        std::vector<double3> records(kSamples + 64);
        for (uint32_t s = 0; s < records.size(); ++s)
            records[s] = recordXyz(*reflected, table, s, kIlluminationReflection);
        for (const char* mode : {"ppt", "bpt"}) {
            auto solver = std::make_unique<OffsetCountsReko>(scene.rs->renderScene.beautyPass(),
                                                             seedOf(260, 0));
            solver->applySetting(SolverSetting("rekoMode", String(mode)));
            solver->settings.endingMode = 1;
            solver->settings.targetSamples = kSamples;
            solver->render(scene.rs, 0);
            if (solver->thread.joinable()) solver->thread.join();
            ASSERT_TRUE(solver->hasEnded());
            ASSERT_FALSE(solver->failed);
            ASSERT_TRUE(solver->offsetsSet);
            const KsiOld& b = solver->sampleBuffer;
            double worst = 0;
            for (uint32_t y = 0; y < b.counts.height; ++y)
                for (uint32_t x = 0; x < b.counts.width; ++x) {
                    const uint64_t i = x + uint64_t(y) * b.counts.width;
                    const uint32_t first = OffsetCountsReko::offset(i);
                    ASSERT_EQ(b.counts.data[i], first + kSamples);
                    double3 want{0, 0, 0};
                    for (uint32_t s = first; s < first + kSamples; ++s)
                        want = {want.x + records[s].x, want.y + records[s].y,
                                want.z + records[s].z};
                    const float3& p = b.radiance.data[x + uint64_t(y) * b.radiance.width];
                    ASSERT_GT(p.y, 0.0f) << mode << " " << x << " " << y;
                    const double2 got = chromaticity(double3{p.x, p.y, p.z});
                    const double2 exact = chromaticity(want);
                    worst = std::max({worst, std::abs(got.x - exact.x), std::abs(got.y - exact.y)});
                }
            std::printf("mirrored dome %s: largest chromaticity deviation %.2e\n", mode, worst);
            expectWithin(std::string("mirrored dome ") + mode, worst, 1e-5);
        }
    }
}

// The scene text's header and a pinhole camera "cam" (a lens of `focal` mm focused at `focus`, a
// 24 x 24 mm sensor of `pixels` x `pixels`) placed by the matrix values `xform`.
std::string pinholeHeader(const std::string& focal, const std::string& focus,
                          const std::string& pixels, const std::string& xform) {
    return "# korvel scene\n# version: 20260424\n"
           "thinLens lens:\n  .steps[0].focalLen = " +
           focal + "f;\n  .steps[0].focusDist = " + focus +
           "f;\n"
           "  .steps[0].fStop = 8f;\n"
           "sensor sensor:\n  .size = vec2(24 24);\n"
           "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .pinhole = true;\n"
           "  .resolution = vec2(" +
           pixels + " " + pixels + ");\nxform camXform:\n  .steps[0].xform = mat4(" + xform +
           ");\n  .children[*] = cam;\n";
}

// A Lambert plane of albedo 0.5 at z = 0 under a disc of radius 1 at height 2 facing down,
// seen from a camera between the two that sees both.
std::string discScene() {
    std::string text = pinholeHeader("25", "3", "64", "1 0 0 0 0 0 -1 0 0 1 0 0 0 -3 1 1");
    text += "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    text += "emitter glow:\n  .unit = \"radiance\";\n  .energy = 1f;\n";
    text +=
        "plane floor:\n  .sizeX = 40f;\n  .sizeY = 40f;\n"
        "xform floorXform:\n  .material = grey;\n  .children[*] = floor;\n";
    text +=
        "disk lamp:\n  .radius = 1f;\n"
        "xform lampXform:\n  .material = glow;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 2 1);\n"
        "  .children[*] = lamp;\n";
    text +=
        "xform world:\n  .children[*] = camXform;\n  .children[*] = floorXform;\n"
        "  .children[*] = lampXform;\n";
    text += sceneTail("");
    return text;
}

// The irradiance that a disc of radius r and radiance 1 gives a point facing it at height h
// below it and at distance d from its axis.
double discIrradiance(double r, double h, double d) {
    const double a = h * h + d * d + r * r;
    return M_PI / 2 * (1 - (h * h + d * d - r * r) / std::sqrt(a * a - 4 * r * r * d * d));
}

// The mean radiance rho / pi E of the disc scene's floor over pixels [x0, x1) x [y0, y1): the
// pixels gather their samples uniformly, so the mean over 16 x 16 points of each pixel (closer
// than 1e-6 to the integral).
double discFloorMean(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // Pixel (x, y) of 64 looks along (sx t, 1, -sy t) from (0, -3, 1), half view t = 12/25;
    // the ray meets the floor at (sx / sy, -3 + 1 / (sy t)).
    const double t = 12.0 / 25.0;
    constexpr int kSteps = 16;
    double sum = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            for (int j = 0; j < kSteps; ++j) {
                for (int i = 0; i < kSteps; ++i) {
                    const double sx = 2 * (x + (i + 0.5) / kSteps) / 64 - 1;
                    const double sy = 2 * (y + (j + 0.5) / kSteps) / 64 - 1;
                    const double d = std::hypot(sx / sy, -3 + 1 / (sy * t));
                    sum += 0.5 / M_PI * discIrradiance(1, 2, d);
                }
            }
        }
    }
    return sum / (double(x1 - x0) * (y1 - y0) * kSteps * kSteps);
}

TEST(RekoPhysics, ALambertPlaneUnderADiscLightMatchesTheFormula) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(discScene(), "reko_disc.ksa"));
    // The camera looks along +y from (0, -3, 1): the point below the disc's centre is at tan 1/3
    // below the view axis (row 54.2 of 64), the disc's centre as far above it (row 9.8). The
    // floor's block around the point reads 5.7 % under the point's rho / pi * pi L r^2 /
    // (h^2 + r^2) = 0.1 (rho 0.5, L 1, r 1, h 2); the lamp's block lies inside the disc.
    const double expected = discFloorMean(24, 50, 40, 60);  // 0.0943034
    // The standard errors of the modes' means of 8 renders, measured.
    const double measured[] = {7.0e-4, 5.3e-5, 5.8e-5, 5.8e-4, 3.8e-4};
    for (size_t mode = 0; mode < std::size(kModes); ++mode) {
        SCOPED_TRACE(kModes[mode]);
        std::vector<double> ratios;
        for (int i = 0; i < 8; ++i) {
            const auto solver = render(*scene.rs, kModes[mode], 16, seedOf(300 + 8 * mode, i));
            const double floor = blockSums(solver->sampleBuffer, 24, 50, 40, 60).perSample();
            const double lamp = blockSums(solver->sampleBuffer, 20, 2, 44, 13).perSample();
            ASSERT_GT(lamp, 0.0);
            ratios.push_back(floor / lamp);
        }
        const MeanAndError m = meanOf(ratios, measured[mode]);
        std::printf("%-6s %.6f +- %.6f\n", kModes[mode], m.mean, m.error);
        expectWithin(std::string(kModes[mode]) + " disc", m.mean - expected, kSigmas * m.error);
    }
}

// A Lambert floor 4 x 4 of albedo 0.5 at z = 0, which alone sets the scene's bounding sphere
// (radius 2.83 about the origin), after `text`, the header with the camera (pinholeHeader), with
// `lights`: nodes whose xforms end in "Xform".
std::string floorSceneSeenBy(std::string text, const std::string& lights,
                             const std::vector<std::string>& lightNames) {
    text += "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    text +=
        "plane floor:\n  .sizeX = 4f;\n  .sizeY = 4f;\n"
        "xform floorXform:\n  .material = grey;\n  .children[*] = floor;\n";
    text += lights;
    text += "xform world:\n  .children[*] = camXform;\n  .children[*] = floorXform;\n";
    for (const std::string& name : lightNames) text += "  .children[*] = " + name + "Xform;\n";
    return text + sceneTail("");
}

// The floor seen from straight above by a 32 x 32 pinhole camera at `cameraHeight` (half view
// tan 2/3).
std::string floorScene(double cameraHeight, const std::string& lights,
                       const std::vector<std::string>& lightNames) {
    return floorSceneSeenBy(pinholeHeader("18", "5", "32",
                                          "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 " +
                                              testing::RekoScene::number(cameraHeight) + " 1"),
                            lights, lightNames);
}

// Two strips of radiance 10 in the floor's plane on either side of it, facing the camera at
// height 8 (3 pixels per unit there): they light nothing the camera sees, and show it a known
// radiance.
std::string referenceStrips() {
    std::string text = "emitter reference:\n  .unit = \"radiance\";\n  .energy = 10f;\n";
    text += testing::RekoScene::placedShape("leftStrip",
                                            "plane leftStrip:\n  .sizeX = 1.2f;\n  .sizeY = 2f;\n",
                                            "reference", -3.8, 0, 0);
    text += testing::RekoScene::placedShape("rightStrip",
                                            "plane rightStrip:\n  .sizeX = 1.2f;\n  .sizeY = 2f;\n",
                                            "reference", 3.8, 0, 0);
    return text;
}

// The floor under a directional light of the default size (1 degree) and output, 30 degrees
// from the vertical, with the reference strips.
std::string directionalScene() {
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const std::string cs = testing::RekoScene::number(c), ss = testing::RekoScene::number(s);
    // The light's own z axis, along which it shines, leans 30 degrees toward +x.
    std::string lights = "directionalLight sun;\nxform sunXform:\n  .steps[0].xform = mat4(" + cs +
                         " 0 " + ss + " 0 0 -1 0 0 " + ss + " 0 -" + cs +
                         " 0 0 0 0 1);\n  .children[*] = sun;\n";
    lights += referenceStrips();
    return floorScene(8, lights, {"sun", "leftStrip", "rightStrip"});
}

// `mode` with further settings, named by `label` after the mode, and the standard error of its
// mean of 8 renders, measured.
struct ModeRun {
    const char* mode;
    double measured;
    std::vector<SolverSetting> extra = {};
    const char* label = "";
    std::string name() const { return std::string(mode) + label; }
};

// Directional guiding off.
const std::vector<SolverSetting> kUnguided = {SolverSetting("directionalGuiding", String("off"))};

// Per run, the mean and standard error over 8 renders of `measure(sample buffer)`.
template <class Measure>
std::vector<MeanAndError> measureRuns(Scene& rs, const std::vector<ModeRun>& runs, uint32_t samples,
                                      uint64_t first, Measure measure) {
    std::vector<MeanAndError> out;
    for (const ModeRun& run : runs) {
        first += 8;
        std::vector<double> values;
        for (int i = 0; i < 8; ++i)
            values.push_back(
                measure(render(rs, run.mode, samples, seedOf(first, i), run.extra)->sampleBuffer));
        out.push_back(meanOf(values, run.measured));
    }
    return out;
}

std::vector<std::string> namesOf(const std::vector<ModeRun>& runs) {
    std::vector<std::string> names;
    for (const ModeRun& r : runs) names.push_back(r.name());
    return names;
}

// Camera paths cannot reach a directional light; its light paths start from its start map
// unless guiding is off.
TEST(RekoPhysics, AFloorUnderADirectionalLightAgreesAcrossModesAndWithTheFormula) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(directionalScene(), "reko_directional.ksa"));
    const std::vector<ModeRun> runs = {{"ptdl", 5.0e-6},
                                       {"ptmis", 5.0e-6},
                                       {"lt", 5.8e-3},
                                       {"bpt", 4.4e-3},
                                       {"lt", 9.7e-3, kUnguided, " unguided"},
                                       {"bpt", 4.0e-3, kUnguided, " unguided"}};
    const std::vector<MeanAndError> ratios =
        measureRuns(*scene.rs, runs, 16, 400, [](const KsiOld& buffer) {
            // Floor pixels 11-20 both ways; the strips in columns 26-28 and 3-5, rows 14-17.
            const double floor = blockSums(buffer, 11, 11, 21, 21).perSample();
            BlockSums strips = blockSums(buffer, 26, 14, 29, 18);
            const BlockSums other = blockSums(buffer, 3, 14, 6, 18);
            strips.y += other.y;
            strips.samples += other.samples;
            return strips.perSample() > 0 ? floor / strips.perSample() : 0.0;
        });
    expectAgreement(namesOf(runs), ratios);
    // rho / pi E cos(theta) over the strips' radiance, with E = pi sin^2(a) L the sun's
    // irradiance (half size a); the radiances are the emitters' (the sun's power over its white
    // power, the strips' energy in their unit).
    const LightRecordList& lights = scene.rs->lighting.lights;
    ASSERT_EQ(lights.size, 3u);
    const EmitterDirectional* sun = nullptr;
    const Emitter* strip = nullptr;
    for (uint64_t i = 0; i < lights.size; ++i) {
        const LightRecord& l = lights[i];
        if (l.isDirectional) {
            sun = dynamic_cast<const EmitterDirectional*>(l.material);
        } else {
            strip = static_cast<const Emitter*>(l.material);
        }
    }
    ASSERT_TRUE(sun && strip);
    const double a = 0.5 * M_PI / 180;
    const double sunRadiance = sun->sunPower / sun->whitePower;
    const double expected = 0.5 * std::sin(a) * std::sin(a) * std::cos(M_PI / 6) * sunRadiance /
                            (10 * strip->unitFactor);
    std::printf("expected %.6f\n", expected);
    for (size_t i = 0; i < runs.size(); ++i)
        expectWithin(runs[i].name() + " sun", ratios[i].mean - expected, kSigmas * ratios[i].error);
}

// A light 1 m above the floor (`light`, the node's text, placed by lightXform), seen from
// straight above at 64 x 64 pixels (6 units wide at the floor), with the reference strips; a
// glass slab 0.6 x 0.6 of `slab` thickness 0.1 under the light when not 0.
std::string lightOverFloor(const std::string& light, const std::string& transform, double slab) {
    std::string lights = light + "xform lightXform:\n  .steps[0].xform = mat4(" + transform +
                         ");\n  .children[*] = bulb;\n";
    lights += referenceStrips();
    std::vector<std::string> names = {"light", "leftStrip", "rightStrip"};
    if (slab > 0) {
        lights += "dielectric glass:\n  .ior = 1.51;\n  .transmittance = rgba(1 1 1 1);\n";
        lights += testing::RekoScene::placedShape(
            "slab",
            "box slab:\n  .sizeX = 0.6f;\n  .sizeY = 0.6f;\n  .sizeZ = " +
                testing::RekoScene::number(slab) + "f;\n",
            "glass", 0, 0, 0.9);
        names.push_back("slab");
    }
    return floorSceneSeenBy(pinholeHeader("18", "5", "64", "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 8 1"),
                            lights, names);
}

// The floor point pixel (x, y) of the scene above sees, at (i, j) within it: pixel (x, y) of 64
// sees (2 (x + 0.5) / 64 - 1) 16 / 3 across, alike down.
double2 floorPointAt(uint32_t x, uint32_t y, double i = 0.5, double j = 0.5) {
    return {(2 * (x + i) / 64 - 1) * 16 / 3, (2 * (y + j) / 64 - 1) * 16 / 3};
}

// The rings of pixels whose centres lie within 3 degrees of each of `angles` (degrees from the
// vertical below the light) on the floor 1 below it; within 0.5 of the foot for 0.
std::vector<double2> ringsAt(const std::vector<double>& angles) {
    std::vector<double2> out;
    for (double a : angles)
        out.push_back(a == 0 ? double2{0, 0.5}
                             : double2{std::tan((a - 3) * M_PI / 180),
                                       std::tan((a + 3) * M_PI / 180)});
    return out;
}

// The light in `rings` (from, to: distances from the foot of the pixels' centres) of a legacy
// render of the scene above in `mode`, over rho / pi I cos(theta) / d^2 with `intensity` I at a
// floor point in the strips' radiance, the formula's mean over each pixel.
std::vector<double> floorOverFormula(Scene& rs, const char* mode, uint32_t samples,
                                     const std::vector<double2>& rings,
                                     const std::function<double(const double2&)>& intensity) {
    const auto solver = render(rs, mode, samples, seedOf(460, 0));
    const KsiOld& buffer = solver->sampleBuffer;
    BlockSums strips = blockSums(buffer, 52, 27, 58, 37);
    const BlockSums other = blockSums(buffer, 6, 27, 12, 37);
    strips.y += other.y;
    strips.samples += other.samples;
    std::vector<double> out;
    for (const double2& ring : rings) {
        const double inner = ring.x, outer = ring.y;
        double got = 0, expected = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const double2 c = floorPointAt(x, y);
                const double r = std::hypot(c.x, c.y);
                if (r < inner || r >= outer) continue;
                got += blockSums(buffer, x, y, x + 1, y + 1).perSample();
                constexpr int kSteps = 8;
                double sum = 0;
                for (int j = 0; j < kSteps; ++j)
                    for (int i = 0; i < kSteps; ++i) {
                        const double2 p =
                            floorPointAt(x, y, (i + 0.5) / kSteps, (j + 0.5) / kSteps);
                        const double d2 = 1 + p.x * p.x + p.y * p.y;
                        sum += intensity(p) / std::pow(d2, 1.5);
                    }
                expected += 0.5 / M_PI * sum / (kSteps * kSteps);
            }
        out.push_back(strips.perSample() > 0 && expected > 0
                          ? got / strips.perSample() / expected
                          : 0.0);
    }
    return out;
}

// The emitter of the scene's light named `leaf`, and the reference strips' radiance.
const Emitter* placedLight(const Scene& rs, const char* leaf, double& stripRadiance) {
    const Emitter* found = nullptr;
    const LightRecordList& lights = rs.lighting.lights;
    for (uint64_t i = 0; i < lights.size; ++i) {
        const auto* e = static_cast<const Emitter*>(lights[i].material);
        if (lights[i].instance && lights[i].instance->path.leaf().name() == leaf) {
            found = e;
        } else if (e) {
            stripRadiance = 10 * e->unitFactor;
        }
    }
    return found;
}

// A point light's direct light is its own sample's alone: no sampled direction can reach it, so
// the modes that weigh strategies give it whole, at the foot as far off it.
TEST(RekoPhysics, AFloorUnderAPointLightGetsItsWholeDirectLightInEveryMode) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(lightOverFloor("pointLight bulb:\n  .intensity = 500f;\n",
                                           "1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1", 0),
                            "reko_point.ksa"));
    double strip = 0;
    const auto* bulb = dynamic_cast<const EmitterPoint*>(placedLight(*scene.rs, "bulb", strip));
    ASSERT_TRUE(bulb && strip > 0);
    // I, the light's power over its white power, in the strips' radiance.
    const double i = bulb->pointPower / bulb->whitePower / strip;
    struct Run {
        const char* mode;
        uint32_t samples;
    };
    // The bidirectional mode's light paths splat noise: more samples hold it to 0.3 %.
    const uint32_t many = korvel_test::kSanitized ? 16 : 256;
    for (const Run run : {Run{"ptdl", 16}, Run{"ptmis", 16}, Run{"bpt", many}}) {
        // The foot, and 1 m from it.
        const std::vector<double> ratios =
            floorOverFormula(*scene.rs, run.mode, run.samples, ringsAt({0, 45}),
                             [&](const double2&) { return i; });
        for (size_t k = 0; k < ratios.size(); ++k) {
            const std::string what = std::string("point ") + run.mode + (k ? " 1 m" : " foot");
            std::printf("%s: %.6f of the closed form\n", what.c_str(), ratios[k]);
            if (!korvel_test::kSanitized) expectWithin(what, ratios[k] - 1, 0.01);
        }
    }
}

// An IES light of its own profile (100 cd straight down, 200 at 30 degrees, 100 at 60, linear
// between the file's angles 10 degrees apart) lights the floor by its profile in every mode:
// the light paths and the connections that take the light's emission follow the profile as its
// samples do. Through a thin glass slab, which passes its two faces' Fresnel transmittance (to
// the light, and to the camera where it looks through the slab), only light paths reach the
// floor, as photons: each is spread over a disc some 0.6 wide here, which rounds off the
// profile, so there the check is on the light within 1.9 of the foot (62 degrees).
TEST(RekoPhysics, AFloorUnderAnIesLightFollowsItsProfile) {
    const std::string folder = ::testing::TempDir() + "/reko_ies";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder + "/profile.ies");
        out << "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 10 1 1 2 0 0 0\n1 1 10\n"
               "0 10 20 30 40 50 60 70 80 90\n0\n100 130 170 200 180 140 100 60 30 0\n";
    }
    const double candela[] = {100, 130, 170, 200, 180, 140, 100, 60, 30, 0};
    const auto profile = [&](double theta) {
        const double t = std::min(theta * 180 / M_PI / 10, 8.999999);
        const int k = int(t);
        return candela[k] + (t - k) * (candela[k + 1] - candela[k]);
    };
    // Unpolarised Fresnel transmittance of one face at incidence cosine c, index 1.51.
    const auto face = [](double c) {
        const double n = 1.51, s = std::sqrt(1 - c * c) / n, ct = std::sqrt(1 - s * s);
        const double rs = (c - n * ct) / (c + n * ct), rp = (n * c - ct) / (n * c + ct);
        return 1 - (rs * rs + rp * rp) / 2;
    };
    const std::string light = "iesLight bulb:\n  .dir = \"" + folder +
                              "\";\n  .file = \"profile\";\n  .ext = \".ies\";\n";
    for (const double slab : {0.0, 0.01}) {
        testing::RekoScene scene;
        ASSERT_TRUE(scene.build(lightOverFloor(light, "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 1 1", slab),
                                slab > 0 ? "reko_ies_slab.ksa" : "reko_ies.ksa"));
        double strip = 0;
        const auto* bulb = dynamic_cast<const EmitterIES*>(placedLight(*scene.rs, "bulb", strip));
        ASSERT_TRUE(bulb && strip > 0);
        ASSERT_FALSE(bulb->profile.values.empty());
        const double scale = bulb->iesPower / bulb->whitePower / strip;
        const auto intensity = [&](const double2& p) {
            const double c = 1 / std::sqrt(1 + p.x * p.x + p.y * p.y);
            double through = 1;
            if (slab > 0) {
                through = face(c) * face(c);
                // The camera's ray crosses the slab's plane at 7.1 / 8 of the point's offset.
                const double seen = 7.1 / 8;
                if (std::fabs(p.x * seen) < 0.3 && std::fabs(p.y * seen) < 0.3) {
                    const double v = 8 / std::sqrt(64 + p.x * p.x + p.y * p.y);
                    through *= face(v) * face(v);
                }
            }
            return scale * profile(std::acos(c)) * through;
        };
        const std::vector<double2> rings =
            slab > 0 ? std::vector<double2>{{0, 1.9}} : ringsAt({0, 30, 60});
        for (const char* mode : {"ptmis", "bpt"}) {
            if (slab > 0 && mode == std::string("ptmis")) continue;  // no path reaches the light
            const uint32_t samples = korvel_test::kSanitized ? 4 : (slab > 0 ? 512 : 64);
            const std::vector<double> ratios =
                floorOverFormula(*scene.rs, mode, samples, rings, intensity);
            for (size_t k = 0; k < ratios.size(); ++k) {
                const std::string what =
                    std::string("ies ") + mode +
                    (slab > 0 ? std::string(" slab within 62") : " at " + std::to_string(30 * k)) +
                    " degrees";
                std::printf("%s: %.4f of the closed form\n", what.c_str(), ratios[k]);
                if (!korvel_test::kSanitized) expectWithin(what, ratios[k] - 1, 0.03);
            }
        }
    }
}

// A sun node, or a directional light in its place, 60.86 degrees from the zenith over a floor
// of albedo 0.5 with a clear glass slab (index 1.51, 6 x 6 x 0.5) at height 6, seen from above
// at 96 x 96 pixels: the floor the slab's light reaches lies at pixels 42-55 across and 42-56
// down, the open floor at 70-89 across, rows alike.
std::string sunOverSlab(bool sunNode) {
    std::string t = pinholeHeader("50", "30", "96", "1 0 0 0 0 -1 0 0 0 0 -1 0 9.35 5.4 30 1");
    t = t.replace(t.find("vec2(24 24)"), 11, "vec2(36 36)");
    t += "xform sunDir:\n  .steps[0].xform = mat4(-0.500749646 0.865592163 0 0 0.4215608 "
         "0.243875153 0.87339075 0 0.756000188 0.437350109 -0.487020121 0 0 0 0 1);\n";
    if (sunNode) {
        t += "sun sun:\n  .direction = sunDir;\n  .size = 8f;\n  .intensity = 0.1;\n";
    } else {
        t += "directionalLight light:\n  .size = 8f;\n  .intensity = 0.1;\n";
        t += "xform lightX:\n  .steps[0].xform = mat4(-0.500749646 0.865592163 0 0 0.4215608 "
             "0.243875153 0.87339075 0 0.756000188 0.437350109 -0.487020121 0 0 0 0 1);\n"
             "  .children[*] = light;\n";
    }
    t += "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    t += "plane floor:\n  .sizeX = 40f;\n  .sizeY = 40f;\n"
         "xform floorXform:\n  .material = grey;\n  .children[*] = floor;\n";
    t += "dielectric glass:\n  .ior = 1.51;\n  .transmittance = rgba(1 1 1 1);\n";
    t += testing::RekoScene::placedShape(
        "slab", "box slab:\n  .sizeX = 6f;\n  .sizeY = 6f;\n  .sizeZ = 0.5f;\n", "glass", 0, 0, 6);
    t += "xform world:\n  .children[*] = camXform;\n  .children[*] = floorXform;\n"
         "  .children[*] = slabXform;\n";
    t += sunNode ? "  .children[*] = sunDir;\n" : "  .children[*] = lightX;\n";
    t += "beautyPass beauty:\n  .saveImage = -1;\n  .saveKsi = -1;\n  .clampGlossyInd = 0f;\n"
         "settings settings:\n  .camera = cam;\n  .beautyPass = beauty;\n  .threads = 4;\n"
         "  .useGpu = false;\n";
    if (sunNode) t += "  .sun = sun;\n";
    return t + "state state:\n  .settings = settings;\n  .world = world;\n"
               "global global:\n  .states[*] = state;\n";
}

// The floor lit through a clear slab takes the slab's two faces' Fresnel transmittance, 0.8261
// of the open floor at index 1.51 and 60.86 degrees, grey and alike under the sun node and
// under a directional light: its light comes from photons, whose colour once bent the sun's
// spectrum (red and blue read 0.613 and 0.586 of the open floor, green 0.817). The photons'
// estimate approaches the closed form from below as the passes shrink it (0.80-0.83 at 128
// samples per pixel over six seeds), so the closed form is held to 6 %; the two lights differ
// by up to 2.9 % over those seeds, so they are held to 4 %.
TEST(RekoPhysics, TheFloorUnderAClearSlabTakesTheSlabsTransmittanceInEveryChannel) {
    if (korvel_test::kSanitized) GTEST_SKIP() << "long image-value render";
    double ratios[2][3];
    for (const bool sunNode : {true, false}) {
        SCOPED_TRACE(sunNode ? "sun node" : "directional light");
        testing::RekoScene scene;
        ASSERT_TRUE(scene.build(sunOverSlab(sunNode), sunNode ? "reko_sun_slab.ksa"
                                                               : "reko_sun_slab_dl.ksa"));
        const auto solver = render(*scene.rs, "bpt", 128, seedOf(480, 0));
        const double3 under = blockSrgb(solver->sampleBuffer, 42, 42, 56, 57);
        const double3 open = blockSrgb(solver->sampleBuffer, 70, 42, 90, 57);
        ASSERT_GT(open.x, 0.0);
        double* ratio = ratios[sunNode ? 0 : 1];
        ratio[0] = under.x / open.x, ratio[1] = under.y / open.y, ratio[2] = under.z / open.z;
        std::printf("%s: under the slab %.4f %.4f %.4f of the open floor (0.8261)\n",
                    sunNode ? "sun node" : "directional light", ratio[0], ratio[1], ratio[2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ratio[c], 0.8261, 0.06 * 0.8261) << c;
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(ratios[0][c], ratios[1][c], 0.04 * ratios[1][c]) << "channel " << c;
}

// Every light of the scene takes part in each block's light selection, and the directional
// light, alone among them, gets a start map.
TEST(RekoGuiding, EveryLightOfTheSceneTakesPartInTheBlockSelection) {
    testing::RekoRender r;
    ASSERT_TRUE(r.build(directionalScene(), "reko_selection.ksa", Reko::kModeBpt));
    const LightRecordList& lights = r.scene.rs->lighting.lights;
    reko::Guiding& g = r.solver->guiding;
    ASSERT_EQ(lights.size, 3u);
    ASSERT_EQ(g.emitterCount, 3u);
    ASSERT_EQ(g.mapCount, 1u);
    EXPECT_TRUE(lights[g.maps[0].emitter].isDirectional);
    // Block (1, 1) of the 5 x 5 grid has neighbours all round.
    reko::BlockRecord* b = g.block(8, 8);
    ASSERT_NE(b, nullptr);
    const uint32_t other = g.maps[0].emitter == 0 ? 1 : 0;
    b->markKnown(false, other);
    b->markKnown(true, other);
    // Lights not seen yet in the block, whose counters are low, are kept by any draw.
    g.selectLights(0.99f);
    EXPECT_EQ(b->firstSelection, 0b111u);
    EXPECT_EQ(b->deeperSelection, 0b111u);
    // A light tried 4096 times in vain keeps a chance of 0.375; a high draw drops it.
    const uint32_t tried = (other + 1) % 3;
    for (int i = 0; i < 4096; ++i) b->count(false, tried);
    g.selectLights(0.99f);
    EXPECT_EQ(b->firstSelection, 0b111u & ~(1u << tried));
    EXPECT_EQ(b->deeperSelection, 0b111u);
    g.selectLights(0.3f);
    EXPECT_EQ(b->firstSelection, 0b111u);
}

// With directional guiding on (the default) the render builds the directional light's start map
// from its light paths, and later paths start where the map is dense: the cells whose paths
// reach the floor, about half of the sphere's disk, receive more than their share of the starts.
TEST(RekoPhysics, ADirectionalLightsPathsStartFromItsLearnedMap) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(directionalScene(), "reko_directional_map.ksa"));
    const auto solver = render(*scene.rs, "lt", 64, seedOf(500, 0));
    const reko::Guiding& g = solver->guiding;
    ASSERT_EQ(g.mapCount, 1u);
    ASSERT_TRUE(g.maps[0].valid);
    const float* cdf = g.maps[0].distribution.cdf.data;
    double starts = 0, denseStarts = 0;
    uint32_t denseCells = 0;
    for (uint32_t c = 0; c < reko::EmitterMap::kCells; ++c) {
        double n = 0;
        for (uint32_t t = 0; t < g.threadCount; ++t) n += g.threadTable[t][2 * c + 1];
        const double p = c == 0 ? cdf[0] : double(cdf[c]) - double(cdf[c - 1]);
        starts += n;
        if (p * reko::EmitterMap::kCells > 1) {
            denseStarts += n;
            ++denseCells;
        }
    }
    const double area = double(denseCells) / reko::EmitterMap::kCells;
    std::printf("dense cells %.3f of the disk, %.3f of %.0f starts\n", area, denseStarts / starts,
                starts);
    ASSERT_GT(starts, 0.0);
    EXPECT_LT(area, 0.8);
    // Uniform starts would give the dense cells their area's share, give or take 0.005.
    EXPECT_GT(denseStarts / starts, area + 0.05);
}

// The floor under a disc light of radius 1.5 at height 4.2 facing down: every point of the light
// lies beyond twice the squared radius of the scene's sphere, so light paths aim at the disk the
// sphere shows. The camera at height 3 sees only the floor.
TEST(RekoPhysics, AFloorUnderAFarDiscLightAgreesAcrossModes) {
    const std::string lights =
        "emitter glow:\n  .unit = \"radiance\";\n  .energy = 1f;\n"
        "disk lamp:\n  .radius = 1.5f;\n"
        "xform lampXform:\n  .material = glow;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 4.2 1);\n"
        "  .children[*] = lamp;\n";
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(floorScene(3, lights, {"lamp"}), "reko_far_disc.ksa"));
    ASSERT_GE(4.2 * 4.2, 2 * scene.rs->lighting.sphereRadius * scene.rs->lighting.sphereRadius);
    const auto floor = [](const KsiOld& buffer) {
        return blockSums(buffer, 2, 2, 30, 30).perSample();
    };
    const std::vector<ModeRun> runs = {
        {"ptdl", 4.0e-5}, {"ptmis", 3.5e-5}, {"lt", 9.9e-4}, {"bpt", 7.1e-5}};
    const std::vector<MeanAndError> floors = measureRuns(*scene.rs, runs, 16, 700, floor);
    expectAgreement(namesOf(runs), floors);
    // Camera paths alone find the light only by chance: at 64 samples their mean of 8 renders
    // resolves a shortfall of 1 %, which next-event emission at wavelengths other than the
    // path's once made the other modes show.
    const MeanAndError ppt = measureRuns(*scene.rs, {{"ppt", 4.1e-4}}, 64, 800, floor)[0];
    std::printf("%-14s %.6f +- %.6f\n", "ppt", ppt.mean, ppt.error);
    expectWithin("ppt vs ptdl", ppt.mean - floors[0].mean,
                 kSigmas * std::hypot(ppt.error, floors[0].error));
}

// A ball of radius 0.5 at height 1 over the floor under a square light of side 2 at height 3
// facing down: rough glass (roughness 50) under a rough coat (roughness 30) whose medium
// scatters with albedo 0.6. A 32 x 32 pinhole camera at (0, -3, 2) looks 30 degrees down (half
// view tan 0.48): rows 4-10 of columns 12-19 see the ball, the coat's highlight over the medium
// and the floor through it; rows 16-20 see the floor under it, in its shadow, where half the
// light crossed the ball and half comes from the edge of the light. Every mode reaches the light
// through the layer its own way: ppt only by sampling the stack, ptdl by connections to the
// light through it, lt by connections to the camera, ptmis and bpt by their combinations.
std::string coatedGlassScene(bool scattering = true) {
    const std::string body =
        std::string(scattering ? "scattering haze:\n  .albedo = 0.6;\n"
                                 "layer coat:\n  .roughness = 30;\n  .scattering = haze;\n"
                               : "layer coat:\n  .roughness = 30;\n") +
        "dielectric coatedGlass:\n  .roughness = 50;\n  .transmittance = rgba(1 1 1 1);\n"
        "  .layer = coat;\n" +
        testing::RekoScene::placedShape("ball", "sphere ball:\n  .radius = 0.5f;\n", "coatedGlass",
                                        0, 0, 1) +
        "emitter glow:\n  .unit = \"radiance\";\n  .energy = 10f;\n"
        "plane lamp:\n  .sizeX = 2f;\n  .sizeY = 2f;\n"
        "xform lampXform:\n  .material = glow;\n"
        "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 3 1);\n"
        "  .children[*] = lamp;\n";
    return floorSceneSeenBy(
        pinholeHeader("25", "3", "32", "1 0 0 0 0 -0.5 -0.8660254 0 0 0.8660254 -0.5 0 0 -3 2 1"),
        body, {"ball", "lamp"});
}

// Camera vertices once walked the stack with the light side's weights while their connections
// took the camera side's, which read ptdl 35 % high. Then ptmis and bpt, which weigh two
// strategies by their densities, read 8-11 % low (ball 2.60 and 2.64 against 2.79 in ppt): at
// a vertex whose walk is drawn at set-up, the density of a sampled direction and the ones the
// connections give the same direction differ per hit (by 0.4 to 180 times), so the power
// heuristic's weights of one path did not sum to one. Paths through such a vertex now take
// equal weights, as with disableMis.
TEST(RekoPhysics, ACoatedGlassBallWithAScatteringMediumAgreesAcrossModes) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(coatedGlassScene(), "reko_coated_glass.ksa"));
    // Per mode the standard errors of its two means of 8 renders, measured.
    struct Run {
        const char* mode;
        double ball, shadow;
    };
    const Run runs[] = {{"ppt", 0.11, 0.033},
                        {"ptdl", 0.41, 0.13},
                        {"ptmis", 0.066, 0.029},
                        {"lt", 0.24, 0.017},
                        {"bpt", 0.073, 0.033}};
    std::vector<std::string> names[2];
    std::vector<MeanAndError> means[2];
    for (size_t m = 0; m < std::size(runs); ++m) {
        std::vector<double> ball, shadow;
        for (int i = 0; i < 8; ++i) {
            const auto solver = render(*scene.rs, runs[m].mode, 32, seedOf(900 + 8 * m, i));
            ball.push_back(blockSums(solver->sampleBuffer, 12, 4, 20, 11).perSample());
            shadow.push_back(blockSums(solver->sampleBuffer, 12, 16, 20, 21).perSample());
        }
        EXPECT_GT(ball.front(), 0.0) << runs[m].mode;
        EXPECT_GT(shadow.front(), 0.0) << runs[m].mode;
        names[0].push_back(std::string(runs[m].mode) + " ball");
        means[0].push_back(meanOf(ball, runs[m].ball));
        names[1].push_back(std::string(runs[m].mode) + " shadow");
        means[1].push_back(meanOf(shadow, runs[m].shadow));
    }
    for (int block = 0; block < 2; ++block) expectAgreement(names[block], means[block]);
}

// Every path the ball's pixels take runs through a vertex whose walk decides its densities, so
// bpt weighs them by shares that sum to one over the strategies that reach them: over 8 seeds
// the render is within 3 % of the one disableMis gives (which shares every path among all
// strategies of its length; a seed's ratio spreads by 2.4 %). The power heuristic over those
// densities read the ball 9 % low over many renders.
TEST(RekoPhysics, BptWeightsOfPathsThroughACoatedGlassBallWithAScatteringMediumSumToOne) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(coatedGlassScene(), "reko_coated_glass.ksa"));
    double ball[2] = {0, 0};
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 2; ++k) {
            const auto solver = render(*scene.rs, "bpt", 32, seedOf(1100, i),
                                       {SolverSetting("disableMis", String(k ? "true" : "false"))});
            ball[k] += blockSums(solver->sampleBuffer, 12, 4, 20, 11).perSample();
        }
    }
    EXPECT_GT(ball[0], 0.0);
    EXPECT_NEAR(ball[0] / ball[1], 1, 0.03);
}

// The coated ball without its medium, seen once: the camera path's own hit on the light through
// the stack and its connection to the light at the ball are one bounce each way. The connection
// once read 36 % high, the camera vertex having walked the stack with the light side's weights.
TEST(RekoPhysics, ACoatedGlassBallSeenOnceAgreesSampledAndConnected) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(coatedGlassScene(false), "reko_coated_glass_clear.ksa"));
    const uint32_t depths[2][2] = {{3, 0}, {2, 1}};
    std::vector<MeanAndError> means;
    for (int k = 0; k < 2; ++k) {
        std::vector<double> ball;
        for (int i = 0; i < 8; ++i) {
            const auto solver = render(
                *scene.rs, "bpt", 32, seedOf(1000 + 8 * k, i),
                {SolverSetting("uniqueUnion", String("true")),
                 SolverSetting("disableMis", String("true")),
                 SolverSetting("depthImportanceContribution", String::format(depths[k][0])),
                 SolverSetting("depthRadianceContribution", String::format(depths[k][1]))});
            ball.push_back(blockSums(solver->sampleBuffer, 12, 4, 20, 11).perSample());
        }
        EXPECT_GT(ball.front(), 0.0);
        means.push_back(meanOf(ball, 0));
    }
    expectAgreement({"sampled", "connected"}, means);
}

// A glass ball over a diffuse floor under a small bright sphere light.
std::string causticScene() {
    std::string text = squareHeader();
    text += "lambert grey:\n  .reflectance = rgba(0.8 0.8 0.8 1);\n";
    text += "glass clear;\n";
    text += "emitter glow:\n  .unit = \"radiance\";\n  .energy = 2000f;\n";
    text += testing::RekoScene::placedShape("floor",
                                            "plane floor:\n  .sizeX = 40f;\n"
                                            "  .sizeY = 40f;\n",
                                            "grey", 0, 10, -2);
    text += testing::RekoScene::placedShape("ball", "sphere ball:\n  .radius = 1f;\n", "clear", 0,
                                            10, 0);
    text += testing::RekoScene::placedShape("sun", "sphere sun:\n  .radius = 0.2f;\n", "glow", 0,
                                            10, 8);
    text +=
        "xform world:\n  .children[*] = camXform;\n  .children[*] = floorXform;\n"
        "  .children[*] = ballXform;\n  .children[*] = sunXform;\n";
    text += sceneTail("");
    return text;
}

TEST(RekoPhysics, AGlassBallCastsItsCausticInBptOnlyWithCausticsOn) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(causticScene(), "reko_caustic.ksa"));
    double withCaustics = 0, without = 0;
    for (const char* caustics : {"directIndirect", "none"}) {
        const auto solver = render(*scene.rs, "bpt", 32, seedOf(600, 0),
                                   {SolverSetting("caustics", String(caustics))});
        // The floor below the ball lies at tan 0.2 below the view axis (row 25.3), past the
        // ball's lower edge (row 20.7).
        const double spot = blockSums(solver->sampleBuffer, 14, 24, 19, 27).perSample();
        (std::string(caustics) == "none" ? without : withCaustics) = spot;
    }
    std::printf("caustic %.6f %.6f %.4f\n", withCaustics, without, withCaustics / without);
    EXPECT_GT(withCaustics, 2.0 * without) << withCaustics << " vs " << without;
}

// Counts the allocations of every render thread during the passes after the first.
class CountingAllocations : public Reko {
public:
    using Reko::Reko;
    void renderThread(ThreadImageOld& worker) override {
        const bool counted = static_cast<RekoThread&>(worker).bandIndex >= 1 &&
                             static_cast<RekoThread&>(worker).bandIndex <= 3;
        korvel_test::AllocationCounter counter;
        Reko::renderThread(worker);
        if (counted) allocations += counter.count();
    }
    std::atomic<uint64_t> allocations{0};
};

TEST(RekoPhysics, RenderThreadsAllocateNothingOncePassesRun) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "no counting allocator";
    const std::string file = roomFile("reko_alloc_room");
    ASSERT_FALSE(file.empty());
    korvel_sdk::Scene sdk;
    Scene rs;
    ASSERT_TRUE(testing::buildRenderScene(sdk, rs, file));
    for (const char* mode : {"ptmis", "bpt"}) {
        SCOPED_TRACE(mode);
        CountingAllocations solver(rs.renderScene.beautyPass());
        solver.applySetting(SolverSetting("rekoMode", String(mode)));
        // Photons and their gather cells may grow; without caustics there are none.
        solver.applySetting(SolverSetting("caustics", String("none")));
        solver.settings.targetSamples = 5;
        solver.render(&rs, 0);
        for (int i = 0; i < 600000 * korvel_test::kSlowdown && !solver.hasEnded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(solver.hasEnded());
        solver.thread.join();
        EXPECT_EQ(solver.allocations.load(), 0u);
    }
    testing::releaseRenderScene(rs);
}


// Two quads side by side seen from straight above at height 3: on the left a grey Oren-Nayar
// (reflectance 0.5, gd 0), on the right `part`, a material made from it, over nothing; lit by
// light `kind`: a disc, a directional light, a point light or a uniform dome.
std::string coverageScene(const std::string& part, int kind) {
    std::string text = pinholeHeader("18", "3", "32", "1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 3 1");
    text += "orenNayar grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n  .gd = 0;\n" + part;
    text += testing::RekoScene::placedShape(
        "left", "plane left:\n  .sizeX = 2f;\n  .sizeY = 4f;\n", "grey", -1, 0, 0);
    text += testing::RekoScene::placedShape(
        "right", "plane right:\n  .sizeX = 2f;\n  .sizeY = 4f;\n", "part", 1, 0, 0);
    const char* const down = "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 4.2 1);\n";
    const char* const lights[] = {
        "emitter glow:\n  .unit = \"radiance\";\n  .energy = 1f;\ndisk lamp:\n  .radius = 1.5f;\n"
        "xform lampXform:\n  .material = glow;\n  .children[*] = lamp;\n",
        "directionalLight sun;\nxform lampXform:\n  .children[*] = sun;\n",
        "pointLight bulb:\n  .intensity = 10;\nxform lampXform:\n  .children[*] = bulb;\n",
        "colorDome dome:\n  .multiplier = 0.001;\nxform lampXform:\n"};
    text += lights[kind];
    if (kind != 3) text += down;
    text += "xform world:\n  .children[*] = camXform;\n  .children[*] = leftXform;\n"
            "  .children[*] = rightXform;\n  .children[*] = lampXform;\n";
    return text + sceneTail(kind == 3 ? "  .environment = dome;\n" : "");
}

// A surface of coverage c shows c of the light of the same surface fully there, whatever the
// light and on both solvers (under the dome it also passes 1 - c of the dome, twice the grey's
// value, from behind). The legacy solver's connections to lights and camera gave the whole
// surface's light (2 and 4 times too much at 0.5 and 0.25), and on both solvers a blend of two
// entries gave the sum of their light. A blend of a light and a dark grey (0.8 and 0.2) shows
// each by its own share, which swapped or equal shares would not: shares below a whole ones as
// they are, shares over it scaled to a whole, and a blend inside a blend takes its own opacity
// on each of its entries.
TEST(RekoPhysics, APartlyCoveredSurfaceGivesItsShareOfEveryKindOfLight) {
    struct Part {
        const char* what;
        std::string text;
        double coverage;
        double shade;  // its covered light over the grey's: its coverage when it is the grey
    };
    const auto blend = [](int opacity) {
        return "blendMaterial part:\n  .mixing = \"unordered\";\n"
               "  .materials[0].material = grey;\n  .materials[0].opacity = " +
               std::to_string(opacity) + ";\n";
    };
    const std::string greys =
        "orenNayar light:\n  .reflectance = rgba(0.8 0.8 0.8 1);\n  .gd = 0;\n"
        "orenNayar dark:\n  .reflectance = rgba(0.2 0.2 0.2 1);\n  .gd = 0;\n";
    // A blend `name` of `first` at `a` and `second` at `b`, its own opacity `own`.
    const auto pair = [](const char* name, const char* first, int a, const char* second, int b,
                         int own) {
        return std::string("blendMaterial ") + name + ":\n  .mixing = \"unordered\";\n" +
               "  .opacity = " + std::to_string(own) + ";\n  .materials[0].material = " + first +
               ";\n  .materials[0].opacity = " + std::to_string(a) +
               ";\n  .materials[1].material = " + second +
               ";\n  .materials[1].opacity = " + std::to_string(b) + ";\n";
    };
    const Part parts[] = {
        {"blend at 25", blend(25), 0.25, 0.25},
        {"blend at 50", blend(50), 0.5, 0.5},
        {"blend at 100", blend(100), 1, 1},
        // 0.6 x 0.8 + 0.3 x 0.2 = 0.54 of 0.5
        {"blend of two", greys + pair("part", "light", 60, "dark", 30, 100), 0.9, 1.08},
        // 100 and 50 scaled to 2/3 and 1/3: 0.6 of 0.5
        {"blend of two over a whole", greys + pair("part", "light", 100, "dark", 50, 100), 1,
         1.2},
        // the inner blend at 80 (its own opacity) of light at 50 and dark at 25, beside dark at
        // 20: light 0.4, dark 0.2 + 0.2, 0.4 of 0.5
        {"blend in a blend",
         greys + pair("inner", "light", 50, "dark", 25, 80) +
             pair("part", "inner", 100, "dark", 20, 100),
         0.8, 0.8},
        {"Oren-Nayar at 50",
         "orenNayar part:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n  .gd = 0;\n  .opacity = 50;\n",
         0.5, 0.5}};
    const char* const kinds[] = {"disc", "directional", "point", "dome"};
    for (int kind = 0; kind < 4; ++kind) {
        for (const Part& part : parts) {
            // The race-checked build, many times slower, renders the half-covered ones alone.
            if (korvel_test::kThreadChecked && part.coverage != 0.5) continue;
            testing::RekoScene scene;
            ASSERT_TRUE(scene.build(coverageScene(part.text, kind), "reko_coverage.ksa"));
            const double c = part.coverage;
            const double expected = kind == 3 ? part.shade + (1 - c) / 0.5 : part.shade;
            for (const char* mode : {"ptdl", "bpt", "main"}) {
                double left, right;
                if (std::string(mode) == "main") {
                    vantor::cpu::test::SceneTextRender main;
                    ASSERT_TRUE(main.render(*scene.sdk, *scene.rs, 8));
                    left = main.luminance(3, 4, 14, 28);
                    right = main.luminance(18, 4, 29, 28);
                } else {
                    const auto solver = render(*scene.rs, mode, 16, seedOf(1100, kind));
                    left = blockSums(solver->sampleBuffer, 3, 4, 14, 28).perSample();
                    right = blockSums(solver->sampleBuffer, 18, 4, 29, 28).perSample();
                }
                ASSERT_GT(left, 0.0);
                // The ratio's spread over seeds is below 1.2 % (bpt at 16 samples).
                expectWithin(std::string(kinds[kind]) + " " + part.what + " " + mode,
                             right / left - expected, 0.04 * expected);
            }
        }
    }
}

}  // namespace
}  // namespace hl::korvel
