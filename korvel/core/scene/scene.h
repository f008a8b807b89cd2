#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/vector.h"
#include "korvel/core/camera/camera_thick_lens.h"
#include "korvel/core/camera/camera_thin_lens.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/environment_set.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/space_partition.h"
#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

class BevelBoxSurface;
class ClipPlane;
class CylinderSurface;
class DiskSurface;
class FractalSurface;
class Grass;
class GroundSurface;
class Mesh;
class PointSurface;
class PolygonalSurface;
class QuadSurface;
class SphereSurface;
class Spheres;

/// The per-type intersector lists, in the scene's order; the unnamed ones are filled by no
/// allocator yet.
enum class ShapeList : int {
    PointSurfaces,
    Unnamed1,
    Unnamed2,
    Meshes,
    DiskSurfaces,
    PolygonalSurfaces,
    CylinderSurfaces,
    Unnamed7,
    Unnamed8,
    GrassSets,
    Unnamed10,
    Unnamed11,
    Unnamed12,
    SphereSurfaces,
    SphereSets,
    QuadSurfaces,
    GridSurfaces,
    FractalSurfaces,
    BevelBoxSurfaces,
    Unnamed19,
    ClipPlaneSurfaces,
    Count
};

/// A node as a map key: hashed by the address of the node object (its content hash changes with
/// its inputs), and kept alive by the handle.
struct NodeKey {
    NodeKey() = default;
    NodeKey(const korvel_sdk::Node& n) : node(n) {}  // NOLINT: keys convert from nodes
    uint64_t hash() const {
        return hl::ds::detail::mixAddress(reinterpret_cast<uintptr_t>(node.impl()));
    }
    korvel_sdk::Node node;
};

/// What the compile knows about the scene's light.
struct SceneLighting {
    SceneLighting();
    ~SceneLighting();
    SceneLighting(const SceneLighting&) = delete;
    SceneLighting& operator=(const SceneLighting&) = delete;

    /// The live-light groups of `sdkScene`'s settings that have members, in settings order.
    korvel_sdk::InputVector liveLightGroups() const;

    LightRecordList lights;         // emitters that light the scene
    LightRecordList passiveLights;  // emitters marked as not lighting it
    Aabbf bounds;                   // all compiled geometry, emitters included
    Aabbf geometryBounds;           // without emitters
    double sphereCenter[3] = {0, 0, 0};
    double sphereRadius = 0;
    double inverseSphereRadius = 0;
    /// Where surfaces at infinity count as lying: as far as the directional lights are placed.
    double skyDistance = 0;
    uint32_t liveLightGroupCount = 0;
    korvel_sdk::Scene sdkScene;
    uint8_t hasRampedEmitters = 0;
    /// Whether the scene was once found larger than its rays can light (warned once).
    bool sizeWarned = false;
};

/// A group's multiplier in [0, 1000]; 1 for an index past the groups.
float liveLightGroupMultiplier(const korvel_sdk::InputVector& groups, uint64_t i);

/// An emitter that rays leaving the scene test as a flat disk.
struct AnalyticDisk {
    const DiskSurface* disk = nullptr;
    const Emitter* emitter = nullptr;
    const Instance* instance = nullptr;
};

/// Widens every axis thinner than 1e-16 by a step on each side, doubling the step each pass so
/// that flat boxes far from the origin also end up with distinct float bounds.
void inflateDegenerateBounds(Aabbf& box);

/// The scene update's record of what changed, one flag per category.
struct SceneChanges {
    static constexpr int kEnvironment = 3;
    static constexpr int kRebindEnvironment = 9;  ///< bind every environment role again
    uint8_t flags[16] = {};
};

/// Replaces a black object or material colour with a random one drawn from `seed` (alpha kept);
/// a colour with alpha 0, or one that is not black, is left alone.
void assignRandomIdColor(float color[4], uint64_t seed);

/// The update flags as the environment reads them: both records keep one byte per category in
/// the same order.
inline SceneChanges sceneChanges(const UpdateFlags& flags) {
    static_assert(sizeof(UpdateFlags) == sizeof(SceneChanges::flags));
    SceneChanges changes;
    std::memcpy(changes.flags, &flags, sizeof changes.flags);
    return changes;
}

