/*
 * Builds a panel with a label and an Add button above a list that holds a fixed set of placeholder
 * thumbnails. The editor's constructor creates its widgets first and calls buildLayout last,
 * because that method places them all and then fills the list. The list filters its own events to
 * swallow Delete, while its selection and press signals lead to slots with empty bodies.
 */
#include "korvel_gui/panels/snapshots_list.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include "korvel_gui/windows/icons.h"

namespace hl::gui {

namespace {

constexpr int kPlaceholderCount = 10;
constexpr int kThumbnailSize = 150;

}  // namespace

SnapshotsList::SnapshotsList(QWidget* parent) : QListWidget(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    // With uniform sizes the view may measure one item and use the result for the rest, so items
    // of differing size must not be added.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    connect(this, &QListWidget::itemSelectionChanged, this, &SnapshotsList::onItemSelectionChanged);
    connect(this, &QListWidget::itemPressed, this, &SnapshotsList::onItemPressed);
    // An object can filter its own events; eventFilter then sees a key press before the list's
    // normal key handling does.
    installEventFilter(this);
}

SnapshotsList::~SnapshotsList() = default;

bool SnapshotsList::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // True ends the event here, so the base list never handles the key.
        return true;
    }
    return QObject::eventFilter(object, event);
}

void SnapshotsList::onItemSelectionChanged() {}

void SnapshotsList::onItemPressed(QListWidgetItem*) {}

void SnapshotsList::deselectAll() {}

void SnapshotsList::contextMenuEvent(QContextMenuEvent*) {}

QStringList SnapshotsList::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// The caller takes over the new object, which carries no data whatever items are passed.
QMimeData* SnapshotsList::mimeData(const QList<QListWidgetItem*>&) const { return new QMimeData; }

SnapshotsListEditor::SnapshotsListEditor(AppCtx* ctx, QWidget* parent) : QWidget(parent) {
    m_list = new SnapshotsList(this);
    // Neither layout has a parent yet. The setLayout calls in buildLayout hand each one to its
    // widget, which owns it from then on.
    m_layout = new QGridLayout;
    m_toolRow = new QWidget(this);
    m_toolRowLayout = new QHBoxLayout;
    m_addButton = new QPushButton(iconForName(hl::String("camera")), QStringLiteral("Add"), this);
    m_label = new QLabel(QStringLiteral("here is the label info"), this);
    m_ctx = ctx;
    buildLayout();
}

SnapshotsListEditor::~SnapshotsListEditor() = default;

void SnapshotsListEditor::buildLayout() {
    setMinimumWidth(30);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_layout);

    m_toolRow->setObjectName(QStringLiteral("NodeEditorToolBar"));
    m_toolRowLayout->setAlignment(Qt::AlignTop);
    m_toolRow->setLayout(m_toolRowLayout);

    m_layout->addWidget(m_toolRow, 0, 0, 1, 1);
    m_layout->addWidget(m_list, 1, 0, 1, 1);

    m_addButton->setObjectName(QStringLiteral("PanelToolbarBtn"));
    m_label->setObjectName(QStringLiteral("PanelToolbarLabel"));

    m_toolRowLayout->setContentsMargins(4, 4, 4, 4);
    m_toolRowLayout->setSpacing(4);
    // Stretch 1 against the button's 0 gives spare width to the label's cell and keeps the button
    // at the right edge.
    m_toolRowLayout->addWidget(m_label, 1, Qt::AlignLeft);
    m_toolRowLayout->addWidget(m_addButton, 0, Qt::AlignRight);
    m_toolRowLayout->setStretch(0, 1);
    m_toolRowLayout->setStretch(1, 0);

    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
    m_list->setResizeMode(QListView::Adjust);

    // Placeholders until snapshots exist. Their picture has no file on this platform, so they
    // show the empty icon, as for a picture that cannot be read; nothing is opened.
    for (int i = 0; i < kPlaceholderCount; ++i) {
        // The item is made without a list; addItem places it and takes ownership.
        m_list->addItem(new QListWidgetItem(QIcon(), QStringLiteral("image")));
    }
}

}  // namespace hl::gui
