/*
 * Builds small meshes, surfaces, an instancer and cameras through rara_host and reads them back
 * through the MFn function sets, comparing each answer with values worked out by hand. The fixture
 * stores the same three-face mesh on a shape before each test, so the expected ids and counts all
 * trace back to one set of arrays. Data goes in as plain arrays, is checked on entry, and comes
 * out per vertex, per face or per face corner. Shading tests add groups and a second instance of
 * that shape. A change to the shared arrays therefore shifts the expected numbers in several
 * tests.
 */
#include "rara/MFnMesh.h"
#include "rara/MFnSet.h"
#include "rara/MFnSurfaces.h"
#include "rara/MGlobal.h"
#include "scene_fixture.h"

namespace {

/// A quad, a triangle and a pentagon (in that order, twelve vertices of their own) with two
/// UV sets: "map1" is the position over 10 with ids in order; "map2" maps u to y and v to −x
/// and stores its UVs backwards.
rara_host::MeshArrays threeFaces() {
    rara_host::MeshArrays m;
    // Vertices are numbered face by face, so the quad owns 0 to 3, the triangle 4 to 6 and the
    // pentagon 7 to 11. No vertex is shared, which makes a corner's running number equal to its
    // vertex id.
    const float xy[12][2] = {{0, 0}, {1, 0}, {1, 1},    {0, 1},                 // quad
                             {2, 0}, {3, 0}, {2, 1},                            // triangle
                             {4, 0}, {5, 0}, {5.5f, 1}, {4.5f, 2}, {3.5f, 1}};  // pentagon
    // The counts must add up to the number of corner ids: 4 + 3 + 5 = 12.
    m.counts = {4, 3, 5};
    rara_host::UvSetArrays map1{"map1", {}, {}, {}}, map2{"map2", {}, {}, {}};
    // Sized up front because the loop fills this set by index from the back, while "map1" simply
    // grows.
    map2.u.resize(12);
    map2.v.resize(12);
    for (int i = 0; i < 12; ++i) {
        m.points.insert(m.points.end(), {xy[i][0], xy[i][1], 0});
        m.vertexIds.push_back(i);
        map1.u.push_back(xy[i][0] / 10);
        map1.v.push_back(xy[i][1] / 10);
        map1.ids.push_back(i);
        // Vertex 11 at (3.5, 1) lands in slot 0 with u = 0.1 and v = -0.35, and corner 11 gets id
        // 0. Reversed storage makes a reader that confuses corner numbers with UV ids fail, which
        // "map1" alone could not show.
        map2.u[11 - i] = xy[i][1] / 10;
        map2.v[11 - i] = -xy[i][0] / 10;
        map2.ids.push_back(11 - i);
    }
    // Three normals, one per face, with the pentagon's pointing down -z so that it can be told
    // from the other two. The ids below are per corner: four 0s, three 1s and five 2s.
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, -1};
    m.normalIds = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2};
    m.uvSets = {map1, map2};
    return m;
}

// Copies the array into a vector, which EXPECT_EQ can compare whole and print on a mismatch.
std::vector<int> ints(const MIntArray& a) {
    std::vector<int> out;
    for (unsigned int i = 0; i < a.length(); ++i) out.push_back(a[i]);
    return out;
}

class GeometryTest : public SceneTest {
protected:
    // The base set-up runs first because dag() needs a ready host. A failed ASSERT here makes
    // googletest skip the test body, so no test runs on a shape without its mesh.
    void SetUp() override {
        SceneTest::SetUp();
        xform = dag("transform", "shape1");
        shape = dag("mesh", "shapeShape1", xform);
        ASSERT_EQ(rara_host::setMesh(shape, threeFaces()), MS::kSuccess);
    }
    // The transform also serves as parent for further shapes and as an example of a node that is
    // no mesh.
    MObject xform, shape;
};

