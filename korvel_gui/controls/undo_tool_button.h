#pragma once

#include <QToolButton>

class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QWidgetAction;

namespace hl::gui {

class AppCtx;

/// The tool bar's undo button (or, with `isRedo`, its redo button). A click takes back one
/// step; the drop-down lists the steps newest first, hovering an entry selects it with every
/// newer one and says how many a click on it takes back. GUI thread only.
class UndoToolButton : public QToolButton {
    Q_OBJECT

public:
    UndoToolButton(AppCtx* ctx, bool isRedo, QWidget* parent = nullptr);

    bool isRedo() const { return m_isRedo; }
    QListWidget* list() const { return m_list; }
    QLabel* summary() const { return m_summary; }
    QMenu* dropDown() const { return m_menu; }

private:
    void fillList();
    void previewItem(QListWidgetItem* item);
    void activateItem(QListWidgetItem* item);
    void run(uint64_t steps);

    AppCtx* m_ctx = nullptr;
    bool m_isRedo = false;
    QGridLayout* m_grid = nullptr;
    QWidget* m_popup = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_summary = nullptr;
    QMenu* m_menu = nullptr;
    QWidgetAction* m_popupAction = nullptr;
};

}  // namespace hl::gui
