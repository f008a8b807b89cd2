/*
 * Checks how a USD mesh turns into scene nodes, first by calling the face-splitting helpers
 * directly and then by walking small USD texts from end to end. An end-to-end test builds the
 * text, lets a Walk run over it and looks up the results by id: prim /M gives the mesh car_usd_M
 * below the transform car_usd_M_xf. Whatever the walk depends on, such as registered materials,
 * the optimise hook or a log capture, has to be in place before run(). Buffers come back through
 * bufferOf as flat vectors, so expected values read corner by corner.
 */
#include "korvel_sdk/importers/usd/usd_mesh.h"

#include <cstring>
#include <string>
#include <vector>

#include "../../os_test_support.h"
#include "usd_walk_fixture.h"

namespace korvel_usd_import_test {
namespace {

// Flattens a strided buffer into count * components values of T. Offset and stride are in bytes,
// because they are added to a char pointer. Nothing compares T or components with the buffer's
// real element type, so the caller has to name the right ones. A null or empty buffer gives an
// empty vector, which the tests use to tell that no data was written.
template <class T>
std::vector<T> bufferOf(const Input& input, size_t components) {
    const hl::BufRef b = input.asBuffer();
    std::vector<T> out(size_t(b.count) * components);
    if (!b.ptr || b.count == 0) return {};
    // A stride of 0 stands for tightly packed elements, so three floats advance by 12 bytes.
    // Without this case the loop would copy the first element again and again.
    const size_t step = b.stride ? size_t(b.stride) : sizeof(T) * components;
    for (size_t i = 0; i < b.count; ++i)
        std::memcpy(&out[i * components], static_cast<const char*>(b.ptr) + b.offset + i * step,
                    sizeof(T) * components);
    return out;
}

// Wraps the body in a root prim named M, which is why the tests look for car_usd_M and
// car_usd_M_xf. The body must end its last line itself, as the closing brace follows directly.
std::string meshUsda(const std::string& body) {
    return "#usda 1.0\ndef Mesh \"M\" {\n" + body + "}\n";
}

// Collects what forEachPiece reports. The corners are copied inside the callback, so the result
// does not depend on how long the pointer stays valid.
std::vector<std::vector<uint32_t>> pieces(std::vector<int32_t> counts, bool leftHanded) {
    std::vector<std::vector<uint32_t>> out;
    forEachPiece(counts, leftHanded,
                 [&](const uint32_t* fv, uint32_t size) { out.emplace_back(fv, fv + size); });
    return out;
}

// The numbers are positions in the face-vertex list, not point indices, and they run on from one
// face to the next. Every piece starts at the face's first corner, and a following piece also
// repeats the last corner of the one before: seven corners give 0 1 2 3, then 0 3 4 5, then 0 5 6.
// A left-handed face keeps its first corner and reverses the others before the split, so five
// corners are taken as 0 4 3 2 1 and give 0 4 3 2 and 0 2 1.
TEST(UsdMesh, FacesSplitIntoAFanOfQuads) {
    using P = std::vector<std::vector<uint32_t>>;
    struct Case {
        std::vector<int32_t> counts;
        bool leftHanded;
        P expected;
    } cases[] = {
        {{5}, false, P{{0, 1, 2, 3}, {0, 3, 4}}},
        {{4}, true, P{{0, 3, 2, 1}}},
        {{5}, true, P{{0, 4, 3, 2}, {0, 2, 1}}},
        {{6}, false, P{{0, 1, 2, 3}, {0, 3, 4, 5}}},
        {{7}, false, P{{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6}}},
        // Faces of one and two corners give nothing but take their positions.
        {{1, 2, 3}, false, P{{3, 4, 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(pieces(c.counts, c.leftHanded), c.expected);

    // The pentagon splits into a quad and a triangle, hence 2 polygons and 4 + 3 = 7 corners. The
    // one-corner face adds no piece but still counts among the 5 + 1 face vertices.
    const MeshCounts n = countPieces({0, 1, 2, 3, 4, 9}, {5, 1});
    EXPECT_EQ(n.faceVertices, 6u);
    EXPECT_EQ(n.pointsUsed, 5u);  // the one-corner face's point 9 is not used by any corner
    EXPECT_EQ(n.polygons, 2u);
    EXPECT_EQ(n.corners, 7u);
}

// A shared point is written once per corner that uses it, so the five points grow to seven. The
// polygon indices can then simply count upwards, and a triangle fills its fourth slot by repeating
// its last index, as in 4 5 6 6.
TEST(UsdMesh, PentagonBecomesUnweldedQuadAndTriangleWithBoxFromOrigin) {
    Walk w(
        meshUsda("  point3f[] points = [(1,1,1), (2,1,1), (3,2,1), (2,3,1), (1,2,1)]\n"
                 "  int[] faceVertexCounts = [5]\n"
                 "  int[] faceVertexIndices = [0, 1, 2, 3, 4]\n"));
    w.run();
    Node mesh = w.scene.findNode("car_usd_M");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(w.childIds("car_usd_M_xf"), std::vector<std::string>{"car_usd_M"});
    EXPECT_EQ(bufferOf<uint32_t>(mesh["polygons"], 4),
              (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 6}));
    const std::vector<float> p = bufferOf<float>(firstStep(mesh, "points"), 3);
    // Seven corners of three floats. The check has to stop the test on a mismatch, because the
    // next one starts at float 12, just past the quad's four corners.
    ASSERT_EQ(p.size(), 21u);
    // Corners 4, 5, 6 are the triangle's points 0, 3, 4.
    EXPECT_EQ(std::vector<float>(p.begin() + 12, p.end()),
              (std::vector<float>{1, 1, 1, 2, 3, 1, 1, 2, 1}));
    // The smallest coordinates in the points are 1, 1, 1, yet the lower bound is the origin: the
    // box takes in the origin as well as the points. The upper bound is the plain maximum per
    // axis.
    EXPECT_EQ(mesh["bboxMin"].asPos3(), (Pos3{0, 0, 0}));
    EXPECT_EQ(mesh["bboxMax"].asPos3(), (Pos3{3, 3, 1}));
    // The prim has no normals, and the importer does not make any up.
    EXPECT_TRUE(bufferOf<float>(firstStep(mesh, "normals"), 3).empty());
}

TEST(UsdMesh, LeftHandedQuadTakesItsCornersBackwards) {
    Walk w(
        meshUsda("  uniform token orientation = \"leftHanded\"\n"
                 "  point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]\n"
                 "  int[] faceVertexCounts = [4]\n"
                 "  int[] faceVertexIndices = [0, 1, 2, 3]\n"));
    w.run();
    Node mesh = w.scene.findNode("car_usd_M");
    ASSERT_TRUE(mesh);
    // The reversal shows in the point data, since corners are unwelded: source points 0, 3, 2, 1
    // appear in that order.
    EXPECT_EQ(bufferOf<float>(firstStep(mesh, "points"), 3),
              (std::vector<float>{0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}));
}

// Index 7 lies outside the three points, so validation fails. The failure has to be logged, and no
// half-built mesh may be left in the scene or under the transform.
TEST(UsdMesh, InvalidTopologyCreatesNothing) {
    Walk w(
        meshUsda("  point3f[] points = [(0,0,0), (1,0,0), (1,1,0)]\n"
                 "  int[] faceVertexCounts = [3]\n"
                 "  int[] faceVertexIndices = [0, 1, 7]\n"));
    LogCapture log;
    w.run();
    EXPECT_TRUE(log.contains("USD: UsdGeomMesh::ValidateTopology failed: "));
    EXPECT_FALSE(w.scene.findNode("car_usd_M"));
    EXPECT_TRUE(w.childIds("car_usd_M_xf").empty());
}

// Two triangles over four points: F = 6, V = 4.
const char* kTwoTriangles =
    "  point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]\n"
    "  int[] faceVertexCounts = [3, 3]\n"
    "  int[] faceVertexIndices = [0, 1, 2, 0, 2, 3]\n";

// The number of flattened values decides how a set is read: 4 means one per point, 6 means one per
// face-vertex, and another count drops the set. In the first case the indices give (0,0), (1,1),
// (0,0), (1,1) for points 0 to 3. The corners use points 0, 1, 2, 0, 2, 3, so point 2 brings (0,0)
// and point 3 brings (1,1), although the primvar is labelled faceVarying.
TEST(UsdMesh, UvSetsFollowTheUsageRule) {
    struct Case {
        const char* primvars;
        std::vector<std::string> channels;
        std::vector<float> uvs;  // per corner, sets interleaved
    } cases[] = {
        // Indexed, flattened to 4 values: one per point.
        {"  texCoord2f[] primvars:st = [(0,0), (1,1)] (interpolation = \"faceVarying\")\n"
         "  int[] primvars:st:indices = [0, 1, 0, 1]\n",
         {"st"},
         {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}},
        // Flattened to 6: one per face-vertex.
        {"  texCoord2f[] primvars:st = [(0,0), (1,1)] (interpolation = \"faceVarying\")\n"
         "  int[] primvars:st:indices = [0, 1, 0, 1, 0, 1]\n",
         {"st"},
         {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}},
        // Too few values for either, and a constant primvar: no sets.
        {"  float2[] primvars:st = [(0,0), (1,1)] (interpolation = \"vertex\")\n"
         "  texCoord2f[] primvars:c = [(0,0), (1,1), (2,2), (3,3)] (interpolation = "
         "\"constant\")\n",
         {},
         {}},
        // Two sets interleaved per corner, named in order; a float3 set cannot be read as
        // pairs and is dropped.
        {"  float2[] primvars:a = [(0,0), (1,0), (2,0), (3,0)] (interpolation = \"vertex\")\n"
         "  float2[] primvars:b = [(0,5), (0,6), (0,7), (0,8)] (interpolation = \"vertex\")\n"
         "  float3[] primvars:c = [(0,0,0), (1,0,0), (2,0,0), (3,0,0)] (interpolation = "
         "\"vertex\")\n",
         {"a", "b"},
         {0, 0, 0, 5, 1, 0, 0, 6, 2, 0, 0, 7, 0, 0, 0, 5, 2, 0, 0, 7, 3, 0, 0, 8}},
    };
    for (const Case& c : cases) {
        Walk w(meshUsda(std::string(kTwoTriangles) + c.primvars));
        w.run();
        Node mesh = w.scene.findNode("car_usd_M");
        ASSERT_TRUE(mesh);
        std::vector<std::string> names;
        Input channels = mesh.input("channels");
        // The order of the channel names matters, because it is the only thing that tells which
        // pair in the interleaved data belongs to which set.
        for (uint64_t i = 0; i < channels.inputCount(); ++i)
            names.push_back(str(channels.input(i).asString()));
        EXPECT_EQ(names, c.channels) << c.primvars;
        // The buffer counts pairs, not corners: two sets over six corners make 12 pairs, or 24
        // floats. Corner 1 of the last case holds (1,0) from a, then (0,6) from b.
        EXPECT_EQ(bufferOf<float>(firstStep(mesh, "uvs"), 2), c.uvs) << c.primvars;
    }
}

// Four normals match the points and six match the face-vertices. Both are spread over the corners,
// so an accepted set ends up with six entries whichever way it was given. One normal per face or a
// single constant one leaves the buffer empty.
TEST(UsdMesh, NormalsAreUsedOnlyPerPointOrPerCorner) {
    struct Case {
        const char* normals;
        size_t count;
    } cases[] = {
        {"  normal3f[] normals = [(0,0,1), (0,0,1), (0,0,1), (0,0,1)] (interpolation = "
         "\"vertex\")\n",
         6},
        {"  normal3f[] primvars:normals = [(0,0,1), (0,0,1), (0,0,1), (0,0,1), (0,0,1), "
         "(0,0,1)] (interpolation = \"faceVarying\")\n",
         6},
        {"  normal3f[] normals = [(0,0,1), (0,0,1)] (interpolation = \"uniform\")\n", 0},
        // A rejected primvar does not fall back to the attribute.
        {"  normal3f[] primvars:normals = [(0,0,1)] (interpolation = \"constant\")\n"
         "  normal3f[] normals = [(0,0,1), (0,0,1), (0,0,1), (0,0,1)]\n",
         0},
    };
    for (const Case& c : cases) {
        Walk w(meshUsda(std::string(kTwoTriangles) + c.normals));
        w.run();
        Node mesh = w.scene.findNode("car_usd_M");
        ASSERT_TRUE(mesh);
        EXPECT_EQ(bufferOf<float>(firstStep(mesh, "normals"), 3).size(), c.count * 3) << c.normals;
    }
}

// The first block pins the values used when the prim says nothing about subdivision, the second
// those for authored attributes. A change to a default therefore shows up separately from a change
// to the mapping.
TEST(UsdMesh, SubdivisionAttributesMapOntoTheMeshInputs) {
    {
        Walk w(meshUsda(kTwoTriangles));
        w.run();
        Input sub = w.scene.findNode("car_usd_M").input("subdivision");
        EXPECT_EQ(str(sub.input("scheme").asString()), "catmark");
        EXPECT_EQ(str(sub.input("vtxBoundaryInterp").asString()), "edgesAndCorners");
        EXPECT_EQ(str(sub.input("triSubdiv").asString()), "catmark");
        EXPECT_EQ(str(sub.input("fvarLinearInterp").asString()), "cornersPlus1");
        EXPECT_EQ(sub.input("level").asInt(), -1);
        EXPECT_EQ(sub.input("iprLevel").asInt(), -1);
        // The subdivision node's memory limit, so that a level from the settings subdivides.
        EXPECT_EQ(sub.input("maxMemory").asInt(), 128);
    }
    {
        Walk w(meshUsda(std::string(kTwoTriangles) +
                        "  uniform token subdivisionScheme = \"none\"\n"
                        "  uniform token interpolateBoundary = \"edgeOnly\"\n"
                        "  uniform token triangleSubdivisionRule = \"smooth\"\n"
                        "  int korvel:subdivisionLevel = 2\n"));
        w.run();
        Input sub = w.scene.findNode("car_usd_M").input("subdivision");
        // The authored scheme is none, yet the input still reads catmark. The explicit level
        // arrives as it is, and iprLevel is 0 here instead of the -1 of a mesh without a level.
        EXPECT_EQ(str(sub.input("scheme").asString()), "catmark");
        EXPECT_EQ(sub.input("level").asInt(), 2);
        EXPECT_EQ(sub.input("iprLevel").asInt(), 0);
        EXPECT_EQ(str(sub.input("vtxBoundaryInterp").asString()), "edgesOnly");
        EXPECT_EQ(str(sub.input("triSubdiv").asString()), "smooth");
    }
}

// Four backslashes in the C++ literal leave two in the USD text, which its string syntax reads as
// one backslash followed by the letter n. The attribute thus holds no real line breaks, and its
// statements must still be told apart.
TEST(UsdMesh, ItsTextGivesSubdivisionDisplacementAndRenderFlags) {
    Walk w(meshUsda(std::string(kTwoTriangles) +
                    "  string korvel_ksa = \"subdivision sd:\\\\n  .level = 3;\\\\n"
                    "displacementMap dm:\\\\n  .height = 2;\\\\nrenderFlags rf:\\\\n"
                    "  .castShadows = false;\\\\n\"\n"));
    w.run();
    Node mesh = w.scene.findNode("car_usd_M");
    ASSERT_TRUE(mesh);
    // The three parsed nodes are attached in three ways: the subdivision node as an override
    // inside the mesh's subdivision input, the displacement through its named output, and the
    // render flags on the transform rather than on the mesh.
    EXPECT_EQ(str(mesh.input("subdivision").input("override").asNode().id()), "sd");
    EXPECT_EQ(str(mesh.input("displacement").output().node().id()), "dm");
    EXPECT_EQ(str(mesh.input("displacement").output().name()), "outDisplacement");
    EXPECT_EQ(str(w.scene.findNode("car_usd_M_xf").input("renderFlags").asNode().id()), "rf");
}

// Puts ready-made nodes in the walk's material table under the paths that the bindings resolve to,
// so it must be built before run(). The order of the names fixes the indices used below: 0 is
// Main, 1 is Red and 2 is Glow, which is an emitter instead of a surface material.
struct Materials {
    explicit Materials(Walk& w) {
        for (const char* name : {"Main", "Red", "Glow"}) {
            Node node = w.scene.createNode(name == std::string("Glow") ? "emitter" : "uber", name);
            w.context.materials.set(hl::String("car_usd/Scene/Looks/") + name, node);
            nodes.push_back(node);
        }
    }
    NodeVector nodes;
};

// The mesh's own binding goes to the transform's material input, the subsets to its materials
// array. R has no relationship but a token whose path starts with /Root, and it still has to find
// the Red registered below Scene.
TEST(UsdMesh, BindingsAndSubsetsBecomeTheTransformsMaterials) {
    Walk w(
        "#usda 1.0\n"
        "def Xform \"Scene\" {\n"
        "  def Scope \"Looks\" { def Material \"Main\" {} def Material \"Red\" {}\n"
        "    def Material \"Glow\" {} }\n"
        "  def Mesh \"M\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
        "    point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0), (0,2,0)]\n"
        "    int[] faceVertexCounts = [5, 3]\n"
        "    int[] faceVertexIndices = [0, 1, 2, 3, 4, 0, 1, 2]\n"
        "    rel material:binding = </Scene/Looks/Main>\n"
        "    uniform token subsetFamily:materialBind:familyType = \"partition\"\n"
        "    def GeomSubset \"P\" { uniform token elementType = \"point\"\n"
        "      uniform token familyName = \"materialBind\" int[] indices = [0]\n"
        "      rel material:binding = </Scene/Looks/Red> }\n"
        "    def GeomSubset \"R\" { uniform token elementType = \"face\"\n"
        "      uniform token familyName = \"materialBind\" int[] indices = [1, 5]\n"
        "      token sg:material:binding = \"/Root/Looks/Red\" }\n"
        "    def GeomSubset \"Same\" { uniform token elementType = \"face\"\n"
        "      uniform token familyName = \"materialBind\" int[] indices = [0]\n"
        "      rel material:binding = </Scene/Looks/Main> }\n"
        "    def GeomSubset \"Lit\" { uniform token elementType = \"face\"\n"
        "      uniform token familyName = \"materialBind\" int[] indices = [0]\n"
        "      rel material:binding = </Scene/Looks/Glow> }\n"
        "  }\n"
        "}\n");
    Materials m(w);
    LogCapture log;
    w.run();
    Node xf = w.scene.findNode("car_usd_Scene_M_xf");
    ASSERT_TRUE(xf);
    EXPECT_EQ(xf["material"].asNode(), m.nodes[0]);
    Input elements = xf.input("materials");
    // Four subsets give three elements: P selects points instead of faces and is left out, while
    // R, Same and Lit keep their order.
    ASSERT_EQ(elements.inputCount(), 3u);
    // Face 1 (the triangle) is polygon 2: the pentagon gave two; face 5 does not exist.
    EXPECT_EQ(elements.input(uint64_t(0)).input("material").asNode(), m.nodes[1]);
    EXPECT_EQ(bufferOf<uint32_t>(elements.input(uint64_t(0)).input("indices"), 1),
              std::vector<uint32_t>{2});
    // The main material's subset keeps its indices without a material.
    EXPECT_FALSE(elements.input(uint64_t(1)).input("material").asNode());
    EXPECT_EQ(bufferOf<uint32_t>(elements.input(uint64_t(1)).input("indices"), 1),
              (std::vector<uint32_t>{0, 1}));
    // An emitter cannot be assigned to a subset. Its element stays in the array without a
    // material, and the warning names the node and the subset.
    EXPECT_FALSE(elements.input(uint64_t(2)).input("material").asNode());
    EXPECT_TRUE(
        log.contains("USD: Skipping unsupported assignment of emitter 'Glow' to geom "
                     "subset 3 of 'car_usd/Scene/M'."));
}

// A two-corner face yields no piece, so no mesh node is made. The material still lands on the
// transform, which shows that binding does not depend on the mesh having been created.
TEST(UsdMesh, MeshWithoutPolygonsStillTakesItsMaterial) {
    Walk w(
        "#usda 1.0\n"
        "def Xform \"Scene\" {\n"
        "  def Scope \"Looks\" { def Material \"Main\" {} }\n"
        "  def Mesh \"M\" { point3f[] points = [(0,0,0), (1,0,0)]\n"
        "    int[] faceVertexCounts = [2] int[] faceVertexIndices = [0, 1]\n"
        "    rel material:binding = </Scene/Looks/Main> }\n"
        "}\n");
    Materials m(w);
    w.run();
    EXPECT_FALSE(w.scene.findNode("car_usd_Scene_M"));
    EXPECT_EQ(w.scene.findNode("car_usd_Scene_M_xf")["material"].asNode(), m.nodes[0]);
}

// Looks comes after the mesh in the text, so the walk reaches the subset before it has visited B.
// The material must be read at that moment, or the element would stay without one.
TEST(UsdMesh, SubsetMaterialsAreReadWhenTheMeshMeetsThem) {
    const std::string surface =
        " { def Shader \"S\" { uniform token info:id = \"UsdPreviewSurface\" } }\n";
    Walk w("#usda 1.0\ndef Mesh \"M\" {\n" + std::string(kTwoTriangles) +
           "  def GeomSubset \"S\" { uniform token elementType = \"face\"\n"
           "    uniform token familyName = \"materialBind\" int[] indices = [1]\n"
           "    rel material:binding = </Looks/B> }\n}\n"
           "def Scope \"Looks\" { def Material \"B\"" +
           surface + "}\n");
    w.run();
    const auto* entry = w.context.materials.find(hl::String("car_usd/Looks/B"));
    ASSERT_TRUE(entry && entry->value);
    Input elements = w.scene.findNode("car_usd_M_xf").input("materials");
    ASSERT_EQ(elements.inputCount(), 1u);
    // The element and the table hold the same node after the whole walk, so the later visit to B
    // has not put another node in its place.
    EXPECT_EQ(elements.input(uint64_t(0)).input("material").asNode(), entry->value);
}

// Stands in for the optimiser and records what it sees. The hook is set as a plain function
// address and cannot carry state, so the records are static; they last for the whole process and
// are not cleared between uses.
struct HookCalls {
    static bool optimize(interfaces::INode* node) {
        Node mesh(node);
        names.push_back(str(mesh.name()));
        subdivisionSeen.push_back(mesh.hasInput(hl::String("subdivision")));
        // False reports a failed optimisation, which leads to the logged message and the untouched
        // mesh checked below.
        return false;
    }
    static inline std::vector<std::string> names;
    static inline std::vector<bool> subdivisionSeen;
};

TEST(UsdMesh, OptimiseHookRunsOncePerMeshBeforeSubdivision) {
    Walk w("#usda 1.0\ndef Mesh \"A\" {\n" + std::string(kTwoTriangles) + "}\ndef Mesh \"B\" {\n" +
           kTwoTriangles + "}\n");
    w.context.optimizeMesh = &HookCalls::optimize;
    LogCapture log;
    w.run();
    EXPECT_EQ(HookCalls::names, (std::vector<std::string>{"car_usd_A", "car_usd_B"}));
    // Both entries are false because the subdivision input must not exist yet when the hook runs.
    // Writing it earlier would turn them true.
    EXPECT_EQ(HookCalls::subdivisionSeen, (std::vector<bool>{false, false}));
    EXPECT_TRUE(log.contains("USD: Failed to optimize mesh car_usd/A"));
    // A failed optimisation keeps the mesh as written.
    EXPECT_EQ(bufferOf<uint32_t>(w.scene.findNode("car_usd_B")["polygons"], 4).size(), 8u);
}

}  // namespace
}  // namespace korvel_usd_import_test