/// Identity of an SDK node for lists of built nodes.
uint64_t nodeIdentity(const korvel_sdk::Node& node);

/// A scene-wide material the geometry update resolves paths against (the default or the
/// override material): its node, its position in `materials` (-1 without a core material), and
/// whether the node differs from the one of the pass before.
struct MaterialSlot {
    korvel_sdk::Node node;
    int32_t index = -1;
    bool valid = false;
    bool changed = false;
};

/// True for an empty node and for any material but emitters, dielectrics and sheets: the ones
/// an override material replaces.
bool isOverridableMaterial(const korvel_sdk::Node& node);

/// `buffer` seen as UInt32 elements: 4-byte elements of 4-byte components keep count and stride,
/// others count as count * size / 4 packed values. The byte offset and the memory are kept.
hl::BufRef uint32View(const hl::BufRef& buffer);

/// The keys of the instances (from index 10 on) that a geometry pass has not met again yet.
/// Erasing a key removes every entry of it; a set keeps the pass linear in its instances.
using StaleKeys = std::unordered_set<uint64_t>;

/// The render core's scene: cameras, built-in materials, the intersector, instance and material
/// lists, lighting, node maps, environment state, the kernel device and the space partition.
/// Built, updated and compiled on the engine's thread; solvers only read it.
class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // ---- Allocators: one new intersector of the class, listed in its list and `intersectors`.
    BevelBoxSurface* newBevelBoxSurface();
    ClipPlane* newClipPlane();
    CylinderSurface* newCylinderSurface();
    DiskSurface* newDiskSurface();
    FractalSurface* newFractalSurface();
    Grass* newGrass();
    Mesh* newMesh();
    PointSurface* newPointSurface();
    PolygonalSurface* newPolygonalSurface();
    QuadSurface* newQuadSurface();
    SphereSurface* newSphereSurface();
    Spheres* newSpheres();

    Vector<Intersector*>& list(ShapeList which) { return shapeLists[static_cast<int>(which)]; }

    // ---- Instances and lists
    /// Gives empty lists their reserved entries.
    void initReservedSlots();
    /// Points the reserved material entries at the default material or the environment emitters.
    void setDefaultMaterials();
    /// Places `intersector` at a path: reuses the instance of `key` unless `freshBuild` or
    /// `forceNew`, else appends a new one. The transform is `transform` when given, else the
    /// path's own for the instance index.
    Instance* addInstance(const korvel_sdk::Path& path, uint64_t key, Intersector* intersector,
                          int64_t instanceIndex, Material* material,
                          const MaterialElementMap* elements, bool materialFound, bool forceNew,
                          const Mat4d* transform = nullptr);
    /// Fills or updates the reserved instance entry `index`.
    Instance* updateInstance(uint32_t index, const korvel_sdk::Path& path, uint64_t key,
                             Intersector* intersector, int64_t instanceIndex, Material* material,
                             const MaterialElementMap* elements);
    void removeInstance(uint64_t index);
    void clearDomeInstances();
    void clearSunInstances();
    Instance* firstInstance() { return instances.size ? instances[0] : nullptr; }
    Intersector* firstIntersector() { return intersectors.size ? intersectors[0] : nullptr; }
    /// Takes every occurrence of `intersector` out of `intersectors` and its class's list,
    /// keeping the others' order; the object is not deleted.
    bool removeIntersector(Intersector* intersector);
    /// Removes from `list` every entry also in `excluded`; `excluded` is consumed.
    static void removeListed(Vector<Intersector*>& list, Vector<Intersector*>& excluded);
    /// Removes the intersectors from index 2 on that no valid instance places; sets
    /// `invalidPlaced` when an instance places an invalid one. Returns the count removed.
    uint32_t purgeUnusedIntersectors(bool& invalidPlaced);
    /// Removes and deletes the listed intersectors (from index 2 on), their instances and table
    /// entries, and renumbers what stays; `gone` is consumed. Returns the count removed.
    uint32_t removeIntersectors(Vector<Intersector*>& gone);
    bool createLightLists(uint64_t nLights, uint64_t nPassive);
    /// Empties the scene before a rebuild; the SDK state (reference maps, `renderScene`) is
    /// kept when asked.
    void reset(bool keepSdkState);

    // ---- Node lookups
    /// The node's intersector, created by its type on first use; null for a mesh already built
    /// in this pass or a type without one (`ok` false for an unsupported type).
    Intersector* createIntersector(const korvel_sdk::Node& node,
                                   const hl::ds::Vector<uint64_t>& builtMeshes, bool& ok);
    korvel_sdk::Node findGroundPlane() const;

    // ---- References: private scenes of reference nodes and their combined paths
    /// The reference step of the update: refreshes the reference maps, reloads the referenced
    /// files that changed and rebuilds the combined paths of the visible references; sets
    /// `flags.geometry` when any reference changed or is visible. Runs only when `references`,
    /// `visibility` or `geometry` is set.
    void updateReferences(UpdateFlags& flags);
    /// The world of a referenced scene when it is the reference's copy, else an empty node
    /// (logged).
    korvel_sdk::Node referenceWorld(const korvel_sdk::Node& reference,
                                    korvel_sdk::Scene referenced);
    /// Builds the private scene of a reference node and loads its file through its Prep.
    void loadReference(const korvel_sdk::Node& reference, UpdateFlags& flags);
    /// Rebuilds the reference's combined paths (a visible path to it, then a geometry path of
    /// its scene); with `hadScene`, instances already made for a combined path follow it.
    void updateReferencePaths(const korvel_sdk::Node& reference, bool hadScene);
    /// Appends the combined paths of every visibly placed reference to `paths`.
    void appendReferenceGeometryPaths(korvel_sdk::PathVector& paths) const;

    // ---- Path instances
    /// The keys of a path's instances in placing order: the path's hash (then its mesh's grass
    /// key), or per instancer element hashCombine(hash, k) (then that element's grass key).
    hl::ds::Vector<uint64_t> instanceKeys(const korvel_sdk::Path& path) const;
    /// Takes the path's existing instances off `staleKeys` and re-reads their render flags;
    /// false only for an empty path.
    bool refreshInstanceFlags(const korvel_sdk::Path& path, StaleKeys& staleKeys);
    /// Creates or replaces the path's instances (one per instancer element, a grass instance
    /// beside each instance of a mesh with grass) and records them by key. False when the leaf
    /// has no intersector or no material can be had, so that the path is tried again.
    bool updatePathInstances(const korvel_sdk::Path& path, StaleKeys& staleKeys,
                             Material* material, const MaterialElementMap* elements,
                             bool materialFound, bool& ok);
    /// What the instances of one path share while they are placed.
    struct PathPlacement {
        korvel_sdk::Node leaf;
        korvel_sdk::Path path;
        Material* material;
        const MaterialElementMap* elements;
        bool materialFound;
        StaleKeys& staleKeys;
    };
    /// The grass instance of the placement's mesh under the instance key `key`, with the
    /// grass node's own material when it resolves.
    void addGrassInstance(const PathPlacement& place, uint64_t key, const Mat4d& m,
                          int64_t index);

    // ---- Geometry pass
    /// Brings intersectors and instances up to date with the visible paths (the scene's
    /// geometry paths, then the references' combined paths) when the SDK scene is dirty, and
    /// deletes the instances no path produced again (none while `freshBuild` is set, which it
    /// clears). False when some path failed; the others are updated all the same.
    bool updateGeometries(UpdateFlags& flags, const korvel_sdk::PathVector& visiblePaths);
    /// One visible path: its intersector, geometry, materials and instances, or only its keys
    /// when neither it nor the world changed. Always true.
    bool updatePath(const korvel_sdk::Path& path, const korvel_sdk::PathVector& visiblePaths,
                    StaleKeys& staleKeys, hl::ds::Vector<uint64_t>& builtMeshes, bool worldDirty,
                    bool& ok);
    /// The default and override material slots from the SDK scene's nodes.
    void updateDefaultMaterial();
    void updateOverrideMaterial();

    // ---- Transform-only refresh
    /// Instances made by an instancer, by the path that made them.
    using InstancerGroups = hl::ds::HashMap<korvel_sdk::Path, hl::ds::Vector<Instance*>>;
    /// Direct instances take their path's transform again; instancer instances are grouped.
    /// False when an instance needs a full geometry update instead.
    bool refreshInstanceTransforms(InstancerGroups& groups);
    /// The grouped instances take their element's step transform; elements past the current
    /// count keep theirs.
    void refreshInstancerTransforms(const InstancerGroups& groups);
    /// Both steps; false when the full geometry update must run.
    bool refreshTransforms();

    // ---- Scatter placement
    /// The placements (world-space row-vector matrices) of a scatter node's copies over every
    /// path of its surface meshes, appended to `out` in surface, then path, then point order,
    /// the same for any thread count. A surface without paths or mesh intersector in the maps
    /// is skipped; returns the number of surfaces placed on.
    int32_t scatterNodeInstances(const korvel_sdk::Node& scatter,
                                 const korvel_sdk::NodeVector& surfaces,
                                 const hl::ds::HashMap<NodeKey, korvel_sdk::PathVector>& meshPaths,
                                 const hl::ds::HashMap<NodeKey, Intersector*>& meshIntersectors,
                                 Vector<Mat4f>& out);
    korvel_sdk::Node groundPlaneMaterial() const;

    // ---- Materials, geometry nodes and scatter nodes
    /// The core object of a material or light node, created (and listed) on first use; a smart
    /// material answers the object of the node it generates. Null for an empty node.
    Material* createMaterial(const korvel_sdk::Node& node);
    /// Refreshes the node's object from the node; false when it has none or its update fails.
    bool updateMaterial(const korvel_sdk::Node& node);
    /// Creates and updates the objects of every material and light node of the rendered scene
    /// and the referenced scenes, then points slot 0 at the default material's object.
    bool updateMaterials();
    /// The lambert object of a node (also the stand-in for unrecognised types).
    Material* lambertFor(const korvel_sdk::Node& node);
    bool updateLambert(const korvel_sdk::Node& node);
    /// The node's position in `materials`; -1 for an empty node or one without an object.
    int32_t materialIndex(const korvel_sdk::Node& node) const;
    /// The material index of a path whose material node is `node` (`pathText` names the path in
    /// messages); -1 when no material applies.
    int32_t pathMaterialIndex(const korvel_sdk::Node& node, const hl::String& pathText) const;
    /// Adds the per-element materials of `parent`'s "materials" array to `map`.
    void readElementMaterials(const korvel_sdk::Node& parent, MaterialElementMap& map) const;
    /// Copies the shape of the path's leaf into its intersector; meshes are built once per pass
    /// (`builtMeshes`), lights set `material`. False only when the leaf has no intersector.
    bool updateGeometry(const korvel_sdk::Path& path, hl::ds::Vector<uint64_t>& builtMeshes,
                        Material*& material, bool& ok);
    /// The emitter node that lights an area light: "<name>_e", or the first "<name>_e<k>" that
    /// is free or an emitter when a node of another type holds that name.
    korvel_sdk::Node areaLightEmitter(const korvel_sdk::Node& light);
    /// The area light's shape, and its generated emitter as `material` unless the path's
    /// material is an emitter already.
    void updateAreaLight(const korvel_sdk::Node& leaf, Intersector* shape, Material*& material);
    /// Builds the mesh once per pass and grows or drops its grass.
    void updateMeshNode(const korvel_sdk::Path& path, Mesh& mesh,
                        hl::ds::Vector<uint64_t>& builtMeshes);
    /// Writes the placements of every scatter node on the visible paths into its instances
    /// buffer, computed on a pool of workers. Always true.
    bool updateSdkScatterNodes(const korvel_sdk::PathVector& visiblePaths,
                               hl::ds::Vector<uint64_t>& staleKeys,
                               hl::ds::Vector<uint64_t>& builtMeshes,
                               korvel_sdk::NodeVector& unused, bool& ok);

    // ---- Environment
    /// Rebuilds the environment block for the environment node and the sun node: every role's
    /// set, the role table and the reserved dome and sun instances (those of the roles other
    /// than illumination are marked as not lights). Always true.
    bool updateEnvironment(const korvel_sdk::Node& environmentNode, const korvel_sdk::Node& sunNode,
                           const SceneChanges& changes);
    /// The environment block without environment or sun: black roles.
    void resetEnvironment(const SceneChanges& changes);
    /// The rendered scene's "sun" node when it is a sun, else an empty node.
    korvel_sdk::Node findSun();
    /// The compile's environment step: the block rebuilt from the rendered scene's environment
    /// and sun, then every role's sun detached and its live-light group unassigned.
    void compileEnvironment(const SceneChanges& changes);
    /// Stores the role table and binds each changed role's sun (every role's with the rebind
    /// flag): to the scene's sun when there is one, else to the role's sky.
    void bindEnvironmentRoles(Environment* background, Environment* illumination,
                              Environment* reflection, Environment* refraction,
                              const SceneChanges& changes);

    // ---- Keeping in step with the SDK scene: binding, the update driver and its steps
    /// Empties the render scene and binds it to `sdkScene`: the caller's own scene when it
    /// holds the definition "__cli__shared__scene__", else a private copy; undo and events of
    /// the bound scene are off. Always true.
    bool update(const korvel_sdk::Scene& sdkScene);
    /// Rebuilds what `flags` name (every field with `force`), in a fixed order; the fields may
    /// change on return. A failing step does not stop the later ones: all are named in one
    /// error line, which interactive mode leaves out. True when every step that ran succeeded.
    bool applyUpdates(UpdateFlags& flags, bool force);
    /// Readies a new render: the kernel device and space partition on the first call, the
    /// scene's world, settings, default and override materials, its colour configuration and a
    /// forced full update. False when the device cannot be made or the update fails.
    bool prepareRender(uint64_t sceneHash, bool vantor);
    /// Keeps the debug markers' cylinder in intersector slot 1 while debug drawing is on, and
    /// deletes it otherwise.
    void updateDebugMarkerShape();
    /// The camera step: refreshes `cameraNode` and `cameraPath` from `renderScene`, then
    /// `selectCamera`. False, with one error line, when there is no camera or no path to it.
    bool updateCamera(const UpdateFlags& flags);
    /// Checks the stored camera and its path, picks the thin- or thick-lens object and updates
    /// it; with only `cameraXform` set it updates `activeCamera` without the checks. False, with
    /// one error line naming the camera or sensor and the limit, when it cannot be rendered.
    bool selectCamera(const UpdateFlags& flags);
    /// The environment step: the environment block rebuilt from the rendered scene's
    /// environment and sun; without an environment node, a warning when neither the settings'
    /// sun nor any of `paths` (the driver's geometry paths) emits. False when the block cannot
    /// be built.
    bool refreshEnvironment(const UpdateFlags& flags, const korvel_sdk::PathVector& paths);
    /// The ground-plane step: intersector 0 and instance 0 follow the scene's ground-plane
    /// node, made when it appears and deleted when it goes. Always true.
    bool updateGroundPlane();

    // ---- Rays that leave the scene
    /// The disk of the role environment's sun, then the analytic disks in list order (a
    /// projector's disk only for rays going up); the first disk hit ends the search. `hit.t`
    /// is reset to 1e24 and the ids to -1 first.
    void intersectPlanes(RayHitD& hit, const RayD& ray, const Environment* roleEnvironment) const;
    /// The same in single precision, within the ray's far distance; true on a hit.
    bool intersectPlanesF(RayHit& rayHit, const Environment* roleEnvironment) const;

    // ---- Compile: the state the solvers read while rendering
    /// Prepares the updated scene for a render start: light lists and records, clip planes,
    /// bounds, live-light groups, materials and environment roles. False when the BSDF tables
    /// are needed and cannot be loaded (nothing else done) or an instance was refused
    /// (everything still done).
    /// `changed` is set when an instance places an invalid intersector.
    bool compile(const UpdateFlags& flags, bool& changed);
    /// Whether a material of the list may read the internal BSDF tables: the compile loads
    /// them only then.
    bool materialsReadBsdfTables() const;
    /// Whether the nodes of `scene` may make such a material (a layered, blend or smart
    /// material node), so that the tables can be loaded beside the render preparation.
    static bool nodesMayReadBsdfTables(korvel_sdk::Scene& scene);
    /// Gives every light record and environment role its live-light group, and sets the count.
    void assignLiveLightGroups();
    /// Prepares every material, other materials before compositions.
    void prepareMaterials();
    /// Binds each role to its sun, gives the dome lights their area and prepares the roles.
    void resolveEnvironmentRoles();
    /// The intersector and instance summary of the developer log.
    void logCompileStatistics() const;
    /// Adds marker instances showing the first mesh's vertex normals (with `normals`) or its
    /// tangent frames; nothing without a mesh to mark or a marker shape in slot 1.
    void drawDebugMarkers(bool normals);

    hl::String title;
    Camera* activeCamera = nullptr;
    CameraThinLens thinLensCamera;
    CameraThickLens thickLensCamera;
    MaterialLambert blackMaterial{korvel_sdk::Node()};
    MaterialLambert defaultMaterial{korvel_sdk::Node()};
    MaterialBoolean booleanMaterial{korvel_sdk::Node()};
    MaterialShadow shadowMaterial;
    Vector<Intersector*> shapeLists[static_cast<int>(ShapeList::Count)];
    Vector<ClipPlaneRecord> clipPlanes;
    Vector<Instance*> instances;        // owned; 0 to 9 reserved
    Vector<Material*> materials;        // 0 to 9 reserved
    Vector<Intersector*> intersectors;  // owned; 0 and 1 reserved
    SceneLighting lighting;
    hl::ds::HashMap<NodeKey, Material*> materialsByNode;
    hl::ds::HashMap<NodeKey, Intersector*> intersectorsByNode;
    hl::ds::HashMap<NodeKey, Grass*> grassByNode;
    hl::ds::HashMap<uint64_t, Instance*> instancesByKey;
    korvel_sdk::Scene definitionsScene;
    hl::ds::HashMap<NodeKey, korvel_sdk::Scene> referenceScenes;
    hl::ds::HashMap<NodeKey, korvel_sdk::PathVector> referencePaths;
    hl::ds::HashMap<NodeKey, korvel_sdk::PathVector> visibleReferencePaths;
    hl::ds::HashMap<NodeKey, korvel_sdk::PathVector> referenceGeometryPaths;
    SceneEnvironment environment;
    Vector<AnalyticDisk> analyticDisks;
    KernelDevice* device = nullptr;
    /// Set when the last prepareRender could not make the ray kernel's device: the process's
    /// memory or thread limits refused it, so the render failed rather than never began.
    bool deviceRefused = false;
    SpacePartition spacePartition;
    uint8_t freshBuild = 1;
    korvel_sdk::Scene renderScene;
    /// Held while the engine copies an in-place edit (exposure, tone mapping, display and
    /// denoising settings) into `renderScene`, and while a solver reads those inputs to make an
    /// image: the edit replaces values that a running render reads. Recursive, since the image
    /// steps nest; never held while observers are told anything.
    mutable std::recursive_mutex mirroredInputsMutex;
    korvel_sdk::Node worldNode;
    korvel_sdk::Node settingsNode;
    korvel_sdk::Node cameraNode;
    korvel_sdk::Path cameraPath;
    korvel_sdk::Node defaultMaterialNode;
    korvel_sdk::Node overrideMaterialNode;
    Mat4d axisMatrix = Mat4d::identity();
    uint8_t interactive = 0;
    uint8_t vantorSolver = 0;
    MaterialSlot defaultSlot;
    MaterialSlot overrideSlot;

private:
    template <class T>
    T* allocate(ShapeList which);
    Instance* newInstance(uint32_t index, const korvel_sdk::Path& path, uint64_t key,
                          Intersector* intersector, int64_t instanceIndex, Material* material,
                          const MaterialElementMap* elements, uint32_t flags,
                          const Mat4d* transform = nullptr);
    /// `addInstance` followed by the record under `key` and its removal from the stale keys.
    Instance* placeInstance(const PathPlacement& place, uint64_t key, Intersector* intersector,
                            const Mat4d& m, Material* material, const MaterialElementMap* elements,
                            bool materialFound, int64_t index);
    void updateMaterialSlot(MaterialSlot& slot, const korvel_sdk::Node& node,
                            korvel_sdk::Node& recorded);
    /// Deletes the instances (from index 10 on) whose keys are stale.
    void finalizeInstances(const StaleKeys& staleKeys);
};

}  // namespace hl::korvel
