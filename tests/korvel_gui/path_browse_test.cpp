// The path browse control over real path nodes and image files in a scene's folder.

#include "korvel_gui/autoui/path_browse.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QSettings>

#include "tests/korvel_gui/support/file_dialog.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/row_fixture.h"

using hl::gui::PathBrowse;
using hl::korvel_sdk::Node;

namespace korvel_gui_test {
namespace {

// Each test gets a fresh folder with one image beside the scene's location, one in its res folder,
// and a file that is an image in name only.
class PathBrowseTest : public RowFixture {
protected:
    QString root;

    void SetUp() override {
        RowFixture::SetUp();
        root = tempPath("path_browse");
        // Clears what an earlier run may have left if it ended before TearDown, so the files found
        // below are just the ones written here.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/res"));
        ASSERT_TRUE(QDir().mkpath(root + "/settings"));
        // QSettings objects made from now on in INI format for the user scope read and write under
        // the temp folder, which keeps remembered values out of the user's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
        // Only the location is set and no scene.ksa is written; a path with an empty dir is looked
        // up beside it.
        scene.setLocation(utf8(root + "/scene.ksa"));
        QImage image(400, 100, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(root + "/wood.png"));
        ASSERT_TRUE(image.save(root + "/res/stone.png"));
        QFile broken(root + "/broken.png");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The file exists but cannot be decoded, which sets it apart from a missing one. The bytes
        // reach the disk when the local QFile closes at the end of SetUp.
        broken.write("not an image");
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    static hl::String utf8(const QString& text) { return hl::String(text.toUtf8().constData()); }

    Node pathTo(const char* name, const char* dir, const char* file, const char* ext) {
        Node node = make("inputPath", name);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(node.setPath(dir, file, ext));
        return node;
    }
};

TEST_F(PathBrowseTest, ImagesBesideTheSceneOrInItsResFolderShowOneSharedThumbnail) {
    PathBrowse beside(pathTo("beside", "", "wood", ".png"), &ctx, &host);
    const QPixmap thumb = beside.infoLabel()->pixmap();
    ASSERT_FALSE(thumb.isNull());
    // The 400 x 100 image is halved to 200 x 50, which keeps its 4:1 shape.
    EXPECT_EQ(thumb.width(), 200);
    EXPECT_EQ(thumb.height(), 50);
    EXPECT_EQ(beside.infoLabel()->maximumHeight(), 50);
    EXPECT_TRUE(beside.infoLabel()->text().isEmpty());

    // A second control on the same file takes the cached thumbnail.
    PathBrowse again(pathTo("again", utf8(root).buf(), "wood", ".png"), &ctx, &host);
    // Copies of one QPixmap share a cache key, while a second load would give equal pixels under
    // another key. The first control had an empty dir and this one the absolute folder, so the
    // match is on the file found and not on the path as typed.
    EXPECT_EQ(again.infoLabel()->pixmap().cacheKey(), thumb.cacheKey());

    // The folder "elsewhere" does not exist, so the image can only come from res, by its file
    // name.
    PathBrowse inRes(pathTo("inRes", "elsewhere", "stone", ".png"), &ctx, &host);
    EXPECT_EQ(inRes.infoLabel()->pixmap().width(), 200);
}

TEST_F(PathBrowseTest, MissingAndUnreadableFilesSayWhyAtTheirTextsHeight) {
    Node node = pathTo("shown", "", "wood", ".png");
    PathBrowse browse(node, &ctx, &host);
    QLabel* info = browse.infoLabel();
    ASSERT_FALSE(info->pixmap().isNull());

    // The same control follows its node from here on: a changed path must replace the thumbnail
    // without a new control.
    ASSERT_TRUE(node.setPath("", "nowhere", ".png"));
    EXPECT_EQ(info->text(), "(file not found)");
    EXPECT_TRUE(info->pixmap().isNull());
    // These are Qt's default limits. The maximum of 50 set for the thumbnail has to be lifted, or
    // it would still bind the text.
    EXPECT_EQ(info->minimumHeight(), 0);
    EXPECT_EQ(info->maximumHeight(), QWIDGETSIZE_MAX);
    // Compared with a fresh label because the height of a text depends on the font in use.
    EXPECT_EQ(info->sizeHint().height(), QLabel(QStringLiteral("(file not found)")).sizeHint().height());

    ASSERT_TRUE(node.setPath("", "broken", ".png"));
    EXPECT_EQ(info->text(), "(unable to load .png preview)");

    // An extension without a file name counts as no path, so there is no message at all.
    ASSERT_TRUE(node.setPath("", "", ".png"));
    EXPECT_TRUE(info->text().isEmpty());
}

TEST_F(PathBrowseTest, EventGroupsHoldTheInfoAndClearKeepsTheExtension) {
    Node node = pathTo("held", "/data/maps", "nowhere", ".jpg");
    PathBrowse browse(node, &ctx, &host);
    ASSERT_EQ(browse.infoLabel()->text(), "(file not found)");
    scene.pushEventGroup();
    ASSERT_TRUE(node.setPath("", "wood", ".png"));
    // The node already has its new path here, but the control hears of it only when the group is
    // popped.
    EXPECT_EQ(browse.infoLabel()->text(), "(file not found)");
    scene.popEventGroup();
    EXPECT_EQ(browse.infoLabel()->pixmap().width(), 200) << "once, at the group's end";

    ASSERT_TRUE(node.setPath("/data/maps", "oak", ".jpg"));
    // Counted before the click, so that emptying both dir and file must show up as a single undo
    // step.
    const size_t steps = scene.undoList().size();
    emit browse.clearLink()->linkActivated("clear-path");
    EXPECT_EQ(scene.undoList().size(), steps + 1);
    EXPECT_STREQ(node.input("dir").asString().buf(), "");
    EXPECT_STREQ(node.input("file").asString().buf(), "");
    EXPECT_STREQ(node.input("ext").asString().buf(), ".jpg");
}

TEST_F(PathBrowseTest, BrowseWritesTheChosenFileAndCancelNothing) {
    // A native dialog has no Qt widgets for the test to fill in.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    Node node = pathTo("chosen", "", "nowhere", ".png");
    PathBrowse browse(node, &ctx, &host);
    const hl::String before = node.asPath();
    DialogSeen cancelled;
    // The answer is arranged first because the dialog opens and closes inside the linkActivated
    // call below. An empty name cancels it.
    answerFileDialog(QString(), &cancelled);
    emit browse.browseLink()->linkActivated("browse-path");
    EXPECT_TRUE(cancelled.seen);
    EXPECT_STREQ(node.asPath().buf(), before.buf());

    DialogSeen chosen;
    answerFileDialog(root + "/res/stone.png", &chosen);
    emit browse.browseLink()->linkActivated("browse-path");
    ASSERT_TRUE(chosen.seen);
    EXPECT_STREQ(node.input("file").asString().buf(), "stone");
    EXPECT_STREQ(node.input("ext").asString().buf(), ".png");
    // Compared as QDir, so that two spellings of one folder count as equal.
    EXPECT_EQ(QDir(QString::fromUtf8(node.input("dir").asString().buf())), QDir(root + "/res"));
    EXPECT_EQ(browse.infoLabel()->pixmap().width(), 200);
}

TEST_F(PathBrowseTest, NodesWithTheirOwnFileViewKeepTheInfoEmpty) {
    Node ior = make("complexIor", "metal");
    PathBrowse forIor(ior, &ctx, &host);
    // The label stays visible but empty for this node type, while the fileTexture node below hides
    // it.
    EXPECT_FALSE(forIor.infoLabel()->isHidden());
    EXPECT_TRUE(forIor.infoLabel()->text().isEmpty());
    EXPECT_TRUE(forIor.infoLabel()->pixmap().isNull());

    PathBrowse forTexture(make("fileTexture", "tex"), &ctx, &host);
    EXPECT_TRUE(forTexture.infoLabel()->isHidden());
}

}  // namespace
}  // namespace korvel_gui_test
