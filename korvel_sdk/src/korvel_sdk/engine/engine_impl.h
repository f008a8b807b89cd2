#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hl/deliveries.h"
#include "hl/export.h"
#include "hl/hashmap.h"
#include "hl/math.h"
#include "hl/path.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/typed_vectors.h"
#include "hl/vector.h"
#include "korvel/core/engine/korvel_observer.h"
#include "korvel/core/runtime/engine_records.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/engine/file_watcher.h"
#include "korvel_sdk/engine_observer.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_observer.h"
#include "korvel_sdk/scene_progress.h"

namespace hl::korvel {
class Korvel;
class Scene;
class SpacePartition;
}  // namespace hl::korvel

namespace hl::korvel_sdk::impl {

using hl::korvel::EngineChange;
using hl::korvel::PendingImage;

/// One of the engine's own threads; it runs while `stopCount` is below 1.
struct EngineThread {
    std::thread thread;
    std::atomic<int32_t> stopCount{0};
};

/// The object behind an `Engine` handle: the client's scene, the render core's engine object,
/// the observers, the pending images and scene edits, and four threads (update, image, scene
/// work, file watch).
///
/// Lock order where two are held: `startMutex` before `renderSceneMutex`, `observerMutex` and
/// `pendingMutex`; `imageMutex` before `observerMutex`. Nothing takes `startMutex` under
/// `pendingMutex`. Observers are called from a copy of the list, never under
/// `observerMutex`.
class HL_API Engine : public hl::RefCounted, public SceneObserver, public hl::korvel::KorvelObserver {
public:
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Modes and the render core (engine.cpp)
    virtual void enableInteractiveMode();
    virtual void disableInteractiveMode();
    virtual bool interactiveModeEnabled();
    virtual void enableDisplayTransform();
    virtual void disableDisplayTransform();
    virtual bool displayTransformEnabled();
    virtual hl::korvel::Korvel* coreEngine();
    /// Makes one of the render core's mode switches, around a pause while a render runs.
    void switchMode(void (hl::korvel::Korvel::*change)());
    /// The render core's scene; null before the core has made one.
    virtual hl::korvel::Scene* coreScene();
    /// The render core's space partition; null without a core scene.
    virtual hl::korvel::SpacePartition* spacePartition();

    void enableFileWatcher();
    void disableFileWatcher();
    bool fileWatcherEnabled() const;

    // State of the render core's runner; none of them locks.
    bool rendering() const;
    bool stopping() const;
    bool aborting() const;
    bool stopped() const;
    bool waitStopped(uint32_t milliseconds) const;
    bool failed() const;


    // ---- Render events from the render core (engine_dispatch.cpp)
    void onStarted(const hl::String& pass) override;
    void onStatus(const hl::String& pass, const hl::String& text) override;
    void onError(const hl::String& pass, const hl::String& message) override;
    void onProgress(const hl::String& pass, const korvel_sdk::Progress& progress) override;
    void onImage(const hl::String& pass, const korvel_sdk::Image& image) override;
    void onStopping(const hl::String& pass) override;
    void onAbort(const hl::String& pass) override;
    void onStopped(const hl::String& pass) override;
    void doEvents() override;

