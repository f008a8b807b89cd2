#pragma once

#include <functional>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "korvel_sdk/engine.h"
#include "rara/MImage.h"
#include "rara/MMessage.h"
#include "rara/MStatus.h"

namespace hl::korvel_rara {

class Exporter;

/// The rendered region of a pass image, as the engine gives it: size with a one-pixel border,
/// then the top-left corner counted from the top row; both sizes 0 for the whole image.
using Region = hl::math::RegionT<int32_t>;

/// Newest image per render pass: float RGBA, bottom row first, values scaled to 0..255.
using PassImageTable = hl::ds::HashMap<hl::String, MImage>;
using PassRegionTable = hl::ds::HashMap<hl::String, Region>;

/// The one engine of the plug-in. Its observer callbacks run on engine threads and only store
/// what they report; Rara's main thread reads it back on its timers.
class Renderer : public hl::korvel_sdk::EngineObserver {
public:
    Renderer();
    ~Renderer() override;

    void onStarting() override;
    void onStarted(hl::String pass) override;
    void onStatus(hl::String pass, hl::String message) override;
    void onError(hl::String pass, hl::String message) override;
    void onProgress(hl::String pass, hl::korvel_sdk::Progress progress) override;
    void onImage(hl::String pass, hl::korvel_sdk::Image image) override;
    void onStopping(hl::String pass) override;
    void onStopped(hl::String pass) override;

    /// A copy of the pass's newest image and its region; false (empty image, zero region) for
    /// a pass without a float image. The image keeps its storage when it already has the size.
    bool passImage(const hl::String& pass, Region& region, MImage& image);

    hl::korvel_sdk::Engine engine;
    PassImageTable passImages;
    PassRegionTable passRegions;
    hl::String status;
    double progress = 0;
};

/// Decides whether a freshly exported scene is rendered; it may adjust the scene first.
using SceneAcceptor = std::function<bool(hl::korvel_sdk::Scene)>;

Renderer& sharedRenderer();
hl::korvel_sdk::Engine sharedEngine();
hl::korvel_sdk::Scene sharedScene();
Exporter& sharedExporter();

/// Binds the exporter to the engine's scene, subscribes the renderer and installs the exit
/// callback.
void initRenderer();
/// Unsubscribes, stops and empties; also removes the exit callback once.
MStatus shutdownRenderer();
/// Destroys the shared renderer (its engine stopped and its threads joined) and exporter, at
/// the module's unload once nothing of the module can reach them; a later use makes new ones.
void endRenderer();
void onRaraExiting(void* clientData);
/// Stops, loads an empty scene and forgets every pass image.
void resetScene();
/// Exports the Rara scene into the engine's scene; the context is the export's progress
/// reporter (a `RaraProgress`, or null).
MStatus exportScene(bool flag, void* context);
bool startRender();
bool reExport(const SceneAcceptor& acceptor, void* context);
bool reExport();
void stopRender();
hl::String renderStatus();
double renderProgress();

/// The exit callback's id while installed, else 0 (for tests).
MCallbackId exitCallbackId();

}  // namespace hl::korvel_rara
