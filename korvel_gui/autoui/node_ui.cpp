/*
 * Builds the row of an input that refers to a node: a link label followed by a clear and a browse
 * button. updateLink derives what they show from the input, and it runs on construction, update,
 * resize and clear. A click on the link either pushes the node's id into the selection history or
 * opens the node menu, which the browse button opens too. showNodeMenu asks sender() which widget
 * was used, so it has to be reached through a signal of one of the two.
 */
#include "korvel_gui/autoui/node_ui.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/node_menus.h"
#include "korvel_gui/windows/selection_history.h"

namespace hl::gui {

using hl::korvel_sdk::Node;

NodeUI::NodeUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
               SelectionHistory* history, QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    m_nodeLabel = new QLabel(this);
    m_nodeBrowseButton = new QPushButton(this);
    m_nodeClearButton = new QPushButton(this);
    setObjectName(QStringLiteral("NodeUI"));
    setMinimumHeight(rowHeight());

    m_nodeLabel->setObjectName(QStringLiteral("LinkLabel"));
    m_nodeLabel->setContentsMargins(0, 0, 0, 0);
    // With this policy Qt leaves a right click on the label to the parent, here the row itself.
    m_nodeLabel->setContextMenuPolicy(Qt::NoContextMenu);
    m_nodeLabel->setTextInteractionFlags(Qt::TextInteractionFlags(13));

    m_nodeClearButton->setFlat(true);
    m_nodeClearButton->setToolTip(QStringLiteral("Clear"));
    m_nodeClearButton->setStatusTip(QStringLiteral("Clear"));
    m_nodeClearButton->setCursor(Qt::PointingHandCursor);
    m_nodeClearButton->setObjectName(QStringLiteral("OutputClear"));
    m_nodeClearButton->setFocusPolicy(Qt::NoFocus);

    m_nodeBrowseButton->setFlat(true);
    m_nodeBrowseButton->setToolTip(QStringLiteral("Browse Nodes"));
    m_nodeBrowseButton->setStatusTip(QStringLiteral("Browse Nodes"));
    m_nodeBrowseButton->setCursor(Qt::PointingHandCursor);
    m_nodeBrowseButton->setObjectName(QStringLiteral("OutputBrowse"));
    m_nodeBrowseButton->setFocusPolicy(Qt::NoFocus);

    // The layout's item count serves as the column, and it grows with each call: with one item
    // already there, the three widgets take columns 1, 2 and 3.
    layout()->addWidget(m_nodeLabel, 0, layout()->count());
    layout()->addWidget(m_nodeClearButton, 0, layout()->count());
    layout()->addWidget(m_nodeBrowseButton, 0, layout()->count());

    updateLink();
    connect(m_nodeLabel, &QLabel::linkActivated, this, &NodeUI::linkActivated);
    // These string-based connections are matched at run time, so renaming nodeClear or nodeBrowse
    // still compiles but leaves the button without effect.
    connect(m_nodeClearButton, SIGNAL(clicked()), this, SLOT(nodeClear()));
    connect(m_nodeBrowseButton, SIGNAL(clicked()), this, SLOT(nodeBrowse()));
    finish();
}

// Overrides AttrUI's virtual and rereads the input; it is not the repaint request that
// QWidget::update() makes.
void NodeUI::update() { updateLink(); }

void NodeUI::resizeEvent(QResizeEvent* event) {
    AttrUI::resizeEvent(event);
    updateLink();
}

void NodeUI::updateLink() {
    const Node node = input().asNode(false, nullptr);
    const QString id = node ? toQString(node.id()) : QString();
    const QString displayName = node ? toQString(node.displayName()) : QString();
    // The name is cut in the middle, so its start and end stay readable. A label 120 pixels wide
    // gives the text 112.
    const QString text =
        id.isEmpty() ? QStringLiteral("select node")
                     : m_nodeLabel->fontMetrics().elidedText(displayName, Qt::ElideMiddle,
                                                             m_nodeLabel->width() - 8);
    m_nodeClearButton->setVisible(!id.isEmpty());
    if (text == m_nodeText) return;
    m_nodeText = text;
    QString status;
    if (id.isEmpty()) {
        m_nodeLabel->setText(
            QStringLiteral("<a href=\"node-browse\" style=\"color:goldenrod\">%1</a>").arg(text));
    } else {
        // The link target is the full id even when the visible name is cut; linkActivated receives
        // it as its argument.
        m_nodeLabel->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(id, text));
        status = displayName == id
                     ? QStringLiteral("Connected to %1").arg(displayName)
                     : QStringLiteral("Connected to %1 [%2]").arg(displayName, id);
    }
    m_nodeLabel->setToolTip(QString());
    m_nodeLabel->setStatusTip(status);
}

// Without a selection history a click does nothing, not even open the menu. linkActivated carries
// no mouse event, so the state of Ctrl is asked from the platform here.
void NodeUI::linkActivated(const QString& link) {
    if (!selectionHistory()) return;
    if ((QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) ||
        link == QStringLiteral("node-browse")) {
        showNodeMenu();
        return;
    }
    selectionHistory()->push(hl::String(link.toUtf8().constData()), hl::String("nodeui"));
}

void NodeUI::nodeBrowse() { showNodeMenu(); }

QPoint NodeUI::labelMenuPosition() const {
    return mapToGlobal(m_nodeLabel->pos() + QPoint(40, 15));
}

void NodeUI::showNodeMenu() {
    QObject* from = sender();
    if (from != m_nodeBrowseButton && from != m_nodeLabel) return;
    QMenu menu;
    SelectionHistory* history = selectionHistory();
    const hl::korvel_sdk::Scene scene = appCtx() ? appCtx()->scene() : input().node().scene(false);
    // Only a node the menu has just created is pushed into the history; assigning an existing one
    // leaves the selection alone.
    util::fillNodeMenu(&menu, scene, input(), false, [history](Node node, bool created) {
        if (created && history && node) history->push(node.id(), hl::String("nodeui"));
    });
    if (from == m_nodeBrowseButton) {
        // showMenu returns once the menu is closed. The menu lives on this stack frame, so the
        // button must let go of it before the function ends; a button that has a menu would also
        // open it by itself when pressed.
        m_nodeBrowseButton->setMenu(&menu);
        m_nodeBrowseButton->showMenu();
        m_nodeBrowseButton->setMenu(nullptr);
    } else {
        menu.move(labelMenuPosition());
        menu.exec();
    }
}

void NodeUI::nodeClear() { input().setNode(Node()); }

// Refreshes the link at once instead of waiting for a call of update().
void NodeUI::clear() {
    nodeClear();
    updateLink();
}

}  // namespace hl::gui
