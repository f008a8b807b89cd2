// The developer node graph: the grid its boxes are laid out on, the rows a box has room for,
// the empty graph before a scene, and the highlight under the mouse.
#include "korvel_gui/panels/node_graph.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "korvel_sdk/attr_type.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/input_events.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace {

using hl::gui::NodeGraph;
using hl::korvel_sdk::Scene;

/// A scene holding exactly `count` nodes.
Scene sceneOf(uint64_t count) {
    // The loop tests the number of nodes in the scene and not its own passes, so nodes that a new
    // Scene brings along count towards the total. The index serves only to give each box a
    // different name.
    Scene scene;
    for (int i = 0; scene.nodes(hl::String(), false).size() < count; ++i) {
        EXPECT_FALSE(scene.createNode("xform", hl::String(("box" + std::to_string(i)).c_str()))
                         .isNull());
    }
    return scene;
}

TEST(NodeGraph, BoxesSitOnTheGridAndWrapAfterSixteen) {
    korvel_gui_test::TestAppCtx ctx;
    NodeGraph graph(&ctx);
    graph.setScene(sceneOf(17));
    ASSERT_EQ(graph.boxes().size(), 17);
    // A box is 100 wide with a title of 25 and a body of 155 below it, so the body starts at 30 +
    // 25 = 55.
    EXPECT_EQ(graph.boxes()[0].titleRect, QRect(30, 30, 100, 25));
    EXPECT_EQ(graph.boxes()[0].bodyRect, QRect(30, 55, 100, 155));
    // Columns are 130 apart, a box of 100 and a gap of 30, which puts the sixteenth at 30 + 15 *
    // 130 = 1980. The seventeenth starts a new line at 30 + 25 + 155 + 30 = 240.
    EXPECT_EQ(graph.boxes()[15].titleRect.topLeft(), QPoint(1980, 30));
    EXPECT_EQ(graph.boxes()[16].titleRect.topLeft(), QPoint(30, 240));
}

TEST(NodeGraph, ABoxShowsAtMostElevenRows) {
    korvel_gui_test::TestAppCtx ctx;
    Scene scene = sceneOf(0);
    hl::korvel_sdk::Node node = scene.createNode("misc", "many");
    ASSERT_FALSE(node.isNull());
    // Filling up by inputCount allows for inputs the node has from the start.
    while (node.inputCount() < 14) {
        ASSERT_FALSE(node.createInput(hl::String(("in" + std::to_string(node.inputCount())).c_str()),
                                      hl::korvel_sdk::AttrType::Real)
                         .isNull());
    }
    NodeGraph graph(&ctx);
    graph.setScene(scene);
    const hl::gui::NodeBox* many = nullptr;
    for (const auto& box : graph.boxes()) {
        if (box.node.name() == "many") many = &box;
    }
    ASSERT_NE(many, nullptr);
    // The box keeps all 14 rows and only visibleRows cuts them down. Eleven rows of 14 take 154 of
    // the body's 155 pixels, and a twelfth would need 168.
    EXPECT_EQ(many->rows.size(), 14);
    const QVector<QRect> rows = many->visibleRows();
    ASSERT_EQ(rows.size(), 11);
    // The 6 pixels on either side leave 100 - 12 = 88 for the row.
    EXPECT_EQ(rows[0], QRect(many->bodyRect.left() + 6, many->bodyRect.top(), 88, 14));
    EXPECT_LE(rows.back().bottom(), many->bodyRect.bottom());
}

TEST(NodeGraph, BeforeASceneOnlyBackgroundAndOverlay) {
    korvel_gui_test::TestAppCtx ctx;
    NodeGraph graph(&ctx);
    graph.resize(300, 200);
    const QImage shot = graph.grab().toImage();
    int other = 0;
    for (int y = 0; y < shot.height() - 40; ++y) {  // above the overlay's line
        // Counts the pixels that differ from the background colour, so a single stray one fails
        // the test.
        for (int x = 0; x < shot.width(); ++x) other += shot.pixelColor(x, y) != QColor(30, 30, 30);
    }
    EXPECT_EQ(other, 0);
    int text = 0;
    for (int y = shot.height() - 40; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) text += shot.pixelColor(x, y) != QColor(30, 30, 30);
    }
    EXPECT_GT(text, 0) << "the overlay's coordinates";
    EXPECT_TRUE(graph.boxes().isEmpty());
}

TEST(NodeGraph, TheHoverHighlightFollowsTheMouse) {
    korvel_gui_test::TestAppCtx ctx;
    NodeGraph graph(&ctx);
    graph.resize(2700, 800);
    graph.setScene(sceneOf(3));
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    (void)graph.grab();  // the first paint centres the content
    // Read after the first paint, because centring changes the transform. Points mapped earlier
    // would miss the boxes.
    const QTransform view = graph.viewTransform();
    // The rows begin 6 pixels inside a body, at x = 36 for the first box. The point at 35 lies
    // just left of them, where no row text can cover the body colour, and 165 is the same spot one
    // column on.
    const QPoint firstBody = view.map(QPointF(35, 200)).toPoint();
    const QPoint secondBody = view.map(QPointF(165, 200)).toPoint();

    korvel_gui_test::move(&graph, firstBody);
    QImage shot = graph.grab().toImage();
    EXPECT_EQ(shot.pixelColor(firstBody), QColor(50, 50, 50));
    EXPECT_EQ(shot.pixelColor(secondBody), QColor(40, 40, 40));
    // The hover position is in graph coordinates. Rounding the mouse position to whole pixels
    // accounts for the tolerance of 1.
    EXPECT_NEAR(graph.hover().x(), 35, 1);

    korvel_gui_test::move(&graph, secondBody);
    shot = graph.grab().toImage();
    EXPECT_EQ(shot.pixelColor(firstBody), QColor(40, 40, 40));
    EXPECT_EQ(shot.pixelColor(secondBody), QColor(50, 50, 50));
    shot.save(korvel_gui_test::artifactPath("node_graph.png"));

    // Qt reports one notch of an ordinary wheel as 120.
    korvel_gui_test::wheel(&graph, secondBody, 120);
    EXPECT_DOUBLE_EQ(graph.zoom(), 1.5) << "one notch zooms by 1.5";
}

}  // namespace
