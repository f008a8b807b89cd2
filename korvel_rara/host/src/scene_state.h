#pragma once

// The scene half of the stand-in host's model: DAG links, geometry, sets, session state.

#include <cstdint>
#include <map>
#include <optional>

#include "host_state.h"
#include "rara/MDagPath.h"
#include "rara/host_control.h"

namespace rara_host::detail {

/// Polygon geometry that is not a node: the tessellation of a surface or a smoothed mesh.
struct MeshGeomEntity : Entity {
    MeshGeomEntity() : Entity(MFn::kMeshGeom) {}
    bool hasFn(MFn::Type t) const override {
        return t == MFn::kMesh || t == MFn::kDagNode || Entity::hasFn(t);
    }
    MeshArrays mesh;
    std::vector<int> faceOffsets;  // made on first use; the geometry never changes
};

/// The owner of geometry made by MFnMeshData::create; the geometry lives while it does.
struct MeshDataEntity : Entity {
    MeshDataEntity() : Entity(MFn::kMeshData) {}
    bool hasFn(MFn::Type t) const override { return t == MFn::kData || Entity::hasFn(t); }
    std::vector<std::shared_ptr<MeshGeomEntity>> geometry;
};

/// One member of a set: a shape instance, or some of its faces.
struct SetMember {
    std::weak_ptr<NodeEntity> shape;
    unsigned int instance = 0;
    std::vector<int> faces;  // empty: the whole instance
};

struct SceneData {
    std::vector<std::weak_ptr<NodeEntity>> parents;  // instance order
    std::vector<std::weak_ptr<NodeEntity>> children;
    std::optional<MeshArrays> mesh;
    std::vector<int> meshFaceOffsets;  // made on first use, emptied by setMesh
    std::optional<InstancerArrays> instancer;
    std::vector<SetMember> members;  // sets
    bool inSets = false;             // a shape ever made a set member
    unsigned int nextMemberIndex = 0;
};

struct Session {
    RenderSettings render;
    std::string projectFolder;
    bool openingFile = false;
    MDagPath viewCamera;
    std::set<NodeEntity*> outOfLayer;
};
void seedSceneClasses();
void seedPhotometricLight();
/// A node outside the node list (the world, the render layer).
std::shared_ptr<NodeEntity> makeSceneRoot(const std::string& name, MFn::Type apiType,
                                          std::vector<MFn::Type> fns);

Session& session();
/// Runs an idle command through the script responder; empties the responder.
void respondIdle(const std::string& command);
void resetResponder();
void resetScene();

/// Makes a node; a DAG class goes under the parent (the world when null).
MObject makeNode(const MString& typeName, const MString& name, const MObject& parent,
                 MStatus* status);
/// Links a DAG child under a parent, as its last child.
void linkDag(const std::shared_ptr<NodeEntity>& child, const std::shared_ptr<NodeEntity>& parent);

SceneData& sceneOf(NodeEntity& node);
bool isDagNode(const NodeEntity& node);
std::vector<std::shared_ptr<NodeEntity>> parentsOf(const NodeEntity& node);
std::vector<std::shared_ptr<NodeEntity>> childrenOf(const NodeEntity& node);
/// Every path to the node, each top first.
/// How many paths pathsTo(node) gives, without building them; counting stops once `enough`
/// are found.
size_t pathCount(const std::shared_ptr<NodeEntity>& node, size_t enough = SIZE_MAX);
std::vector<std::vector<std::shared_ptr<NodeEntity>>> pathsTo(
    const std::shared_ptr<NodeEntity>& node);
/// The nodes of a full path name ("|group1|cube1"); empty when no such path exists.
std::vector<std::shared_ptr<NodeEntity>> resolveDagPath(const std::string& fullName);
/// The local matrix of a transform (identity for any other node).
MMatrix localMatrix(const std::shared_ptr<NodeEntity>& node);
/// The geometry a mesh function set reads: a mesh shape's, a surface's or a geometry object's.
MeshArrays* meshOf(const MObject& object);
/// Unlinks a node being deleted from its DAG parents, children and sets.
void forgetSceneNode(NodeEntity& node);
double plugNumber(const std::shared_ptr<NodeEntity>& node, const char* attribute, double fallback);

}  // namespace rara_host::detail
