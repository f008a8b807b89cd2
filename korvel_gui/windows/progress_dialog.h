#pragma once

#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

namespace hl::gui::util {

/// A modal progress dialog without a cancel button that file operations create hidden and
/// show once their work starts. Until then text and value changes are ignored; once closed it
/// is not shown again.
class ProgressDialog {
public:
    ProgressDialog(const QString& label, int minimum, int maximum, QWidget* parent);
    ProgressDialog(const QString& label, QWidget* parent);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    void show();
    void setText(const QString& text);
    /// A negative value shows the busy indicator.
    void setValue(int value);
    void close();

    QProgressDialog* dialog() const { return m_dialog.get(); }

private:
    bool m_shown = false;
    int m_minimum = 0;
    int m_maximum = 0;
    std::unique_ptr<QProgressDialog> m_dialog;
};

}  // namespace hl::gui::util
