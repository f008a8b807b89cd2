// The dark style's text measured on the pixels Qt draws: every enabled label, entry and button
// reads against its background (a contrast ratio of at least 4.5), and a disabled one is dimmer
// than an enabled one, in the main window's tool bar and menus, the panels' widgets and a
// message box; and the main window's message-box buttons as a real X display shows them, where
// the base style paints button faces of its own (suite run on an Xvfb of its own).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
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

/// A push button's text on a picture of its window, against the face it is drawn on there: the
/// face is the part of the button that differs from the window's colour just above it (a style
/// sheet's top margin shows that colour), read beside the text's middle, where a gradient face
/// has the colour the text stands on.
Ink faceInkOf(const QImage& window, const QRect& button) {
    const QImage image = window.convertToFormat(QImage::Format_RGB32);
    const QRgb around = image.pixel(button.center().x(), std::max(0, button.top() - 1));
    const auto differs = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(around)) + std::abs(qGreen(c) - qGreen(around)) +
                   std::abs(qBlue(c) - qBlue(around)) > 12;
    };
    const int x = button.left() + 5;
    int top = button.bottom() - 2;
    while (top > button.top() && differs(image.pixel(x, top - 1))) --top;
    const QRect face = QRect(QPoint(button.left() + 3, top + 3),
                             QPoint(button.right() - 3, button.bottom() - 3));
    Ink ink;
    if (face.height() < 4) return ink;
    ink.background = image.pixel(x, face.center().y()) | 0xff000000u;
    for (int y = face.top(); y <= face.bottom(); ++y)
        for (int px = face.left(); px <= face.right(); ++px) {
            const QRgb c = image.pixel(px, y) | 0xff000000u;
            const double r = contrast(c, ink.background);
            if (r > ink.ratio) ink.ratio = r, ink.text = c;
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

// The box a new file asks with over a modified scene, grabbed from the screen: each button at
// rest, under the mouse and held down, against the face it is drawn on there.
struct OnScreenTextContrast : korvel_gui_test::RenderWindowFixture {
    korvel_gui_test::AppStyleScope style;
};

TEST_F(OnScreenTextContrast, MessageBoxButtonsAsTheScreenShowsThem) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display";
    makeWindow();
    showAndOpen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_FALSE(window->scene().createNode("lambert", "edited", "edited").isNull());
    ASSERT_TRUE(korvel_gui_test::waitProcessing([&] { return window->isModified(); }));

    struct Seen {
        QString button;
        const char* state;
        Ink ink;
    };
    std::vector<Seen> seen;
    bool boxSeen = false;
    const auto shownBox = []() -> QMessageBox* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    };
    // Never left waiting: whatever happens, the box goes away.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QMessageBox* box = shownBox()) box->reject();
    });
    guard.start(30000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = shownBox();
        if (!box || boxSeen || !QTest::qWaitForWindowExposed(box)) return;
        boxSeen = true;
        poll.stop();
        const auto measure = [&](QPushButton* button, const char* state) {
            button->repaint();
            QTest::qWait(150);
            const QImage shot = box->screen()->grabWindow(box->winId()).toImage();
            const QRect place(button->mapTo(box, QPoint(0, 0)), button->size());
            seen.push_back({button->text(), state, faceInkOf(shot, place)});
            QString name = QStringLiteral("message_box_") + button->text().mid(1) + "_" + state;
            shot.save(korvel_gui_test::artifactPath(
                (name.replace(' ', '_') + QStringLiteral(".png")).toUtf8().constData()));
        };
        QPushButton* cancel = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            auto* button = qobject_cast<QPushButton*>(b);
            if (!button) continue;
            if (button->text() == QStringLiteral("&Cancel")) cancel = button;
            QTest::mouseMove(box, QPoint(2, 2));
            measure(button, "at rest");
            QTest::mouseMove(button, button->rect().center());
            QTest::qWait(100);
            if (button->underMouse()) measure(button, "hovered");
            button->setDown(true);
            measure(button, "pressed");
            button->setDown(false);
        }
        if (cancel)
            cancel->click();
        else
            box->reject();
    });
    poll.start(20);
    window->newFile();
    ASSERT_TRUE(boxSeen) << "no Scene Modified box";
    std::set<QString> hovered;
    for (const Seen& s : seen) {
        const std::string what =
            describe(("on screen " + s.button.toStdString() + ", " + s.state).c_str(), s.ink);
        const bool atRest = std::string(s.state) == "at rest";
        if (!atRest && std::string(s.state) == "hovered") hovered.insert(s.button);
        EXPECT_GE(s.ink.ratio, atRest ? 4.5 : 3.0) << what;
    }
    EXPECT_EQ(seen.size(), 9u) << "three buttons, each at rest, hovered and pressed";
    EXPECT_EQ(hovered.size(), 3u);
}

}  // namespace
