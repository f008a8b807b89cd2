// The material preview: rendering on the editor's own engine, thumbnails kept in the material,
// per-material preview cameras and the settings the preview takes from the main scene.

#include <QCoreApplication>
#include <QToolButton>

#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/material_editor_fixture.h"

namespace korvel_gui_test {
namespace {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;

/// Whether the block of `side` pixels centred at (x, y) is red on the whole; a first, one-sample
/// image has black speckles, so single pixels say little.
bool redDominant(const QImage& image, int x, int y, int side) {
    // Sums the channels over the block, so black pixels add nothing and leave the ratio between
    // channels unchanged. A side of 40 at (185, 185) covers 165 to 204 on both axes, 1600 pixels.
    // The block must lie inside the image.
    long r = 0, g = 0, b = 0;
    for (int j = y - side / 2; j < y + side / 2; ++j) {
        for (int i = x - side / 2; i < x + side / 2; ++i) {
            const QRgb c = image.pixel(i, j);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
        }
    }
    // Red must be more than double each other channel: sums of 200, 90 and 90 pass, 200, 100 and
    // 90 do not. An all-black block fails too, since 0 is not greater than 0.
    return r > 2 * g && r > 2 * b;
}

/// A stored thumbnail of `width` x `height` whose buffer holds `count` pixels of a gradient.
std::vector<uint8_t> storeThumbnail(Input preview, uint64_t width, uint64_t height,
                                    uint64_t count) {
    // The buffer is sized from the pixel count alone, so a caller can store dimensions that do not
    // fit it. The pattern repeats every 251 bytes, which does not divide a 1110-byte row, so
    // neighbouring rows differ and a shifted row is noticed.
    std::vector<uint8_t> bytes(count * 3);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 7) % 251);
    hl::BufRef ref;
    ref.ptr = bytes.data();
    ref.type = hl::DataType::Rgb8;
    ref.count = count;
    ref.stride = 3;
    EXPECT_TRUE(preview.input("buf").setBuffer(ref));
    preview.input("xres") = width;
    preview.input("yres") = height;
    preview.input("bpp") = uint64_t(3);
    return bytes;
}

// Returns the input itself and not its value, so tests can both read the preview camera's matrix
// and assign a new one through it.
Input cameraXform(hl::korvel_sdk::Scene preview) {
    return preview.cameraPath().parent(0).input("steps").input(uint64_t(0)).input("xform");
}

TEST_F(MaterialEditorScene, PreviewRendersTheMaterialIntoItsThumbnail) {
    ASSERT_TRUE(red.hasInput(hl::String("preview"), AttrType::Object));
    // Without the connection the render uses the input's own value.
    red.input("reflectance").disconnect();
    show("red");
    EXPECT_EQ(editor->iprButton()->toolTip(), QStringLiteral("Start Material IPR"));
    ASSERT_TRUE(renderPreview());
    EXPECT_EQ(editor->iprButton()->toolTip(), QStringLiteral("Stop Material IPR"));
    const QImage image = editor->previewViewer()->image();
    ASSERT_EQ(image.size(), QSize(370, 370));
    EXPECT_TRUE(redDominant(image, 185, 185, 40));
    // The corner covers pixels 0 to 19 and must not be red, which rules out an image that is red
    // all over.
    EXPECT_FALSE(redDominant(image, 10, 10, 20));

    const Input preview = previewOf(red);
    // The count is in pixels, 370 * 370 = 136900, not in bytes.
    EXPECT_EQ(preview.input("buf").asBuffer().count, 136900u);
    EXPECT_EQ(preview.input("buf").asBuffer().type, hl::DataType::Rgb8);
    EXPECT_EQ(preview.input("xres").asUInt(), 370u);
    EXPECT_EQ(preview.input("yres").asUInt(), 370u);
    EXPECT_EQ(preview.input("bpp").asUInt(), 3u);
    EXPECT_TRUE(editor->grab().save(artifactPath("material_editor_red_preview.png"), "PNG"));

    // Images arrive continually while rendering. If storing them added undo steps, the user's own
    // edits would be buried under thumbnails.
    const uint64_t undoSteps = scene.undoList().size();
    for (int i = 0; i < 20; ++i) emit editor->engineObserver()->image(QString(), image);
    EXPECT_EQ(scene.undoList().size(), undoSteps);

    // Edits while the preview renders reach its engine's threads (the sanitizer builds watch).
    for (int i = 0; i < 5; ++i) {
        // Green rises from 0 to 0.4 in five edits, with events processed after each one while the
        // engine is still running.
        red.input("reflectance") = hl::korvel_sdk::Rgba(0.9, 0.1 * i, 0.05, 1);
        QCoreApplication::processEvents();
    }
    emit editor->iprButton()->pressed();
    EXPECT_EQ(editor->iprButton()->toolTip(), QStringLiteral("Start Material IPR"));
    EXPECT_FALSE(editor->iprSwitch());
}

