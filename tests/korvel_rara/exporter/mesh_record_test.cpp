/*
 * Checks the flat arrays that exportMeshGeo writes into a DagRecord, before an engine node is
 * involved. The test meshes carry their vertex number in the z coordinate and UVs derived from the
 * position, so each exported corner can be traced back to the vertex it came from. Further tests
 * cover the record's smoothing data, which setSmoothed fills, the helper triangleCorners, and the
 * table of textures per UV set that collectUvLinks gathers and exportMeshGeo stores. The fixture
 * creates one mesh shape, and each test that exports it first gives it geometry with setMesh.
 */
#include <string>
#include <vector>

#include "exporter_fixture.h"
#include "extensions/extend_rara_nodes.h"
#include "rara/MFnMesh.h"

using hl::korvel_rara::Exporter;

namespace {

/// A quad, a triangle and a pentagon with vertices of their own (4 + 3 + 5) and two UV sets:
/// "map1" is the position over 10 in corner order, "map2" stores the same UVs backwards, so
/// a corner that took the wrong id shows it.
rara_host::MeshArrays quadTrianglePentagon() {
    rara_host::MeshArrays m;
    const float xy[12][2] = {{0, 0}, {1, 0}, {1, 1},    {0, 1},                 // quad
                             {2, 0}, {3, 0}, {2, 1},                            // triangle
                             {4, 0}, {5, 0}, {5.5f, 1}, {4.5f, 2}, {3.5f, 1}};  // pentagon
    m.counts = {4, 3, 5};
    // The three empty lists are u, v and the UV ids per face corner, in this order.
    rara_host::UvSetArrays map1{"map1", {}, {}, {}}, map2{"map2", {}, {}, {}};
    // Sized beforehand because the loop fills map2 from the end, while map1 can simply grow.
    map2.u.resize(12);
    map2.v.resize(12);
    for (int i = 0; i < 12; ++i) {
        // The z coordinate is the vertex number, so a test can read from an exported point which
        // vertex it was.
        m.points.insert(m.points.end(), {xy[i][0], xy[i][1], float(i)});
        m.vertexIds.push_back(i);
        map1.u.push_back(xy[i][0] / 10);
        map1.v.push_back(xy[i][1] / 10);
        map1.ids.push_back(i);
        // Vertex 1 at (1, 0) has UV (0.1, 0) in both sets, but under id 1 in map1 and id 10 in
        // map2. Using the ids of one set for the other would return a different UV.
        map2.u[11 - i] = xy[i][0] / 10;
        map2.v[11 - i] = xy[i][1] / 10;
        map2.ids.push_back(11 - i);
    }
    // One normal per polygon: +z for the quad, +y for the triangle and -z for the pentagon. Their
    // z values 1, 0 and -1 are enough to tell them apart.
    m.normals = {0, 0, 1, 0, 1, 0, 0, 0, -1};
    m.normalIds = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2};
    m.uvSets = {map1, map2};
    return m;
}

// With false, the normals and their ids stay empty, while points and UVs are the same.
rara_host::MeshArrays oneQuad(bool withNormals = true) {
    rara_host::MeshArrays m;
    m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.counts = {4};
    m.vertexIds = {0, 1, 2, 3};
    if (withNormals) {
        m.normals = {0, 0, 1};
        m.normalIds = {0, 0, 0, 0};
    }
    m.uvSets = {{"map1", {0, 1, 1, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}}};
    return m;
}

// Copies count elements from first on into a std::vector, which gtest can compare and print. Both
// numbers count single elements, not corners, and the range must lie inside v.
template <class T>
std::vector<T> values(const hl::ds::Vector<T>& v, uint64_t first, uint64_t count) {
    return std::vector<T>(v.data() + first, v.data() + first + count);
}

/// The vertex of each engine corner of quadTrianglePentagon.
constexpr int kCornerVertex[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 9, 10, 7, 10, 11};

class MeshRecordTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        ASSERT_EQ(hl::korvel_rara::extendMesh(), MS::kSuccess);
        xform = dag("transform", "thing");
        shape = dag("mesh", "thingShape", xform);
    }
    // Calls the geometry step directly with a record owned by the test, so the arrays can be
    // inspected and a record can be used twice. The function set is made anew for each call, after
    // the test has set its mesh.
    MStatus exportGeo(Exporter::DagRecord& record) {
        MFnMesh mesh(shape);
        return exporter->exportMeshGeo(MObjectHandle(shape), mesh, record);
    }

    MObject xform, shape;
};

