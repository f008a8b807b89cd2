#include <assimp/scene.h>

#include <array>
#include <cmath>
#include <filesystem>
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

// Normals made for a file without them keep the edges where faces meet at 90 degrees hard (each
// face of a roof, back wall and floor keeps its own normal) and smooth a sphere, even one as
// coarse as an icosahedron: every corner of it gets the direction from the centre.
TEST_F(ImportTest, GeneratedNormalsKeepRightAnglesHardAndSmoothASphere) {
    const std::string dir = tempFolder("generated_normals");
    writeText(dir + "/corner.obj",
              "v -2 4 -2\nv 2 4 -2\nv 2 4 2\nv -2 4 2\nv -2 0 -2\nv 2 0 -2\nv -2 0 2\n"
              "v 2 0 2\nf 1 2 3 4\nf 5 6 2 1\nf 5 7 8 6\n");
    writeText(dir + "/ico.obj", icosahedronObj());
    for (const std::string name : {"corner.obj", "ico.obj"}) {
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
        const bool sphere = name == "ico.obj";
        const std::vector<Poly> faces = polygonsOf(meshes[0]);
        ASSERT_EQ(faces.size(), sphere ? 20u : 3u);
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
            for (const uint32_t k : {f.a, f.b, f.c, f.d}) {
                const float *nk = &n[k * 3], *pk = &p[k * 3];
                const double radius = std::sqrt(pk[0] * pk[0] + pk[1] * pk[1] + pk[2] * pk[2]);
                for (int i = 0; i < 3; ++i) {
                    const double expected = sphere ? pk[i] / radius : face[i];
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
    Node root;
    AssimpImportContext context(hl::String(file.c_str()), scene, &root, nullptr, true);
    context.optimizeMeshes = nullptr;
    ASSERT_EQ(context.read(), 0);
    size_t faces = 0;
    for (const Node& mesh : scene.nodes(hl::String("mesh"))) faces += polygonsOf(mesh).size();
    // The points and lines ask for the triangulation pass, which splits the six quads.
    EXPECT_EQ(faces, 12u);
    EXPECT_FALSE(log.contains("non-tri/quad"));
}

}  // namespace
}  // namespace korvel_import_test
