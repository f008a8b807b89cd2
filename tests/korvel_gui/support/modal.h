#pragma once

// Answering the modal dialogs a test opens: a zero-delay timer waits for the next modal widget
// and hands it to the answer, which must close it.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace korvel_gui_test {

/// Calls `answer` with the next modal widget, as soon as one is up.
inline void answerNextModal(std::function<void(QWidget*)> answer) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, answer]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            *poll = nullptr;  // break the self-reference
        } else {
            QTimer::singleShot(0, *poll);
        }
    };
    QTimer::singleShot(0, *poll);
}

}  // namespace korvel_gui_test