    // ---- Observers and images (engine_dispatch.cpp)
    bool subscribe(EngineObserver* observer);
    bool unsubscribe(EngineObserver* observer);
    bool unsubscribeAll();
    /// Calls `call(observer)` on each observer of a copy of the list, taken under
    /// `observerMutex` and called without it; nothing once `closing` is set. An unsubscribe
    /// waits for the calls in flight.
    template <class Call>
    void tellObservers(Call&& call) {
        if (closing.load()) return;
        std::vector<EngineObserver*> copy;
        uint64_t ticket = 0, passes = 0;
        {
            std::lock_guard<std::mutex> lock(observerMutex);
            if (observers.empty()) return;
            copy = observers;
            ticket = deliveries.begin();
            passes = deliveries.passes();
        }
        const hl::Deliveries::Ending<std::mutex> ending{deliveries, observerMutex, ticket};
        for (EngineObserver* o : copy) {
            // An unsubscribe that did not wait for this delivery: its observer is not called.
            if (deliveries.passes() != passes && !stillSubscribed(o)) continue;
            call(o);
        }
    }
    bool stillSubscribed(EngineObserver* observer) {
        std::lock_guard<std::mutex> lock(observerMutex);
        return std::find(observers.begin(), observers.end(), observer) != observers.end();
    }
    /// Keeps a copy of the pass's newest image for the image thread.
    void storeImage(const hl::String& pass, const korvel_sdk::Image& image);
    /// Hands every stored pass image to the observers when a new one arrived since the last
    /// delivery.
    void dispatchImages();
    void deliverImage(const hl::String& pass, PendingImage& entry);
    /// Drops the stored images of passes that are neither `scene`'s beauty pass nor one of its
    /// extra passes.
    void prunePendingImages(korvel_sdk::Scene scene);
    /// The pass names of the stored images, bucket by bucket.
    hl::ds::Vector<hl::String> pendingImagePassNames() const;
    /// Regenerates the beauty pass's image after in-place edits until none is waiting.
    void runSceneWork();

    // ---- Threads (engine_threads.cpp)
    /// Four threads, or, where the process may not have them all (a thread limit, an address
    /// space too small for their stacks), one that runs the four loops in turn. When not even
    /// that one can be made, `threadsMissing` says why and renders refuse to start.
    void startThreads();
    /// The one thread's loop: every step of the four, each at its own period.
    void allLoopsThread(EngineThread& record, uint64_t periodMicros);
    void updateStep();
    void stopThreads();
    void updateThread(EngineThread& record, uint64_t periodMicros);
    void imageThread(EngineThread& record, uint64_t periodMicros);
    void sceneWorkThread(EngineThread& record, uint64_t periodMicros);
    void fileWatchThread(EngineThread& record, uint64_t periodMicros);

    // ---- Render control (engine_render.cpp)
    bool start();
    bool stop(bool wait, bool abort);
    bool abort(bool wait);
    bool pause(bool wait, bool abort);
    bool resume();
    bool reRender(const hl::String& passName);
    void setFilter(const NodeVector& nodes);
    bool writeImage(const hl::String& passName, const hl::String& path, uint64_t bitDepth,
                    const hl::String& colourSpace);
    /// 0 in interactive mode, else the hash of the engine's scene.
    uint64_t sceneHash();
    bool startRender(uint64_t sceneHash);
    /// start's steps after the observers were told; `step` names what the start is doing,
    /// `fail` ends a start that cannot go on.
    bool startSteps(const std::function<bool()>& fail, const char*& step);
    /// Makes the output folder that the render copy's settings name when it is missing; false,
    /// the observers told, when it cannot be made.
    bool makeOutputFolder();
    /// Starts unpacking the internal BSDF tables on `bsdfTables` when the client's scene has a
    /// material node that may read them, unless this engine did so already.
    void prepareBsdfTables();
    /// Stops the render core; an interactive client is told, as its solvers do not report it.
    void stopCore(bool wait, bool abort);
    void clearInputPathNodes();
    void addInputPathNodes(const NodeVector& nodes);

    // ---- Merging queued edits into a running interactive render (engine_merge.cpp)
    void mergeChanges();
    /// Under `startMutex`: whether the merge of `taken` may still restart the core. A paused
    /// render gets the edits back for its next merge (`taken` is then emptied); a stopped,
    /// restarted or reloaded one drops them.
    bool stillMerging(hl::korvel::EngineChangeList& taken, bool full, uint64_t epoch);


    // ---- Scene loading (engine_loading.cpp)
    bool loadScene(korvel_sdk::Scene scene);
    bool loadScene(const hl::String& path, SceneProgress* progress);
    /// Drops the pending changes and empties the scatter index.
    void resetChanges();
    /// Drops the images waiting for delivery.
    void clearPendingImages();
    /// Clears the dirty mark of the render source scene's non-geometry nodes.
    void clearDirtyFlags();
    /// Copies `source` (engine's scene) onto `target` (render source scene).
    static void copyInput(korvel_sdk::Input source, korvel_sdk::Input target, bool create);

