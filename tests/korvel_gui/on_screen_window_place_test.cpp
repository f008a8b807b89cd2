// Where the main window comes back on a real X display: a second start and D twice (panels
// hidden and shown again) keep its place and size within the screen, without a window manager
// and, where the machine has openbox, with one. Runs in the suite's second pass, on an Xvfb of
// its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <thread>

#include "korvel_gui/windows/window_settings.h"
#include "tests/korvel_gui/support/child_process.h"
#include "tests/korvel_gui/support/render_window_fixture.h"

extern char** environ;

namespace {

using korvel_gui_test::waitProcessing;

constexpr const char* kWithManager = "OnScreenWindowPlace.WithAWindowManagerToo";

bool hasWindowManager() {
    FILE* pipe = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!pipe) return false;
    char line[256] = {0};
    const bool found = fgets(line, sizeof line, pipe) && std::string(line).find("window id") !=
                                                             std::string::npos;
    pclose(pipe);
    return found;
}

struct OnScreenWindowPlace : korvel_gui_test::RenderWindowFixture {
    // As the program starts its window: the start-up size brought within the screen.
    void start() {
        makeWindow();
        window->resize(2000, 1280);
        hl::gui::util::fitToScreen(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitProcessing([&] { return !window->opensDirectly(); }, 60000));
        settle();
    }

    // The restore runs after the first show; a window manager answers a moment later.
    static void settle() { QTest::qWait(300); }

    void quit() {
        ASSERT_TRUE(window->close());
        window.reset();
    }

    bool press(int key) {
        bool accepted = false;
        window->keyPressed(key, false, false, false, accepted);
        return accepted;
    }

    void expectInside(const char* when) {
        const QRect room = window->screen()->availableGeometry();
        EXPECT_TRUE(room.contains(window->frameGeometry()))
            << when << ": frame " << window->frameGeometry().x() << ","
            << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x"
            << window->frameGeometry().height() << " in " << room.width() << "x"
            << room.height();
    }

    void expectAt(const QRect& place, const char* when) {
        const QRect now = window->geometry();
        EXPECT_EQ(now, place) << when << ": " << now.x() << "," << now.y() << " " << now.width()
                              << "x" << now.height() << " against " << place.x() << ","
                              << place.y() << " " << place.width() << "x" << place.height();
        expectInside(when);
    }

    // Start, quit, start again, then D twice: the place of the first start throughout. Made
    // normal and moved off the corner, it comes back there on the next start.
    void keepsItsPlace() {
        start();
        const QRect first = window->geometry();
        expectInside("first start");
        quit();

        start();
        expectAt(first, "second start");
        ASSERT_TRUE(press(Qt::Key_D));
        settle();
        ASSERT_TRUE(press(Qt::Key_D));
        settle();
        expectAt(first, "D twice");
        window->showNormal();
        settle();
        window->setGeometry(QRect(first.topLeft() + QPoint(60, 50), first.size() / 2));
        settle();
        const QRect moved = window->geometry();
        quit();

        start();
        expectAt(moved, "moved, then a third start");
        quit();
    }
};

TEST_F(OnScreenWindowPlace, WithoutAWindowManager) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    ASSERT_FALSE(hasWindowManager()) << "the suite's own Xvfb has no window manager";
    keepsItsPlace();
}

// In a child of this suite with an Xvfb of its own, where openbox manages the windows.
TEST_F(OnScreenWindowPlace, WithAWindowManagerToo) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
    if (!korvel_gui_test::isChildRun(kWithManager)) {
        EXPECT_EQ(korvel_gui_test::runChildTest(kWithManager, {{"QT_QPA_PLATFORM", "xcb"}}), 0);
        return;
    }
    pid_t manager = -1;
    char* argv[] = {const_cast<char*>("/usr/bin/openbox"), nullptr};
    ASSERT_EQ(posix_spawn(&manager, argv[0], nullptr, nullptr, argv, environ), 0);
    for (int k = 0; k < 100 && !hasWindowManager(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(hasWindowManager()) << "openbox did not start";
    if (hasWindowManager()) keepsItsPlace();
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
}

}  // namespace