TEST_F(MaterialEditorScene, SwitchingKeepsEachMaterialsCameraAndThumbnail) {
    show("red");
    ASSERT_TRUE(renderPreview());
    hl::korvel_sdk::Scene preview = editor->previewEngine().scene();
    Mat4 moved = cameraXform(preview).asMat4();
    moved(3, 0) += 0.25;
    // Written straight into the preview scene without syncPreviewCamera, so the switch to blue has
    // to store it with red by itself.
    cameraXform(preview) = moved;

    show("blue");
    const Input redPreview = previewOf(red);
    ASSERT_TRUE(redPreview.hasInput(hl::String("xform"), AttrType::Mat4));
    EXPECT_TRUE(redPreview.hasInput(hl::String("focusDist"), AttrType::Real));
    EXPECT_EQ(redPreview.input("xform").asMat4()(3, 0), moved(3, 0));
    // The camera is stored along with the name of the preview file it belongs to. A camera naming
    // another file is not applied, as ResetAndForeignCamerasGiveThePreviewFilesCamera checks.
    EXPECT_EQ(std::string(redPreview.input("scene").asString().buf()),
              std::string(editor->previewFileName().buf()));
    EXPECT_NE(cameraXform(preview).asMat4()(3, 0), moved(3, 0)) << "blue has no camera of its own";
    // Blue has no thumbnail at first, so with the preview still on it is rendered without another
    // start.
    ASSERT_TRUE(waitUntil([&] { return previewOf(blue).input("buf").asBuffer().count > 0; }));

    // Back to red with the preview on: its thumbnail is shown and nothing renders.
    editor->startStopRender();
    ASSERT_FALSE(editor->iprSwitch());
    // Switched on again before red is shown, so that an idle engine afterwards is due to red's
    // stored thumbnail and not to the preview being off.
    editor->startStopRender();
    show("red");
    EXPECT_FALSE(editor->previewEngine().running());
    EXPECT_EQ(cameraXform(preview).asMat4()(3, 0), moved(3, 0));
    EXPECT_EQ(editor->previewViewer()->image().size(), QSize(370, 370));
}

TEST_F(MaterialEditorScene, ImagesBetweenASwitchAndTheNextStartAreDropped) {
    show("red");
    ASSERT_TRUE(renderPreview());
    editor->startStopRender();
    show("blue");
    // It has the size of a real preview image, so its dimensions give no ground for dropping it.
    QImage late(370, 370, QImage::Format_RGBA8888);
    late.fill(Qt::green);
    emit editor->engineObserver()->image(QString(), late);
    // Neither the material nor the viewer may take the image, or blue would carry a picture
    // rendered for red.
    EXPECT_EQ(previewOf(blue).input("buf").asBuffer().count, 0u);
    EXPECT_TRUE(editor->previewViewer()->image().isNull());
}

