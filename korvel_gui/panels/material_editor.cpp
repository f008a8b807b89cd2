/*
 * Edits one material beside a live preview: a header with its name, the preview, a bar of related
 * nodes and a scrolling attribute panel, stacked in one column. The editor's own engine renders a
 * clone of the scene passed to setScene, while edits such as a rename go to the scene's own nodes.
 * clear swaps the attribute panel for a hidden, detached one, and resumeUpdates makes the current
 * panel visible again. The history, scene and engine hold observers that belong to this object, so
 * shutdown has to detach them before the members are destroyed.
 */
#include "korvel_gui/panels/material_editor.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "korvel_gui/autoui/enum_ui.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/controls/image_viewer.h"
#include "korvel_gui/panels/panel_rebuild.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/grab_scroll.h"
#include "korvel_gui/windows/icons.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

constexpr int kPreviewHeight = 370;

// Accepts null, because the editor may have no parent widget.
void suspendWidget(QWidget* widget) {
    if (!widget) return;
    widget->setUpdatesEnabled(false);
    widget->hide();
}

}  // namespace

MaterialEditor::MaterialEditor(AppCtx* ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_defaultCamera(hl::korvel_sdk::Mat4::identity()) {
    m_preview = new ImageViewer(ctx, false, hl::String("MaterialEditor::_preview"), this);
    m_header = new QWidget(this);
    m_relatedBar = new QWidget(this);
    m_scrollArea = new QScrollArea(this);
    m_iconLabel = new QLabel(this);
    m_typeLabel = new QLabel(this);
    m_nameEdit = new QLineEdit(this);
    m_undoButton = new QPushButton(this);
    m_redoButton = new QPushButton(this);
    m_relatedToolBar = new QToolBar(this);
    m_iprButton = new QToolButton(this);
    // The three layouts start without a parent; the setLayout calls below hand each to its widget,
    // which then owns it.
    m_mainColumn = new QVBoxLayout();
    m_headerRow = new QHBoxLayout();
    m_relatedRow = new QHBoxLayout();

    setObjectName(QStringLiteral("MaterialEditor"));
    // The header and the related bar share this object name on purpose of lookup: a style sheet
    // rule for it applies to both.
    m_header->setObjectName(QStringLiteral("NodeEditorToolBar"));
    m_relatedBar->setObjectName(QStringLiteral("NodeEditorToolBar"));
    m_preview->setObjectName(QStringLiteral("MaterialPreview"));
    m_iconLabel->setObjectName(QStringLiteral("IconLabel"));
    m_typeLabel->setObjectName(QStringLiteral("TypeLabel"));
    m_nameEdit->setObjectName(QStringLiteral("NameEdit"));
    m_undoButton->setObjectName(QStringLiteral("UndoSelection"));
    m_redoButton->setObjectName(QStringLiteral("RedoSelection"));
    m_relatedToolBar->setObjectName(QStringLiteral("RelatedNodeToolBar"));
    m_relatedRow->setObjectName(QStringLiteral("RelatedNodeToolBarLayout"));
    m_iprButton->setObjectName(QStringLiteral("MatPreviewIPRButton"));

    m_engine.enableInteractiveMode();
    m_engine.enableDisplayTransform();

    setMinimumWidth(320);
    m_mainColumn->setSpacing(0);
    m_mainColumn->setContentsMargins(0, 0, 0, 8);
    setLayout(m_mainColumn);
    m_mainColumn->addWidget(m_header, 0);
    m_mainColumn->addWidget(m_preview, 0);
    m_mainColumn->addWidget(m_relatedBar, 0);
    m_mainColumn->addWidget(m_scrollArea, 0);

    m_grabScroll = new GrabScroll(m_scrollArea);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area resizes the panel to its viewport, so attribute rows follow the editor's width and
    // need no horizontal bar.
    m_scrollArea->setWidgetResizable(true);

    m_preview->setMinimumHeight(kPreviewHeight);
    m_preview->setMaximumHeight(kPreviewHeight);
    m_preview->setFixedHeight(kPreviewHeight);
    // Panning and zooming of the picture are off, which leaves the mouse to the preview camera, as
    // the status tip describes.
    m_preview->setPanEnabled(false);
    m_preview->setZoomEnabled(false);
    m_preview->setMouseTracking(true);
    m_preview->setStatusTip(QStringLiteral(
        "Use hotkeys + mouse buttons (according to Settings > IPR Navigation) to navigate the "
        "preview camera. To reset, click the preview and hit R"));

    QFont typeFont = m_typeLabel->font();
    typeFont.setPointSizeF(typeFont.pointSizeF() * 0.95);
    m_typeLabel->setFont(typeFont);
    m_nameEdit->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    connect(m_nameEdit, &QLineEdit::editingFinished, this, &MaterialEditor::nameEdited);
    for (QPushButton* button : {m_undoButton, m_redoButton}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
    }
    m_headerRow->setSpacing(0);
    m_headerRow->setContentsMargins(0, 0, 0, 0);
    m_header->setLayout(m_headerRow);
    m_headerRow->addWidget(m_iconLabel, 0, Qt::AlignLeft);
    m_headerRow->addWidget(m_typeLabel, 0, Qt::AlignLeft);
    m_headerRow->addWidget(m_nameEdit, 1);
    m_headerRow->addWidget(m_undoButton, 0, Qt::AlignRight);
    m_headerRow->addWidget(m_redoButton, 0, Qt::AlignRight);

    m_relatedToolBar->setContentsMargins(0, 0, 0, 0);
    m_relatedToolBar->layout()->setContentsMargins(0, 0, 0, 0);
    m_relatedToolBar->layout()->setSpacing(0);
    m_iprButton->setIconSize(QSize(23, 21));
    m_iprButton->setCursor(Qt::PointingHandCursor);
    m_iprButton->setContentsMargins(0, 0, 0, 0);
    m_relatedRow->setSpacing(0);
    m_relatedRow->setContentsMargins(0, 0, 0, 0);
    m_relatedBar->setLayout(m_relatedRow);
    m_relatedRow->addSpacing(2);
    m_relatedRow->addWidget(m_relatedToolBar, 1, Qt::AlignLeft);
    m_relatedRow->addWidget(m_iprButton, 0, Qt::AlignRight);
    m_relatedRow->addSpacing(5);
    connect(m_undoButton, &QPushButton::clicked, this, &MaterialEditor::undoSelection);
    connect(m_redoButton, &QPushButton::clicked, this, &MaterialEditor::redoSelection);

    // The first panel goes straight into the scroll area; the ones clear makes later start
    // detached.
    makeAttrsPanel(true);
    m_history.addObserver(this);

    m_iprStartIcon.addFile(QStringLiteral(":res/mat-ipr-start.svg"));
    m_iprStopIcon.addFile(QStringLiteral(":res/mat-ipr-stop.svg"));
    // `pressed` fires when the button goes down, so the render reacts without waiting for the
    // release.
    connect(m_iprButton, &QToolButton::pressed, this, &MaterialEditor::startStopRender);
    connect(m_preview, &ImageViewer::keyPressed, this, &MaterialEditor::keyPressed);
    updateIprButton();
    connectObservers();
}

// After a closeEvent the shutdown call returns at once; without one, it does the detaching here,
// while the observer members still exist.
MaterialEditor::~MaterialEditor() {
    shutdown();
    // The handler filters the scroll area's events: it goes before the area does.
    delete m_grabScroll;
    m_grabScroll = nullptr;
}

// Makes an empty panel and its grid, owned by the scroll area as parent in both cases. With
// `attach` false the panel stays hidden with updates off, so rows can be added without being drawn
// one by one.
void MaterialEditor::makeAttrsPanel(bool attach) {
    m_attrsPanel = new QWidget(m_scrollArea);
    m_attrsPanel->setObjectName(QStringLiteral("NodeEditorAttrsPanel"));
    m_attrsGrid = new QGridLayout(m_attrsPanel);
    if (attach) {
        // The grid is installed before this call, because a layout added after setWidget leaves
        // the panel invisible. setWidget also deletes the widget the area held before.
        m_scrollArea->setWidget(m_attrsPanel);
    } else {
        m_attrsPanel->setUpdatesEnabled(false);
        m_attrsPanel->hide();
    }
    m_attrsGrid->setAlignment(Qt::AlignTop);
    m_attrsGrid->setContentsMargins(0, 0, 0, 0);
    m_attrsGrid->setSpacing(0);
    // Column 1 takes all spare width; column 0 keeps the width its contents ask for.
    m_attrsGrid->setColumnStretch(1, 1);
}

// Drops everything tied to the old scene before taking the new one. The order matters: the preview
// lets go of the engine's scene before the engine loads another, and both unsubscribe calls need
// m_scene to be the old scene still. A null or empty scene is handled by the same path and leaves
// the engine with an empty one.
void MaterialEditor::setScene(Scene scene) {
    clear();
    m_ipr = false;
    m_previewLoaded = false;
    m_history.clear();
    m_lastShown = hl::ds::HashMap<hl::String, hl::String>();
    m_back = NodeVector();
    m_forward = NodeVector();
    m_preview->setScene(Scene());
    updateUndoRedoButtons();

    m_engine.unsubscribeFrom(m_scene);
    m_scene.unsubscribe(&m_sceneObserver);
    m_scene = scene;

    m_engine.abort(true);
    m_previewFilter = NodeVector();
    m_engine.setFilter(NodeVector());

    m_node = Node();
    m_material = Node();
    m_related = NodeVector();
    m_lastNames = hl::StringVector();
    // An old scene's name never matches a node of the new one.
    m_pendingName = hl::String();
    updateHeader();

    m_engine.loadScene(Scene());
    // A scene without definitions is not cloned, and the preview keeps the empty scene set above.
    // Otherwise the engine gets a clone, so whatever is changed for the preview stays out of the
    // edited scene.
    if (m_scene.defCount() > 0) {
        Scene copy = m_scene.clone();
        m_engine.loadScene(copy);
        copy.setLocation(m_scene.location(true));
        m_preview->setScene(m_engine.scene());
    }
    m_scene.subscribe(&m_sceneObserver);
    m_engine.subscribeTo(m_scene);
    updateIprButton();
}

void MaterialEditor::updateHeader() {
    if (!m_material.isNull()) {
        m_iconLabel->setToolTip(toQString(m_material.typeDesc()));
        m_typeLabel->setText(toQString(m_material.label("auto")) + QStringLiteral(":"));
        // setText does not emit editingFinished, so filling the field cannot come back as a
        // rename.
        m_nameEdit->setText(toQString(m_material.displayName()));
    } else {
        m_iconLabel->setToolTip(QString());
        m_typeLabel->setText(QString());
        m_nameEdit->setText(QString());
    }
    // The icon scales with the label: a height of 24 gives 24 / 2 + 8 = 20 pixels a side.
    const int side = m_typeLabel->height() / 2 + 8;
    const QIcon icon = iconForNode(m_material);
    if (!icon.isNull())
        m_iconLabel->setPixmap(icon.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off));
}

