/*
 * Builds the top-level kernel scene on one long-lived worker thread and answers closest-hit
 * queries against it. buildAsync hands a scene over through m_pending, the worker runs it, and
 * endBuilding wakes whoever waits for the end. The atomics building and cancelRequested carry the
 * state between threads, while m_buildMutex guards the handover and the waits. A query asks the
 * kernel first and then lets the analytic ground plane compete with that result. A build may
 * replace topScene, so create and release first cancel and wait.
 */
#include "korvel/core/scene/space_partition.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

float nextFloatUp(float t) {
    uint32_t bits;
    std::memcpy(&bits, &t, sizeof(bits));
    // Decrementing the pattern of -0 would give 0x7FFFFFFF, a NaN, so it steps straight to the
    // smallest positive value. An ordinary case: 1.0f is 0x3F800000 and becomes 0x3F800001, about
    // 1.00000012.
    if (bits == 0x80000000u) {
        bits = 1;  // -0
    } else if (bits & 0x80000000u) {
        --bits;  // a negative value moves towards zero
    } else {
        ++bits;
    }
    float out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

SpacePartition::~SpacePartition() {
    cancelAndWait();
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_buildMutex);
            // Set under the mutex, so the worker either sees it when it checks its wait condition
            // or is already waiting when the notification comes.
            m_quit = true;
        }
        m_buildAsked.notify_all();
        joinThread(m_thread);
    }
    kernelReleaseScene(topScene);
    topScene = nullptr;
}

void SpacePartition::create(KernelDevice* device) {
    cancelAndWait();
    kernelReleaseScene(topScene);
    topScene = kernelNewScene(device, SceneBuild::HighRobust);
}

void SpacePartition::cancelAndWait() {
    if (!m_thread.joinable()) return;
    cancelRequested.exchange(1);
    {
        std::unique_lock<std::mutex> lock(m_buildMutex);
        m_buildEnded.wait(lock, [this] { return building.load() == 0; });
    }
    // Lowered only after the build has ended; any earlier, the worker could miss the request and
    // go on to commit.
    cancelRequested.exchange(0);
}

bool SpacePartition::buildAsync(Scene& scene) {
    cancelRequested.exchange(1);
    while (building.load() == 1) {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::nanoseconds(1000000));
    }
    cancelRequested.exchange(0);
    // Raised before the handover, so that a cancel arriving before the worker wakes already has a
    // build to wait for.
    building.exchange(1);
    // One thread serves every build: the ray kernel keeps a record for each thread that ever
    // built, so a thread per build grew the process with every edit of a long session.
    if (!m_thread.joinable() && !startThread(m_thread, [this] { serveBuilds(); })) {
        // Otherwise the flag would stay at 1 with no worker to clear it, and the next call would
        // wait forever in the loop above.
        endBuilding();
        hl::logError("Cannot start the space partition's build thread: %s.", kThreadRefused);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_buildMutex);
        // Only the address is handed over: the scene must stay alive, with its lists unchanged,
        // until the build ends.
        m_pending = &scene;
    }
    m_buildAsked.notify_one();
    return true;
}

void SpacePartition::serveBuilds() {
    std::unique_lock<std::mutex> lock(m_buildMutex);
    for (;;) {
        m_buildAsked.wait(lock, [this] { return m_quit || m_pending; });
        if (m_quit) return;
        Scene* scene = m_pending;
        m_pending = nullptr;
        // run() finishes in endBuilding, which takes this same mutex, so holding it across the
        // call would deadlock.
        lock.unlock();
        run(*scene);
        lock.lock();
    }
}

