#include "korvel_gui/windows/window_settings.h"

#include <QByteArray>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <algorithm>

#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel_gui/windows/settings.h"

namespace hl::gui::util {
namespace {

QString text(const hl::String& s) { return QString::fromUtf8(s.buf()); }
hl::String utf8(const QString& s) { return hl::String(s.toUtf8().constData()); }

QStringList readList(const QString& key) {
    QStringList list;
    withSettings([&](QSettings& s) { list = s.value(key).toStringList(); });
    return list;
}

void storeList(const QString& key, const QStringList& list) {
    withSettings([&](QSettings& s) { s.setValue(key, QVariant(list)); });
}

void trim(QStringList& list, int limit) {
    while (list.size() > limit && !list.isEmpty()) list.removeLast();
}

// Normalised, each once. File names are case-sensitive here, so the comparison is exact.
hl::StringVector normalizedOnce(const QStringList& paths) {
    hl::StringVector out;
    for (const QString& p : paths) {
        const hl::String n = hl::Path::normalize(utf8(p));
        if (!out.contains(n, false)) out.push_back(n);
    }
    return out;
}

}  // namespace

void saveWindowState(QMainWindow* window) {
    withSettings([&](QSettings& s) {
        s.setValue(QLatin1String(kGeometryKey), window->saveGeometry());
        s.setValue(QLatin1String(kStateKey), window->saveState(kWindowStateVersion));
    });
}

void restoreWindowState(QMainWindow* window) {
    withSettings([&](QSettings& s) {
        restoreGeometry(window, s.value(QLatin1String(kGeometryKey)).toByteArray());
        window->restoreState(s.value(QLatin1String(kStateKey)).toByteArray(),
                             kWindowStateVersion);
    });
    // Geometry saved on a larger screen would leave part of the window out of reach.
    fitToScreen(window);
}

// Qt restores a maximised or full-screen window by setting its normal geometry, moved down to
// leave room for a title bar, and then asking for the state again. A window that is in that
// state already (the main window starts maximised) is thereby un-maximised under a window
// manager, and without one nothing maximises it again: it lands 20 px lower and its bottom falls
// off the screen. Such a window keeps its state and place; any other is first made normal, so
// that the geometry set is taken as the normal one.
bool restoreGeometry(QWidget* window, const QByteArray& geometry) {
    constexpr Qt::WindowStates kStates = Qt::WindowMaximized | Qt::WindowFullScreen;
    QWidget probe;
    if (!probe.restoreGeometry(geometry)) return false;  // refused: the window stays as it is
    const Qt::WindowStates wanted = probe.windowState() & kStates;
    const Qt::WindowStates current = window->windowState() & kStates;
    const QScreen* screen = window->screen();
    if (wanted && wanted == current && screen && screen->geometry().intersects(probe.geometry()))
        return true;
    if (current) window->setWindowState(window->windowState() & ~kStates);
    return window->restoreGeometry(geometry);
}

void fitToScreen(QWidget* window) {
    if (window->isMaximized() || window->isFullScreen()) return;
    QScreen* screen = window->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize size = window->size().boundedTo(room.size() - frame);
    if (size != window->size()) window->resize(size);
    const QRect outer = window->frameGeometry();
    const int x = std::max(room.left(), std::min(outer.left(), room.right() + 1 - outer.width()));
    const int y = std::max(room.top(), std::min(outer.top(), room.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != outer.topLeft()) window->move(x, y);
}

QString lastOpenedFile() {
    QString path;
    withSettings([&](QSettings& s) { path = s.value(QStringLiteral("lastOpenedFile")).toString(); });
    return path;
}

void setLastOpenedFile(const QString& path) {
    withSettings([&](QSettings& s) { s.setValue(QStringLiteral("lastOpenedFile"), path); });
}

void addToRecentList(const QString& key, const hl::String& currentFile, int limit,
                     const std::function<void()>& rebuildFileMenu) {
    const QString path = text(hl::Path::canonical(currentFile));
    QStringList list = readList(key);
    list.removeAll(path);
    list.prepend(path);
    trim(list, limit);
    storeList(key, list);
    if (rebuildFileMenu) rebuildFileMenu();
}

void mergeRecentList(const QString& key, const QStringList& newPaths, int limit,
                     const std::function<void()>& rebuildFileMenu) {
    const hl::StringVector old = normalizedOnce(readList(key));
    const hl::StringVector added = normalizedOnce(newPaths);
    QStringList list;
    for (const hl::String& p : added) list << text(p);
    for (const hl::String& p : old)
        if (!added.contains(p, false)) list << text(p);
    trim(list, limit);
    storeList(key, list);
    if (rebuildFileMenu) rebuildFileMenu();
}

void removeFromRecentList(const QString& key, const QString& path,
                          const std::function<void()>& rebuildFileMenu) {
    QStringList list = readList(key);
    if (list.removeAll(path) == 0) return;
    storeList(key, list);
    if (rebuildFileMenu) rebuildFileMenu();
}

void storeLastFileImportPaths(const QStringList& paths) {
    storeList(QStringLiteral("lastFileImportPaths"), paths);
}

QStringList lastFileImportPaths() {
    const QStringList paths = readList(QStringLiteral("lastFileImportPaths"));
    for (const QString& p : paths)
        if (!hl::Path::isFile(utf8(p), true)) return {};
    return paths;
}

}  // namespace hl::gui::util
