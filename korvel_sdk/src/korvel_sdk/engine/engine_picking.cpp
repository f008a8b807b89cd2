// What lies under a pixel of the rendered image, and the bounds of instances by key.
#include <mutex>

#include "korvel/core/engine/korvel.h"
#include "korvel/core/engine/picking.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/path.h"

namespace hl::korvel_sdk::impl {

namespace {

using hl::korvel::float3;
using Vec3 = hl::math::VecT<3, float>;

// Holds the start mutex for one query when it is free, so a query never waits for nor races a
// start, a scene load, a re-render or a merge. `scene` and `camera` are set only while the
// beauty pass has a solver and the space partition is not being rebuilt. They are the render
// core's own scene and camera, which change only under the start mutex; the solver's copies of
// them are written by the runner thread as a run begins and are not read here.
class PickScope {
public:
    explicit PickScope(Engine& engine) : m_lock(engine.startMutex, std::try_to_lock) {
        if (!m_lock.owns_lock() || !engine.core || !engine.core->beautyPassSolver()) return;
        hl::korvel::Scene* rendered = engine.core->coreScene;
        if (!rendered || !rendered->activeCamera || rendered->spacePartition.isBuilding()) return;
        scene = rendered;
        camera = rendered->activeCamera;
    }
    bool owns() const { return m_lock.owns_lock(); }
    bool ready() const { return scene != nullptr; }

    /// The hit instance (null on a miss) and the material at the hit element.
    hl::korvel::Instance* pick(uint64_t pixel, hl::korvel::PickHit& hit,
                               hl::korvel::Material** material = nullptr) const {
        if (!hl::korvel::pickHit(*scene, *camera, pixel, hit)) return nullptr;
        hl::korvel::Instance* instance = hl::korvel::hitInstance(*scene, hit);
        if (instance && material) *material = hl::korvel::hitMaterial(*instance, hit.element);
        return instance;
    }

    const hl::korvel::Scene* scene = nullptr;
    const hl::korvel::Camera* camera = nullptr;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// The node a picked material stands for: the smart node that generated it, else its own.
korvel_sdk::Node materialNode(const hl::korvel::Material* material) {
    if (!material) return korvel_sdk::Node();
    return material->smartNode ? material->smartNode : material->node;
}

// Node k of `path`, root first (no list is made).
korvel_sdk::Node nodeAt(const korvel_sdk::Path& path, uint64_t k) {
    const uint64_t count = path.count();
    return k + 1 == count ? path.leaf() : path.parent(count - 2 - k);
}

// The path of the first `count` nodes of `path`.
korvel_sdk::Path leadingPath(const korvel_sdk::Path& path, uint64_t count) {
    auto* made = new Path();
    for (uint64_t k = 0; k < count; ++k) {
        korvel_sdk::Node n = nodeAt(path, k);
        made->append(static_cast<Node*>(n.impl()));
    }
    korvel_sdk::Path handle(made);
    made->decRef();  // the handle holds the only reference now
    return handle;
}

Vec3 toVec(const float3& v) { return Vec3{v.x, v.y, v.z}; }

}  // namespace

float Engine::pickCameraDistance(int x, int y) {
    PickScope scope(*this);
    if (!scope.ready()) return -1.0f;
    hl::korvel::PickHit hit;
    scope.pick(hl::korvel::packPixel(x, y), hit);
    return hit.hit() ? float(hit.distance) : -1.0f;
}

korvel_sdk::Node Engine::pickInstance(int x, int y) {
    PickScope scope(*this);
    if (!scope.ready()) return korvel_sdk::Node();
    hl::korvel::PickHit hit;
    const hl::korvel::Instance* instance = scope.pick(hl::korvel::packPixel(x, y), hit);
    return instance ? instance->path.parent(0) : korvel_sdk::Node();
}

korvel_sdk::Node Engine::pickMaterial(int x, int y) {
    PickScope scope(*this);
    if (!scope.ready()) return korvel_sdk::Node();
    hl::korvel::PickHit hit;
    hl::korvel::Material* material = nullptr;
    scope.pick(hl::korvel::packPixel(x, y), hit, &material);
    return materialNode(material);
}

uint64_t Engine::pickInstanceAndMaterial(korvel_sdk::Node& instance, korvel_sdk::Node& material,
                                         hl::String& name, int x, int y) {
    instance = korvel_sdk::Node();
    material = korvel_sdk::Node();
    PickScope scope(*this);
    if (!scope.ready()) return 0;
    hl::korvel::PickHit pick;
    hl::korvel::Material* hitMaterial = nullptr;
    const hl::korvel::Instance* hit = scope.pick(hl::korvel::packPixel(x, y), pick, &hitMaterial);
    if (!hit) return 0;

    // Inside a referenced scene the pick names the outermost reference node.
    static const hl::String kReference("reference");
    const uint64_t count = hit->path.count();
    for (uint64_t i = 0; i < count; ++i) {
        const korvel_sdk::Node n = nodeAt(hit->path, i);
        if (!n.isTypeOf(kReference)) continue;
        const korvel_sdk::Path upToReference = leadingPath(hit->path, i + 1);
        name = n.id();
        instance = n;
        material = upToReference.material();
        return upToReference.hash();
    }
    name = hit->intersector ? hit->intersector->node.id() : hl::String();
    instance = hit->path.parent(0);
    material = materialNode(hitMaterial);
    return hit->key;
}

bool Engine::generateRay(Vec3& origin, Vec3& direction, int x, int y) {
    PickScope scope(*this);
    if (!scope.ready()) return false;
    float3 o, d;
    if (!hl::korvel::pixelRay(*scope.camera, hl::korvel::packPixel(x, y), o, d))
        return false;
    origin = toVec(o);
    direction = toVec(d);
    return true;
}

float Engine::projectNearestRayPointToPivotAxis(Vec3 pivot, Vec3 axis, int x, int y) {
    Vec3 origin, direction;
    if (!generateRay(origin, direction, x, y)) return 0.0f;
    return hl::korvel::nearestAxisPosition(
        float3{origin.x, origin.y, origin.z}, float3{direction.x, direction.y, direction.z},
        float3{pivot.x, pivot.y, pivot.z}, float3{axis.x, axis.y, axis.z});
}

void Engine::instancesBoundingBoxes(Vec3& minimum, Vec3& maximum,
                                    const hl::ds::UInt64Vector& keys) {
    PickScope scope(*this);
    const hl::korvel::Scene* rendered = scope.owns() && core ? core->coreScene : nullptr;
    if (!rendered) return;
    const hl::korvel::Aabbf box =
        hl::korvel::instancesBounds(*rendered, keys.begin(), keys.size());
    minimum = Vec3{box.min.x, box.min.y, box.min.z};
    maximum = Vec3{box.max.x, box.max.y, box.max.z};
}

}  // namespace hl::korvel_sdk::impl
