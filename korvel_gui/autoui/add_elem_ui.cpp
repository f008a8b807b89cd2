/*
 * Builds the row that grows an array and carries out the click on its link. The link leads to
 * browse(), which either appends an element and has the editor refresh, or opens a node menu whose
 * choice comes back through onNodeChosen(). For an existing node that method adds a row for the
 * array's last element to the group and moves this row behind it.
 */
#include "korvel_gui/autoui/add_elem_ui.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "korvel_gui/autoui/expando.h"
#include "korvel_gui/autoui/node_ui.h"
#include "korvel_gui/panels/node_editor_iface.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/node_menus.h"
#include "korvel_gui/windows/selection_history.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

AddElemUI::AddElemUI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
                     QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent), m_container(parent) {
    m_addLink = new QLabel(this);
    m_addLink->setObjectName(QStringLiteral("LinkLabel"));
    m_addLink->setContentsMargins(0, 0, 0, 0);
    m_addLink->setContextMenuPolicy(Qt::NoContextMenu);
    m_addLink->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                       Qt::LinksAccessibleByKeyboard);
    layout()->addWidget(m_addLink, 0, layout()->count());
    resetLink();
    connect(m_addLink, &QLabel::linkActivated, this, &AddElemUI::linkActivated);
    // finish() calls refreshLink(), which calls update() and so resetLink(); m_addLink must exist
    // by now.
    finish();
    setLabelText(QStringLiteral("[+]"));
    prefsButton()->hide();
}

void AddElemUI::resetLink() {
    m_addLink->setText(
        QStringLiteral("<a href=\"select-node\" style=\"color:goldenrod\">add element</a>"));
    m_addLink->setToolTip(QStringLiteral("Add a new array element."));
}

void AddElemUI::update() { resetLink(); }

void AddElemUI::clear() {
    Input array = input();
    array.setNode(Node());
    resetLink();
}

void AddElemUI::linkActivated(const QString& link) {
    if (!selectionHistory()) return;
    if ((QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) ||
        link == QLatin1String("select-node")) {
        browse();
        return;
    }
    selectionHistory()->push(hl::String(link.toUtf8().constData()), selection_ctx::AddElemUi);
}

QPoint AddElemUI::menuPosition() const { return mapToGlobal(m_addLink->pos() + QPoint(40, 15)); }

void AddElemUI::browse() {
    Input array = input();
    if (array.arrayType() != AttrType::Node) {
        array.appendElement();
        // The refresh may rebuild the panel this row belongs to, so nothing of the row is used
        // after it.
        if (editor()) editor()->refresh();
        return;
    }
    QMenu menu;
    util::fillNodeMenu(&menu, appCtx()->scene(), array, false,
                       [this](Node node, bool created) { onNodeChosen(node, created); });
    menu.move(menuPosition());
    menu.exec();
}

void AddElemUI::onNodeChosen(Node node, bool created) {
    // For a created node only the selection history is told; no row is built here.
    if (created) {
        if (selectionHistory()) selectionHistory()->push(node.id(), selection_ctx::AddElemUi);
        return;
    }
    Input array = input();
    auto* group = qobject_cast<Expando*>(m_container);
    // A row is inserted only for a non-empty "children" array inside an Expando. The chosen node
    // is taken to be the last element, index 2 of 3.
    if (array.name() != hl::String("children") || !group || array.inputCount() == 0) return;
    const Input element = array.input(array.inputCount() - 1);
    if (editor()) editor()->suspendUpdates();
    group->setUpdatesEnabled(false);
    group->hide();
    // Removing this row and adding it again after the new one keeps the link last: A, B, [+]
    // becomes A, B, C, [+].
    group->removeWidget(this);
    group->addWidget(new NodeUI(editor(), element, appCtx(), selectionHistory(), group));
    group->addWidget(this);
    group->show();
    group->setUpdatesEnabled(true);
    if (editor()) editor()->resumeUpdates();
}

}  // namespace hl::gui
