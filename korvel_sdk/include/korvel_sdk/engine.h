#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "hl/typed_vectors.h"
#include "hl/version.h"
#include "korvel_sdk/engine_observer.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_progress.h"

namespace hl::korvel_sdk {

/// The render engine. The default constructor makes a new engine (its own empty scene, its
/// render core and its threads); copies share it, and it is destroyed with the last handle.
/// Any thread may call the members; start, stop, pause, resume, reRender and loadScene
/// serialise on the engine's start lock. Observers are called on the engine's and the render's
/// threads, never with an engine lock that a call from the observer would need.
class HL_API Engine : public hl::RefersTo<hl::IRefCounted> {
public:
    Engine();
    HL_KORVEL_HANDLE_BASICS(Engine, hl::IRefCounted)

    // ---- Renders ----
    /// Stops a render still running, then binds the scene to the render core and starts one
    /// solver per beauty pass. False (observers told `onStopped` with an empty pass name) when
    /// the render could not start.
    bool start();
    /// Clears `running()` and asks the render to stop (and with `abort` to abort); with `wait`
    /// returns once the render core has finished. Always true.
    bool stop(bool wait, bool abort);
    /// `stop(wait, true)`.
    bool abort(bool wait);
    /// Stops the render core but keeps `running()`; in interactive mode `resume` restarts it.
    /// Always true.
    bool pause(bool wait, bool abort);
    /// True when the engine was paused: the next update restarts an interactive render with a
    /// full update of the render scene.
    bool resume();
    /// Copies the named pass's inputs into the rendered scene and renders that pass again.
    bool reRender(hl::String passName);
    /// Limits the nodes whose edits the engine follows; an empty list follows every node.
    void setFilter(NodeVector nodes);
    /// Writes the named pass's image (written when the pass's render ends if it still runs).
    bool writeImage(hl::String passName, hl::String path, uint64_t bitDepth,
                    hl::String colourSpace);

    // ---- State (none of them locks) ----
    bool rendering() const;
    bool stopping() const;
    bool aborting() const;
    /// True on a new engine and once the render core has finished.
    bool stopped() const;
    /// Waits at most `milliseconds` for `stopped()`; true when it is. Locks nothing that a
    /// render needs, so an observer may call it too.
    bool waitStopped(uint32_t milliseconds) const;
    bool failed() const;
    /// A render was started and not stopped.
    bool running() const;
    bool paused() const;

    // ---- Scene ----
    /// Makes `scene` the engine's scene (nothing happens when it is already).
    bool loadScene(Scene scene);
    /// Reads the file at `path` into a new scene of the engine; `progress` may be null.
    bool loadScene(hl::String path, SceneProgress* progress);
    /// The engine's scene (shared, never null).
    Scene scene();

    // ---- Observers ----
    /// False for null or an observer already subscribed. The engine never owns an observer:
    /// keep it alive until it is unsubscribed and the render has stopped.
    bool subscribe(EngineObserver* observer);
    /// True when the observer was subscribed.
    bool unsubscribe(EngineObserver* observer);
    /// True when there was at least one observer.
    bool unsubscribeAll();
    /// Lets the engine follow the edits of `scene` (`Scene::subscribe` with the engine).
    bool subscribeTo(Scene scene);
    bool unsubscribeFrom(Scene scene);

    /// Has no effect.
    void translate(hl::math::VecT<3, float> direction, float distance, hl::ds::UInt64Vector ids);

    // ---- Modes ----
    // A switch made while a render runs pauses it, switches and resumes; only an interactive
    // render goes on by itself afterwards.
    void enableInteractiveMode();
    void disableInteractiveMode();
    bool interactiveModeEnabled() const;
    void enableDisplayTransform();
    void disableDisplayTransform();
    bool displayTransformEnabled() const;
    void enableFileWatcher();
    void disableFileWatcher();
    bool fileWatcherEnabled() const;
    /// A final render makes the output folder its settings name when it is missing (a folder
    /// that cannot be made fails the start through `onError`). Should the folder be gone again
    /// when the image is written, the image goes beside the scene (`Scene::outputPath`), where
    /// it never replaces a file: it takes the first free name. A client that asks before a
    /// render overwrites that path turns this on, so that the answer holds and the file is
    /// replaced, as in a folder that exists.
    void enableOutputReplacing();

