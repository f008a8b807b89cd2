// The layout unit, the two scope guards, layout removal, contrast colours and number text.
#include "korvel_gui/windows/widget_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <stdexcept>
#include <vector>

#include "tests/korvel_gui/support/child_process.h"

namespace {

using hl::gui::HideWhileBusy;
using hl::gui::SuspendUpdates;
namespace util = hl::gui::util;

// In a fresh process: the unit follows the font it first meets and then stays.
TEST(BaseUnit, ChildIsMeasuredOnceFromTheApplicationFont) {
    // The unit is measured once per process, and another test may already have done so with a
    // different font. The body therefore runs only in a process started for it and is skipped in a
    // normal run.
    if (!korvel_gui_test::isChildRun("BaseUnit.ChildIsMeasuredOnceFromTheApplicationFont"))
        GTEST_SKIP() << "runs in a child process";
    QFont font = QApplication::font();
    font.setPointSize(11);
    QApplication::setFont(font);
    const double first = util::baseUnit();
    EXPECT_DOUBLE_EQ(first, 0.625 * QFontMetrics(QApplication::font()).height());
    EXPECT_GT(first, 0.0);
    // Three times the point size would give another font height, so an equal result means the
    // first measurement was kept.
    font.setPointSize(33);
    QApplication::setFont(font);
    EXPECT_DOUBLE_EQ(util::baseUnit(), first) << "computed once";
}

// The normal-run half: starts the test above by name in a child process and expects 0 back from
// it.
TEST(BaseUnit, IsMeasuredOnceFromTheApplicationFont) {
    EXPECT_EQ(
        korvel_gui_test::runChildTest("BaseUnit.ChildIsMeasuredOnceFromTheApplicationFont", {}), 0);
}

struct Guards : ::testing::Test {
    QWidget window;
    // Owned by the window through the parent link, so it is not deleted here.
    QWidget* child = new QWidget(&window);
};

TEST_F(Guards, SuspendUpdatesSwitchesTheWindowOffAndBackOnEveryExit) {
    {
        // The guard is given the child but must switch off the whole window; the child follows
        // because it lies inside.
        SuspendUpdates guard(child);
        EXPECT_FALSE(window.updatesEnabled());
        EXPECT_FALSE(child->updatesEnabled()) << "a child of a window without updates";
    }
    EXPECT_TRUE(window.updatesEnabled());

    auto early = [&](bool leave) {
        SuspendUpdates guard(child);
        if (leave) return;
        // FAIL() returns from the function it is in, which must therefore be void, as this lambda
        // is.
        FAIL() << "not reached";
    };
    early(true);
    EXPECT_TRUE(window.updatesEnabled()) << "early return";

    try {
        // Unwinding destroys the guard before the handler runs, so updates are back on by the time
        // the window is checked.
        SuspendUpdates guard(child);
        throw std::runtime_error("edit failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(window.updatesEnabled()) << "exception";
}

TEST_F(Guards, SuspendUpdatesFallsBackToTheWidgetOrDoesNothing) {
    QWidget lone;  // its own window
    window.setUpdatesEnabled(false);
    {
        // The window is off already: the guard leaves it and has nothing of its own to switch,
        // since the child follows its window.
        SuspendUpdates guard(child);
        EXPECT_FALSE(window.updatesEnabled());
    }
    EXPECT_FALSE(window.updatesEnabled()) << "a window that was off stays off";
    {
        // A widget without a parent is its own window, so the guard switches the widget itself.
        SuspendUpdates guard(&lone);
        EXPECT_FALSE(lone.updatesEnabled());
    }
    EXPECT_TRUE(lone.updatesEnabled());
    // Null must be accepted when the guard is built and again when it is destroyed at the end of
    // the test.
    SuspendUpdates none(nullptr);
}

TEST_F(Guards, HideWhileBusyHidesOnlyAVisibleWidget) {
    // The child becomes visible together with its window; without this the guard would have
    // nothing to hide.
    window.show();
    ASSERT_TRUE(child->isVisible());
    {
        HideWhileBusy guard(child);
        EXPECT_FALSE(child->isVisible());
    }
    EXPECT_TRUE(child->isVisible());

    try {
        HideWhileBusy guard(child);
        throw std::runtime_error("rebuild failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(child->isVisible()) << "exception";

    // The guard may only show again what it hid itself, so a widget hidden beforehand stays
    // hidden.
    child->hide();
    { HideWhileBusy guard(child); }
    EXPECT_FALSE(child->isVisible()) << "a hidden widget is not shown afterwards";
    HideWhileBusy none(nullptr);
}

TEST(ClearLayout, DeletesNestedLayoutsAndTheirWidgets) {
    QWidget host;
    auto* top = new QVBoxLayout(&host);
    auto* a = new QLabel(QStringLiteral("a"));
    top->addWidget(a);
    auto* row = new QHBoxLayout;
    auto* b = new QLabel(QStringLiteral("b"));
    row->addWidget(b);
    auto* inner = new QVBoxLayout;
    auto* c = new QLabel(QStringLiteral("c"));
    inner->addWidget(c);
    inner->addStretch();
    // "row" has no parent widget yet, so b and c become children of host only when row is added to
    // top below.
    row->addLayout(inner);
    top->addLayout(row);
    top->addSpacing(7);

    // A QPointer turns null when its object is destroyed, so deletion can be checked without
    // touching freed memory. The list holds the layouts as well as the labels.
    std::vector<QPointer<QObject>> all = {top, a, row, b, inner, c};
    util::clearLayout(top);
    // No event loop runs in between, so the objects must be deleted at once and not by
    // deleteLater().
    for (const QPointer<QObject>& object : all) EXPECT_TRUE(object.isNull());
    // The top layout itself goes too, which leaves the host free to take a new one.
    EXPECT_EQ(host.layout(), nullptr);
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
    util::clearLayout(nullptr);
}

TEST(ContrastColor, WhiteOnDarkAndBlackOnLight) {
    struct Row {
        QColor background;
        QColor text;
    };
    // The two greys place the switch from white to black text between 128 and 160. Blue and yellow
    // both have a channel at 255 yet need opposite text, so the strongest channel alone cannot
    // decide.
    const Row rows[] = {
        {QColor(128, 128, 128), Qt::white}, {QColor(160, 160, 160), Qt::black},
        {QColor(0, 0, 0), Qt::white},       {QColor(255, 255, 255), Qt::black},
        {QColor(0, 0, 255), Qt::white},     {QColor(255, 255, 0), Qt::black},
    };
    for (const Row& row : rows)
        EXPECT_EQ(util::contrastColor(row.background), row.text)
            << row.background.name().toStdString();
}

TEST(FormatNumber, DefaultLocaleWithoutGroupsAndRoundedHalvesAwayFromZero) {
    // A default-constructed QLocale takes on the current default, which is kept here to be put
    // back at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Row {
        double x;
        bool fixed;
        int decimals;
        const char* text;
    };
    // With fixed off the decimals are ignored: -2.5 with 3 decimals gives "-3". Halves go away
    // from zero, so 2.5 gives "3". A tiny negative such as -1e-13 must lose its minus sign, and
    // 1234567 gets no group separators.
    const Row rows[] = {
        {1e-13, true, 3, "0.000"},
        {-1e-13, true, 2, "0.00"},
        {2.5, false, 0, "3"},
        {-2.5, false, 3, "-3"},
        {0.49, false, 0, "0"},
        {1234567.891, true, 2, "1234567.89"},
        {1234567.0, false, 0, "1234567"},
        {0.125, true, 1, "0.1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(util::formatNumber(row.x, row.fixed, row.decimals).toStdString(), row.text)
            << row.x;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German writes a decimal comma; the thousands dot must still be absent.
    EXPECT_EQ(util::formatNumber(1234.5, true, 1).toStdString(), "1234,5");
    // The default locale is process-wide, so leaving German set would change number text in later
    // tests.
    QLocale::setDefault(previous);
}

}  // namespace
