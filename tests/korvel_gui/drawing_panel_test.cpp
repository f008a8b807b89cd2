// The drawing panel: its mode buttons, the material it keeps from the selection, and the texts
// its plain surface paints.
#include "korvel_gui/controls/drawing_panel.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using hl::gui::DrawingPanel;
using hl::gui::DrawingSurface;

/// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison is a bool, so a paint event adds 1 and any other type adds 0.
        paints += event->type() == QEvent::Paint;
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting.
        return false;
    }
};

/// Whether the image holds a pixel of that colour in the rectangle.
bool holds(const QImage& image, QRect rect, QColor colour) {
    // Both bounds are inclusive because QRect::right() is left + width - 1: QRect(20, 5, 300, 30)
    // scans x 20 to 319 and y 5 to 34. The image must cover the whole rectangle, and the match is
    // exact, so blended edge pixels of a glyph do not count.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

TEST(DrawingPanel, ModeButtonsAndTheMaterialItKeeps) {
    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    hl::korvel_sdk::Scene scene = render.engine.scene();
    DrawingPanel panel(render.engine);
    auto* layout = qobject_cast<QVBoxLayout*>(panel.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 3);
    EXPECT_EQ(layout->contentsMargins(), QMargins(3, 3, 3, 3));
    EXPECT_TRUE(panel.widgetResizable());
    EXPECT_EQ(panel.minimumHeight(), 20);
    // Three mode buttons take places 0 to 2, which leaves the view at 3.
    ASSERT_EQ(layout->count(), 4);
    EXPECT_EQ(layout->itemAt(3)->widget(), panel.view());
    EXPECT_TRUE(panel.view()->hasMouseTracking());
    EXPECT_TRUE(panel.view()->engine() == render.engine);

    panel.resize(300, 300);
    panel.show();
    // The panel is exposed before the counter is installed, which keeps the paints of its first
    // showing out of the count.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    PaintCounter counter;
    panel.view()->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i) {
        QPushButton* button = panel.modeButton(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Mode %1").arg(i));
        EXPECT_EQ(button->objectName(), "Button");
        EXPECT_FALSE(button->isFlat());
        EXPECT_EQ(layout->itemAt(i)->widget(), button);
    }
    panel.modeButton(2)->click();
    EXPECT_EQ(panel.view()->mode(), 2);
    panel.modeButton(1)->click();
    EXPECT_EQ(panel.view()->mode(), 1);
    // A repaint asked for with update() is only queued; without this call the zero below would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "a mode change does not repaint the view";

    panel.setScene(scene);
    EXPECT_TRUE(panel.view()->scene() == scene);
    const hl::korvel_sdk::Node grey = scene.findNode("grey");
    const hl::korvel_sdk::Node texture = scene.createNode("fileTexture", "tex", "");
    panel.nodesSelected({"ball"}, "nodelist");
    EXPECT_TRUE(panel.view()->material().isNull()) << "a sphere is no material";
    // Setting the scene and the first selection may have painted, so the count starts again here.
    counter.paints = 0;
    panel.nodesSelected({"grey", "ball"}, "");
    EXPECT_TRUE(panel.view()->material() == grey);
    // No events are processed between the call and this check, so the paint has to happen inside
    // nodesSelected itself.
    EXPECT_GT(counter.paints, 0) << "a new material repaints";
    // A texture, two further names and an empty selection: a selection that offers no material
    // leaves the last one in place.
    for (const hl::StringVector& other :
         {hl::StringVector{"tex"}, hl::StringVector{"ballXform"}, hl::StringVector{"nothing"},
          hl::StringVector()}) {
        panel.nodesSelected(other, "");
        EXPECT_TRUE(panel.view()->material() == grey) << "kept";
    }
    // Shows that "tex" was really created, so it was passed over for its type and not for being
    // absent.
    EXPECT_FALSE(texture.isNull());

    // The kept material belongs to the old scene, so it may not outlive the switch to an empty
    // one.
    panel.setScene(hl::korvel_sdk::Scene());
    EXPECT_TRUE(panel.view()->material().isNull()) << "a new scene clears it";
}

TEST(DrawingPanel, TheSurfacePaintsTheMaterialNameAndTheScatteringViewNothing) {
    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    DrawingSurface surface(render.engine);
    hl::gui::DrawingScattering scattering(render.engine);
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::black);
    // Red marks text drawn with the palette's pen; the grey 200 looked for below can then only
    // come from a colour the surface sets itself.
    colours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    QFont big = surface.font();
    // Large glyphs have strokes wide enough to leave pixels of the pure pen colour, which the
    // exact match in holds needs.
    big.setPixelSize(24);
    for (QWidget* w : {static_cast<QWidget*>(&surface), static_cast<QWidget*>(&scattering)}) {
        w->setPalette(colours);
        w->setFont(big);
        w->resize(400, 60);
    }
    // Resizing a hidden widget only marks the resize event as pending, so the hint is still empty;
    // grab() delivers the event before it renders.
    EXPECT_EQ(surface.sizeHint(), QSize(0, 0)) << "no resize seen yet";
    const QRect text(20, 5, 300, 30);

    QImage shot = surface.grab().toImage();
    EXPECT_EQ(surface.sizeHint(), QSize(400, 60)) << "the last size";
    EXPECT_EQ(surface.minimumSizeHint(), QSize(400, 60));
    EXPECT_TRUE(holds(shot, text, QColor(255, 0, 0))) << "the painter's default pen";
    EXPECT_FALSE(holds(shot, text, QColor(200, 200, 200)));

    for (DrawingSurface* s : {&surface, static_cast<DrawingSurface*>(&scattering)}) {
        // selectMaterial gets only names, so the scene to look them up in is set first.
        s->setScene(render.engine.scene());
        s->selectMaterial({"grey"});
        ASSERT_FALSE(s->material().isNull());
    }
    shot = surface.grab().toImage();
    shot.save(korvel_gui_test::artifactPath("drawing_surface.png"));
    EXPECT_TRUE(holds(shot, text, QColor(200, 200, 200)));
    EXPECT_FALSE(holds(shot, text, QColor(255, 0, 0)));

    // The scattering view holds the same material as the surface, so the lack of both text colours
    // is not due to an empty selection.
    shot = scattering.grab().toImage();
    EXPECT_FALSE(holds(shot, text, QColor(200, 200, 200)));
    EXPECT_FALSE(holds(shot, text, QColor(255, 0, 0)));
}

}  // namespace