    // ---- Picking and navigation (engine_picking.cpp)
    float pickCameraDistance(int x, int y);
    korvel_sdk::Node pickInstance(int x, int y);
    korvel_sdk::Node pickMaterial(int x, int y);
    uint64_t pickInstanceAndMaterial(korvel_sdk::Node& instance, korvel_sdk::Node& material, hl::String& name, int x,
                                     int y);
    bool generateRay(hl::math::VecT<3, float>& origin, hl::math::VecT<3, float>& direction, int x,
                     int y);
    float projectNearestRayPointToPivotAxis(hl::math::VecT<3, float> pivot,
                                            hl::math::VecT<3, float> axis, int x, int y);
    void instancesBoundingBoxes(hl::math::VecT<3, float>& minimum,
                                hl::math::VecT<3, float>& maximum,
                                const hl::ds::UInt64Vector& keys);

    // ---- Program-wide (engine_licenses.cpp)
    static hl::String thirdPartyLicenseInfo();

    // ---- Members
    NodeVector inputPathNodes;
    std::atomic<int32_t> fileWatcherState{0};
    korvel_sdk::Scene scene;
    /// Held while `scene` is replaced and while the update thread looks at it (never with a
    /// lock taken after it).
    std::mutex sceneHandleMutex;
    std::unique_ptr<hl::korvel::Korvel> core;
    std::vector<EngineObserver*> observers;
    std::vector<korvel_sdk::Node> filterNodes;
    PathVector scenePaths;
    NodeVector scatterDependencies;
    NodeVector scatterSurfaceNodes;
    hl::korvel::PendingImageMap pendingImages;
    /// Width in the low 32 bits, height in the high 32 bits.
    hl::ds::HashMap<hl::String, uint64_t> pendingImageSizes;
    hl::korvel::EngineChangeList pendingChanges;
    /// Raised by each `resetChanges`, under `pendingMutex`: edits taken before it are stale.
    uint64_t changeEpoch = 0;
    /// Update, image, scene work, file watch (the first alone when it runs all four loops).
    std::unique_ptr<EngineThread> threads[4];
    /// Why the engine has no thread of its own; empty when it has.
    hl::String threadsMissing;
    std::atomic<bool> merging{false};
    std::atomic<bool> sceneWorkRunning{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> mergeFailed{false};
    std::atomic<bool> fullUpdateRequested{false};
    std::atomic<int64_t> eventGroupDepth{0};
    std::atomic<int64_t> pendingImageCount{0};
    std::atomic<int64_t> sceneWorkPending{0};
    std::atomic<int64_t> recordedChanges{0};
    std::mutex observerMutex;
    hl::Deliveries deliveries;  ///< of `tellObservers`, under `observerMutex`
    mutable std::recursive_mutex imageMutex;
    std::mutex pendingMutex;
    std::mutex renderSceneMutex;
    std::recursive_mutex startMutex;
    /// Unpacks the internal BSDF tables beside the scene load; joined when the engine goes.
    std::thread bsdfTables;
    /// Holds the parallel loops to the thread count of the render started last, in a process
    /// tuned for rendering only; under `startMutex`.
    hl::korvel::ParallelLimit parallelLimit;
    /// Where the engine's own parallel work runs, in every process: an arena of the thread
    /// count of the render started last, or of the scene loaded last (null: none yet, or every
    /// processor). Under `loopArenaMutex`.
    std::shared_ptr<hl::korvel::LoopArena> loopArena;
    mutable std::mutex loopArenaMutex;
    /// Makes `loopArena` one of the thread count `source` renders with, and returns it.
    std::shared_ptr<hl::korvel::LoopArena> holdLoopsFor(korvel_sdk::Scene source);
    std::shared_ptr<hl::korvel::LoopArena> currentLoopArena() const;
    std::mutex filterMutex;

    // ---- Interactive edits: the scene observer, counterparts in the core copy, change
    // classification, merging and the file watcher (engine_scene_observer.cpp,
    // engine_counterparts.cpp, engine_changes.cpp, engine_merge.cpp, engine_watch.cpp)
    void onNodeAdded(NodeHandle node) override;
    void onNodeRemoved(NodeHandle node) override;
    void onInputAdded(InputHandle input) override;
    void onInputRemoved(InputHandle input) override;
    void onInputChanged(InputHandle input) override;
    void onInputConnected(InputHandle input) override;
    void onBeginEventGroup() override;
    void onEndEventGroup() override;
    /// A new handle to the scene the render core reads (empty before the core has one).
    korvel_sdk::Scene coreCopy();
    /// Whether an edit of `node` can matter to the render at all.
    bool isNodeActive(const korvel_sdk::Node& node);
    /// The groups of a "liveLights" node that hold at least one element.
    static InputVector liveLightGroups(const korvel_sdk::Node& node);
    /// The node of `target` that stands for `source` (same name), restored from the undo store
    /// or, with `create`, made and filled with the source's inputs.
    static korvel_sdk::Node coreNode(korvel_sdk::Scene target, const korvel_sdk::Node& source, bool create);
    static korvel_sdk::Input coreInput(korvel_sdk::Scene target, const korvel_sdk::Input& source, bool create);
    static korvel_sdk::Output coreOutput(korvel_sdk::Scene target, const korvel_sdk::Output& source, bool create);
    static void copyNodeInputs(const korvel_sdk::Node& source, korvel_sdk::Node target, bool create);
    /// Empties the tangents of every motion step of a mesh (new polygons invalidate them).
    static void clearMeshTangents(const korvel_sdk::Node& mesh);
    /// Replays one queued edit into `core` and raises the update flags it calls for.
    static void applyChange(const EngineChange& change, const NodeVector& scatterDeps,
                            const NodeVector& scatterSurfaces, korvel_sdk::Scene core,
                            const NodeVector& cameraDeps, const korvel_sdk::Path& cameraPath,
                            hl::korvel::UpdateFlags& flags);
    static void classifyChange(const NodeVector& scatterDeps, const NodeVector& scatterSurfaces,
                               korvel_sdk::Scene core, const NodeVector& cameraDeps, const korvel_sdk::Path& cameraPath,
                               korvel_sdk::Node node, korvel_sdk::Input input, korvel_sdk::Node source, hl::korvel::UpdateFlags& flags);
    /// Files of watched input-path nodes that changed on disk: nodes marked dirty, references
    /// reloaded. Returns the change count it cleared.
    uint32_t checkChangedFiles(hl::korvel::UpdateFlags& flags);
    void checkWatchedFiles(bool force);
    /// Rebuilds the watch list from `inputPathNodes`.
    void watchInputPaths();
    bool fileChanged(const hl::String& path);
    FileWatcher watcher;

private:
    static void applyInputChange(const EngineChange& change,
                                 const std::function<void(korvel_sdk::Node, korvel_sdk::Input, korvel_sdk::Node)>& classify,
                                 korvel_sdk::Scene core, hl::korvel::UpdateFlags& flags);
    void queueChange(int32_t kind, const korvel_sdk::Node& node, const korvel_sdk::Input& input);
    uint64_t coreSolverCount() const;
    bool hasCpuCoreSolver() const;
    bool liveLightGroupsUnchanged(korvel_sdk::Scene coreScene, korvel_sdk::Scene scene);
    /// Under `pendingMutex`.
    void rebuildScatterIndex();
    bool fileWatchActive();

public:

protected:
    ~Engine() override;
};

/// Whether `name` is one of `names`.
inline bool nameIs(const hl::String& name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

/// Whether any solver of `core` is the CPU core's adapter.
bool usesCpuCore(const hl::korvel::Korvel& core);
/// Whether any solver of `core` is the legacy solver.
bool usesLegacySolver(const hl::korvel::Korvel& core);

/// The engine object behind a handle (null for a null handle).
inline Engine* engineOf(hl::IRefCounted* p) { return static_cast<Engine*>(p); }

}  // namespace hl::korvel_sdk::impl
