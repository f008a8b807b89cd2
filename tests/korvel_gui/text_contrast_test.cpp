// The dark style's text measured on the pixels Qt draws: every enabled label, entry and button
// reads against its background (a contrast ratio of at least 4.5), and a disabled one is dimmer
// than an enabled one, in the main window's tool bar and menus, the panels' widgets and a
// message box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "korvel_gui/windows/message_box.h"
#include "tests/korvel_gui/support/gui_test_util.h"
#include "tests/korvel_gui/support/render_window_fixture.h"

namespace {

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb p) {
    return 0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// What a picture of one label shows: its background (the most common colour), its text (the
/// pixel that stands out most from it) and their contrast ratio.
struct Ink {
    QRgb background = 0;
    QRgb text = 0;
    double ratio = 1.0;
};

Ink inkOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return Ink();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    Ink ink;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, ink.background = colour;
    for (const auto& [colour, n] : counts) {
        const double r = contrast(colour, ink.background);
        if (r > ink.ratio) ink.ratio = r, ink.text = colour;
    }
    return ink;
}

std::string describe(const char* what, const Ink& ink) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: text %d on %d, contrast %.2f", what, qGray(ink.text),
                  qGray(ink.background), ink.ratio);
    std::printf("%s\n", text);
    return text;
}

/// A widget's picture inside its frame (the frame's bevel lines are no text).
QImage inside(QWidget* w) {
    const QRect inner = w->rect().adjusted(4, 4, -4, -4);
    return w->grab(inner).toImage();
}

/// An enabled label that reads, and a disabled one that stands out less than it.
void expectReadableAndDimmer(const char* what, const Ink& enabled, const Ink& disabled) {
    const std::string on = describe((std::string(what) + ", enabled").c_str(), enabled);
    const std::string off = describe((std::string(what) + ", disabled").c_str(), disabled);
    EXPECT_GE(enabled.ratio, 4.5) << on;
    EXPECT_LT(disabled.ratio, enabled.ratio) << on << "; " << off;
    EXPECT_GT(disabled.ratio, 1.5) << off << " (still to be seen)";
}

struct TextContrast : korvel_gui_test::RenderWindowFixture {
    korvel_gui_test::AppStyleScope style;
};

TEST_F(TextContrast, ToolBarLabelsAndMenuEntriesOfTheWindow) {
    makeWindow();
    showAndOpen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("FileToolBar"));
    ASSERT_NE(bar, nullptr);
    std::map<QString, QToolButton*> buttons;
    for (QToolButton* b : bar->findChildren<QToolButton*>()) buttons[b->text()] = b;
    for (const char* name : {"New", "Open", "Import", "Save As", "Save", "Redo"})
        ASSERT_TRUE(buttons.count(QString::fromLatin1(name))) << name;
    ASSERT_FALSE(buttons["Save"]->isEnabled()) << "an untitled scene has no file to save";
    ASSERT_FALSE(buttons["Redo"]->isEnabled()) << "nothing to redo";

    Ink disabled = inkOf(buttons["Redo"]->grab().toImage());
    const Ink save = inkOf(buttons["Save"]->grab().toImage());
    describe("tool bar Redo, disabled", disabled);
    if (save.ratio > disabled.ratio) disabled = save;
    for (const char* name : {"New", "Open", "Import", "Save As"})
        expectReadableAndDimmer((std::string("tool bar ") + name).c_str(),
                                inkOf(buttons[QString::fromLatin1(name)]->grab().toImage()),
                                disabled);

    QMenu* file = nullptr;
    for (QAction* a : window->menuBar()->actions())
        if (a->text() == QStringLiteral("&File")) file = a->menu();
    ASSERT_NE(file, nullptr);
    const QImage menuBar = window->menuBar()->grab().toImage();
    const QRect fileTitle = window->menuBar()->actionGeometry(file->menuAction());
    const Ink title = inkOf(menuBar.copy(fileTitle));
    const std::string seen = describe("menu bar File", title);
    EXPECT_GE(title.ratio, 4.5) << seen;

    file->popup(window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QAction* saveAs = nullptr;
    for (QAction* a : file->actions())
        if (a->text().startsWith(QStringLiteral("Save &As"))) saveAs = a;
    ASSERT_NE(saveAs, nullptr);
    ASSERT_TRUE(saveAs->isEnabled());
    ASSERT_FALSE(window->actionSave()->isEnabled());
    const QImage menu = file->grab().toImage();
    expectReadableAndDimmer("File menu Save As / Save",
                            inkOf(menu.copy(file->actionGeometry(saveAs))),
                            inkOf(menu.copy(file->actionGeometry(window->actionSave()))));
    file->hide();
}

// The widgets the panels and dialogs are made of, each enabled and disabled.
TEST_F(TextContrast, PanelWidgetsAndAMessageBox) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    std::vector<std::pair<const char*, QWidget*>> widgets = {
        {"label", new QLabel(QStringLiteral("Samples Limit"))},
        {"push button", new QPushButton(QStringLiteral("Render"))},
        {"line edit", new QLineEdit(QStringLiteral("scene name"))},
        {"check box", new QCheckBox(QStringLiteral("Denoise"))},
        {"combo box", new QComboBox},
    };
    static_cast<QComboBox*>(widgets.back().second)->addItem(QStringLiteral("vantor"));
    auto* tabs = new QTabBar;
    tabs->addTab(QStringLiteral("Hierarchy"));
    widgets.push_back({"tab", tabs});
    for (auto& [name, w] : widgets) layout->addWidget(w);
    form.resize(300, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The plain text, not the selection a focused line edit shows.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    for (QLineEdit* edit : form.findChildren<QLineEdit*>()) edit->deselect();
    for (auto& [name, w] : widgets) {
        const Ink on = inkOf(inside(w));
        w->setEnabled(false);
        const Ink off = inkOf(inside(w));
        w->setEnabled(true);
        expectReadableAndDimmer(name, on, off);
    }

    // The window's own box, with its button style.
    hl::gui::util::KorvelMessageBox box(QStringLiteral("Unable to Render"),
                                        QStringLiteral("The output folder cannot be made."),
                                        QMessageBox::Warning, nullptr);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setStyleSheet(hl::gui::util::buttonStyle());
    QPushButton* abort = box.addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    abort->setStyleSheet(hl::gui::util::dangerButtonStyle());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(text, nullptr);
    const Ink message = inkOf(text->grab().toImage());
    const std::string seen = describe("message box text", message);
    EXPECT_GE(message.ratio, 4.5) << seen;
    for (auto [name, button] : {std::pair{"message box OK", ok}, {"message box Abort", abort}}) {
        const Ink on = inkOf(inside(button));
        const std::string seen = describe(name, on);
        EXPECT_GE(on.ratio, 4.5) << seen;
    }
}

}  // namespace
