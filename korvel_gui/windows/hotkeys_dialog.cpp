/*
 * Builds the hotkeys help as one HTML page and shows it in a read-only dialog. The bindings sit in
 * static tables; the page function picks the navigation table for the mode and has the section
 * helper turn it and the two fixed tables into HTML. The tables are display text and bind no keys,
 * so a changed shortcut must be edited here as well.
 */
#include "korvel_gui/windows/hotkeys_dialog.h"

#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QTextEdit>
#include <iterator>

#include "korvel_gui/windows/help_style.h"

namespace hl::gui {
namespace {

// One line of a help table. The strings go into the HTML unescaped, so a character such as "<" or
// "&" has to be written as an entity.
struct Row {
    const char* action;
    const char* hotkey;
    const char* description;
};

// Shared by the navigation tables, so the modes differ in their keys and buttons but not in
// wording.
const char* const kPan = "Truck and pedestal movement on the camera";
const char* const kZoom = "Dolly movement on the camera";
const char* const kOrbit = "Pan and tilt movement on the camera";

const Row kImageRows[] = {
    {"Pick Obj/Mat", "Left", "Pick the object and material in the clicked pixel"},
    {"Pick Focus", "CTRL + Left", "Pick the camera focus distance in the clicked pixel"},
    {"Region", "CTRL + Rectangle", "Selects and starts rendering a region"},
};
// An action with two bindings takes two rows, as Pan Model and Zoom do here.
const Row kRhinoRows[] = {
    {"Pan Model", "SHIFT + Right", kPan}, {"Pan Model", "CTRL + ALT + Right", kPan},
    {"Zoom", "CTRL + Right", kZoom},      {"Zoom", "ALT + Right", kZoom},
    {"Orbit", "Right", kOrbit},
};
const Row kSketchupRows[] = {
    {"Pan Model", "SHIFT + Middle", kPan},
    {"Zoom", "ALT + Middle", kZoom},
    {"Orbit", "Middle", kOrbit},
};
const Row kRaraRows[] = {
    {"Pan Model", "ALT + Middle", kPan},
    {"Zoom", "ALT + Right", kZoom},
    {"Orbit", "ALT + Left", kOrbit},
};
const Row kOtherRows[] = {
    {"Toggle Docks", "D", "Hide/Restore GUI panels"},
    {"Toggle FullScreen", "F", "Enable/Disable fullscreen mode"},
    {"Exit FullScreen", "ESC", "Exit fullscreen"},
    {"Render", "ALT + R", "Start/Stop the final render"},
    {"IPR", "ALT + I", "Start/Stop IPR"},
    {"Core Docs", "ALT + O", "Open the core documentation"},
    {"Hotkeys Info", "ALT + K", "Show this page"},
};

// Returns a heading and a table with count rows. With a count of 0 rows is never read and may be
// null; the table then holds its header line alone.
QString section(const QString& title, const Row* rows, size_t count) {
    QString s = QStringLiteral("  <h2>") + title +
                QStringLiteral(
                    "</h2><table width='100%'><tr><th width='15%'>Action</th>"
                    "<th width='15%'>Hotkey</th><th width='100%'>Description</th></tr>\n");
    for (size_t i = 0; i < count; ++i) {
        s += QStringLiteral("    <tr><td>") + QLatin1String(rows[i].action) +
             QStringLiteral("</td><td>") + QLatin1String(rows[i].hotkey) +
             QStringLiteral("</td><td>") + QLatin1String(rows[i].description) +
             QStringLiteral("</td></tr>\n");
    }
    return s + QStringLiteral("</table>");
}

}  // namespace

QString HotkeysDialog::page(const QString& mode) {
    // An unknown mode leaves these as they are, so the page still appears, with an empty
    // navigation table.
    const Row* navigation = nullptr;
    size_t count = 0;
    if (mode.compare(QLatin1String("rhino"), Qt::CaseInsensitive) == 0) {
        navigation = kRhinoRows;
        count = std::size(kRhinoRows);
    } else if (mode.compare(QLatin1String("sketchup"), Qt::CaseInsensitive) == 0) {
        navigation = kSketchupRows;
        count = std::size(kSketchupRows);
    } else if (mode.compare(QLatin1String("rara"), Qt::CaseInsensitive) == 0) {
        navigation = kRaraRows;
        count = std::size(kRaraRows);
    }
    const QString hr = QStringLiteral("<hr/>");
    // The heading shows the mode as it was passed, though matching ignores case: "Rhino" selects
    // the rhino table and reads "IPR Navigation (Rhino mode)".
    return QLatin1String(kHelpPageHead) +
           section(QStringLiteral("IPR Image Operations"), kImageRows, std::size(kImageRows)) +
           hr +
           section(QStringLiteral("IPR Navigation (") + mode + QStringLiteral(" mode) "),
                   navigation, count) +
           hr +
           section(QStringLiteral("Other GUI Operations"), kOtherRows, std::size(kOtherRows));
}

// Both widgets are children of the dialog, which deletes them.
HotkeysDialog::HotkeysDialog(hl::String mode, QWidget* parent) : QDialog(parent) {
    m_text = new QTextEdit(this);
    m_text->setStyleSheet(QStringLiteral(
        "font-family:\"Consolas\", \"DejaVu Sans Mono\", monospace;"
        "background-color:palette(dark);color:palette(text);"));
    m_text->document()->setDocumentMargin(5);
    m_text->setWordWrapMode(QTextOption::NoWrap);
    m_text->setAcceptDrops(false);
    m_text->setReadOnly(true);
    // The page is made once, here; a later change of mode doesn't reach an open dialog.
    m_text->setHtml(page(QString::fromUtf8(mode.buf())));

    m_close = new QPushButton(tr("&Close"), this);
    // Style sheets can address the button by this object name, so renaming it would detach it from
    // such rules.
    m_close->setObjectName(QStringLiteral("NodeCmdButton"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QGridLayout(this);
    // The text spans columns 0 to 3 and the button sits in column 3. Column 1 takes the spare
    // width, which keeps the button at its natural size on the right.
    layout->addWidget(m_text, 1, 0, 1, 4);
    layout->addWidget(m_close, 2, 3);
    layout->setColumnStretch(1, 1);

    resize(800, 800);
    setWindowTitle(tr("Hotkeys Info"));
    setWindowIcon(QIcon(QStringLiteral(":/res/korvel.ico")));
}

}  // namespace hl::gui
