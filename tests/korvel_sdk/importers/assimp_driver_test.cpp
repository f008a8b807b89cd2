/*
 * Runs whole model imports through the Assimp-based importer and checks the scene they leave
 * behind. The tests follow an import from the root matrix, through failures and skipped lights, to
 * the sky, camera and render pass that a plain import adds and a merging one omits. Some go
 * through the fixture's import(), while others build an AssimpImportContext themselves so that
 * they can replace the mesh optimisation hook before read() or look at its node map afterwards.
 * Tests whose result depends on a fresh scene create their own.
 */
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <vector>

#include "hl/os.h"
#include "import_test_util.h"
#include "korvel_sdk/importers/import_builders.h"

namespace korvel_import_test {
namespace {

Mat4 xformOf(const Node& n) { return importers::firstStep(n, "xform").asMat4(false, nullptr); }

// Compares element by element with a tolerance, for matrices that went through rotations or
// inverses and so carry rounding; the failing index is printed.
void expectRows(const Mat4& m, const Mat4& expected, double tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], tol) << "element " << i;
}

TEST(RootMatrix, AxesUnitScaleAndExtension) {
    // This is the cosine of 90 degrees in double arithmetic, which is not quite 0. The turn chosen
    // by file extension keeps it, while the turn built from axis entries has exact zeros.
    const double c = 6.123233995736766e-17;
    const int32_t missing = importers::kMissingAxis;
    // Points are row vectors, so row k shows where axis k goes. In the first case y is up and the
    // unit is 0.01: the point (0, 100, 0) meets row 1, (0, 0, 0.01), and lands on (0, 0, 1).
    // Extensions match in either case, as ".OBJ" shows.
    struct Case {
        int32_t up, upSign, front, frontSign;
        double scale;
        const char* ext;
        Mat4 expected;
    } const cases[] = {
        {1, 1, 2, 1, 0.01, ".fbx",
         Mat4{{0.01, 0, 0, 0, 0, 0, 0.01, 0, 0, -0.01, 0, 0, 0, 0, 0, 1}}},
        {missing, missing, missing, missing, 1, ".OBJ",
         Mat4{{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}}},
        {missing, missing, missing, missing, 2, ".stl",
         Mat4{{2, 0, 0, 0, 0, 2 * c, 2, 0, 0, -2, 2 * c, 0, 0, 0, 0, 1}}},
        // An up axis entry turns the OBJ rule off; Z up gets no turn at all.
        {1, 1, 2, -1, 1, ".obj", Mat4::identity()},
        {2, 1, 1, -1, 1, ".fbx", Mat4::identity()},
        {missing, missing, missing, missing, 1, ".dae", Mat4::identity()},
    };
    for (const Case& k : cases) {
        const Mat4 m =
            importers::rootMatrix(k.up, k.upSign, k.front, k.frontSign, k.scale, hl::String(k.ext));
        // The comparison is exact on purpose: a tolerance would not tell the tiny cosine from a
        // real 0.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], k.expected[i]) << k.ext << " element " << i;
    }
}

TEST_F(ImportTest, RealFilesGetTheirRootMatrix) {
    Node fbx;
    LogCapture quiet;
    ASSERT_EQ(import(model("FBX/spider.fbx"), fbx), 0);
    expectRows(xformOf(fbx), Mat4{{0.01, 0, 0, 0, 0, 0, 0.01, 0, 0, -0.01, 0, 0, 0, 0, 0, 1}},
               1e-9);

    // A second scene keeps the OBJ import independent of the FBX nodes already made.
    Scene other;
    ASSERT_TRUE(other.loadDefs(""));
    Node obj;
    ASSERT_EQ(hl::korvel_sdk::impl::importByExtension(hl::String(fixture("tri_quad.obj").c_str()),
                                                      other, &obj, nullptr, true),
              0);
    // The tiny cosine on the diagonal shows that the matrix came from the extension's turn and was
    // stored without being rounded.
    EXPECT_EQ(xformOf(obj)(1, 1), 6.123233995736766e-17);
    EXPECT_EQ(xformOf(obj)(2, 2), 6.123233995736766e-17);
}