void SpacePartition::run(Scene& scene) {
    building.exchange(1);
    progress.store(0);
    KernelDevice* device = scene.device;
    if (!topScene) {
        topScene = kernelNewScene(device, SceneBuild::Default);
        // Ids from an earlier top-level scene mean nothing in this one.
        for (uint64_t j = 10; j < scene.instances.size; ++j) {
            if (scene.instances[j]) scene.instances[j]->geometryId = kInvalidId;
        }
    }
    const uint64_t nIntersectors = scene.intersectors.size;
    const uint64_t nInstances = scene.instances.size;
    // Instance slots below 10 count here but not in `visited`. With 4 intersectors and 12
    // instances the total is 16, the last value stored by the loops is 5/16, and the commit then
    // jumps to 1.
    const float total = static_cast<float>(nIntersectors + nInstances);
    uint64_t visited = 0;
    bool cancelled = false;
    const bool debugDraw = isDebugDrawEnabled();

    for (uint64_t i = 0; i < nIntersectors && !cancelled; ++i) {
        if (cancelRequested.load() == 1) {
            cancelled = true;
            break;
        }
        Intersector* shape = scene.intersectors[i];
        // Slot 0 is never built here, and slot 1 only while debug drawing is on; until then a
        // dirty slot 1 keeps its mark.
        const bool considered = i >= 2 || (i == 1 && debugDraw);
        if (considered && shape && !shape->excluded && shape->dirty) {
            shape->build(device);
            // Cleared shape by shape, so a cancelled build keeps the shapes it finished and the
            // next one skips them.
            shape->dirty = 0;
        }
        progress.store(static_cast<float>(visited) / total);
        ++visited;
    }
    for (uint64_t j = 0; j < nInstances && !cancelled; ++j) {
        if (cancelRequested.load() == 1) {
            cancelled = true;
            break;
        }
        if (j < 10) continue;
        if (Instance* inst = scene.instances[j]) inst->attach(device, topScene);
        progress.store(static_cast<float>(visited) / total);
        ++visited;
    }
    // Looks once more, to catch a request made after the last check in the loops, before the
    // commit starts.
    if (!cancelled && cancelRequested.load() == 0) {
        kernelCommitScene(topScene);
        progress.store(1.0f);
    } else {
        // The half-filled scene is dropped, so ids that refer to it must go too; the next run
        // starts with a new scene.
        for (uint64_t j = 10; j < nInstances; ++j) {
            if (scene.instances[j]) scene.instances[j]->geometryId = kInvalidId;
        }
        kernelReleaseScene(topScene);
        topScene = nullptr;
        progress.store(0.0f);
    }
    // Must stay last: once `building` is 0, other threads may release or replace topScene.
    endBuilding();
}

void SpacePartition::endBuilding() {
    {
        // Under the waiters' mutex, so that none checks the flag and then misses the wake.
        std::lock_guard<std::mutex> lock(m_buildMutex);
        building.exchange(0);
    }
    m_buildEnded.notify_all();
}

bool SpacePartition::waitWhileBuilding(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_buildMutex);
    m_buildEnded.wait_for(lock, limit, [this] { return building.load() == 0; });
    return building.load() == 1;
}

void SpacePartition::postProgress(const hl::String& name, double fraction) {
    // Each call holds its own share of the record.
    const korvel_sdk::Progress record(name, fraction);
    notify([record](KorvelObserver* observer) { observer->onProgress(hl::String(), record); });
}

void SpacePartition::release(Scene& scene) {
    cancelAndWait();
    for (uint64_t i = 2; i < scene.intersectors.size; ++i) {
        if (Intersector* shape = scene.intersectors[i]) {
            shape->releaseGeometry();
            // The kernel geometry is gone, so the next build has to make it again.
            shape->dirty = 1;
        }
    }
    for (uint64_t j = 10; j < scene.instances.size; ++j) {
        Instance* inst = scene.instances[j];
        if (!inst) continue;
        if (topScene) {
            // Detaching needs the scene, so this loop runs before topScene is released below.
            inst->detach(topScene);
        } else {
            inst->geometryId = kInvalidId;
        }
    }
    kernelReleaseScene(topScene);
    topScene = nullptr;
}

bool hitGroundPlane(RayHit& rh, const GroundSurface* ground, const Instance* groundInstance) {
    if (!ground || !groundInstance) return false;
    auto& ray = rh.ray;
    const float dz = ray.dir[2];
    // Written as a negated comparison so that a NaN direction is rejected as well.
    if (!(std::fabs(dz) >= 1e-6f)) return false;
    // From height 5 with direction z -0.5 and the ground at 1, t = (1 - 5) / -0.5 = 8.
    const float t = (ground->height - ray.org[2]) / dz;
    if (!(t > 0 && t < ray.tfar)) return false;
    ray.tfar = t;
    rh.hit.u = ray.org[0] + t * ray.dir[0];
    rh.hit.v = ray.org[1] + t * ray.dir[1];
    rh.hit.primId = 0;
    rh.hit.geomId = 0;
    rh.hit.instId[0] = groundInstance->id;
    return true;
}

