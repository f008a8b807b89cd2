// The texture preview over built-in textures: known texels, the remembered scale, what makes it
// recompute, and what it shows for odd nodes.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <cmath>
#include <string>
#include <vector>

#include "hl/log.h"
#include "korvel_gui/autoui/texture_preview.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/row_fixture.h"
#include "tests/korvel_gui/support/tiny_render.h"

using hl::gui::TexturePreview;
using hl::korvel_sdk::Node;

namespace korvel_gui_test {
namespace {

/// The error lines logged while it lives.
class PreviewErrors {
public:
    std::vector<std::string> lines;
    PreviewErrors() {
        hl::flushStartupMessages();  // else messages are kept back until someone flushes
        hl::subscribeLog(this, &collect);
    }
    ~PreviewErrors() { hl::unsubscribeLog(this); }

private:
    static void collect(void* key, hl::LogType type, const char* text) {
        if (type == hl::LogType::Error) static_cast<PreviewErrors*>(key)->lines.emplace_back(text);
    }
};

/// The 8-bit sRGB code of a linear value, from the sRGB transfer curve.
int srgbByte(double linear) {
    const double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return int(std::lround(255 * e));
}

class TexturePreviewTest : public RowFixture {
protected:
    TexturePreview* preview(Node node) { return new TexturePreview(node, &ctx, &host); }

