#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "hl/string.h"

class QByteArray;
class QMainWindow;
class QWidget;

namespace hl::gui::util {

/// Settings keys of the main window.
inline constexpr const char* kGeometryKey = "renderwindow.geo";
inline constexpr const char* kStateKey = "renderwindow.state";
/// The state version the main window saves its docks and tool bars with.
inline constexpr int kWindowStateVersion = 2;

/// Stores (restores) the window's geometry and its dock and tool-bar state.
void saveWindowState(QMainWindow* window);
void restoreWindowState(QMainWindow* window);
/// `QWidget::restoreGeometry`, except that a window already maximised or full screen as the
/// geometry has it, on the same screen, keeps its state and place. False when Qt refuses the
/// data.
bool restoreGeometry(QWidget* window, const QByteArray& geometry);
/// Shrinks and moves a window that is not maximised or full screen so that it lies within the
/// available area of its screen.
void fitToScreen(QWidget* window);

/// The canonical path of the scene file opened last; empty when none was.
QString lastOpenedFile();
void setLastOpenedFile(const QString& path);

/// Puts the canonical form of `currentFile` at the front of the list under `key`, at most
/// `limit` entries long, and calls `rebuildFileMenu`.
void addToRecentList(const QString& key, const hl::String& currentFile, int limit,
                     const std::function<void()>& rebuildFileMenu);
/// Puts the new paths (normalised) in front of the stored ones that are not among them.
void mergeRecentList(const QString& key, const QStringList& newPaths, int limit,
                     const std::function<void()>& rebuildFileMenu);
/// Removes the path from the list; the menu is rebuilt only when it was listed.
void removeFromRecentList(const QString& key, const QString& path,
                          const std::function<void()>& rebuildFileMenu);

/// The files of the last import; empty unless every one of them still exists.
void storeLastFileImportPaths(const QStringList& paths);
QStringList lastFileImportPaths();

}  // namespace hl::gui::util