bool clippedByPlanes(const RayHit& rh, const Vector<ClipPlaneRecord>& planes, bool cameraRay) {
    const auto& ray = rh.ray;
    const float p[3] = {ray.org[0] + ray.tfar * ray.dir[0], ray.org[1] + ray.tfar * ray.dir[1],
                        ray.org[2] + ray.tfar * ray.dir[2]};
    for (const ClipPlaneRecord& plane : planes) {
        // A plane that is not opaque cuts only what the camera sees.
        if (!plane.opaque && !cameraRay) continue;
        // Only the sign counts, so the normal's length does not matter. With origin z 2, normal
        // (0, 0, 4) and a hit at z 1.5, d = -0.5 * 4 = -2 and the hit is cut.
        const float d = (p[0] - plane.origin[0]) * plane.normal[0] +
                        (p[1] - plane.origin[1]) * plane.normal[1] +
                        (p[2] - plane.origin[2]) * plane.normal[2];
        if (d <= 0) return true;
    }
    return false;
}

void SpacePartition::intersect(RayHit& rh, const float origin[3], const float direction[3],
                               float tnear, float tfar) const {
    auto& ray = rh.ray;
    for (int k = 0; k < 3; ++k) {
        ray.org[k] = origin[k];
        ray.dir[k] = direction[k];
    }
    ray.tnear = tnear;
    ray.time = 1.0f;
    ray.tfar = std::min(kMaxRayDistance, tfar);
    ray.mask = 0xFFFFFFFFu;
    ray.flags = 0;
    rh.hit.primId = rh.hit.geomId = rh.hit.instId[0] = kInvalidId;
    if (topScene) kernelIntersect1(topScene, rh, false);

    // Runs after the kernel query, which has shortened tfar to its own hit, so the ground wins
    // only when it is nearer.
    hitGroundPlane(rh, groundSurface, groundInstance);

    // Queries from the camera side: every plane clips.
    if (rh.hit.geomId != kInvalidId && clipPlanes && clippedByPlanes(rh, *clipPlanes, true)) {
        // Only geomId is reset; tfar and the other hit fields keep the clipped hit's values, so
        // callers must test geomId.
        rh.hit.geomId = kInvalidId;
    }
}

void SpacePartition::intersectD(RayHitD& hit, const RayD& ray, float tnear, bool coherent,
                                const KernelSkip* skip) const {
    const float tnearUp = nextFloatUp(tnear);
    RayHit rh;
    for (int k = 0; k < 3; ++k) {
        rh.ray.org[k] = static_cast<float>(ray.org[k]);
        rh.ray.dir[k] = static_cast<float>(ray.dir[k]);
    }
    rh.ray.tnear = tnearUp;
    rh.ray.time = 1.0f;
    // hit.t is an input too: the caller sets it to the farthest distance of interest before the
    // call.
    rh.ray.tfar = std::min(static_cast<float>(hit.t), kMaxRayDistance);
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    rh.hit.primId = rh.hit.geomId = rh.hit.instId[0] = kInvalidId;
    if (topScene) {
        if (skip) {
            kernelIntersect1Skipping(topScene, rh, coherent, *skip);
        } else {
            kernelIntersect1(topScene, rh, coherent);
        }
    }

    if (rh.hit.geomId != kInvalidId) {
        hit.t = rh.ray.tfar;
        hit.primId = static_cast<int32_t>(rh.hit.primId);
        hit.instanceId = static_cast<int32_t>(rh.hit.instId[0]);
        hit.u = rh.hit.u;
        hit.v = rh.hit.v;
        for (int k = 0; k < 3; ++k) hit.normal[k] = rh.hit.ng[k];
    }
    // Sees hit.t as the kernel result left it. The clip planes are not consulted in this query.
    if (groundSurface && groundInstance && groundSurface->intersectPlane(hit, ray, tnearUp))
        hit.instanceId = static_cast<int32_t>(groundInstance->id);
}

}  // namespace hl::korvel
