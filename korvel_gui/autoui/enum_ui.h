#pragma once

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

class EnumComboBox;

/// The row of an Int, UInt, Real or String input with an enumeration: a drop-down of the
/// items' labels; each choice is one write. A value the enumeration does not list shows as
/// its text followed by " (not found)".
class EnumUI : public AttrUI {
    Q_OBJECT

public:
    EnumUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
           SelectionHistory* history, QWidget* parent);

    void update() override;
    /// Refills the list from the enumeration, keeping the shown item. With `onlyColorSpace`
    /// only a row of an input named "colorSpace" does (after the colour configuration changed).
    void populate(bool onlyColorSpace);
    /// Selects the item of the input's value.
    void showValue();

    EnumComboBox* comboBox() const { return m_comboBox; }

signals:
    void currentIndexChanged(int value);

public slots:
    void comboBoxIndexChanged(int value);

private:
    EnumComboBox* m_comboBox = nullptr;
    bool m_updating = false;
};

}  // namespace hl::gui
