#pragma once

#include "korvel_gui/autoui/attr_ui.h"

class QLineEdit;

namespace hl::gui {

/// The row of a String input without enumeration: a one-line field written when editing
/// finishes (Return or focus loss), and only when the text changed.
class StringUI : public AttrUI {
    Q_OBJECT

public:
    StringUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
             SelectionHistory* history, QWidget* parent);

    void update() override;
    QLineEdit* lineEdit() const { return m_lineEdit; }

signals:
    void textChanged(QString value);

public slots:
    void lineEditEditingFinished();

private:
    void showText();

    QLineEdit* m_lineEdit = nullptr;
    bool m_updating = false;
};

}  // namespace hl::gui
