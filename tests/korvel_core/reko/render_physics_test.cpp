// Whole legacy renders against physics: the five modes agree on the room, a white furnace, a
// Lambert plane under a disc light, a caustic under a glass ball, and no
// allocation on the render threads once the render runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"
#include "reko_scene_fixture.h"
#include "tests/korvel_core/support/allocation_counter.h"
#include "tests/support/slowdown.h"

namespace hl::korvel {
namespace {

const char* const kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

// The sums of a block of the sample buffer.
struct BlockSums {
    double y = 0;
    double samples = 0;
    double perSample() const { return samples > 0 ? y / samples : 0.0; }
};

// Pixels [x0, x1) x [y0, y1): their luminance sums and sample counts.
BlockSums blockSums(const KsiOld& buffer, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    BlockSums s;
    const uint32_t rw = buffer.radiance.width, cw = buffer.counts.width;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            s.y += buffer.radiance.data[uint64_t(y) * rw + x].y;
            s.samples += buffer.counts.data[uint64_t(y) * cw + x];
        }
    }
    return s;
}

// The luminance of the whole buffer per sample.
double meanLuminance(const Reko& solver) {
    const KsiOld& b = solver.sampleBuffer;
    double y = 0;
    for (uint64_t i = 0; i < uint64_t(b.radiance.width) * b.radiance.height; ++i)
        y += b.radiance.data[i].y;
    return solver.totalSamples ? y / double(solver.totalSamples) : 0.0;
}