    // ---- Picking and navigation, in the camera's raster (pixel centres) ----
    // Each answers its nothing-hit value while no beauty pass renders or while a start, scene
    // load, re-render or merge is in progress.
    /// Distance along the camera ray to the nearest surface; -1 when nothing is hit.
    float pickCameraDistance(int x, int y);
    /// The node that places the hit geometry; empty when nothing is hit.
    Node pickInstance(int x, int y);
    /// The hit surface's material node; empty when nothing is hit.
    Node pickMaterial(int x, int y);
    /// Both, with the instance's name; the hit instance's key, 0 when nothing is hit.
    uint64_t pickInstanceAndMaterial(Node& instance, Node& material, hl::String& name, int x,
                                     int y);
    /// The camera ray through the pixel centre; false (outputs untouched) when there is none.
    bool generateRay(hl::math::VecT<3, float>& origin, hl::math::VecT<3, float>& direction, int x,
                     int y);
    /// Where along `axis` (in multiples of it) the point nearest to the pixel's camera ray lies;
    /// 0 when there is no such point.
    float projectNearestRayPointToPivotAxis(hl::math::VecT<3, float> pivot,
                                            hl::math::VecT<3, float> axis, int x, int y);
    /// The bounding box of the instances with the given keys.
    void instancesBoundingBoxes(hl::math::VecT<3, float>& minimum,
                                hl::math::VecT<3, float>& maximum, hl::ds::UInt64Vector keys);

    // ---- Program-wide ----
    /// The engine's version (26.4.0.0).
    static hl::Version version();
    /// When the engine was built, in seconds since 1970-01-01 UTC.
    static uint64_t buildDate();
    /// The notices of the open-source libraries the program contains (plain text).
    static hl::String thirdPartyLicenseInfo();

    // ---- Mesh checks and optimisation (no engine object needed) ----

    /// The mesh check's report of `node`: empty when it is a valid mesh, else the first problem.
    static hl::String checkMesh(const Node& node);
    /// The non-empty reports of `nodes`, in node order.
    static hl::StringVector checkMeshes(const NodeVector& nodes);
    /// Optimises one mesh node in place (see optimizeMeshes).
    static bool optimizeMesh(const Node& node);
    /// Converts triangle lists to polygons, trims vertex attributes to the vertices in use and
    /// welds equal vertices of every "mesh" node in place, marking each "optimized"; spread over
    /// all logical processors. False when a mesh fails its check (the others are still
    /// processed). The nodes must not be edited or rendered meanwhile.
    static bool optimizeMeshes(const NodeVector& nodes);
};

}  // namespace hl::korvel_sdk

namespace hl {

/// The product's version, the same as `korvelSdkVersion`.
HL_API Version korvelVersion();
/// The core's version, the same as `korvelSdkVersion`.
HL_API Version hlCoreVersion();

}  // namespace hl

/// The build time stamp (`korvelSdkBuildDate`), in seconds since 1970-01-01 UTC.
HL_C_API uint64_t korvelBuildDate();
HL_C_API uint64_t hlCoreBuildDate();

/// Plain entry points for importers that look them up by name: `Engine::optimizeMesh` on the
/// node, and `Engine::optimizeMeshes` on the first `count` nodes of `nodes` (true for 0).
HL_C_API bool EngineOptimizeMesh(hl::korvel_sdk::interfaces::INode* node);
HL_C_API bool EngineOptimizeMeshes(hl::korvel_sdk::interfaces::INode** nodes, uint32_t count);
