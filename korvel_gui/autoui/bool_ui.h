#pragma once

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

class ToggleButton;

/// The row of a Bool input: a toggle switch; each toggle is one write.
class BoolUI : public AttrUI {
    Q_OBJECT

public:
    BoolUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
           SelectionHistory* history, QWidget* parent);

    void update() override;
    ToggleButton* toggle() const { return m_toggle; }

signals:
    void toggleChanged(bool value);

public slots:
    void toggleButtonToggled(bool value);

private:
    void showValue();

    ToggleButton* m_toggle = nullptr;
    bool m_updating = false;
};

}  // namespace hl::gui
