/*
 * Builds a panel that puts a filter field and a toggle above a node list and turns every change of
 * either into a full rebuild of that list. The list reads its filter text and hide flag only while
 * it rebuilds, so each handler first stores the new value and then hands the list its own current
 * scene again. The toggle's state is kept in the settings and restored in the constructor, while
 * the filter text lives only in the list. Scene changes and selection calls go straight to the
 * list, whose nodesSelected signal is forwarded as the panel's own.
 */
#include "korvel_gui/panels/node_list_editor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/windows/settings.h"

namespace hl::gui {

NodeListEditor::NodeListEditor(AppCtx* ctx, QString title, hl::StringVector types, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)) {
    m_list = new NodeList(ctx, types, this);
    m_grid = new QGridLayout;
    m_toolBar = new QWidget(this);
    m_toolBarLayout = new QHBoxLayout;
    m_filterEdit = new QLineEdit(this);
    m_hideButton = new QPushButton(this);
    m_ctx = ctx;

    setMinimumWidth(30);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);
    setLayout(m_grid);

    m_toolBar->setObjectName(QStringLiteral("NodeEditorToolBar"));
    m_toolBarLayout->setAlignment(Qt::AlignTop);
    m_toolBarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolBarLayout->setSpacing(0);
    m_toolBar->setLayout(m_toolBarLayout);

    m_grid->addWidget(m_toolBar, 0, 0, 1, 1);
    m_grid->addWidget(m_list, 1, 0, 1, 1);

    m_filterEdit->setObjectName(QStringLiteral("FilterEdit"));
    m_hideButton->setObjectName(QStringLiteral("HideUnreferenced"));
    m_hideButton->setCheckable(true);
    const QString hideTip = tr("Show or hide unreferenced nodes.");
    m_hideButton->setToolTip(hideTip);
    m_hideButton->setStatusTip(hideTip);

    m_toolBarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolBarLayout->setSpacing(0);
    // Stretch 1 against 0 gives the filter field all the spare width; the button keeps its own
    // size.
    m_toolBarLayout->addWidget(m_filterEdit, 1);
    m_toolBarLayout->addWidget(m_hideButton, 0, Qt::AlignRight);

    m_filterEdit->setPlaceholderText(tr("Filter"));
    m_filterEdit->setClearButtonEnabled(true);
    const QString filterTip = tr("Filter by node type or name.");
    m_filterEdit->setToolTip(filterTip);
    m_filterEdit->setStatusTip(filterTip);

    // Read before the toggle's signal is connected, so reading never writes the value back.
    bool hide = false;
    util::withSettings(
        [&](QSettings& settings) { hide = settings.value(settingsKey(), false).toBool(); });
    m_hideButton->setChecked(hide);
    m_list->setHideUnreferenced(hide);
    m_list->setScene(m_list->scene());

    connect(m_hideButton, &QPushButton::toggled, this, [this](bool on) {
        util::withSettings([&](QSettings& settings) { settings.setValue(settingsKey(), on); });
        m_list->setHideUnreferenced(on);
        m_list->setScene(m_list->scene());
    });
    connect(m_list, &NodeList::nodesSelected, this, &NodeListEditor::nodesSelected);
    // textChanged fires for every edit, including the clear button, so the list is rebuilt at each
    // keystroke.
    connect(m_filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_list->setFilter(hl::String(text.toUtf8().constData()));
        m_list->setScene(m_list->scene());
    });
    m_list->setDragEnabled(true);
}

NodeListEditor::~NodeListEditor() = default;

// The title is part of the key, so panels with different titles keep separate values: "Materials"
// gives "hideUnreferencedMaterials". A changed title starts again from the default, false.
QString NodeListEditor::settingsKey() const { return QStringLiteral("hideUnreferenced") + m_title; }

void NodeListEditor::setScene(hl::korvel_sdk::Scene scene) { m_list->setScene(scene); }

void NodeListEditor::selectNode(hl::String name, hl::String ctx) {
    m_list->selectNodes(hl::StringVector{name}, ctx);
}

void NodeListEditor::selectNodes(hl::StringVector names, hl::String ctx) {
    m_list->selectNodes(names, ctx);
}

}  // namespace hl::gui
