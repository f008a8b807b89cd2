/*
 * Pins down the arithmetic that turns render settings into thread counts, film sizes, image sizes
 * and pixel regions. The free functions are checked first with plain numbers; the fixture at the
 * end then runs the same kind of rules through Scene's static functions on a real camera, whose
 * scale comes from the settings node of the scene's state.
 */
#include "korvel_sdk/film.h"

#include <gtest/gtest.h>

#include "hl/os.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/sdk/render_settings.h"

namespace {

using namespace hl::korvel_sdk;
using U2 = hl::math::VecT<2, unsigned>;
using D2 = hl::math::VecT<2, double>;
using Region = hl::math::RegionT<int>;

TEST(RenderThreads, RequestTable) {
    struct Case {
        int64_t request;
        uint64_t processors, threads;
    } cases[] = {{0, 8, 8}, {3, 8, 3}, {-2, 8, 6}, {-8, 8, 1}, {-9, 8, 1}, {-1, 1, 1}, {12, 8, 12}};
    // Zero takes every processor and a positive request is used as it is, even above the processor
    // count. A negative one leaves that many processors free, so -2 of 8 gives 6, with a floor of
    // one thread: -8 and -9 both give 1.
    for (const Case& c : cases)
        EXPECT_EQ(sdk::threadsFor(c.request, c.processors), c.threads) << c.request;
    EXPECT_EQ(Scene::computeNumThreads(0), uint64_t(hl::os::numLogicalProcessors(-1)));
}

TEST(FilmFit, Names) {
    EXPECT_EQ(filmFitFromString("  Fill \t"), FilmFit::Fill);
    EXPECT_EQ(filmFitFromString("OVERSCAN"), FilmFit::Overscan);
    EXPECT_EQ(filmFitFromString("vertical"), FilmFit::Vertical);
    EXPECT_EQ(filmFitFromString("horizontal"), FilmFit::Horizontal);
    EXPECT_EQ(filmFitFromString(""), FilmFit::Horizontal);
    // A value outside the enumeration falls back to the horizontal name.
    EXPECT_EQ(filmFitToString(FilmFit(7)), "horizontal");
    EXPECT_EQ(filmFitToString(FilmFit::Overscan), "overscan");
}

TEST(FilmFit, CandidatesByMode) {
    const D2 film{36, 24};
    // At this aspect the width 36 needs a height of 36 / 0.5 = 72, and the height 24 needs a width
    // of 24 x 0.5 = 12.
    const D2 tall{1000, 2000};  // aspect 0.5
    // A keeps the width (36 x 72), B the height (12 x 24).
    EXPECT_EQ(fitFilmToResolution(FilmFit::Horizontal, film, tall, 1), (D2{36, 72}));
    EXPECT_EQ(fitFilmToResolution(FilmFit::Vertical, film, tall, 1), (D2{12, 24}));
    // Fill picks the candidate with the smaller area, 12 x 24 = 288 against 36 x 72 = 2592;
    // overscan picks the larger.
    EXPECT_EQ(fitFilmToResolution(FilmFit::Fill, film, tall, 1), (D2{12, 24}));
    EXPECT_EQ(fitFilmToResolution(FilmFit::Overscan, film, tall, 1), (D2{36, 72}));
    EXPECT_TRUE(isFilmFitHorizontal(FilmFit::Overscan, film, tall, 1));
    EXPECT_FALSE(isFilmFitHorizontal(FilmFit::Fill, film, tall, 1));
    // Equal areas: fill takes A, overscan B.
    const D2 same{1500, 1000};
    // 1500 / 1000 equals 36 / 24, so both candidates are 36 x 24 and only the tie rule decides.
    EXPECT_TRUE(isFilmFitHorizontal(FilmFit::Fill, film, same, 1));
    EXPECT_FALSE(isFilmFitHorizontal(FilmFit::Overscan, film, same, 1));
    // The pixel aspect is floored at 0.001.
    EXPECT_EQ(fitFilmToResolution(FilmFit::Horizontal, D2{1, 1}, D2{1, 1}, 0).y, 1000.0);
}

TEST(FilmFit, RenderedResolution) {
    EXPECT_EQ(renderedResolution(U2{1920, 1080}, false), (U2{1920, 1080}));
    EXPECT_EQ(renderedResolution(U2{3840, 2160}, false), (U2{1920, 1080}));
    EXPECT_EQ(renderedResolution(U2{3840, 2160}, true), (U2{3840, 2160}));
}

TEST(FilmFit, ConstrainRegion) {
    // The arguments are size, offset and image size, while a Region lists width, height, x, y.
    // Across, -20..80 is cut to 0..50; down, 10..110 is cut to 10..50, leaving 40.
    EXPECT_EQ(constrainRegion(U2{100, 100}, hl::math::VecT<2, int>{-20, 10}, U2{50, 50}),
              (Region{50, 40, 0, 10}));
    // The offset 60 lies beyond the image, so x stops at the edge, 50. Being empty in one
    // direction empties the region in both.
    EXPECT_EQ(constrainRegion(U2{100, 100}, hl::math::VecT<2, int>{60, 0}, U2{50, 50}),
              (Region{0, 0, 50, 0}));
    // Fractions are rounded to whole pixels, 2.5 to 3 and 1.4 to 1. The negative height makes the
    // region empty, but its position is kept.
    EXPECT_EQ(constrainRegion(D2{10.5, -3}, D2{2.5, 1.4}, D2{100, 100}), (Region{0, 0, 3, 1}));
    EXPECT_EQ(constrainRegion(D2{10.5, 4}, D2{2.5, 1.4}, D2{100, 100}), (Region{11, 4, 3, 1}));
}

/// The node's input of that name, made when its definition has none.
Input ensure(Node node, const char* name, AttrType type) {
    Input in = node.input(name);
    return in ? in : node.createInput(name, type);
}

// Gives each test its own scene with a 1920 x 1080 camera and an IPR scale of 50 percent, so edits
// made in one test do not reach the next.
class CameraResolution : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
        camera = scene.createNode("camera", "cam");
        ASSERT_TRUE(ensure(camera, "resolution", AttrType::Vec2).setVec2(Vec2{1920, 1080}));
        // The scale comes from the state's settings, not from any node of that type.
        ensure(scene.createNode("settings", "loose"), "iprScale", AttrType::Real).setReal(100);
        iprScale = ensure(scene.settings(true), "iprScale", AttrType::Real);
        ASSERT_TRUE(iprScale.setReal(50));
    }
    Scene scene;
    Node camera;
    Input iprScale;
};

