/*
 * Ties a toggle button to a boolean input in both directions. A click reaches toggleButtonToggled,
 * which writes the input and then emits; code that moves the toggle sets m_updating first, so the
 * same slot returns without writing.
 */
#include "korvel_gui/autoui/bool_ui.h"

#include <QGridLayout>

#include "korvel_gui/controls/toggle_button.h"

namespace hl::gui {

using hl::korvel_sdk::Input;

BoolUI::BoolUI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
               QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    m_toggle = new ToggleButton(this);
    m_updating = true;
    layout()->addWidget(m_toggle, 0, layout()->count());
    connect(m_toggle, SIGNAL(toggled(bool)), this, SLOT(toggleButtonToggled(bool)));
    showValue();
    finish();
    m_updating = false;
}

void BoolUI::showValue() {
    const bool shown = showsValue();
    m_toggle->setVisible(shown);
    if (!shown) return;
    // Restored rather than cleared, so the call from the constructor leaves the flag true until
    // finish() has returned.
    const bool previous = m_updating;
    m_updating = true;
    m_toggle->setChecked(input().asBool(false, nullptr));
    m_updating = previous;
}

void BoolUI::update() { showValue(); }

void BoolUI::toggleButtonToggled(bool value) {
    if (m_updating) return;
    input().setBool(value);
    emit toggleChanged(value);
}

}  // namespace hl::gui
