/*
 * Checks that a main window's dock arrangement can be saved to a file and loaded back, and that a
 * failed save or load reports itself and leaves existing files alone. Each test builds a
 * DockedWindow and works inside a folder that the fixture creates and deletes. Where a call should
 * fail, expectWarning has to be armed first, because the warning box is modal and must be answered
 * while the call is still running. The file-size case spans two processes:
 * StoppedSaveKeepsTheOldFile starts ChildSavesUnderFileSizeLimit in a child, hands it the path
 * through an environment variable and then inspects the file.
 */
#include "korvel_gui/windows/layout_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "tests/korvel_gui/support/child_process.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/modal.h"

namespace util = hl::gui::util;

namespace {

// A window with three named docks, left, right and bottom.
struct DockedWindow {
    QMainWindow window;
    // Owned by the window through Qt parenting, so these pointers are valid only while it lives.
    QDockWidget* docks[3];
    DockedWindow() {
        const Qt::DockWidgetArea areas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                                            Qt::BottomDockWidgetArea};
        for (int i = 0; i < 3; ++i) {
            docks[i] = new QDockWidget(QStringLiteral("Dock %1").arg(i), &window);
            // QMainWindow matches docks to saved state by object name, so the names must be set
            // and distinct for a load to find them.
            docks[i]->setObjectName(QStringLiteral("dock%1").arg(i));
            window.addDockWidget(areas[i], docks[i]);
        }
        window.resize(640, 480);
    }
};

// Answers the next warning box, keeping its text.
void expectWarning(QString* text) {
    // The answer runs later, when the box opens, so the string behind the pointer must outlive the
    // call being tested.
    korvel_gui_test::answerNextModal([text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        *text = box->text();
        box->accept();
    });
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // An unreadable file gives the same result as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class LayoutFile : public testing::Test {
protected:
    void SetUp() override {
        root = korvel_gui_test::tempPath("layout_file");
        // Clears what an interrupted earlier run may have left behind.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
    }
    void TearDown() override { QDir(root).removeRecursively(); }
    QString root;
};

}  // namespace

TEST_F(LayoutFile, SavedArrangementLoadsBack) {
    DockedWindow w;
    const QString path = root + "/three.layout";
    ASSERT_TRUE(util::saveLayout(&w.window, 7, path));
    const QByteArray bytes = readAll(path);
    ASSERT_GT(bytes.size(), 1);
    // The first byte of the file is the length of the geometry block that follows it. The cast
    // keeps lengths above 127 from turning negative where char is signed.
    EXPECT_EQ(QByteArray(bytes.constData() + 1, static_cast<unsigned char>(bytes[0])),
              w.window.saveGeometry());

    // Moves two docks away from their saved areas, left to right and bottom to left, so that the
    // load has something to put back.
    w.window.addDockWidget(Qt::RightDockWidgetArea, w.docks[0]);
    w.window.addDockWidget(Qt::LeftDockWidgetArea, w.docks[2]);
    ASSERT_TRUE(util::loadLayout(&w.window, 7, path));
    EXPECT_EQ(w.window.dockWidgetArea(w.docks[0]), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w.window.dockWidgetArea(w.docks[1]), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.window.dockWidgetArea(w.docks[2]), Qt::BottomDockWidgetArea);
}