    static QImage image(const TexturePreview* p) { return p->imageLabel()->pixmap().toImage(); }
    static QRgb pixel(const TexturePreview* p, int x, int y) { return image(p).pixel(x, y); }
};

TEST_F(TexturePreviewTest, CheckerShowsItsTwoColoursAtKnownTexels) {
    Node checker = make("checker", "board");
    TexturePreview* p = preview(checker);
    ASSERT_EQ(image(p).size(), QSize(340, 340));
    const int dark = srgbByte(0.2), light = srgbByte(0.8);
    // Scale 1: one repeat across, the quarters alternate.
    EXPECT_EQ(qRed(pixel(p, 85, 85)), dark);
    EXPECT_EQ(qRed(pixel(p, 255, 85)), light);
    EXPECT_EQ(qRed(pixel(p, 85, 255)), light);
    EXPECT_EQ(qRed(pixel(p, 255, 255)), dark);
    EXPECT_EQ(qAlpha(pixel(p, 255, 85)), 255);
    // Scale 2: the image covers half a repeat, all of it the first colour.
    p->setScale(2);
    EXPECT_EQ(qRed(pixel(p, 255, 85)), dark);
    EXPECT_EQ(qRed(pixel(p, 339, 339)), dark);
    // Scale 0.5: two repeats across.
    p->setScale(0.5);
    EXPECT_EQ(qRed(pixel(p, 40, 40)), dark);
    EXPECT_EQ(qRed(pixel(p, 130, 40)), light);
    EXPECT_EQ(qRed(pixel(p, 210, 40)), dark);
}

TEST_F(TexturePreviewTest, TexformShowsItsCoordinatesAsRedAndGreen) {
    TexturePreview* p = preview(make("texform", "place"));
    const QRgb middle = pixel(p, 170, 0);
    EXPECT_EQ(qRed(middle), 128);
    EXPECT_EQ(qGreen(middle), 0);
    EXPECT_EQ(qBlue(middle), 0);
    EXPECT_EQ(qGreen(pixel(p, 0, 170)), 128);
}

TEST_F(TexturePreviewTest, ScaleIsRememberedPerType) {
    TexturePreview* first = preview(make("grid", "g1"));
    first->scaleSlider()->setValue(3);
    emit first->scaleSlider()->changed(3);
    EXPECT_EQ(first->scale(), 3.0f);
    TexturePreview* second = preview(make("grid", "g2"));
    EXPECT_EQ(second->scale(), 3.0f);
    EXPECT_EQ(second->scaleSlider()->value(), 3.0);
    TexturePreview* other = preview(make("voronoi", "v1"));
    EXPECT_EQ(other->scale(), 1.0f);
}

TEST_F(TexturePreviewTest, RecomputesOnNodeEditsColorSpaceAndOncePerEventGroup) {
    Node settings = scene.settings(true);
    Node checker = make("checker", "watched");
    TexturePreview* p = preview(checker);
    int count = p->computeCount();
    ASSERT_TRUE(checker.input("invert").setBool(true));
    EXPECT_EQ(p->computeCount(), ++count);
    EXPECT_EQ(qRed(pixel(p, 85, 85)), srgbByte(0.8));

    ASSERT_TRUE(settings.input("iprScale").setReal(50));
    EXPECT_EQ(p->computeCount(), count) << "another settings input";
    ASSERT_TRUE(settings.input("colorSpace").setString("linear"));
    EXPECT_EQ(p->computeCount(), ++count);
    EXPECT_EQ(qRed(pixel(p, 85, 85)), 204) << "0.8 shown without the sRGB curve";

    // A connection made and taken away again reaches the preview's copy both times.
    Node twice = make("texform", "twice");
    ASSERT_TRUE(twice.input("repeat").setVec2({2, 2}));
    const QImage plain = image(p);
    ASSERT_TRUE(checker.input("uvCoord").connect(twice.output("outUV")));
    EXPECT_NE(image(p), plain);
    checker.input("uvCoord").disconnect();
    EXPECT_EQ(image(p), plain);
    count = p->computeCount();

    scene.pushEventGroup();
    ASSERT_TRUE(checker.input("color1").setRgba({1, 0, 0, 1}));
    ASSERT_TRUE(checker.input("color2").setRgba({0, 1, 0, 1}));
    ASSERT_TRUE(checker.input("invert").setBool(false));
    EXPECT_EQ(p->computeCount(), count);
    scene.popEventGroup();
    EXPECT_EQ(p->computeCount(), count + 1);
    EXPECT_EQ(pixel(p, 85, 85), qRgb(255, 0, 0));
}

TEST_F(TexturePreviewTest, OutOfRangeColoursClamp) {
    Node checker = make("checker", "bright");
    ASSERT_TRUE(checker.input("color1").setRgba({4, -1, 0.5, 1}));
    TexturePreview* p = preview(checker);
    const QRgb c = pixel(p, 85, 85);
    EXPECT_EQ(qRed(c), 255);
    EXPECT_EQ(qGreen(c), 0);
    EXPECT_EQ(qBlue(c), srgbByte(0.5));
}

TEST_F(TexturePreviewTest, OddNodesShowEmptyBlackOrThePreviousImage) {
    PreviewErrors errors;
    // No output: an empty pixmap.
    Node bare = make("checker", "bare");
    ASSERT_TRUE(bare.removeOutput("outColor"));
    EXPECT_TRUE(preview(bare)->imageLabel()->pixmap().isNull());

    // Scale 0: black, computed without failing.
    TexturePreview* zero = preview(make("checker", "zero"));
    zero->setScale(0);
    EXPECT_EQ(pixel(zero, 200, 200), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(zero, 0, 0), qRgb(0, 0, 0));
    // Negative scales mirror.
    zero->setScale(-1);
    EXPECT_EQ(qRed(pixel(zero, 85, 85)), srgbByte(0.2));
    EXPECT_TRUE(errors.lines.empty()) << errors.lines.front();

    // A type the preview cannot copy: the error, and the image before it stays.
    ASSERT_TRUE(scene.parseDefs(R"({"sketchTexture": {"bases": ["texture"], "outputs": {"outColor": {"type": "rgba"}}}})"));
    TexturePreview* failing = preview(make("sketchTexture", "sketch"));
    ASSERT_EQ(errors.lines.size(), 1u) << errors.lines.front();
    EXPECT_EQ(errors.lines[0], "Failed to generate texture preview.");
    EXPECT_EQ(image(failing).size(), QSize(340, 340));
    EXPECT_EQ(qAlpha(image(failing).pixel(10, 10)), 0) << "the cleared image stays";
}

// Edits of a texture in a scene that renders interactively: the preview readies only its own
// copies, so the render's update thread and the GUI never write the same node (the CI's
// ThreadSanitizer build runs this).
TEST(TexturePreviewRender, EditingACheckerDuringAnInteractiveRender) {
    TinyRender render;
    ASSERT_TRUE(render.loaded);
    TestAppCtx ctx;
    ctx.engineHandle = render.engine;
    hl::korvel_sdk::Scene scene = render.engine.scene();
    Node checker = scene.createNode("checker", "liveBoard", "");
    ASSERT_TRUE(checker);
    QWidget host;
    auto* p = new TexturePreview(checker, &ctx, &host);
    render.engine.enableInteractiveMode();
    ASSERT_TRUE(render.engine.start());
    ASSERT_TRUE(waitProcessing([&] { return render.engine.running(); }));
    // The ball's material takes the checker, so that its edits reach the render.
    ASSERT_TRUE(scene.findNode("grey").input("reflectance").connect(checker.output("outColor")));
    const int before = p->computeCount();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(checker.input("color1").setRgba({0.1 * i, 0.2, 0.3, 1}));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(p->computeCount(), before + 6);
    EXPECT_EQ(qRed(p->imageLabel()->pixmap().toImage().pixel(85, 85)), srgbByte(0.5));
    render.engine.stop(true, false);
    delete p;
}

}  // namespace
}  // namespace korvel_gui_test
