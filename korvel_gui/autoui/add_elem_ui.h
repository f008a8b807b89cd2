#pragma once

#include <QPoint>

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

/// The last row of an array's group: the "add element" link. An array of values gains an
/// element and the editor rebuilds its panel; an array of node references offers the node menu.
class AddElemUI : public AttrUI {
    Q_OBJECT

public:
    /// `parent` is the array's group, into which new element rows go.
    AddElemUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
              SelectionHistory* history, QWidget* parent);

    void update() override;
    QLabel* addLink() const { return m_addLink; }
    /// Where the node menu opens, in global coordinates.
    QPoint menuPosition() const;

public slots:
    void linkActivated(const QString& link);
    void clear();
    void browse();

private:
    void resetLink();
    void onNodeChosen(hl::korvel_sdk::Node node, bool created);

    QWidget* m_container = nullptr;
    QLabel* m_addLink = nullptr;
};

}  // namespace hl::gui
