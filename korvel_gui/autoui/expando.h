#pragma once

#include <QBrush>
#include <QIcon>
#include <QList>
#include <QPainterPath>
#include <QPushButton>
#include <QRect>
#include <QString>

#include "korvel_sdk/input.h"

class QGridLayout;

namespace hl::gui {

class AppCtx;
class AttrUI;

/// The header of a group of attribute rows: a full-width button with the title and an arrow,
/// with the group's rows in a content widget below it. Folding is remembered for the rest of
/// the run per node type and title. A group for an array element after the first offers a
/// Remove button; an empty title makes a dummy group that takes no height.
class Expando : public QPushButton {
    Q_OBJECT

public:
    Expando(const QString& title, const QString& key, bool expandedByDefault,
            QGridLayout* outerGrid);
    /// A group for one element of an array; `ctx` is not used.
    Expando(const QString& title, const QString& key, bool expandedByDefault,
            QGridLayout* outerGrid, AppCtx* ctx, hl::korvel_sdk::Input element);
    ~Expando() override;

    void addWidget(QWidget* widget, Qt::Alignment alignment = {});
    void removeWidget(QWidget* widget);
    /// Replaces the first rows of a truncated "children" node array by one row per element,
    /// keeping the add-element row last. The show-more row, its separator and the add-element
    /// row are the ones the builder handed over with setTruncatedRows.
    void showAllChildren(AttrUI* row);
    /// The rows that stand after the first elements of a truncated node array.
    void setTruncatedRows(QWidget* showMore, QWidget* separator, QWidget* addElem);

    bool expandedState() const { return m_isExpanded; }
    const QString& title() const { return m_title; }
    const QList<QWidget*>& rows() const { return m_rows; }
    QWidget* content() const { return m_content; }
    QGridLayout* innerGrid() const { return m_innerGrid; }
    /// Null for groups that are not an element group after the first element.
    QPushButton* removeButton() const { return m_removeButton; }

    /// The remembered fold states, keyed by node type, then by title (true for unfolded).
    static bool hasKey(const QString& key);
    static bool hasState(const QString& key, const QString& title);
    static bool state(const QString& key, const QString& title);
    static void setState(const QString& key, const QString& title, bool value);

signals:
    void expanded();
    void collapsed();

public slots:
    void clicked();
    void removeElement();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build(bool expandedByDefault);
    void collapse();
    void putRow(QWidget* widget, Qt::Alignment alignment);

    QString m_title;
    QString m_key;
    bool m_isExpanded = true;
    QGridLayout* m_outerGrid = nullptr;
    QGridLayout* m_innerGrid = nullptr;
    QWidget* m_content = nullptr;
    QList<QWidget*> m_rows;
    QBrush m_brush;
    QRect m_rect;
    QPainterPath m_path;
    QIcon m_expandedIcon;
    QIcon m_collapsedIcon;
    hl::korvel_sdk::Input m_element;
    QPushButton* m_removeButton = nullptr;
    QWidget* m_showMore = nullptr;
    QWidget* m_separator = nullptr;
    QWidget* m_addElem = nullptr;
};

}  // namespace hl::gui
