/*
 * Turns selections into a rebuilt attribute panel: a selection is pushed into the history, the
 * history reports it to onSelectionChanged, and that method clears the old panel, builds rows for
 * the new node and hands the finished panel to the scroll area. Scene events such as a conversion
 * or a changed link lead into the same rebuild, while a rename or a solver change updates the
 * header or some rows in place. During a rebuild m_attrsPanel and m_attrsGrid already point at the
 * next panel although the scroll area still holds the previous one.
 */
#include "korvel_gui/panels/node_editor.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include "korvel_gui/autoui/attr_ui.h"
#include "korvel_gui/autoui/enum_ui.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/panels/panel_rebuild.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/grab_scroll.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

// Accepts null because onSelectionChanged passes parentWidget() unchecked, and an editor shown as
// a window of its own has no parent.
void setUpdates(QWidget* widget, bool on) {
    if (widget) widget->setUpdatesEnabled(on);
}

}  // namespace

NodeEditor::NodeEditor(AppCtx* ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    m_mainGrid = new QGridLayout();
    m_toolBar = new QWidget(this);
    m_toolBarRow = new QHBoxLayout();
    m_tabsPanel = new QWidget(this);
    m_tabsRow = new QHBoxLayout();
    m_scrollArea = new QScrollArea(this);
    m_attrsPanel = new QWidget(m_scrollArea);
    m_attrsGrid = new QGridLayout(m_attrsPanel);
    m_iconLabel = new QLabel(this);
    m_typeLabel = new QLabel(this);
    m_nameEdit = new QLineEdit(this);
    m_undoButton = new QPushButton(this);
    m_redoButton = new QPushButton(this);
    setObjectName(QStringLiteral("NodeEditor"));
    m_toolBar->setObjectName(QStringLiteral("NodeEditorToolBar"));
    m_tabsPanel->setObjectName(QStringLiteral("NodeEditorTabsPanel"));
    m_iconLabel->setObjectName(QStringLiteral("IconLabel"));
    m_typeLabel->setObjectName(QStringLiteral("TypeLabel"));
    m_nameEdit->setObjectName(QStringLiteral("NameEdit"));
    m_undoButton->setObjectName(QStringLiteral("UndoSelection"));
    m_redoButton->setObjectName(QStringLiteral("RedoSelection"));

    // The grating preview draws in a scene of its own, so nothing of it reaches the user's.
    m_previewScene.loadDefs(hl::String("load-core-nodes-only"));
    // Kept for the editor's whole life: updateFilterPreview copies the shown filter's inputs into
    // this node by name, and draws nothing if it is null.
    m_previewNode = m_previewScene.createNode(hl::String("gratingFilter"), hl::String(),
                                              hl::String());

    setMinimumWidth(30);
    m_mainGrid->setSpacing(0);
    m_mainGrid->setContentsMargins(0, 0, 0, 0);
    setLayout(m_mainGrid);
    m_toolBarRow->setAlignment(Qt::AlignTop);
    m_toolBarRow->setContentsMargins(0, 0, 0, 0);
    m_toolBarRow->setSpacing(0);
    m_toolBar->setLayout(m_toolBarRow);
    m_tabsRow->setAlignment(Qt::AlignTop);
    m_tabsRow->setContentsMargins(2, 2, 2, 2);
    m_tabsRow->setSpacing(2);
    m_tabsPanel->setLayout(m_tabsRow);

    m_grabScroll = new GrabScroll(m_scrollArea);
    m_scrollArea->setWidget(m_attrsPanel);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);

    m_mainGrid->addWidget(m_toolBar, 0, 0);
    m_mainGrid->addWidget(m_tabsPanel, 1, 0);
    m_mainGrid->addWidget(m_scrollArea, 2, 0);

    QFont typeFont = m_typeLabel->font();
    typeFont.setPointSizeF(typeFont.pointSizeF() * 0.95);
    m_typeLabel->setFont(typeFont);
    connect(m_nameEdit, &QLineEdit::editingFinished, this, &NodeEditor::nameEdited);
    for (QPushButton* button : {m_undoButton, m_redoButton}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
    }
    m_toolBarRow->addWidget(m_iconLabel, 0, Qt::AlignLeft);
    m_toolBarRow->addWidget(m_typeLabel, 0, Qt::AlignLeft);
    m_toolBarRow->addWidget(m_nameEdit, 1);
    m_toolBarRow->addWidget(m_undoButton, 0, Qt::AlignRight);
    m_toolBarRow->addWidget(m_redoButton, 0, Qt::AlignRight);
    connect(m_undoButton, &QPushButton::clicked, this, &NodeEditor::undoSelection);
    connect(m_redoButton, &QPushButton::clicked, this, &NodeEditor::redoSelection);

    // Needs the two history buttons to exist, since makeAttrsPanel also sets their enabled state
    // and tool tips.
    makeAttrsPanel(true);
    m_history.addObserver(this);

    connect(&m_sceneObserver, &SceneObserver::nodeAdded, this, &NodeEditor::sceneNodeAdded);
    connect(&m_sceneObserver, &SceneObserver::nodeRemoved, this, &NodeEditor::sceneNodeRemoved);
    connect(&m_sceneObserver, &SceneObserver::nodeConverted, this,
            &NodeEditor::sceneNodeConverted);
    connect(&m_sceneObserver, &SceneObserver::inputChanged, this, &NodeEditor::sceneInputChanged);
}