// editingFinished also fires when the field merely loses focus, so an unchanged name returns early
// and causes no scene edit.
void MaterialEditor::nameEdited() {
    const hl::String text = toHlString(m_nameEdit->text());
    if (m_material.isNull() || m_material.displayName() == text) return;
    m_material.setDisplayName(text);
}

// Retires the current rows and leaves a fresh detached panel in m_attrsPanel. The old panel, if it
// is the scroll area's widget, stays there until the next setWidget deletes it.
void MaterialEditor::clear() {
    if (m_attrsGrid) {
        // Deleting a QLayout does not delete the widgets it placed, so the rows go through
        // retireLayout first.
        retireLayout(m_attrsGrid);
        delete m_attrsGrid;
    }
    // A panel made by an earlier clear that never reached the scroll area.
    if (m_attrsPanel && m_attrsPanel != m_scrollArea->widget()) m_attrsPanel->deleteLater();
    m_attrsGrid = nullptr;
    m_attrsPanel = nullptr;
    clearRelatedToolBar();
    makeAttrsPanel(false);
}

void MaterialEditor::clearRelatedToolBar() {
    // The bar only forgets its actions; a button's own action may be the one running.
    const QList<QAction*> actions = m_relatedToolBar->actions();
    // The list is copied before clear, after which the bar no longer reports its actions. Left
    // undeleted, they would pile up as children of the bar.
    m_relatedToolBar->clear();
    for (QAction* action : actions) action->deleteLater();
}

