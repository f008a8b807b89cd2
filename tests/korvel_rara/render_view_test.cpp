/*
 * Checks the host double's render view: its editor gate, where pixel blocks land in the picture,
 * injected failures and calls off the main thread. A picture takes pixels between startRender and
 * endRender, and startRender fails until an editor exists. Calls go into a journal by name, which
 * the tests read back through calls().
 */
#include <thread>

#include "host_fixture.h"
#include "rara/MRenderView.h"
#include "rara/render_view_control.h"

using RenderViewTest = HostTest;

TEST_F(RenderViewTest, UpdatesLandInTheShownPictureBottomRowFirst) {
    EXPECT_FALSE(MRenderView::doesRenderEditorExist());
    EXPECT_EQ(MRenderView::startRender(4, 3), MS::kFailure);  // no editor yet
    rara_host::setRenderEditorExists(true);
    ASSERT_EQ(MRenderView::startRender(4, 3, true, true), MS::kSuccess);
    // The bounds are left, right, bottom, top and inclusive, so 1 2 0 1 takes four pixels, lower
    // row first: the third one goes to column 1 of row 1, index 1 * 4 + 1 = 5.
    RV_PIXEL block[4] = {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}};
    ASSERT_EQ(MRenderView::updatePixels(1, 2, 0, 1, block), MS::kSuccess);
    ASSERT_EQ(MRenderView::refresh(1, 2, 0, 1), MS::kSuccess);
    // outside the picture
    EXPECT_EQ(MRenderView::updatePixels(3, 4, 0, 0, block), MS::kInvalidParameter);

    const rara_host::RenderViewPicture shown = rara_host::renderViewPicture();
    EXPECT_TRUE(shown.rendering);
    ASSERT_EQ(shown.width, 4u);
    ASSERT_EQ(shown.height, 3u);
    EXPECT_EQ(shown.pixels[0 * 4 + 1].r, 1);
    EXPECT_EQ(shown.pixels[0 * 4 + 2].r, 2);
    EXPECT_EQ(shown.pixels[1 * 4 + 1].r, 3);
    EXPECT_EQ(shown.pixels[1 * 4 + 2].r, 4);
    EXPECT_EQ(shown.pixels[0].r, 0);
    EXPECT_EQ(shown.pixels[2 * 4 + 1].r, 0);

    ASSERT_EQ(MRenderView::endRender(), MS::kSuccess);
    EXPECT_EQ(MRenderView::endRender(), MS::kFailure);
    // The journal also holds the update rejected for its bounds, hence two.
    EXPECT_EQ(calls("MRenderView::updatePixels").size(), 2u);
    EXPECT_EQ(calls("MRenderView::refresh")[0].text, "1 2 0 1");
}

TEST_F(RenderViewTest, InjectedFailuresAndOffThreadCallsAreReported) {
    rara_host::setRenderEditorExists(true);
    for (const char* call :
         {"MRenderView::startRender", "MRenderView::startRegionRender", "MRenderView::updatePixels",
          "MRenderView::refresh", "MRenderView::setDrawTileBoundary"}) {
        // Arms one failure for this name; the failed call still has to appear in the journal.
        rara_host::failNext(call, 1);
        RV_PIXEL px{0, 0, 0, 0};
        const std::string name(call);
        MStatus status;
        if (name == "MRenderView::startRender") status = MRenderView::startRender(2, 2);
        if (name == "MRenderView::startRegionRender")
            status = MRenderView::startRegionRender(2, 2, 0, 0, 0, 0);
        if (name == "MRenderView::updatePixels")
            status = MRenderView::updatePixels(0, 0, 0, 0, &px);
        if (name == "MRenderView::refresh") status = MRenderView::refresh(0, 0, 0, 0);
        if (name == "MRenderView::setDrawTileBoundary")
            status = MRenderView::setDrawTileBoundary(false);
        EXPECT_EQ(status, MS::kFailure) << call;
        EXPECT_EQ(calls(call).size(), 1u) << call;
    }
    // Joined before the violations are read, so the worker's call has already been recorded.
    std::thread([] { MRenderView::refresh(0, 0, 0, 0); }).join();
    ASSERT_EQ(rara_host::violations().size(), 1u);
    rara_host::reset();  // the violation was the point
}
