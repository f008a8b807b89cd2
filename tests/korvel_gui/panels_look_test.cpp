// Pictures of the log console and the help viewer in the dark style, kept in the build's
// test_artifacts/korvel_gui folder for a reviewer to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "hl/log.h"
#include "korvel_gui/panels/console.h"
#include "korvel_gui/panels/help_viewer.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/gui_test_util.h"

namespace {

/// Whether some pixel is within `tolerance` of the colour in each channel.
bool hasColor(const QImage& image, QColor color, int tolerance) {
    // All three channels must be close in the same pixel. For (255, 200, 50) with tolerance 30,
    // the pixel (230, 180, 70) matches, while (230, 160, 70) does not because green is 40 off.
    // Alpha is not compared, and an image without pixels gives false.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance &&
                std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

TEST(PanelsLook, ConsoleAndHelpViewerPictures) {
    korvel_gui_test::AppStyleScope style;
    hl::flushStartupMessages();
    hl::logNewLine();

    hl::gui::Console console(nullptr, {}, {});
    console.resize(520, 160);
    // Logged only once the console exists, one message of each kind, so that the picture holds the
    // tags searched for below.
    hl::logInfo("Scene loaded: 12 nodes.");
    hl::logWarning("Texture 'wood.png' not found; using grey.");
    hl::logError("Camera 'persp' has no lens.");
    hl::logCustom("A custom line without tag or time.");
    const QImage consoleShot = console.grab().toImage();
    ASSERT_FALSE(consoleShot.isNull());
    EXPECT_TRUE(consoleShot.save(korvel_gui_test::artifactPath("console_panel.png"), "PNG"));
    // Smoothed text blends with its background, so the tag colours are searched with a margin.
    EXPECT_TRUE(hasColor(consoleShot, QColor(255, 200, 50), 30)) << "the warning tag";
    EXPECT_TRUE(hasColor(consoleShot, QColor(255, 90, 60), 30)) << "the error tag";

    hl::korvel_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    const hl::korvel_sdk::Node camera = scene.findDef(hl::String("camera"));
    ASSERT_FALSE(camera.isNull());
    hl::gui::HelpViewer viewer;
    viewer.resize(520, 640);
    viewer.showNodeHelp(camera);
    // Paints the widget straight into a picture; it never has to be shown on a screen.
    const QImage helpShot = viewer.grab().toImage();
    ASSERT_FALSE(helpShot.isNull());
    EXPECT_TRUE(helpShot.save(korvel_gui_test::artifactPath("help_camera.png"), "PNG"));
    // A filled area keeps its exact colour, so no tolerance is needed here.
    EXPECT_TRUE(hasColor(helpShot, QColor(0x33, 0x33, 0x33), 0)) << "the table heads";
}

}  // namespace