// The node and the scene were given pointers to the editor and to m_sceneObserver, so both are
// unsubscribed before their handles are released and before the members are destroyed.
NodeEditor::~NodeEditor() {
    m_history.removeObserver(this);
    if (!m_node.isNull()) m_node.unsubscribe(this);
    m_scene.unsubscribe(&m_sceneObserver);
    m_scene = Scene();
    m_node = Node();
    // The handler filters the scroll area's events: it goes before the area does.
    delete m_grabScroll;
    m_grabScroll = nullptr;
}

// The two cases differ in who installs the panel. At construction it goes into the scroll area at
// once; later it is made hidden with updates off, and onSelectionChanged installs it after the
// rows are in.
void NodeEditor::makeAttrsPanel(bool atConstruction) {
    if (!atConstruction) {
        m_attrsPanel = new QWidget(m_scrollArea);
        m_attrsGrid = new QGridLayout(m_attrsPanel);
        m_attrsPanel->setUpdatesEnabled(false);
        m_attrsPanel->hide();
    } else {
        m_attrsPanel = new QWidget(m_scrollArea);
        m_attrsGrid = new QGridLayout(m_attrsPanel);
        m_scrollArea->setWidget(m_attrsPanel);  // deletes the constructor's first panel
    }
    m_attrsPanel->setObjectName(QStringLiteral("NodeEditorAttrsPanel"));
    m_attrsGrid->setAlignment(Qt::AlignTop);
    m_attrsGrid->setContentsMargins(0, 0, 0, 0);
    m_attrsGrid->setSpacing(0);
    m_attrsGrid->setColumnStretch(1, 1);
    // The buttons take their state whenever a panel is made, so the history must already be in its
    // new state when clear runs.
    m_undoButton->setEnabled(m_history.canUndo());
    m_redoButton->setEnabled(m_history.canRedo());
    m_undoButton->setToolTip(toQString(m_history.undoName()));
    m_redoButton->setToolTip(toQString(m_history.redoName()));
}

void NodeEditor::setScene(Scene scene) {
    // The history first, so that the new empty panel's back and forward buttons show it empty.
    m_history.clear();
    clear();
    m_scene.unsubscribe(&m_sceneObserver);
    m_scene = scene;
    m_scene.subscribe(&m_sceneObserver);
    // clear does not touch the header, which would otherwise go on naming the old scene's node.
    updateHeader();
}

// Because the panel follows the history, a selection dropped here does not change the panel
// either. The handlers for re-added and converted nodes come through here too, so they also have
// no effect while recording is off.
void NodeEditor::recordSelection(hl::String nodeName, hl::String context) {
    if (m_recording) m_history.push(nodeName, context);
}

void NodeEditor::recordSelection(hl::StringVector nodeNames, hl::String context) {
    if (m_recording) m_history.push(nodeNames, context);
}

