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
#include <vector>

namespace korvel_gui_test {

/// What the answered box showed.
struct BoxSeen {
    bool seen = false;
    QString title;
    QString text;
    QString details;  // the informative text
    QStringList buttons;
};

/// Answers the next message boxes in turn, the i-th with the button of text buttons[i] (rejects
/// it when it has none) and records it in seen[i], for as long as the returned token is kept.
inline std::shared_ptr<bool> answerBoxes(const QStringList& buttons, std::vector<BoxSeen*> seen) {
    auto alive = std::make_shared<bool>(true);
    auto poll = std::make_shared<std::function<void()>>();
    auto next = std::make_shared<int>(0);
    // Only the pending timer holds the poll, so that nothing is left once it stops.
    *poll = [self = std::weak_ptr<std::function<void()>>(poll), buttons, seen, next,
             watch = std::weak_ptr<bool>(alive)]() {
        if (watch.expired() || *next >= buttons.size()) return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            BoxSeen* record = seen[size_t(*next)];
            const QString& button = buttons[(*next)++];
            record->seen = true;
            record->title = box->windowTitle();
            record->text = box->text();
            record->details = box->informativeText();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                record->buttons << b->text();
                if (b->text() == button) chosen = b;
            }
            if (chosen)
                chosen->click();
            else
                box->reject();
        }
        if (auto again = self.lock()) QTimer::singleShot(0, [again] { (*again)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
    return alive;
}

/// Answers the next message box with the button of that text (rejects it when it has none), for
/// as long as the returned token is kept.
inline std::shared_ptr<bool> answerBox(const QString& button, BoxSeen* seen) {
    return answerBoxes(QStringList{button}, {seen});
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
