/*
 * Answers mesh queries from plain in-memory arrays: a corner count per face, and ids per face
 * corner into points, normals and UV sets. meshSlot turns an object handle into those arrays and a
 * cache of face offsets, and the array queries and the polygon iterator reach them through it.
 * setMesh takes arrays from outside and checks them, because the readers index with the stored ids
 * unchecked; it also clears the offset cache that the per-face queries reuse. Smoothing builds new
 * arrays in a separate geometry object and leaves the source mesh as it was.
 */
#include <algorithm>
#include <cmath>

#include "rara/MFnMesh.h"
#include "scene_state.h"

using namespace rara_host::detail;
using rara_host::MeshArrays;
using rara_host::UvSetArrays;

namespace {

/// A mesh's arrays and the cache of its face offsets: the object resolved once per call, without
/// reference counting, as per-face queries come once per face.
struct MeshSlot {
    // Either both pointers are null, for an object that carries no mesh, or both are set. They
    // point into the entity and must not outlive it.
    MeshArrays* mesh = nullptr;
    std::vector<int>* offsets = nullptr;
};

MeshSlot meshSlot(const MObject& object) {
    // The two kinds are told apart by their fixed type, cheaper than a dynamic cast.
    Entity* e = object.entity().get();
    if (!e) return {};
    if (e->type == MFn::kMeshGeom) {
        auto* g = static_cast<MeshGeomEntity*>(e);
        return {&g->mesh, &g->faceOffsets};
    }
    // A NodeEntity has this fixed type whatever its node type is, so whether it is a mesh-like
    // shape has to be asked through hasFn below.
    if (e->type != MFn::kDependencyNode) return {};
    auto* n = static_cast<NodeEntity*>(e);
    if (!n->alive ||
        !(n->hasFn(MFn::kMesh) || n->hasFn(MFn::kNurbsSurface) || n->hasFn(MFn::kSubdiv)))
        return {};
    SceneData& scene = sceneOf(*n);
    // A shape that was never given a mesh gets an empty one here. Callers then see zero faces and
    // success, while a null mesh is left to mean that the object is of the wrong kind or no longer
    // alive.
    if (!scene.mesh) scene.mesh.emplace();
    return {&*scene.mesh, &scene.meshFaceOffsets};
}

}  // namespace

namespace rara_host::detail {

MeshArrays* meshOf(const MObject& object) { return meshSlot(object).mesh; }

}  // namespace rara_host::detail

namespace {

/// Where each face's corners start in the face-corner arrays.
std::vector<int> faceOffsets(const MeshArrays& m) {
    // Counts {4, 3} give {0, 4, 7}. The extra last entry is the total number of corners, and it
    // makes the result one longer than counts even for an empty mesh, where it is {0}.
    std::vector<int> out(m.counts.size() + 1, 0);
    for (size_t f = 0; f < m.counts.size(); ++f) out[f + 1] = out[f] + m.counts[f];
    return out;
}

/// The face offsets kept in cache (made when missing or stale): per-face queries stay O(1).
const std::vector<int>& offsetsIn(std::vector<int>* cache, const MeshArrays& m) {
    static std::vector<int> uncached;
    if (!cache) cache = &uncached;
    // Only the length is compared, so a cache made for other counts with the same number of faces
    // would pass as current. Whoever replaces a mesh has to clear its cache, as setMesh does.
    if (cache == &uncached || cache->size() != m.counts.size() + 1) *cache = faceOffsets(m);
    return *cache;
}

// The reference leads into the entity's own cache, so it holds only until that cache is rebuilt or
// cleared.
const std::vector<int>& cachedOffsets(const MObject& object, const MeshArrays& m) {
    return offsetsIn(meshSlot(object).offsets, m);
}

// A null or empty name selects the first set. Null comes back for a mesh without sets and for an
// unknown name, and callers turn that into kInvalidParameter.
const UvSetArrays* uvSetOf(const MeshArrays& m, const MString* name) {
    if (m.uvSets.empty()) return nullptr;
    if (!name || name->length() == 0) return &m.uvSets[0];
    for (const UvSetArrays& s : m.uvSets)
        if (s.name == name->str()) return &s;
    return nullptr;
}

/// A copy of the array in one pass: a new block is not cleared first.
template <typename T>
void fill(MValueArray<T>& out, const std::vector<T>& in) {
    const unsigned int n = static_cast<unsigned int>(in.size());
    // An array that already has the right length keeps its block and is overwritten. The test on n
    // keeps out[0] from being touched when both sides are empty.
    if (out.length() != n)
        out = MValueArray<T>(in.data(), n);
    else if (n)
        std::copy(in.begin(), in.end(), &out[0]);
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
};

// Takes a vertex id, not a position in the float array: id 2 reads floats 6, 7 and 8. The id is
// not checked here. Widening to double lets differences and averages be worked out before anything
// is rounded to float.
Vec3 point(const MeshArrays& m, int id) {
    return {m.points[3 * id], m.points[3 * id + 1], m.points[3 * id + 2]};
}

MFloatVector unit(const Vec3& v, const MFloatVector& fallback) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length takes the fallback too, along with
    // vectors too short to give a direction.
    if (!(l > 1e-12)) return fallback;
    return MFloatVector(static_cast<float>(v.x / l), static_cast<float>(v.y / l),
                        static_cast<float>(v.z / l));
}

