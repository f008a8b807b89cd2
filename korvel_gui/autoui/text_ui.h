#pragma once

#include <QPlainTextEdit>

#include "korvel_gui/autoui/attr_ui.h"

namespace hl::gui {

/// A multi-line field that tells when it gains and loses keyboard focus.
class PlainTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PlainTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

signals:
    void focusChanged(bool focused);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

/// The row of a long String input (the "data" inputs, the notes): a multi-line field written
/// when it loses focus, and only when the text changed. Line breaks are kept.
class TextUI : public AttrUI {
    Q_OBJECT

public:
    TextUI(INodeEditor* editor, hl::korvel_sdk::Input input, AppCtx* ctx,
           SelectionHistory* history, QWidget* parent);

    void update() override;
    PlainTextEdit* textEdit() const { return m_textEdit; }

signals:
    void textChanged(QString value);

public slots:
    void focusChanged(bool in);

private:
    void showText();

    PlainTextEdit* m_textEdit = nullptr;
    bool m_updating = false;
};

}  // namespace hl::gui