TEST_F(MaterialEditorScene, ResetAndForeignCamerasGiveThePreviewFilesCamera) {
    show("red");
    ASSERT_TRUE(renderPreview());
    editor->startStopRender();
    hl::korvel_sdk::Scene preview = editor->previewEngine().scene();
    const Mat4 original = cameraXform(preview).asMat4();
    Mat4 moved = original;
    moved(3, 1) += 1.0;
    cameraXform(preview) = moved;
    // Copies the moved camera into the material, which gives the reset something to remove.
    editor->syncPreviewCamera();
    ASSERT_TRUE(previewOf(red).hasInput(hl::String("xform")));

    bool accepted = false;
    // The last argument is passed by reference and reports back whether the editor handled the
    // key.
    emit editor->previewViewer()->keyPressed(Qt::Key_R, false, false, false, accepted);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(previewOf(red).hasInput(hl::String("xform")));
    EXPECT_FALSE(previewOf(red).hasInput(hl::String("focusDist")));
    EXPECT_EQ(cameraXform(preview).asMat4()(3, 1), original(3, 1));

    // Moves the camera away again, so the final check can hold only if applyPreviewCamera really
    // puts the file's own camera back.
    cameraXform(preview) = moved;
    editor->syncPreviewCamera();
    // The stored matrix is still there, but it now claims to come from another preview file and
    // must not be used.
    previewOf(red).input("scene") = hl::String("another-preview.ksx");
    editor->applyPreviewCamera();
    EXPECT_EQ(cameraXform(preview).asMat4()(3, 1), original(3, 1));
}

TEST_F(MaterialEditorScene, StoredThumbnailsDecodeOrCountAsMissing) {
    show("red");
    const std::vector<uint8_t> bytes = storeThumbnail(previewOf(red), 370, 370, 370 * 370);
    editor->showStoredPreview(true);
    const QImage shown = editor->previewViewer()->image();
    ASSERT_EQ(shown.size(), QSize(370, 370));
    // A row takes 370 * 3 = 1110 bytes, which is not a multiple of four, while QImage pads its own
    // rows to four. A decoder that ignored this would be right in row 0 and drift by two bytes
    // with each further row, hence the samples further down.
    for (int y : {0, 1, 200, 369}) {
        for (int x : {0, 3, 369}) {
            const size_t at = (size_t(y) * 370 + size_t(x)) * 3;
            EXPECT_EQ(shown.pixel(x, y), qRgb(bytes[at], bytes[at + 1], bytes[at + 2])) << x << "," << y;
        }
    }

    struct Broken {
        uint64_t width, height, count;
    };
    // The first two claim 136900 and 1000000 pixels but hold 1000, and the third has no width.
    // Each must clear the viewer rather than read past the buffer or leave the previous image
    // standing.
    for (const Broken& b : {Broken{370, 370, 1000}, Broken{1000000, 1, 1000}, Broken{0, 370, 370}}) {
        storeThumbnail(previewOf(red), b.width, b.height, b.count);
        editor->showStoredPreview(true);
        EXPECT_TRUE(editor->previewViewer()->image().isNull()) << b.width << "x" << b.height;
    }
}

TEST_F(MaterialEditorScene, ThumbnailAndCameraSurviveTheSceneFile) {
    show("red");
    ASSERT_TRUE(renderPreview());
    editor->startStopRender();
    // Puts the camera into the material before writing, as the "xform" check after the reload
    // expects it in the file.
    editor->syncPreviewCamera();
    const QString path = tempPath("material_editor_thumbnail.ksx");
    ASSERT_TRUE(scene.write(hl::String(path.toUtf8().constData())));

    hl::korvel_sdk::Scene reread;
    ASSERT_TRUE(reread.loadDefs(hl::String()));
    ASSERT_FALSE(reread.read(hl::String(path.toUtf8().constData())).isNull());
    ASSERT_TRUE(ctx.engineHandle.loadScene(reread));
    editor->setScene(reread);
    // Selects by name, because the fixture's red belongs to the old scene.
    editor->nodesSelected(hl::StringVector{hl::String("red")}, hl::String("nodelist"));
    ASSERT_FALSE(editor->material().isNull());
    EXPECT_TRUE(editor->material().input("preview").hasInput(hl::String("xform")));
    EXPECT_EQ(editor->previewViewer()->image().size(), QSize(370, 370));
    // With the engine idle, the image just checked must come from the file and not from a new
    // render.
    EXPECT_FALSE(editor->previewEngine().running());
}

}  // namespace
}  // namespace korvel_gui_test

