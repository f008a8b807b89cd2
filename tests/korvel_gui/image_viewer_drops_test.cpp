// Drops on the render image during a real interactive render of the tiny scene: materials
// assigned to the object under the point, image files wired into its material (or into a new
// one), and the refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "korvel_gui/controls/image_viewer.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/tiny_render.h"
#include "tests/korvel_gui/support/viewer_support.h"

namespace {

using hl::gui::ImageViewer;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using korvel_gui_test::widgetPoint;

struct Drops : ::testing::Test {
    korvel_gui_test::TinyRender render;
    korvel_gui_test::ViewerCtx ctx;
    std::unique_ptr<ImageViewer> viewer;
    Scene scene;
    QPointF centre, corner;

    void SetUp() override {
        ASSERT_TRUE(render.loaded);
        ctx.engineHandle = render.engine;
        scene = render.engine.scene();
        render.engine.enableInteractiveMode();
        ASSERT_TRUE(render.engine.start());
        ASSERT_TRUE(ballUnderCentre());
        viewer = std::make_unique<ImageViewer>(&ctx, true, "beauty");
        viewer->resize(200, 200);
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        viewer->setScene(scene);
        QImage image(32, 32, QImage::Format_RGBA8888);
        image.fill(Qt::gray);
        viewer->setImage(image);
        centre = widgetPoint(*viewer, 16, 16);
        corner = widgetPoint(*viewer, 0, 0);
        korvel_gui_test::move(viewer.get(), centre);  // the mouse has been over the image
    }
    void TearDown() override {
        viewer.reset();
        render.engine.stop(true, false);
    }

