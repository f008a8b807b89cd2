#pragma once

#include <QListWidget>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QPushButton;

namespace hl::gui {

class AppCtx;

/// The snapshots' thumbnail list. A placeholder: its slots and its context menu do nothing and
/// Delete removes nothing.
class SnapshotsList : public QListWidget {
    Q_OBJECT

public:
    explicit SnapshotsList(QWidget* parent);
    ~SnapshotsList() override;

    /// Consumes Delete key presses; passes every other event on.
    bool eventFilter(QObject* object, QEvent* event) override;

public slots:
    void onItemSelectionChanged();
    void onItemPressed(QListWidgetItem* item);
    void deselectAll();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

/// The "Snapshots" panel: a tool row with a label and an "Add" button above the list.
class SnapshotsListEditor : public QWidget {
    Q_OBJECT

public:
    SnapshotsListEditor(AppCtx* ctx, QWidget* parent);
    ~SnapshotsListEditor() override;

    SnapshotsList* list() const { return m_list; }
    QPushButton* addButton() const { return m_addButton; }
    QLabel* label() const { return m_label; }

private:
    void buildLayout();

    SnapshotsList* m_list = nullptr;
    QGridLayout* m_layout = nullptr;
    QWidget* m_toolRow = nullptr;
    QHBoxLayout* m_toolRowLayout = nullptr;
    QPushButton* m_addButton = nullptr;
    QLabel* m_label = nullptr;
    AppCtx* m_ctx = nullptr;
};

}  // namespace hl::gui
