/*
 * Clears a panel's old rows and swaps the rebuilt panel into its scroll area; widgets die later
 * through the event loop, layout items at once.
 */
#include "korvel_gui/panels/panel_rebuild.h"

#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

namespace {

void retireWidget(QWidget* widget) {
    // findChildren() does not return the widget itself, so a row is tested on its own first.
    if (auto* row = qobject_cast<AttrUI*>(widget)) row->detach();
    for (AttrUI* row : widget->findChildren<AttrUI*>()) row->detach();
    widget->hide();
    widget->deleteLater();
}

}  // namespace

void retireLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            retireLayout(inner);
            // A nested layout is its own layout item, so deleting `item` as well would free it
            // twice.
            delete inner;
            continue;
        }
        if (QWidget* widget = item->widget()) retireWidget(widget);
        delete item;
    }
}

void placeRebuiltPanel(QScrollArea* area, QWidget* panel, QGridLayout* grid, bool sameNode,
                       int keptValue) {
    // Taken out first because setWidget() deletes the widget it replaces immediately.
    if (QWidget* previous = area->takeWidget(); previous && previous != panel)
        previous->deleteLater();
    area->setWidget(panel);
    QScrollBar* bar = area->verticalScrollBar();
    if (!sameNode) {
        bar->setValue(0);
        return;
    }
    // The bar's range follows the new panel's height only once the layout has run.
    grid->activate();
    panel->adjustSize();
    bar->setValue(keptValue);
}

}  // namespace hl::gui
