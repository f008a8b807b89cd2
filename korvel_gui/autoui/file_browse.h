#pragma once

#include <QLineEdit>
#include <QWidget>

#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/node.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace hl::gui {

class AppCtx;

/// The line edit of a FileBrowse: a dropped file URL becomes the whole path at once.
class LineEditBrowse : public QLineEdit {
    Q_OBJECT

public:
    explicit LineEditBrowse(QWidget* parent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

/// The whole path of a path node ("dir", "file" and "ext") in one line edit, with a button
/// that opens the file dialog.
class FileBrowse : public QWidget {
    Q_OBJECT

public:
    /// `ctx` is not used.
    FileBrowse(hl::korvel_sdk::Node node, AppCtx* ctx, QWidget* parent);
    ~FileBrowse() override;

    LineEditBrowse* lineEdit() const { return m_lineEdit; }
    QPushButton* browseButton() const { return m_browseButton; }
    QLabel* attrLabel() const { return m_attrLabel; }

signals:
    void textChanged(QString value);

public slots:
    void lineEditEditingFinished();
    void browse();

private:
    void refresh();
    void onInputChanged(hl::korvel_sdk::Input input);

    hl::korvel_sdk::Node m_node;
    NodeObserver m_observer;
    QGridLayout* m_outerGrid = nullptr;
    QGridLayout* m_innerGrid = nullptr;
    QLabel* m_attrLabel = nullptr;
    bool m_updating = false;
    LineEditBrowse* m_lineEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
};

}  // namespace hl::gui
