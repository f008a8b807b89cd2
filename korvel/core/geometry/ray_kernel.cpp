#include "korvel/core/geometry/ray_kernel.h"

#include <embree3/rtcore.h>

#include <cstring>
#include <limits>
#include <new>

namespace hl::korvel {

static_assert(RTC_MAX_INSTANCE_LEVEL_COUNT == 1, "one instancing level is all the design uses");
static_assert(sizeof(RayHit) == sizeof(RTCRayHit) && alignof(RayHit) == alignof(RTCRayHit));
static_assert(offsetof(RayHit, hit) == offsetof(RTCRayHit, hit));
static_assert(offsetof(RayHit::Ray, tfar) == offsetof(RTCRay, tfar));
static_assert(sizeof(RayHit::Ray) == sizeof(RTCRay));
static_assert(offsetof(RayHit::Hit, instId) == offsetof(RTCHit, instID));
static_assert(sizeof(RayHit4) == sizeof(RTCRayHit4) && alignof(RayHit4) == alignof(RTCRayHit4));
static_assert(offsetof(RayHit4, ng) == offsetof(RTCRayHit4, hit));
static_assert(offsetof(RayHit4, instId) == offsetof(RTCRayHit4, hit.instID));

// The device handle with the error callback the caller installed.
struct KernelDevice {
    RTCDevice device;
    KernelErrorFn errorFn;
    void* errorUser;
};

namespace {

RTCDevice dev(KernelDevice* d) { return d ? d->device : nullptr; }
RTCScene scn(KernelScene* s) { return reinterpret_cast<RTCScene>(s); }

void onKernelError(void* user, RTCError code, const char* message) {
    const auto* d = static_cast<const KernelDevice*>(user);
    if (d && d->errorFn) d->errorFn(d->errorUser, static_cast<int>(code), message ? message : "");
}

// The bounds callbacks run on oneTBB's workers during a commit, and the committing thread is
// ordered after them by oneTBB's own code, which ThreadSanitizer does not watch: it is told of
// that order here. A callback runs once per primitive, so other builds pay nothing for it.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
char g_boundsOrder;
void boundsWritten() { __tsan_release(&g_boundsOrder); }
void boundsTaken() { __tsan_acquire(&g_boundsOrder); }
#else
void boundsWritten() {}
void boundsTaken() {}
#endif

// Embree writes its device's settings (strings among them) on the thread that makes the device
// and reads them on oneTBB's workers in each commit, ordered by oneTBB's own code. The tool
// sees none of Embree's own accesses, but it does see the C++ library's memcpy and memcmp that
// Embree's string copies and compares go through, so it took that order for a race. Making and
// releasing the device (and the scenes, whose last release frees it) run unwatched here:
// nothing of the project's runs inside these calls.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
struct KernelOwnMemory {
    KernelOwnMemory() { __tsan_ignore_thread_begin(); }
    ~KernelOwnMemory() { __tsan_ignore_thread_end(); }
};
#else
struct KernelOwnMemory {
    KernelOwnMemory() {}
};
#endif

void boundsTrampoline(const RTCBoundsFunctionArguments* args) {
    const auto* g = static_cast<const UserGeometry*>(args->geometryUserPtr);
    float lower[3], upper[3];
    g->bounds(g->shape, args->primID, lower, upper);
    RTCBounds* b = args->bounds_o;
    b->lower_x = lower[0];
    b->lower_y = lower[1];
    b->lower_z = lower[2];
    b->upper_x = upper[0];
    b->upper_y = upper[1];
    b->upper_z = upper[2];
    boundsWritten();
}

// The largest packet the kernel hands to a callback.
constexpr unsigned kMaxLanes = 16;
// The crossings of one user primitive a query offers the filters at most.
constexpr int kMaxCrossings = 8;

// A user shape's crossing of one lane of the kernel's ray layout (N = 1 is the single-ray
// record), offered to the filters as a hit packet of the same width in `bytes` with only this
// lane valid. True when the crossing lies inside (tnear, tfar) and the filters keep it; the
// lane's far distance is then the crossing's, else it is put back.
template <class Arguments, class Filter>
bool keptCrossing(const Arguments* args, Filter filterHits, const UserGeometry* g, RTCRayN* ray,
                  unsigned lane, unsigned char* bytes) {
    const unsigned n = args->N;
    UserRay r;
    r.org[0] = RTCRayN_org_x(ray, n, lane);
    r.org[1] = RTCRayN_org_y(ray, n, lane);
    r.org[2] = RTCRayN_org_z(ray, n, lane);
    r.dir[0] = RTCRayN_dir_x(ray, n, lane);
    r.dir[1] = RTCRayN_dir_y(ray, n, lane);
    r.dir[2] = RTCRayN_dir_z(ray, n, lane);
    r.tnear = RTCRayN_tnear(ray, n, lane);
    const float oldFar = RTCRayN_tfar(ray, n, lane);
    r.tfar = oldFar;
    // A crossing the filters drop leaves the shape's farther crossings to be offered.
    for (int attempt = 0; attempt < kMaxCrossings; ++attempt) {
        UserHit h;
        h.primId = args->primID;
        if (!g->intersect(g->shape, args->primID, r, h)) return false;
        if (!(h.t > r.tnear && h.t < r.tfar)) return false;

        std::memset(bytes, 0, sizeof(RTCHitNt<kMaxLanes>));
        RTCHitN* candidate = reinterpret_cast<RTCHitN*>(bytes);
        RTCHitN_Ng_x(candidate, n, lane) = h.normal[0];
        RTCHitN_Ng_y(candidate, n, lane) = h.normal[1];
        RTCHitN_Ng_z(candidate, n, lane) = h.normal[2];
        RTCHitN_u(candidate, n, lane) = h.u;
        RTCHitN_v(candidate, n, lane) = h.v;
        RTCHitN_primID(candidate, n, lane) = h.primId;
        RTCHitN_geomID(candidate, n, lane) = 0;
        RTCHitN_instID(candidate, n, lane, 0) = args->context->instID[0];
        int valid[kMaxLanes] = {};
        valid[lane] = -1;

        RTCRayN_tfar(ray, n, lane) = static_cast<float>(h.t);
        RTCFilterFunctionNArguments filter;
        filter.valid = valid;
        filter.geometryUserPtr = args->geometryUserPtr;
        filter.context = args->context;
        filter.ray = ray;
        filter.hit = candidate;
        filter.N = n;
        filterHits(args, &filter);
        if (valid[lane] == -1) return true;
        RTCRayN_tfar(ray, n, lane) = oldFar;
        r.tnear = h.t;
    }
    return false;
}

// The closest-hit form: a kept crossing is closer than the hit so far and becomes the hit.
void intersectLane(const RTCIntersectFunctionNArguments* args, const UserGeometry* g,
                   unsigned lane) {
    const unsigned n = args->N;
    RTCRayN* ray = RTCRayHitN_RayN(args->rayhit, n);
    RTCHitN* hit = RTCRayHitN_HitN(args->rayhit, n);
    alignas(64) unsigned char candidateBytes[sizeof(RTCHitNt<kMaxLanes>)];
    if (!keptCrossing(args, rtcFilterIntersection, g, ray, lane, candidateBytes)) return;
    RTCHitN* candidate = reinterpret_cast<RTCHitN*>(candidateBytes);
    RTCHitN_Ng_x(hit, n, lane) = RTCHitN_Ng_x(candidate, n, lane);
    RTCHitN_Ng_y(hit, n, lane) = RTCHitN_Ng_y(candidate, n, lane);
    RTCHitN_Ng_z(hit, n, lane) = RTCHitN_Ng_z(candidate, n, lane);
    RTCHitN_u(hit, n, lane) = RTCHitN_u(candidate, n, lane);
    RTCHitN_v(hit, n, lane) = RTCHitN_v(candidate, n, lane);
    RTCHitN_primID(hit, n, lane) = RTCHitN_primID(candidate, n, lane);
    RTCHitN_geomID(hit, n, lane) = RTCHitN_geomID(candidate, n, lane);
    RTCHitN_instID(hit, n, lane, 0) = RTCHitN_instID(candidate, n, lane, 0);
}

void intersectTrampoline(const RTCIntersectFunctionNArguments* args) {
    const auto* g = static_cast<const UserGeometry*>(args->geometryUserPtr);
    if (args->N == 1) {
        if (args->valid[0] == -1) intersectLane(args, g, 0);
        return;
    }
    for (unsigned lane = 0; lane < args->N && lane < kMaxLanes; ++lane) {
        if (args->valid[lane] == -1) intersectLane(args, g, lane);
    }
}

// The any-hit form: a kept crossing marks the lane occluded (tfar = -inf).
void occludedTrampoline(const RTCOccludedFunctionNArguments* args) {
    const auto* g = static_cast<const UserGeometry*>(args->geometryUserPtr);
    alignas(64) unsigned char candidateBytes[sizeof(RTCHitNt<kMaxLanes>)];
    for (unsigned lane = 0; lane < args->N && lane < kMaxLanes; ++lane) {
        if (args->valid[lane] == -1 &&
            keptCrossing(args, rtcFilterOcclusion, g, args->ray, lane, candidateBytes))
            RTCRayN_tfar(args->ray, args->N, lane) = -std::numeric_limits<float>::infinity();
    }
}

// The query context of `kernelIntersect1Skipping`: the kernel hands it to the filter as it is.
struct SkipContext {
    RTCIntersectContext base;
    const KernelSkip* skip;
};

void skipFilter(const RTCFilterFunctionNArguments* args) {
    const KernelSkip& skip = *reinterpret_cast<const SkipContext*>(args->context)->skip;
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] != -1 || RTCRayN_tfar(args->ray, args->N, i) > skip.until) continue;
        const uint32_t instance = RTCHitN_instID(args->hit, args->N, i, 0);
        for (uint32_t k = 0; k < skip.count; ++k) {
            if (skip.instances[k] == instance) args->valid[i] = 0;
        }
    }
}

