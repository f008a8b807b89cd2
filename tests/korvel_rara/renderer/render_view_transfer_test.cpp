/*
 * Checks how images go from the shared renderer to the host's render view. onImage stores the
 * newest image and raises a flag; renderViewTick, or updateRenderView called directly, turns it
 * into start, pixel and refresh calls, and the tests read these from the host's journal and
 * picture. The view's start state, the pending region change and the engine are shared between
 * tests, so SetUp brings them to a known point. Images are top-down with float colour, while the
 * render view counts rows from the bottom and takes values scaled by 255.
 */
#include <gtest/gtest.h>

#include <string>

#include "rara/MRenderView.h"
#include "rara/render_view_control.h"
#include "renderer/renderer_fixture.h"

using namespace hl::korvel_rara;
using renderer_test::TestImage;

namespace {

/// A camera scene exported into the shared engine, started and paused, so that the engine
/// counts as running while the test alone delivers images.
class RenderViewTransferTest : public renderer_test::SharedRendererTest {
protected:
    void SetUp() override {
        SharedRendererTest::SetUp();
        ASSERT_EQ(rara_host::createRenderGlobals(32, 32), MS::kSuccess);
        const MObject cam = dag("transform", "cam");
        dag("camera", "camShape", cam);
        rara_host::setActiveViewCamera(dagPath("|cam|camShape"));
        rara_host::answer("korvelGetCurrentRenderCamera",
                          rara_host::CommandAnswer::ofString("|cam|camShape"));
        ASSERT_TRUE(reExport());
        sharedEngine().pause(true, false);
        ASSERT_TRUE(sharedEngine().running());
        ASSERT_TRUE(sharedScene().beautyPass());
        rara_host::setRenderEditorExists(true);
        // a region change an earlier test left pending outlives resetRenderView and would make
        // the first transfer here a region render: one full image takes it up
        deliver(TestImage(4, 3));
        ASSERT_EQ(updateRenderView(), MS::kSuccess) << linesOf(hl::LogType::Error);
        ASSERT_FALSE(renderViewState().regionChanged);
        // The warm-up image started the view and filled the journal; without these three resets
        // the tests would count its calls as their own.
        resetRenderView();
        clearNewImage();
        rara_host::clearJournal();
    }
    void deliver(const TestImage& image) {
        sharedRenderer().onImage(sharedScene().beautyPass().name(), image.image);
    }
    static void tick() { renderViewTick(0.033f, 0.033f, nullptr); }
    static std::string lastText(const char* call) {
        const auto all = calls(call);
        return all.empty() ? std::string() : all.back().text;
    }
};

}  // namespace

TEST_F(RenderViewTransferTest, ImagesWaitForTheEditorAndShowTheNewest) {
    rara_host::setRenderEditorExists(false);
    const TestImage first(4, 3), second(4, 3);
    deliver(first);
    tick();
    // With no editor the tick keeps the flag up, so an image is still due once an editor opens.
    EXPECT_TRUE(hasNewImage());
    EXPECT_TRUE(calls("MRenderView::updatePixels").empty());

    TestImage newest(4, 3);
    newest.rgbf[0].r = 0.9f;  // top-left pixel
    deliver(TestImage(4, 3));
    deliver(newest);
    rara_host::setRenderEditorExists(true);
    tick();
    EXPECT_FALSE(hasNewImage());
    const rara_host::RenderViewPicture shown = rara_host::renderViewPicture();
    ASSERT_EQ(shown.pixels.size(), 12u);
    // Source pixel 0 is at the top left; with three rows it lands in row 2 counted from the
    // bottom, index 8.
    EXPECT_FLOAT_EQ(shown.pixels[2 * 4 + 0].r, 0.9f * 255.0f);  // top row is the last one
    EXPECT_FLOAT_EQ(shown.pixels[0].a, 255.0f);
    EXPECT_EQ(shown.camera, "|cam|camShape");
    EXPECT_FALSE(shown.tileBoundary);
    EXPECT_EQ(lastText("MRenderView::startRender"), "4 3");
    EXPECT_EQ(lastText("MRenderView::refresh"), "0 3 0 2");
}

TEST_F(RenderViewTransferTest, TheViewStartsOncePerSizeAndAStoppedEngineClearsTheFlag) {
    deliver(TestImage(4, 3));
    tick();
    deliver(TestImage(4, 3));
    tick();
    EXPECT_EQ(calls("MRenderView::startRender").size(), 1u);
    EXPECT_EQ(calls("MRenderView::updatePixels").size(), 2u);
    EXPECT_TRUE(calls("MRenderView::endRender").empty());

    deliver(TestImage(5, 2));
    tick();
    EXPECT_EQ(calls("MRenderView::endRender").size(), 1u);
    EXPECT_EQ(calls("MRenderView::startRender").size(), 2u);
    EXPECT_EQ(lastText("MRenderView::startRender"), "5 2");

    deliver(TestImage(5, 2));
    // The image is already waiting when the engine stops; the next tick drops it, so the update
    // count stays at 3.
    stopRender();
    tick();
    EXPECT_FALSE(hasNewImage());
    EXPECT_EQ(calls("MRenderView::updatePixels").size(), 3u);
}