/// Tangents (or binormals) per face corner: each corner takes its fan triangle's UV gradient.
MStatus frames(const MObject& object, bool binormal, MFloatVectorArray& out, MSpace::Space space,
               const MString* uvSet) {
    const MeshArrays* m = meshOf(object);
    // World space is refused, since the arrays are used as stored and no transform is applied
    // here.
    if (!m || space == MSpace::kWorld) return MS::kInvalidParameter;
    const UvSetArrays* uv = uvSetOf(*m, uvSet);
    if (!uv) return MS::kInvalidParameter;
    const std::vector<int>& offsets = cachedOffsets(object, *m);
    size_t total = 0;
    // One output vector per face corner, laid out like vertexIds, so a corner's offset finds its
    // tangent too.
    for (const int n : m->counts) total += static_cast<size_t>(std::max(n, 0));
    out.setLength(static_cast<unsigned int>(total));
    MFloatVector* corner = total ? &out[0] : nullptr;
    for (size_t f = 0; f < m->counts.size(); ++f) {
        // Every face has three corners or more (setMesh and smoothing see to it). Corners 0 and
        // 1 take fan triangle 0, corner c the triangle c - 1, the last corner the last triangle.
        const int n = m->counts[f], o = offsets[f];
        // An n-sided face is cut into n - 2 triangles that all start at its first corner. A quad
        // gives corners (0, 1, 2) and (0, 2, 3).
        for (int t = 0; t + 3 <= n; ++t) {
            const int a = o, b = o + t + 1, d = o + t + 2;
            const Vec3 e1 = point(*m, m->vertexIds[b]) - point(*m, m->vertexIds[a]);
            const Vec3 e2 = point(*m, m->vertexIds[d]) - point(*m, m->vertexIds[a]);
            // The UV set has ids of its own, indexed by the same face corners as vertexIds, so one
            // vertex can have different UVs in different faces.
            const double du1 = uv->u[uv->ids[b]] - uv->u[uv->ids[a]];
            const double dv1 = uv->v[uv->ids[b]] - uv->v[uv->ids[a]];
            const double du2 = uv->u[uv->ids[d]] - uv->u[uv->ids[a]];
            const double dv2 = uv->v[uv->ids[d]] - uv->v[uv->ids[a]];
            // Solves for the directions in which u and v grow. With edges (1,0,0) and (1,1,0) and
            // UV edges (1,0) and (1,1), det is 1, the tangent is e1 * 1 - e2 * 0 = (1,0,0) and the
            // binormal is e2 * 1 - e1 * 1 = (0,1,0).
            const double det = du1 * dv2 - du2 * dv1;
            // A triangle without UV area has no gradient. A factor of zero makes the vector zero,
            // which unit then replaces by the fixed fallback axis instead of dividing by zero.
            const double r = std::fabs(det) > 1e-20 ? 1.0 / det : 0.0;
            const MFloatVector frame = binormal
                                           ? unit((e2 * du1 - e1 * du2) * r, MFloatVector(0, 1, 0))
                                           : unit((e1 * dv2 - e2 * dv1) * r, MFloatVector(1, 0, 0));
            // The writes must add up to n per face, or corner would drift into the next face. Five
            // corners have three triangles that write 2, 1 and 2 vectors; a lone triangle is both
            // first and last and writes 3.
            if (t == 0) *corner++ = frame;
            *corner++ = frame;
            if (t + 3 == n) *corner++ = frame;
        }
    }
    return MS::kSuccess;
}

