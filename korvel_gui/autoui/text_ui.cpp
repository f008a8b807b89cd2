/*
 * Edits a string input in a multi-line field. Since QPlainTextEdit has no signal for the end of
 * editing, PlainTextEdit reports focus changes, and TextUI stores the text when focus leaves.
 */
#include "korvel_gui/autoui/text_ui.h"

#include <QGridLayout>

#include "korvel_gui/autoui/to_qstring.h"

namespace hl::gui {

using hl::korvel_sdk::Input;

// The base class handles the event first, so listeners run after the editor has processed its
// focus change.
void PlainTextEdit::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void PlainTextEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

TextUI::TextUI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
               QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    m_textEdit = new PlainTextEdit(this);
    m_updating = true;
    m_textEdit->setObjectName(QStringLiteral("TextUI"));
    m_textEdit->setMinimumWidth(30);
    m_textEdit->setFocusPolicy(Qt::StrongFocus);
    layout()->addWidget(m_textEdit, 0, layout()->count());
    connect(m_textEdit, SIGNAL(focusChanged(bool)), this, SLOT(focusChanged(bool)));
    const bool shown = showsValue();
    m_textEdit->setVisible(shown);
    if (shown) showText();
    finish();
    m_updating = false;
}

void TextUI::showText() {
    const QString text = toQString(input().asString(false, nullptr));
    // Setting the text would move the cursor to the start and drop the field's own undo history,
    // so equal text is left alone.
    if (text == m_textEdit->toPlainText()) return;
    const bool previous = m_updating;
    m_updating = true;
    m_textEdit->setPlainText(text);
    m_updating = previous;
}

void TextUI::update() {
    const bool shown = showsValue();
    m_textEdit->setVisible(shown);
    if (shown) showText();
}

// Gaining focus writes nothing. Until focus is lost, typed text exists only in the field, and an
// update() showing a different stored string replaces it.
void TextUI::focusChanged(bool in) {
    if (in || m_updating) return;
    const QString text = m_textEdit->toPlainText();
    const hl::String value = toHlString(text);
    Input input = this->input();
    if (value == input.asString(false, nullptr)) return;
    input.setString(value);
    emit textChanged(text);
}

}  // namespace hl::gui
