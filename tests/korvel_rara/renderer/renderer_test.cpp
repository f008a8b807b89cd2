
/*
 * Calls the observer callbacks by hand on a local Renderer, so that no render has to run, and
 * drives the shared renderer, exporter and scene through reset, re-export and shutdown. Images go
 * in through onImage and are read back by pass name with passImage. The shared objects and the
 * new-image flag outlive a single test, so the fixture's TearDown, or clearNewImage in the plain
 * test that stores an image, puts them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/renderer_fixture.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Image;
using hl::korvel_sdk::Progress;
using hl::korvel_sdk::Scene;
using renderer_test::SharedRendererTest;
using renderer_test::TestImage;

TEST(RendererObserver, CallbacksSetStatusAndProgress) {
    Renderer r;
    EXPECT_TRUE(r.engine.interactiveModeEnabled());
    EXPECT_EQ(std::string(r.status.buf()), "");
    EXPECT_EQ(r.progress, 0.0);

    // Old values are planted first, so that the checks after onStarting prove a reset and not just
    // the initial state.
    r.progress = 0.5;
    r.status = "old";
    r.onStarting();
    EXPECT_EQ(std::string(r.status.buf()), "");
    EXPECT_EQ(r.progress, 0.0);

    r.onStatus("beauty", "Loading textures");
    EXPECT_EQ(std::string(r.status.buf()), "Loading textures");
    r.onError("beauty", "Out of memory");
    EXPECT_EQ(std::string(r.status.buf()), "Out of memory");

    // Progress with level data gives a status built from level 3, bench 1200 and the elapsed time.
    // The elapsed text is taken from the object itself, so its format is not fixed here.
    const Progress levels("Rendering", 0.25, 3, 7, 4294967295ull, 4294967295ull, 1200);
    r.onProgress("beauty", levels);
    EXPECT_EQ(r.progress, 0.25);
    const std::string expected =
        std::string("Level 3 | Bench 1200 | Elapsed ") + levels.elapsedToString().buf();
    EXPECT_EQ(std::string(r.status.buf()), expected);

    // Without level data the status is the object's own toString text.
    const Progress basic("Denoising", 0.75);
    r.onProgress("beauty", basic);
    EXPECT_EQ(r.progress, 0.75);
    EXPECT_EQ(std::string(r.status.buf()), std::string(basic.toString().buf()));

    // Stopping leaves the progress at 0.75; the status is cleared and the progress set to 1.0 only
    // once the pass has stopped.
    r.onStopping("beauty");
    EXPECT_EQ(r.progress, 0.75);
    r.onStopped("beauty");
    EXPECT_EQ(std::string(r.status.buf()), "");
    EXPECT_EQ(r.progress, 1.0);
}

TEST(RendererObserver, StoredImageIsFlippedScaledOpaqueAndRaisesTheNewImageFlag) {
    Renderer r;
    // The flag does not belong to r, so it is cleared to show that onImage raises it.
    clearNewImage();
    // The four region numbers differ, so two swapped fields would fail the comparison below.
    const TestImage source(3, 2, {5, 4, 1, 2});
    r.onImage("beauty", source.image);
    EXPECT_TRUE(hasNewImage());

    Region region;
    MImage image;
    ASSERT_TRUE(r.passImage("beauty", region, image));
    EXPECT_EQ(region, (Region{5, 4, 1, 2}));
    unsigned int w = 0, h = 0;
    ASSERT_TRUE(image.getSize(w, h));
    ASSERT_EQ(w, 3u);
    ASSERT_EQ(h, 2u);
    ASSERT_EQ(image.pixelType(), MImage::kFloat);
    const float* px = image.floatPixels();
    for (unsigned int y = 0; y < h; ++y) {
        for (unsigned int x = 0; x < w; ++x) {
            // Rows are stored in reverse order: with h = 2, output pixel (0, 0) comes from source
            // pixel 3, whose red 0.03 is stored as 7.65.
            const auto& in = source.rgbf[(h - 1 - y) * w + x];
            const float* out = px + (y * w + x) * 4;
            EXPECT_FLOAT_EQ(out[0], in.r * 255.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(out[1], in.g * 255.0f);
            EXPECT_FLOAT_EQ(out[2], in.b * 255.0f);
            // The float source has three channels; the fourth is filled with 255, which is opaque
            // on the 0 to 255 scale.
            EXPECT_FLOAT_EQ(out[3], 255.0f);
        }
    }

    // a pass that never rendered
    region = Region{1, 1, 1, 1};
    // region holds a non-default value and image the earlier pass, so the checks show that a
    // failed lookup resets both.
    EXPECT_FALSE(r.passImage("depth", region, image));
    EXPECT_EQ(region, Region{});
    EXPECT_FALSE(image.getSize(w, h) && w > 0);
    clearNewImage();
}

TEST_F(SharedRendererTest, ResetForgetsImagesButKeepsRegions) {
    const TestImage source(2, 2, {4, 4, 0, 0});
    sharedRenderer().onImage("beauty", source.image);
    Region region;
    MImage image;
    ASSERT_TRUE(sharedRenderer().passImage("beauty", region, image));

    const Scene before = sharedScene();
    resetScene();
    EXPECT_NE(sharedScene().impl(), before.impl());
    EXPECT_EQ(sharedExporter().scene.impl(), sharedScene().impl());
    EXPECT_FALSE(sharedRenderer().passImage("beauty", region, image));
    // The region entry outlives the reset although the image of the pass is gone.
    EXPECT_TRUE(sharedRenderer().passRegions.contains("beauty"));

    sharedRenderer().onImage("beauty", source.image);
    EXPECT_TRUE(sharedRenderer().passImage("beauty", region, image));
    clearNewImage();
}

TEST_F(SharedRendererTest, RefusedSceneIsEmptiedAndTheAcceptorSeesTheExport) {
    Scene seen;
    EXPECT_FALSE(reExport(
        [&seen](Scene s) {
            seen = s;
            return false;
        },
        nullptr));
    ASSERT_TRUE(seen);
    // The handle kept by the acceptor still reaches the exported settings, while the refused scene
    // has been replaced by an empty one.
    EXPECT_GT(seen.nodeNames("settings").size(), 0u);
    EXPECT_NE(sharedScene().impl(), seen.impl());
    EXPECT_EQ(sharedScene().nodeNames("settings").size(), 0u);
    EXPECT_EQ(sharedExporter().scene.impl(), sharedScene().impl());
    EXPECT_TRUE(sharedEngine().interactiveModeEnabled());
    EXPECT_FALSE(sharedEngine().running());
}

TEST_F(SharedRendererTest, ShutdownTwiceIsHarmlessAndRemovesTheExitCallback) {
    initRenderer();
    EXPECT_NE(exitCallbackId(), 0u);
    EXPECT_EQ(shutdownRenderer(), MS::kSuccess);
    EXPECT_EQ(exitCallbackId(), 0u);
    EXPECT_EQ(shutdownRenderer(), MS::kSuccess);
    // the exit message reaches nothing of ours any more, and the id is gone from the host
    rara_host::sendSceneMessage(MSceneMessage::kRaraExiting);
    EXPECT_EQ(apiErrors(), 0);
    // False because the shutdown has already unsubscribed the shared renderer.
    EXPECT_FALSE(sharedEngine().unsubscribe(&sharedRenderer()));
}

TEST_F(SharedRendererTest, AFailedExportIsLoggedAndRendersNothing) {
    // the user cancels the export at its first step
    const MObject lamp = rara_host::createDagNode("transform", "lamp");
    ASSERT_FALSE(rara_host::createDagNode("pointLight", "lampShape", lamp).isNull());
    scriptProgressBar({rara_host::CommandAnswer::ofInt(1)});
    bool asked = false;
    EXPECT_FALSE(reExport(
        [&asked](Scene) {
            asked = true;
            return true;
        },
        nullptr));
    // A failed export returns before the acceptor is asked, unlike a refused scene, where it is
    // asked and says no.
    EXPECT_FALSE(asked);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to export model."), 1);
    EXPECT_FALSE(sharedEngine().running());
}