/// One level of our smoothing: an n-sided face becomes n quads of corner, edge midpoints and
/// centroid. Points and UVs are made per face; normals are one per new face.
MeshArrays smoothOnce(const MeshArrays& m) {
    MeshArrays out;
    const std::vector<int> offsets = faceOffsets(m);
    // The sets keep their order and names, so a lookup by name, or of the first set by default,
    // finds the same one on the smoothed mesh.
    out.uvSets.resize(m.uvSets.size());
    for (size_t s = 0; s < m.uvSets.size(); ++s) out.uvSets[s].name = m.uvSets[s].name;
    auto addPoint = [&](const Vec3& p) {
        out.points.insert(out.points.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                             static_cast<float>(p.z)});
        // The id of the point just added: after the first three floats, 3 / 3 - 1 = 0.
        return static_cast<int>(out.points.size() / 3 - 1);
    };
    for (size_t f = 0; f < m.counts.size(); ++f) {
        const int n = m.counts[f], o = offsets[f];
        Vec3 centre;
        for (int c = 0; c < n; ++c) centre = centre + point(m, m.vertexIds[o + c]) * (1.0 / n);
        for (int c = 0; c < n; ++c) {
            // Neighbours wrap around within the face. Adding n before the remainder keeps it from
            // going negative: for c = 0 and n = 4, prev is corner 3.
            const int prev = o + (c + n - 1) % n, here = o + c, next = o + (c + 1) % n;
            const Vec3 p = point(m, m.vertexIds[here]);
            // The corners run from the old corner to the next midpoint, the centroid and the
            // previous midpoint, which keeps the winding of the source face. Braced initialisers
            // are evaluated left to right, so the points are stored in this order too. Each quad
            // adds four points of its own: one quad face becomes 4 quads with 16 points, and
            // neighbouring quads share none.
            const int ids[4] = {addPoint(p), addPoint((p + point(m, m.vertexIds[next])) * 0.5),
                                addPoint(centre),
                                addPoint((p + point(m, m.vertexIds[prev])) * 0.5)};
            out.counts.push_back(4);
            out.vertexIds.insert(out.vertexIds.end(), ids, ids + 4);
            for (size_t s = 0; s < m.uvSets.size(); ++s) {
                const UvSetArrays& in = m.uvSets[s];
                UvSetArrays& uv = out.uvSets[s];
                // corner counts through the whole mesh, not within the face, so callers add the
                // face offset o first.
                auto at = [&](const std::vector<float>& axis, int corner) {
                    return axis[in.ids[corner]];
                };
                float cu = 0, cv = 0;
                for (int k = 0; k < n; ++k) {
                    cu += at(in.u, o + k) / n;
                    cv += at(in.v, o + k) / n;
                }
                const float hu = at(in.u, here), hv = at(in.v, here);
                const float us[4] = {hu, (hu + at(in.u, next)) / 2, cu, (hu + at(in.u, prev)) / 2};
                const float vs[4] = {hv, (hv + at(in.v, next)) / 2, cv, (hv + at(in.v, prev)) / 2};
                for (int k = 0; k < 4; ++k) {
                    // The id is taken before its u and v are pushed, so it names the entry about
                    // to be added.
                    uv.ids.push_back(static_cast<int>(uv.u.size()));
                    uv.u.push_back(us[k]);
                    uv.v.push_back(vs[k]);
                }
            }
            // Edges towards both midpoints, read back from the new points. Their cross product
            // follows the winding, so a counterclockwise face in the XY plane gets (0, 0, 1).
            const Vec3 e1 = point(out, ids[1]) - point(out, ids[0]);
            const Vec3 e2 = point(out, ids[3]) - point(out, ids[0]);
            const MFloatVector normal = unit(
                {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x},
                MFloatVector(0, 0, 1));
            out.normals.insert(out.normals.end(), {normal.x, normal.y, normal.z});
            const int normalId = static_cast<int>(out.normals.size() / 3 - 1);
            // The four corners share one normal id, which gives flat shading and keeps normalIds
            // as long as vertexIds.
            out.normalIds.insert(out.normalIds.end(), 4, normalId);
        }
    }
    return out;
}

}  // namespace

