#pragma once

#include <QDialog>
#include <QString>

#include "hl/string.h"

class QPushButton;
class QTextEdit;

namespace hl::gui {

/// The page of mouse and keyboard bindings: image operations, navigation of the given mode
/// ("rhino", "sketchup" or "rara", any letter case) and the other window keys.
class HotkeysDialog : public QDialog {
    Q_OBJECT
public:
    HotkeysDialog(hl::String mode, QWidget* parent);

    /// The HTML page the dialog shows for the mode.
    static QString page(const QString& mode);

    QTextEdit* textEdit() const { return m_text; }
    QPushButton* closeButton() const { return m_close; }

private:
    QTextEdit* m_text = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace hl::gui
