#include <assimp/scene.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "import_test_util.h"
#include "korvel_sdk/importers/import_builders.h"

namespace korvel_import_test {
namespace {

struct Poly {
    uint32_t a, b, c, d;
};

std::vector<Poly> polygonsOf(const Node& mesh) {
    const hl::BufRef buf = mesh["polygons"].asBuffer(false, nullptr);
    const auto* p = static_cast<const Poly*>(buf.ptr);
    return std::vector<Poly>(p, p + buf.count);
}

/// Imports the file into the scene, merged and without the engine's mesh optimisation, which may
/// weld vertices; the driver's result.
int importAlone(Scene& into, const std::string& file) {
    Node root;
    AssimpImportContext context(hl::String(file.c_str()), into, &root, nullptr, true);
    context.optimizeMeshes = nullptr;
    return context.read();
}

/// A mesh of `faces` faces with the given corner count over `vertices` vertices (corner k of
/// face f is vertex (f + k) % vertices), normals included unless told otherwise.
aiMesh* makeMesh(const char* name, unsigned vertices, unsigned faces, unsigned corners,
                 unsigned primitiveTypes = aiPrimitiveType_TRIANGLE, bool normals = true) {
    auto* mesh = new aiMesh;
    mesh->mName = aiString(name);
    mesh->mPrimitiveTypes = primitiveTypes;
    mesh->mNumVertices = vertices;
    mesh->mVertices = vertices ? new aiVector3D[vertices] : nullptr;
    for (unsigned v = 0; v < vertices; ++v) mesh->mVertices[v] = aiVector3D(float(v), 0, 0);
    if (normals && vertices) {
        mesh->mNormals = new aiVector3D[vertices];
        for (unsigned v = 0; v < vertices; ++v) mesh->mNormals[v] = aiVector3D(0, 0, 1);
    }
    mesh->mNumFaces = faces;
    mesh->mFaces = faces ? new aiFace[faces] : nullptr;
    for (unsigned f = 0; f < faces; ++f) {
        mesh->mFaces[f].mNumIndices = corners;
        mesh->mFaces[f].mIndices = new unsigned[corners];
        for (unsigned k = 0; k < corners; ++k)
            mesh->mFaces[f].mIndices[k] = vertices ? (f + k) % vertices : 0;
    }
    return mesh;
}

aiNode* makeNode(const char* name, aiNode* parent, std::vector<unsigned> meshes) {
    auto* node = new aiNode(name);
    node->mNumMeshes = unsigned(meshes.size());
    if (!meshes.empty()) {
        node->mMeshes = new unsigned[meshes.size()];
        for (size_t k = 0; k < meshes.size(); ++k) node->mMeshes[k] = meshes[k];
    }
    if (parent) parent->addChildren(1, &node);
    return node;
}

void setMeshes(aiScene& s, std::vector<aiMesh*> meshes) {
    s.mNumMeshes = unsigned(meshes.size());
    s.mMeshes = new aiMesh*[meshes.size()];
    for (size_t k = 0; k < meshes.size(); ++k) s.mMeshes[k] = meshes[k];
}

struct Recorder : SceneProgress {
    std::vector<std::string> texts;
    std::vector<double> fractions;
    void onProgress(hl::String text, double fraction) override {
        texts.push_back(text.buf());
        fractions.push_back(fraction);
    }
};

/// Runs the check, mesh and instance passes on an in-memory scene.
struct PassTest : ImportTest {
    Node root;
    Recorder recorder;
    std::unique_ptr<AssimpImportContext> context;
    void run(const aiScene& s) {
        context = std::make_unique<AssimpImportContext>(hl::String("/mem/model.obj"), scene, &root,
                                                        &recorder, true);
        context->aiScene = &s;
        context->model = scene.createNode("xform", "model");
        context->cameras = scene.createNode("xform", "cameras");
        context->analyzeNode(s.mRootNode);
        context->readMeshes(s.mRootNode);
        uint64_t counter = 0;
        context->readInstances(s.mRootNode, context->model, &counter);
    }
};

TEST(CheckAiMesh, RefusesWhatTheMeshPassCannotRead) {
    struct Case {
        aiMesh* mesh;
        const char* reason;
    } const cases[] = {
        {nullptr, "Mesh is null."},
        {makeMesh("m", 3, 1, 3, aiPrimitiveType_LINE), "Mesh 'm' is something other than a mesh"},
        {makeMesh("m", 3, 0, 3), "Mesh 'm' has no faces"},
        {makeMesh("m", 0, 1, 3), "Mesh 'm' has no vertices"},
        {makeMesh("m", 3, 1, 3, aiPrimitiveType_TRIANGLE, false), "Mesh 'm' has no normals"},
        {makeMesh("m", 5, 1, 5, aiPrimitiveType_POLYGON), "Mesh 'm' contains non-tri/quad ngons"},
        {makeMesh("m", 4, 2, 2, aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE),
         "Mesh 'm' contains non-tri/quad ngons"},
        {makeMesh("m", 4, 1, 4, aiPrimitiveType_POLYGON), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(importers::checkAiMesh(c.mesh, hl::String("m"))), c.reason);
        delete c.mesh;
    }
    // An index past the vertices is refused rather than read.
    aiMesh* bad = makeMesh("m", 3, 1, 3);
    bad->mFaces[0].mIndices[2] = 3;
    EXPECT_EQ(str(importers::checkAiMesh(bad, hl::String("m"))),
              "Mesh 'm' has face indices out of range");
    delete bad;
}

TEST_F(ImportTest, FacesBecomeQuadsOrTrianglesWithTheThirdIndexRepeated) {
    LogCapture quiet;
    struct Case {
        const char* file;
        size_t triangles, quads;
    } const cases[] = {{"ngons.obj", 6, 0}, {"tri_quad.obj", 1, 1}};
    for (const Case& c : cases) {
        Scene s;
        ASSERT_TRUE(s.loadDefs(""));
        Node root;
        AssimpImportContext context(hl::String(fixture(c.file).c_str()), s, &root, nullptr, true);
        context.optimizeMeshes = nullptr;
        ASSERT_EQ(context.read(), 0) << c.file;
        const NodeVector meshes = s.nodes(hl::String("mesh"));
        ASSERT_EQ(meshes.size(), 1u) << c.file;
        size_t triangles = 0, quads = 0;
        for (const Poly& p : polygonsOf(meshes[0])) {
            EXPECT_TRUE(p.a != p.b && p.b != p.c && p.a != p.c) << c.file;
            if (p.d == p.c)
                ++triangles;
            else
                ++quads;
        }
        EXPECT_EQ(triangles, c.triangles) << c.file;
        EXPECT_EQ(quads, c.quads) << c.file;
    }
}

TEST_F(ImportTest, MeshBuffersAndTheBoxThatHoldsTheOrigin) {
    LogCapture quiet;
    Node root;
    AssimpImportContext context(hl::String(fixture("tri_quad.obj").c_str()), scene, &root, nullptr,
                                true);
    context.optimizeMeshes = nullptr;
    ASSERT_EQ(context.read(), 0);
    const NodeVector meshes = scene.nodes(hl::String("mesh"));
    ASSERT_EQ(meshes.size(), 1u);
    const Node mesh = meshes[0];
    const hl::BufRef points = importers::firstStep(mesh, "points").asBuffer(false, nullptr);
    EXPECT_EQ(points.count, 7u);  // Assimp's OBJ reader gives every face its own corners
    EXPECT_EQ(points.type, hl::DataType::Pos3f);
    EXPECT_EQ(importers::firstStep(mesh, "normals").asBuffer(false, nullptr).count, 7u);
    EXPECT_EQ(importers::firstStep(mesh, "uvs").asBuffer(false, nullptr).count, 0u);
    const Pos3 lo = mesh["bboxMin"].asPos3(false, nullptr);
    const Pos3 hi = mesh["bboxMax"].asPos3(false, nullptr);
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(hi.x, 10);
    EXPECT_EQ(hi.z, 1);
    EXPECT_EQ(str(mesh.displayName()), "defaultobject");
}

TEST_F(PassTest, OneMeshUnderEveryNodeThatUsesIt) {
    aiScene s;
    setMeshes(s, {makeMesh("shared", 3, 1, 3)});
    s.mRootNode = makeNode("root", nullptr, {});
    for (const char* name : {"a", "b", "c"}) {
        aiNode* n = makeNode(name, s.mRootNode, {0});
        n->mTransformation = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(), aiVector3D(3, 4, 5));
    }
    run(s);
    const NodeVector meshes = scene.nodes(hl::String("mesh"));
    ASSERT_EQ(meshes.size(), 1u);
    const NodeVector xforms = context->model.children(0);
    ASSERT_EQ(xforms.size(), 3u);
    for (uint64_t k = 0; k < xforms.size(); ++k) {
        EXPECT_GE(meshes[0].indexIn(xforms[k]), 0);
        const Mat4 m = importers::firstStep(xforms[k], "xform").asMat4(false, nullptr);
        EXPECT_EQ(m(3, 0), 3);  // Assimp's column-vector matrix, transposed
        EXPECT_EQ(m(3, 2), 5);
    }
}

TEST_F(PassTest, SeveralMeshesOfANodeGetAnXformEach) {
    aiScene s;
    setMeshes(s, {makeMesh("m0", 3, 1, 3), makeMesh("m1", 3, 1, 3), makeMesh("m2", 3, 1, 3),
                  makeMesh("m3", 3, 1, 3)});
    // Mesh k wears material "look" k.
    s.mNumMaterials = 4;
    s.mMaterials = new aiMaterial*[4];
    for (unsigned k = 0; k < 4; ++k) {
        s.mMaterials[k] = new aiMaterial;
        const aiString name(("look" + std::to_string(k)).c_str());
        s.mMaterials[k]->AddProperty(&name, AI_MATKEY_NAME);
        s.mMeshes[k]->mMaterialIndex = k;
    }
    s.mRootNode = makeNode("root", nullptr, {3});
    makeNode("trio", s.mRootNode, {0, 1, 2});
    run(s);
    auto lookOf = [](const Node& xform) {
        return str(xform["material"].asNode(false, nullptr).displayName());
    };
    const NodeVector top = context->model.children(0);
    // The root's single mesh hangs under the model container itself, which wears its material.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(lookOf(context->model), "look3");
    Node trio = top[0].isTypeOf("mesh") ? top[1] : top[0];
    EXPECT_EQ(str(trio.displayName()), "trio");
    const NodeVector subs = trio.children(0);
    ASSERT_EQ(subs.size(), 3u);
    for (uint64_t j = 0; j < 3; ++j) {
        EXPECT_EQ(str(subs[j].id()), str(trio.id()) + std::to_string(j));
        EXPECT_EQ(str(subs[j].displayName()), "trio" + std::to_string(j));
        ASSERT_EQ(subs[j].children(0).size(), 1u);
        EXPECT_EQ(str(subs[j].children(0)[0].displayName()), "m" + std::to_string(j));
        EXPECT_EQ(lookOf(subs[j]), "look" + std::to_string(j));
    }
}

TEST_F(PassTest, RejectedMeshesAreWarnedAndLeftOut) {
    aiScene s;
    setMeshes(s, {makeMesh("good", 3, 1, 3),
                  makeMesh("lines", 4, 2, 2, aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE)});
    s.mRootNode = makeNode("root", nullptr, {});
    makeNode("a", s.mRootNode, {0, 1});
    LogCapture log;
    run(s);
    EXPECT_TRUE(log.contains("Mesh 'lines' contains non-tri/quad ngons, skipping it."));
    EXPECT_EQ(scene.nodes(hl::String("mesh")).size(), 1u);
    EXPECT_EQ(context->validMeshCount, 1u);
}

TEST_F(PassTest, ProgressEveryTenthMeshOfANode) {
    aiScene s;
    std::vector<aiMesh*> meshes;
    std::vector<unsigned> indices;
    for (unsigned k = 0; k < 25; ++k) {
        meshes.push_back(makeMesh(("m" + std::to_string(k)).c_str(), 3 + k, 1, 3));
        indices.push_back(k);
    }
    setMeshes(s, meshes);
    s.mRootNode = makeNode("root", nullptr, {});
    makeNode("many", s.mRootNode, indices);
    run(s);
    std::vector<double> meshFractions;
    for (size_t k = 0; k < recorder.texts.size(); ++k)
        if (recorder.texts[k].rfind("Mesh: ", 0) == 0) {
            EXPECT_NE(recorder.texts[k].find(" of 25"), std::string::npos);
            meshFractions.push_back(recorder.fractions[k]);
        }
    EXPECT_EQ(meshFractions, (std::vector<double>{1.0 / 25, 11.0 / 25, 21.0 / 25}));
}

// An icosahedron, the coarsest closed solid whose faces all meet as a sphere's do, as OBJ text
// without normals: its 20 faces are the triples of vertices 2 apart, turned outward.
std::string icosahedronObj() {
    const double g = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> v;
    for (const double a : {-1.0, 1.0})
        for (const double b : {-g, g}) {
            v.push_back({0, a, b});
            v.push_back({a, b, 0});
            v.push_back({b, 0, a});
        }
    auto sub = [&](int i, int j) {
        return std::array<double, 3>{v[i][0] - v[j][0], v[i][1] - v[j][1], v[i][2] - v[j][2]};
    };
    auto edge = [&](int i, int j) {
        const auto d = sub(i, j);
        return std::fabs(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - 4) < 1e-9;
    };
    std::string text;
    for (const auto& p : v)
        text += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                std::to_string(p[2]) + "\n";
    for (int i = 0; i < 12; ++i)
        for (int j = i + 1; j < 12; ++j)
            for (int k = j + 1; k < 12; ++k) {
                if (!edge(i, j) || !edge(j, k) || !edge(i, k)) continue;
                const auto a = sub(j, i), b = sub(k, i);
                const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]};
                const bool outward = n[0] * v[i][0] + n[1] * v[i][1] + n[2] * v[i][2] > 0;
                text += "f " + std::to_string(i + 1) + " " + std::to_string((outward ? j : k) + 1) +
                        " " + std::to_string((outward ? k : j) + 1) + "\n";
            }
    return text;
}

