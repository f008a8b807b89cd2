/*
 * Keeps a line edit and a string input in step: showText() copies the input to the field, and
 * lineEditEditingFinished() copies the field back. m_updating marks changes made by the row
 * itself, which must not be written back.
 */
#include "korvel_gui/autoui/string_ui.h"

#include <QGridLayout>
#include <QLineEdit>

#include "korvel_gui/autoui/to_qstring.h"

namespace hl::gui {

using hl::korvel_sdk::Input;

StringUI::StringUI(INodeEditor* editor, Input input, AppCtx* ctx, SelectionHistory* history,
                   QWidget* parent)
    : AttrUI(editor, input, ctx, history, parent) {
    m_lineEdit = new QLineEdit(this);
    m_updating = true;
    m_lineEdit->setAlignment(Qt::AlignCenter);
    m_lineEdit->setObjectName(QStringLiteral("StringUI"));
    m_lineEdit->setMinimumWidth(30);
    m_lineEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout()->addWidget(m_lineEdit, 0, layout()->count());
    connect(m_lineEdit, SIGNAL(editingFinished()), this, SLOT(lineEditEditingFinished()));
    const bool shown = showsValue();
    m_lineEdit->setVisible(shown);
    if (shown) showText();
    finish();
    m_updating = false;
}

void StringUI::showText() {
    // An unchanged text is left alone, so the cursor and selection survive a refresh.
    const QString text = toQString(input().asString(false, nullptr));
    if (text == m_lineEdit->text()) return;
    // Restores the earlier state instead of clearing it, since the constructor calls this with the
    // flag already set.
    const bool previous = m_updating;
    m_updating = true;
    m_lineEdit->setText(text);
    m_updating = previous;
}

void StringUI::update() {
    const bool shown = showsValue();
    m_lineEdit->setVisible(shown);
    if (shown) showText();
}

// The field also reports the end of editing on a focus loss without any typing, so the comparison
// with the stored string prevents a needless write.
void StringUI::lineEditEditingFinished() {
    if (m_updating) return;
    const QString text = m_lineEdit->text();
    const hl::String value = toHlString(text);
    Input in = input();
    if (value == in.asString(false, nullptr)) return;
    in.setString(value);
    // Sent after the write, so a listener that reads the input finds the new text.
    emit textChanged(text);
}

}  // namespace hl::gui
