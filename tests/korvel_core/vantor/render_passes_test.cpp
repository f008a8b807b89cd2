/*
 * Checks the output passes of the CPU solver at two levels. The first tests drive single pass
 * objects by hand: allocate the pixels, for depth also prepare one slot per thread, add samples,
 * then ask for a pixel's colour with the number of samples taken there. The expected colours can
 * be worked out on paper, and they cover pixels without hits and passes whose buffer could not be
 * made. The last test starts from a scene instead, where the solver turns pass nodes into pass
 * objects and sorts them into lists by how they are fed.
 */
#include "korvel/core/vantor/cpu/render_passes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/korvel_sdk.h"

namespace hl::korvel::vantor::cpu::Passes {
namespace {

// The tolerance is absolute and holds for each channel alone. A failure is reported at these lines
// and not at the caller's, so the label has to name the case.
void expectColor(const float3& c, float r, float g, float b, const char* what) {
    EXPECT_NEAR(c.x, r, 1e-6f) << what;
    EXPECT_NEAR(c.y, g, 1e-6f) << what;
    EXPECT_NEAR(c.z, b, 1e-6f) << what;
}

PassSample sampleAt(uint32_t x, uint32_t y) {
    PassSample s;
    s.pixel = {x, y};
    return s;
}

TEST(RenderPasses, EmptyPixelsAreBlackButDepthAndShadow) {
    const struct {
        const char* name;
        std::unique_ptr<Pass> pass;
        float3 empty;
    } cases[] = {
        {"Z", std::make_unique<Z>(), {1, 1, 1}},
        {"UV", std::make_unique<UV>(), {}},
        {"Material", std::make_unique<Material>(), {}},
        {"Object", std::make_unique<Object>(), {}},
        {"Albedo", std::make_unique<Albedo>(), {}},
        {"Shadow", std::make_unique<Shadow>(), {0, 0, 1}},
        {"Normal", std::make_unique<Normal>(), {}},
        {"Tangent", std::make_unique<Tangent>(), {}},
        {"Alpha", std::make_unique<Alpha>(), {}},
    };
    // No sample is added between prepare and finish, and the colour is asked for with a sample
    // count of 0. {2, 1} is the last pixel of the 3 x 2 buffer.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.pass->allocate({3, 2})) << c.name;
        c.pass->prepare(1);
        c.pass->finish();
        expectColor(c.pass->color({2, 1}, 0), c.empty.x, c.empty.y, c.empty.z, c.name);
    }
}

TEST(RenderPasses, DepthIsScaledToTheRangeSeen) {
    Z z;
    ASSERT_TRUE(z.allocate({2, 1}));
    // Two thread slots, since the samples below carry thread indices 0 and 1; finish merges them
    // into one range.
    z.prepare(2);
    // Every hit at one depth: the range is empty, a covered pixel is black, a half-covered one
    // halfway to white.
    PassSample s = sampleAt(0, 0);
    s.depth = 5;
    z.addSample(s);
    s.pixel = {1, 0};
    s.threadIndex = 1;
    z.addSample(s);
    z.finish();
    EXPECT_EQ(z.minimum, 5.0f);
    EXPECT_EQ(z.maximum, 5.0f);
    expectColor(z.color({0, 0}, 1), 0, 0, 0, "covered");
    expectColor(z.color({1, 0}, 2), 0.5f, 0.5f, 0.5f, "half covered");

    // Depths 2 and 6 on two threads: a pixel with the mean 4 sits in the middle.
    z.clearAll();
    // A fresh sample also puts the thread index back to 0. The slots made by prepare are used
    // again without a second call.
    s = sampleAt(0, 0);
    s.depth = 2;
    z.addSample(s);
    s.depth = 6;
    s.threadIndex = 1;
    z.addSample(s);
    z.finish();
    EXPECT_EQ(z.minimum, 2.0f);
    EXPECT_EQ(z.maximum, 6.0f);
    // (4 - 2) / (6 - 2) = 0.5, and with two hits in two samples no white is mixed in.
    expectColor(z.color({0, 0}, 2), 0.5f, 0.5f, 0.5f, "middle");
    // This pixel had a hit before clearAll; full white shows that its hit count went too.
    expectColor(z.color({1, 0}, 2), 1, 1, 1, "cleared");
}

TEST(RenderPasses, AlphaCountsInHalfPrecision) {
    Alpha alpha;
    ASSERT_TRUE(alpha.allocate({1, 2}));
    const PassSample s = sampleAt(0, 1);
    for (int i = 0; i < 3; ++i) alpha.addSample(s);
    expectColor(alpha.color({0, 1}, 4), 0.75f, 0.75f, 0.75f, "3 of 4");
    // Starting at 3 brings the total to 3000 hits. A half has 11 significant bits, so 2049 cannot
    // be held and the tie goes to the even 2048; an exact count would give 3000 / 4096 = 0.73.
    for (int i = 3; i < 3000; ++i) alpha.addSample(s);
    // 2048 + 1 rounds back to 2048.
    expectColor(alpha.color({0, 1}, 4096), 0.5f, 0.5f, 0.5f, "stops at 2048");
    expectColor(alpha.color({0, 0}, 7), 0, 0, 0, "no hit");
}

TEST(RenderPasses, FrameAndColourPasses) {
    // The first three floats are the normal, the last three the tangent. Only the normal differs
    // between the two frames.
    const float frameA[6] = {0, 0, 1, 0.8f, -0.8f, 0.2f};
    const float frameB[6] = {1, 0, 0, 0.8f, -0.8f, 0.2f};
    Normal normal;
    Tangent tangent;
    Albedo albedo;
    UV uv;
    for (Pass* p : std::initializer_list<Pass*>{&normal, &tangent, &albedo, &uv})
        ASSERT_TRUE(p->allocate({1, 1}));
    PassSample s = sampleAt(0, 0);
    s.albedo = {0.4f, 0.8f, 1.6f};
    s.uv = {0.25f, 0.75f};
    // The normal pass shows a mean and the tangent pass a clamped sum: the mean tangent (0.8,
    // -0.8, 0.2) would map to (0.9, 0.1, 0.6) instead of (1, 0, 0.9).
    for (uint32_t k = 0; k < 4; ++k) {
        s.frame = k < 3 ? frameA : frameB;
        s.sampleNumber = k;
        for (Pass* p : std::initializer_list<Pass*>{&normal, &tangent, &albedo, &uv})
            p->addSample(s);
    }
    // The running mean of (0,0,1) x3 and (1,0,0): (0.25, 0, 0.75) -> (0.625, 0.5, 0.875).
    expectColor(normal.color({0, 0}, 4), 0.625f, 0.5f, 0.875f, "normal");
    // Tangents sum to (3.2, -3.2, 0.8): clamped to [-1, 1] before the mapping.
    expectColor(tangent.color({0, 0}, 4), 1, 0, 0.9f, "tangent");
    // Four equal samples leave the mean at the input; the blue 1.6 is cut to 1.
    expectColor(albedo.color({0, 0}, 4), 0.4f, 0.8f, 1, "albedo");
    expectColor(uv.color({0, 0}, 4), 0.25f, 0.75f, 0, "uv");
    // The buffer still holds four samples here; the count of 0 alone must give black.
    expectColor(uv.color({0, 0}, 0), 0, 0, 0, "uv without samples");
}

TEST(RenderPasses, ShadowShowsTheVisibleShare) {
    Shadow shadow;
    ASSERT_TRUE(shadow.allocate({3, 1}));
    // The second argument is the light amount and the third its visible share. Dividing them would
    // give 0.25 and a colour of 0.625.
    shadow.addLightEstimate({0, 0}, 2.0f, 0.5f);
    // One estimate for two samples: 0.5 visible on that half, the other half counts as lit.
    expectColor(shadow.color({0, 0}, 2), 0.75f, 0.75f, 0.75f, "half");
    shadow.addLightEstimate({1, 0}, 0.0f, 1.0f);
    expectColor(shadow.color({1, 0}, 1), 1, 1, 1, "no light");
    shadow.addLightEstimate({2, 0}, -1.0f, 0.5f);
    expectColor(shadow.color({2, 0}, 1), 1, 0, 0, "negative light");
    shadow.addSample(sampleAt(0, 0));  // the render stages' samples do not reach it
    expectColor(shadow.color({0, 0}, 2), 0.75f, 0.75f, 0.75f, "unchanged");
}

TEST(RenderPasses, PassWithoutPixelsIsNeverIndexed) {
    Alpha alpha;
    // 70000 * 70000 = 4.9e9 pixels, against a limit of about 4.29e9. The buffer stays null, and
    // the calls below still have to return normally.
    EXPECT_FALSE(alpha.allocate({70000, 70000}));  // more than 2^32 - 1 pixels
    EXPECT_EQ(alpha.buffer.data, nullptr);
    alpha.addSample(sampleAt(5, 5));
    expectColor(alpha.color({5, 5}, 1), 0, 0, 0, "alpha");
    Z z;
    // Never allocated and prepared for one thread only, so the sample is out of reach by pixel and
    // by thread index. The colour is black here, while an allocated pixel without hits is white.
    z.prepare(1);
    PassSample s = sampleAt(0, 0);
    s.threadIndex = 9;  // beyond the depth table
    z.addSample(s);
    expectColor(z.color({0, 0}, 1), 0, 0, 0, "z");
}

// The scene and its type definitions are loaded once for the suite, so nodes created by a test
// stay in the scene until the suite ends. SetUp stops a test before it touches a scene whose
// definitions failed to load.
class SolverPasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_scene = std::make_unique<korvel_sdk::Scene>();
        s_loaded = s_scene->loadDefs("");
        // A pass type built on both the normal and the tangent pass.
        const std::string path = testing::TempDir() + "/derived_passes.knd";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before loadDefs reads it.
        std::ofstream(path) << R"({"libInfo": {"name": "Derived passes", "prefix": "ke",
            "version": "1.0.0.0", "sdkVersion": "26.4.0.0"},
            "keTangentNormalPass": {"bases": ["tangentPass", "normalPass"]}})";
        s_loaded = s_loaded && s_scene->loadDefs(path.c_str());
    }
    static void TearDownTestSuite() { s_scene.reset(); }
    void SetUp() override { ASSERT_TRUE(s_loaded); }

    static inline std::unique_ptr<korvel_sdk::Scene> s_scene;
    static inline bool s_loaded = false;
};