TEST_F(ImportTest, FailuresAreLoggedAndRestoreUndoAndEvents) {
    const std::string dir = tempFolder("driver_fail");
    writeText(dir + "/corrupt.fbx", "Kaydara FBX Binary  \x00 garbage");
    struct Case {
        std::string path, message;
    } const cases[] = {
        {"", "path is empty."},
        {dir + "/absent.obj", "path does not exist."},
        {dir + "/corrupt.fbx", "Assimp failed to read '" + dir + "/corrupt.fbx': "},
    };
    // Undo is switched on first so that the checks after each failed read mean something: an early
    // return that skipped restoring it would leave it off.
    scene.enableUndo();
    for (const Case& c : cases) {
        LogCapture log;
        Node root;
        AssimpImportContext context(hl::String(c.path.c_str()), scene, &root, nullptr, false);
        // A failure is reported by the return value 1 and a log message, and the root handle stays
        // empty.
        EXPECT_EQ(context.read(), 1) << c.path;
        EXPECT_TRUE(log.contains(c.message)) << c.path;
        EXPECT_FALSE(root);
        EXPECT_TRUE(scene.undoEnabled());
        EXPECT_TRUE(scene.eventsEnabled());
    }
    // None of the three failures may leave a half-built node in the scene.
    EXPECT_EQ(scene.nodeCount(), 0u);
}

// Lights are not imported; the import says how many the model had, once.
TEST_F(ImportTest, SkippedLightsAreCountedInOneLine) {
    const std::string file = model("BLEND/TorusLightsCams_250_compressed.blend");
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
    LogCapture log;
    Node root;
    AssimpImportContext context(hl::String(file.c_str()), scene, &root, nullptr, false);
    ASSERT_EQ(context.read(), 0);
    EXPECT_TRUE(log.contains("Skipping 5 lights of '" + file +
                             "': lights are not imported from this format."));
    EXPECT_EQ(scene.nodes(hl::String("light")).size(), 0u);
}

TEST_F(ImportTest, PlainImportFramesTheModelUnderSkyAndCamera) {
    // The world doubles everything below it, so the imported root has to carry a factor of 0.5 for
    // the model to keep its size.
    importers::firstStep(scene.world(true), "xform")
        .set(Mat4{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}});
    Node root;
    LogCapture quiet;
    ASSERT_EQ(import(fixture("tri_quad.obj"), root), 0);
    // indexIn gives a position among the parent's children, so a value of 0 or more means that the
    // root was attached to the world.
    EXPECT_GE(root.indexIn(scene.world(true)), 0);
    // The world's scale is cancelled on the root: the OBJ turn times the inverse.
    EXPECT_NEAR(xformOf(root)(0, 0), 0.5, 1e-12);
    EXPECT_NEAR(xformOf(root)(1, 2), 0.5, 1e-12);
    EXPECT_EQ(scene.nodes(hl::String("beautyPass")).size(), 1u);
    EXPECT_TRUE(scene.environment().isTypeOf("skyDome"));

    Node camera = scene.camera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(str(camera.id()), "camera");
    EXPECT_EQ(str(camera.displayName()), "Camera");
    EXPECT_TRUE(camera["pinhole"].asBool(false, nullptr));
    EXPECT_EQ(camera["resolution"].asVec2(false, nullptr).x, 800);
    EXPECT_EQ(camera["resolution"].asVec2(false, nullptr).y, 600);
    Node response = camera["sensor"].asNode(false, nullptr)["tonemapping"].asNode(false, nullptr);
    EXPECT_EQ(str(response["model"].asString(false, nullptr)), "AGFACHROME_RSX2_200CD");
    EXPECT_EQ(response["exposureBias"].asReal(false, nullptr), 0.5);
    EXPECT_EQ(response["burn"].asReal(false, nullptr), 100);
    Node lens = camera["lens"].asNode(false, nullptr);
    // The camera is a pinhole, but its lens still gets a usable f-number and focus distance.
    EXPECT_GT(importers::firstStep(lens, "fStop").asReal(false, nullptr), 0);
    EXPECT_GT(importers::firstStep(lens, "focusDist").asReal(false, nullptr), 0);

    // The expected rows combine a 30 degree turn about z with a 20 degree downward tilt. The third
    // row is the viewing direction: (0.94 * 0.5, 0.94 * 0.866, -0.342), where 0.94 and 0.342 are
    // the cosine and sine of 20 degrees. The last row shows that this node holds no offset.
    Node outer = scene.findNode("camera_xf");
    ASSERT_TRUE(outer);
    expectRows(xformOf(outer),
               Mat4{{0.8660254, -0.5, 0, 0, -0.17101007, -0.29619813, -0.93969262, 0, 0.46984631,
                     0.81379768, -0.34202014, 0, 0, 0, 0, 1}},
               1e-7);
    EXPECT_TRUE(scene.cameraPath());
}

