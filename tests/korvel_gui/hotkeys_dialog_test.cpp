/*
 * Compares the HTML of HotkeysDialog::page with a hand-written copy, then checks the window that
 * shows such a page. The copy is one fixed frame in which only the navigation table varies, so
 * each case supplies just a mode and that table's rows. The comparison covers the whole string, so
 * a change to a space, a newline or a row's order in the page has to be repeated here. The window
 * test reads the dialog's widgets, saves a screenshot and closes the dialog through its own
 * button.
 */
#include "korvel_gui/windows/hotkeys_dialog.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QPushButton>
#include <QTextEdit>
#include <string>
#include <vector>

#include "tests/korvel_gui/support/gui_test_util.h"

using hl::gui::HotkeysDialog;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The page written out by hand from the bindings table.
std::string table(const std::string& title, const Rows& rows) {
    // Empty rows give the title and header line followed directly by the closing tag, which is the
    // navigation table expected for an empty mode.
    std::string s = "  <h2>" + title +
                    "</h2><table width='100%'><tr><th width='15%'>Action</th><th "
                    "width='15%'>Hotkey</th><th width='100%'>Description</th></tr>\n";
    // Each row needs at least three strings, since the indexes are not checked.
    for (const auto& r : rows)
        s += "    <tr><td>" + r[0] + "</td><td>" + r[1] + "</td><td>" + r[2] + "</td></tr>\n";
    return s + "</table>";
}

std::string expectedPage(const std::string& mode, const Rows& navigation) {
    // The h2 rule ends without a newline, so the p rule continues on its line. The navigation
    // title likewise ends in a space before its closing tag.
    return "<html>\n<head>\n<style type='text/css'>\n"
           "  html   {margin:0;padding:0;}\n"
           "  body   {margin:1em 0.5em 0.5em 0.5em;background-color:#181818;color:#aaa;}\n"
           "  h2     {margin:0.25em;}"
           "  p      {margin:0.5em 0.25em 0.5em 0.25em;font-size:1.2em;}\n"
           "  table  {margin-top:1em;}\n"
           "  th     {padding:0.5em;background-color:#333;text-align:left;}\n"
           "  td     {padding:0.5em;background-color:#222;}\n"
           " .todo   {font-weight:700;color:goldenrod;}\n"
           " .italic {font-style:italic;font-weight:500;}\n"
           "</style>\n</head>\n<body>\n" +
           table("IPR Image Operations",
                 {{"Pick Obj/Mat", "Left", "Pick the object and material in the clicked pixel"},
                  {"Pick Focus", "CTRL + Left",
                   "Pick the camera focus distance in the clicked pixel"},
                  {"Region", "CTRL + Rectangle", "Selects and starts rendering a region"}}) +
           "<hr/>" + table("IPR Navigation (" + mode + " mode) ", navigation) + "<hr/>" +
           table("Other GUI Operations",
                 {{"Toggle Docks", "D", "Hide/Restore GUI panels"},
                  {"Toggle FullScreen", "F", "Enable/Disable fullscreen mode"},
                  {"Exit FullScreen", "ESC", "Exit fullscreen"},
                  {"Render", "ALT + R", "Start/Stop the final render"},
                  {"IPR", "ALT + I", "Start/Stop IPR"},
                  {"Core Docs", "ALT + O", "Open the core documentation"},
                  {"Hotkeys Info", "ALT + K", "Show this page"}});
}

const std::string kPan = "Truck and pedestal movement on the camera";
const std::string kZoom = "Dolly movement on the camera";
const std::string kOrbit = "Pan and tilt movement on the camera";

}  // namespace

TEST(HotkeysDialog, PagePerNavigationMode) {
    // The heading repeats the mode as it was passed, capital letter included, while the choice of
    // rows accepts both "Rara" here and "rara" in the window test.
    const struct {
        std::string mode;
        Rows rows;
    } cases[] = {
        {"Rara", {{"Pan Model", "ALT + Middle", kPan}, {"Zoom", "ALT + Right", kZoom},
                  {"Orbit", "ALT + Left", kOrbit}}},
        {"rhino", {{"Pan Model", "SHIFT + Right", kPan}, {"Pan Model", "CTRL + ALT + Right", kPan},
                   {"Zoom", "CTRL + Right", kZoom}, {"Zoom", "ALT + Right", kZoom},
                   {"Orbit", "Right", kOrbit}}},
        {"sketchup", {{"Pan Model", "SHIFT + Middle", kPan}, {"Zoom", "ALT + Middle", kZoom},
                      {"Orbit", "Middle", kOrbit}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotkeysDialog::page(QString::fromStdString(c.mode)).toStdString(),
                  expectedPage(c.mode, c.rows))
            << c.mode;
    }
}

TEST(HotkeysDialog, WindowAndScreenshot) {
    // Declared before the dialog, so it is destroyed after it.
    korvel_gui_test::AppStyleScope style;
    HotkeysDialog dialog(hl::String("rara"), nullptr);
    EXPECT_EQ(dialog.size(), QSize(800, 800));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Hotkeys Info"));
    EXPECT_TRUE(dialog.textEdit()->isReadOnly());
    EXPECT_EQ(dialog.textEdit()->wordWrapMode(), QTextOption::NoWrap);
    EXPECT_EQ(dialog.closeButton()->objectName(), QStringLiteral("NodeCmdButton"));
    // Plain text has no markup, so the match is on what the reader sees. Of the modes tested
    // above, only Rara has a row with this hotkey.
    EXPECT_TRUE(dialog.textEdit()->toPlainText().contains(QStringLiteral("ALT + Left")));

    dialog.show();
    QCoreApplication::processEvents();
    const QImage shot = dialog.grab().toImage();
    EXPECT_TRUE(shot.save(korvel_gui_test::tempPath("hotkeys_dialog.png")));
    // click() runs the connected slots before it returns, so visibility can be read at once.
    dialog.closeButton()->click();
    EXPECT_FALSE(dialog.isVisible());
}
