#include "korvel_gui/windows/dark_style.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QStyleFactory>

#include "korvel_gui/windows/resources.h"

namespace {

// A proxy owns its base style (it becomes the base's parent), so each style gets a Fusion of
// its own: one base shared by several proxies would die with the first of them.
QStyle* newFusion() {
    hl::gui::initResources();
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

}  // namespace

DarkStyle::DarkStyle() : QProxyStyle(newFusion()) {}

DarkStyle::~DarkStyle() = default;

void DarkStyle::polish(QPalette& palette) {
    const QColor dark(33, 33, 33);
    const QColor light(255, 255, 255);
    // Disabled text is clearly dimmer than enabled text, yet still seen on the dark grounds.
    const QBrush disabledText(light.darker(200));
    palette.setColor(QPalette::Window, dark.lighter(120));
    palette.setColor(QPalette::WindowText, light.darker(120));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, disabledText);
    // Tool bar and menu bar labels and buttons draw with these: Fusion's black text and light
    // buttons would leave them unreadable on the dark window.
    palette.setColor(QPalette::Button, dark.lighter(150));
    palette.setColor(QPalette::ButtonText, light.darker(120));
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::ToolTipBase, dark.lighter(120));
    palette.setColor(QPalette::ToolTipText, light.darker(125));
    palette.setColor(QPalette::Text, light.darker(140));
    palette.setBrush(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Shadow, dark.darker(150));
    palette.setColor(QPalette::Dark, dark.darker(120));
    palette.setColor(QPalette::Base, dark.lighter(150));
    palette.setColor(QPalette::AlternateBase, dark.lighter(175));
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(42, 130, 218));
    palette.setColor(QPalette::Highlight, QColor(0, 104, 180, 180));
}

void DarkStyle::polish(QApplication* app) {
    if (!app) return;
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);

    QFile sheet(QStringLiteral(":/darkstyle/darkstyle.qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    app->setStyleSheet(QString::fromLatin1(sheet.readAll()));
    sheet.close();
}

// Widgets keep the base style's own look; the style sheet does the rest.
void DarkStyle::polish(QWidget* /*widget*/) {}

int DarkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
    if (metric == PM_SmallIconSize) return 22;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int DarkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_EtchDisabledText:
            return 0;  // an etched entry stands out more than an enabled one on a dark menu
        case SH_Menu_SubMenuPopupDelay:
        case SH_Menu_SubMenuSloppyCloseTimeout:
            return 512;
        case SH_Menu_Scrollable:
        case SH_Menu_SloppySubMenus:
        case SH_Menu_FillScreenWithScroll:
        case SH_Menu_SubMenuUniDirection:
        case SH_Menu_SubMenuSloppySelectOtherActions:
        case SH_Menu_SubMenuResetWhenReenteringParent:
        case SH_Menu_SubMenuDontStartSloppyOnLeave:
            return 1;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}
