// Saving a pass image from the render panel: the format dialog and the save-file dialog as a
// user answers them, the file types from the pass, the remembered folder and type, and the
// written file's depth read back with OpenImageIO.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "korvel_gui/panels/render_buffer.h"
#include "korvel_gui/windows/settings.h"
#include "tests/korvel_gui/render_buffer_support.h"
#include "tests/korvel_gui/support/box_answers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/modal.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using korvel_gui_test::answerSave;
using korvel_gui_test::Seen;

// Reads through the program's own settings helper, so it sees the same store as the panel. The
// value is copied out because the QSettings object is only at hand inside the callback. A key that
// was never written comes back as an empty string, which the tests take as nothing stored.
QString stored(const QString& key) {
    QString value;
    hl::gui::util::withSettings([&](QSettings& s) { value = s.value(key).toString(); });
    return value;
}

struct PassImageSave : korvel_gui_test::RenderBufferFixture {
    QString root;

    void SetUp() override {
        RenderBufferFixture::SetUp();
        // Qt's own dialogs are ordinary widgets whose buttons and fields a test can find and
        // press; a native file dialog would be out of its reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        root = QString::fromStdString(dir.path.string());
        ASSERT_TRUE(QDir().mkpath(root + "/settings"));
        ASSERT_TRUE(QDir().mkpath(root + "/saved"));
        // Takes effect only for QSettings objects created afterwards, so it has to come before the
        // first save. It keeps the remembered folder and type inside the test's temporary folder
        // and away from the user's settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/settings");
    }
    /// One final render, so that the engine holds the passes' images.
    void render() {
        // Starting returns before the image is done, so events are processed until the engine has
        // stopped. Tests that write a file call this first; one that only cancels its dialogs can
        // do without it.
        ASSERT_TRUE(ctx.engineHandle.start());
        ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return ctx.engineHandle.stopped(); }));
    }
};

TEST_F(PassImageSave, DialogsOfferThePassChoicesAndRememberTheLastSave) {
    render();
    Seen first;
    // The answers are arranged before saveImageAs, because that call does not return until its
    // dialogs are closed. Each save below keeps this order.
    answerSave("8", QString(), &first);
    panel->saveImageAs("beauty");
    EXPECT_EQ(first.title, "Save beauty");
    EXPECT_TRUE(first.group);
    EXPECT_EQ(first.depths, QStringList({"8", "16", "32"}));
    EXPECT_EQ(first.depth, "8");
    EXPECT_FALSE(first.colorSpaces.isEmpty());
    // Stops the test before the fixed positions 0 and 7 are read from a shorter list.
    ASSERT_EQ(first.filters.size(), 10);
    EXPECT_EQ(first.filters[0], QString(".PNG files (*.png)"));
    EXPECT_EQ(first.filters[7], QString(".EXR files (*.exr)"));
    EXPECT_EQ(first.filters.back(),
              "All types (*.png *.jpg *.bmp *.tga *.tif *.iff *.dpx *.exr *.hdr)");
    // With no type remembered yet, the filter for all types is the one selected.
    EXPECT_EQ(first.selectedFilter, first.filters.back());
    const QString outputDir =
        QFileInfo(QString::fromUtf8(ctx.scene().outputPath(ctx.scene().findNode("beauty")).buf()))
            .absolutePath();
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(QFileInfo(first.directory).canonicalFilePath(),
              QFileInfo(outputDir).canonicalFilePath());
    EXPECT_TRUE(stored("renderPassRecentSaveDir").isEmpty()) << "a cancel stores nothing";

    Seen second;
    const QString file = root + "/saved/beauty16.exr";
    answerSave("16", file, &second);
    panel->saveImageAs("beauty");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QDir(stored("renderPassRecentSaveDir")).canonicalPath(),
              QDir(root + "/saved").canonicalPath());

    // Another cancelled save, made only to see where the dialog opens and which filter it selects
    // after the successful one.
    Seen third;
    answerSave("8", QString(), &third);
    panel->saveImageAs("beauty");
    EXPECT_EQ(QDir(third.directory).canonicalPath(), QDir(root + "/saved").canonicalPath());
    EXPECT_EQ(third.selectedFilter, stored("renderPassRecentSaveType"));

    // A remembered folder that is gone is passed over.
    ASSERT_TRUE(QDir(root + "/saved").removeRecursively());
    Seen fourth;
    answerSave("8", QString(), &fourth);
    panel->saveImageAs("beauty");
    // With the remembered folder gone, the dialog falls back to the folder of the pass's own
    // output file, as on the very first save.
    EXPECT_EQ(QFileInfo(fourth.directory).canonicalFilePath(),
              QFileInfo(outputDir).canonicalFilePath());
}

