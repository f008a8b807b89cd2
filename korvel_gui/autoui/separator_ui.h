#pragma once

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

/// A thin engraved line between groups of rows; it shows no value, label or button.
class SeparatorUI : public AttrUI {
    Q_OBJECT

public:
    SeparatorUI(INodeEditor* editor, AppCtx* ctx, SelectionHistory* history, QWidget* parent);

    void update() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace hl::gui