TEST_F(ImportTest, MergingLeavesTheRootForTheCaller) {
    Node root;
    LogCapture quiet;
    ASSERT_EQ(import(fixture("tri_quad.obj"), root, true), 0);
    // A negative index means that the root is not a child of the world; when merging, the caller
    // decides where it goes.
    EXPECT_LT(root.indexIn(scene.world(true)), 0);
    EXPECT_EQ(scene.nodes(hl::String("beautyPass")).size(), 0u);
    EXPECT_EQ(scene.nodes(hl::String("skyDome")).size(), 0u);
    EXPECT_EQ(scene.nodes(hl::String("camera")).size(), 0u);
}

// Collada's texture coordinates are kept as Assimp reads them, in the convention of every other
// format: an upper-case extension is no reason to turn them either.
TEST_F(ImportTest, UpperCaseDaeKeepsAssimpsUvs) {
    LogCapture quiet;
    Node root;
    // Without the engine's optimisation, which may weld the vertices.
    AssimpImportContext context(hl::String(model("Collada/cube_with_2UVs.DAE").c_str()), scene,
                                &root, nullptr, true);
    context.optimizeMeshes = nullptr;
    ASSERT_EQ(context.read(), 0);
    Assimp::Importer plain;
    // A direct read of the same file serves as the reference. The loop below pairs vertices by
    // index, so it relies on both reads giving them in the same order.
    const aiScene* ref = plain.ReadFile(
        model("Collada/cube_with_2UVs.DAE"),
        aiProcess_GenSmoothNormals | aiProcess_RemoveRedundantMaterials | aiProcess_OptimizeMeshes);
    ASSERT_TRUE(ref && ref->mNumMeshes > 0 && ref->mMeshes[0]->mTextureCoords[0]);
    const NodeVector meshes = scene.nodes(hl::String("mesh"));
    ASSERT_EQ(meshes.size(), 1u);
    const hl::BufRef uvs = importers::firstStep(meshes[0], "uvs").asBuffer(false, nullptr);
    // The count is in vertices, not floats: each element is a pair, so the v coordinate of vertex
    // k sits at k * 2 + 1.
    ASSERT_EQ(uvs.count, ref->mMeshes[0]->mNumVertices);
    const float* v = static_cast<const float*>(uvs.ptr);
    for (unsigned k = 0; k < uvs.count; ++k)
        EXPECT_NEAR(v[k * 2 + 1], ref->mMeshes[0]->mTextureCoords[0][k].y, 1e-6) << k;
}

// The hook is a plain function pointer and can't carry state, so its calls are recorded in globals
// that each case must reset.
int gHookCalls = 0;
std::vector<std::string> gHookNames;
bool countingHook(interfaces::INode** nodes, uint32_t count) {
    ++gHookCalls;
    for (uint32_t k = 0; k < count; ++k) gHookNames.push_back(str(Node(nodes[k]).id()));
    // Reporting failure makes the import log a message, but read() still returns 0 because
    // optimisation is optional.
    return false;
}

