#pragma once

// Answering the main window's message boxes (its file dialogs are left alone) and reading the
// middle of a rendered picture.

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace korvel_gui_test {

/// What the answered box showed.
struct BoxSeen {
    bool seen = false;
    QString title;
    QString text;
    QStringList buttons;
};

/// Answers the next message box with the button of that text (rejects it when it has none), for
/// as long as the returned token is kept.
inline std::shared_ptr<bool> answerBox(const QString& button, BoxSeen* seen) {
    auto alive = std::make_shared<bool>(true);
    auto poll = std::make_shared<std::function<void()>>();
    // Only the pending timer holds the poll, so that nothing is left once it stops.
    *poll = [self = std::weak_ptr<std::function<void()>>(poll), button, seen,
             watch = std::weak_ptr<bool>(alive)]() {
        if (watch.expired()) return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (auto next = self.lock()) QTimer::singleShot(0, [next] { (*next)(); });
            return;
        }
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            seen->buttons << b->text();
            if (b->text() == button) chosen = b;
        }
        if (chosen)
            chosen->click();
        else
            box->reject();
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
    return alive;
}

/// The mean grey level of the picture's middle third.
inline double centreLevel(const QImage& image) {
    double sum = 0;
    int n = 0;
    for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y)
        for (int x = image.width() / 3; x < image.width() * 2 / 3; ++x, ++n)
            sum += qGray(image.pixel(x, y));
    return n ? sum / n : 0;
}

}  // namespace korvel_gui_test
