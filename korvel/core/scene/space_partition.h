#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "hl/string.h"
#include "korvel/core/engine/observer_system.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/runtime/core_vector.h"

namespace hl::korvel {

class GroundSurface;
class Instance;
class Scene;

/// A clip plane as the space partition applies it.
struct ClipPlaneRecord {
    uint8_t opaque = 0;
    float origin[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};  // the image of the local z axis, not normalised
};

/// The farthest any query looks.
constexpr float kMaxRayDistance = 1.844e18f;

/// The top level of the two-level ray-tracing structure: one kernel scene holding an instance
/// of every placed intersector, built on a thread of its own (one for all its builds), with the
/// analytic ground plane and the clip planes added to every query. Queries run concurrently and
/// only read; they must not overlap a build. Its observers hear the progress of the builds that
/// a render start awaits.
class SpacePartition : public ObserverSystem {
public:
    SpacePartition() = default;
    SpacePartition(const SpacePartition&) = delete;
    SpacePartition& operator=(const SpacePartition&) = delete;
    /// Cancels and joins a running build, then releases the top-level scene.
    ~SpacePartition();

    /// A new top-level scene of high quality and robust build on `device`.
    void create(KernelDevice* device);
    /// Starts building from `scene` on the build thread, cancelling a running build first;
    /// `isBuilding` is true when it returns. False, with one log line, when no thread can start.
    bool buildAsync(Scene& scene);
    bool isBuilding() const { return building.load() == 1; }
    /// Waits until the running build ends, or at most `limit`; returns at once without a build.
    /// True while the build still runs.
    bool waitWhileBuilding(std::chrono::milliseconds limit);
    bool isCancelRequested() const { return cancelRequested.load() == 1; }
    /// Tells every observer `onProgress` (with an empty pass name) with a record labelled
    /// `name` at `fraction`.
    void postProgress(const hl::String& name, double fraction);
    /// Takes the structure apart before the scene's lists change; a running build is cancelled
    /// and joined first.
    void release(Scene& scene);

    /// Closest hit of one ray in single precision into the caller's record; a hit on or behind
    /// a clip plane is a miss.
    void intersect(RayHit& rayHit, const float origin[3], const float direction[3], float tnear,
                   float tfar) const;
    /// Closest hit of one ray in double precision; `hit` is left as it was on a miss. With
    /// `skip`, the hits it names are dropped.
    void intersectD(RayHitD& hit, const RayD& ray, float tnear, bool coherent,
                    const KernelSkip* skip = nullptr) const;
    /// One closest-hit query per record of `records`, in order, straight on the kernel scene
    /// (no ground plane or clip planes); each record's hit fields carry the outcome.
    static void intersectAll(KernelScene* scene, bool coherent, RayHit* records, uint32_t count);

    const Vector<ClipPlaneRecord>* clipPlanes = nullptr;
    GroundSurface* groundSurface = nullptr;
    Instance* groundInstance = nullptr;
    KernelScene* topScene = nullptr;
    std::atomic<float> progress{0};
    std::atomic<int32_t> building{0};
    std::atomic<int32_t> cancelRequested{0};

private:
    void run(Scene& scene);
    /// The build thread's body: runs each build handed over in `m_pending` until `m_quit`.
    void serveBuilds();
    /// Cancels a build that runs or waits to run and returns once it has ended.
    void cancelAndWait();
    /// Clears `building` and wakes the waiters of `waitWhileBuilding`.
    void endBuilding();

    std::thread m_thread;
    /// Guards `m_pending` and `m_quit`; the waiters of a build's end wait under it too.
    std::mutex m_buildMutex;
    std::condition_variable m_buildEnded;
    std::condition_variable m_buildAsked;
    Scene* m_pending = nullptr;
    bool m_quit = false;
};

/// Cuts the ray at the analytic ground plane when it crosses it within (0, tfar): the hit gets
/// primitive and geometry 0, (u, v) = the crossing's x and y, and the ground's instance id. A ray
/// with |direction z| below 1e-6 never meets it. True on a crossing.
bool hitGroundPlane(RayHit& rh, const GroundSurface* ground, const Instance* groundInstance);

/// Whether the ray's hit lies on or behind a clip plane that applies: every opaque plane, and
/// for camera rays the others too.
bool clippedByPlanes(const RayHit& rh, const Vector<ClipPlaneRecord>& planes, bool cameraRay);

/// The next float above `t` on its bit pattern (-0 gives the smallest subnormal).
float nextFloatUp(float t);

}  // namespace hl::korvel