TEST_F(LayoutFile, DamagedFilesAreRefused) {
    DockedWindow w;
    const QString good = root + "/good.layout";
    ASSERT_TRUE(util::saveLayout(&w.window, 2, good));
    const QByteArray bytes = readAll(good);
    const int n = static_cast<unsigned char>(bytes[0]);
    // With n = 60, "short" keeps 31 bytes and cuts the geometry in half, while "no state" keeps 61
    // and ends right after it. "other bytes" declares a length of 4, leaving "efghijklmnop" where
    // the state belongs. Its literal is split because the hex escape would otherwise swallow the
    // letters a to f.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"short", bytes.left(1 + n / 2)},
        {"no state", bytes.left(1 + n)},
        {"other bytes", QByteArray("\x04" "abcdefghijklmnop")},
    };
    for (const auto& c : cases) {
        const QString path = root + "/" + c.name;
        writeAll(path, c.content);
        QString warning;
        // Armed once per case, since each refused load opens its own box.
        expectWarning(&warning);
        EXPECT_FALSE(util::loadLayout(&w.window, 2, path)) << c.name;
        EXPECT_EQ(warning, QStringLiteral("Error reading %1").arg(path)) << c.name;
    }
    // Another version's state is refused too.
    QString warning;
    expectWarning(&warning);
    EXPECT_FALSE(util::loadLayout(&w.window, 3, good));
    EXPECT_EQ(warning, QStringLiteral("Error reading %1").arg(good));
}

TEST_F(LayoutFile, MissingFileAndUnwritableFolderFailToOpen) {
    DockedWindow w;
    QString warning;
    expectWarning(&warning);
    EXPECT_FALSE(util::loadLayout(&w.window, 2, root + "/none.layout"));
    // Only the beginning is compared, as the rest of the text depends on the reason for the
    // failure.
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Failed to open %1\n").arg(root + "/none.layout")));

    // No temporary file can be made in a folder that is not there.
    const QString nowhere = root + "/missing/a.layout";
    expectWarning(&warning);
    EXPECT_FALSE(util::saveLayout(&w.window, 2, nowhere));
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Failed to open %1\n").arg(nowhere)));
}

TEST_F(LayoutFile, LockedFolderFailsToOpen) {
    DockedWindow w;
    QString warning;
    const QString locked = root + "/locked";
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root ignores the permission bits, so a trial file shows whether the lock has any effect.
    if (QFile(locked + "/probe").open(QIODevice::WriteOnly)) {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        GTEST_SKIP() << "the folder stays writable (running as root)";
    }
    const QString target = locked + "/a.layout";
    expectWarning(&warning);
    EXPECT_FALSE(util::saveLayout(&w.window, 2, target));
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Failed to open %1\n").arg(target))) << warning.toStdString();
    // A reason must follow the line break, not just the fixed first line.
    EXPECT_GT(warning.size(), QStringLiteral("Failed to open %1\n").arg(target).size());
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
}

TEST_F(LayoutFile, ChildSavesUnderFileSizeLimit) {
    // The limit set below holds for the whole process and would break later tests, so a normal run
    // skips this one.
    if (!korvel_gui_test::isChildRun("LayoutFile.ChildSavesUnderFileSizeLimit"))
        GTEST_SKIP() << "runs in a child process";
    const QString path = QString::fromUtf8(std::getenv("KORVEL_GUI_TEST_LAYOUT"));
    DockedWindow w;
    // By default this signal ends the process. Once it is ignored, a write past the limit fails
    // with an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{32, 32};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString warning;
    expectWarning(&warning);
    EXPECT_FALSE(util::saveLayout(&w.window, 2, path));
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Error writing to %1\n").arg(path)))
        << warning.toStdString();
}

TEST_F(LayoutFile, StoppedSaveKeepsTheOldFile) {
    DockedWindow w;
    const QString path = root + "/kept.layout";
    ASSERT_TRUE(util::saveLayout(&w.window, 2, path));
    const QByteArray before = readAll(path);
    // The file must be larger than the child's 32-byte limit, or saving the same kind of window
    // there would not be cut short.
    ASSERT_GT(before.size(), 32);
    EXPECT_EQ(korvel_gui_test::runChildTest("LayoutFile.ChildSavesUnderFileSizeLimit",
                                            {{"KORVEL_GUI_TEST_LAYOUT", path.toStdString()}}),
              0);
    EXPECT_EQ(readAll(path), before);
    // No half-written temporary file may stay beside the old one.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList({"kept.layout"}));
}