// A save that cannot be written says so in a box that names the file and the reason, and leaves
// the remembered folder as it was: the next save opens there, and its file dialog answers Escape.
TEST_F(PassImageSave, AFailedSaveSaysWhyAndKeepsTheRememberedFolder) {
    render();
    // A good save comes first, so that there is a remembered folder for the failed one to leave
    // alone.
    const QString good = root + "/saved/first.png";
    Seen first;
    answerSave("8", good, &first);
    panel->saveImageAs("beauty");
    ASSERT_TRUE(QFileInfo::exists(good));
    const QString remembered = stored("renderPassRecentSaveDir");
    ASSERT_EQ(QDir(remembered).canonicalPath(), QDir(root + "/saved").canonicalPath());

    // No ordinary file can be created in /proc, even by root, so this save fails whatever rights
    // the tests run with.
    const QString bad = QStringLiteral("/proc/korvel-pass-image.png");
    Seen failed;
    korvel_gui_test::BoxSeen box;
    // Arranged ahead of the save because the box opens inside saveImageAs, and dropped as soon as
    // that returns, before the dialogs further down are answered by hand.
    auto answer = korvel_gui_test::answerBox(QStringLiteral("&OK"), &box);
    answerSave("8", bad, &failed);
    panel->saveImageAs("beauty");
    answer.reset();
    EXPECT_TRUE(box.seen) << "a failed save says so";
    EXPECT_EQ(box.title, "Save Error");
    EXPECT_TRUE(box.details.contains(bad)) << box.details.toStdString();
    EXPECT_TRUE(box.details.contains(QStringLiteral("korvel-pass-image.png\n\n")) &&
                box.details.count(QLatin1Char('\n')) >= 2)
        << "a reason after the file: " << box.details.toStdString();
    ASSERT_EQ(stored("renderPassRecentSaveDir"), remembered);
    EXPECT_FALSE(QFileInfo::exists(bad));

    QString openedIn;
    bool escaped = false;
    // Two dialogs are answered, one nested in the other: pressing "&Save" in the format dialog
    // opens the file dialog. A window that is not the expected one is rejected or closed, so the
    // test fails on its checks instead of waiting for ever.
    korvel_gui_test::answerNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        QPushButton* save = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "&Save") save = b;
        if (!dialog || !save) {
            if (dialog) dialog->reject();
            return;
        }
        // Has to be arranged before the click below, since click() does not return until the file
        // dialog has closed.
        korvel_gui_test::answerNextModal([&](QWidget* f) {
            auto* files = qobject_cast<QFileDialog*>(f);
            if (!files) {
                f->close();
                return;
            }
            openedIn = files->directory().absolutePath();
            QTest::keyClick(files, Qt::Key_Escape);
            // A dialog that accepted Escape is already hidden at this point. If it is still
            // visible, reject() ends it so that the test can go on and report the failure.
            escaped = !files->isVisible();
            if (!escaped) files->reject();
        });
        save->click();
    });
    panel->saveImageAs("beauty");
    EXPECT_EQ(QDir(openedIn).canonicalPath(), QDir(root + "/saved").canonicalPath());
    EXPECT_TRUE(escaped);
}

