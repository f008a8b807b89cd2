#pragma once

// Local files dragged onto a widget and dropped there, as Qt hands them over: the drag's entry
// first, and the drop only to a widget that accepted it.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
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

}  // namespace korvel_gui_test
