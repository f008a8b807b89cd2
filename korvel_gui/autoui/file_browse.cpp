/*
 * Keeps one line edit and a path node in step. Typed and dropped text both pass through
 * lineEditEditingFinished, which writes to the node only when the text differs from its path,
 * while the dialog's choice goes straight to the node. The way back is the node observer: a change
 * of "dir", "file" or "ext" leads to refresh, which rereads the whole path into the edit. While
 * refresh sets text, m_updating keeps lineEditEditingFinished from writing it back.
 */
#include "korvel_gui/autoui/file_browse.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "hl/path.h"
#include "korvel_gui/autoui/attr_ui.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/windows/browse_for_file.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

bool isFileUrl(const QMimeData* mime) {
    return mime && mime->hasText() && mime->text().toUtf8().startsWith("file:///");
}

hl::String utf8(const QString& text) { return hl::String(text.toUtf8().constData()); }

}  // namespace

LineEditBrowse::LineEditBrowse(QWidget* parent) : QLineEdit(parent) {}

void LineEditBrowse::dragEnterEvent(QDragEnterEvent* event) {
    if (isFileUrl(event->mimeData())) event->acceptProposedAction();
    QLineEdit::dragEnterEvent(event);
}

void LineEditBrowse::dropEvent(QDropEvent* event) {
    // Other text is left to QLineEdit, which inserts it into the present text instead of replacing
    // the whole path.
    if (!isFileUrl(event->mimeData())) {
        event->setAccepted(false);
        QLineEdit::dropEvent(event);
        return;
    }
    // A URL decodes its escapes and keeps the root: cutting the scheme off would leave
    // "home/a%20b.png".
    const QString path = QUrl(event->mimeData()->text().trimmed()).toLocalFile();
    event->acceptProposedAction();
    setText(path);
    // setText does not emit editingFinished, so the dropped path has to be committed by hand.
    // Under a parent that is no FileBrowse the text is only shown.
    if (auto* browse = qobject_cast<FileBrowse*>(parentWidget())) browse->lineEditEditingFinished();
    event->accept();
}

FileBrowse::FileBrowse(Node node, AppCtx*, QWidget* parent) : QWidget(parent), m_node(node) {
    m_outerGrid = new QGridLayout(this);
    m_innerGrid = new QGridLayout();
    m_attrLabel = new QLabel(this);
    m_lineEdit = new LineEditBrowse(this);
    m_lineEdit->setAcceptDrops(true);
    m_browseButton = new QPushButton(this);

    m_outerGrid->setSpacing(6);
    m_outerGrid->setContentsMargins(0, 2, 2, 0);
    m_innerGrid->setSpacing(0);
    m_innerGrid->setContentsMargins(0, 0, 0, 0);
    m_outerGrid->addLayout(m_innerGrid, 0, 0);
    m_innerGrid->addWidget(m_attrLabel, 0, 0);

    QFont font = m_attrLabel->font();
    font.setPointSizeF(font.pointSizeF() * 0.925);
    m_attrLabel->setFont(font);
    m_attrLabel->setText(QStringLiteral("Path"));
    m_attrLabel->setObjectName(QStringLiteral("AttrLabel"));
    m_attrLabel->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    const QSize labelSize(AttrUI::labelWidth() + 4, AttrUI::rowHeight() + 4);
    m_attrLabel->setMinimumSize(labelSize);
    m_attrLabel->setMaximumSize(labelSize);
    // The label stands for three inputs, but its help text comes from "ext" alone.
    const QString help = toQString(m_node.input("ext").help("auto"));
    m_attrLabel->setToolTip(help);
    m_attrLabel->setStatusTip(help);

    m_lineEdit->setAlignment(Qt::AlignRight);
    m_lineEdit->setObjectName(QStringLiteral("StringUI"));
    m_lineEdit->setMinimumWidth(30);
    m_lineEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    m_browseButton->setFlat(true);
    m_browseButton->setToolTip(QStringLiteral("Browse"));
    m_browseButton->setCursor(Qt::PointingHandCursor);
    m_browseButton->setObjectName(QStringLiteral("FileBrowse"));
    m_browseButton->setFocusPolicy(Qt::NoFocus);

    m_outerGrid->addWidget(m_lineEdit, 0, 1);
    m_outerGrid->addWidget(m_browseButton, 0, 2);

    connect(m_lineEdit, &QLineEdit::editingFinished, this, &FileBrowse::lineEditEditingFinished);
    connect(m_browseButton, &QPushButton::clicked, this, &FileBrowse::browse);
    m_node.subscribe(&m_observer);
    connect(&m_observer, &NodeObserver::inputChanged, this, &FileBrowse::onInputChanged);
    refresh();
}

// The node was given the address of m_observer, a member destroyed right after this body, so the
// subscription has to end here.
FileBrowse::~FileBrowse() { m_node.unsubscribe(&m_observer); }

// Equal text is not set again, because setText moves the cursor to the end and drops the edit's
// undo history. The previous m_updating is restored rather than cleared, so a nested call does not
// lift the guard of an outer one.
void FileBrowse::refresh() {
    const QString text = toQString(m_node.asPath());
    const bool was = m_updating;
    m_updating = true;
    if (m_lineEdit->text() != text) m_lineEdit->setText(text);
    m_updating = was;
}

// editingFinished can also come when the edit merely loses focus; the comparison keeps that from
// writing an unchanged path. textChanged is emitted after the write and only from here, so a
// dialog choice does not emit it.
void FileBrowse::lineEditEditingFinished() {
    if (m_updating) return;
    const QString text = m_lineEdit->text();
    if (utf8(text) == m_node.asPath()) return;
    m_node.setPath(utf8(text));
    emit textChanged(text);
}

void FileBrowse::browse() {
    bool cancelled = false;
    const hl::Path chosen = util::browseForFile(m_node, &cancelled, this);
    if (cancelled) return;
    if (m_node.isTypeOf(hl::String("pbr"))) {
        const hl::String before = hl::Path(m_node.asPath(), false).file(true);
        const Scene scene = m_node.scene(false);
        const Scene::UndoScope undo(scene, "PBR: Path = " + before,
                                    "PBR: Path = " + chosen.file(true));
        // Declared after the undo scope and therefore closed before it: the event group ends while
        // the undo step is still open.
        const Scene::EventScope events(scene);
        m_node.setPath(chosen.dir(), chosen.file(false), chosen.ext(true));
        return;
    }
    m_node.setPath(chosen.dir(), chosen.file(false), chosen.ext(true));
}

void FileBrowse::onInputChanged(Input input) {
    if (input.node() != m_node) return;
    const hl::String name = input.name();
    if (name == hl::String("dir") || name == hl::String("file") || name == hl::String("ext"))
        refresh();
}

}  // namespace hl::gui
