/*
 * Wraps a QProgressDialog so that it appears only on show(), with m_shown gating the other calls.
 * The flag stays set after close(), which is why a later show() does nothing.
 */
#include "korvel_gui/windows/progress_dialog.h"

#include <QApplication>
#include <QProgressDialog>

namespace hl::gui::util {

ProgressDialog::ProgressDialog(const QString& label, int minimum, int maximum, QWidget* parent)
    : m_minimum(minimum),
      m_maximum(maximum),
      m_dialog(std::make_unique<QProgressDialog>(label, QString(), minimum, maximum, parent)) {
    m_dialog->setCancelButton(nullptr);
    m_dialog->setStyle(QApplication::style());
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // Hidden until show(): QProgressDialog would otherwise pop up on its own after a delay.
    m_dialog->reset();
    m_dialog->hide();
}

// Qt draws a range of 0 to 0 as a busy bar.
ProgressDialog::ProgressDialog(const QString& label, QWidget* parent)
    : ProgressDialog(label, 0, 0, parent) {}

ProgressDialog::~ProgressDialog() {
    if (m_shown) m_dialog->close();
}

void ProgressDialog::show() {
    if (m_shown) return;
    m_shown = true;
    m_dialog->show();
    // Lets Qt paint the dialog before the caller's work occupies the thread.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressDialog::setText(const QString& text) {
    if (m_shown) m_dialog->setLabelText(text);
}

void ProgressDialog::setValue(int value) {
    if (!m_shown) return;
    if (value < 0) {
        m_dialog->setRange(0, 0);
        m_dialog->setValue(0);
    } else {
        // An earlier negative value may have collapsed the range, so the original limits are put
        // back before the value.
        m_dialog->setRange(m_minimum, m_maximum);
        m_dialog->setValue(value);
    }
}

void ProgressDialog::close() {
    if (m_shown) m_dialog->close();
}

}  // namespace hl::gui::util
