/*
 * Runs browseForFile on path nodes with a scripted file dialog, and checks the filters offered,
 * the open or save mode and what is remembered for each node type. answerFileDialog has to be
 * armed before each call that opens a dialog, since the dialog runs inside that call; an empty
 * answer cancels it, and DialogSeen records what it showed. The fixture sends the settings to a
 * temporary folder, where the tests read back what browseForFile stored.
 */
#include "korvel_gui/windows/browse_for_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>

#include "korvel_gui/windows/settings.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/file_dialog.h"

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using korvel_gui_test::answerFileDialog;
using korvel_gui_test::DialogSeen;

namespace {

// A key that was never written gives an empty string, which is how the tests recognise that
// nothing was stored.
QString stored(const QString& key) {
    QString value;
    hl::gui::util::withSettings([&](QSettings& s) { value = s.value(key).toString(); });
    return value;
}

class BrowseForFile : public testing::Test {
protected:
    void SetUp() override {
        // The platform's own file dialog isn't made of Qt widgets, so the scripted answer couldn't
        // reach into it.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        root = korvel_gui_test::tempPath("browse_for_file");
        // Clears what an interrupted earlier run may have left, since a remembered folder would
        // change where the dialogs start.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/settings"));
        ASSERT_TRUE(QDir().mkpath(root + "/images"));
        ASSERT_TRUE(QDir().mkpath(root + "/out"));
        // Has to come before the first use of the settings. The path applies to the whole process
        // and isn't reset in TearDown.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        // Derives a type from inputImagePath with just two extensions, which keeps the expected
        // filter list short. It is parsed after loadDefs, because the base type must already be
        // known.
        ASSERT_TRUE(scene.parseDefs(hl::String(
            R"({"twoImagePath": {"bases": ["inputImagePath"], "inputs": {"ext": {"type": "string",
            "value": ".png", "enum": {"values": [".png", ".jpg"], "labels": {"en": ["png", "jpg"]}}}}}})")));
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    QString makeFile(const QString& relative) {
        QFile f(root + "/" + relative);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }

    QString root;
    Scene scene;
};

}  // namespace

TEST_F(BrowseForFile, FilterEntriesAndStartEntry) {
    Node two = scene.createNode("twoImagePath", "two", "");
    Node builtin = scene.createNode("inputImagePath", "img", "");
    ASSERT_TRUE(two && builtin);

    DialogSeen seen;
    answerFileDialog(QString(), &seen);
    bool cancelled = false;
    EXPECT_TRUE(hl::gui::util::browseForFile(two, &cancelled, nullptr).isEmpty());
    ASSERT_TRUE(seen.seen);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(seen.mode, QFileDialog::AcceptOpen);
    // Each extension gives one entry, with the label in capitals and the value as the pattern:
    // "png" and ".png" become "PNG files (*.png)". The combined entry and the one for all files
    // follow.
    EXPECT_EQ(seen.filters, QStringList({"PNG files (*.png)", "JPG files (*.jpg)",
                                         "All image files(*.png *.jpg)", "All files (*.*)"}));
    EXPECT_EQ(seen.selectedFilter, QStringLiteral("All files (*.*)"));
    // Cancelling stores nothing.
    EXPECT_TRUE(stored("twoImagePathRecentBrowseDir").isEmpty());
    EXPECT_TRUE(stored("twoImagePathRecentBrowseType").isEmpty());

    DialogSeen builtinSeen;
    answerFileDialog(QString(), &builtinSeen);
    hl::gui::util::browseForFile(builtin, nullptr, nullptr);
    // With 13 entries, index 11 is the last but one, the place the combined entry also has in the
    // list of four above. Here it is the entry selected at the start, whereas the derived type
    // starts on all files.
    ASSERT_EQ(builtinSeen.filters.size(), 13);
    EXPECT_TRUE(builtinSeen.filters[11].startsWith(QStringLiteral("All image files(*.png *.jpg")));
    EXPECT_EQ(builtinSeen.selectedFilter, builtinSeen.filters[11]);
}

TEST_F(BrowseForFile, RemembersFolderAndEntryPerType) {
    Node in = scene.createNode("twoImagePath", "in", "");
    Node out = scene.createNode("outputImagePath", "out", "");
    const QString picture = makeFile("images/a.png");

    DialogSeen first;
    answerFileDialog(picture, &first);
    // Starts as true, so the check for false proves that a completed choice writes the flag.
    bool cancelled = true;
    const hl::Path chosen = hl::gui::util::browseForFile(in, &cancelled, nullptr);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(QString::fromUtf8(chosen.input().buf()), picture);
    // The key is built from the node's type, not from its name "in", so nodes of one type share a
    // folder. The value is the folder of the chosen file.
    EXPECT_EQ(stored("twoImagePathRecentBrowseDir"), root + "/images");
    EXPECT_EQ(stored("twoImagePathRecentBrowseType"), QStringLiteral("All files (*.*)"));

    DialogSeen saving;
    // This file doesn't exist yet, which a save dialog accepts.
    answerFileDialog(root + "/out/b.exr", &saving);
    EXPECT_FALSE(hl::gui::util::browseForFile(out, nullptr, nullptr).isEmpty());
    EXPECT_EQ(saving.mode, QFileDialog::AcceptSave);
    EXPECT_EQ(stored("outputImagePathRecentBrowseDir"), root + "/out");
    // Saving through the other type leaves this type's folder alone, because each has its own key.
    EXPECT_EQ(stored("twoImagePathRecentBrowseDir"), root + "/images");

    // The remembered folder is where the next dialog of that type starts.
    DialogSeen again;
    answerFileDialog(QString(), &again);
    hl::gui::util::browseForFile(in, nullptr, nullptr);
    EXPECT_EQ(again.directory, root + "/images");

    // A remembered folder that is gone is ignored.
    ASSERT_TRUE(QDir(root + "/images").removeRecursively());
    DialogSeen gone;
    answerFileDialog(QString(), &gone);
    hl::gui::util::browseForFile(in, nullptr, nullptr);
    EXPECT_NE(gone.directory, root + "/images");
}

TEST_F(BrowseForFile, NodeThatIsNoPathAnswersEmptyUntouched) {
    Node sphere = scene.createNode("sphere", "ball", "");
    ASSERT_TRUE(sphere);
    bool cancelled = true;
    // No answer is armed here. A dialog opened by mistake would have nothing to close it.
    EXPECT_TRUE(hl::gui::util::browseForFile(sphere, &cancelled, nullptr).isEmpty());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Settings, WithSettingsWritesRenderwindowIni) {
    const QString dir = korvel_gui_test::tempPath("with_settings");
    QDir(dir).removeRecursively();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    hl::gui::util::withSettings([](QSettings& s) { s.setValue("probe", 42); });
    // The file must exist as soon as withSettings returns, so the write can't be left to a later
    // pass of the event loop. It lies directly in the given folder, without a subfolder for an
    // organisation.
    EXPECT_TRUE(QFile::exists(dir + "/renderwindow.ini"));
    int value = 0;
    hl::gui::util::withSettings([&](QSettings& s) { value = s.value("probe").toInt(); });
    EXPECT_EQ(value, 42);
    QDir(dir).removeRecursively();
}