TEST_F(PassImageSave, DepthTextsWriteTheirDepths) {
    render();
    struct Case {
        const char* depth;
        const char* file;
        OIIO::TypeDesc format;
    };
    // The text "x" is no number and is expected to give the same float file as "32". Each case
    // writes a file of its own, so none reads back the result of another.
    const Case cases[] = {
        {"16", "d16.exr", OIIO::TypeDesc::HALF},
        {"32", "d32.exr", OIIO::TypeDesc::FLOAT},
        {"x", "dx.exr", OIIO::TypeDesc::FLOAT},
        {"8", "d8.png", OIIO::TypeDesc::UINT8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const QString file = root + "/saved/" + c.file;
        Seen seen;
        answerSave(c.depth, file, &seen);
        panel->saveImageAs("beauty");
        // The format is taken from the written file itself, so the check covers what reached the
        // disk and not only what the dialog was told.
        auto in = OIIO::ImageInput::open(file.toStdString());
        ASSERT_TRUE(in) << OIIO::geterror();
        EXPECT_EQ(in->spec().format, c.format);
        EXPECT_EQ(in->spec().width, 32);
        EXPECT_EQ(in->spec().height, 32);
    }
}

// A float file saved from the panel keeps the values above 1 on either solver, also after a
// render whose own file was an 8-bit PNG (its image limited to 1 for that file and the display).
TEST_F(PassImageSave, AFloatFileKeepsValuesAboveOneAfterAnEightBitRender) {
    for (const char* solver : {"vantor", "corin"}) {
        SCOPED_TRACE(solver);
        ASSERT_TRUE(load(korvel_gui_test::passesSceneText(
            dir.path.string(), solver,
            "colorDome dome:\n  .multiplier = 16f;\nwith settings:\n  .environment = dome;\n"
            "with beauty:\n  .saveImage = 0;\n  .samplesLimit = 0.016f;\n  .targetLevel = 3;\n")));
        render();
        const std::string own = ctx.scene().outputPath(ctx.scene().findNode("beauty")).buf();
        // A precondition: unless the render's own file is an 8-bit PNG, the case this test is
        // about does not arise.
        ASSERT_TRUE(QString::fromStdString(own).endsWith(".png")) << own;
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(own))) << own;

        const QString file = root + "/saved/" + solver + "32.exr";
        Seen seen;
        answerSave("32", file, &seen);
        panel->saveImageAs("beauty");
        auto in = OIIO::ImageInput::open(file.toStdString());
        ASSERT_TRUE(in) << OIIO::geterror();
        const OIIO::ImageSpec& spec = in->spec();
        ASSERT_EQ(spec.format, OIIO::TypeDesc::FLOAT);
        // The cast comes first so that the product is computed in size_t. For 32 x 32 pixels with
        // 4 channels that is 4096 floats.
        std::vector<float> pixels(size_t(spec.width) * spec.height * spec.nchannels);
        ASSERT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT,
                                   pixels.data()));
        float brightest = 0.0f;
        // The channels of a pixel lie side by side, so the remainder is the channel number. With 4
        // channels, index 7 is channel 3 of the second pixel and is left out; only the first three
        // count.
        for (size_t i = 0; i < pixels.size(); ++i)
            if (int(i % spec.nchannels) < 3) brightest = std::max(brightest, pixels[i]);
        std::printf("%s: brightest value in the saved EXR %.3f\n", solver, brightest);
        // The limit lies well above 1, so an image cut off at 1 cannot pass through rounding.
        EXPECT_GT(brightest, 1.5f) << "the lit dome is far above 1";
    }
}

TEST_F(PassImageSave, AStarTypeGivesNoFilterAndTheTitleNamesThePass) {
    // The new type builds on albedoPass and brings its own list of file types. The "*" in the
    // middle must yield neither a filter of its own nor an entry in the combined one, and the
    // types around it must keep their order.
    ASSERT_TRUE(ctx.scene().parseDefs(
        R"({"starPass": {"bases": ["albedoPass"], "inputs": {"outputExt": {"type": "string",
        "value": ".png", "enum": {"values": [".png", "*", ".exr"]}}}}})"));
    ASSERT_FALSE(ctx.scene().createNode("starPass", "starPass").isNull());
    ASSERT_FALSE(ctx.scene().createNode("beautyPass", "beautyPass").isNull());
    Seen star;
    answerSave("8", QString(), &star);
    panel->saveImageAs("starPass");
    EXPECT_EQ(star.filters,
              QStringList({".PNG files (*.png)", ".EXR files (*.exr)", "All types (*.png *.exr)"}));

    Seen beauty;
    answerSave("8", QString(), &beauty);
    panel->saveImageAs("beautyPass");
    EXPECT_EQ(beauty.title, "Save beautyPass");

    // A name without a node still opens the dialogs, but with no colour spaces and only the filter
    // that matches any file.
    Seen none;
    answerSave("8", QString(), &none);
    panel->saveImageAs("noSuchPass");
    EXPECT_TRUE(none.colorSpaces.isEmpty());
    EXPECT_EQ(none.filters, QStringList({"All types (*)"}));
}

}  // namespace