namespace korvel_gui_test {
namespace {

/// The preview settings' "colorSpace" after a start, with the main scene's one connected to a
/// file texture of the given name.
hl::korvel_sdk::Output syncedColorSpace(hl::gui::MaterialEditor& editor,
                                        hl::korvel_sdk::Scene scene, const char* textureName) {
    hl::korvel_sdk::Node source = scene.createNode("fileTexture", textureName, textureName);
    EXPECT_TRUE(scene.settings(true).input("colorSpace").connect(source.output("outColorSpace")));
    editor.nodesSelected(hl::StringVector{hl::String("blue")}, hl::String("nodelist"));
    // The first call starts the preview, which takes over the main scene's settings, and the
    // second stops it. The connection is read afterwards from the preview's own scene.
    editor.startStopRender();
    editor.startStopRender();
    return editor.previewEngine().scene().settings(false).input("colorSpace").output();
}

}  // namespace

TEST_F(MaterialEditorScene, SyncedSettingTakesTheSameNamedPreviewNodeOrAClone) {
    // The preview file has a texture of that name: its own output is used.
    const hl::korvel_sdk::Output own = syncedColorSpace(*editor, scene, "sphereTexture");
    ASSERT_FALSE(own.node().isNull());
    EXPECT_EQ(std::string(own.node().id().buf()), "sphereTexture");
    EXPECT_EQ(std::string(own.name().buf()), "outColorSpace");
    // Both scenes hold a node of this name, so the name alone would not show which of them is
    // connected.
    EXPECT_EQ(own.node().scene(), editor->previewEngine().scene());
    // The node made in the main scene was never given a file, so this value shows that the
    // preview's own texture was kept as it was.
    EXPECT_EQ(std::string(own.node().input("file").asString().buf()), "sphere");
}

TEST_F(MaterialEditorScene, SyncedSettingWithoutANodeOfItsNameIsCloned) {
    const hl::korvel_sdk::Output cloned = syncedColorSpace(*editor, scene, "gradeTexture");
    ASSERT_FALSE(cloned.node().isNull());
    EXPECT_TRUE(cloned.node().isTypeOf(hl::String("fileTexture")));
    // The clone must live in the preview scene and not link across to the main one.
    EXPECT_EQ(cloned.node().scene(), editor->previewEngine().scene());
    EXPECT_EQ(std::string(cloned.name().buf()), "outColorSpace");
}

TEST_F(MaterialEditorScene, AStoredThumbnailIsShownUntilAnInputIsEdited) {
    show("red");
    ASSERT_TRUE(renderPreview());
    show("blue");
    ASSERT_TRUE(editor->previewEngine().running()) << "blue has no thumbnail yet";
    show("red");
    // The engine is still busy with blue when red returns, so the test waits for it to stop.
    EXPECT_TRUE(waitUntil([&] { return !editor->previewEngine().running(); }));
    EXPECT_EQ(editor->previewViewer()->image().size(), QSize(370, 370));
    // An edit makes the stored picture out of date, so rendering starts again without a press of
    // the button.
    red.input("reflectance").disconnect();
    EXPECT_TRUE(waitUntil([&] { return editor->previewEngine().running(); }));
}

}  // namespace korvel_gui_test

namespace korvel_gui_test {

TEST_F(MaterialEditorScene, RelatedButtonsKeepThePreviewAndRemovingTheMaterialStopsIt) {
    show("red");
    ASSERT_TRUE(renderPreview());
    // Action 0 stands for red itself and action 1 for its texture. Showing the texture changes the
    // node but not the material.
    editor->relatedToolBar()->actions()[1]->trigger();
    ASSERT_EQ(editor->node(), texture);
    EXPECT_TRUE(editor->previewEngine().running()) << "the same material keeps rendering";

    // The removed material is the one being rendered, so the engine, the viewer and the selection
    // all have to let go of it.
    ASSERT_TRUE(scene.removeNode(red));
    EXPECT_TRUE(waitUntil([&] { return !editor->previewEngine().running(); }));
    EXPECT_TRUE(editor->previewViewer()->image().isNull());
    EXPECT_TRUE(editor->material().isNull());
}

}  // namespace korvel_gui_test
