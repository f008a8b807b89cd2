#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "hl/string.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace hl::gui {

class AppCtx;
class INodeEditor;
class SelectionHistory;

/// One row of a node's attribute panel: the label of one input on the left, the value editor
/// of a subclass in the middle, and the connection controls on the right (the link to the
/// connected output, disable, disconnect and browse). The row follows the scene's change
/// notifications and groups continuous edits into one undo step.
///
/// A subclass constructor takes the same five arguments and, in this order: creates its editor
/// widgets with the row as parent; adds each to layout() in row 0 at the column
/// layout()->count(); connects their signals; shows them by showsValue() and, when shown, puts
/// the input's value into them with its own "updating" guard set; calls finish(). It overrides
/// update(), which re-reads the input and must never write it (the scene handlers also call it
/// for changes the row has just made). Writes go through the SDK setters; a continuous edit is
/// bracketed by beginUndoGroup() and endUndoGroup().
class AttrUI : public QWidget {
    Q_OBJECT

public:
    AttrUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx, SelectionHistory* history,
           QWidget* parent);
    ~AttrUI() override;

    /// Shows the input's current value in the row's editor; never writes the input. (It hides
    /// QWidget::update: a row repaints itself with QWidget::update().)
    virtual void update() = 0;
    /// Told, while the scene is inside an event group, of every input change the row hears.
    virtual void inputChangedInGroup(hl::korvel_sdk::Input changed);
    virtual void nodeRemoved(hl::korvel_sdk::Node node);
    /// Stops following the scene at once, for a row that is taken off its panel and deleted
    /// later.
    void detach();

    /// Builds the menu of node types to create and outputs to connect, and shows it where the
    /// button or link that sent the current signal is. Nothing for another sender.
    void openOutputMenu();

    hl::korvel_sdk::Input input() const { return m_input; }
    QLabel* label() const { return m_label; }
    QGridLayout* layout() const { return m_mainGrid; }
    QLabel* linkLabel() const { return m_linkLabel; }
    QPushButton* browseButton() const { return m_browseButton; }
    QPushButton* clearButton() const { return m_clearButton; }
    QPushButton* prefsButton() const { return m_prefsButton; }
    QPushButton* disableButton() const { return m_disableButton; }
    const QList<QLabel*>& labels() const { return m_labels; }
    AppCtx* appCtx() const { return m_ctx; }
    INodeEditor* editor() const { return m_editor; }
    SelectionHistory* selectionHistory() const { return m_history; }

    /// ⌊2.85 u⌋ and ⌊11 u⌋ of the GUI's base unit u.
    static int rowHeight();
    static int labelWidth();

    /// Whether the value editor is shown: inputs edited only through connections never, a
    /// connected one while its connection is disabled, any other always.
    bool showsValue() const;
    /// The label at `index` (at most one past the last) gets the text; a new one goes below.
    void setLabel(int index, const QString& text);
    /// Replaces the input's label text; kept when the row is resized.
    void setLabelText(const QString& text);
    /// Takes the label out of the column and hides it.
    void removeLabel(int index);
    /// Re-evaluates the connection controls, then update().
    void refreshLink();
    void updateLinkText();

public slots:
    void outputLinkActivated(QString link);
    void outputBrowseClicked(bool checked);
    void outputClearClicked(bool checked);
    void prefsButtonClicked(bool checked);
    void linkDisableCheckChanged(bool checked);

protected:
    /// The last step of every subclass constructor.
    void finish();
    void beginUndoGroup();
    void endUndoGroup(hl::String first, hl::String second);
    bool undoGroupOpen() const { return m_undoGroupOpen; }

    void resizeEvent(QResizeEvent* event) override;

private:
    /// Where continuous edits are grouped: the application's scene (the row's own without a
    /// context).
    hl::korvel_sdk::Scene undoScene() const;
    void onInputChanged(hl::korvel_sdk::Input changed);
    void onInputConnected(hl::korvel_sdk::Input changed);
    void onEndEventGroup();

    bool m_destroying = false;
    hl::korvel_sdk::Input m_input;
    hl::korvel_sdk::Node m_node;
    hl::korvel_sdk::Scene m_scene;
    QGridLayout* m_mainGrid = nullptr;
    QGridLayout* m_labelGrid = nullptr;
    QLabel* m_label = nullptr;
    QList<QLabel*> m_labels;
    QLabel* m_linkLabel = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_prefsButton = nullptr;
    QPushButton* m_disableButton = nullptr;
    int m_labelWidth = 0;
    QString m_labelText;
    QString m_linkText;
    bool m_refreshing = false;
    AppCtx* m_ctx = nullptr;
    SelectionHistory* m_history = nullptr;
    INodeEditor* m_editor = nullptr;
    SceneObserver m_observer;
    bool m_undoGroupOpen = false;
};

}  // namespace hl::gui