TEST_F(GeometryTest, AnswersTheArraysInTheGivenOrder) {
    MFnMesh mesh(shape);
    EXPECT_EQ(mesh.numVertices(), 12);
    EXPECT_EQ(mesh.numPolygons(), 3);
    EXPECT_EQ(mesh.numNormals(), 3);
    EXPECT_EQ(mesh.polygonVertexCount(2), 5);
    MIntArray counts, ids;
    ASSERT_EQ(mesh.getVertices(counts, ids), MS::kSuccess);
    EXPECT_EQ(ints(counts), (std::vector<int>{4, 3, 5}));
    EXPECT_EQ(ints(ids), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The array still holds twelve ids from the call before; the expected three show that the call
    // replaces the contents and does not append.
    ASSERT_EQ(mesh.getPolygonVertices(1, ids), MS::kSuccess);
    EXPECT_EQ(ints(ids), (std::vector<int>{4, 5, 6}));
    // Points are packed three floats each, so index 27 is the x of vertex 9.
    EXPECT_FLOAT_EQ(mesh.getRawPoints()[3 * 9], 5.5f);
    // Index 8 is the z of normal 2, the one that points down.
    EXPECT_FLOAT_EQ(mesh.getRawNormals()[8], -1.0f);
    ASSERT_EQ(mesh.getFaceNormalIds(2, ids), MS::kSuccess);
    EXPECT_EQ(ints(ids), (std::vector<int>{2, 2, 2, 2, 2}));

    MStringArray sets;
    ASSERT_EQ(mesh.getUVSetNames(sets), MS::kSuccess);
    ASSERT_EQ(sets.length(), 2u);
    EXPECT_EQ(sets[0], "map1");
    EXPECT_EQ(sets[1], "map2");
    MFloatArray u, v;
    const MString map2("map2");
    ASSERT_EQ(mesh.getUVs(u, v, &map2), MS::kSuccess);
    EXPECT_FLOAT_EQ(u[0], 0.1f);  // vertex 11 (3.5, 1) is stored first
    EXPECT_FLOAT_EQ(v[0], -0.35f);
    // Corner i refers to UV 11 - i, so the ids run backwards while the counts stay those of the
    // faces.
    ASSERT_EQ(mesh.getAssignedUVs(counts, ids, &map2), MS::kSuccess);
    EXPECT_EQ(ints(ids), (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    int uvId = -1;
    // Face 2 starts at corner 4 + 3 = 7, so its corner 1 is corner 8 overall, and "map2" stores
    // that under id 11 - 8 = 3.
    ASSERT_EQ(mesh.getPolygonUVid(2, 1, uvId, &map2), MS::kSuccess);
    EXPECT_EQ(uvId, 3);
    ASSERT_EQ(mesh.getPolygonUVid(0, 3, uvId), MS::kSuccess);  // no name: the first set
    EXPECT_EQ(uvId, 3);
    const MString missing("noSuchSet");
    EXPECT_EQ(mesh.getUVs(u, v, &missing), MS::kInvalidParameter);
    // The quad has corners 0 to 3, so 4 is the first index past its end.
    EXPECT_EQ(mesh.getPolygonUVid(0, 4, uvId), MS::kInvalidParameter);
}

// A face with n corners gives n - 2 triangles, all starting at its first corner. The pentagon 7 to
// 11 becomes (7, 8, 9), (7, 9, 10) and (7, 10, 11). The answer holds vertex ids of the mesh, not
// corner numbers within the face.
TEST_F(GeometryTest, FansPolygonsIntoTriangles) {
    MFnMesh mesh(shape);
    MIntArray counts, vertices;
    ASSERT_EQ(mesh.getTriangles(counts, vertices), MS::kSuccess);
    EXPECT_EQ(ints(counts), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(ints(vertices),
              (std::vector<int>{0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9, 7, 9, 10, 7, 10, 11}));
    int tri[3] = {0, 0, 0};
    ASSERT_EQ(mesh.getPolygonTriangleVertices(2, 2, tri), MS::kSuccess);
    EXPECT_EQ((std::vector<int>{tri[0], tri[1], tri[2]}), (std::vector<int>{7, 10, 11}));
    // The pentagon's triangles are 0 to 2 and the triangle face has just number 0, so both calls
    // ask for one past the end.
    EXPECT_EQ(mesh.getPolygonTriangleVertices(2, 3, tri), MS::kInvalidParameter);
    EXPECT_EQ(mesh.getPolygonTriangleVertices(1, 1, tri), MS::kInvalidParameter);
}

// The tangent is the direction in which u grows and the binormal the one in which v grows. In
// "map1" these are +x and +y. In "map2" u is y / 10 and v is -x / 10, which gives +y and -x. The
// pentagon's normal is opposite to the others, yet the same binormal is expected there, so a plain
// cross product of normal and tangent would not pass.
TEST_F(GeometryTest, TangentsFollowTheUvGradientPerCorner) {
    MFnMesh mesh(shape);
    struct Case {
        const char* set;
        MFloatVector tangent, binormal;
    };
    for (const Case& c :
         {Case{"map1", {1, 0, 0}, {0, 1, 0}}, Case{"map2", {0, 1, 0}, {-1, 0, 0}}}) {
        const MString set(c.set);
        MFloatVectorArray tangents, binormals;
        ASSERT_EQ(mesh.getTangents(tangents, MSpace::kObject, &set), MS::kSuccess);
        ASSERT_EQ(mesh.getBinormals(binormals, MSpace::kObject, &set), MS::kSuccess);
        // One vector per face corner, 4 + 3 + 5, in face order.
        ASSERT_EQ(tangents.length(), 12u);
        ASSERT_EQ(binormals.length(), 12u);
        for (unsigned int i = 0; i < 12; ++i) {
            for (unsigned int k = 0; k < 3; ++k) {
                EXPECT_NEAR(tangents[i][k], c.tangent[k], 1e-6) << c.set << " corner " << i;
                EXPECT_NEAR(binormals[i][k], c.binormal[k], 1e-6) << c.set << " corner " << i;
            }
        }
    }
    MFloatVectorArray tangents;
    // Object space is the one used above; a request for world space is refused, not answered with
    // object-space vectors.
    EXPECT_EQ(mesh.getTangents(tangents, MSpace::kWorld), MS::kInvalidParameter);
}

TEST_F(GeometryTest, RefusesArraysThatDoNotFit) {
    // Each call starts from a fresh copy of the good arrays and changes one thing, so a refusal
    // can be blamed on that change.
    auto bad = [&](auto change) {
        rara_host::MeshArrays m = threeFaces();
        change(m);
        return rara_host::setMesh(shape, m);
    };
    // Twelve points allow ids 0 to 11, so 12 is just out of range.
    EXPECT_EQ(bad([](auto& m) { m.vertexIds[3] = 12; }), MS::kInvalidParameter);
    // The counts now add up to 13 while there are still 12 corner ids.
    EXPECT_EQ(bad([](auto& m) { m.counts[0] = 5; }), MS::kInvalidParameter);
    // These counts still add up to 12, so the face with only two corners is the sole reason to
    // refuse.
    EXPECT_EQ(bad([](auto& m) { m.counts = {2, 5, 5}; }), MS::kInvalidParameter);
    // Leaves 11 normal ids for 12 corners.
    EXPECT_EQ(bad([](auto& m) { m.normalIds.pop_back(); }), MS::kInvalidParameter);
    // The set holds 12 UVs, so id 40 points past them.
    EXPECT_EQ(bad([](auto& m) { m.uvSets[1].ids[0] = 40; }), MS::kInvalidParameter);
    EXPECT_EQ(rara_host::setMesh(xform, threeFaces()), MS::kInvalidParameter);
    EXPECT_EQ(MFnMesh(shape).numPolygons(), 3);  // the good mesh stays
}

// The first level turns a face with n corners into n quads, and each later level turns a quad into
// four. The three faces give 4 + 3 + 5 = 12 after one level, and a single quad gives 4 x 4 = 16
// after two.
TEST_F(GeometryTest, SmoothingSplitsEachFaceIntoQuadsPerLevel) {
    MFnMeshData data;
    // generateSmoothMesh takes a data object as the owner of its result, so one is created first
    // and used for both calls.
    MObject owner = data.create();
    MMeshSmoothOptions options;
    options.setDivisions(1);
    MFnMesh mesh(shape);
    MStatus status;
    MObject once = mesh.generateSmoothMesh(owner, &options, &status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_EQ(MFnMesh(once).numPolygons(), 4 + 3 + 5);

    rara_host::MeshArrays quad;
    // Points, counts and vertex ids are enough: normals and UV sets may be left empty.
    quad.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.counts = {4};
    quad.vertexIds = {0, 1, 2, 3};
    MObject quadShape = dag("mesh", "quadShape", xform);
    ASSERT_EQ(rara_host::setMesh(quadShape, quad), MS::kSuccess);
    options.setDivisions(2);
    MObject twice = MFnMesh(quadShape).generateSmoothMesh(owner, &options, &status);
    ASSERT_EQ(status, MS::kSuccess);
    MFnMesh smoothed;
    ASSERT_EQ(smoothed.setObject(twice), MS::kSuccess);
    EXPECT_EQ(smoothed.numPolygons(), 16);
    int faces = 0;
    // The iterator must number the faces 0, 1, 2 and so on without gaps; the total is checked
    // after the loop, since an iterator that is done at once would pass the loop itself.
    for (MItMeshPolygon it(twice); !it.isDone(); it.next()) EXPECT_EQ(it.index(), faces++);
    EXPECT_EQ(faces, 16);

    // The display options take their divisions from the shape's "smoothLevel" plug, so setting the
    // plug to 3 is enough to change them.
    ASSERT_EQ(plug(shape, "smoothLevel").setValue(3), MS::kSuccess);
    MMeshSmoothOptions display;
    ASSERT_EQ(mesh.getSmoothMeshDisplayOptions(display), MS::kSuccess);
    EXPECT_EQ(display.divisions(), 3);
}

TEST_F(GeometryTest, ConnectedShadersPerInstanceAndFace) {
    MObject second = dag("transform", "shape2");
    // A second parent gives the same shape a second path, and so an instance with index 1 and
    // shading assignments of its own.
    ASSERT_EQ(rara_host::addParent(shape, second), MS::kSuccess);
    MObject a = node("shadingEngine", "groupA"), b = node("shadingEngine", "groupB");
    // Instance 0: face 0 in A, face 2 in B, face 1 in none.
    ASSERT_EQ(rara_host::assignShadingGroup(shape, a, 0, {0}), MS::kSuccess);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, b, 0, {2}), MS::kSuccess);
    // Instance 1: all in B, then face 1 moves to A.
    ASSERT_EQ(rara_host::assignShadingGroup(shape, b, 1), MS::kSuccess);
    ASSERT_EQ(rara_host::assignShadingGroup(shape, a, 1, {1}), MS::kSuccess);

    MFnMesh mesh(shape);
    MObjectArray shaders;
    MIntArray indices;
    // The indices hold one entry per face and point into the shader list of the same call, with -1
    // for a face in no group. The numbering is local: groupB is 1 for instance 0 but 0 for
    // instance 1.
    ASSERT_EQ(mesh.getConnectedShaders(0, shaders, indices), MS::kSuccess);
    ASSERT_EQ(shaders.length(), 2u);
    EXPECT_EQ(shaders[0], a);
    EXPECT_EQ(shaders[1], b);
    EXPECT_EQ(ints(indices), (std::vector<int>{0, -1, 1}));
    ASSERT_EQ(mesh.getConnectedShaders(1, shaders, indices), MS::kSuccess);
    ASSERT_EQ(shaders.length(), 2u);
    EXPECT_EQ(shaders[0], b);
    EXPECT_EQ(shaders[1], a);
    EXPECT_EQ(ints(indices), (std::vector<int>{0, 1, 0}));

    // The group reaches its members through "dagSetMembers".
    MPlug members = plug(b, "dagSetMembers");
    // One connected element for each instance that has faces in groupB.
    EXPECT_EQ(members.numConnectedElements(), 2u);
    MPlugArray sources;
    // The flags ask for the plug that feeds this element, not for plugs it feeds. The source names
    // the instance it stands for.
    members.elementByLogicalIndex(1).connectedTo(sources, true, false);
    ASSERT_EQ(sources.length(), 1u);
    EXPECT_EQ(sources[0].name(), "shapeShape1.instObjGroups[1]");
    EXPECT_EQ(MFnSet(b).restriction(), MFnSet::kRenderableOnly);

    MDagPathArray paths;
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    MSelectionList list;
    ASSERT_EQ(list.add(paths[1]), MS::kSuccess);
    MObjectArray sets;
    // Instance 1 has faces 0 and 2 in B and face 1 in A, so selecting its path alone finds both
    // groups.
    ASSERT_EQ(MGlobal::getAssociatedSets(list, sets), MS::kSuccess);
    EXPECT_EQ(sets.length(), 2u);
    // A whole-instance assignment takes the instance out of every other group.
    ASSERT_EQ(rara_host::assignShadingGroup(shape, a, 0), MS::kSuccess);
    ASSERT_EQ(mesh.getConnectedShaders(0, shaders, indices), MS::kSuccess);
    ASSERT_EQ(shaders.length(), 1u);
    EXPECT_EQ(ints(indices), (std::vector<int>{0, 0, 0}));
    // The shape has two instances, 0 and 1, so 2 is out of range.
    EXPECT_EQ(rara_host::assignShadingGroup(shape, a, 2), MS::kInvalidParameter);
}

// The host does not tessellate: it hands back the mesh stored on the surface and writes the
// requested parameters to the journal. The tests of a caller can thus check both the settings it
// sent and what it does with the result.
TEST_F(GeometryTest, SurfacesJournalTheirTessellationAndReturnTheGivenMesh) {
    MObject nurbs = dag("nurbsSurface", "surfaceShape1", xform);
    MObject subd = dag("subdiv", "subdivShape1", xform);
    MFnMeshData data;
    MObject owner = data.create();
    MStatus status;
    MFnNurbsSurface surface(nurbs);
    surface.tesselate(MTesselationParams(), owner, &status);
    EXPECT_EQ(status, MS::kFailure);  // no mesh given yet
    ASSERT_EQ(rara_host::setMesh(nurbs, threeFaces()), MS::kSuccess);
    ASSERT_EQ(rara_host::setMesh(subd, threeFaces()), MS::kSuccess);

    MTesselationParams params(1, 0);
    params.setOutputType(MTesselationParams::kQuads);
    params.setFormatType(MTesselationParams::kGeneralFormat);
    params.setUNumber(3);
    params.setSubdivisionFlag(8, false);
    params.setEdgeSmoothFactor(0.99);
    // Drops the failed call above, so that the journal holds one NURBS entry when it is counted.
    rara_host::clearJournal();
    MObject mesh = surface.tesselate(params, owner, &status);
    ASSERT_EQ(status, MS::kSuccess);
    // Still the three given faces, although quads were asked for.
    EXPECT_EQ(MFnMesh(mesh).numPolygons(), 3);
    MObject cage = MFnSubd(subd).tesselate(true, 0, 0, owner, &status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_EQ(MFnMesh(cage).numVertices(), 12);
    ASSERT_EQ(calls("MFnNurbsSurface::tesselate").size(), 1u);
    // The text lists the constructor arguments and then the setters in call order, with enums and
    // flags written as numbers.
    EXPECT_EQ(calls("MFnNurbsSurface::tesselate")[0].text,
              "MTesselationParams(1, 0); setOutputType 1; setFormatType 2; setUNumber 3; "
              "setSubdivisionFlag 8 0; setEdgeSmoothFactor 0.99");
    ASSERT_EQ(calls("MFnSubd::tesselate").size(), 1u);
    EXPECT_EQ(calls("MFnSubd::tesselate")[0].text, "uniform 1; depth 0; sampleCount 0");
}

TEST_F(GeometryTest, InstancerAnswersItsArrays) {
    MObject other = dag("transform", "other1");
    MObject instancer = dag("instancer", "instancer1");
    MDagPath a, b;
    ASSERT_EQ(MDagPath::getAPathTo(xform, a), MS::kSuccess);
    ASSERT_EQ(MDagPath::getAPathTo(other, b), MS::kSuccess);
    rara_host::InstancerArrays arrays;
    arrays.paths = {a, b};
    arrays.matrices.resize(3);
    arrays.matrices[1][3][0] = 5;
    // Three particles need four start indices: particle i owns the path indices from start i up
    // to, but not including, start i + 1. Here each particle has one, so particle 1 draws path 1
    // and the others path 0.
    arrays.startIndices = {0, 1, 2, 3};
    arrays.pathIndices = {0, 1, 0};
    ASSERT_EQ(rara_host::setInstancer(instancer, arrays), MS::kSuccess);

    MFnInstancer fn(instancer);
    EXPECT_EQ(fn.particleCount(), 3);
    MDagPathArray paths;
    MMatrixArray matrices;
    MIntArray starts, indices;
    ASSERT_EQ(fn.allInstances(paths, matrices, starts, indices), MS::kSuccess);
    ASSERT_EQ(paths.length(), 2u);
    EXPECT_EQ(paths[1], b);
    ASSERT_EQ(matrices.length(), 3u);
    EXPECT_EQ(matrices[1][3][0], 5);
    EXPECT_EQ(ints(starts), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ints(indices), (std::vector<int>{0, 1, 0}));

    // The starts fall from 2 to 1, which would give particle 1 a negative count.
    arrays.startIndices = {0, 2, 1, 3};
    EXPECT_EQ(rara_host::setInstancer(instancer, arrays), MS::kInvalidParameter);
    arrays.startIndices = {0, 1, 2, 3};
    // With two paths, index 2 is one too far.
    arrays.pathIndices = {0, 2, 0};
    EXPECT_EQ(rara_host::setInstancer(instancer, arrays), MS::kInvalidParameter);
    // An instancer that was given no arrays counts as empty and is no error.
    EXPECT_EQ(MFnInstancer(dag("instancer", "empty1")).particleCount(), 0);
}

TEST_F(GeometryTest, CameraReadsItsPlugs) {
    MObject camera = dag("camera", "cameraShape1", dag("transform", "camera1"));
    MFnCamera fn(camera);
    EXPECT_DOUBLE_EQ(fn.focalLength(), 35);
    EXPECT_EQ(fn.filmFit(), MFnCamera::kFillFilmFit);
    EXPECT_FALSE(fn.isOrtho());
    // The function set was attached before these changes, and its later answers show that it reads
    // the plugs on each call and keeps no copy.
    ASSERT_EQ(plug(camera, "focalLength").setValue(50.0), MS::kSuccess);
    ASSERT_EQ(plug(camera, "filmFit").setValue(3), MS::kSuccess);
    ASSERT_EQ(plug(camera, "orthographic").setValue(true), MS::kSuccess);
    EXPECT_DOUBLE_EQ(fn.focalLength(), 50);
    EXPECT_EQ(fn.filmFit(), MFnCamera::kOverscanFilmFit);
    EXPECT_TRUE(fn.isOrtho());
    MStatus status;
    // Attaching to a transform reports the mismatch through the status argument.
    MFnCamera(xform, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
}

}  // namespace