TEST_F(CameraResolution, ScaleClampAndMinimum) {
    EXPECT_EQ(Scene::resolution(camera, false, true), (U2{1920, 1080}));
    // 50 percent of 1920 x 1080. Reading the loose node's 100 instead would leave the size
    // unchanged.
    EXPECT_EQ(Scene::resolution(camera, true, true), (U2{960, 540}));
    iprScale.setReal(5);
    // The scale is floored at 10 percent: 5 percent would have given 96 x 54.
    EXPECT_EQ(Scene::resolution(camera, true, true), (U2{192, 108}));
    camera.input("resolution").setVec2(Vec2{10, 10});
    // Each side is raised to at least 32 pixels, but a missing camera gives 0 x 0 and not that
    // minimum.
    EXPECT_EQ(Scene::resolution(camera, false, true), (U2{32, 32}));
    EXPECT_EQ(Scene::resolution(Node(), false, true), (U2{0, 0}));
}

TEST_F(CameraResolution, Region) {
    EXPECT_EQ(Scene::region(camera, false, true, true), Region{});
    Node reg = scene.createNode("region", "reg");
    ASSERT_TRUE(ensure(reg, "offset", AttrType::Vec2).setVec2(Vec2{-10, 20}));
    ASSERT_TRUE(ensure(reg, "size", AttrType::Vec2).setVec2(Vec2{100, 50}));
    ASSERT_TRUE(ensure(camera, "region", AttrType::Node).setNode(reg));
    EXPECT_EQ(Scene::region(camera, false, true, false), (Region{100, 50, -10, 20}));
    // The last argument asks for clipping to the image: -10..90 becomes 0..90, so the width drops
    // to 90. Without it the negative offset is returned as it stands.
    EXPECT_EQ(Scene::region(camera, false, true, true), (Region{90, 50, 0, 20}));
    // The scale applies to the offset as well as the size, halving all four numbers.
    EXPECT_EQ(Scene::region(camera, true, true, false), (Region{50, 25, -5, 10}));
}

}  // namespace