// Shows the current node again through the normal selection path; with no node the list of names
// is empty.
void MaterialEditor::refresh() {
    hl::StringVector names;
    if (!m_node.isNull()) names.push_back(m_node.id());
    onSelectionChanged(names, hl::String(selection_ctx::Refresh));
}

// Hides from the outside in, and resumeUpdates shows from the inside out, so the parent reappears
// only after its contents are ready.
void MaterialEditor::suspendUpdates() {
    suspendWidget(parentWidget());
    suspendWidget(this);
    suspendWidget(m_attrsPanel);
}

void MaterialEditor::resumeUpdates() {
    if (m_attrsPanel) {
        m_attrsPanel->setUpdatesEnabled(true);
        m_attrsPanel->show();
    }
    show();
    setUpdatesEnabled(true);
    if (QWidget* outer = parentWidget()) {
        outer->setUpdatesEnabled(true);
        outer->show();
    }
}

// The material itself is left out, so an empty result means there is nothing else to switch to and
// the bar stays empty. relatedWithMaterial puts it back for display.
NodeVector MaterialEditor::materialDependencies() const {
    NodeVector related;
    if (m_material.isNull()) return related;
    for (const Node& dep : m_material.dependencies(false, false))
        if (dep != m_material) related.push_back(dep);
    return related;
}

