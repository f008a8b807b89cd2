/*
 * Builds the GUI's modal boxes on one styled message box class and turns the clicked button into a
 * plain result. The show functions funnel into two paths: one splits a single text at its first
 * empty line, the other takes the details separately. Failed writes are handled in two steps,
 * first collecting the error lines around the write, then showing them in a box. Questions may be
 * answered from a process-wide map without opening a box.
 */
#include "korvel_gui/windows/message_box.h"

#include <QCheckBox>
#include <QDir>
#include <QIcon>
#include <QMap>
#include <QPushButton>
#include <QResizeEvent>

#include "hl/log.h"

namespace hl::gui::util {
namespace {

constexpr int kMinWidth = 400;
constexpr int kMinHeight = 120;

// Fills one template, so the grey and red buttons differ in colour only. The sizes are in em and
// therefore follow the button's font.
QString styleWithColours(const char* normal, const char* hover, const char* pressed) {
    return QStringLiteral(
               "\nQPushButton {\n"
               "    padding:0.25em 0.5em 0.35em 0.5em;\n"
               "    min-width:4em;\n"
               "    margin-top:1.35em;\n"
               "    background-color:%1;\n"
               "}\n"
               "QPushButton:hover   { background-color:%2; }\n"
               "QPushButton:pressed { background-color:%3; }\n")
        .arg(QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed));
}

QPushButton* addStyledButton(QMessageBox& box, const QString& text, QMessageBox::ButtonRole role,
                             const QString& style) {
    QPushButton* button = box.addButton(text, role);
    button->setStyleSheet(style);
    return button;
}

void addOkButton(QMessageBox& box) {
    QPushButton* ok = addStyledButton(box, QObject::tr("&OK"), QMessageBox::AcceptRole,
                                      buttonStyle());
    box.setDefaultButton(ok);
}

// Accepted answers of questions the user asked not to see again; this process only.
QMap<QString, bool>& rememberedAnswers() {
    // Created on first use and kept until the process ends. There is no lock, which fits boxes
    // that run on the GUI thread.
    static QMap<QString, bool> answers;
    return answers;
}

}  // namespace

KorvelMessageBox::KorvelMessageBox(QWidget* parent) : QMessageBox(parent) {
    setWindowIcon(QIcon(QStringLiteral(":/res/korvel.ico")));
    setMinimumWidth(kMinWidth);
    setMinimumHeight(kMinHeight);
}

KorvelMessageBox::KorvelMessageBox(const QString& title, const QString& text,
                                   QMessageBox::Icon icon, QWidget* parent)
    : KorvelMessageBox(parent) {
    setWindowTitle(title);
    setIcon(icon);
    const QString separator = QStringLiteral("\n\n");
    // "A\n\nB\n\nC" gives the text "A" and the informative text "B\n\nC": only the first separator
    // is dropped, the later ones are put back by the join. A text without an empty line stays
    // whole.
    if (text.contains(separator)) {
        QStringList parts = text.split(separator);
        setText(parts.takeFirst());
        setInformativeText(parts.join(separator));
    } else {
        setText(text);
    }
    addOkButton(*this);
}

KorvelMessageBox::~KorvelMessageBox() = default;

void KorvelMessageBox::resizeEvent(QResizeEvent* event) {
    // The base class has to run first, or its layout would undo the two minimum sizes set after
    // it.
    QMessageBox::resizeEvent(event);
    // Qt's message box resets the minimum size whenever it lays itself out.
    setMinimumWidth(kMinWidth);
    setMinimumHeight(kMinHeight);
}

QString buttonStyle() { return styleWithColours("#555", "#666", "#777"); }

QString dangerButtonStyle() { return styleWithColours("#722", "#822", "#922"); }

QString sceneFileFilter() { return QObject::tr("Korvel Files (*.ksx *.ksa *.ksz)"); }

void showMessage(const QString& title, const QString& text, QMessageBox::Icon icon,
                 QWidget* parent) {
    KorvelMessageBox box(title, text, icon, parent);
    box.exec();
}

void showCritical(const QString& title, const QString& text, QWidget* parent) {
    showMessage(title, text, QMessageBox::Critical, parent);
}

void showInformation(const QString& title, const QString& text, QWidget* parent) {
    showMessage(title, text, QMessageBox::Information, parent);
}

