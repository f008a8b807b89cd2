// The path and folder browsers of the node panel over real path and folder nodes.

#include "korvel_gui/autoui/file_browse.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "korvel_gui/autoui/dir_browse.h"
#include "tests/korvel_gui/support/file_dialog.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::DirBrowse;
using hl::gui::FileBrowse;
using hl::korvel_sdk::Node;

namespace korvel_gui_test {
namespace {

class FileBrowseTest : public RowFixture {
protected:
    /// A whole drag of `text` as plain text: enter, then the drop.
    static void drop(QWidget* target, const QString& text) {
        // The drag events only point at the MIME data, so it has to live until both have been
        // sent.
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the event is handled, so callers can check the result at once.
        QCoreApplication::sendEvent(target, &event);
    }
};

TEST_F(FileBrowseTest, EnterWritesThePathOnceAndOutsideChangesOnlyUpdateTheLine) {
    Node path = make("inputPath", "where");
    FileBrowse browse(path, &ctx, &host);
    QSignalSpy written(&browse, &FileBrowse::textChanged);
    browse.lineEdit()->setText("/data/maps/wood.png");
    // setText does not emit editingFinished, so the handler is called directly in place of
    // pressing Enter.
    browse.lineEditEditingFinished();
    EXPECT_STREQ(path.asPath().buf(), "/data/maps/wood.png");
    // The node stores the path in parts: its "file" input holds the name without folder and
    // extension.
    EXPECT_STREQ(path.input("file").asString().buf(), "wood");
    EXPECT_EQ(written.count(), 1);
    // Finishing again with the same text must not write, or merely leaving the line would add undo
    // steps.
    browse.lineEditEditingFinished();
    EXPECT_EQ(written.count(), 1);

    // A change made elsewhere shows without a write back.
    path.input("file").setString("oak");
    // Only the name part was changed; the line shows it joined again with the old folder and
    // extension.
    EXPECT_EQ(browse.lineEdit()->text(), "/data/maps/oak.png");
    EXPECT_EQ(written.count(), 1);
    scene.undo();
    EXPECT_EQ(browse.lineEdit()->text(), "/data/maps/wood.png");
    EXPECT_EQ(written.count(), 1);
}

TEST_F(FileBrowseTest, DroppedFileUrlsBecomeThePathAndPlainTextIsOnlyInserted) {
    Node path = make("inputPath", "dropped");
    FileBrowse browse(path, &ctx, &host);
    // The host becomes the parent of this local widget. The local is destroyed before the
    // fixture's host, so it is not deleted twice.
    column->addWidget(&browse);
    host.show();
    // The URL is turned into a local path: the scheme goes and %20 becomes a space.
    drop(browse.lineEdit(), "file:///data/x/a%20b.png");
    EXPECT_STREQ(path.asPath().buf(), "/data/x/a b.png");
    EXPECT_EQ(browse.lineEdit()->text(), "/data/x/a b.png");

    const hl::String before = path.asPath();
    drop(browse.lineEdit(), "not a url");
    // Text that is no URL only lands in the line; the node keeps its path until the edit is
    // finished.
    EXPECT_STREQ(path.asPath().buf(), before.buf());
    EXPECT_TRUE(browse.lineEdit()->text().contains("not a url"));
}

TEST_F(FileBrowseTest, BrowserLooksAndDirClear) {
    Node path = make("inputPath", "look");
    FileBrowse browse(path, &ctx, &host);
    EXPECT_EQ(browse.attrLabel()->text(), "Path");
    EXPECT_EQ(browse.lineEdit()->objectName(), "StringUI");
    EXPECT_EQ(browse.browseButton()->objectName(), "FileBrowse");
    EXPECT_EQ(browse.browseButton()->toolTip(), "Browse");

    Node dir = make("dir", "folder");
    dir.input("dir").setString("/data/textures");
    DirBrowse links(dir, &ctx, &host);
    EXPECT_TRUE(links.browseLink()->text().contains(">Browse<"));
    EXPECT_EQ(links.browseLink()->objectName(), "BrowsePath");
    EXPECT_EQ(links.clearLink()->objectName(), "ClearPath");
    // The link's signal is emitted directly; clearing goes through to the node's "dir" input and
    // not just to the display.
    emit links.clearLink()->linkActivated("clear-path");
    EXPECT_STREQ(dir.input("dir").asString().buf(), "");
}

TEST_F(FileBrowseTest, ChoosingAPbrFileIsOneUndoStepAndCancelChangesNothing) {
    // A Qt dialog lives in this process, where the test can find and answer it; a native one could
    // not be reached. The setting holds for the whole application, later tests included.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    const QString root = tempPath("file_browse_pbr");
    // A failed ASSERT returns before the clean-up at the end, so a folder from an earlier run may
    // still be here.
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root + "/settings"));
    // Sends user settings in INI format to the test's folder, so the browser neither reads nor
    // changes the real ones. QSettings objects created before this call are not affected.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
    QFile image(root + "/oak_color.png");
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.close();

    Node pbr = make("pbr", "maps");
    pbr.setPath(hl::String((root + "/old.png").toUtf8().constData()));
    FileBrowse browse(pbr, &ctx, &host);
    const hl::String before = pbr.asPath();
    DialogSeen cancelled;
    // The answer is set up before browse(), because the dialog is already closed when that call
    // returns.
    answerFileDialog(QString(), &cancelled);
    browse.browse();
    EXPECT_TRUE(cancelled.seen);
    EXPECT_STREQ(pbr.asPath().buf(), before.buf());

    // Counted after the node was made and given its first path, so the difference is the chosen
    // file alone.
    const size_t steps = scene.undoList().size();
    DialogSeen chosen;
    answerFileDialog(image.fileName(), &chosen);
    browse.browse();
    ASSERT_TRUE(chosen.seen);
    EXPECT_STREQ(pbr.input("file").asString().buf(), "oak_color");
    ASSERT_EQ(scene.undoList().size(), steps + 1);
    bool described = false;
    // rfind with position 0 can match only at the start, so this is a prefix test. The whole list
    // is searched, so it does not matter at which end the newest entry stands.
    for (const hl::String& entry : scene.undoList())
        described = described || std::string(entry.buf()).rfind("PBR: Path = ", 0) == 0;
    EXPECT_TRUE(described);
    scene.undo();
    // One undo restores the full path, so folder, name and extension were written as a single
    // step.
    EXPECT_STREQ(pbr.asPath().buf(), before.buf());
    QDir(root).removeRecursively();
}

}  // namespace
}  // namespace korvel_gui_test
