/*
 * Checks the application's message box and the helpers that ask questions or show warnings with
 * it. Tests of the box's own text, buttons and size construct it directly. The helpers block until
 * their box is closed, so a test first registers an answer, through clickButton or
 * answerNextModal, and then makes the call. The answer notes what the box looked like and closes
 * it, and the test examines the notes once the call has returned. Accepted answers can be
 * remembered between calls, so the steps of the test for that depend on their order.
 */
#include "korvel_gui/windows/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

#include "tests/korvel_gui/support/modal.h"

using hl::gui::util::KorvelMessageBox;
using korvel_gui_test::answerNextModal;

namespace {

// Compared character by character, so a change in spacing matters as much as one in colour. The
// two styles differ only in their background colours.
const char* kNormalStyle =
    "\nQPushButton {\n    padding:0.25em 0.5em 0.35em 0.5em;\n    min-width:4em;\n"
    "    margin-top:1.35em;\n    background-color:#555;\n}\n"
    "QPushButton:hover   { background-color:#666; }\n"
    "QPushButton:pressed { background-color:#777; }\n";
const char* kDangerStyle =
    "\nQPushButton {\n    padding:0.25em 0.5em 0.35em 0.5em;\n    min-width:4em;\n"
    "    margin-top:1.35em;\n    background-color:#722;\n}\n"
    "QPushButton:hover   { background-color:#822; }\n"
    "QPushButton:pressed { background-color:#922; }\n";

// The text must match exactly, including the ampersand that marks the shortcut key: "&Yes" is
// found, "Yes" is not. Gives null when no button matches.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return b;
    return nullptr;
}

// Answers the next box by clicking the button with that text, first ticking its check box
// when `tick`; records what the box looked like.
struct BoxAnswer {
    // Stays false when no box opened, which is how a test tells a remembered answer from a given
    // one.
    bool seen = false;
    bool hadCheckBox = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Empty when the box has no default button.
    QString defaultText;
    QString acceptStyle;
};

void clickButton(const QString& text, bool tick, BoxAnswer* seen) {
    // Captures by value because the answer runs after this function has returned. Only the pointer
    // to the notes is copied, so the caller's BoxAnswer must still exist when the box opens.
    answerNextModal([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen->seen = true;
        seen->hadCheckBox = box->checkBox() != nullptr;
        seen->icon = box->icon();
        seen->defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::AcceptRole) seen->acceptStyle = b->styleSheet();
        // Ticked before the click, since the click closes the box.
        if (tick && box->checkBox()) box->checkBox()->setChecked(true);
        // An empty text stands for dismissing the box without pressing a button.
        if (text.isEmpty()) {
            box->reject();
            return;
        }
        QAbstractButton* b = buttonNamed(box, text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        b->click();
    });
}

}  // namespace

TEST(MessageBox, StylesAndFilterHaveTheirExactTexts) {
    EXPECT_EQ(hl::gui::util::buttonStyle(), QString::fromLatin1(kNormalStyle));
    EXPECT_EQ(hl::gui::util::dangerButtonStyle(), QString::fromLatin1(kDangerStyle));
    EXPECT_EQ(hl::gui::util::sceneFileFilter(), QStringLiteral("Korvel Files (*.ksx *.ksa *.ksz)"));
}

TEST(MessageBox, SplitsTextAtFirstEmptyLine) {
    struct Case {
        const char* text;
        const char* main;
        const char* informative;
    };
    // Only the first empty line splits: "First." ends at position 6 and the informative part
    // starts at 8, keeping its own empty line. A single line break does not split, and an empty
    // line at the end leaves the informative part empty.
    const Case cases[] = {
        {"First.\n\nSecond.\n\nThird.", "First.", "Second.\n\nThird."},
        {"One line\nand another", "One line\nand another", ""},
        {"Lead\n\n", "Lead", ""},
    };
    for (const Case& c : cases) {
        KorvelMessageBox box(QStringLiteral("Title"), QString::fromLatin1(c.text),
                             QMessageBox::Information, nullptr);
        EXPECT_EQ(box.text(), QString::fromLatin1(c.main)) << c.text;
        EXPECT_EQ(box.informativeText(), QString::fromLatin1(c.informative)) << c.text;
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Title"));
        EXPECT_EQ(box.icon(), QMessageBox::Information);
    }
}

TEST(MessageBox, OkButtonIsDefaultAndStyled) {
    KorvelMessageBox box(QStringLiteral("T"), QStringLiteral("x"), QMessageBox::Critical, nullptr);
    ASSERT_EQ(box.buttons().size(), 1);
    // The constructor alone provides this button, so a box built this way can be closed without
    // further setup.
    QPushButton* ok = box.defaultButton();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    EXPECT_EQ(box.buttonRole(ok), QMessageBox::AcceptRole);
    EXPECT_EQ(ok->styleSheet(), hl::gui::util::buttonStyle());
}

