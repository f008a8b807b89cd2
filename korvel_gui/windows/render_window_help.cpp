// The main window's start-up report and Help menu: online documentation, node-definition pages,
// the node-library list, the about box and the third-party notices.
#include <QDesktopServices>
#include <QDialog>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QUrl>

#include "hl/log.h"
#include "korvel_cli/viewer/start_report.h"
#include "korvel_gui/windows/file_filters.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/splash_screen.h"
#include "korvel_sdk/lib_info.h"

namespace hl::gui {

namespace {

namespace ks = hl::korvel_sdk;

const char* const kGuiDocsUrl = "https://korvel.harrowlabs.com/docs/gui";
const char* const kCoreDocsUrl = "https://korvel.harrowlabs.com/docs/core";

// Writes at the end of the document wherever the caret stands, and gives each piece its own
// format, so no colour carries over from the text before it.
void appendColoured(QTextEdit* edit, const QString& text, const QColor& colour) {
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.insertText(text, format);
    edit->setTextCursor(cursor);
}

// The layout makes the dialog the parent of the text widget, so the two are destroyed together.
// Since the dialog deletes itself on closing, callers must create the widget on the heap and must
// not touch either one after exec() returns.
QDialog* textDialog(QWidget* parent, const QString& title, QWidget* text) {
    auto* dialog = new QDialog(parent);
    auto* layout = new QGridLayout(dialog);
    layout->addWidget(text, 0, 0);
    dialog->resize(750, 400);
    dialog->setWindowTitle(title);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/res/korvel.ico")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

// Without a browser the address is shown in the window, not only on the error stream.
void openInBrowser(QMainWindow* window, const QUrl& url) {
    if (QDesktopServices::openUrl(url)) return;
    const QString address = url.toString();
    hl::logWarning("No web browser could open %s.", address.toUtf8().constData());
    window->statusBar()->showMessage(QStringLiteral("No web browser could open %1.").arg(address));
}

// The address goes through fromLatin1, so the constants above must stay within Latin-1.
void openDocs(QMainWindow* window, const char* url) {
    openInBrowser(window, QUrl(QString::fromLatin1(url)));
}

}  // namespace

// openStartupFile calls this before it opens anything, which puts the banner ahead of the load
// messages in the log. Without parsed arguments the banner gets an empty string, and the template
// section appears only if a template is set.
void RenderWindow::printStartupReport() {
    hl::korvel_gui::logStartBanner(configDir, args ? args->rawArguments() : hl::String());
    if (!templatePath.isEmpty()) {
        hl::logNewLine();
        hl::logBanner("TEMPLATE");
        hl::logNewLine();
        hl::logCustom(" Using template file: %s", templatePath.buf());
    }
}

void RenderWindow::showGuiHelp() { openDocs(this, kGuiDocsUrl); }

void RenderWindow::showCoreHelp() { openDocs(this, kCoreDocsUrl); }

void RenderWindow::showNodeDefHelp() {
    hl::String error;
    const hl::String page = scene().writeHtmlHelp(error, "auto");
    // An empty page path is the sign of failure, and only then is the error text shown.
    if (page.isEmpty()) {
        util::showCritical(QStringLiteral("Error"), toQString(error), this);
        return;
    }
    // A local file address: "file:///" and a Linux path would give four slashes.
    QString path = toQString(page).replace(QLatin1Char('\\'), QLatin1Char('/'));
    openInBrowser(this, QUrl::fromLocalFile(path));
}

void RenderWindow::showNodeLibraries() {
    hl::korvel_sdk::Scene current = scene();
    QList<ks::LibInfo> libraries;
    for (const hl::String& path : current.libPaths()) {
        ks::LibInfo info = current.libInfo(path);
        // Paths without library information are left out, so the message about no loaded nodelibs
        // can also appear when libPaths() is not empty.
        if (info) libraries << info;
    }
    auto* text = new QTextEdit;
    text->setObjectName(QStringLiteral("Console"));
    text->setReadOnly(true);
    const QColor grey(140, 140, 140, 255);
    const QColor lightGrey(200, 200, 200, 255);
    const QColor red(255, 90, 60, 255);
    if (libraries.isEmpty()) {
        appendColoured(text, QStringLiteral("There are no nodelibs loaded into this scene."), grey);
    } else {
        appendColoured(text, QStringLiteral("Nodelibs currently loaded into this scene:"), grey);
        for (const ks::LibInfo& info : libraries) {
            // Blank lines in a summary are dropped, so index 0 below is the first line with text
            // and serves as the library's heading.
            const QStringList lines =
                toQString(info.summary(current)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (int i = 0; i < lines.size(); ++i) {
                // The separator goes before each line, not after it. Two libraries with lines A1,
                // A2 and B1 come out as the title, an empty line, A1, A2, an empty line and B1. A
                // library that failed has [ERROR] in red before its heading only.
                appendColoured(text, i == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n"), grey);
                if (i == 0 && !info.ok()) appendColoured(text, QStringLiteral("[ERROR] "), red);
                appendColoured(text, lines[i], i == 0 ? lightGrey : grey);
            }
        }
    }
    // Appending has left the caret at the end; moving it back makes the dialog open on the first
    // library.
    text->moveCursor(QTextCursor::Start);
    QDialog* dialog = textDialog(this, QStringLiteral("Node Libraries"), text);
    dialog->exec();
}

// The window is made without a parent and shown without blocking, so no one holds a pointer to it;
// it frees itself when closed.
void RenderWindow::showSplashScreen() {
    auto* splash = new SplashScreen(0, nullptr);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
}

void SplashScreen::showThirdPartyNotices() {
    hl::String notices = ks::Engine::thirdPartyLicenseInfo();
    if (notices.isEmpty()) notices = "Failed to retrieve embedded license text\n";
    auto* text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("BufferView"));
    // Licence texts keep their own line breaks; long lines scroll sideways.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setPlainText(toQString(notices));
    QDialog* dialog = textDialog(this, QStringLiteral("Korvel 3rd-party License Info"), text);
    // The dialog outlives the splash it was opened from.
    dialog->setParent(nullptr, dialog->windowFlags());
    // The splash may go only now that the dialog has no parent, or it would take the dialog with
    // it. A splash made by showSplashScreen is deleted after closing, so nothing from here on may
    // use its members.
    close();
    dialog->exec();
}

}  // namespace hl::gui
