/*
 * Builds a row on an empty input, hides the parts the base row brings, and paints two lines in
 * their place.
 */
#include "korvel_gui/autoui/separator_ui.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace hl::gui {

SeparatorUI::SeparatorUI(INodeEditor* editor, AppCtx* ctx, SelectionHistory* history,
                         QWidget* parent)
    : AttrUI(editor, hl::korvel_sdk::Input(), ctx, history, parent) {
    setFixedHeight(7);
    finish();
    label()->hide();
    linkLabel()->hide();
    for (QPushButton* button : {browseButton(), clearButton(), prefsButton(), disableButton()})
        button->hide();
}

// The qualified call schedules a repaint; an unqualified one would call this method again without
// end.
void SeparatorUI::update() { QWidget::update(); }

void SeparatorUI::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0);
    const double w = width();
    // Integer division: the fixed height of 7 gives 3, so the dark line lies at y = 3 and the
    // light one at 4.
    const double mid = height() / 2;
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1.35, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(5.5, mid), QPointF(w, mid));
    painter.setPen(
        QPen(QColor(200, 200, 200, 25), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(6, mid + 1), QPointF(w - 0.5, mid + 1));
}

}  // namespace hl::gui