TEST_F(MeshRecordTest, CornersArePolygonsOfThreeOrFourAndTheHostsTrianglesOfLargerOnes) {
    ASSERT_EQ(rara_host::setMesh(shape, quadTrianglePentagon()), MS::kSuccess);
    Exporter::DagRecord record;
    ASSERT_EQ(exportGeo(record), MS::kSuccess);

    // Quad, triangle, then the pentagon's fan (0 1 2), (0 2 3), (0 3 4).
    EXPECT_EQ(values(record.polygons, 0, record.polygons.size()),
              (std::vector<uint32_t>{0, 1, 2,  3,  4,  5,  6,  6,  7,  8,
                                     9, 9, 10, 11, 12, 12, 13, 14, 15, 15}));
    // Corners are not shared: each of the 16 has its own three floats, even where the pentagon's
    // triangles meet in one vertex.
    ASSERT_EQ(record.points.size(), 16u * 3);
    const float cornerNormalZ[16] = {1, 1, 1, 1, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(record.uvSetCount, 2u);
    // 16 corners with 2 sets of 2 floats each, 64 in all.
    ASSERT_EQ(record.uvs.size(), 16u * 2 * 2);
    for (int c = 0; c < 16; ++c) {
        const float* p = record.points.data() + 3 * c;
        EXPECT_EQ(p[2], float(kCornerVertex[c])) << "corner " << c;
        EXPECT_EQ(record.normals[3 * c + 2], cornerNormalZ[c]) << "corner " << c;
        // Both sets hold the vertex's own UV: set 0 at 2c, set 1 at 2c + 1.
        for (int k = 0; k < 2; ++k) {
            // The sets are interleaved per corner, not stored one after the other. Corner 7 in set
            // 1 starts at 2 * (2 * 7 + 1) = 30.
            const float* uv = record.uvs.data() + 2 * (2 * c + k);
            EXPECT_FLOAT_EQ(uv[0], p[0] / 10) << "corner " << c << " set " << k;
            EXPECT_FLOAT_EQ(uv[1], p[1] / 10) << "corner " << c << " set " << k;
        }
    }
    ASSERT_EQ(record.uvSetNames.length(), 2u);
    EXPECT_EQ(record.uvSetNames[0], MString("map1"));
    EXPECT_EQ(record.uvSetNames[1], MString("map2"));
    // The tangent attribute was not switched on, so nothing may be stored.
    EXPECT_TRUE(record.tangents.empty());
}

TEST_F(MeshRecordTest, TangentsOnlyWithExportTangentsAndAlwaysWithWOne) {
    ASSERT_EQ(rara_host::setMesh(shape, quadTrianglePentagon()), MS::kSuccess);
    ASSERT_EQ(plug(shape, "korvelExportTangents").setValue(true), MS::kSuccess);
    Exporter::DagRecord record;
    ASSERT_EQ(exportGeo(record), MS::kSuccess);
    // Four floats per corner and UV set, which makes 128.
    ASSERT_EQ(record.tangents.size(), 16u * 2 * 4);
    // Corner c took face corner kCornerVertex[c] (vertex ids are face-corner ids here).
    for (int k = 0; k < 2; ++k) {
        const MString set(k == 0 ? "map1" : "map2");
        MFloatVectorArray host;
        ASSERT_EQ(MFnMesh(shape).getTangents(host, MSpace::kObject, &set), MS::kSuccess);
        for (int c = 0; c < 16; ++c) {
            // Same interleaving as for the UVs, but four floats wide: corner 7 in set 1 starts at
            // 4 * 15 = 60.
            const float* t = record.tangents.data() + 4 * (2 * c + k);
            const MFloatVector& h = host[static_cast<unsigned int>(kCornerVertex[c])];
            // The first three values are the host's tangent for that face corner, compared
            // exactly; the fourth is the constant 1.
            EXPECT_EQ(std::vector<float>(t, t + 4), (std::vector<float>{h.x, h.y, h.z, 1}))
                << "corner " << c << " set " << k;
        }
    }
}

TEST_F(MeshRecordTest, MissingNormalsGiveUpAndAReExportStartsFromAnEmptyRecord) {
    ASSERT_EQ(rara_host::setMesh(shape, quadTrianglePentagon()), MS::kSuccess);
    Exporter::DagRecord record;
    ASSERT_EQ(exportGeo(record), MS::kSuccess);
    ASSERT_EQ(rara_host::setMesh(shape, oneQuad(false)), MS::kSuccess);
    // Uses the record of the first export again. Leftovers would show in the sizes: 20 polygon
    // indices must shrink to 4 and 64 UV floats to 8.
    ASSERT_EQ(exportGeo(record), MS::kSuccess);
    EXPECT_EQ(values(record.polygons, 0, record.polygons.size()),
              (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(values(record.normals, 0, record.normals.size()),
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(record.uvSetCount, 1u);
    EXPECT_EQ(record.uvs.size(), 8u);
}

TEST_F(MeshRecordTest, EachFailingQueryLogsItsMessageAndFails) {
    ASSERT_EQ(rara_host::setMesh(shape, quadTrianglePentagon()), MS::kSuccess);
    // Without this the tangent and binormal queries would not be reached, and their armed failures
    // could not occur.
    ASSERT_EQ(plug(shape, "korvelExportTangents").setValue(true), MS::kSuccess);
    // These messages name just the mesh. The calls in perSet run once per UV set, so their
    // messages name the set too, and a single failure hits the first one, map1.
    const char* const plain[] = {"getVertices",        "getTriangles",
                                 "numVertices",        "getRawPoints",
                                 "numNormals",         "getRawNormals",
                                 "getUVSetNames",      "getFaceNormalIds",
                                 "getPolygonVertices", "getPolygonTriangleVertices"};
    const char* const perSet[] = {"getAssignedUVs", "getUVs", "getTangents", "getBinormals"};
    // Each round starts with an empty log and a record of its own. The failures are cleared at the
    // end, so one that was not used up cannot reach the next call.
    auto failing = [&](const std::string& call, const std::string& message) {
        rara_host::failNext("MFnMesh::" + call, 1);
        lines.clear();
        Exporter::DagRecord record;
        EXPECT_EQ(exportGeo(record), MS::kFailure) << call;
        EXPECT_EQ(logged(hl::LogType::Error, message), 1) << call;
        rara_host::clearFailures();
    };
    for (const char* call : plain)
        failing(call, std::string("Mesh 'thingShape': MFnMesh::") + call + " failed.");
    for (const char* call : perSet)
        failing(call,
                std::string("Mesh 'thingShape': MFnMesh::") + call + " failed for uv set 'map1'.");

    // A failing per-corner UV lookup is no failure: that UV is (0, 0).
    rara_host::failNext("MFnMesh::getPolygonUVid", 1);
    Exporter::DagRecord record;
    ASSERT_EQ(exportGeo(record), MS::kSuccess);
    // Corner 7 in set 0 starts at 2 * 2 * 7 = 28 and falls back to zero. Set 1 of the same corner
    // is looked up separately and keeps u = 4 / 10.
    EXPECT_EQ(values(record.uvs, 2 * 2 * 7, 2), (std::vector<float>{0, 0}));
    EXPECT_FLOAT_EQ(record.uvs[2 * (2 * 7 + 1)], 0.4f);
}

TEST_F(MeshRecordTest, TriangleCornersAreThePositionsOfTheIdsInThePolygon) {
    // Triangle ids are mesh vertex ids; the result is their place in the polygon. In {5, 7, 9, 11,
    // 13} the ids 5, 9 and 11 stand at 0, 2 and 3. The last row shows that an id missing from the
    // polygon, 8 or 40, gives 0.
    const struct {
        std::vector<int> polygon, triangle, corners;
    } cases[] = {{{5, 7, 9, 11, 13}, {5, 9, 11}, {0, 2, 3}},
                 {{5, 7, 9, 11, 13}, {13, 7, 5}, {4, 1, 0}},
                 {{5, 7, 9, 11, 13}, {8, 9, 40}, {0, 2, 0}}};
    for (const auto& c : cases) {
        MIntArray polygon, triangle;
        for (int v : c.polygon) polygon.append(v);
        for (int v : c.triangle) triangle.append(v);
        const MIntArray corners = hl::korvel_rara::triangleCorners(polygon, triangle);
        ASSERT_EQ(corners.length(), 3u);
        for (unsigned int j = 0; j < 3; ++j) EXPECT_EQ(corners[j], c.corners[j]) << j;
    }
}

TEST_F(MeshRecordTest, SmoothedFaceMapOnlyForTheExactCount) {
    ASSERT_EQ(rara_host::setMesh(shape, oneQuad()), MS::kSuccess);
    // Owns the smoothed meshes generated below, which keeps them apart from the shape in the
    // scene.
    MFnMeshData data;
    const MObject owner = data.create();
    MMeshSmoothOptions options;
    options.setDivisions(2);
    const MObject level2 = MFnMesh(shape).generateSmoothMesh(owner, &options);
    options.setDivisions(1);
    const MObject level1 = MFnMesh(shape).generateSmoothMesh(owner, &options);

    Exporter::DagRecord record;
    // A face with 4 vertices becomes 4 quads at level 1, and each further level multiplies by 4,
    // so level 2 needs exactly 16. The map is all zeros because the cage has a single face.
    EXPECT_TRUE(record.setSmoothed(MObjectHandle(shape), MObjectHandle(level2), 2));
    EXPECT_EQ(record.faceVertexCount, 4);
    EXPECT_EQ(record.smoothedPolygonCount, 16u);
    EXPECT_EQ(values(record.smoothedFaceMap, 0, record.smoothedFaceMap.size()),
              std::vector<int32_t>(16, 0));

    Exporter::DagRecord wrong;
    // The level 1 mesh has 4 polygons where level 2 calls for 16, so no map is built. The level
    // and the cage handle are stored even so, as the checks below show.
    EXPECT_FALSE(wrong.setSmoothed(MObjectHandle(shape), MObjectHandle(level1), 2));
    EXPECT_TRUE(wrong.smoothedFaceMap.empty());
    EXPECT_EQ(wrong.smoothLevel, 2);
    // Level 0 and a missing smoothed mesh are refused as well.
    EXPECT_FALSE(wrong.setSmoothed(MObjectHandle(shape), MObjectHandle(level1), 0));
    EXPECT_FALSE(wrong.setSmoothed(MObjectHandle(shape), MObjectHandle(), 1));
    EXPECT_EQ(wrong.mesh, MObjectHandle(shape));

    // The record is a value: a copy keeps the map, a move takes it.
    Exporter::DagRecord copy = record;
    EXPECT_EQ(copy.smoothedFaceMap.size(), 16u);
    Exporter::DagRecord moved = std::move(record);
    EXPECT_EQ(moved.smoothedFaceMap.size(), 16u);
    EXPECT_EQ(moved.smoothedMesh, MObjectHandle(level2));
}

TEST_F(MeshRecordTest, UvLinksListEachTextureOnceAndIgnoreChoosersLeadingNowhere) {
    ASSERT_EQ(rara_host::setMesh(shape, oneQuad()), MS::kSuccess);
    const MObject chooser = node("uvChooser", "chooser");
    const MObject idle = node("uvChooser", "idleChooser");
    const MObject place = node("place2dTexture", "place");
    const MObject bare = node("place2dTexture", "barePlace");
    const MObject texture = node("file", "texture");
    const MObject lone = node("uvChooser", "loneChooser");
    // Child 0 of a uvSet element holds the set's name. The name is the key in the link table, and
    // the same plug is the start of the connections.
    MPlug set0 = plug(shape, "uvSet").elementByLogicalIndex(0);
    ASSERT_EQ(set0.child(0).setValue(MString("map1")), MS::kSuccess);
    MPlug set1 = plug(shape, "uvSet").elementByLogicalIndex(1);
    // The quad itself has no set called map2. The link table still gets an entry for it, since the
    // name is read from this plug.
    ASSERT_EQ(set1.child(0).setValue(MString("map2")), MS::kSuccess);
    // map1 reaches the texture twice through one chooser, and an idle chooser.
    ASSERT_EQ(connect(set0.child(0), plug(chooser, "uvSets").elementByLogicalIndex(0)),
              MS::kSuccess);
    ASSERT_EQ(connect(set0.child(0), plug(chooser, "uvSets").elementByLogicalIndex(1)),
              MS::kSuccess);
    ASSERT_EQ(connect(set0.child(0), plug(idle, "uvSets").elementByLogicalIndex(0)), MS::kSuccess);
    // From here the path of map1 runs chooser, placement, texture. The texture at the end is
    // listed, not the placement in between. The idle chooser has no outgoing connection and adds
    // nothing.
    ASSERT_EQ(connect(plug(chooser, "outUv"), plug(place, "uvCoord")), MS::kSuccess);
    ASSERT_EQ(connect(plug(place, "outUV"), plug(texture, "uvCoord")), MS::kSuccess);
    // map2 reaches a placement that feeds no texture: the placement is what uses it.
    ASSERT_EQ(connect(set1.child(0), plug(lone, "uvSets").elementByLogicalIndex(0)), MS::kSuccess);
    ASSERT_EQ(connect(plug(lone, "outUv"), plug(bare, "uvCoord")), MS::kSuccess);

    MFnDependencyNode mesh(shape);
    // One entry per UV set, two in all. The texture appears once under map1 although two chooser
    // elements lead to it.
    const Exporter::UvLinkTable links = exporter->collectUvLinks(mesh);
    EXPECT_EQ(links.size(), 2u);
    const auto* map1 = links.find("map1");
    ASSERT_NE(map1, nullptr);
    ASSERT_EQ(map1->value.size(), 1u);
    EXPECT_EQ(map1->value[0], MObjectHandle(texture));
    const auto* map2 = links.find("map2");
    ASSERT_NE(map2, nullptr);
    ASSERT_EQ(map2->value.size(), 1u);
    EXPECT_EQ(map2->value[0], MObjectHandle(bare));

    // The record takes them over from the geometry it exports.
    Exporter::DagRecord record;
    // The quad was set at the start of the test, so the geometry export succeeds and fills uvLinks
    // along with the arrays.
    ASSERT_EQ(exportGeo(record), MS::kSuccess);
    EXPECT_EQ(record.uvLinks.size(), 2u);
}

}  // namespace
