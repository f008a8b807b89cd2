#pragma once

// The on-screen row suites' room: the room program's scene loaded into a test context with a
// test definitions file, an interactive render shown in a label, and the window's screen grab.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <string>

#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_sdk/test_files.h"

namespace korvel_gui_test {

/// Writes the room into `dir`, loads it into the context and parses the test definitions file
/// (a name in the gui test data folder).
inline void loadRoom(const korvel_test::TempDir& dir, TestAppCtx& ctx, const char* defsFile) {
    const std::string command =
        std::string(KORVEL_ROOM) + " " + dir.path.string() + " 48 2 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(ctx.engineHandle.loadScene(
        hl::String((dir.path / "room.ksx").string().c_str()), nullptr));
    QFile defs(QStringLiteral(KORVEL_GUI_TEST_DATA_DIR "/") + QString::fromUtf8(defsFile));
    ASSERT_TRUE(defs.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ctx.scene().parseDefs(hl::String(defs.readAll().constData())));
}

/// The interactive render's images, each shown in the label.
struct RoomRender {
    TestAppCtx& ctx;
    hl::gui::EngineObserver bridge;
    QImage latest;
    int images = 0;

    RoomRender(TestAppCtx& c, QLabel* view) : ctx(c) {
        QObject::connect(&bridge, &hl::gui::EngineObserver::image, view,
                         [this, view](QString, QImage image) {
                             latest = image;
                             ++images;
                             view->setPixmap(QPixmap::fromImage(image.scaled(view->size())));
                         });
    }
    /// Starts the render and waits for its first image.
    bool start() {
        if (!ctx.engineHandle.subscribe(&bridge)) return false;
        ctx.engineHandle.enableInteractiveMode();
        return ctx.engineHandle.start() && waitProcessing([&] { return images > 0; }, 120000);
    }
    void stop() {
        ctx.engineHandle.stop(true, false);
        ctx.engineHandle.unsubscribe(&bridge);
    }
};

/// Saves the window as seen on the screen among the suite's artifacts.
inline void saveScreenGrab(QWidget& window, const char* name) {
    QTest::qWait(100);
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(artifactPath(name), "PNG"));
}

}  // namespace korvel_gui_test
