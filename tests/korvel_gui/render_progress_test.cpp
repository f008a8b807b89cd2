// The render progress bar: the completed width for fractions in and out of range, painted in
// the palette's colours, and which text it shows.
#include "korvel_gui/controls/render_progress.h"

#include <gtest/gtest.h>

#include <QPalette>
#include <QTest>

#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/test_app_ctx.h"

namespace {

using hl::gui::RenderProgress;
using hl::korvel_sdk::Progress;

/// A 200 x 20 bar over a dark grey with a mid-grey bar and a blue highlight.
struct ProgressBar : ::testing::Test {
    // Declared before the bar, which is given its address: members are built in this order and
    // destroyed in reverse, so the context outlives the bar.
    korvel_gui_test::TestAppCtx ctx;
    RenderProgress bar{&ctx};

    void SetUp() override {
        QPalette colours = bar.palette();
        colours.setColor(QPalette::Dark, QColor(10, 10, 10));
        colours.setColor(QPalette::Base, QColor(100, 100, 100));
        colours.setColor(QPalette::Highlight, QColor(0, 0, 255));
        bar.setPalette(colours);
        bar.resize(200, 20);
        bar.show();
        // A fatal failure here makes GoogleTest skip the test body, so no pixel is judged on a
        // window that never showed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
};

TEST_F(ProgressBar, TheFractionSetsTheTintedWidthWithinTheBar) {
    EXPECT_EQ(bar.objectName(), "RenderProgress");
    EXPECT_EQ(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    const QColor background(10, 10, 10);
    // The base at full opacity, the highlight over it at 0.35.
    const QColor tinted(65, 65, 154);
    // The expected tint is 100 * 0.65 = 65 for red and green and 100 * 0.65 + 255 * 0.35 = 154.25
    // for blue, so two steps per channel leave room for rounding in the blend.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    struct Case {
        double fraction;
        double width;
    };
    // On the 200 wide bar 0.5 gives 100, while 1.5 and -0.5 are held to the ends, 200 and 0.
    for (const Case& c : {Case{0, 0}, Case{0.5, 100}, Case{1, 200}, Case{1.5, 200},
                          Case{-0.5, 0}}) {
        SCOPED_TRACE(c.fraction);
        bar.setProgress(Progress("", c.fraction));
        EXPECT_DOUBLE_EQ(bar.completedWidth(), c.width);
        const QImage shot = bar.grab().toImage();
        if (c.fraction == 0.5) shot.save(korvel_gui_test::artifactPath("render_progress_half.png"));
        // 96 and 104 lie on either side of the half-way edge at 100 without touching it, and 3 and
        // 196 keep clear of the bar's ends. These are image pixels, which match widget coordinates
        // at a device pixel ratio of 1.
        for (int x : {3, 50, 96, 104, 150, 196}) {
            SCOPED_TRACE(x);
            const QColor seen = shot.pixelColor(x, 10);
            EXPECT_TRUE(near(seen, x < c.width ? tinted : background))
                << seen.red() << " " << seen.green() << " " << seen.blue();
        }
    }
}

TEST_F(ProgressBar, StartingUntilTheNextProgressAndTheProgressOwnTextWins) {
    EXPECT_EQ(bar.shownText(), "");
    // Taken before any progress is set, as the reference that the later grabs are compared with.
    const QImage empty = bar.grab().toImage();
    // Gives the bar a width of 80 first, so that the zero checked after reset() shows that the old
    // progress went.
    bar.setProgress(Progress("", 0.4));
    bar.reset();
    EXPECT_EQ(bar.shownText(), "Starting...");
    EXPECT_DOUBLE_EQ(bar.completedWidth(), 0) << "an empty bar";
    EXPECT_NE(bar.grab().toImage(), empty) << "the text is painted";
    bar.setProgress(Progress("", 0.4));
    EXPECT_EQ(bar.shownText(), "");

    // The same reset, but the starting text is taken back without a new progress: the bar must
    // then look exactly like the untouched one.
    bar.reset();
    bar.clearStarting();
    EXPECT_EQ(bar.shownText(), "");
    EXPECT_EQ(bar.grab().toImage(), empty);

    bar.setProgress("Loading textures", Progress("", 0.2));
    EXPECT_EQ(bar.shownText(), "Loading textures") << "the given text stands in";
    const Progress own("Sampling", 0.2);
    // The expected text is taken from toString() itself, so an empty one would let the checks
    // below pass without telling the two texts apart.
    ASSERT_FALSE(own.toString().isEmpty());
    bar.setProgress("Loading textures", own);
    EXPECT_EQ(bar.shownText(), QString::fromUtf8(own.toString().buf()));
    bar.setProgress(own);
    EXPECT_EQ(bar.shownText(), QString::fromUtf8(own.toString().buf()));
    bar.setProgress(Progress("", 0.2));
    EXPECT_EQ(bar.shownText(), "") << "the given text went with the last progress";
}

}  // namespace