void initContext(RTCIntersectContext& ctx, bool coherent) {
    rtcInitIntersectContext(&ctx);
    ctx.flags =
        coherent ? RTC_INTERSECT_CONTEXT_FLAG_COHERENT : RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
}

}  // namespace

KernelDevice* kernelNewDevice(const char* config) {
    RTCDevice device = nullptr;
    {
        const KernelOwnMemory unwatched;
        device = rtcNewDevice(config);
    }
    if (!device) return nullptr;
    auto* record = new (std::nothrow) KernelDevice{device, nullptr, nullptr};
    if (!record) {
        const KernelOwnMemory unwatched;
        rtcReleaseDevice(device);
    }
    return record;
}

void kernelReleaseDevice(KernelDevice* device) {
    if (!device) return;
    {
        const KernelOwnMemory unwatched;
        rtcReleaseDevice(device->device);
    }
    delete device;
}

void kernelSetErrorFunction(KernelDevice* device, KernelErrorFn fn, void* user) {
    if (!device) return;
    device->errorFn = fn;
    device->errorUser = user;
    rtcSetDeviceErrorFunction(device->device, fn ? onKernelError : nullptr, fn ? device : nullptr);
}

int kernelDeviceError(KernelDevice* device) {
    return static_cast<int>(rtcGetDeviceError(dev(device)));
}

