#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QResizeEvent;
class QWidget;

namespace hl::gui::util {

/// Every message box of the GUI: the product icon, a minimum size of 400 x 120 that survives
/// Qt's own layout, and (with a text) one styled "&OK" button.
class KorvelMessageBox : public QMessageBox {
    Q_OBJECT
public:
    explicit KorvelMessageBox(QWidget* parent);
    /// The text up to its first empty line becomes the text, the rest the informative text.
    KorvelMessageBox(const QString& title, const QString& text, QMessageBox::Icon icon,
                     QWidget* parent);
    ~KorvelMessageBox() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

/// The grey push-button style sheet of dialog buttons.
QString buttonStyle();
/// The red style sheet of buttons that destroy something.
QString dangerButtonStyle();
/// The file-dialog filter of the scene files.
QString sceneFileFilter();

/// Modal box with the title and text (split as `KorvelMessageBox` does).
void showMessage(const QString& title, const QString& text, QMessageBox::Icon icon,
                 QWidget* parent);
void showCritical(const QString& title, const QString& text, QWidget* parent);
void showInformation(const QString& title, const QString& text, QWidget* parent);
/// Modal box with `details` as the informative text.
void showDetailedMessage(const QString& title, const QString& text, const QString& details,
                         QMessageBox::Icon icon, QWidget* parent);
void showWarning(const QString& title, const QString& text, const QString& details,
                 QWidget* parent);

/// Runs a write with the calling thread's error lines held: they go to the log all the same,
/// and come back as the reason of a write that failed (false).
bool writeWithReasons(const std::function<bool()>& write, QStringList* reasons);
/// The "Save Error" box of a file that could not be written: it names the file and the reasons.
void showSaveError(const QString& file, const QStringList& reasons, QWidget* parent);

/// Asks with an accept and a reject button; true when accept was clicked. With `offerDontAsk`
/// a "Don't ask next time." box is offered, and an accepted answer with it ticked is given
/// again for the rest of the process without asking. A dangerous question warns, styles accept
/// red and makes reject the default.
bool askQuestion(const QString& title, const QString& text, const QString& acceptText,
                 const QString& rejectText, bool dangerous, QWidget* parent, bool offerDontAsk);
/// 0 save, 1 discard, 2 cancel (also when the box is closed).
int askSaveDiscardCancel(const QString& title, const QString& text, QWidget* parent);

}  // namespace hl::gui::util