// Renders `rs` with `samples` per pixel in `mode` (and further settings) to the end.
std::unique_ptr<Reko> render(Scene& rs, const char* mode, uint32_t samples,
                             const std::vector<SolverSetting>& extra = {}) {
    auto solver = std::make_unique<Reko>(rs.renderScene.beautyPass());
    solver->applySetting(SolverSetting("rekoMode", String(mode)));
    for (const SolverSetting& s : extra) solver->applySetting(s);
    solver->settings.endingMode = 1;
    solver->settings.targetSamples = samples;
    solver->render(&rs, 0);
    for (int i = 0; i < 600000 * korvel_test::kSlowdown && !solver->hasEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(solver->hasEnded());
    if (solver->thread.joinable()) solver->thread.join();
    EXPECT_FALSE(solver->failed);
    return solver;
}

// Three standard errors of a normal law, at the same confidence (99.73 %) when the error is
// estimated from 8 renders (Student's t with 7 degrees of freedom).
constexpr double kThreeSigmaOf8 = 4.53;

struct MeanAndError {
    double mean = 0;
    double error = 0;  // standard error of the mean
};

MeanAndError meanOf(const std::vector<double>& v) {
    MeanAndError m;
    for (double x : v) m.mean += x;
    m.mean /= double(v.size());
    double ss = 0;
    for (double x : v) ss += (x - m.mean) * (x - m.mean);
    m.error = std::sqrt(ss / double(v.size() - 1) / double(v.size()));
    return m;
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
    std::vector<MeanAndError> modes;
    for (const char* mode : kModes) {
        std::vector<double> means;
        // Each render draws its own samples: its host id is its start's counter tick.
        for (int i = 0; i < 8; ++i) means.push_back(meanLuminance(*render(rs, mode, 4)));
        modes.push_back(meanOf(means));
        EXPECT_GT(modes.back().mean, 0.0) << mode;
    }
    for (size_t a = 0; a < modes.size(); ++a) {
        for (size_t b = a + 1; b < modes.size(); ++b) {
            const double sigma = std::hypot(modes[a].error, modes[b].error);
            EXPECT_LE(std::abs(modes[a].mean - modes[b].mean), kThreeSigmaOf8 * sigma)
                << kModes[a] << " " << modes[a].mean << " vs " << kModes[b] << " " << modes[b].mean;
        }
    }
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

// A sphere of albedo `albedo` filling the centre of the view under a uniform dome.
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

std::string furnaceScene(double albedo) {
    std::string text = squareHeader();
    text += "lambert ball:\n  .reflectance = rgba(" + testing::RekoScene::number(albedo) + " " +
            testing::RekoScene::number(albedo) + " " + testing::RekoScene::number(albedo) +
            " 1);\n";
    text += testing::RekoScene::placedShape("sphere", "sphere sphere:\n  .radius = 2f;\n", "ball",
                                            0, 8, 0);
    text += "colorDome dome:\n  .multiplier = 0.001;\n";
    text += "xform world:\n  .children[*] = camXform;\n  .children[*] = sphereXform;\n";
    text += sceneTail("  .environment = dome;\n");
    return text;
}

TEST(RekoPhysics, AFurnaceSphereShowsItsAlbedoOfTheEnvironment) {
    for (double albedo : {1.0, 0.5}) {
        testing::RekoScene scene;
        ASSERT_TRUE(scene.build(furnaceScene(albedo), "reko_furnace.ksa"));
        for (const char* mode : {"ppt", "ptmis", "bpt"}) {
            SCOPED_TRACE(std::string(mode) + " albedo " + std::to_string(albedo));
            std::vector<double> errors;
            for (uint32_t samples : {4u, 64u}) {
                const auto solver = render(*scene.rs, mode, samples);
                // The ball (radius 2 at 8, 9 pixels) covers the centre; the corners see the dome.
                const double ball = blockSums(solver->sampleBuffer, 13, 13, 19, 19).perSample();
                const double dome = blockSums(solver->sampleBuffer, 0, 0, 4, 4).perSample();
                ASSERT_GT(dome, 0.0);
                errors.push_back(std::abs(ball / dome - albedo) / albedo);
            }
            EXPECT_LT(errors[1], 0.01);
            EXPECT_LE(errors[1], errors[0] + 0.002) << "the error falls as samples grow";
        }
    }
}

// A Lambert plane of albedo 0.5 at z = 0 under a disc of radius 1 at height 2 facing down,
// seen from a camera between the two that sees both.
std::string discScene() {
    std::string text =
        "# korvel scene\n# version: 20260424\n"
        "thinLens lens:\n  .steps[0].focalLen = 25f;\n  .steps[0].focusDist = 3f;\n"
        "  .steps[0].fStop = 8f;\n"
        "sensor sensor:\n  .size = vec2(24 24);\n"
        "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .pinhole = true;\n"
        "  .resolution = vec2(64 64);\n"
        "xform camXform:\n  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 -3 1 1);\n"
        "  .children[*] = cam;\n";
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

TEST(RekoPhysics, ALambertPlaneUnderADiscLightMatchesTheFormula) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(discScene(), "reko_disc.ksa"));
    // rho / pi * pi L r^2 / (h^2 + r^2) with rho 0.5, r 1, h 2.
    const double expected = 0.5 * 1.0 / (4.0 + 1.0);
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        std::vector<double> ratios;
        for (int i = 0; i < 8; ++i) {
            const auto solver = render(*scene.rs, mode, 16);
            // The camera looks along +y from (0, -3, 1): the point below the disc's centre is
            // at tan 1/3 below the view axis (row 54.2 of 64, half view tan 12/25), the disc's
            // centre as far above it (row 9.8; the disc covers rows 0 to 15 there).
            const double floor = blockSums(solver->sampleBuffer, 30, 54, 35, 55).perSample();
            const double lamp = blockSums(solver->sampleBuffer, 28, 8, 37, 12).perSample();
            ASSERT_GT(lamp, 0.0);
            ratios.push_back(floor / lamp);
        }
        const MeanAndError m = meanOf(ratios);
        // The floor's pixel row spans a little of the falloff around the point: 0.5 % at most.
        const double allowed = std::max(kThreeSigmaOf8 * m.error, 5e-3 * expected);
        EXPECT_LE(std::abs(m.mean - expected), allowed) << m.mean << " expected " << expected;
    }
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
        const auto solver =
            render(*scene.rs, "bpt", 32, {SolverSetting("caustics", String(caustics))});
        // The floor below the ball lies at tan 0.2 below the view axis (row 25.3), past the
        // ball's lower edge (row 20.7).
        const double spot = blockSums(solver->sampleBuffer, 14, 24, 19, 27).perSample();
        (std::string(caustics) == "none" ? without : withCaustics) = spot;
    }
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

}  // namespace
}  // namespace hl::korvel
