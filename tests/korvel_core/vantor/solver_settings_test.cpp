/*
 * Checks how the CPU solver turns the inputs of a pass node and a settings node into the values it
 * renders with. A fixture builds both nodes in one shared scene, and each test writes an input
 * through a node, then looks at the solver made from the same nodes. Bounces, clamps and preview
 * modes are copied into solver fields by readSettings(), so that call must follow every write.
 * Target noise and the denoise rule are asked through methods instead, with no readSettings() in
 * between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/korvel_sdk.h"

namespace hl::korvel::vantor::cpu {
namespace {

using korvel_sdk::Node;

class SolverSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_scene = std::make_unique<korvel_sdk::Scene>(); }
    static void TearDownTestSuite() { s_scene.reset(); }

    void SetUp() override {
        // ASSERT_FALSE needs a function returning void; a null node ends the set-up here, before
        // inputs are added to it.
        pass = s_scene->createNode("beautyPass", "");
        ASSERT_FALSE(pass.isNull());
        settingsNode = s_scene->createNode("settings", "");
        ASSERT_FALSE(settingsNode.isNull());
        // The scene holds no node definitions: the inputs are added as a file would carry them.
        using korvel_sdk::AttrType;
        const std::pair<const char*, AttrType> passInputs[] = {
            {"bouncesDiffuse", AttrType::Int},    {"bouncesGlossy", AttrType::Int},
            {"bouncesRefraction", AttrType::Int}, {"bouncesScattering", AttrType::Int},
            {"bouncesVolumetric", AttrType::Int}, {"clampGlossyInd", AttrType::Real},
            {"causticSharpness", AttrType::Real}, {"devRaster", AttrType::Bool},
            {"alpha", AttrType::String},          {"targetNoise", AttrType::Int},
            {"denoiseImage", AttrType::String}};
        for (auto [name, type] : passInputs) ensure(pass, name, type);
        ensure(settingsNode, "iprPreview", AttrType::String);
        ensure(settingsNode, "iprDenoise", AttrType::Bool);
    }

    // Adds the input only where the node lacks it, so a node that already carries it is left as it
    // is. A failed creation is reported under the input's name and the remaining inputs are still
    // tried.
    static void ensure(Node& n, const char* name, korvel_sdk::AttrType type) {
        if (!n.hasInput(name)) {
            EXPECT_FALSE(n.createInput(name, type).isNull()) << name;
        }
    }

    static inline std::unique_ptr<korvel_sdk::Scene> s_scene;
    Node pass;
    Node settingsNode;
};

TEST_F(SolverSettings, ValuesAreClampedWhenRead) {
    Solver solver(false, settingsNode, pass);
    // -1 selects the maximum of 250, while other negatives give 0. The bound has to be applied
    // before narrowing to uint8_t: 300 would otherwise wrap to 44.
    const std::pair<int64_t, uint8_t> bounces[] = {{-1, 250},  {0, 0},     {-5, 0},
                                                   {300, 250}, {249, 249}, {1, 1}};
    for (auto [in, stored] : bounces) {
        ASSERT_TRUE(pass.input("bouncesDiffuse").setInt(in));
        ASSERT_TRUE(pass.input("bouncesVolumetric").setInt(in));
        solver.readSettings();
        EXPECT_EQ(solver.bounces[0], stored) << in;
        EXPECT_EQ(solver.bounces[4], stored) << in;
    }

    // The scale runs backwards: 100 and above give the tightest clamp, 1, and 0 or less gives
    // 1e24, in effect no clamp. The tolerance below is relative because the results span 24 orders
    // of magnitude.
    const std::pair<double, float> glossy[] = {{0, 1e24f},  {-3, 1e24f}, {50, 7.31130f},
                                               {100, 1.0f}, {150, 1.0f}, {1e-6, 101.98f}};
    for (auto [in, stored] : glossy) {
        ASSERT_TRUE(pass.input("clampGlossyInd").setReal(in));
        solver.readSettings();
        EXPECT_NEAR(solver.clampGlossyInd, stored, stored * 1e-4) << in;
    }

    // The input is limited to 0..100 and scaled by 0.009: 50 gives 0.45, and 150 counts as 100 and
    // gives 0.9.
    const std::pair<double, float> caustic[] = {{150, 0.9f}, {-3, 0.0f}, {50, 0.45f}};
    for (auto [in, stored] : caustic) {
        ASSERT_TRUE(pass.input("causticSharpness").setReal(in));
        solver.readSettings();
        EXPECT_FLOAT_EQ(solver.causticSharpness, stored) << in;
    }

    // The match is case-sensitive: only the exact "off" gives 0 here, and "Off" gives 4 just as
    // "on" does.
    const std::pair<const char*, int32_t> preview[] = {{"off", 0}, {"Off", 4}, {"on", 4}};
    for (auto [in, stored] : preview) {
        ASSERT_TRUE(settingsNode.input("iprPreview").setString(in));
        solver.readSettings();
        EXPECT_EQ(solver.iprPreview, stored) << in;
    }

    ASSERT_TRUE(pass.input("alpha").setString("embedded"));
    ASSERT_TRUE(pass.input("devRaster").setBool(true));
    solver.readSettings();
    EXPECT_EQ(solver.alpha, "embedded");
    EXPECT_EQ(solver.devRaster, 1);
}

TEST_F(SolverSettings, TargetNoiseAndDenoiseRule) {
    Solver production(false, settingsNode, pass);
    Solver interactive(true, settingsNode, pass);
    // Production limits the value to 0..10, so 12 gives 10; an interactive solver answers 8
    // whatever the pass holds.
    const std::pair<int64_t, int32_t> noise[] = {{0, 0}, {-4, 0}, {1, 1}, {10, 10}, {12, 10}};
    for (auto [in, expected] : noise) {
        ASSERT_TRUE(pass.input("targetNoise").setInt(in));
        EXPECT_EQ(production.targetNoise(), expected) << in;
        EXPECT_EQ(interactive.targetNoise(), 8) << in;
    }

    // "never" and "atEachUpdate" decide alone, in either case of letters, so their rows pass the
    // opposite fallback; "atEnd" returns the fallback itself.
    const struct {
        const char* mode;
        bool fallback, expected;
    } denoise[] = {{"never", true, false},        {"NEVER", true, false},
                   {"atEachUpdate", false, true}, {"ateachupdate", false, true},
                   {"atEnd", false, false},       {"atEnd", true, true}};
    for (const auto& c : denoise) {
        ASSERT_TRUE(pass.input("denoiseImage").setString(c.mode));
        EXPECT_EQ(production.denoiseAtEachUpdate(c.fallback), c.expected) << c.mode;
    }
    // Interactive renders follow the settings node alone.
    for (bool on : {false, true}) {
        ASSERT_TRUE(settingsNode.input("iprDenoise").setBool(on));
        // The fallback is the opposite of the expected answer, so returning it would fail. The
        // pass still says "atEnd" from the loop above, which must not matter either.
        EXPECT_EQ(interactive.denoiseAtEachUpdate(!on), on);
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
