/*
 * Runs a collapsible group: a button as title bar in an outer grid and, in the next grid row, a
 * content widget whose inner grid holds the group's rows. A click flips m_isExpanded, emits a
 * signal, shows or hides the content and stores the result in a table shared by all groups under
 * key and title. A group built later with the same pair finds that entry, and showEvent applies a
 * stored collapse when the button appears. Groups made for an array element can also remove it,
 * and showAllChildren replaces a shortened list of child nodes with the full one.
 */
#include "korvel_gui/autoui/expando.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QMap>
#include <QPainter>

#include "korvel_gui/autoui/node_ui.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Scene;

namespace {

// Made on first use and kept until the program ends, which is how a state outlives its group. The
// empty key is entered from the start, so hasKey() is true for it before anything is stored.
QMap<QString, QMap<QString, bool>>& expandStates() {
    static QMap<QString, QMap<QString, bool>> states{{QString(), {}}};
    return states;
}

void placeFullWidth(QGridLayout* grid, QWidget* widget) {
    // Appends below whatever the grid holds. An empty QGridLayout already reports one row, so the
    // first widget lands in row 1.
    grid->addWidget(widget, grid->rowCount(), 0, 1, 5);
}

QIcon offIcon(const QString& file) {
    QIcon icon;
    icon.addFile(file, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

}  // namespace

bool Expando::hasKey(const QString& key) { return expandStates().contains(key); }

bool Expando::hasState(const QString& key, const QString& title) {
    // Looked up with constFind because operator[] would insert the key, and a mere question would
    // then change what hasKey() answers.
    const auto found = expandStates().constFind(key);
    return found != expandStates().constEnd() && found->contains(title);
}

bool Expando::state(const QString& key, const QString& title) {
    // A pair that was never stored counts as expanded.
    return expandStates().value(key).value(title, true);
}

void Expando::setState(const QString& key, const QString& title, bool value) {
    expandStates()[key][title] = value;
}

Expando::Expando(const QString& title, const QString& key, bool expandedByDefault,
                 QGridLayout* outerGrid)
    : QPushButton(outerGrid->parentWidget()), m_title(title), m_key(key), m_outerGrid(outerGrid) {
    // No element is given here, so build() finds m_element null and makes no remove button.
    build(expandedByDefault);
}

Expando::Expando(const QString& title, const QString& key, bool expandedByDefault,
                 QGridLayout* outerGrid, AppCtx*, Input element)
    : QPushButton(outerGrid->parentWidget()),
      m_title(title),
      m_key(key),
      m_outerGrid(outerGrid),
      m_element(element) {
    build(expandedByDefault);
}

Expando::~Expando() = default;

void Expando::build(bool expandedByDefault) {
    m_innerGrid = new QGridLayout();
    // The button is only its first parent. Adding it to the outer grid at the end of build() moves
    // it to that grid's widget, which makes it a sibling of the button that hiding or deleting the
    // button doesn't affect.
    m_content = new QWidget(this);
    m_innerGrid->setAlignment(Qt::AlignTop);
    m_innerGrid->setContentsMargins(5, 5, 5, 5);
    m_innerGrid->setSpacing(2);
    m_innerGrid->setColumnStretch(1, 1);
    m_content->setLayout(m_innerGrid);

    setText(m_title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_expandedIcon = offIcon(QStringLiteral(":/res/arrow-down-disabled.svg"));
    m_collapsedIcon = offIcon(QStringLiteral(":/res/arrow-right-disabled.svg"));

    // Only a titled element that sits in a parent and isn't the first gets a remove button: index
    // 0 has none, index 1 has one.
    const bool elementGroup = !m_title.isEmpty() && !m_element.isNull() &&
                              !m_element.parent().isNull() && m_element.index() != 0;
    if (elementGroup) {
        setObjectName(QStringLiteral("Expando"));
        // The outer grid gives each group a full-width row, so the button and its remove button
        // share a wrapper that takes that place.
        auto* header = new QWidget(parentWidget());
        auto* grid = new QGridLayout(header);
        grid->setAlignment(Qt::AlignTop);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 0);
        grid->addWidget(this, 0, 0);
        m_removeButton = new QPushButton(header);
        m_removeButton->setToolTip(QStringLiteral("Remove"));
        m_removeButton->setObjectName(QStringLiteral("RemoveButton"));
        grid->addWidget(m_removeButton, 0, 1);
        placeFullWidth(m_outerGrid, header);
        connect(this, &QPushButton::clicked, this, &Expando::clicked);
        connect(m_removeButton, &QPushButton::clicked, this, &Expando::removeElement);
    } else if (!m_title.isEmpty()) {
        setObjectName(QStringLiteral("Expando"));
        placeFullWidth(m_outerGrid, this);
        connect(this, &QPushButton::clicked, this, &Expando::clicked);
    } else {
        setObjectName(QStringLiteral("DummyExpando"));
        placeFullWidth(m_outerGrid, this);
        setFixedHeight(0);
    }
    // A stored state wins over the default, so the default counts only the first time a key and
    // title are seen.
    if (!hasState(m_key, m_title)) setState(m_key, m_title, expandedByDefault);
    placeFullWidth(m_outerGrid, m_content);
}

void Expando::collapse() {
    // The flag changes before the signal, so a listener already sees the new state, though the
    // content is still visible and the table still holds the old entry.
    m_isExpanded = false;
    emit collapsed();
    m_content->hide();
    setState(m_key, m_title, false);
}

void Expando::clicked() {
    const SuspendUpdates suspend(window());
    if (m_isExpanded) {
        collapse();
        return;
    }
    m_isExpanded = true;
    emit expanded();
    m_content->show();
    setState(m_key, m_title, true);
}

bool Expando::event(QEvent* event) {
    // The style sheet's minimum height for dummy groups would give them a sliver of height.
    // Decided before the base runs: a deferred delete ends this object inside it.
    const QEvent::Type type = event->type();
    const bool restyledDummy =
        m_title.isEmpty() && (type == QEvent::Polish || type == QEvent::StyleChange);
    const bool handled = QPushButton::event(event);
    if (restyledDummy) setFixedHeight(0);
    return handled;
}

void Expando::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    // Applies a stored collapse once the button is shown. Groups whose title equals their key,
    // ignoring case, are left out: with key "camera", a group titled "Camera" stays open even if
    // it was stored as collapsed.
    if (hasState(m_key, m_title) && m_title.compare(m_key, Qt::CaseInsensitive) != 0 &&
        hasKey(m_key) && !state(m_key, m_title) && m_isExpanded)
        collapse();
}

void Expando::putRow(QWidget* widget, Qt::Alignment alignment) {
    // m_rows mirrors the widgets in the inner grid in order; showAllChildren relies on it to find
    // what it has to clear.
    m_innerGrid->addWidget(widget, m_innerGrid->rowCount(), 0, 1, 2, alignment);
    m_rows.append(widget);
}

void Expando::addWidget(QWidget* widget, Qt::Alignment alignment) { putRow(widget, alignment); }

void Expando::removeWidget(QWidget* widget) {
    // Takes the widget out of the layout and the list only; it is neither hidden nor deleted, and
    // that stays with the caller.
    m_innerGrid->removeWidget(widget);
    m_rows.removeAll(widget);
}

// Only notes which rows are special. They must also have been added as rows, since showAllChildren
// looks for them in m_rows.
void Expando::setTruncatedRows(QWidget* showMore, QWidget* separator, QWidget* addElem) {
    m_showMore = showMore;
    m_separator = separator;
    m_addElem = addElem;
}

void Expando::removeElement() {
    if (m_element.isNull() || m_element.parent().isNull()) return;
    // Parent and index are taken before the removal, so the call itself doesn't depend on what
    // m_element refers to once the element is gone.
    Input parent = m_element.parent();
    const uint64_t index = m_element.index();
    const Scene::UndoScope scope(m_element.node().scene(false), "", "");
    parent.removeInput(index);
}

void Expando::showAllChildren(AttrUI* row) {
    if (!row) return;
    Input array = row->input();
    if (array.isNull() || !array.isArray(AttrType::Null) || array.arrayType() != AttrType::Node ||
        array.name() != hl::String("children"))
        return;
    const uint64_t count = array.inputCount();
    setUpdatesEnabled(false);
    // Exactly 100 children still build without the wait cursor; 101 bring it up.
    const bool waitCursor = count > 100;
    if (waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);

    for (QWidget* widget : std::as_const(m_rows)) m_innerGrid->removeWidget(widget);
    // The add-element row survives the rebuild: it leaves the list before the deletes and is put
    // back last, below the new children.
    QWidget* addElem = m_rows.contains(m_addElem) ? m_addElem : nullptr;
    for (QWidget* kept : {m_showMore, m_separator}) {
        if (kept && m_rows.removeAll(kept) > 0) kept->hide();
    }
    if (addElem) m_rows.removeAll(addElem);
    m_showMore = m_separator = nullptr;
    // The member list is emptied before the deletes, so it holds no pointer to a dying widget.
    // `row` is used again in the loop below, so it must be one of the rows kept out of this copy.
    const QList<QWidget*> old = m_rows;
    m_rows.clear();
    // The caller is the show-more row itself: it was taken out above, never deleted here.
    for (QWidget* widget : old) delete widget;

    for (uint64_t i = 0; i < count; ++i)
        putRow(
            new NodeUI(row->editor(), array.input(i), row->appCtx(), row->selectionHistory(), this),
            {});
    if (addElem) putRow(addElem, {});
    setUpdatesEnabled(true);
    if (waitCursor) QApplication::restoreOverrideCursor();
}

void Expando::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    m_brush = QBrush(QColor(22, 22, 22, 100), Qt::SolidPattern);
    // The background shape is computed here, on a size change, and reused by each paint until the
    // next one.
    m_rect = QRect(QPoint(0, 0), size());
    m_path = QPainterPath();
    m_path.addRect(m_rect);
}

void Expando::paintEvent(QPaintEvent*) {
    // A group without a title has no bar to draw; its height is held at 0.
    if (m_title.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_path, m_brush);

    painter.setOpacity(0.5);
    const int h = height();
    // Integer arithmetic scales the arrow with the bar: at height 24 and width 200 it is a
    // 14-pixel square at x 178, y 6.
    const int side = h / 2 + 2;
    const QIcon& icon = m_isExpanded ? m_expandedIcon : m_collapsedIcon;
    icon.paint(&painter, QRect(width() - h / 4 - 16, h / 4, side, side), Qt::AlignCenter,
               QIcon::Normal, QIcon::Off);

    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
    painter.setPen(QColor(200, 200, 200));
    painter.setOpacity(0.75);
    QRect textRect = m_rect;
    // Shifts the text 10 pixels in and then shortens it by 10, so it still ends at the button's
    // right edge. The base paint isn't called, so the title has to be drawn here.
    textRect.moveLeft(10);
    textRect.adjust(0, -1, 0, -1);
    textRect.setWidth(textRect.width() - 10);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace hl::gui