    /// Waits until the engine's copies of the object and material under the centre pass
    /// `seen`. Edits reach the copies with a merge, and picks find nothing while one runs.
    bool engineSees(const std::function<bool(Node object, Node material)>& seen) {
        return korvel_gui_test::waitProcessing([&] {
            Node object, material;
            hl::String part;
            render.engine.pickInstanceAndMaterial(object, material, part, 16, 16);
            return !object.isNull() && seen(object, material);
        }, 60000);
    }
    bool ballUnderCentre() {
        return engineSees([](Node, Node) { return true; });
    }
    bool enters(const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent event(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(viewer.get(), &event);
        return event.isAccepted();
    }
    /// A whole drag: enter, then the drop at `at`; whether the drop was accepted.
    bool drop(const QString& text, QPointF at) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(viewer.get(), &event);
        return event.isAccepted();
    }
    /// A small PNG in the scene's folder; its path.
    QString writeImage(const char* name) {
        const QString path = QString::fromStdString((render.dir.path / name).string());
        QImage image(4, 4, QImage::Format_RGB888);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    static QString url(QString path) { return "file://" + path.replace(" ", "%20"); }
    Node ball() { return scene.findNode("ballXform"); }
    size_t count(const char* type) { return scene.nodes(hl::String(type), false).size(); }
};

TEST_F(Drops, AMaterialGoesToTheObjectUnderThePoint) {
    Node red = scene.createNode("lambert", "red", "");
    Node grey = scene.findNode("grey");
    ASSERT_TRUE(ballUnderCentre());
    EXPECT_TRUE(enters("KorvelMaterial|red"));
    EXPECT_TRUE(enters(url(writeImage("x.png"))));
    EXPECT_FALSE(enters("red"));
    // Files that are no image, a scene file above all, are left to the window.
    const std::string sceneFile = (render.dir.path / "scene.ksa").string();
    ASSERT_TRUE(std::filesystem::is_regular_file(sceneFile));
    EXPECT_FALSE(enters(url(QString::fromStdString(sceneFile))));
    EXPECT_FALSE(enters(url(QString::fromStdString((render.dir.path / "missing.png").string()))));

    EXPECT_TRUE(drop("KorvelMaterial|red", centre));
    EXPECT_TRUE(ball().input("material").asNode(false) == red);
    ASSERT_TRUE(engineSees([](Node, Node material) { return material.id() == "red"; }));

    // Nothing under the point, or no such material: accepted, nothing changes.
    EXPECT_TRUE(drop("KorvelMaterial|grey", corner));
    EXPECT_TRUE(drop("KorvelMaterial|noSuchMaterial", centre));
    EXPECT_TRUE(ball().input("material").asNode(false) == red);

    // Off the image, another text, or outside interactive rendering: refused.
    EXPECT_FALSE(drop("KorvelMaterial|grey", QPointF(2, 2)));
    EXPECT_FALSE(drop("grey", centre));
    render.engine.disableInteractiveMode();
    EXPECT_FALSE(enters("KorvelMaterial|grey"));
    EXPECT_FALSE(drop("KorvelMaterial|grey", centre));
    EXPECT_TRUE(ball().input("material").asNode(false) == red);
    EXPECT_FALSE(grey.isNull());
}

TEST_F(Drops, AnImageIsWiredIntoTheMaterialOnce) {
    const QString path = writeImage("tex.png");
    Node grey = scene.findNode("grey");
    ASSERT_FALSE(grey.hasInput("color")) << "the case of a material with reflectance only";

    EXPECT_TRUE(drop(url(path), centre));
    ASSERT_EQ(count("fileTexture"), 1u);
    Node texture = scene.nodes(hl::String("fileTexture"), false)[0];
    EXPECT_STREQ(texture.asPath().buf(), path.toUtf8().constData());
    hl::korvel_sdk::Input reflectance = grey.input("reflectance");
    ASSERT_TRUE(reflectance.connected());
    EXPECT_TRUE(reflectance.output().node() == texture);
    // The selection holds the scene's nodes.
    EXPECT_TRUE(ctx.pickedObject == ball());
    EXPECT_TRUE(ctx.pickedMaterial == grey);
    ASSERT_TRUE(engineSees(
        [](Node, Node material) { return material.input("reflectance").connected(); }));

    EXPECT_FALSE(drop(url(path), centre)) << "already wired to this file";
    EXPECT_EQ(count("fileTexture"), 1u);

    // An unreadable file is refused before any node is made.
    const QString broken = QString::fromStdString((render.dir.path / "broken.png").string());
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    EXPECT_FALSE(drop(url(broken), centre));
    EXPECT_FALSE(drop(url(QString::fromStdString((render.dir.path / "missing.png").string())),
                      centre));
    EXPECT_EQ(count("fileTexture"), 1u);
    EXPECT_TRUE(reflectance.output().node() == texture);

    // Off the image, or on the background: refused.
    EXPECT_FALSE(drop(url(path), QPointF(2, 2)));
    EXPECT_FALSE(drop(url(path), corner));

    // A path with a space, percent-encoded as file managers give it.
    const QString spaced = writeImage("a b.png");
    EXPECT_TRUE(drop(url(spaced), centre));
    ASSERT_EQ(count("fileTexture"), 2u);
    Node second = reflectance.output().node();
    EXPECT_FALSE(second == texture);
    EXPECT_STREQ(second.asPath().buf(), spaced.toUtf8().constData());
}

TEST_F(Drops, AnObjectWithoutMaterialGetsANewOneWithTheTexture) {
    const QString path = writeImage("tex.png");
    ASSERT_TRUE(ball().input("material").setNode(Node()));
    ASSERT_TRUE(engineSees([](Node, Node material) { return material.isNull(); }));
    const size_t materials = count("orenNayar");

    EXPECT_TRUE(drop(url(path), centre));
    ASSERT_EQ(count("fileTexture"), 1u);
    ASSERT_EQ(count("orenNayar"), materials + 1);
    Node material = ball().input("material").asNode(false);
    ASSERT_FALSE(material.isNull());
    EXPECT_STREQ(material.type().buf(), "orenNayar");
    Node texture = scene.nodes(hl::String("fileTexture"), false)[0];
    EXPECT_TRUE(material.input("reflectance").output().node() == texture);
    EXPECT_TRUE(ctx.pickedObject == ball()) << "the scene's object, not the engine's copy";
    EXPECT_TRUE(ctx.pickedMaterial == material);
    ASSERT_EQ(ctx.selection.size(), 2u);
    EXPECT_STREQ(ctx.selection[1].buf(), material.id().buf());

    // Again on a bare object with the same file: the texture is reused.
    ASSERT_TRUE(engineSees([](Node, Node picked) { return picked.type() == "orenNayar"; }));
    ASSERT_TRUE(ball().input("material").setNode(Node()));
    ASSERT_TRUE(engineSees([](Node, Node picked) { return picked.isNull(); }));
    EXPECT_TRUE(drop(url(path), centre));
    EXPECT_EQ(count("fileTexture"), 1u);
    EXPECT_EQ(count("orenNayar"), materials + 2);
    EXPECT_TRUE(ball().input("material").asNode(false).input("reflectance").output().node() ==
                texture);
}

}  // namespace