int64_t kernelDeviceProperty(KernelDevice* device, int code) {
    return static_cast<int64_t>(
        rtcGetDeviceProperty(dev(device), static_cast<RTCDeviceProperty>(code)));
}

KernelScene* kernelNewScene(KernelDevice* device, SceneBuild build) {
    RTCScene scene = rtcNewScene(dev(device));
    if (scene && build != SceneBuild::Default) {
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        if (build == SceneBuild::HighRobust) rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    }
    // A query's own filter must reach the instanced scenes too.
    if (scene)
        rtcSetSceneFlags(scene, static_cast<RTCSceneFlags>(rtcGetSceneFlags(scene) |
                                                           RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION));
    return reinterpret_cast<KernelScene*>(scene);
}

void kernelCommitScene(KernelScene* scene) {
    rtcCommitScene(scn(scene));
    boundsTaken();
}

void kernelReleaseScene(KernelScene* scene) {
    if (!scene) return;
    const KernelOwnMemory unwatched;
    rtcReleaseScene(scn(scene));
}

uint32_t kernelAttachUserGeometry(KernelDevice* device, KernelScene* scene,
                                  const UserGeometry* geometry, uint32_t primitiveCount) {
    RTCGeometry g = rtcNewGeometry(dev(device), RTC_GEOMETRY_TYPE_USER);
    if (!g) return kInvalidId;
    rtcSetGeometryUserPrimitiveCount(g, primitiveCount);
    rtcSetGeometryUserData(g, const_cast<UserGeometry*>(geometry));
    rtcSetGeometryBoundsFunction(g, boundsTrampoline, nullptr);
    rtcSetGeometryIntersectFunction(g, intersectTrampoline);
    rtcSetGeometryOccludedFunction(g, occludedTrampoline);
    rtcCommitGeometry(g);
    const uint32_t id = rtcAttachGeometry(scn(scene), g);
    rtcReleaseGeometry(g);
    return id;
}