// Left without a do-while wrapper, because m has to stay visible to the rest of the method. It
// needs a parameter named status and, as it declares a name, fits once per scope. Success is
// written up front, so a later failure must overwrite it.
#define RARA_MESH(result)                        \
    const MeshArrays* m = meshOf(object_);       \
    if (!m) {                                    \
        RARA_SET(status, MS::kInvalidParameter); \
        return result;                           \
    }                                            \
    RARA_SET(status, MS::kSuccess)

// For methods that return their status. The injected failure comes first, so it applies even to an
// object without a mesh.
#define RARA_MESH_STATUS(call)             \
    RARA_INJECT(call);                     \
    const MeshArrays* m = meshOf(object_); \
    if (!m) return MS::kInvalidParameter

// The same, keeping the face-offset cache for per-face queries.
#define RARA_MESH_SLOT(call)                  \
    RARA_INJECT(call);                        \
    const MeshSlot slot_ = meshSlot(object_); \
    const MeshArrays* m = slot_.mesh;         \
    if (!m) return MS::kInvalidParameter

MFnMesh::MFnMesh(const MObject& mesh, MStatus* status) { RARA_SET(status, setObject(mesh)); }

MFnMesh::MFnMesh(const MDagPath& path, MStatus* status) { RARA_SET(status, setObject(path)); }

int MFnMesh::numVertices(MStatus* status) const {
    RARA_INJECT_OUT("MFnMesh::numVertices", status, 0);
    RARA_MESH(0);
    return static_cast<int>(m->points.size() / 3);
}

int MFnMesh::numPolygons(MStatus* status) const {
    RARA_INJECT_OUT("MFnMesh::numPolygons", status, 0);
    RARA_MESH(0);
    return static_cast<int>(m->counts.size());
}

int MFnMesh::numNormals(MStatus* status) const {
    RARA_INJECT_OUT("MFnMesh::numNormals", status, 0);
    RARA_MESH(0);
    return static_cast<int>(m->normals.size() / 3);
}

int MFnMesh::polygonVertexCount(int polygon, MStatus* status) const {
    RARA_MESH(0);
    // Overwrites the success that RARA_MESH has already written.
    if (polygon < 0 || polygon >= static_cast<int>(m->counts.size())) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    return m->counts[polygon];
}

MStatus MFnMesh::getPolygonVertices(int polygon, MIntArray& vertices) const {
    RARA_MESH_SLOT("MFnMesh::getPolygonVertices");
    if (polygon < 0 || polygon >= static_cast<int>(m->counts.size())) return MS::kInvalidParameter;
    const int o = offsetsIn(slot_.offsets, *m)[polygon];
    const int n = m->counts[polygon];
    vertices.setLength(static_cast<unsigned int>(n));
    for (int c = 0; c < n; ++c) vertices[static_cast<unsigned int>(c)] = m->vertexIds[o + c];
    return MS::kSuccess;
}

MStatus MFnMesh::getVertices(MIntArray& counts, MIntArray& vertices) const {
    RARA_MESH_STATUS("MFnMesh::getVertices");
    fill(counts, m->counts);
    fill(vertices, m->vertexIds);
    return MS::kSuccess;
}

// Points into the live array, three floats per vertex without gaps. The pointer is good only while
// the mesh is neither replaced nor destroyed.
const float* MFnMesh::getRawPoints(MStatus* status) const {
    RARA_INJECT_OUT("MFnMesh::getRawPoints", status, nullptr);
    RARA_MESH(nullptr);
    return m->points.data();
}

const float* MFnMesh::getRawNormals(MStatus* status) const {
    RARA_INJECT_OUT("MFnMesh::getRawNormals", status, nullptr);
    RARA_MESH(nullptr);
    return m->normals.data();
}

MStatus MFnMesh::getFaceNormalIds(int polygon, MIntArray& normalIds) const {
    RARA_MESH_SLOT("MFnMesh::getFaceNormalIds");
    if (polygon < 0 || polygon >= static_cast<int>(m->counts.size())) return MS::kInvalidParameter;
    const int o = offsetsIn(slot_.offsets, *m)[polygon];
    const int stored = static_cast<int>(m->normalIds.size());
    // A mesh may come without normals, and then the face gets an empty list and success. With
    // nothing stored and an offset of 4, min(4, 0 - 4) is -4, which the outer max lifts to 0.
    const int n = std::max(0, std::min(m->counts[polygon], stored - o));
    normalIds.setLength(static_cast<unsigned int>(n));
    for (int c = 0; c < n; ++c) normalIds[static_cast<unsigned int>(c)] = m->normalIds[o + c];
    return MS::kSuccess;
}

