#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/progress.h"

namespace hl::korvel_sdk {

class Scene;

/// Subscriber to an engine's renders (`Engine::subscribe`). Every operation does nothing unless
/// overridden. An empty pass name stands for the whole engine. Events of one render arrive on
/// several threads (the render's, the engine's image thread, the caller's for start, stop and
/// scene loading), possibly at once: implementations must be thread-safe. The image's pixels
/// stay valid only until `onImage` returns.
class HL_API EngineObserver {
public:
    EngineObserver() = default;
    EngineObserver(const EngineObserver&) {}
    EngineObserver& operator=(const EngineObserver&) { return *this; }

    virtual void onSceneLoaded(Scene scene);
    virtual void onSceneUnloaded(Scene scene);
    virtual void onStarting() {}
    virtual void onStarted(hl::String /*pass*/) {}
    virtual void onStatus(hl::String /*pass*/, hl::String /*text*/) {}
    virtual void onError(hl::String /*pass*/, hl::String /*message*/) {}
    virtual void onProgress(hl::String /*pass*/, Progress /*progress*/) {}
    virtual void onImage(hl::String /*pass*/, Image /*image*/) {}
    virtual void onStopping(hl::String /*pass*/) {}
    virtual void onStopped(hl::String /*pass*/) {}
    /// Lets the client serve its own events during long work.
    virtual void doEvents() {}
    virtual ~EngineObserver() = default;
};

}  // namespace hl::korvel_sdk
