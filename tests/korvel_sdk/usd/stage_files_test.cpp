// Stages opened from text files: the fixtures in tests/data/usd/stage, with their
// diagnostics collected through the USD diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel_sdk/usd/diagnostics.h"
#include "korvel_sdk/usd/render_settings.h"
#include "korvel_sdk/usd/shading.h"
#include "korvel_sdk/usd/stage.h"

namespace hl::korvel_sdk::usd {
namespace {

// The trailing slash lets a test append a bare file name. The macro is wrapped in std::string
// first, so that the + is string concatenation.
const std::string kDir = std::string(KORVEL_TEST_DATA_DIR) + "/usd/stage/";

// Keeps fatal and ordinary errors in one list, so a check that errors is empty covers both kinds.
// Status text is dropped, because no test here looks at it.
struct Collected : DiagnosticSink {
    std::vector<std::string> errors, warnings;
    void issueError(const std::string& t) override { errors.push_back(t); }
    void issueFatalError(const std::string& t) override { errors.push_back(t); }
    void issueStatus(const std::string&) override {}
    void issueWarning(const std::string& t) override { warnings.push_back(t); }
};

struct StageFiles : ::testing::Test {
    Collected diagnostics;
    void SetUp() override {
        Diagnostics::setQuiet(true);
        // The sink is registered by address and is a member of the fixture, so TearDown has to
        // unregister it before the fixture is destroyed. GoogleTest runs TearDown even when an
        // ASSERT ends the test body early.
        Diagnostics::addSink(&diagnostics);
    }
    void TearDown() override { Diagnostics::removeSink(&diagnostics); }
};

// Reads a double, with -1 standing for a read that failed. No row of the case table expects -1, so
// a missing prim, a missing attribute or a value of another type shows up as a mismatch.
double number(const Stage& stage, const char* prim, const char* attr) {
    double v = -1;
    stage.primAtPath(SdfPath(prim)).attribute(attr).get(v);
    return v;
}

TEST_F(StageFiles, ComposesTheArcsOfTheRootFile) {
    const std::unique_ptr<Stage> stage = Stage::open(kDir + "root.usda");
    ASSERT_TRUE(stage);
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(diagnostics.warnings.size(), 1u);  // the missing referenced file
    EXPECT_NE(diagnostics.warnings[0].find("not_there.usda"), std::string::npos);
    EXPECT_TRUE(diagnostics.errors.empty());

    struct Case {
        const char* prim;
        const char* attr;
        double expected;
    };
    const Case cases[] = {
        {"/World", "size", 1},        {"/World", "other", 3},        {"/FromDefault", "size", 10},
        {"/FromDefault/Geo", "weight", 9}, {"/FromNamed", "weight", 1}, {"/Internal", "size", 7},
        {"/Loaded", "size", 10},      {"/Inherits", "size", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(number(*stage, c.prim, c.attr), c.expected) << c.prim << "." << c.attr;
    }
    EXPECT_EQ(stage->primAtPath(SdfPath("/Shapes/Geo")).typeName().text, "Sphere");
    EXPECT_TRUE(stage->primAtPath(SdfPath("/Missing")).isValid());
    EXPECT_EQ(stage->defaultPrim().path().text(), "/World");

    Connectable source;
    std::string name;
    ShadeAttributeKind kind;
    // The connection is asked for through /FromDefault, and the source has to come back under
    // /FromDefault too: connection targets are reported in the namespace of the composed stage.
    ASSERT_TRUE(Connectable(stage->primAtPath(SdfPath("/FromDefault/Mat/Surface")))
                    .input("diffuseColor")
                    .connectedSource(source, name, kind));
    EXPECT_EQ(source.prim().path().text(), "/FromDefault/Mat/Tex");
    EXPECT_EQ(name, "rgb");
    EXPECT_EQ(kind, ShadeAttributeKind::Output);

    // Both instances must share a single prototype. An instance reports no children of its own, so
    // its contents are reached through prototype().
    const std::vector<Prim> prototypes = stage->prototypes();
    ASSERT_EQ(prototypes.size(), 1u);
    EXPECT_EQ(prototypes[0].path().text(), "/__Prototype_1");
    EXPECT_EQ(stage->primAtPath(SdfPath("/Instance1")).prototype(), prototypes[0]);
    EXPECT_EQ(stage->primAtPath(SdfPath("/Instance2")).prototype(), prototypes[0]);
    EXPECT_TRUE(stage->primAtPath(SdfPath("/Instance1")).children().empty());
    // In contrast to the two instances above, this prim's child is found directly below it.
    EXPECT_TRUE(stage->primAtPath(SdfPath("/InPlace/Geo")).isA("Mesh"));
}

// A cycle costs one error but not the stage: /A/Geo still composes as a Mesh. The message is
// searched for one word, so the rest of its wording is free to change.
TEST_F(StageFiles, AReferenceCycleIsAnErrorAndTheStageOpens) {
    const std::unique_ptr<Stage> stage = Stage::open(kDir + "cycle_a.usda");
    ASSERT_TRUE(stage);
    ASSERT_EQ(diagnostics.errors.size(), 1u);
    EXPECT_NE(diagnostics.errors[0].find("Cycle"), std::string::npos) << diagnostics.errors[0];
    EXPECT_TRUE(stage->primAtPath(SdfPath("/A/Geo")).isA("Mesh"));
}

TEST_F(StageFiles, RenderSettingsWithTwoProducts) {
    const std::unique_ptr<Stage> stage = Stage::open(kDir + "render.usda");
    ASSERT_TRUE(stage);
    const RenderSettings settings = RenderSettings::stageRenderSettings(*stage);
    ASSERT_TRUE(settings.isValid());
    Vec2i resolution;
    ASSERT_TRUE(settings.resolutionAttr().get(resolution));
    EXPECT_EQ(resolution, (Vec2i{{640, 480}}));
    const std::vector<SdfPath> products = settings.productsRel().targets();
    ASSERT_EQ(products.size(), 2u);
    // The camera is followed by path from product to relationship target to prim, so each list is
    // checked for its size before its first element is used.
    const std::vector<SdfPath> camera =
        RenderProduct(stage->primAtPath(products[0])).cameraRel().targets();
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_EQ(camera[0].text(), "/Cam");
    float focal = 0;
    EXPECT_TRUE(stage->primAtPath(camera[0]).attribute("focalLength").get(focal));
    EXPECT_EQ(focal, 35.0f);
}

// A layer's relocates, written by OpenUSD's tools as text and as crate: both forms open with
// the one warning that the stage does not apply them.
TEST_F(StageFiles, LayerRelocatesAreSkippedWithOneWarningInEitherForm) {
    const std::string dir = std::string(KORVEL_TEST_DATA_DIR) + "/usd_crate/writers/";
    for (const char* file : {"root_with_relocates.usda", "root_with_relocates.usdc"}) {
        SCOPED_TRACE(file);
        // Both passes of the loop share the fixture's sink. Without clearing it, the second file
        // would be compared against the warnings of the first as well.
        diagnostics.warnings.clear();
        diagnostics.errors.clear();
        const std::unique_ptr<Stage> stage = Stage::open(dir + file);
        // back() on an empty vector is undefined, so the message falls back to an empty string
        // when the stage failed without an error.
        ASSERT_TRUE(stage) << (diagnostics.errors.empty() ? "" : diagnostics.errors.back());
        EXPECT_TRUE(stage->primAtPath(SdfPath("/World/Char/Anim")).isValid());
        // Comparing the whole vector checks the number of warnings and their text at once.
        EXPECT_EQ(diagnostics.warnings,
                  std::vector<std::string>{"Not applied on this stage: relocates."});
        EXPECT_TRUE(diagnostics.errors.empty());
    }
}

// An unreadable root yields a null stage and an error, whereas the missing referenced file in the
// first test is only a warning and the stage opens.
TEST_F(StageFiles, AnUnreadableRootGivesNoStage) {
    EXPECT_FALSE(Stage::open(kDir + "no_such_file.usda"));
    EXPECT_FALSE(diagnostics.errors.empty());
}

}  // namespace
}  // namespace hl::korvel_sdk::usd