uint32_t kernelAttachMesh(KernelDevice* device, KernelScene* scene, int corners,
                          const float* vertices, size_t vertexCount, size_t vertexStride,
                          const uint32_t* indices, size_t faceCount, size_t indexStride) {
    const bool quads = corners == 4;
    if (indexStride == 0) indexStride = sizeof(uint32_t) * (quads ? 4 : 3);
    RTCGeometry g =
        rtcNewGeometry(dev(device), quads ? RTC_GEOMETRY_TYPE_QUAD : RTC_GEOMETRY_TYPE_TRIANGLE);
    if (!g) return kInvalidId;
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices, 0,
                               vertexStride, vertexCount);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0,
                               quads ? RTC_FORMAT_UINT4 : RTC_FORMAT_UINT3, indices, 0,
                               indexStride, faceCount);
    rtcCommitGeometry(g);
    const uint32_t id = rtcAttachGeometry(scn(scene), g);
    rtcReleaseGeometry(g);
    return id;
}

uint32_t kernelAttachCurves(KernelDevice* device, KernelScene* scene, bool flat,
                            const float* points, size_t pointCount, const uint32_t* firstPoints,
                            size_t curveCount) {
    RTCGeometry g = rtcNewGeometry(dev(device), flat ? RTC_GEOMETRY_TYPE_FLAT_BEZIER_CURVE
                                                     : RTC_GEOMETRY_TYPE_ROUND_BEZIER_CURVE);
    if (!g) return kInvalidId;
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, firstPoints, 0,
                               sizeof(uint32_t), curveCount);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, points, 0,
                               4 * sizeof(float), pointCount);
    rtcCommitGeometry(g);
    const uint32_t id = rtcAttachGeometry(scn(scene), g);
    rtcReleaseGeometry(g);
    return id;
}

void kernelDetachGeometry(KernelScene* scene, uint32_t geometryId) {
    rtcDetachGeometry(scn(scene), geometryId);
}

void kernelAttachInstance(KernelDevice* device, KernelScene* scene, KernelScene* instanced,
                          const float columnMajor[16], uint32_t id) {
    RTCGeometry g = rtcNewGeometry(dev(device), RTC_GEOMETRY_TYPE_INSTANCE);
    if (!g) return;
    rtcSetGeometryInstancedScene(g, scn(instanced));
    rtcSetGeometryTimeStepCount(g, 1);
    rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, columnMajor);
    rtcCommitGeometry(g);
    rtcAttachGeometryByID(scn(scene), g, id);
    rtcReleaseGeometry(g);
}

void kernelIntersect1Unguarded(KernelScene* scene, RayHit& rayHit, bool coherent) {
    RTCIntersectContext ctx;
    initContext(ctx, coherent);
    rtcIntersect1(scn(scene), &ctx, reinterpret_cast<RTCRayHit*>(&rayHit));
}

bool kernelOccluded1Unguarded(KernelScene* scene, RayHit& rayHit, bool coherent) {
    RTCIntersectContext ctx;
    initContext(ctx, coherent);
    rtcOccluded1(scn(scene), &ctx, reinterpret_cast<RTCRay*>(&rayHit.ray));
    return rayHit.ray.tfar == -std::numeric_limits<float>::infinity();
}

void kernelIntersectStreamUnguarded(KernelScene* scene, RayHit* const* rays, uint32_t count,
                                    bool coherent) {
    RTCIntersectContext ctx;
    initContext(ctx, coherent);
    rtcIntersect1Mp(scn(scene), &ctx, reinterpret_cast<RTCRayHit**>(const_cast<RayHit**>(rays)),
                    count);
}

void kernelIntersect1(KernelScene* scene, RayHit& rayHit, bool coherent) {
    FloatStateHold hold;
    kernelIntersect1Unguarded(scene, rayHit, coherent);
}

void kernelIntersect1Skipping(KernelScene* scene, RayHit& rayHit, bool coherent,
                              const KernelSkip& skip) {
    FloatStateHold hold;
    SkipContext ctx;
    initContext(ctx.base, coherent);
    ctx.base.filter = skip.count ? skipFilter : nullptr;
    ctx.skip = &skip;
    rtcIntersect1(scn(scene), &ctx.base, reinterpret_cast<RTCRayHit*>(&rayHit));
}

void kernelIntersect4(const int valid[4], KernelScene* scene, RayHit4& rays, bool coherent) {
    FloatStateHold hold;
    RTCIntersectContext ctx;
    initContext(ctx, coherent);
    rtcIntersect4(valid, scn(scene), &ctx, reinterpret_cast<RTCRayHit4*>(&rays));
}

}  // namespace hl::korvel