TEST_F(RenderViewTransferTest, ARegionSendsItsInsideClippedToTheImage) {
    // A region is width, height, x, y, and its inside leaves out a border of one pixel. {102, 52,
    // 10, 20} gives columns 11 to 110 and top-down rows 21 to 70; in a picture 480 high these are
    // rows 479 - 70 = 409 to 479 - 21 = 458 from the bottom.
    const struct {
        hl::math::RegionT<int> region;
        const char* bounds;  // "" when nothing is sent
    } cases[] = {
        {{102, 52, 10, 20}, "11 110 409 458"},
        {{102, 52, 600, 450}, "601 639 0 28"},  // half outside: clipped
        {{50, 50, -20, -20}, "0 28 451 479"},
        {{2, 2, 10, 10}, ""},     // no inside
        {{40, 40, 700, 10}, ""},  // wholly outside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bounds);
        rara_host::clearJournal();
        const TestImage image(640, 480, c.region);
        deliver(image);
        ASSERT_EQ(updateRenderView(), MS::kSuccess);
        clearNewImage();
        if (!*c.bounds) {
            EXPECT_TRUE(calls("MRenderView::updatePixels").empty());
            continue;
        }
        EXPECT_EQ(lastText("MRenderView::updatePixels"), c.bounds);
        EXPECT_EQ(lastText("MRenderView::refresh"), c.bounds);
    }
    // the inside of the first region, bottom row first: column 11 of the image's row 470
    resetRenderView();
    deliver(TestImage(640, 480, {102, 52, 10, 20}));
    ASSERT_EQ(updateRenderView(), MS::kSuccess);
    EXPECT_EQ(lastText("MRenderView::startRegionRender"), "640 480 11 110 409 458");
    const rara_host::RenderViewPicture shown = rara_host::renderViewPicture();
    // The source's red is its pixel index over 100: 13451 gives 134.51. Row 21 from the top is row
    // 458 from the bottom.
    const float expected = float(21 * 640 + 11) / 100.0f * 255.0f;  // top-down row 21
    EXPECT_FLOAT_EQ(shown.pixels[size_t(458) * 640 + 11].r, expected);

    // a region of the same size elsewhere: its block is cut anew, not left from the last one
    deliver(TestImage(640, 480, {102, 52, 200, 100}));
    ASSERT_EQ(updateRenderView(), MS::kSuccess);
    EXPECT_EQ(lastText("MRenderView::updatePixels"), "201 300 329 378");
    const float moved = float(101 * 640 + 201) / 100.0f * 255.0f;  // top-down row 101
    EXPECT_FLOAT_EQ(rara_host::renderViewPicture().pixels[size_t(378) * 640 + 201].r, moved);
}

TEST_F(RenderViewTransferTest, ARegionChangeHoldsImagesOfTheOldRegion) {
    const hl::math::RegionT<int> old{10, 10, 0, 0}, other{12, 12, 4, 4};
    deliver(TestImage(32, 32, old));
    ASSERT_EQ(updateRenderView(), MS::kSuccess);
    markRegionChanged();  // records the region on the next transfer
    // No image is delivered in between: the transfer takes the region from the image it already
    // has, records it and clears the pending change.
    ASSERT_EQ(updateRenderView(), MS::kSuccess);
    EXPECT_EQ(renderViewState().lastRegion, old);
    EXPECT_FALSE(renderViewState().regionChanged);

    markRegionChanged();
    rara_host::clearJournal();
    deliver(TestImage(32, 32, old));
    // Holding an image back counts as success. The change stays pending until an image with
    // another region arrives, so a late image of the old region can't overwrite the view.
    ASSERT_EQ(updateRenderView(), MS::kSuccess);
    EXPECT_TRUE(calls("MRenderView::updatePixels").empty());
    EXPECT_TRUE(renderViewState().regionChanged);
    deliver(TestImage(32, 32, other));
    ASSERT_EQ(updateRenderView(), MS::kSuccess);
    EXPECT_EQ(calls("MRenderView::updatePixels").size(), 1u);
    EXPECT_EQ(renderViewState().lastRegion, other);
}

TEST_F(RenderViewTransferTest, BatchModeSendsNothing) {
    // The editor still exists from SetUp, so batch mode alone stops the transfer. The state is set
    // back by hand at the end for the tests that follow.
    rara_host::setRaraState(MGlobal::kBatch);
    deliver(TestImage(4, 3));
    tick();
    EXPECT_TRUE(calls("MRenderView::updatePixels").empty());
    EXPECT_TRUE(calls("MRenderView::startRender").empty());
    rara_host::setRaraState(MGlobal::kInteractive);
}

TEST_F(RenderViewTransferTest, FailuresAreLoggedAndKeepTheStartedView) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"MRenderView::startRender", "An error occurred in !MRenderView::startRender."},
        {"MRenderView::updatePixels", "An error occurred in !MRenderView::updatePixels."},
        {"MRenderView::refresh", "An error occurred in !MRenderView::refresh."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Forgets the started view, so startRender is called in each case and its armed failure is
        // used.
        resetRenderView();
        lines.clear();
        rara_host::failNext(c.call, 1);
        deliver(TestImage(4, 3));
        tick();
        // The flag stays up, so a later tick can try again, and the view counts as started even
        // when startRender was the call that failed.
        EXPECT_TRUE(hasNewImage());
        EXPECT_EQ(logged(hl::LogType::Error, c.message), 1);
        EXPECT_TRUE(renderViewState().started);
        EXPECT_EQ(renderViewState().width, 4u);
        clearNewImage();
    }
}
