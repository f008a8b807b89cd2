// Icons from SVG documents: the engine's pixmaps, the name lookup's order, and the one cache
// that node types and names share.
#include "korvel_gui/windows/icons.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <memory>

#include "korvel_sdk/scene.h"

namespace {

using hl::gui::iconForName;
using hl::gui::iconForNode;
using hl::gui::SvgIconEngine;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

// Converts to one pixel format so that two drawings can be compared with ==. An icon without a
// pixmap comes out as a null image.
QImage draw(const QIcon& icon, int size = 32, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(size, size), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The QIcon takes ownership of the engine. Going through draw() gives the reference image the same
// size and format as the icon under test.
QImage drawSvg(const hl::String& svg, int size = 32) {
    return draw(QIcon(new SvgIconEngine(svg)), size);
}

// One pixel with any alpha above zero is enough. A null image has no rows and so counts as blank.
bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}

struct GuiIcons : ::testing::Test {
    Scene scene;
    void SetUp() override { ASSERT_TRUE(scene.loadDefs(hl::String())); }
};

TEST_F(GuiIcons, ALambertNodeShowsItsOwnDrawing) {
    const Node lambert = scene.createNode("lambert", "", "");
    ASSERT_FALSE(lambert.isNull());
    const hl::String own = Scene::findSvg("lambert");
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(lambert.svgIcon(false), own) << "a node carries its definition's icon";
    const QImage shown = draw(iconForNode(lambert));
    EXPECT_TRUE(hasInk(shown));
    EXPECT_EQ(shown, drawSvg(own));
    EXPECT_NE(shown, drawSvg(Scene::findSvg("material"))) << "not its base's drawing";
    EXPECT_TRUE(draw(iconForNode(Node(nullptr))).isNull()) << "a null node: the empty icon";
}

TEST_F(GuiIcons, UnknownNamesGetTheMissingIconOnceCached) {
    // The flag starts at the opposite of the expected answer before each lookup, so a call that
    // left it unwritten would fail.
    bool found = true;
    const QIcon first = iconForName("noSuchIconAnywhere", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(draw(first), drawSvg(Scene::findSvg("missing")));
    found = true;
    const QIcon again = iconForName("noSuchIconAnywhere", &found);
    EXPECT_FALSE(found);
    // Copies of one QIcon share a cache key, while a second icon built from the same SVG would
    // have its own. Equal pixels alone would not show that the cache was used.
    EXPECT_EQ(again.cacheKey(), first.cacheKey()) << "the cached icon, no new search";

    found = false;
    const QIcon known = iconForName("sun", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(draw(known), drawSvg(Scene::findSvg("sun")));
}

TEST_F(GuiIcons, LookupFallsBackToLetterCaseAndToTheGreyResources) {
    bool found = false;
    EXPECT_EQ(draw(iconForName("SpotLIGHT", &found)), drawSvg(Scene::findSvg("spotLight")));
    EXPECT_TRUE(found) << "a built-in icon that differs only in letter case";

    found = false;
    const QImage grey = draw(iconForName("greyOnlyIcon", &found), 16);
    EXPECT_TRUE(found) << "a test resource in :/res/grey/ only";
    // qRgb sets alpha to 255, so the centre has to be opaque as well as grey.
    EXPECT_EQ(grey.pixel(8, 8), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(qAlpha(grey.pixel(1, 1)), 0);
}

// Tries both orders: sphere is asked for by name first, pointLight by node first. A second
// pointLight node then shows that the entry belongs to the type and not to one node.
TEST_F(GuiIcons, ANodeTypeAndANameShareOneEntry) {
    const QIcon byName = iconForName("sphere");
    EXPECT_EQ(iconForNode(scene.createNode("sphere", "", "")).cacheKey(), byName.cacheKey());
    const QIcon byNode = iconForNode(scene.createNode("pointLight", "", ""));
    EXPECT_EQ(iconForName("pointLight").cacheKey(), byNode.cacheKey());
    EXPECT_EQ(iconForNode(scene.createNode("pointLight", "", "")).cacheKey(), byNode.cacheKey());
}

TEST_F(GuiIcons, PixmapsAreTransparentAroundAndAlikeInEveryMode) {
    const QIcon icon = iconForName("lambert");
    for (int size : {16, 64}) {
        const QImage normal = draw(icon, size);
        ASSERT_EQ(normal.size(), QSize(size, size));
        EXPECT_TRUE(hasInk(normal));
        for (QPoint corner :
             {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(qAlpha(normal.pixel(corner)), 0) << size;
        // Both modes have to match the normal drawing exactly, without the greyed or tinted look
        // that Qt's stock pixmap icons take on.
        EXPECT_EQ(draw(icon, size, QIcon::Disabled), normal) << size;
        EXPECT_EQ(draw(icon, size, QIcon::Selected), normal) << size;
    }
    // The caller owns the clone. The engine it came from is a temporary that dies at the end of
    // this statement, so the clone must be able to draw without it.
    std::unique_ptr<QIconEngine> cloned(SvgIconEngine(Scene::findSvg("lambert")).clone());
    EXPECT_EQ(cloned->pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off)
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32),
              draw(icon, 16));
}

}  // namespace