NodeVector MaterialEditor::relatedWithMaterial() const {
    // The insert must not reach m_related, hence the dup. Related nodes {a, b} of material m are
    // shown as {m, a, b}.
    NodeVector nodes = m_related.dup();
    if (!m_material.isNull() && !nodes.contains(m_material)) nodes.insert(0, m_material);
    return nodes;
}

// Rebuilds the bar's buttons. With `recompute` false the stored list is reused and only the
// highlight follows m_node; a refMaterial always gets an empty list, and so no buttons.
void MaterialEditor::updateRelatedNodes(bool recompute) {
    m_relatedToolBar->setUpdatesEnabled(false);
    clearRelatedToolBar();
    const bool isRef = !m_material.isNull() && m_material.type() == hl::String("refMaterial");
    if (recompute || isRef) m_related = isRef ? NodeVector() : materialDependencies();
    if (!m_related.empty()) {
        for (const Node& n : relatedWithMaterial()) {
            QAction* action = m_relatedToolBar->addAction(iconForName(n.type()),
                                                          toQString(n.displayName()));
            // The node is captured by value, since the loop's reference ends with the temporary
            // vector. The selection change may rebuild this bar while the action is still running,
            // which is why actions are deleted later and not at once.
            connect(action, &QAction::triggered, this, [this, n] {
                m_history.push(n.id(), hl::String(selection_ctx::MaterialEditor));
                onSelectionChanged(hl::StringVector{n.id()},
                                   hl::String(selection_ctx::MaterialEditor));
            });
            QWidget* button = m_relatedToolBar->widgetForAction(action);
            if (!button) continue;
            button->setToolTip(toQString(n.displayName()));
            const bool shown = n == m_node;
            button->setObjectName(shown ? QStringLiteral("RelatedNodeButtonSelected")
                                        : QStringLiteral("RelatedNodeButton"));
            // The colour is in alpha-first form: 20 hex is 32 of 255, a white tint of about 13
            // percent.
            button->setStyleSheet(shown ? QStringLiteral("background-color:#20ffffff")
                                        : QString());
        }
    }
    m_relatedToolBar->setUpdatesEnabled(true);
}

void MaterialEditor::refreshEnums() {
    for (EnumUI* row : findChildren<EnumUI*>()) {
        // findChildren walks the whole subtree, so the name check leaves out any EnumUI that was
        // given another object name.
        if (row->objectName() == QStringLiteral("EnumUI")) row->populate(true);
    }
}

// Closing a widget normally just hides it, so the render and the subscriptions are ended here
// without waiting for the destructor.
void MaterialEditor::closeEvent(QCloseEvent* event) {
    shutdown();
    event->accept();
}

// Mouse releases that child widgets ignore propagate up to here, so the back and forward buttons
// also work over those children.
bool MaterialEditor::event(QEvent* event) {
    bool walked = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        walked = mouse->button() == Qt::BackButton || mouse->button() == Qt::ForwardButton;
        if (mouse->button() == Qt::BackButton) undoSelection();
        if (mouse->button() == Qt::ForwardButton) redoSelection();
    }
    const bool handled = QWidget::event(event);
    if (!walked) return handled;
    // QWidget's own handler ignores the release; the editor has used it, so no parent walks too.
    event->accept();
    return true;
}

// Runs its body once, whether closing or destruction comes first. The mutex is not recursive, so
// nothing called from here may call shutdown again on the same thread.
void MaterialEditor::shutdown() {
    std::lock_guard<std::mutex> lock(m_closeMutex);
    if (m_closed) return;
    m_closed = true;
    m_preview->setScene(Scene());
    m_history.removeObserver(this);

    m_engine.unsubscribeFrom(m_scene);
    m_scene.unsubscribe(&m_sceneObserver);
    // The render is aborted before its scene is replaced by an empty one.
    m_engine.abort(true);
    m_engine.loadScene(Scene());
    m_engine.scene().unsubscribe(&m_previewSceneObserver);
    m_engine.unsubscribe(&m_engineObserver);

    m_back = NodeVector();
    m_forward = NodeVector();
    m_related = NodeVector();
    m_lastNames = hl::StringVector();
    m_material = Node();
    m_node = Node();
    // Cleared last, because the unsubscribe calls above still need the scene.
    m_scene = Scene();
}

}  // namespace hl::gui
