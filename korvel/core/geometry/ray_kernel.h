#pragma once

#include <cstddef>
#include <cstdint>

// The one door to the ray-tracing kernel library: every call into it goes through these
// functions, so the rest of the render core speaks only its own types.
namespace hl::korvel {

struct KernelDevice;  // opaque kernel handles
struct KernelScene;

constexpr uint32_t kInvalidId = 0xFFFFFFFFu;

/// One ray with its closest hit, laid out exactly as the kernel's single-ray record.
struct alignas(16) RayHit {
    struct alignas(16) Ray {
        float org[3];
        float tnear;
        float dir[3];
        float time;
        float tfar;  // the hit distance after a hit
        uint32_t mask;
        uint32_t id;
        uint32_t flags;
    } ray;
    struct alignas(16) Hit {
        float ng[3];  // geometric normal, object space of the hit instance
        float u, v;
        uint32_t primId;
        uint32_t geomId;
        uint32_t instId[1];
    } hit;
};

/// Four rays with their hits, structure of arrays, laid out as the kernel's four-wide packet.
struct alignas(16) RayHit4 {
    float org[3][4];
    float tnear[4];
    float dir[3][4];
    float time[4];
    float tfar[4];
    uint32_t mask[4];
    uint32_t id[4];
    uint32_t flags[4];
    float ng[3][4];
    float u[4], v[4];
    uint32_t primId[4];
    uint32_t geomId[4];
    uint32_t instId[1][4];
};

/// A ray in the object space of a user shape, in doubles, with its open interval (tnear, tfar).
struct UserRay {
    double org[3];
    double dir[3];
    double tnear;
    double tfar;
};

/// What a user shape's ray test reports.
struct UserHit {
    double t = 0;
    float normal[3] = {0, 0, 0};  // object-space geometric normal
    float u = 0, v = 0;
    uint32_t primId = 0;
};

/// Object-space box of one primitive: lower[3], upper[3].
using UserBoundsFn = void (*)(const void* shape, uint32_t primId, float lower[3], float upper[3]);
/// Closest crossing of one primitive; true fills `hit`. A crossing outside (tnear, tfar) is
/// dropped by the caller, so the test may report it.
using UserIntersectFn = bool (*)(const void* shape, uint32_t primId, const UserRay& ray,
                                 UserHit& hit);

/// A user shape as the kernel sees it. The record must outlive the geometry made from it.
struct UserGeometry {
    const void* shape = nullptr;
    UserBoundsFn bounds = nullptr;
    UserIntersectFn intersect = nullptr;
};

/// Top-level instances whose hits a query ignores up to a distance: the faces a segment has
/// already met at one point, so that another object's face coincident with them is still found.
struct KernelSkip {
    static constexpr uint32_t kCapacity = 4;
    uint32_t instances[kCapacity] = {};
    uint32_t count = 0;
    float until = 0;  // hits farther than this are kept whatever their instance
};

/// How a new kernel scene is built.
enum class SceneBuild { Default, High, HighRobust };

using KernelErrorFn = void (*)(void* user, int code, const char* message);

/// A new device; null on failure (`kernelDeviceError(nullptr)` then says why).
KernelDevice* kernelNewDevice(const char* config = nullptr);
void kernelReleaseDevice(KernelDevice* device);
/// Installs the device's error callback (null removes it).
void kernelSetErrorFunction(KernelDevice* device, KernelErrorFn fn, void* user);
/// The pending error code of the device (or, for null, of the last device creation); reading
/// it clears it.
int kernelDeviceError(KernelDevice* device);
/// A device property by the kernel's numeric code; 0 for a property it does not know.
int64_t kernelDeviceProperty(KernelDevice* device, int code);

KernelScene* kernelNewScene(KernelDevice* device, SceneBuild build);
void kernelCommitScene(KernelScene* scene);
void kernelReleaseScene(KernelScene* scene);

/// A user geometry of `primitiveCount` primitives; returns its id in the scene.
uint32_t kernelAttachUserGeometry(KernelDevice* device, KernelScene* scene,
                                  const UserGeometry* geometry, uint32_t primitiveCount);
/// A triangle (`corners` 3) or quad (`corners` 4) mesh over shared, caller-owned buffers:
/// `vertices` holds `vertexCount` points `vertexStride` bytes apart, `indices` `corners` per
/// face, `indexStride` bytes apart (0: packed). The kernel reads up to 16 bytes past the last
/// point: the buffer must allow it.
uint32_t kernelAttachMesh(KernelDevice* device, KernelScene* scene, int corners,
                          const float* vertices, size_t vertexCount, size_t vertexStride,
                          const uint32_t* indices, size_t faceCount, size_t indexStride = 0);
/// Cubic Bezier curves over shared, caller-owned buffers: `points` holds `pointCount` control
/// points of four floats (x, y, z, radius), `firstPoints` the first of the four points of each
/// curve. Round curves are tubes; flat ones are ribbons that face the ray. The kernel reads up
/// to 16 bytes past the last point: the buffer must allow it.
uint32_t kernelAttachCurves(KernelDevice* device, KernelScene* scene, bool flat,
                            const float* points, size_t pointCount, const uint32_t* firstPoints,
                            size_t curveCount);
void kernelDetachGeometry(KernelScene* scene, uint32_t geometryId);
/// Attaches an instance of `instanced` under `id`; `columnMajor` is the 4 x 4 object-to-world
/// matrix, column after column.
void kernelAttachInstance(KernelDevice* device, KernelScene* scene, KernelScene* instanced,
                          const float columnMajor[16], uint32_t id);

/// Closest hit of one ray, with the caller's floating-point state held (see FloatStateHold).
void kernelIntersect1(KernelScene* scene, RayHit& rayHit, bool coherent);
/// `kernelIntersect1` that drops the hits `skip` names.
void kernelIntersect1Skipping(KernelScene* scene, RayHit& rayHit, bool coherent,
                              const KernelSkip& skip);
/// Closest hits of the lanes whose `valid` entry is -1, with the floating-point state held.
void kernelIntersect4(const int valid[4], KernelScene* scene, RayHit4& rays, bool coherent);
/// `kernelIntersect1` without the hold, for callers that hold the state themselves.
void kernelIntersect1Unguarded(KernelScene* scene, RayHit& rayHit, bool coherent);
/// Whether anything lies on the ray between tnear and tfar (any hit, not the closest); the ray's
/// tfar is overwritten. The caller holds the floating-point state.
bool kernelOccluded1Unguarded(KernelScene* scene, RayHit& rayHit, bool coherent);
/// Closest hits of `count` rays kept apart in memory, handed to the kernel as one stream: a
/// coherent stream is traced in packets. The caller holds the floating-point state.
void kernelIntersectStreamUnguarded(KernelScene* scene, RayHit* const* rays, uint32_t count,
                                    bool coherent);

/// Saves MXCSR, masks every floating-point exception and clears the flags; the destructor puts
/// the saved word back, so exceptions raised inside a query stay discarded. It touches only the
/// SSE state, which is all the kernel uses, and costs far less than feholdexcept/fesetenv.
class FloatStateHold {
public:
    FloatStateHold() {
        m_saved = __builtin_ia32_stmxcsr();
        __builtin_ia32_ldmxcsr((m_saved | 0x1F80u) & ~0x3Fu);
    }
    ~FloatStateHold() { __builtin_ia32_ldmxcsr(m_saved); }
    FloatStateHold(const FloatStateHold&) = delete;
    FloatStateHold& operator=(const FloatStateHold&) = delete;

private:
    unsigned m_saved;
};

}  // namespace hl::korvel