MStatus MFnMesh::getTriangles(MIntArray& counts, MIntArray& vertices) const {
    RARA_MESH_STATUS("MFnMesh::getTriangles");
    const std::vector<int>& offsets = cachedOffsets(object_, *m);
    const unsigned int faces = static_cast<unsigned int>(m->counts.size());
    counts.setLength(faces);
    unsigned int total = 0;
    for (unsigned int f = 0; f < faces; ++f) {
        // A face of n corners gives n - 2 triangles: counts {4, 3} become {2, 1}, and vertices
        // gets 3 * 3 = 9 ids.
        counts[f] = std::max(0, m->counts[f] - 2);
        total += static_cast<unsigned int>(counts[f]);
    }
    vertices.setLength(3 * total);
    unsigned int at = 0;
    for (unsigned int f = 0; f < faces; ++f) {
        const int o = offsets[f];
        for (int t = 0; t < counts[f]; ++t) {
            vertices[at++] = m->vertexIds[o];
            vertices[at++] = m->vertexIds[o + t + 1];
            vertices[at++] = m->vertexIds[o + t + 2];
        }
    }
    return MS::kSuccess;
}

MStatus MFnMesh::getPolygonTriangleVertices(int polygon, int triangle, int vertices[3]) const {
    RARA_MESH_SLOT("MFnMesh::getPolygonTriangleVertices");
    // The last triangle of a face is count - 3, so for a quad triangle 1 passes (1 + 2 < 4) and
    // triangle 2 is refused.
    if (polygon < 0 || polygon >= static_cast<int>(m->counts.size()) || triangle < 0 ||
        triangle + 2 >= m->counts[polygon])
        return MS::kInvalidParameter;
    const int o = offsetsIn(slot_.offsets, *m)[polygon];
    vertices[0] = m->vertexIds[o];
    vertices[1] = m->vertexIds[o + triangle + 1];
    vertices[2] = m->vertexIds[o + triangle + 2];
    return MS::kSuccess;
}

MStatus MFnMesh::getUVSetNames(MStringArray& names) const {
    RARA_MESH_STATUS("MFnMesh::getUVSetNames");
    names.clear();
    for (const UvSetArrays& s : m->uvSets) names.append(MString(s.name));
    return MS::kSuccess;
}

MStatus MFnMesh::getUVs(MFloatArray& u, MFloatArray& v, const MString* uvSet) const {
    RARA_MESH_STATUS("MFnMesh::getUVs");
    const UvSetArrays* s = uvSetOf(*m, uvSet);
    if (!s) return MS::kInvalidParameter;
    fill(u, s->u);
    fill(v, s->v);
    return MS::kSuccess;
}

MStatus MFnMesh::getAssignedUVs(MIntArray& counts, MIntArray& uvIds, const MString* uvSet) const {
    RARA_MESH_STATUS("MFnMesh::getAssignedUVs");
    const UvSetArrays* s = uvSetOf(*m, uvSet);
    if (!s) return MS::kInvalidParameter;
    // The counts are the mesh's own, because setMesh requires each set to have a UV id for every
    // face corner.
    fill(counts, m->counts);
    fill(uvIds, s->ids);
    return MS::kSuccess;
}

MStatus MFnMesh::getPolygonUVid(int polygon, int corner, int& uvId, const MString* uvSet) const {
    RARA_MESH_SLOT("MFnMesh::getPolygonUVid");
    const UvSetArrays* s = uvSetOf(*m, uvSet);
    if (!s || polygon < 0 || polygon >= static_cast<int>(m->counts.size()) || corner < 0 ||
        corner >= m->counts[polygon])
        return MS::kInvalidParameter;
    // Reached only after the checks above, since neither the offset nor the id lookup tests its
    // index.
    uvId = s->ids[offsetsIn(slot_.offsets, *m)[polygon] + corner];
    return MS::kSuccess;
}

MStatus MFnMesh::getTangents(MFloatVectorArray& tangents, MSpace::Space space,
                             const MString* uvSet) const {
    RARA_INJECT("MFnMesh::getTangents");
    return frames(object_, false, tangents, space, uvSet);
}

