#include "korvel_sdk/engine_observer.h"

#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk {

// The two operations with a scene argument are defined here: the observer's header cannot see
// the whole Scene class, because scene.h includes it.
void EngineObserver::onSceneLoaded(Scene) {}
void EngineObserver::onSceneUnloaded(Scene) {}

}  // namespace hl::korvel_sdk
