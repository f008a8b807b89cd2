#pragma once

// Local files dragged onto a widget and dropped there, as Qt hands them over: the drag's entry
// first, and the drop only to a widget that accepted it.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <memory>

namespace korvel_gui_test {

inline std::unique_ptr<QMimeData> fileUrls(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

/// Whether the widget accepts the drag of these files.
inline bool dragAccepted(QWidget* target, const QStringList& paths) {
    std::unique_ptr<QMimeData> data = fileUrls(paths);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    event.ignore();
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

/// Drops the files on the widget; false (and nothing dropped) when it refused their drag.
inline bool dropFiles(QWidget* target, const QStringList& paths) {
    if (!dragAccepted(target, paths)) return false;
    std::unique_ptr<QMimeData> data = fileUrls(paths);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return true;
}

/// Files dragged over `under` at `at` and dropped, as Qt routes them: the entry goes from the
/// widget under the point up through its parents to the first that takes it, and the drop to
/// that one. The drag carries the files as URLs and as their "file://" text, as file managers
/// give them. The widget that took the drop; null when none did.
inline QWidget* dropFilesAt(QWidget* under, QPointF at, const QStringList& paths) {
    std::unique_ptr<QMimeData> data = fileUrls(paths);
    QStringList text;
    for (const QUrl& url : data->urls()) text << url.toString();
    data->setText(text.join(QLatin1Char('\n')));

    // The last widget that saw the entry, and the point in its own coordinates.
    struct Entered : QObject {
        QWidget* widget = nullptr;
        QPointF at;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::DragEnter) {
                widget = qobject_cast<QWidget*>(watched);
                at = static_cast<QDragEnterEvent*>(event)->position();
            }
            return false;
        }
    } entered;
    QApplication::instance()->installEventFilter(&entered);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(under, &enter);
    QApplication::instance()->removeEventFilter(&entered);
    if (!enter.isAccepted() || !entered.widget) return nullptr;

    QDropEvent drop(entered.at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entered.widget, &drop);
    return entered.widget;
}

}  // namespace korvel_gui_test
