// The material editor as a top-level window on a real X display over a scene read from ksx,
// previewing the red material: a new colour given to its reflectance row turns the sphere of the
// next preview image to that hue. Runs in the suite's second pass, on an Xvfb of its own.

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "korvel_gui/autoui/rgba_ui.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/material_editor_fixture.h"

namespace korvel_gui_test {
namespace {

class OnScreenMaterialEditor : public MaterialEditorScene {};

/// The mean colour of the block of `side` pixels at the centre.
QColor centreColour(const QImage& image, int side) {
    if (image.isNull()) return QColor();
    long r = 0, g = 0, b = 0, n = 0;
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    for (int y = cy - side / 2; y < cy + side / 2; ++y) {
        for (int x = cx - side / 2; x < cx + side / 2; ++x) {
            const QRgb c = image.pixel(x, y);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
            ++n;
        }
    }
    return QColor(int(r / n), int(g / n), int(b / n));
}

TEST_F(OnScreenMaterialEditor, ANewColourInTheRowTurnsThePreviewSphere) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    AppStyleScope style;
    red.input("reflectance").disconnect();
    const QString path = tempPath("material_editor_on_screen.ksx");
    ASSERT_TRUE(scene.write(hl::String(path.toUtf8().constData())));
    ASSERT_TRUE(ctx.engineHandle.loadScene(hl::String(path.toUtf8().constData()), nullptr));
    editor->setScene(ctx.scene());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));

    show("red");
    ASSERT_TRUE(renderPreview());
    const QColor before = centreColour(editor->previewViewer()->image(), 40);
    EXPECT_GT(before.red(), 2 * before.green());

    hl::gui::RgbaUI* row = nullptr;
    for (auto* r : editor->attrsPanel()->findChildren<hl::gui::RgbaUI*>())
        if (r->input().name() == hl::String("reflectance")) row = r;
    ASSERT_TRUE(row) << "the material's panel has a reflectance row";
    row->colorDropped(QColor(20, 200, 30));

    EXPECT_TRUE(waitUntil([&] {
        const QColor now = centreColour(editor->previewViewer()->image(), 40);
        return now.green() > now.red() && now.green() > now.blue();
    }, 120000)) << "the sphere stays " << centreColour(editor->previewViewer()->image(), 40).name().toStdString();
    editor->startStopRender();
    QTest::qWait(100);
    const QImage shot = editor->screen()->grabWindow(0).toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(artifactPath("material_editor_screen.png"), "PNG"));
}

}  // namespace
}  // namespace korvel_gui_test
