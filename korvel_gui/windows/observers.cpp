/*
 * Turns the SDK's callbacks into Qt signals, so that slots need not deal with the SDK's threads. A
 * callback converts its strings with text(), wraps its arguments in Q_ARG and hands them to
 * emitSignal, which calls the signal by name. Queued delivery relies on the meta types that every
 * bridge constructor registers. Two callbacks differ: onImage first checks and copies the pixels,
 * and doEvents serves events instead of emitting.
 */
#include "korvel_gui/windows/observers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <limits>

namespace hl::gui {

namespace {

// The result owns its characters, so a queued signal can still use them after the SDK's string is
// gone.
QString text(const hl::String& s) { return QString::fromUtf8(s.buf()); }

// Emits the named signal of the bridge with the given arguments: directly on the bridge's
// thread, queued from any other (the arguments are copied for the queue).
template <class... Args>
void emitSignal(QObject* bridge, const char* name, Args... args) {
    // The name and the Q_ARG types are matched with the declared signals at run time, so a renamed
    // signal or changed parameter must be changed at the call too. Calls queued from one thread
    // keep their order, but a direct call on the bridge's thread can overtake calls still waiting.
    QMetaObject::invokeMethod(bridge, name, Qt::AutoConnection, args...);
}

}  // namespace

void registerSdkMetaTypes() {
    // The initializer of a local static runs once, even if two threads arrive together. Queued
    // calls look argument types up by name, so these strings must equal the type names used in
    // Q_ARG.
    static const bool registered = [] {
        qRegisterMetaType<hl::korvel_sdk::Scene>("hl::korvel_sdk::Scene");
        qRegisterMetaType<hl::korvel_sdk::Progress>("hl::korvel_sdk::Progress");
        qRegisterMetaType<hl::korvel_sdk::Node>("hl::korvel_sdk::Node");
        qRegisterMetaType<hl::korvel_sdk::Input>("hl::korvel_sdk::Input");
        return true;
    }();
    (void)registered;
}

// ---- EngineObserver ----

EngineObserver::EngineObserver(QObject* parent) : QObject(parent) { registerSdkMetaTypes(); }

void EngineObserver::onSceneLoaded(hl::korvel_sdk::Scene scene) {
    emitSignal(this, "sceneLoaded", Q_ARG(hl::korvel_sdk::Scene, scene));
}

void EngineObserver::onSceneUnloaded(hl::korvel_sdk::Scene scene) {
    emitSignal(this, "sceneUnloaded", Q_ARG(hl::korvel_sdk::Scene, scene));
}

void EngineObserver::onStarting() { emitSignal(this, "starting"); }

void EngineObserver::onStarted(hl::String pass) {
    emitSignal(this, "started", Q_ARG(QString, text(pass)));
}

void EngineObserver::onStatus(hl::String pass, hl::String msg) {
    emitSignal(this, "status", Q_ARG(QString, text(pass)), Q_ARG(QString, text(msg)));
}

void EngineObserver::onError(hl::String pass, hl::String msg) {
    emitSignal(this, "error", Q_ARG(QString, text(pass)), Q_ARG(QString, text(msg)));
}

void EngineObserver::onProgress(hl::String pass, hl::korvel_sdk::Progress progress) {
    emitSignal(this, "progress", Q_ARG(QString, text(pass)),
               Q_ARG(hl::korvel_sdk::Progress, progress));
}

void EngineObserver::onImage(hl::String pass, hl::korvel_sdk::Image image) {
    if (image.isNull() || !image.isValid()) return;
    // A row takes four bytes per pixel and must fit an int: at the limit of 536870911 pixels it is
    // 2147483644 bytes. The test comes before the casts to int, which could change a larger size.
    constexpr uint64_t kMax = std::numeric_limits<int>::max() / 4;
    if (image.width() > kMax || image.height() > kMax) return;
    // The engine reuses its buffer once the callback returns: the signal gets a copy.
    const QImage wrapped(reinterpret_cast<const uchar*>(image.rgba8()),
                         static_cast<int>(image.width()), static_cast<int>(image.height()),
                         QImage::Format_RGBA8888);
    // Assigning the QImage would only share the engine's buffer; copy() duplicates the pixels.
    const QImage copy = wrapped.copy();
    emitSignal(this, "image", Q_ARG(QString, text(pass)), Q_ARG(const QImage&, copy));
}

void EngineObserver::onStopping(hl::String pass) {
    emitSignal(this, "stopping", Q_ARG(QString, text(pass)));
}

void EngineObserver::onStopped(hl::String pass) {
    emitSignal(this, "stopped", Q_ARG(QString, text(pass)));
}

void EngineObserver::doEvents() {
    // Signals queued for the calling thread can run their slots inside this call, before the
    // engine continues. Clicks and key presses wait for a later pass.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- SceneObserver ----

SceneObserver::SceneObserver(QObject* parent) : QObject(parent) { registerSdkMetaTypes(); }

void SceneObserver::onNodeAdded(hl::korvel_sdk::Node node) {
    emitSignal(this, "nodeAdded", Q_ARG(hl::korvel_sdk::Node, node));
}

void SceneObserver::onNodeRemoved(hl::korvel_sdk::Node node) {
    emitSignal(this, "nodeRemoved", Q_ARG(hl::korvel_sdk::Node, node));
}

void SceneObserver::onNodeRenamed(hl::korvel_sdk::Node node, hl::String prev) {
    emitSignal(this, "nodeRenamed", Q_ARG(hl::korvel_sdk::Node, node), Q_ARG(QString, text(prev)));
}

void SceneObserver::onNodeConverted(hl::korvel_sdk::Node from, hl::korvel_sdk::Node to) {
    emitSignal(this, "nodeConverted", Q_ARG(hl::korvel_sdk::Node, from),
               Q_ARG(hl::korvel_sdk::Node, to));
}

void SceneObserver::onInputAdded(hl::korvel_sdk::Input input) {
    emitSignal(this, "inputAdded", Q_ARG(hl::korvel_sdk::Input, input));
}

void SceneObserver::onInputRemoved(hl::korvel_sdk::Input input) {
    emitSignal(this, "inputRemoved", Q_ARG(hl::korvel_sdk::Input, input));
}

void SceneObserver::onInputChanged(hl::korvel_sdk::Input input) {
    emitSignal(this, "inputChanged", Q_ARG(hl::korvel_sdk::Input, input));
}

void SceneObserver::onInputConnected(hl::korvel_sdk::Input input) {
    emitSignal(this, "inputConnected", Q_ARG(hl::korvel_sdk::Input, input));
}

// Group marks take the same path as the edits, so when queued from one thread they still enclose
// the edits reported between them.
void SceneObserver::onBeginEventGroup() { emitSignal(this, "beginEventGroup"); }

void SceneObserver::onEndEventGroup() { emitSignal(this, "endEventGroup"); }

void SceneObserver::onBeginUndoGroup() { emitSignal(this, "beginUndoGroup"); }

void SceneObserver::onEndUndoGroup() { emitSignal(this, "endUndoGroup"); }

// ---- NodeObserver ----

NodeObserver::NodeObserver(QObject* parent) : QObject(parent) { registerSdkMetaTypes(); }

void NodeObserver::onRemoved() { emitSignal(this, "removed"); }

void NodeObserver::onRenamed(hl::String prev) {
    emitSignal(this, "renamed", Q_ARG(QString, text(prev)));
}

void NodeObserver::onConverted(hl::korvel_sdk::Node to) {
    emitSignal(this, "converted", Q_ARG(hl::korvel_sdk::Node, to));
}

void NodeObserver::onInputChanged(hl::korvel_sdk::Input input) {
    emitSignal(this, "inputChanged", Q_ARG(hl::korvel_sdk::Input, input));
}

void NodeObserver::onInputConnected(hl::korvel_sdk::Input input) {
    emitSignal(this, "inputConnected", Q_ARG(hl::korvel_sdk::Input, input));
}

}  // namespace hl::gui
