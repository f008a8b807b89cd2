// The application style: its palette over Fusion's, metrics and menu hints, the application font
// and style sheet, and what a small form looks like under it.
#include "korvel_gui/windows/dark_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <memory>
#include <set>
#include <utility>

#include "tests/korvel_gui/support/gui_test_util.h"

namespace {

const QColor kDark(33, 33, 33);
const QColor kLight(255, 255, 255);

// Returns an empty string when the resource can't be opened, so a caller has to check for that
// before comparing.
QString resourceSheet() {
    QFile sheet(QStringLiteral(":/darkstyle/darkstyle.qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    return QString::fromLatin1(sheet.readAll());
}

TEST(DarkStyle, PaletteSetsTheDarkRolesAndKeepsFusionForTheRest) {
    DarkStyle style;
    QPalette palette = style.standardPalette();
    // Polishing changes the palette in place, and it starts from the style's own standard palette.
    // Roles that polish() leaves alone thus keep what that palette gave them.
    style.polish(palette);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette base = fusion->standardPalette();

    struct Row {
        QPalette::ColorRole role;
        QColor all;       // every group
        QColor disabled;  // invalid: as `all`
    };
    const Row rows[] = {
        {QPalette::Window, kDark.lighter(120), {}},
        {QPalette::WindowText, kLight.darker(120), kLight.darker(200)},
        {QPalette::Button, kDark.lighter(150), {}},
        {QPalette::ButtonText, kLight.darker(120), kLight.darker(200)},
        {QPalette::ToolTipBase, kDark.lighter(120), {}},
        {QPalette::ToolTipText, kLight.darker(125), {}},
        {QPalette::Text, kLight.darker(140), kLight.darker(200)},
        {QPalette::Shadow, kDark.darker(150), {}},
        {QPalette::Dark, kDark.darker(120), {}},
        {QPalette::Base, kDark.lighter(150), {}},
        {QPalette::AlternateBase, kDark.lighter(175), {}},
        {QPalette::BrightText, QColor(Qt::red), {}},
        {QPalette::Link, QColor(42, 130, 218), {}},
        {QPalette::Highlight, QColor(0, 104, 180, 180), {}},
    };
    // Remembers the roles of the table, so that the second loop can compare exactly the remaining
    // ones with Fusion.
    std::set<int> set;
    for (const Row& row : rows) {
        set.insert(row.role);
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // The {} in a row is an invalid QColor and selects the common colour. Disabled
            // WindowText is therefore expected as kLight.darker(200), but disabled Window as
            // kDark.lighter(120), like the other two groups.
            const QColor expected =
                group == QPalette::Disabled && row.disabled.isValid() ? row.disabled : row.all;
            EXPECT_EQ(palette.color(group, row.role), expected)
                << "role " << row.role << " group " << group;
            // A colour comparison says nothing about the brush pattern, so that is checked
            // separately.
            EXPECT_EQ(palette.brush(group, row.role).style(), Qt::SolidPattern);
        }
    }
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        // NoRole is counted among the NColorRoles values but is no role to paint with, so it is
        // skipped.
        if (set.count(role) || role == QPalette::NoRole) continue;
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(palette.color(group, QPalette::ColorRole(role)),
                      base.color(group, QPalette::ColorRole(role)))
                << "role " << role << " group " << group << " keeps Fusion's colour";
        }
    }
}

TEST(DarkStyle, MetricsAndMenuHints) {
    DarkStyle style;
    // QStyleFactory::create() hands ownership to the caller, hence the unique_ptr. This instance
    // supplies the reference values for whatever DarkStyle does not change.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 22);
    for (QStyle::PixelMetric other :
         {QStyle::PM_ButtonMargin, QStyle::PM_LargeIconSize, QStyle::PM_ToolBarIconSize}) {
        EXPECT_EQ(style.pixelMetric(other), fusion->pixelMetric(other)) << other;
    }

    // The two 512 values are times in milliseconds; the remaining ones switch a behaviour on (1)
    // or off (0).
    const std::pair<QStyle::StyleHint, int> hints[] = {
        {QStyle::SH_Menu_SubMenuPopupDelay, 512},
        {QStyle::SH_Menu_SubMenuSloppyCloseTimeout, 512},
        {QStyle::SH_Menu_Scrollable, 1},
        {QStyle::SH_Menu_SloppySubMenus, 1},
        {QStyle::SH_Menu_FillScreenWithScroll, 1},
        {QStyle::SH_Menu_SubMenuUniDirection, 1},
        {QStyle::SH_Menu_SubMenuSloppySelectOtherActions, 1},
        {QStyle::SH_Menu_SubMenuResetWhenReenteringParent, 1},
        {QStyle::SH_Menu_SubMenuDontStartSloppyOnLeave, 1},
        {QStyle::SH_EtchDisabledText, 0},
    };
    for (const auto& [hint, value] : hints) EXPECT_EQ(style.styleHint(hint), value) << hint;
    // Hints outside the table have to give Fusion's answer, which shows that the override is
    // limited to the listed ones.
    for (QStyle::StyleHint other : {QStyle::SH_Menu_AllowActiveAndDisabled,
                                    QStyle::SH_ComboBox_Popup, QStyle::SH_ToolTip_WakeUpDelay}) {
        EXPECT_EQ(style.styleHint(other), fusion->styleHint(other)) << other;
    }
}

TEST(DarkStyle, ApplicationGetsTheTenPointFontAndTheResourceStyleSheet) {
    const QString sheet = resourceSheet();
    // Stops here if the sheet is empty: the comparison below would otherwise also succeed with two
    // empty strings.
    ASSERT_FALSE(sheet.isEmpty()) << "the style sheet is compiled in";
    EXPECT_TRUE(sheet.contains(QStringLiteral("AttrLabel")));
    korvel_gui_test::AppStyleScope scope;
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), kDark.lighter(120));
}

TEST(DarkStyle, AFormIsDrawnOnTheWindowColour) {
    // Declared before the form, so the form is created under the application style and destroyed
    // before the scope ends.
    korvel_gui_test::AppStyleScope scope;
    korvel_gui_test::StyledForm form;
    // grab() renders the widget into a pixmap, so the test needs no screenshot of the desktop.
    const QImage shot = form.widget.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString png = korvel_gui_test::tempPath("dark_form.png");
    EXPECT_TRUE(shot.save(png, "PNG")) << png.toStdString();
    // A pixel next to the corner shows the bare window background, away from the form's contents.
    EXPECT_EQ(shot.pixel(1, 1), kDark.lighter(120).rgb());
    // The alpha 0xaa is 170 of 255. The palette's own WindowText is an opaque grey, so this
    // translucent white can't have come from there.
    EXPECT_EQ(form.label->palette().color(QPalette::WindowText), QColor(255, 255, 255, 0xaa))
        << "the style sheet colours the label by its object name";
}

}  // namespace