TEST(MessageBox, MinimumSizeSurvivesResize) {
    KorvelMessageBox box(nullptr);
    box.setText(QStringLiteral("Short"));
    box.show();
    // Asks for a much smaller minimum, which the box must override. The checks come after the
    // events are processed, because resizing is handled there.
    box.setMinimumSize(10, 10);
    box.resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(box.minimumWidth(), 400);
    EXPECT_EQ(box.minimumHeight(), 120);
    box.close();
}

TEST(MessageBox, ShowDetailedMessagePutsDetailsInformative) {
    QString text, details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    answerNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        details = box->informativeText();
        icon = box->icon();
        box->defaultButton()->click();
    });
    hl::gui::util::showWarning(QStringLiteral("W"), QStringLiteral("Main\n\nkept"),
                               QStringLiteral("More"), nullptr);
    // The details are passed separately here, so the empty line in the main text must not split
    // it.
    EXPECT_EQ(text, QStringLiteral("Main\n\nkept"));
    EXPECT_EQ(details, QStringLiteral("More"));
    EXPECT_EQ(icon, QMessageBox::Warning);
}

TEST(AskQuestion, AcceptedWithDontAskIsRememberedRejectedIsNot) {
    using hl::gui::util::askQuestion;
    const QString title = QStringLiteral("Remember");
    const QString yes = QStringLiteral("&Yes"), no = QStringLiteral("&No");

    BoxAnswer first;
    // Ticks the check box but declines. A declined answer must not be kept, or the user could
    // never get past it again.
    clickButton(no, true, &first);
    EXPECT_FALSE(askQuestion(title, QStringLiteral("q"), yes, no, false, nullptr, true));
    EXPECT_TRUE(first.hadCheckBox);

    BoxAnswer second;
    clickButton(yes, true, &second);
    EXPECT_TRUE(askQuestion(title, QStringLiteral("q"), yes, no, false, nullptr, true));
    EXPECT_TRUE(second.seen);  // the rejection before was not remembered

    // Now no box may appear: the answer comes from memory.
    EXPECT_TRUE(askQuestion(title, QStringLiteral("q"), yes, no, false, nullptr, true));
    // The call above had no answer registered, so it could return only because no box was opened.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Without the offer the memory is neither read...
    BoxAnswer third;
    // Answers no although yes is remembered for this very question, so a result of false shows
    // that the memory was not consulted.
    clickButton(no, false, &third);
    EXPECT_FALSE(askQuestion(title, QStringLiteral("q"), yes, no, false, nullptr, false));
    EXPECT_TRUE(third.seen);
    EXPECT_FALSE(third.hadCheckBox);
    EXPECT_EQ(third.defaultText, yes);
    EXPECT_EQ(third.icon, QMessageBox::Question);

    // ... nor written. A key differing only in case is another question.
    BoxAnswer fourth;
    clickButton(yes, false, &fourth);
    EXPECT_TRUE(askQuestion(title, QStringLiteral("Q"), yes, no, false, nullptr, false));
    BoxAnswer fifth;
    clickButton(no, false, &fifth);
    // This call would return true without a box if the yes just given had been stored, or if "Q"
    // were taken for the remembered "q". Getting false from a box that was seen rules out both.
    EXPECT_FALSE(askQuestion(title, QStringLiteral("Q"), yes, no, false, nullptr, true));
    EXPECT_TRUE(fifth.seen);
}

TEST(AskQuestion, DangerousWarnsAndDefaultsToReject) {
    BoxAnswer seen;
    clickButton(QString(), false, &seen);  // closing the box declines
    EXPECT_FALSE(hl::gui::util::askQuestion(QStringLiteral("Delete"), QStringLiteral("Sure?"),
                                            QStringLiteral("&Delete"), QStringLiteral("&Keep"),
                                            true, nullptr, false));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    // The button that declines is the default, so pressing Enter by reflex does not delete
    // anything.
    EXPECT_EQ(seen.defaultText, QStringLiteral("&Keep"));
    // The red style belongs on the accepting button, which carries out the dangerous action.
    EXPECT_EQ(seen.acceptStyle, hl::gui::util::dangerButtonStyle());
}

TEST(AskQuestion, SaveDiscardCancel) {
    // The result is the button's position: 0 to save, 1 to discard, 2 to cancel. The last case
    // dismisses the box and must also give 2, so that closing it never saves or discards.
    const struct {
        const char* click;
        int answer;
    } cases[] = {{"&Save", 0}, {"&Discard", 1}, {"&Cancel", 2}, {"", 2}};
    for (const auto& c : cases) {
        BoxAnswer seen;
        clickButton(QString::fromLatin1(c.click), false, &seen);
        EXPECT_EQ(hl::gui::util::askSaveDiscardCancel(QStringLiteral("Save?"),
                                                      QStringLiteral("Changed"), nullptr),
                  c.answer)
            << c.click;
        EXPECT_EQ(seen.defaultText, QStringLiteral("&Cancel"));
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
    }
}
