#pragma once

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

/// The row of a Node input: the referenced node as a link (which selects it, or with Ctrl
/// opens the node menu), a button that clears the reference and one that opens the node menu
/// to create, convert or assign a node. A created node is selected for editing.
class NodeUI : public AttrUI {
    Q_OBJECT

public:
    NodeUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
           SelectionHistory* history, QWidget* parent);

    void update() override;

    QLabel* nodeLabel() const { return m_nodeLabel; }
    QPushButton* nodeBrowseButton() const { return m_nodeBrowseButton; }
    QPushButton* nodeClearButton() const { return m_nodeClearButton; }
    /// Where the menu opened from the label goes, in global coordinates.
    QPoint labelMenuPosition() const;

public slots:
    void linkActivated(const QString& link);
    void nodeBrowse();
    void nodeClear();
    void clear();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateLink();
    void showNodeMenu();

    QLabel* m_nodeLabel = nullptr;
    QString m_nodeText;
    QPushButton* m_nodeBrowseButton = nullptr;
    QPushButton* m_nodeClearButton = nullptr;
};

}  // namespace hl::gui