TEST_F(SolverPasses, OnePassPerPassNodeInSceneOrder) {
    korvel_sdk::Scene& scene = *s_scene;
    korvel_sdk::Node settings = scene.settings(true);
    ASSERT_FALSE(settings.isNull());
    ASSERT_TRUE(settings.input("beautyPass").setNode(scene.createNode("beautyPass", "beauty")));
    const char* types[] = {"zPass",     "shadowPass", "keTangentNormalPass",
                           "falsePass", "zPass",      "alphaPass"};
    korvel_sdk::Input extras = settings.input("extraPasses");
    for (const char* type : types) {
        korvel_sdk::Node n = scene.createNode(type, "");
        ASSERT_FALSE(n.isNull()) << type;
        ASSERT_TRUE(extras.appendElement().setNode(n)) << type;
    }
    ASSERT_EQ(scene.allPasses().size(), 7u);

    Solver solver(false, settings, scene.beautyPass());
    solver.createPasses(scene, {4, 3});
    // falsePass gets no object, so six extras give five passes and the nodes behind it move up by
    // one: the second zPass is at index 3. The beauty pass is the seventh pass of the scene but
    // has no entry here.
    ASSERT_EQ(solver.passes.size, 5u);
    EXPECT_NE(dynamic_cast<Z*>(solver.passes[0]), nullptr);
    EXPECT_NE(dynamic_cast<Shadow*>(solver.passes[1]), nullptr);
    // Normal is tested before Tangent.
    EXPECT_NE(dynamic_cast<Normal*>(solver.passes[2]), nullptr);
    EXPECT_EQ(dynamic_cast<Tangent*>(solver.passes[2]), nullptr);
    EXPECT_NE(dynamic_cast<Z*>(solver.passes[3]), nullptr);
    EXPECT_NE(dynamic_cast<Alpha*>(solver.passes[4]), nullptr);
    ASSERT_EQ(solver.shadowPasses.size, 1u);
    EXPECT_EQ(solver.shadowPasses[0], solver.passes[1]);
    // The lists share the objects of solver.passes. The shadow pass is left out of this one, 5 - 1
    // = 4, so index 1 here is index 2 there.
    ASSERT_EQ(solver.samplePasses.size, 4u);
    EXPECT_EQ(solver.samplePasses[1], solver.passes[2]);

    // Two depth passes, each with its own node, output path and buffer.
    auto* z1 = static_cast<Z*>(solver.passes[0]);
    auto* z2 = static_cast<Z*>(solver.passes[3]);
    EXPECT_NE(z1->node.name(), z2->node.name());
    EXPECT_EQ(z1->path, scene.outputPath(z1->node));
    EXPECT_EQ(z2->path, scene.outputPath(z2->node));
    EXPECT_EQ(z1->buffer.width, 4u);
    EXPECT_EQ(z2->buffer.height, 3u);
    EXPECT_NE(z1->buffer.data, z2->buffer.data);

    // Rebuilding replaces the lists (the sanitizer run checks the old passes are freed).
    solver.createPasses(scene, {2, 2});
    // z1 and z2 belong to the replaced passes from here on, so the pass is fetched from the list
    // again.
    ASSERT_EQ(solver.passes.size, 5u);
    EXPECT_EQ(static_cast<Z*>(solver.passes[0])->buffer.width, 2u);
    solver.destroyPasses();
    EXPECT_EQ(solver.passes.size, 0u);
    EXPECT_EQ(solver.samplePasses.size, 0u);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu::Passes
