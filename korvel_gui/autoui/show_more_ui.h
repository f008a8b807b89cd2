#pragma once

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

class Expando;

/// Stands after the first elements of a long node array; its "show more" link makes the group
/// show every element.
class ShowMoreUI : public AttrUI {
    Q_OBJECT

public:
    /// `group` is the row's parent.
    ShowMoreUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
               SelectionHistory* history, Expando* group);

    void update() override {}
    QLabel* showMoreLabel() const { return m_linkLabel; }

public slots:
    void linkActivated(const QString& link);

private:
    hl::korvel_sdk::Input m_arrayInput;
    Expando* m_group = nullptr;
    QLabel* m_linkLabel = nullptr;
};

}  // namespace hl::gui