void NodeEditor::refreshEnums() {
    // findChildren searches all levels and returns derived types as well, so the exact object name
    // narrows the result to the rows to refill.
    for (EnumUI* row : findChildren<EnumUI*>()) {
        if (row->objectName() == QStringLiteral("EnumUI")) row->populate(true);
    }
}

void NodeEditor::undoSelection() { m_history.undo(); }

void NodeEditor::redoSelection() { m_history.redo(); }

void NodeEditor::updateHeader() { fillHeader(); }

// Shows the first named node and ignores the rest. With node A shown, {A, B} returns early, but
// the same names sent as a refresh rebuild the panel. An empty list is ignored too, unless it is a
// refresh, which leaves an empty panel.
void NodeEditor::onSelectionChanged(hl::StringVector nodeNames, hl::String context) {
    const bool isRefresh = context == hl::String(selection_ctx::Refresh);
    if (nodeNames.empty() && !isRefresh) return;
    const Node next = nodeNames.empty() ? Node() : m_scene.findNode(nodeNames.front());
    if (next == m_node && !isRefresh) return;
    // Both values are read before clear and the panel swap: clear resets m_node, and the scroll
    // position belongs to the panel about to go.
    const Node old = m_node;
    const int scrollValue = m_scrollArea->verticalScrollBar()->value();

    QWidget* outer = parentWidget();
    setUpdates(outer, false);
    setUpdates(this, false);
    setUpdates(m_toolBar, false);
    setUpdates(m_tabsPanel, false);
    setUpdates(m_attrsPanel, false);

    clear();
    m_node = next;
    if (!m_node.isNull()) {
        // addRegionRow comes after buildNodePanel because it appends below the rows already in the
        // grid. A region that no camera links to takes the other branch and gets no such row.
        if (showCameraTabs()) {
            buildNodePanel();
            addRegionRow();
        } else {
            showSettingsTabs();
            buildNodePanel();
        }
        // Runs after clear has nulled the preview pointers and the rows are built, so the preview
        // group is created in the new grid, after them.
        if (m_node.isTypeOf(hl::String("gratingFilter"))) updateFilterPreview();
        m_node.subscribe(this);
    }

    setUpdates(m_toolBar, true);
    setUpdates(m_tabsPanel, true);
    // This is the new panel, which makeAttrsPanel created with updates off; the one switched off
    // above was the old panel.
    setUpdates(m_attrsPanel, true);
    setUpdates(this, true);
    setUpdates(outer, true);

    // The old panel may hold the row whose slot led here: it goes later, not now.
    if (QWidget* previous = m_scrollArea->takeWidget(); previous && previous != m_attrsPanel)
        previous->deleteLater();
    // setWidget deletes at once any other widget the area still holds, so takeWidget has to come
    // first. It also shows the panel, which was made hidden.
    m_scrollArea->setWidget(m_attrsPanel);
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    if (old == m_node && !m_node.isNull()) {
        // The bar's range follows the new panel's height only once the layout has run.
        m_attrsGrid->activate();
        m_attrsPanel->adjustSize();
        // A refresh of a panel scrolled to 300 returns to 300. The bar clamps the value, so a
        // panel that has become shorter ends at its bottom.
        bar->setValue(scrollValue);
    } else {
        bar->setValue(0);
    }
}

void NodeEditor::clear() {
    if (!m_node.isNull()) m_node.unsubscribe(this);
    if (m_attrsGrid) {
        // Deleting a layout does not delete the widgets in it, so the rows are retired while the
        // grid can still list them.
        retireLayout(m_attrsGrid);
        delete m_attrsGrid;
    }
    // A panel made by an earlier clear that never reached the scroll area.
    if (m_attrsPanel && m_attrsPanel != m_scrollArea->widget()) m_attrsPanel->deleteLater();
    // The preview widgets belonged to the retired panel; null pointers make updateFilterPreview
    // create new ones.
    m_previewLabel = nullptr;
    m_previewScroll = nullptr;
    m_previewGroup = nullptr;
    m_attrsGrid = nullptr;
    m_attrsPanel = nullptr;
    m_node = Node();
    makeAttrsPanel(false);
}

