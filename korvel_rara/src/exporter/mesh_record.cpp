/*
 * Flattens a host mesh into the arrays of a DagRecord, giving every engine polygon corners of its
 * own so that no point, normal, UV or tangent is shared. exportMeshGeo reads the host's arrays,
 * counts the triangles and quads to come, sizes the record once and then fills it through
 * CornerWriter, whose raw pointers rely on that sizing being finished. Beside the geometry,
 * collectUvLinks notes which nodes use each UV set, and setSmoothed maps the faces of a smoothed
 * copy back to the faces they came from.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "node/status_check.h"
#include "util/graph_lookups.h"

namespace hl::korvel_rara {

namespace {

/// Position of the vertex id in the polygon's vertex list, else 0.
int cornerOf(const MIntArray& polygon, int vertexId) {
    // If a vertex occurs twice in the polygon, its first position is returned.
    for (unsigned int i = 0; i < polygon.length(); ++i)
        if (polygon[i] == vertexId) return static_cast<int>(i);
    return 0;
}

// Reports the host's own status but returns a plain kFailure, so callers learn only that the read
// failed.
MStatus meshCallFailed(const MStatus& status, const MString& mesh, const char* call) {
    hl::logError("Mesh '%s': %s failed.", mesh.asUTF8(), call);
    KORVEL_RARA_REPORT(status);
    return MStatus(MS::kFailure);
}

MStatus uvSetCallFailed(const MStatus& status, const MString& mesh, const char* call,
                        const MString& set) {
    hl::logError("Mesh '%s': %s failed for uv set '%s'.", mesh.asUTF8(), call, set.asUTF8());
    KORVEL_RARA_REPORT(status);
    return MStatus(MS::kFailure);
}

/// The host's arrays of one UV set, read once per export.
struct UvSetArrays {
    MIntArray ids;  // per face corner
    MFloatArray u, v;
    MFloatVectorArray tangents;  // per face corner, when exported
};

// Indexing an empty array is not allowed, so an empty one gives null; the lengths kept beside the
// pointers guard every read.
template <typename T>
const T* firstOf(const MValueArray<T>& a) {
    return a.length() ? &a[0] : nullptr;
}

/// One set's arrays as bare pointers and lengths, so the corner loop reads no containers.
struct UvSetView {
    // Borrows the memory of the arrays, which must outlive the view and must not be resized while
    // it is in use.
    explicit UvSetView(const UvSetArrays& s)
        : ids(firstOf(s.ids)),
          u(firstOf(s.u)),
          v(firstOf(s.v)),
          tangents(firstOf(s.tangents)),
          idCount(s.ids.length()),
          uCount(s.u.length()),
          vCount(s.v.length()),
          tangentCount(s.tangents.length()) {}
    const int* ids;
    const float* u;
    const float* v;
    const MFloatVector* tangents;
    unsigned int idCount, uCount, vCount, tangentCount;
};

/// Writes corner c of the record's arrays; ids out of range take the defaults.
class CornerWriter {
public:
    // Takes the record's data pointers at once, so the record's arrays must already have their
    // final size. Resizing one afterwards would leave the pointers dangling.
    CornerWriter(Exporter::DagRecord& record, const float* points, int pointCount,
                 const float* normals, int normalCount, const hl::ds::Vector<UvSetArrays>& sets,
                 bool tangents)
        : m_points(record.points.data()),
          m_normals(record.normals.data()),
          m_uvs(record.uvs.data()),
          m_tangents(tangents ? record.tangents.data() : nullptr),
          m_rawPoints(points),
          m_rawNormals(normals),
          m_pointCount(pointCount),
          m_normalCount(normalCount),
          m_setCount(static_cast<uint32_t>(sets.size())) {
        m_sets.reserve(sets.size());
        for (const UvSetArrays& set : sets) m_sets.push_back(UvSetView(set));
    }

    // An id outside the mesh puts the corner at the origin, so each allotted corner gets defined
    // values.
    void point(uint64_t c, int id) const {
        float* p = m_points + 3 * c;
        if (id >= 0 && id < m_pointCount) {
            const float* raw = m_rawPoints + 3 * static_cast<int64_t>(id);
            p[0] = raw[0], p[1] = raw[1], p[2] = raw[2];
        } else {
            p[0] = p[1] = p[2] = 0.0f;
        }
    }
    /// The normal whose id is entry `at` of the polygon's face-normal ids.
    void normal(uint64_t c, const MIntArray& normalIds, int at) const {
        // There are two fallbacks: a position outside the list uses normal id 0, and an id outside
        // the normal array gives the unit vector (0, 0, 1).
        const int id = at >= 0 && static_cast<unsigned int>(at) < normalIds.length()
                           ? normalIds[static_cast<unsigned int>(at)]
                           : 0;
        float* n = m_normals + 3 * c;
        if (id >= 0 && id < m_normalCount) {
            const float* raw = m_rawNormals + 3 * static_cast<int64_t>(id);
            n[0] = raw[0], n[1] = raw[1], n[2] = raw[2];
        } else {
            n[0] = n[1] = 0.0f, n[2] = 1.0f;
        }
    }
    void uv(uint64_t c, uint32_t set, int id) const {
        const UvSetView& s = m_sets[set];
        // Sets are interleaved per corner. With 2 sets, corner 5 of set 1 is pair 5 * 2 + 1 = 11
        // and starts at float 22.
        float* uv = m_uvs + 2 * (c * m_setCount + set);
        // u and v are checked apart because each has its own length. An id of -1 fails both tests
        // and gives (0, 0).
        const bool inU = id >= 0 && static_cast<unsigned int>(id) < s.uCount;
        const bool inV = id >= 0 && static_cast<unsigned int>(id) < s.vCount;
        uv[0] = inU ? s.u[id] : 0.0f;
        uv[1] = inV ? s.v[id] : 0.0f;
    }
    /// The set's UV id of face corner `faceCorner`.
    int assignedUv(uint32_t set, uint64_t faceCorner) const {
        const UvSetView& s = m_sets[set];
        return faceCorner < s.idCount ? s.ids[faceCorner] : 0;
    }
    // Indexed by the host's face corner for reading and by the engine corner c for writing; the
    // two differ once a face has been split into triangles. Does nothing when tangents are not
    // exported, as the array is then empty.
    void tangent(uint64_t c, uint32_t set, uint64_t faceCorner) const {
        if (!m_tangents) return;
        const UvSetView& s = m_sets[set];
        float* out = m_tangents + 4 * (c * m_setCount + set);
        if (faceCorner < s.tangentCount) {
            const MFloatVector& v = s.tangents[faceCorner];
            out[0] = v.x, out[1] = v.y, out[2] = v.z;
        } else {
            // A missing tangent becomes the x axis, so its length is still 1. The fourth component
            // is 1 in either case.
            out[0] = 1.0f, out[1] = out[2] = 0.0f;
        }
        out[3] = 1.0f;
    }
    uint32_t setCount() const { return m_setCount; }

private:
    float* m_points;
    float* m_normals;
    float* m_uvs;
    float* m_tangents;
    const float* m_rawPoints;
    const float* m_rawNormals;
    int m_pointCount;
    int m_normalCount;
    uint32_t m_setCount;
    hl::ds::Vector<UvSetView> m_sets;
};

// Both spellings are tried because the nodes followed by collectUvLinks may name their UV output
// either way. The list is built on first use and then shared.
const hl::ds::Vector<MString>& outUvNames() {
    static const hl::ds::Vector<MString> names{MString("outUv"), MString("outUV")};
    return names;
}

}  // namespace

// Turns vertex ids into positions within the polygon. For polygon (7, 3, 9, 5) and triangle
// vertices (7, 9, 5) the result is (0, 2, 3). All the triangles passed in must belong to that one
// polygon, since an unknown vertex yields 0.
MIntArray triangleCorners(const MIntArray& polygonVertices, const MIntArray& triangleVertices) {
    MIntArray out(triangleVertices.length(), 0);
    for (unsigned int j = 0; j < triangleVertices.length(); ++j)
        out[j] = cornerOf(polygonVertices, triangleVertices[j]);
    return out;
}

// Returns true only if smoothedFaceMap was built, giving the source face of every smoothed face.
// The handles are stored even when it returns false, and exportMesh uses that to reset a record
// with an invalid smoothed handle.
bool Exporter::DagRecord::setSmoothed(const MObjectHandle& source, const MObjectHandle& smoothed,
                                      int level) {
    mesh = source;
    smoothedMesh = smoothed;
    if (!source.isValid() || !smoothed.isValid()) return false;

    const MFnMesh sourceMesh(source.object());
    const int polygonCount = sourceMesh.numPolygons();
    // A negative polygon count is treated as 0, since the cast to unsigned would otherwise ask for
    // a huge array.
    faceVertexCounts.resize(static_cast<uint64_t>(polygonCount > 0 ? polygonCount : 0));
    faceVertexCount = 0;
    for (int p = 0; p < polygonCount; ++p) {
        faceVertexCounts[static_cast<uint64_t>(p)] = sourceMesh.polygonVertexCount(p);
        faceVertexCount += faceVertexCounts[static_cast<uint64_t>(p)];
    }
    smoothLevel = level;
    smoothedPolygonCount = static_cast<uint32_t>(MFnMesh(smoothed.object()).numPolygons());

    // Each level splits an n-gon into n quads and every quad into 4 after that.
    if (level <= 0 || level > 16) return false;
    // Counts smoothed faces per source corner: 1 at level 1, 4 at level 2, 16 at level 3. A cube
    // has 24 face corners, so level 2 must give 96 faces, 16 for each side.
    const uint64_t perCorner = uint64_t(1) << (2 * (level - 1));
    // A different total means the faces were not split by this rule, so no map is made that would
    // name wrong source faces.
    if (uint64_t(smoothedPolygonCount) != perCorner * uint64_t(faceVertexCount)) return false;
    smoothedFaceMap.clear();
    smoothedFaceMap.reserve(smoothedPolygonCount);
    // Relies on the smoothed faces lying in runs, one run per source face and in source order.
    for (int p = 0; p < polygonCount; ++p) {
        const uint64_t n = perCorner * uint64_t(faceVertexCounts[static_cast<uint64_t>(p)]);
        for (uint64_t i = 0; i < n; ++i) smoothedFaceMap.push_back(p);
    }
    return true;
}

// Follows each UV set name through the connections: name plug, chooser, placement, texture. The
// result maps the set name to the end nodes, and it is empty if the mesh has no uvSet plug.
Exporter::UvLinkTable Exporter::collectUvLinks(MFnDependencyNode& mesh) {
    UvLinkTable links;
    MStatus status;
    const MPlug uvSets = mesh.findPlug("uvSet", true, &status);
    if (!status || uvSets.isNull()) return links;

    for (unsigned int e = 0; e < uvSets.numElements(); ++e) {
        // Physical indices visit just the elements that exist; logical indices of a host array may
        // have gaps.
        const MPlug element = uvSets.elementByPhysicalIndex(e);
        for (unsigned int c = 0; c < element.numChildren(); ++c) {
            const MPlug child = element.child(c);
            if (!child.isConnected()) continue;
            // The last argument asks for long attribute names, which the suffix test below depends
            // on.
            const hl::String childName(
                child.partialName(false, false, false, false, false, true).asUTF8());
            if (!childName.endsWith(".uvSetName")) continue;
            const hl::String setName(child.asString().asUTF8());

            MPlugArray readers;
            // The flags select the plugs that read this one, not the plug that feeds it.
            child.connectedTo(readers, false, true);
            for (unsigned int r = 0; r < readers.length(); ++r) {
                const MObject chooser = readers[r].node();
                if (chooser.isNull()) continue;
                MFnDependencyNode chooserFn(chooser);
                const MPlugArray placements = destinationsOfFirstAttr(chooserFn, outUvNames());
                if (placements.length() == 0) continue;
                // Only the first destination is followed at each hop. If nothing reads the
                // placement's UV output, the placement itself is recorded.
                MObject linked = placements[0].node();
                if (linked.isNull()) continue;
                // The placement normally feeds the texture; the texture is what uses the set.
                MFnDependencyNode placementFn(linked);
                const MPlugArray textures = destinationsOfFirstAttr(placementFn, outUvNames());
                if (textures.length() > 0 && !textures[0].node().isNull())
                    linked = textures[0].node();
                hl::ds::Vector<MObjectHandle>& nodes = links.findOrInsert(setName);
                const MObjectHandle handle(linked);
                // Several choosers can lead to the same texture, which should be listed once per
                // set.
                if (!nodes.contains(handle)) nodes.push_back(handle);
            }
        }
    }
    return links;
}

// Reads all geometry through mesh; geometry serves only to look up the tangent flag, so both must
// refer to the same object. Faces with 3 or 4 corners become one engine polygon, and other faces
// are split by the host's triangulation. After a failure the record may be partly filled and
// should not be used.
MStatus Exporter::exportMeshGeo(const MObjectHandle& geometry, MFnMesh& mesh, DagRecord& record) {
    const MString name = mesh.name();
    // Generated geometry (a tessellation, a smoothed copy) has no such attribute.
    bool exportTangents = false;
    MStatus attached;
    // Attaching fails for mesh data that is not a node, and exportTangents then stays false.
    MFnDependencyNode geometryNode(geometry.object(), &attached);
    if (attached) exportTangents = getValue(geometryNode, MString("korvelExportTangents"), false);

    // Done before the first host call, so an early return leaves no geometry from a previous run.
    record.polygons.clear();
    record.points.clear();
    record.normals.clear();
    record.uvs.clear();
    record.tangents.clear();
    record.uvSetCount = 0;
    record.uvSetNames.clear();
    record.uvLinks.clear();

    MStatus status;
    MIntArray counts, vertexIds, triangleCounts, triangleVertices;
    status = mesh.getVertices(counts, vertexIds);
    if (!status) return meshCallFailed(status, name, "MFnMesh::getVertices");
    status = mesh.getTriangles(triangleCounts, triangleVertices);
    if (!status) return meshCallFailed(status, name, "MFnMesh::getTriangles");
    const int pointCount = mesh.numVertices(&status);
    if (!status) return meshCallFailed(status, name, "MFnMesh::numVertices");
    const float* rawPoints = mesh.getRawPoints(&status);
    if (!status) return meshCallFailed(status, name, "MFnMesh::getRawPoints");
    const int normalCount = mesh.numNormals(&status);
    if (!status) return meshCallFailed(status, name, "MFnMesh::numNormals");
    const float* rawNormals = mesh.getRawNormals(&status);
    if (!status) return meshCallFailed(status, name, "MFnMesh::getRawNormals");
    status = mesh.getUVSetNames(record.uvSetNames);
    if (!status) return meshCallFailed(status, name, "MFnMesh::getUVSetNames");
    record.uvSetCount = record.uvSetNames.length();
    record.uvLinks = collectUvLinks(mesh);

    const uint32_t setCount = record.uvSetCount;
    hl::ds::Vector<UvSetArrays> sets(setCount, true);
    MIntArray uvCounts;
    MFloatVectorArray binormals;
    for (uint32_t k = 0; k < setCount; ++k) {
        const MString& set = record.uvSetNames[k];
        UvSetArrays& s = sets[k];
        status = mesh.getAssignedUVs(uvCounts, s.ids, &set);
        if (!status) return uvSetCallFailed(status, name, "MFnMesh::getAssignedUVs", set);
        status = mesh.getUVs(s.u, s.v, &set);
        if (!status) return uvSetCallFailed(status, name, "MFnMesh::getUVs", set);
        if (!exportTangents) continue;
        status = mesh.getTangents(s.tangents, MSpace::kObject, &set);
        if (!status) return uvSetCallFailed(status, name, "MFnMesh::getTangents", set);
        status = mesh.getBinormals(binormals, MSpace::kObject, &set);
        if (!status) return uvSetCallFailed(status, name, "MFnMesh::getBinormals", set);
    }

    // Count, so that every array grows once.
    const unsigned int faceCount = counts.length();
    // Used by both the counting and the writing pass, so they agree on the triangles per face. A
    // missing or negative count becomes 0.
    auto trianglesOf = [&](unsigned int f) {
        return f < triangleCounts.length() && triangleCounts[f] > 0 ? triangleCounts[f] : 0;
    };
    // A quad, a triangle and a pentagon split into 3 triangles give 1 + 1 + 3 = 5 polygons and 4 +
    // 3 + 9 = 16 corners. That makes 20 polygon indices and 48 point floats, and 64 UV floats with
    // 2 sets.
    uint64_t polygonCount = 0, cornerCount = 0;
    for (unsigned int f = 0; f < faceCount; ++f) {
        const int n = counts[f];
        if (n == 3 || n == 4) {
            polygonCount += 1;
            cornerCount += static_cast<uint64_t>(n);
        } else {
            polygonCount += static_cast<uint64_t>(trianglesOf(f));
            cornerCount += 3 * static_cast<uint64_t>(trianglesOf(f));
        }
    }
    record.polygons.resize(4 * polygonCount);
    record.points.resize(3 * cornerCount);
    record.normals.resize(3 * cornerCount);
    record.uvs.resize(2 * cornerCount * setCount);
    record.tangents.resize(exportTangents ? 4 * cornerCount * setCount : 0);

    // Built only after the resizes above and after sets is complete, because it keeps pointers
    // into both.
    const CornerWriter write(record, rawPoints, pointCount, rawNormals, normalCount, sets,
                             exportTangents);
    uint32_t* polygons = record.polygons.data();
    MIntArray normalIds, polygonVertices;
    // o counts corners as the host does and b as the engine does. After a quad, a triangle and a
    // pentagon, o is 12 while b is 16, so neither can stand in for the other.
    uint64_t o = 0;       // the polygon's first face corner
    uint32_t b = 0;       // the polygon's first engine corner
    uint64_t engine = 0;  // engine polygons written
    for (unsigned int f = 0; f < faceCount; ++f) {
        const int n = counts[f];
        status = mesh.getFaceNormalIds(static_cast<int>(f), normalIds);
        if (!status) return meshCallFailed(status, name, "MFnMesh::getFaceNormalIds");
        if (n == 3 || n == 4) {
            uint32_t* p = polygons + 4 * engine++;
            // A triangle repeats its third index: with b at 4 a quad is 4, 5, 6, 7 and a triangle
            // 4, 5, 6, 6.
            p[0] = b, p[1] = b + 1, p[2] = b + 2, p[3] = n == 4 ? b + 3 : b + 2;
            for (int i = 0; i < n; ++i) {
                const uint64_t c = uint64_t(b) + static_cast<uint64_t>(i);
                const uint64_t corner = o + static_cast<uint64_t>(i);
                write.point(c, corner < vertexIds.length()
                                   ? vertexIds[static_cast<unsigned int>(corner)]
                                   : 0);
                write.normal(c, normalIds, i);
                for (uint32_t k = 0; k < setCount; ++k) {
                    write.uv(c, k, write.assignedUv(k, corner));
                    write.tangent(c, k, corner);
                }
            }
            b += static_cast<uint32_t>(n);
        } else {
            status = mesh.getPolygonVertices(static_cast<int>(f), polygonVertices);
            if (!status) return meshCallFailed(status, name, "MFnMesh::getPolygonVertices");
            for (int t = 0; t < trianglesOf(f); ++t) {
                int triangle[3] = {0, 0, 0};
                // Yields vertex ids of the whole mesh. They index the points directly, but
                // normals, UVs and tangents need the position in the polygon, which cornerOf
                // supplies.
                status = mesh.getPolygonTriangleVertices(static_cast<int>(f), t, triangle);
                if (!status)
                    return meshCallFailed(status, name, "MFnMesh::getPolygonTriangleVertices");
                uint32_t* p = polygons + 4 * engine++;
                p[0] = b, p[1] = b + 1, p[2] = b + 2, p[3] = b + 2;
                for (int j = 0; j < 3; ++j) {
                    const uint64_t c = uint64_t(b) + static_cast<uint64_t>(j);
                    // In polygon (10, 11, 12, 13, 14), the triangle (10, 12, 13) gives positions
                    // 0, 2 and 3.
                    const int at = cornerOf(polygonVertices, triangle[j]);
                    write.point(c, triangle[j]);
                    write.normal(c, normalIds, at);
                    for (uint32_t k = 0; k < setCount; ++k) {
                        int uvId = -1;
                        // The lookup can fail, for example on a face without UVs in this set; -1
                        // then makes uv write (0, 0), and the export goes on.
                        if (!mesh.getPolygonUVid(static_cast<int>(f), at, uvId,
                                                 &record.uvSetNames[k]))
                            uvId = -1;
                        write.uv(c, k, uvId);
                        write.tangent(c, k, o + static_cast<uint64_t>(at));
                    }
                }
                b += 3;
            }
        }
        // Advances by the face's own corner count even when it was split, since the host's
        // per-corner arrays know nothing of the triangles.
        o += static_cast<uint64_t>(n > 0 ? n : 0);
    }
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
