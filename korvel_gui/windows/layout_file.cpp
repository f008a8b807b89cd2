/*
 * Stores a main window's arrangement in one small binary file and puts it back. Byte 0 holds the
 * geometry size, the geometry follows, and the window state runs to the end of the file, so the
 * state needs no length of its own. Saving puts the three pieces out in that order and commits
 * last; loading takes them apart the same way. Both calls need the same version, because Qt
 * refuses a state saved under another one.
 */
#include "korvel_gui/windows/layout_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>

#include "hl/fs.h"
#include "korvel_gui/windows/window_settings.h"

namespace hl::gui::util {
namespace {

// The length byte in front of the geometry block.
constexpr qsizetype kMaxGeometry = 255;

void warn(QMainWindow* window, const QString& message) {
    QMessageBox::warning(window, QObject::tr("Error"), message, QMessageBox::Ok);
}

bool failWrite(QMainWindow* window, const QString& path, const QString& reason) {
    warn(window, QObject::tr("Error writing to %1\n%2")
                     .arg(QDir::toNativeSeparators(path), reason));
    return false;
}

}  // namespace

bool saveLayout(QMainWindow* window, int version, const QString& path) {
    const QString file =
        path.isEmpty() ? QFileDialog::getSaveFileName(window, QObject::tr("Save layout")) : path;
    // A cancelled dialog gives an empty name; the call then answers false without a warning.
    if (file.isEmpty()) return false;

    hl::fs::ReplacingWrite save(hl::String(file.toUtf8().constData()));
    if (!save.stream()) {
        warn(window, QObject::tr("Failed to open %1\n%2")
                         .arg(QDir::toNativeSeparators(file), QString::fromUtf8(save.error().buf())));
        return false;
    }
    const QByteArray geometry = window->saveGeometry();
    const QByteArray state = window->saveState(version);
    // The size must fit the single length byte: 256 would be stored as 0, and a load would then
    // take the geometry for state.
    if (geometry.size() > kMaxGeometry) {
        save.abandon();
        return failWrite(window, file, QObject::tr("the geometry is too large"));
    }
    const unsigned char length = static_cast<unsigned char>(geometry.size());
    // The chain stops at the first failed write, so commit is reached only when all three blocks
    // went in.
    const bool written = save.write(&length, 1) &&
                         save.write(geometry.constData(), uint64_t(geometry.size())) &&
                         save.write(state.constData(), uint64_t(state.size())) && save.commit();
    if (!written) return failWrite(window, file, QString::fromUtf8(save.error().buf()));
    return true;
}

bool loadLayout(QMainWindow* window, int version, const QString& path) {
    const QString file =
        path.isEmpty() ? QFileDialog::getOpenFileName(window, QObject::tr("Load layout")) : path;
    if (file.isEmpty()) return false;

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        warn(window, QObject::tr("Failed to open %1\n%2")
                         .arg(QDir::toNativeSeparators(file), in.errorString()));
        return false;
    }
    char length = 0;
    bool ok = in.getChar(&length);
    QByteArray geometry, state;
    if (ok) {
        // Goes through unsigned char because plain char may be signed: a stored 200 could
        // otherwise turn into -56.
        const qsizetype n = static_cast<unsigned char>(length);
        geometry = in.read(n);
        state = in.readAll();
        // A file cut short yields fewer than n bytes or an empty state and fails before the window
        // is touched. The state is tried only once the geometry was accepted.
        ok = geometry.size() == n && !state.isEmpty() && restoreGeometry(window, geometry) &&
             window->restoreState(state, version);
    }
    if (!ok) {
        warn(window, QObject::tr("Error reading %1").arg(QDir::toNativeSeparators(file)));
        return false;
    }
    return true;
}

}  // namespace hl::gui::util
