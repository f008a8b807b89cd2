#pragma once

#include <cstdint>

#include "hl/hashmap.h"
#include "hl/math.h"
#include "hl/vector.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"

namespace hl::korvel {

class Material;
struct LightRecord;

using Mat4d = math::MatT<4, double>;
using Mat4f = math::MatT<4, float>;

/// Per-element materials of an instance: a material to the elements that use it.
using MaterialElementMap = hl::ds::HashMap<Material*, hl::ds::Vector<uint32_t>>;

/// `renderFlags` bits.
enum RenderFlag : uint32_t {
    kVisibleToCamera = 0x4,
    kVisibleInReflection = 0x8,
    kVisibleInRefraction = 0x10,
    kVisibleToIndirect = 0x20,
    kCastShadows = 0x40,
    kCaptureShadows = 0x80,
    kPathVisible = 0x100,
    kEnvironmentInstance = 0x200,
    kBooleanRemove = 0x400,
    kBooleanSubtract = 0x800,
    kBooleanCut = 0x1800,
    kMaterialFound = 0x2000,
};

/// The render-core transform of an SDK row-vector matrix: its transpose (row-major, the
/// translation in the last column).
Mat4d coreTransform(const korvel_sdk::Mat4& rowVector);

/// One placement of an intersector: the path that placed it, its materials, its transform with
/// the derived values, its render flags and its instance geometry in the top-level kernel scene.
class alignas(32) Instance {
public:
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    /// Re-points the instance at a path and runs `set`.
    void update(uint32_t newId, const korvel_sdk::Path& newPath, uint64_t newKey,
                Intersector* newIntersector, const Mat4d& m, Material* newMaterial,
                const MaterialElementMap* elements, uint32_t flags);
    bool set(Intersector* newIntersector, const Mat4d& m, Material* newMaterial,
             const MaterialElementMap* elements, uint32_t flags);
    /// Re-points the instance at a path (same placement) and notes the node above its leaf.
    void setPath(const korvel_sdk::Path& newPath);
    /// Stores the transform and every value derived from it.
    bool setTransform(const Mat4d& m, bool alsoBase);
    /// Re-reads the transform from the path; false when the instance must be rebuilt instead.
    bool updateTransform(double time);
    /// (Re)creates its instance geometry in the top-level scene under `id`.
    void attach(KernelDevice* device, KernelScene* topScene);
    void detach(KernelScene* topScene);
    /// The intersector's bounds in world space (empty bounds stay as they are).
    Aabbf worldBounds() const;

    korvel_sdk::Path path;
    uint64_t key = 0;
    int64_t instanceIndex = -1;
    Intersector* intersector = nullptr;
    Material* material = nullptr;
    uint32_t geometryId = kInvalidId;
    LightRecord* lightRecord = nullptr;
    uint32_t id = kInvalidId;
    Mat4d transform = Mat4d::identity();
    Mat4d baseTransform = Mat4d::identity();
    Mat4d inverse = Mat4d::identity();
    Mat4f transformF = Mat4f::identity();
    Mat4f inverseF = Mat4f::identity();
    /// `transformF` transposed: its columns one after another, as the kernel and the per-hit
    /// point transform read them.
    Mat4f transformColumnsF = Mat4f::identity();
    /// What node functions read at its hits, kept so that a hit copies rather than derives them:
    /// `transform` in the SDK's row-vector form, and the node above the path's leaf (borrowed
    /// from the path, which keeps it alive).
    Mat4d evalTransform = Mat4d::identity();
    const korvel_sdk::interfaces::INode* xform = nullptr;
    float normalZ[3] = {0, 0, 1};
    float scale = 1;
    float axisScale[3] = {1, 1, 1};
    float color[4] = {0, 0, 0, 1};
    uint32_t renderFlags = 0;
    uint8_t changed = 0;
    /// Whether another object's bounds meet this one's where one of the two lets light through,
    /// so that a face of it may lie on one of this one's: the legacy solver sets it before a
    /// render and crosses such faces together only there.
    uint8_t nearClearObject = 0;
    Vector<Material*> elementMaterials;
};

/// The render-flag word of a path whose node above the leaf is `parent`.
uint32_t readRenderFlags(const korvel_sdk::Node& parent, bool visible, bool materialFound);

}  // namespace hl::korvel