void NodeEditor::refresh() {
    // A refresh requested while one is running is dropped: a nested rebuild would replace the grid
    // that the outer one is still filling.
    if (m_refreshing) return;
    m_refreshing = true;
    refreshEditor(*this, *this);
    m_refreshing = false;
}

// Tests run from the narrowest update to the widest: header, solver or display rows, then a full
// rebuild for a changed link. A match higher up keeps the later tests from running.
void NodeEditor::sceneInputChanged(Input input) {
    const Node owner = input.node();
    if (owner.scene().inEventGroup()) return;
    const bool same = !m_node.isNull() && owner == m_node;
    const hl::String name = input.name();
    if (same && name == hl::String("name")) {
        updateHeader();
    } else if (same && m_node.isTypeOf(hl::String("beautyPass")) &&
               name == hl::String("solver")) {
        showSolverInputs();
    } else if (same && m_node.isTypeOf(hl::String("settings")) &&
               name == hl::String("displayImage")) {
        showDisplayInputs();
    } else if (same && input.isNode()) {
        // Members of a child list are edited in place; any other link changes the panel.
        if (input.parent().name() != hl::String("children")) refresh();
    } else if (!same || !input.isNode()) {
        // The owner can be a "path" node other than the shown one, so the header is refilled for
        // changes elsewhere in the scene too.
        if (owner.isTypeOf(hl::String("path"))) updateHeader();
    }
}

// Brings the panel back when its removed node returns, for example through undo. If "cam1" was
// shown and removed, adding "cam2" does nothing, while adding "cam1" selects it again, provided no
// other node is shown by then.
void NodeEditor::sceneNodeAdded(Node node) {
    if (!m_node.isNull() || m_removedName.isEmpty() || m_removedName != node.id()) return;
    const hl::String name = m_removedName;
    m_removedName = hl::String();
    recordSelection(hl::StringVector{name}, hl::String(selection_ctx::NodeList));
}

void NodeEditor::sceneNodeRemoved(Node node) {
    if (m_node.isNull() || node != m_node) return;
    // Read before clear, which empties m_node.
    m_removedName = m_node.id();
    clear();
    m_history.forgetCurrent();
    buildNodePanel();
}

void NodeEditor::sceneNodeConverted(Node from, Node to) {
    if (m_node.isNull() || from != m_node) return;
    m_removedName = m_node.id();
    recordSelection(hl::StringVector{to.id()}, hl::String(selection_ctx::NodeList));
}

void NodeEditor::nameEdited() {
    const QByteArray text = m_nameEdit->text().toUtf8();
    // editingFinished also fires when the field loses focus, so without this comparison merely
    // leaving the field would write the name again.
    if (m_node.isNull() || m_node.displayName() == hl::String(text.constData())) return;
    m_node.setDisplayName(hl::String(text.constData()));
}

// The queued call holds its own copy of the input, and with the editor as context object Qt drops
// the call if the editor is destroyed first.
void NodeEditor::onInputChanged(Input input) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, input] { previewInputChanged(input); }, Qt::QueuedConnection);
        return;
    }
    previewInputChanged(input);
}

void NodeEditor::previewInputChanged(Input input) {
    // Checked on arrival because the editor may have moved to another node while the call was
    // queued.
    if (m_node.isNull() || input.node() != m_node) return;
    if (m_node.isTypeOf(hl::String("gratingFilter"))) updateFilterPreview();
}

// Mouse releases that child widgets ignore travel up to here, so the side buttons work over much
// of the panel. Accepting the event stops it from travelling on to the parent, which could act on
// it a second time.
bool NodeEditor::event(QEvent* event) {
    bool walked = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        walked = mouse->button() == Qt::BackButton || mouse->button() == Qt::ForwardButton;
        if (mouse->button() == Qt::BackButton) m_history.undo();
        if (mouse->button() == Qt::ForwardButton) m_history.redo();
    }
    const bool handled = QWidget::event(event);
    if (!walked) return handled;
    // QWidget's own handler ignores the release; the editor has used it.
    event->accept();
    return true;
}

}  // namespace hl::gui
