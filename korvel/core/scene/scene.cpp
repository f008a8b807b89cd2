#include "korvel/core/scene/scene.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/fractal_surface.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/geometry/polygonal_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/geometry/spheres.h"

namespace hl::korvel {

namespace {

constexpr Aabbf kEmptyBounds{{kFloatMax, kFloatMax, kFloatMax},
                             {-kFloatMax, -kFloatMax, -kFloatMax}};

// Sets a pointer list to `n` entries of `value`.
template <class T>
void fillList(Vector<T*>& list, uint64_t n, T* value) {
    if (!list.create(n)) return;
    std::fill(list.begin(), list.end(), value);
}

}  // namespace

SceneLighting::SceneLighting() : bounds(kEmptyBounds), geometryBounds(kEmptyBounds) {}

SceneLighting::~SceneLighting() {
    sdkScene = korvel_sdk::Scene(nullptr);
    passiveLights.free();
    lights.free();
}

Scene::Scene() : activeCamera(&thinLensCamera) {
    blackMaterial.update(0, 0, 0);
    defaultMaterial.update(0.5f, 0.5f, 0.5f);
    initReservedSlots();
}

Scene::~Scene() { reset(true); }

void Scene::initReservedSlots() {
    if (materials.size == 0) fillList<Material>(materials, 10, &defaultMaterial);
    if (instances.size == 0) fillList<Instance>(instances, 10, nullptr);
    if (intersectors.size == 0) fillList<Intersector>(intersectors, 2, nullptr);
}

void Scene::setDefaultMaterials() {
    initReservedSlots();
    if (materials.size < 10) return;
    materials[0] = &defaultMaterial;
    for (uint64_t i = 2; i < 10; ++i) materials[i] = &defaultMaterial;
    for (int r = 0; r < 4; ++r) {
        EnvironmentSet& set = environment.sets[r];
        Emitter* dome = set.owns(environment.roles[r]) ? set.domeEmitter() : nullptr;
        Emitter* sun = set.sunEmitterIfAny();
        if (dome) materials[2 + 2 * r] = dome;
        if (sun) materials[3 + 2 * r] = sun;
        // Emitters of a role whose environment differs from the illumination role's light
        // nothing: their records go to the passive list.
        if (r != 1 && set.node != environment.sets[1].node) {
            if (dome) dome->emitterFlags |= Emitter::kNoIlluminate;
            if (sun) sun->emitterFlags |= Emitter::kNoIlluminate;
        }
    }
}

void Scene::reset(bool keepSdkState) {
    // 1. Kernel objects first: the build thread reads the lists.
    spacePartition.release(*this);
    spacePartition.groundSurface = nullptr;
    spacePartition.groundInstance = nullptr;

    // 2. Every object of the per-type lists.
    for (Vector<Intersector*>& shapes : shapeLists) {
        for (Intersector* shape : shapes) delete shape;
        shapes.release();
    }

    // 3. Instances, and the environment sets' pointers to theirs.
    for (Instance* inst : instances) delete inst;
    instances.release();
    environment.dropInstances();

    // 4. Clip planes, and the analytic disks that point at the instances.
    clipPlanes.release();
    analyticDisks.release();

    // 5. Materials the list owns, each once, from index 10 on.
    Vector<Material*> owned;
    std::unordered_set<const Material*> seen;  // every light is a material: no search per one
    for (uint64_t i = 10; i < materials.size; ++i) {
        Material* m = materials[i];
        materials[i] = nullptr;
        if (!m || (m->flags & Material::kNotOwnedByList)) continue;
        if (seen.insert(m).second) owned.push_back(m);
    }
    for (Material* m : owned) delete m;
    materials.release();

    // 6. Environment roles.
    environment.node = korvel_sdk::Node();
    for (Environment*& role : environment.roles) role = &environment.defaultDome;

    // 7. The reserved ground plane and debug shape are in no per-type list: delete them here.
    for (uint64_t i = 0; i < 2 && i < intersectors.size; ++i) {
        Intersector* reserved = intersectors[i];
        if (i == 1 && reserved == intersectors[0]) reserved = nullptr;
        delete reserved;
    }
    intersectors.release();

    // 8, 9. Lights and node maps.
    lighting.lights.free();
    materialsByNode.clear();
    intersectorsByNode.clear();
    grassByNode.clear();
    instancesByKey.clear();

    // 10. The render-scene nodes.
    worldNode = settingsNode = cameraNode = korvel_sdk::Node();
    cameraPath = korvel_sdk::Path();
    defaultMaterialNode = overrideMaterialNode = korvel_sdk::Node();

    // 11. The referenced scenes (their nodes answer to the rendered scene) and the SDK scene
    // being rendered.
    if (!keepSdkState) {
        referenceScenes.clear();
        referencePaths.clear();
        visibleReferencePaths.clear();
        referenceGeometryPaths.clear();
        renderScene = korvel_sdk::Scene();
    }
}

template <class T>
T* Scene::allocate(ShapeList which) {
    Vector<Intersector*>& shapes = list(which);
    T* object = new (std::nothrow) T();
    if (!object) return nullptr;
    if (!shapes.push_back(object) || !intersectors.push_back(object)) {
        // Keep the lists consistent when one of them cannot grow.
        if (shapes.size && shapes[shapes.size - 1] == object) --shapes.size;
        delete object;
        return nullptr;
    }
    object->index = static_cast<int32_t>(intersectors.size - 1);
    return object;
}

BevelBoxSurface* Scene::newBevelBoxSurface() {
    return allocate<BevelBoxSurface>(ShapeList::BevelBoxSurfaces);
}
ClipPlane* Scene::newClipPlane() { return allocate<ClipPlane>(ShapeList::ClipPlaneSurfaces); }
CylinderSurface* Scene::newCylinderSurface() {
    return allocate<CylinderSurface>(ShapeList::CylinderSurfaces);
}
DiskSurface* Scene::newDiskSurface() { return allocate<DiskSurface>(ShapeList::DiskSurfaces); }
FractalSurface* Scene::newFractalSurface() {
    return allocate<FractalSurface>(ShapeList::FractalSurfaces);
}
Grass* Scene::newGrass() { return allocate<Grass>(ShapeList::GrassSets); }
Mesh* Scene::newMesh() { return allocate<Mesh>(ShapeList::Meshes); }
PointSurface* Scene::newPointSurface() { return allocate<PointSurface>(ShapeList::PointSurfaces); }
PolygonalSurface* Scene::newPolygonalSurface() {
    return allocate<PolygonalSurface>(ShapeList::PolygonalSurfaces);
}
QuadSurface* Scene::newQuadSurface() { return allocate<QuadSurface>(ShapeList::QuadSurfaces); }
SphereSurface* Scene::newSphereSurface() {
    return allocate<SphereSurface>(ShapeList::SphereSurfaces);
}
Spheres* Scene::newSpheres() { return allocate<Spheres>(ShapeList::SphereSets); }

}  // namespace hl::korvel
