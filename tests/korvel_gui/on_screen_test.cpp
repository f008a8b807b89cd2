// What a user sees on a real X display: the styled form as a window grabbed from the screen,
// beside the image of a real render that reached the GUI through the engine bridge. Runs in
// the suite's second pass, on an Xvfb of its own.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <map>

#include "korvel_gui/windows/observers.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

/// The brightest pixel of the image inside the rectangle.
QRgb brightest(const QImage& image, const QRect& rect) {
    QRgb best = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (brightness(image.pixel(x, y)) > brightness(best)) best = image.pixel(x, y);
    return best;
}

/// The most frequent colour inside the rectangle other than `except`.
QRgb mostCommonOther(const QImage& image, const QRect& rect, QRgb except) {
    std::map<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) != except) ++counts[image.pixel(x, y)];
    QRgb best = except;
    int most = 0;
    for (const auto& [colour, n] : counts) {
        if (n > most) {
            most = n;
            best = colour;
        }
    }
    return best;
}

TEST(OnScreen, TheStyledFormAndARenderAsTheUserSeesThem) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    korvel_gui_test::AppStyleScope style;
    korvel_gui_test::StyledForm form;
    auto* view = new QLabel;
    view->setFixedSize(128, 128);
    form.layout->addRow(QStringLiteral("Render"), view);

    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    hl::gui::EngineObserver bridge;
    QImage rendered;
    bool stopped = false;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, view, [&](QString, QImage image) {
        rendered = image;
        view->setPixmap(QPixmap::fromImage(image.scaled(view->size())));
    });
    QObject::connect(&bridge, &hl::gui::EngineObserver::stopped, view,
                     [&](QString) { stopped = true; });
    ASSERT_TRUE(render.engine.subscribe(&bridge));
    ASSERT_TRUE(render.engine.start());
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return stopped && !rendered.isNull(); }));
    render.engine.unsubscribe(&bridge);

    form.widget.resize(360, 320);
    form.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.widget));
    QTest::qWait(200);  // let the window manager-less server settle the first paints
    const QImage shot = form.widget.screen()->grabWindow(form.widget.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(korvel_gui_test::tempPath("dark_form_screen.png"), "PNG"));

    const QColor window = QColor(33, 33, 33).lighter(120);
    EXPECT_EQ(shot.pixel(2, 2), window.rgb()) << "the Window background";

    // "AttrLabel" text: white at alpha 0xaa over the window colour, in the blocks' insides.
    const QRect labelRect(form.label->mapTo(&form.widget, QPoint(0, 0)), form.label->size());
    const QRgb text = mostCommonOther(shot, labelRect, window.rgb());
    const int expected = window.red() + (255 - window.red()) * 0xaa / 255;
    for (int channel : {qRed(text), qGreen(text), qBlue(text)}) EXPECT_NEAR(channel, expected, 3);

    const QRect viewRect(view->mapTo(&form.widget, QPoint(0, 0)), view->size());
    EXPECT_GT(brightness(brightest(shot, viewRect)), 60) << "the render is not all black";
    EXPECT_GT(brightness(brightest(rendered, rendered.rect())), 60);
}

}  // namespace