void showDetailedMessage(const QString& title, const QString& text, const QString& details,
                         QMessageBox::Icon icon, QWidget* parent) {
    // Uses the constructor without a text, so an empty line inside the text or details is kept
    // where it is. That constructor adds no button, hence the explicit OK below.
    KorvelMessageBox box(parent);
    box.setWindowTitle(title);
    box.setIcon(icon);
    box.setText(text);
    box.setInformativeText(details);
    addOkButton(box);
    box.exec();
}

void showWarning(const QString& title, const QString& text, const QString& details,
                 QWidget* parent) {
    showDetailedMessage(title, text, details, QMessageBox::Warning, parent);
}

bool writeWithReasons(const std::function<bool()>& write, QStringList* reasons) {
    hl::HeldErrors held;
    const bool written = write();
    // Lines are passed on whether or not the write succeeded, so a successful write can still add
    // to the reasons. They are appended; what the caller's list already held stays in it.
    for (const hl::String& line : held.release()) {
        hl::logError("%s", line.buf());
        if (reasons) *reasons << QString::fromUtf8(line.buf());
    }
    return written;
}

void showSaveError(const QString& file, const QStringList& reasons, QWidget* parent) {
    const QString why = reasons.isEmpty() ? QObject::tr("No reason was given.")
                                          : reasons.join(QLatin1Char('\n'));
    showDetailedMessage(QStringLiteral("Save Error"), QStringLiteral("Failed to save the file."),
                        QDir::toNativeSeparators(file) + QStringLiteral("\n\n") + why,
                        QMessageBox::Critical, parent);
}

bool askQuestion(const QString& title, const QString& text, const QString& acceptText,
                 const QString& rejectText, bool dangerous, QWidget* parent, bool offerDontAsk) {
    // The wording itself is the key, button texts included, so a changed or translated question is
    // asked afresh.
    const QString key = title + text + acceptText + rejectText;
    if (offerDontAsk) {
        const auto found = rememberedAnswers().constFind(key);
        // Only accepted answers are ever inserted, so a hit means true.
        if (found != rememberedAnswers().constEnd()) return found.value();
    }
    KorvelMessageBox box(parent);
    QCheckBox* dontAsk = nullptr;
    if (offerDontAsk) {
        dontAsk = new QCheckBox(QObject::tr("Don't ask next time."));
        dontAsk->setStyleSheet(QStringLiteral("color:#aaa;margin:0.75em 0 0 0;"));
        box.setCheckBox(dontAsk);
    }
    box.setWindowTitle(title);
    box.setIcon(dangerous ? QMessageBox::Warning : QMessageBox::Question);
    box.setText(text);
    QPushButton* accept = addStyledButton(box, acceptText, QMessageBox::AcceptRole,
                                          dangerous ? dangerButtonStyle() : buttonStyle());
    QPushButton* reject =
        addStyledButton(box, rejectText, QMessageBox::RejectRole, buttonStyle());
    // With a dangerous question, pressing Enter straight away picks reject.
    box.setDefaultButton(dangerous ? reject : accept);
    box.exec();
    // Closing the box or pressing Escape counts as the one reject-role button, so it compares
    // unequal to accept and gives false.
    const bool accepted = box.clickedButton() == accept;
    // A ticked box with a rejected question is not remembered; otherwise the action could not be
    // reached again until a restart.
    if (accepted && dontAsk && dontAsk->isChecked()) rememberedAnswers().insert(key, true);
    return accepted;
}

int askSaveDiscardCancel(const QString& title, const QString& text, QWidget* parent) {
    KorvelMessageBox box(parent);
    box.setWindowTitle(title);
    box.setIcon(QMessageBox::Warning);
    box.setText(text);
    QPushButton* save =
        addStyledButton(box, QObject::tr("&Save"), QMessageBox::AcceptRole, buttonStyle());
    QPushButton* discard = addStyledButton(box, QObject::tr("&Discard"),
                                           QMessageBox::DestructiveRole, dangerButtonStyle());
    QPushButton* cancel =
        addStyledButton(box, QObject::tr("&Cancel"), QMessageBox::RejectRole, buttonStyle());
    // Enter picks cancel, and so does Escape, as it is the only button with the reject role.
    // Neither can lose unsaved work.
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return 0;
    if (box.clickedButton() == discard) return 1;
    return 2;
}

}  // namespace hl::gui::util