MStatus MFnMesh::getBinormals(MFloatVectorArray& binormals, MSpace::Space space,
                              const MString* uvSet) const {
    RARA_INJECT("MFnMesh::getBinormals");
    return frames(object_, true, binormals, space, uvSet);
}

MStatus MFnMesh::getSmoothMeshDisplayOptions(MMeshSmoothOptions& options) const {
    RARA_INJECT("MFnMesh::getSmoothMeshDisplayOptions");
    auto n = nodeOf(object_);
    // Stricter than meshSlot: a NURBS or subdiv shape that is not also a mesh is refused, as is an
    // object that is no node.
    if (!n || !n->hasFn(MFn::kMesh)) return MS::kInvalidParameter;
    options.setDivisions(static_cast<int>(plugNumber(n, "smoothLevel", 1)));
    return MS::kSuccess;
}

MObject MFnMesh::generateSmoothMesh(const MObject& parentOrOwner, const MMeshSmoothOptions* options,
                                    MStatus* status) const {
    RARA_INJECT_OUT("MFnMesh::generateSmoothMesh", status, MObject());
    RARA_MESH(MObject());
    auto owner = std::dynamic_pointer_cast<MeshDataEntity>(parentOrOwner.entity());
    const int levels = options ? options->divisions() : 1;
    // A null parent is allowed and leaves the result to the returned handle alone. Any other
    // object must be mesh data, so a wrong kind of owner is reported rather than ignored.
    if ((!parentOrOwner.isNull() && !owner) || levels < 0) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto geometry = std::make_shared<MeshGeomEntity>();
    geometry->mesh = *m;
    // Zero levels return a plain copy. The first level makes one quad per corner and each further
    // one multiplies by four: a cube's 6 faces become 24, then 96.
    for (int i = 0; i < levels; ++i) geometry->mesh = smoothOnce(geometry->mesh);
    // The owner's list shares ownership, so the geometry stays alive with the owner even after the
    // caller drops the returned object.
    if (owner) owner->geometry.push_back(geometry);
    return MObject(geometry);
}

MStatus MFnMesh::getConnectedShaders(unsigned int instance, MObjectArray& shaders,
                                     MIntArray& indices) const {
    RARA_MESH_STATUS("MFnMesh::getConnectedShaders");
    shaders.clear();
    auto shape = nodeOf(object_);
    // Stays -1 for a face that no set claims.
    std::vector<int> perFace(m->counts.size(), -1);
    std::vector<std::shared_ptr<NodeEntity>> groups;
    // Whole-instance members first, so per-face members take their faces over. A shape that
    // never joined a set needs no walk over every node.
    const bool member = shape && shape->scene && shape->scene->inSets;
    for (int pass = 0; pass < 2 && member; ++pass)
        for (auto& set : host().nodes) {
            if (!set->scene || !set->hasFn(MFn::kShadingEngine)) continue;
            for (const SetMember& member : set->scene->members) {
                // Pass 0 lets through only members without a face list, pass 1 only those with
                // one. With four faces, set A on the whole instance and set B on face 2, the
                // indices are {0, 0, 1, 0}.
                if (member.shape.lock() != shape || member.instance != instance ||
                    member.faces.empty() != (pass == 0))
                    continue;
                // A set met again keeps its first index, so it appears once in shaders however
                // many members name this shape. It stays listed even if later members take over
                // all of its faces.
                auto found = std::find(groups.begin(), groups.end(), set);
                const int index = static_cast<int>(found - groups.begin());
                if (found == groups.end()) groups.push_back(set);
                if (member.faces.empty()) std::fill(perFace.begin(), perFace.end(), index);
                for (int f : member.faces)
                    if (f >= 0 && f < static_cast<int>(perFace.size())) perFace[f] = index;
            }
        }
    for (auto& g : groups) shaders.append(MObject(g));
    fill(indices, perFace);
    return MS::kSuccess;
}

// MFnMeshData

MObject MFnMeshData::create(MStatus* status) {
    RARA_INJECT_OUT("MFnMeshData::create", status, MObject());
    object_ = MObject(std::make_shared<MeshDataEntity>());
    RARA_SET(status, MS::kSuccess);
    return object_;
}

// MItMeshPolygon