// A closed hexagonal prism around the z axis (radius 1, height 2) without normals: its sides
// meet at 60 degrees, its caps meet the sides at 90.
std::string prismObj() {
    std::string text;
    for (const int z : {-1, 1})
        for (int k = 0; k < 6; ++k)
            text += "v " + std::to_string(std::cos(k * M_PI / 3)) + " " +
                    std::to_string(std::sin(k * M_PI / 3)) + " " + std::to_string(z) + "\n";
    for (int k = 0; k < 6; ++k) {
        const int a = k + 1, b = (k + 1) % 6 + 1;
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(b + 6) +
                " " + std::to_string(a + 6) + "\n";
    }
    return text + "f 6 5 4 3 2 1\nf 7 8 9 10 11 12\n";
}

// Normals made for a file without them keep the edges where faces meet at 90 degrees hard (each
// face of a roof, back wall and floor keeps its own normal, as a prism's caps do) and smooth a
// sphere, even one as coarse as an icosahedron (every corner of it gets the direction from the
// centre), and the 60 degree edges of a hexagonal prism's sides (a side corner gets the
// horizontal direction from the axis).
TEST_F(ImportTest, GeneratedNormalsKeepRightAnglesHardAndSmoothASphere) {
    const std::string dir = tempFolder("generated_normals");
    writeText(dir + "/corner.obj",
              "v -2 4 -2\nv 2 4 -2\nv 2 4 2\nv -2 4 2\nv -2 0 -2\nv 2 0 -2\nv -2 0 2\n"
              "v 2 0 2\nf 1 2 3 4\nf 5 6 2 1\nf 5 7 8 6\n");
    writeText(dir + "/ico.obj", icosahedronObj());
    writeText(dir + "/prism.obj", prismObj());
    for (const std::string name : {"corner.obj", "ico.obj", "prism.obj"}) {
        SCOPED_TRACE(name);
        Scene own;
        ASSERT_TRUE(own.loadDefs(""));
        LogCapture quiet;
        Node root;
        AssimpImportContext context(hl::String((dir + "/" + name).c_str()), own, &root, nullptr,
                                    true);
        context.optimizeMeshes = nullptr;
        ASSERT_EQ(context.read(), 0);
        const NodeVector meshes = own.nodes(hl::String("mesh"));
        ASSERT_EQ(meshes.size(), 1u);
        const hl::BufRef points =
            importers::firstStep(meshes[0], "points").asBuffer(false, nullptr);
        const hl::BufRef normals =
            importers::firstStep(meshes[0], "normals").asBuffer(false, nullptr);
        ASSERT_EQ(normals.count, points.count);
        const float* p = static_cast<const float*>(points.ptr);
        const float* n = static_cast<const float*>(normals.ptr);
        const bool sphere = name == "ico.obj", prism = name == "prism.obj";
        const std::vector<Poly> faces = polygonsOf(meshes[0]);
        // The prism's hexagons send every face through the triangulation: 12 + 8 triangles.
        ASSERT_EQ(faces.size(), sphere || prism ? 20u : 3u);
        for (const Poly& f : faces) {
            // The face's own normal, from its first three corners.
            const float *a = &p[f.a * 3], *b = &p[f.b * 3], *c = &p[f.c * 3];
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                              u[0] * w[1] - u[1] * w[0]};
            const double length =
                std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
            for (double& x : face) x /= length;
            const bool side = prism && std::fabs(face[2]) < 0.5;
            for (const uint32_t k : {f.a, f.b, f.c, f.d}) {
                const float *nk = &n[k * 3], *pk = &p[k * 3];
                const double radius = std::sqrt(pk[0] * pk[0] + pk[1] * pk[1] + pk[2] * pk[2]);
                const double axial = std::sqrt(pk[0] * pk[0] + pk[1] * pk[1]);
                for (int i = 0; i < 3; ++i) {
                    const double expected = sphere ? pk[i] / radius
                                            : side ? (i < 2 ? pk[i] / axial : 0.0)
                                                   : face[i];
                    EXPECT_NEAR(nk[i], expected, 1e-5) << "corner " << k << ", axis " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvel_import_test

namespace korvel_import_test {
namespace {

// Triangles and quads beside points and lines import; only the points and lines are left out,
// and the warning counts what is kept and what is skipped.
TEST_F(PassTest, PointsAndLinesBesideFacesAreSkippedNotTheMesh) {
    aiScene s;
    aiMesh* mixed = makeMesh(
        "mixed", 4, 4, 3, aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE | aiPrimitiveType_POINT);
    mixed->mFaces[1].mNumIndices = 2;
    mixed->mFaces[2].mNumIndices = 1;
    setMeshes(s, {mixed});
    s.mRootNode = makeNode("root", nullptr, {0});
    LogCapture log;
    run(s);
    EXPECT_TRUE(
        log.contains("Mesh 'mixed' keeps its 2 triangles and quads, skipping its 1 points "
                     "and 1 lines."));
    const NodeVector meshes = scene.nodes(hl::String("mesh"));
    ASSERT_EQ(meshes.size(), 1u);
    const std::vector<Poly> polygons = polygonsOf(meshes[0]);
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[0].a, 0u);  // faces 0 and 3 of the file
    EXPECT_EQ(polygons[1].a, 3u);
}

TEST_F(ImportTest, TheMixedObjKeepsItsFaces) {
    const std::string file = model("OBJ") + "/testmixed.obj";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
    LogCapture log;
    ASSERT_EQ(importAlone(scene, file), 0);
    size_t faces = 0;
    for (const Node& mesh : scene.nodes(hl::String("mesh"))) faces += polygonsOf(mesh).size();
    // The points and lines ask for the triangulation pass, which splits the six quads.
    EXPECT_EQ(faces, 12u);
    EXPECT_FALSE(log.contains("non-tri/quad"));
}

/// A UV sphere of radius 1 about the origin, y up, written as the room program writes its own:
/// each quad split as (a, b, d) and (a, d, c), so that one triangle of each quad at a pole has
/// no area; the south pole's points differ by sin(pi) rounding noise, as they do there.
std::string uvSphereObj(int columns, int rows) {
    std::ostringstream out;
    for (int row = 0; row <= rows; ++row) {
        const double theta = M_PI * row / rows;
        for (int col = 0; col < columns; ++col) {
            const double phi = 2 * M_PI * col / columns;
            out << "v " << float(std::sin(theta) * std::cos(phi)) << ' '
                << float(std::cos(theta)) << ' ' << float(std::sin(theta) * std::sin(phi))
                << '\n';
        }
    }
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < columns; ++col) {
            const int a = row * columns + col + 1, b = row * columns + (col + 1) % columns + 1;
            const int c = a + columns, d = b + columns;
            out << "f " << a << ' ' << b << ' ' << d << "\nf " << a << ' ' << d << ' ' << c
                << '\n';
        }
    return out.str();
}

// Every corner of a UV sphere without file normals gets a finite unit normal near the direction
// from the centre, the corners of the area-less pole triangles too (exactly the axis at the
// poles), and nothing needs repairing: the import logs no warning. Two sizes, since the pole
// triangles get thinner with the columns.
TEST_F(ImportTest, GeneratedNormalsAreWholeAtDegeneratePoleTriangles) {
    const std::string dir = tempFolder("pole_normals");
    for (const int columns : {32, 128}) {
        SCOPED_TRACE(columns);
        const int rows = columns / 2;
        const std::string file = dir + "/sphere" + std::to_string(columns) + ".obj";
        writeText(file, uvSphereObj(columns, rows));
        Scene own;
        ASSERT_TRUE(own.loadDefs(""));
        LogCapture log;
        ASSERT_EQ(importAlone(own, file), 0);
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        const NodeVector meshes = own.nodes(hl::String("mesh"));
        ASSERT_EQ(meshes.size(), 1u);
        const hl::BufRef points = importers::firstStep(meshes[0], "points").asBuffer(false, nullptr);
        const hl::BufRef normals =
            importers::firstStep(meshes[0], "normals").asBuffer(false, nullptr);
        const float* p = static_cast<const float*>(points.ptr);
        const float* n = static_cast<const float*>(normals.ptr);
        // A corner's faces all touch the facets next to it, so its normal is within one facet
        // diagonal of the direction from the centre.
        const double step = M_PI / rows, facet = std::sqrt(2.0) * step;
        size_t poles = 0;
        for (const Poly& f : polygonsOf(meshes[0]))
            for (const uint32_t k : {f.a, f.b, f.c}) {
                const float *nk = &n[k * 3], *pk = &p[k * 3];
                const double len = std::sqrt(double(nk[0]) * nk[0] + double(nk[1]) * nk[1] +
                                             double(nk[2]) * nk[2]);
                ASSERT_TRUE(std::isfinite(len)) << "corner " << k;
                EXPECT_NEAR(len, 1.0, 1e-5) << "corner " << k;
                const double r = std::sqrt(double(pk[0]) * pk[0] + double(pk[1]) * pk[1] +
                                           double(pk[2]) * pk[2]);
                const double cosine = (nk[0] * pk[0] + nk[1] * pk[1] + nk[2] * pk[2]) / (len * r);
                EXPECT_GE(cosine, std::cos(facet)) << "corner " << k;
                if (std::fabs(pk[1]) == 1.0f) {
                    ++poles;
                    EXPECT_NEAR(nk[1], pk[1], 1e-5) << "pole corner " << k;
                }
            }
        EXPECT_EQ(poles, size_t(columns) * 6);  // three corners of each pole quad's two triangles
    }
}

// The apex of a steep cone of 1,200 segments gathers 1,200 corners whose faces point all round,
// too many to smooth one by one: each apex corner still gets a unit normal close to its own
// face's. Smoothed over the faces within the crease angle, the mean leans less than 6 degrees
// from it; a corner may share the normal of one whose face points into the same cell of the
// importer's direction grid, at most 14 degrees away (a quarter of a cube face's tangent).
TEST_F(ImportTest, GeneratedNormalsAtACrowdedApexFollowTheirOwnFaces) {
    const int segments = 1200;
    std::ostringstream obj;
    obj << "v 0 0 1\n";
    for (int k = 0; k < segments; ++k)
        obj << "v " << 0.2 * std::cos(2 * M_PI * k / segments) << ' '
            << 0.2 * std::sin(2 * M_PI * k / segments) << " 0\n";
    for (int k = 0; k < segments; ++k)
        obj << "f 1 " << k + 2 << ' ' << (k + 1) % segments + 2 << '\n';
    const std::string file = tempFolder("crowded_apex") + "/cone.obj";
    writeText(file, obj.str());
    LogCapture quiet;
    ASSERT_EQ(importAlone(scene, file), 0);
    const NodeVector meshes = scene.nodes(hl::String("mesh"));
    ASSERT_EQ(meshes.size(), 1u);
    const float* p = static_cast<const float*>(
        importers::firstStep(meshes[0], "points").asBuffer(false, nullptr).ptr);
    const float* n = static_cast<const float*>(
        importers::firstStep(meshes[0], "normals").asBuffer(false, nullptr).ptr);
    size_t apex = 0;
    for (const Poly& f : polygonsOf(meshes[0])) {
        const float *a = &p[f.a * 3], *b = &p[f.b * 3], *c = &p[f.c * 3];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                          u[0] * w[1] - u[1] * w[0]};
        const double l = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
        for (const uint32_t k : {f.a, f.b, f.c}) {
            if (p[k * 3 + 2] != 1.0f) continue;
            ++apex;
            const float* nk = &n[k * 3];
            const double len = std::sqrt(double(nk[0]) * nk[0] + double(nk[1]) * nk[1] +
                                         double(nk[2]) * nk[2]);
            EXPECT_NEAR(len, 1.0, 1e-5) << "corner " << k;
            const double cosine = (nk[0] * face[0] + nk[1] * face[1] + nk[2] * face[2]) / (l * len);
            EXPECT_GE(cosine, std::cos((6 + 14) * M_PI / 180)) << "corner " << k;
        }
    }
    EXPECT_EQ(apex, size_t(segments));
}

/// A polygon of `corners` corners in the z = 0 plane: a regular one of radius 1, or a star whose
/// corners alternate between radius 1 and 0.9; and beside it a pentagon, which sends the file
/// through Assimp's triangulation.
std::string polygonObj(unsigned corners, bool star) {
    std::string text;
    text.reserve(size_t(corners) * 40);
    char line[96];
    for (unsigned k = 0; k < corners; ++k) {
        const double a = 2 * M_PI * k / corners, r = star && (k & 1) ? 0.9 : 1.0;
        std::snprintf(line, sizeof line, "v %.9f %.9f 0\n", r * std::cos(a), r * std::sin(a));
        text += line;
    }
    text += "o big\nf";
    for (unsigned k = 1; k <= corners; ++k) text += " " + std::to_string(k);
    return text + "\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0.5 1.5 1\nv 0 1 1\no small\nf -5 -4 -3 -2 -1\n";
}

// Faces beyond the corners that Assimp's triangulation takes in reasonable time: a convex one
// becomes a fan that covers exactly its area, any other is left out with a warning that names
// it and its size; a face at the bound is still triangulated by Assimp. The pentagon beside the
// large face is imported in every case.
TEST_F(ImportTest, FacesTooLargeToClipAreFannedWhenConvexOrLeftOut) {
    const std::string dir = tempFolder("large_faces");
    const unsigned bound = importers::kMaxClippedCorners;
    struct Case {
        unsigned corners;
        bool star;
        bool kept;
    } const cases[] = {{bound, true, true}, {bound + 1, true, false}, {10000, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corners);
        const std::string file = dir + "/face" + std::to_string(c.corners) + ".obj";
        writeText(file, polygonObj(c.corners, c.star));
        Scene own;
        ASSERT_TRUE(own.loadDefs(""));
        LogCapture log;
        ASSERT_EQ(importAlone(own, file), 0);
        const std::string refusal = "Mesh 'big': face 0 has " + std::to_string(c.corners) +
                                    " corners and is not convex";
        EXPECT_EQ(log.contains(refusal), !c.kept);
        const NodeVector meshes = own.nodes(hl::String("mesh"));
        ASSERT_EQ(meshes.size(), c.kept ? 2u : 1u);
        double area = 0;
        size_t triangles = 0, small = 0;
        for (const Node& mesh : meshes) {
            const std::vector<Poly> faces = polygonsOf(mesh);
            if (faces.size() == 3) {
                ++small;
                continue;
            }
            const float* p = static_cast<const float*>(
                importers::firstStep(mesh, "points").asBuffer(false, nullptr).ptr);
            for (const Poly& f : faces) {
                EXPECT_EQ(f.c, f.d);
                ++triangles;
                const float *a = &p[f.a * 3], *b = &p[f.b * 3], *d = &p[f.c * 3];
                area += 0.5 * ((double(b[0]) - a[0]) * (double(d[1]) - a[1]) -
                               (double(b[1]) - a[1]) * (double(d[0]) - a[0]));
            }
        }
        EXPECT_EQ(small, 1u);
        if (!c.kept) continue;
        EXPECT_EQ(triangles, c.corners - 2);
        // Half the corners on the inner radius: the star's area is n/2 sin(2 pi / n) 0.9.
        const double expected = c.corners / 2.0 * std::sin(2 * M_PI / c.corners) * (c.star ? 0.9 : 1.0);
        EXPECT_NEAR(area, expected, 1e-4);
    }
}

// A face of a million corners (a star, so no fan serves) is left out at once with one line that
// names it and its size, and the rest of the file is imported.
TEST_F(ImportTest, AMillionCornerFaceEndsTheImport) {
    const std::string file = tempFolder("million_corners") + "/face.obj";
    writeText(file, polygonObj(1000000, true));
    LogCapture log;
    ASSERT_EQ(importAlone(scene, file), 0);
    EXPECT_TRUE(log.contains("Mesh 'big': face 0 has 1000000 corners and is not convex"));
    EXPECT_FALSE(log.contains("Mesh 'big' has no faces"));  // one line says it all
    const NodeVector meshes = scene.nodes(hl::String("mesh"));
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(polygonsOf(meshes[0]).size(), 3u);
}

}  // namespace
}  // namespace korvel_import_test
