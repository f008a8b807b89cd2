#pragma once

#include "rara/MDagPath.h"
#include "rara/MFnData.h"

/// How a mesh is smoothed: the number of subdivision levels.
class RARA_API MMeshSmoothOptions {
public:
    int divisions() const { return divisions_; }
    void setDivisions(int divisions) { divisions_ = divisions; }

private:
    int divisions_ = 1;
};

/// A polygon mesh: a mesh shape, or geometry made by generateSmoothMesh or a tessellation.
/// Face-corner arrays run over the faces in order. Without a set name the first UV set is
/// meant.
class RARA_API MFnMesh : public MFnDagNode {
public:
    MFnMesh() = default;
    explicit MFnMesh(const MObject& mesh, MStatus* status = nullptr);
    explicit MFnMesh(const MDagPath& path, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kMesh; }

    int numVertices(MStatus* status = nullptr) const;
    int numPolygons(MStatus* status = nullptr) const;
    int numNormals(MStatus* status = nullptr) const;
    int polygonVertexCount(int polygon, MStatus* status = nullptr) const;
    MStatus getPolygonVertices(int polygon, MIntArray& vertices) const;
    /// Vertices per face and the vertex id of every face corner.
    MStatus getVertices(MIntArray& counts, MIntArray& vertices) const;
    /// x, y, z per vertex and per normal; valid while the mesh is unchanged.
    const float* getRawPoints(MStatus* status = nullptr) const;
    const float* getRawNormals(MStatus* status = nullptr) const;
    MStatus getFaceNormalIds(int polygon, MIntArray& normalIds) const;
    /// Triangles per face (a fan: n − 2) and their vertex ids.
    MStatus getTriangles(MIntArray& counts, MIntArray& vertices) const;
    /// The fan triangle's vertices: corner 0, corner t + 1, corner t + 2.
    MStatus getPolygonTriangleVertices(int polygon, int triangle, int vertices[3]) const;
    MStatus getUVSetNames(MStringArray& names) const;
    MStatus getUVs(MFloatArray& u, MFloatArray& v, const MString* uvSet = nullptr) const;
    MStatus getAssignedUVs(MIntArray& counts, MIntArray& uvIds,
                           const MString* uvSet = nullptr) const;
    MStatus getPolygonUVid(int polygon, int corner, int& uvId,
                           const MString* uvSet = nullptr) const;
    /// Per face corner, from the gradient of the UV set over the corner's fan triangle;
    /// object space only (kWorld is refused).
    MStatus getTangents(MFloatVectorArray& tangents, MSpace::Space space = MSpace::kObject,
                        const MString* uvSet = nullptr) const;
    MStatus getBinormals(MFloatVectorArray& binormals, MSpace::Space space = MSpace::kObject,
                         const MString* uvSet = nullptr) const;
    /// The shape's "smoothLevel" as divisions.
    MStatus getSmoothMeshDisplayOptions(MMeshSmoothOptions& options) const;
    /// A subdivided copy: each level splits an n-sided face into n quads (corner, edge
    /// midpoints, centroid). Owned by the parent mesh data when one is given.
    MObject generateSmoothMesh(const MObject& parentOrOwner = MObject::kNullObj,
                               const MMeshSmoothOptions* options = nullptr,
                               MStatus* status = nullptr) const;
    /// The shading groups of one instance and, per face, the index of its group (−1 for none).
    MStatus getConnectedShaders(unsigned int instance, MObjectArray& shaders,
                                MIntArray& indices) const;
};

/// Mesh data objects: the owners of generated geometry.
class RARA_API MFnMeshData : public MFnData {
public:
    MFnMeshData() = default;
    MFn::Type type() const override { return MFn::kMeshData; }
    MObject create(MStatus* status = nullptr);
};

/// Walks the faces of a mesh in order.
class RARA_API MItMeshPolygon {
public:
    explicit MItMeshPolygon(const MObject& mesh, MStatus* status = nullptr);
    explicit MItMeshPolygon(const MDagPath& path, MStatus* status = nullptr);
    bool isDone(MStatus* status = nullptr) const;
    MStatus next();
    MStatus reset();
    unsigned int index(MStatus* status = nullptr) const;
    unsigned int count(MStatus* status = nullptr) const;
    unsigned int polygonVertexCount(MStatus* status = nullptr) const;

private:
    MObject mesh_;
    unsigned int position_ = 0, count_ = 0;
};