MItMeshPolygon::MItMeshPolygon(const MObject& mesh, MStatus* status) : mesh_(mesh) {
    // The empty last argument turns the macro's return into the plain one a constructor needs.
    RARA_INJECT_OUT("MItMeshPolygon::MItMeshPolygon", status, );
    const MeshArrays* m = meshOf(mesh);
    RARA_SET(status, m ? MS::kSuccess : MS::kInvalidParameter);
    // The face count is taken once, here. For an object without a mesh it is 0, so isDone is true
    // at once and a loop over the iterator never starts.
    count_ = m ? static_cast<unsigned int>(m->counts.size()) : 0;
}

// An invalid path is passed on as a null object, which the other constructor reports as
// kInvalidParameter.
MItMeshPolygon::MItMeshPolygon(const MDagPath& path, MStatus* status)
    : MItMeshPolygon(path.isValid() ? path.node() : MObject(), status) {}

bool MItMeshPolygon::isDone(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return position_ >= count_;
}

MStatus MItMeshPolygon::next() {
    // Refusing to step past the end keeps position_ at count_ at most.
    if (isDone()) return MS::kFailure;
    ++position_;
    return MS::kSuccess;
}

MStatus MItMeshPolygon::reset() {
    position_ = 0;
    return MS::kSuccess;
}

unsigned int MItMeshPolygon::index(MStatus* status) const {
    // Past the end the position is still returned, equal to count, but with a failure status.
    RARA_SET(status, isDone() ? MS::kFailure : MS::kSuccess);
    return position_;
}

unsigned int MItMeshPolygon::count(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return count_;
}

unsigned int MItMeshPolygon::polygonVertexCount(MStatus* status) const {
    // Looked up afresh on each call, so no pointer into the arrays is kept between steps.
    const MeshArrays* m = meshOf(mesh_);
    if (!m || isDone()) {
        RARA_SET(status, MS::kFailure);
        return 0;
    }
    RARA_SET(status, MS::kSuccess);
    return static_cast<unsigned int>(m->counts[position_]);
}

// Controls

namespace rara_host {

MStatus setMesh(const MObject& shape, const MeshArrays& mesh) {
    requireMainThread("rara_host::setMesh");
    auto n = nodeOf(shape);
    if (!n || std::dynamic_pointer_cast<MeshGeomEntity>(shape.entity()))
        return MS::kInvalidParameter;
    MeshArrays* target = meshOf(shape);
    // Everything is checked before the target is written, so a refused mesh leaves the shape's
    // earlier one untouched.
    if (!target || mesh.points.size() % 3 || mesh.normals.size() % 3) return MS::kInvalidParameter;
    size_t corners = 0;
    for (int c : mesh.counts) {
        // Faces with fewer than three corners would break the tangent code, which fills its output
        // triangle by triangle.
        if (c < 3) return MS::kInvalidParameter;
        corners += static_cast<size_t>(c);
    }
    const int vertices = static_cast<int>(mesh.points.size() / 3);
    const int normals = static_cast<int>(mesh.normals.size() / 3);
    auto inRange = [](const std::vector<int>& ids, int count) {
        return std::all_of(ids.begin(), ids.end(), [&](int i) { return i >= 0 && i < count; });
    };
    if (mesh.vertexIds.size() != corners || !inRange(mesh.vertexIds, vertices))
        return MS::kInvalidParameter;
    // Normals are optional, but only as a whole: either both arrays are empty, or there is a valid
    // id for every corner.
    if ((normals > 0 || !mesh.normalIds.empty()) &&
        (mesh.normalIds.size() != corners || !inRange(mesh.normalIds, normals)))
        return MS::kInvalidParameter;
    // An empty name is refused because uvSetOf reads it as a request for the first set. Equal u
    // and v lengths let one range check on the ids cover both.
    for (const UvSetArrays& s : mesh.uvSets)
        if (s.name.empty() || s.u.size() != s.v.size() || s.ids.size() != corners ||
            !inRange(s.ids, static_cast<int>(s.u.size())))
            return MS::kInvalidParameter;
    *target = mesh;
    // Needed even when the number of faces stays the same. Going from counts {4, 4} to {3, 5}, the
    // old offsets {0, 4, 8} have the right length, but face 1 now starts at 3.
    sceneOf(*n).meshFaceOffsets.clear();
    return MS::kSuccess;
}

}  // namespace rara_host
