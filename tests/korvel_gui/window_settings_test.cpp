/*
 * Checks what the settings helpers store and read back: recent-file lists, the last import paths,
 * the last opened file and the geometry of the main window. The fixture points the user's INI
 * settings at an emptied temporary directory before a test touches them and removes it afterwards,
 * so stored values do not carry over. List tests pass a callback that counts how often a menu
 * rebuild is requested. The window tests also check that sizes and positions are fitted to the
 * screen.
 */
#include "korvel_gui/windows/window_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>

#include "korvel_gui/windows/settings.h"
#include "tests/korvel_gui/support/gui_test_util.h"

namespace util = hl::gui::util;

namespace {

class WindowSettings : public testing::Test {
protected:
    void SetUp() override {
        root = korvel_gui_test::tempPath("window_settings");
        // Clears what an interrupted run may have left, before the directories are made anew.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/files"));
        // setPath() affects only QSettings objects created afterwards, so it has to come before
        // the first helper call.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root);
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    QStringList list(const QString& key) {
        QStringList l;
        util::withSettings([&](QSettings& s) { l = s.value(key).toStringList(); });
        return l;
    }
    void setList(const QString& key, const QStringList& l) {
        util::withSettings([&](QSettings& s) { s.setValue(key, QVariant(l)); });
    }
    QString makeFile(const QString& name) {
        QFile f(root + "/files/" + name);
        // Opening for writing creates an empty file, which is enough where a helper only needs the
        // path to exist.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }

    QString root;
    int rebuilds = 0;
    std::function<void()> rebuild = [this] { ++rebuilds; };
};

}  // namespace

TEST_F(WindowSettings, AddMovesToFrontAndKeepsTheLimit) {
    const QString a = makeFile("a.ksx"), b = makeFile("b.ksx"), upper = makeFile("A.ksx");
    const QString key = QStringLiteral("recentFiles");
    // Newest first, the list grows as a; b, a; A, b, a. Adding a again moves it to the front,
    // giving a, A, b. Paths that differ only in case stay separate entries, and each addition asks
    // for one rebuild.
    util::addToRecentList(key, hl::String(a.toUtf8().constData()), 64, rebuild);
    util::addToRecentList(key, hl::String(b.toUtf8().constData()), 64, rebuild);
    util::addToRecentList(key, hl::String(upper.toUtf8().constData()), 64, rebuild);
    util::addToRecentList(key, hl::String(a.toUtf8().constData()), 64, rebuild);
    EXPECT_EQ(list(key), QStringList({a, upper, b}));
    EXPECT_EQ(rebuilds, 4);

    QStringList full;
    // The list is filled to its limit with f0 to f63. One more path in front pushes f63 off the
    // end, so f62 is last.
    for (int i = 0; i < 64; ++i) full << QStringLiteral("/m/f%1.ksx").arg(i);
    setList(key, full);
    util::addToRecentList(key, hl::String(b.toUtf8().constData()), 64, rebuild);
    const QStringList after = list(key);
    ASSERT_EQ(after.size(), 64);
    EXPECT_EQ(after.front(), b);
    EXPECT_EQ(after.back(), QStringLiteral("/m/f62.ksx"));
}

TEST_F(WindowSettings, MergeKeepsPathsThatDifferInCase) {
    const QString key = QStringLiteral("recentImportedFiles");
    setList(key, {"/m/A.obj", "/m/c.obj", "/m/c.obj"});
    // New paths go first in the order given, then the old ones, and duplicates within either list
    // are dropped. The whole merge asks for a single rebuild.
    util::mergeRecentList(key, {"/m/b.obj", "/m/a.obj", "/m/b.obj"}, 256, rebuild);
    EXPECT_EQ(list(key), QStringList({"/m/b.obj", "/m/a.obj", "/m/A.obj", "/m/c.obj"}));
    EXPECT_EQ(rebuilds, 1);
    // With a limit of 2, the new path and the former first entry remain and the other three are
    // cut.
    util::mergeRecentList(key, {"/m/n.obj"}, 2, rebuild);
    EXPECT_EQ(list(key), QStringList({"/m/n.obj", "/m/b.obj"}));
}

TEST_F(WindowSettings, RemoveRebuildsOnlyWhenListed) {
    const QString key = QStringLiteral("recentFiles");
    setList(key, {"/m/a.ksx", "/m/b.ksx", "/m/a.ksx"});
    // A path differing in case matches nothing, so there is no rebuild and even the duplicate
    // entry stays.
    util::removeFromRecentList(key, QStringLiteral("/m/A.ksx"), rebuild);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(list(key).size(), 3);
    // Both copies of the path go in one call, with one rebuild.
    util::removeFromRecentList(key, QStringLiteral("/m/a.ksx"), rebuild);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(list(key), QStringList({"/m/b.ksx"}));
}

TEST_F(WindowSettings, ImportPathsVanishWithOneDeletedFile) {
    EXPECT_TRUE(util::lastFileImportPaths().isEmpty());
    const QStringList paths = {makeFile("a.obj"), makeFile("b.obj")};
    util::storeLastFileImportPaths(paths);
    EXPECT_EQ(util::lastFileImportPaths(), paths);
    // One missing file empties the whole result, not just its own entry.
    ASSERT_TRUE(QFile::remove(paths[1]));
    EXPECT_TRUE(util::lastFileImportPaths().isEmpty());
}

TEST_F(WindowSettings, LastOpenedFileAndWindowStateRoundTrip) {
    EXPECT_TRUE(util::lastOpenedFile().isEmpty());
    util::setLastOpenedFile(QStringLiteral("/m/scene.ksx"));
    EXPECT_EQ(util::lastOpenedFile(), QStringLiteral("/m/scene.ksx"));

    QMainWindow window;
    auto* dock = new QDockWidget(QStringLiteral("Dock"), &window);
    // Qt matches docks in a saved state by object name, so without one the dock could not be put
    // back.
    dock->setObjectName(QStringLiteral("dock"));
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    util::saveWindowState(&window);
    // Moved to the other side after saving, so that finding it on the left can only be the work of
    // the restore.
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    util::restoreWindowState(&window);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    util::withSettings([](QSettings& s) {
        EXPECT_FALSE(s.value("renderwindow.geo").toByteArray().isEmpty());
        EXPECT_FALSE(s.value("renderwindow.state").toByteArray().isEmpty());
    });
}

// A window sized for a larger screen (the start-up size, or geometry saved elsewhere) is
// shrunk and moved into the screen it is on; a window that fits is left where it is.
TEST_F(WindowSettings, AWindowNeverOpensOrRestoresLargerThanItsScreen) {
    QMainWindow window;
    ASSERT_NE(window.screen(), nullptr);
    const QRect room = window.screen()->availableGeometry();
    window.resize(room.width() + 1200, room.height() + 700);
    // The offset makes the oversized window hang over the right and bottom edges, so it must be
    // moved as well as shrunk.
    window.move(room.topLeft() + QPoint(40, 30));
    util::fitToScreen(&window);
    // The frame is compared and not just the contents, so the title bar and borders have to fit
    // too.
    EXPECT_TRUE(room.contains(window.frameGeometry())) << "the start-up size";

    window.resize(room.width() / 2, room.height() / 2);
    window.move(room.topLeft() + QPoint(10, 20));
    util::saveWindowState(&window);
    util::fitToScreen(&window);
    EXPECT_EQ(window.pos(), room.topLeft() + QPoint(10, 20)) << "a window that fits stays";

    // Geometry saved for a screen twice this size comes back within this one.
    window.resize(room.width() * 2, room.height() * 2);
    util::saveWindowState(&window);
    // Made small first, so the size after the restore comes from the saved geometry.
    window.resize(100, 100);
    util::restoreWindowState(&window);
    EXPECT_TRUE(room.contains(window.frameGeometry())) << "restored";
}
