/*
 * Runs undo or redo through the application context, either one step from the button or several
 * from a drop-down list. Opening the menu rebuilds the list, hovering a row previews the range it
 * covers, and clicking it closes the menu and runs that many steps. The row number is the only
 * link between an entry and its step count, so the list order must match the order in which steps
 * are run.
 */
#include "korvel_gui/controls/undo_tool_button.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QWidgetAction>

#include "korvel_gui/windows/app_ctx.h"

namespace hl::gui {

UndoToolButton::UndoToolButton(AppCtx* ctx, bool isRedo, QWidget* parent)
    : QToolButton(parent), m_ctx(ctx), m_isRedo(isRedo) {
    setFixedWidth(75);

    // The drop-down's content: the list over a one-line summary, in a menu of the button's.
    m_grid = new QGridLayout;
    m_popup = new QWidget(this);
    m_summary = new QLabel(m_popup);
    m_list = new QListWidget(m_popup);
    m_menu = new QMenu(this);
    // The action takes ownership of the popup once it becomes its default widget below.
    m_popupAction = new QWidgetAction(m_menu);

    m_popup->setLayout(m_grid);
    m_popup->setContentsMargins(0, 0, 0, 0);
    m_popup->setStyleSheet(QStringLiteral("margin:0;padding:0;"));
    m_summary->setMargin(0);
    m_summary->setStyleSheet(QStringLiteral("margin:0;padding:4px;background-color:#30000000;"));
    m_list->setMouseTracking(true);  // hovering emits itemEntered
    m_list->setStyleSheet(QStringLiteral("margin:0;padding:0"));
    m_list->setObjectName(QStringLiteral("UndoList"));
    m_list->setSpacing(0);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setAlternatingRowColors(true);
    m_list->setMinimumWidth(300);
    m_list->setMinimumHeight(200);
    m_list->setTextElideMode(Qt::ElideRight);
    // Lets previewItem() keep a whole run of rows selected at the same time.
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(m_list, 0, 0);
    m_grid->addWidget(m_summary, 1, 0);

    m_popupAction->setDefaultWidget(m_popup);
    m_menu->addAction(m_popupAction);
    setMenu(m_menu);
    // In this mode the main area emits clicked, while the arrow part opens the menu.
    setPopupMode(QToolButton::MenuButtonPopup);

    const QString text = isRedo ? QStringLiteral("Redo") : QStringLiteral("Undo");
    setText(text);
    setToolTip(text);

    connect(this, &QToolButton::clicked, this, [this] { run(1); });
    // Filling on each opening means the list needs no notice when the history changes.
    connect(m_menu, &QMenu::aboutToShow, this, &UndoToolButton::fillList);
    connect(m_list, &QListWidget::itemEntered, this, &UndoToolButton::previewItem);
    connect(m_list, &QListWidget::itemClicked, this, &UndoToolButton::activateItem);
}

void UndoToolButton::run(uint64_t steps) {
    // Without a context the button stays usable but does nothing; fillList() shows an empty
    // history then.
    if (!m_ctx) return;
    if (m_isRedo) {
        m_ctx->redo(steps);
    } else {
        m_ctx->undo(steps);
    }
}

void UndoToolButton::fillList() {
    m_list->scrollToTop();
    m_list->clear();
    const hl::StringVector steps =
        !m_ctx ? hl::StringVector() : (m_isRedo ? m_ctx->redoList() : m_ctx->undoList());
    if (steps.empty()) {
        m_summary->setText(QStringLiteral("Nothing to %1.")
                               .arg(m_isRedo ? QStringLiteral("redo") : QStringLiteral("undo")));
        return;
    }
    // No row is hovered yet, so the count starts at zero until previewItem() replaces it.
    m_summary->setText(QStringLiteral("%1 %2 actions.")
                           .arg(m_isRedo ? QStringLiteral("Redo") : QStringLiteral("Undo"))
                           .arg(0));
    for (size_t i = 0; i < steps.size(); ++i) m_list->addItem(QString::fromUtf8(steps[i].buf()));
}

void UndoToolButton::previewItem(QListWidgetItem* item) {
    if (!item) return;
    const int row = m_list->row(item);
    // Rows count from 0: row 0 reads "Undo 1 action." and row 2 reads "Undo 3 actions."
    m_summary->setText(QStringLiteral("%1 %2 action%3.")
                           .arg(m_isRedo ? QStringLiteral("Redo") : QStringLiteral("Undo"))
                           .arg(row + 1)
                           .arg(row != 0 ? QStringLiteral("s") : QString()));
    // Sets each row both ways, so moving back up the list deselects the older entries again.
    for (int i = 0; i < m_list->count(); ++i) m_list->item(i)->setSelected(i <= row);
}

void UndoToolButton::activateItem(QListWidgetItem* item) {
    m_menu->close();
    if (!item) return;
    // Row 0 is one step, so row 4 runs five; the row is read before the steps run and can change
    // the history.
    run(uint64_t(m_list->row(item)) + 1);
}

}  // namespace hl::gui