TEST_F(ImportTest, OptimisationHookGetsEveryMeshOnce) {
    // The library that holds the engine exports both hooks; another module neither.
    const importers::MeshHooks engine = importers::findMeshHooks();
    EXPECT_TRUE(engine.optimizeMesh && engine.optimizeMeshes);
    // This module exports neither hook, so the lookup must give null pointers instead of finding
    // the engine's through the rest of the process.
    void* other = hl::os::dlOpen(hl::String(KORVEL_TEST_LIB), hl::StringVector());
    ASSERT_NE(other, nullptr);
    const importers::MeshHooks none = importers::findMeshHooks(other);
    EXPECT_FALSE(none.optimizeMesh || none.optimizeMeshes);

    struct Case {
        importers::OptimizeMeshesFn hook;
        int calls;
        bool message;
    } const cases[] = {{&countingHook, 1, true}, {none.optimizeMeshes, 0, false}};
    // The failing hook is called once with the whole batch and causes the message. The null hook
    // means no call and no message, since a missing optimiser is not an error.
    for (const Case& c : cases) {
        gHookCalls = 0;
        gHookNames.clear();
        Node root;
        AssimpImportContext context(hl::String(fixture("ngons.obj").c_str()), scene, &root, nullptr,
                                    true);
        context.optimizeMeshes = c.hook;
        LogCapture log;
        EXPECT_EQ(context.read(), 0);
        EXPECT_EQ(gHookCalls, c.calls);
        EXPECT_EQ(log.contains("Failed to optimize meshes"), c.message);
        if (!c.calls) continue;
        std::vector<std::string> expected;
        // The names are compared as a list, so the hook must receive the nodes in the map's
        // iteration order, with none missing or repeated.
        for (const auto& entry : context.meshNodes) expected.push_back(str(entry.value.id()));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(gHookNames, expected);
    }
    hl::os::dlClose(other);
}

// An import that makes no mesh says on its root what the file held instead, so that a front end
// can tell the user why nothing renders; an import with a mesh carries no such note.
TEST_F(ImportTest, AnImportWithoutMeshesSaysWhatTheFileHolds) {
    const std::string dir = tempFolder("import_contents");
    struct Case {
        const char* name;
        const char* text;
        const char* holds;  // empty: a mesh was made
    } const cases[] = {
        {"points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n", "1 mesh of points"},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n", "1 mesh of lines"},
        {"tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", ""},
    };
    for (const Case& c : cases) {
        writeText(dir + "/" + c.name, c.text);
        Node root;
        LogCapture quiet;
        ASSERT_EQ(import(dir + "/" + c.name, root, true), 0) << c.name;
        const Input meta = root.meta();
        // Presence of the key is compared with whether a text is expected, so for tri.obj the key
        // must be absent, not merely empty.
        ASSERT_EQ(meta.hasInput(hl::String(importers::kImportContentsKey), AttrType::String),
                  *c.holds != 0)
            << c.name;
        if (*c.holds) {
            EXPECT_EQ(str(meta.input(hl::String(importers::kImportContentsKey))
                              .asString(false, nullptr)),
                      c.holds);
        }
    }
    // No stand-in mesh for a file of cameras: Assimp read no geometry from it.
    const std::string cameras = model("Collada/cameras.dae");
    // Returns instead of skipping, so that the cases already checked above still count as a passed
    // test when the model collection is not there.
    if (!std::filesystem::exists(cameras)) return;
    Node root;
    ASSERT_EQ(import(cameras, root, true), 0);
    EXPECT_EQ(str(root.meta()
                      .input(hl::String(importers::kImportContentsKey))
                      .asString(false, nullptr)),
              "Assimp read no geometry from it, only 3 cameras");
}

}  // namespace
}  // namespace korvel_import_test
