#pragma once

// Bridges from the SDK's observer callbacks to Qt signals. A callback may arrive on any thread;
// each is re-emitted through QMetaObject::invokeMethod with Qt::AutoConnection, so slots run on
// the bridge's thread (the GUI thread, where bridges are made): at once when the callback runs
// there, queued otherwise. Never connect to a bridge with Qt::BlockingQueuedConnection: an
// engine callback that waits for the GUI thread can deadlock a stop. Unsubscribe a bridge from
// its engine, scene or node before deleting it.

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "korvel_sdk/engine_observer.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/node_observer.h"
#include "korvel_sdk/progress.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_observer.h"

Q_DECLARE_METATYPE(hl::korvel_sdk::Scene)
Q_DECLARE_METATYPE(hl::korvel_sdk::Progress)
Q_DECLARE_METATYPE(hl::korvel_sdk::Node)
Q_DECLARE_METATYPE(hl::korvel_sdk::Input)

namespace hl::gui {

/// Declares the SDK handles that travel in queued signals to Qt's meta-type system under their
/// full names ("hl::korvel_sdk::Scene", ...). Every bridge does it when made.
void registerSdkMetaTypes();

/// An engine's renders as signals. `image` carries a deep copy of the engine's 8-bit pixels.
class EngineObserver : public QObject, public hl::korvel_sdk::EngineObserver {
    Q_OBJECT

public:
    explicit EngineObserver(QObject* parent = nullptr);

    void onSceneLoaded(hl::korvel_sdk::Scene scene) override;
    void onSceneUnloaded(hl::korvel_sdk::Scene scene) override;
    void onStarting() override;
    void onStarted(hl::String pass) override;
    void onStatus(hl::String pass, hl::String text) override;
    void onError(hl::String pass, hl::String message) override;
    void onProgress(hl::String pass, hl::korvel_sdk::Progress progress) override;
    /// Nothing for an invalid image.
    void onImage(hl::String pass, hl::korvel_sdk::Image image) override;
    void onStopping(hl::String pass) override;
    void onStopped(hl::String pass) override;
    /// Serves the calling thread's pending events (not user input); emits nothing.
    void doEvents() override;

signals:
    void sceneUnloaded(hl::korvel_sdk::Scene scene);
    void sceneLoaded(hl::korvel_sdk::Scene scene);
    void starting();
    void started(QString pass);
    void status(QString pass, QString msg);
    void error(QString pass, QString msg);
    void progress(QString pass, hl::korvel_sdk::Progress progress);
    void image(QString pass, QImage image);
    void stopping(QString pass);
    void stopped(QString pass);
    /// Not emitted.
    void events();
};

/// A scene's structural edits as signals.
class SceneObserver : public QObject, public hl::korvel_sdk::SceneObserver {
    Q_OBJECT

public:
    explicit SceneObserver(QObject* parent = nullptr);

    void onNodeAdded(hl::korvel_sdk::Node node) override;
    void onNodeRemoved(hl::korvel_sdk::Node node) override;
    void onNodeRenamed(hl::korvel_sdk::Node node, hl::String prev) override;
    void onNodeConverted(hl::korvel_sdk::Node from, hl::korvel_sdk::Node to) override;
    void onInputAdded(hl::korvel_sdk::Input input) override;
    void onInputRemoved(hl::korvel_sdk::Input input) override;
    void onInputChanged(hl::korvel_sdk::Input input) override;
    void onInputConnected(hl::korvel_sdk::Input input) override;
    void onBeginEventGroup() override;
    void onEndEventGroup() override;
    void onBeginUndoGroup() override;
    void onEndUndoGroup() override;

signals:
    void nodeAdded(hl::korvel_sdk::Node node);
    void nodeRemoved(hl::korvel_sdk::Node node);
    void nodeRenamed(hl::korvel_sdk::Node node, QString prev);
    /// The node before the conversion, then the node after it.
    void nodeConverted(hl::korvel_sdk::Node from, hl::korvel_sdk::Node to);
    void inputAdded(hl::korvel_sdk::Input input);
    void inputRemoved(hl::korvel_sdk::Input input);
    void inputChanged(hl::korvel_sdk::Input input);
    void inputConnected(hl::korvel_sdk::Input input);
    void beginEventGroup();
    void endEventGroup();
    void beginUndoGroup();
    void endUndoGroup();
};

/// One node's changes as signals.
class NodeObserver : public QObject, public hl::korvel_sdk::NodeObserver {
    Q_OBJECT

public:
    explicit NodeObserver(QObject* parent = nullptr);

    void onRemoved() override;
    void onRenamed(hl::String prev) override;
    void onConverted(hl::korvel_sdk::Node to) override;
    void onInputChanged(hl::korvel_sdk::Input input) override;
    void onInputConnected(hl::korvel_sdk::Input input) override;

signals:
    void removed();
    void renamed(QString prev);
    void converted(hl::korvel_sdk::Node to);
    void inputChanged(hl::korvel_sdk::Input input);
    void inputConnected(hl::korvel_sdk::Input input);
};

}  // namespace hl::gui
