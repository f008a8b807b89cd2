#include <assimp/scene.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "import_test_util.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/matrix.h"

namespace korvel_import_test {
namespace {

Mat4 xformOf(const Node& n) { return importers::firstStep(n, "xform").asMat4(false, nullptr); }

/// A camera "cam" on a node at (3, 4, 0) below the root.
struct CameraTest : ImportTest {
    aiScene s;
    aiNode* camNode = nullptr;
    Node root;
    std::unique_ptr<AssimpImportContext> context;

    void SetUp() override {
        ImportTest::SetUp();
        s.mRootNode = new aiNode("root");
        camNode = new aiNode("cam");
        camNode->mTransformation =
            aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(), aiVector3D(3, 4, 0));
        s.mRootNode->addChildren(1, &camNode);
        s.mNumCameras = 1;
        s.mCameras = new aiCamera*[1];
        s.mCameras[0] = new aiCamera;
        s.mCameras[0]->mName = aiString("cam");
        context = std::make_unique<AssimpImportContext>(hl::String("/mem/model.fbx"), scene, &root,
                                                        nullptr, true);
        context->aiScene = &s;
        context->cameras = scene.createNode("xform", "cameras");
    }
    Node camera() {
        const NodeVector all = scene.nodes(hl::String("camera"));
        return all.size() == 1 ? all[0] : Node();
    }
    Node lens() { return camera()["lens"].asNode(false, nullptr); }
    double focusDist() { return importers::firstStep(lens(), "focusDist").asReal(false, nullptr); }
};

// The local xform is the camera's own frame in its node, from Assimp's look-at, up and position
// (the engine's camera looks along +z with +y down the image); directions that make no frame
// leave the turn of the file's axes.
TEST_F(CameraTest, RigIsPlacedByTheNodeAndTurnedToTheCamerasView) {
    const Mat4 q{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    const aiVector3D none(0, 0, 0), x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), back(0, 0, -1);
    struct Case {
        aiVector3D look, up, position;
        int32_t upAxis, upSign, front, frontSign;
        Mat4 local;
    } const cases[] = {
        // FBX: along +x, up +y.
        {x, y, none, 1, 1, 2, 1, q},
        // Collada and Blender: along -z, up +y, here 2 units up the node's y.
        {back, y, aiVector3D(0, 2, 0), importers::kMissingAxis, 0, 0, 0,
         Mat4{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 2, 0, 1}}},
        // Assimp's default camera: along +z, up +y.
        {z, y, none, importers::kMissingAxis, 0, 0, 0,
         Mat4{{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}},
        // No direction, or up along it: the axes' turn.
        {none, y, none, 2, 1, 1, -1, q},
        {z, z, none, importers::kMissingAxis, 0, 0, 0, Mat4::identity()},
    };
    for (const Case& c : cases) {
        scene.clearNodes();
        context->cameras = scene.createNode("xform", "cameras");
        s.mCameras[0]->mLookAt = c.look;
        s.mCameras[0]->mUp = c.up;
        s.mCameras[0]->mPosition = c.position;
        context->upAxis = c.upAxis;
        context->upAxisSign = c.upSign;
        context->frontAxis = c.front;
        context->frontAxisSign = c.frontSign;
        context->readCameras();
        Node cam = camera();
        ASSERT_TRUE(cam);
        EXPECT_EQ(str(cam.displayName()), "cam");
        ASSERT_EQ(context->cameras.children(0).size(), 1u);
        const Node outer = context->cameras.children(0)[0];
        ASSERT_EQ(outer.children(0).size(), 1u);
        const Node local = outer.children(0)[0];
        EXPECT_GE(cam.indexIn(local), 0);
        EXPECT_EQ(str(local.displayName()), "local");
        EXPECT_EQ(str(outer.id()), str(cam.id()) + "_xform");
        EXPECT_EQ(xformOf(local), c.local);
        EXPECT_EQ(xformOf(outer)(3, 0), 3);
        EXPECT_EQ(xformOf(outer)(3, 1), 4);
        EXPECT_EQ(str(cam["sensor"].asNode(false, nullptr).displayName()), "cam Sensor");
        EXPECT_EQ(str(lens().displayName()), "cam Lens");
    }
}

// Without the file's optics, the camera's own: a half angle of view on the sensor's width, and
// an aspect that shapes the image unless it is 0 (unset).
TEST_F(CameraTest, AngleOfViewAndAspectFromTheCamera) {
    struct Case {
        float halfAngle, aspect;
        double focalLen, height;
    } const cases[] = {
        {float(M_PI / 4), 2.0f, 15.0, 250.0},  // the sensor is 30 mm wide, the image 500 px
        {0.0f, 0.0f, 42.0, 500.0},             // the lens's and camera's defaults
    };
    for (const Case& c : cases) {
        scene.clearNodes();
        context->cameras = scene.createNode("xform", "cameras");
        s.mCameras[0]->mHorizontalFOV = c.halfAngle;
        s.mCameras[0]->mAspect = c.aspect;
        context->readCameras();
        EXPECT_NEAR(importers::firstStep(lens(), "focalLen").asReal(false, nullptr), c.focalLen,
                    1e-5)
            << c.halfAngle;
        EXPECT_EQ(camera()["resolution"].asVec2(false, nullptr), (Vec2{500, c.height}));
    }
}

// A camera of a Z-up Collada file, whose Assimp root turns the scene Y-up: relative to the model
// it sits where the file puts it and looks where the file looks.
TEST_F(ImportTest, ACameraSeesTheModelFromWhereTheFilePutsIt) {
    LogCapture quiet;
    ASSERT_TRUE(scene.read(hl::String(fixture("cube_camera.dae").c_str())));
    const Path cameraPath = scene.cameraPath();
    ASSERT_EQ(str(cameraPath.leaf().displayName()), "Camera");
    const NodeVector models = scene.nodes(hl::String("xform"));
    Node model;
    for (const Node& n : models)
        if (str(n.displayName()) == "model") model = n;
    ASSERT_TRUE(model);
    const Mat4 inModel =
        cameraPath.transform() * hl::math::inverse(scene.firstPathTo(model).transform());
    // The file's camera matrix: its last column is the place, its third the view backwards.
    const double place[3] = {7.358891, -6.925791, 4.958309};
    const double forward[3] = {-0.6515582, 0.6141704, -0.4452714};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(inModel(3, k), place[k], 1e-4) << k;
        EXPECT_NEAR(inModel(2, k), forward[k], 1e-4) << k;
    }
}

TEST_F(CameraTest, OpticsFromTheMetadata) {
    context->unitScale = 0.5f;
    context->readCameras();
    EXPECT_NEAR(focusDist(), 0.5 * 5, 1e-6);  // the camera's distance from the import's origin

    scene.clearNodes();
    context->cameras = scene.createNode("xform", "cameras");
    context->hasFocusDistance = true;
    context->focusDistance = 7;
    camNode->mMetaData = aiMetadata::Alloc(2);
    camNode->mMetaData->Set(0, "AspectW", 1920.0f);
    camNode->mMetaData->Set(1, "AspectH", 1080.0f);
    context->readCameras();
    Node cam = camera();
    EXPECT_NEAR(focusDist(), 3.5, 1e-6);
    EXPECT_EQ(cam["resolution"].asVec2(false, nullptr), (Vec2{1920, 1080}));
    EXPECT_EQ(cam["sensor"].asNode(false, nullptr)["size"].asVec2(false, nullptr), (Vec2{36, 24}));
    EXPECT_EQ(importers::firstStep(lens(), "focalLen").asReal(false, nullptr), 50);
}

TEST_F(CameraTest, MissingCamerasAreSkipped) {
    aiCamera* lost = new aiCamera;
    lost->mName = aiString("nowhere");
    delete s.mCameras[0];
    delete[] s.mCameras;
    s.mNumCameras = 2;
    s.mCameras = new aiCamera* [2] { nullptr, lost };
    LogCapture log;
    context->readCameras();
    EXPECT_TRUE(log.contains("Skipping camera 0: null camera"));
    EXPECT_TRUE(log.contains("Skipping camera 1: null camera node"));
    EXPECT_EQ(scene.nodes(hl::String("camera")).size(), 0u);
}

TEST_F(ImportTest, ColladaCamerasBecomeRigsAndTheFirstIsAdopted) {
    LogCapture quiet;
    Node root;
    ASSERT_EQ(import(model("Collada/cameras.dae"), root), 0);
    const NodeVector rigs = child(root, "cameras").children(0);
    ASSERT_EQ(rigs.size(), 3u);
    for (uint64_t k = 0; k < rigs.size(); ++k) {
        const NodeVector locals = rigs[k].children(0);
        ASSERT_EQ(locals.size(), 1u);
        ASSERT_EQ(locals[0].children(0).size(), 1u);
        const Node cam = locals[0].children(0)[0];
        EXPECT_TRUE(cam.isTypeOf("camera"));
        EXPECT_EQ(str(rigs[k].displayName()), str(cam.displayName()));
        EXPECT_EQ(str(rigs[k].id()), str(cam.id()) + "_xform");
    }
    // No default camera: the imported one is named in the settings.
    EXPECT_EQ(scene.nodes(hl::String("camera")).size(), 3u);
    EXPECT_TRUE(scene.camera());
}

// Assimp names no active camera (its scene has no such field, its metadata no such entry), so
// the first camera it lists renders. Of this Blender file's cameras, "Camera" is the scene's own,
// but Assimp lists "Camera.001" first.
TEST_F(ImportTest, TheFirstCameraAssimpListsIsAdopted) {
    const std::string file = model("BLEND/TorusLightsCams_250_compressed.blend");
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "assimp-testmodels absent";
    LogCapture quiet;
    Node root;
    ASSERT_EQ(import(file, root), 0);
    std::vector<std::string> names;
    for (const Node& rig : child(root, "cameras").children(0))
        names.push_back(str(rig.displayName()));
    EXPECT_EQ(names, (std::vector<std::string>{"Camera.001", "Camera"}));
    ASSERT_TRUE(scene.camera());
    EXPECT_EQ(str(scene.camera().displayName()), "Camera.001");
}

TEST(ImportEulerRotation, ZerosGiveTheIdentityForAnyOrder) {
    for (const char* order : std::initializer_list<const char*>{"xyz", "xzy", "yxz", "yzx", "zxy",
                                                                "zyx", "abc", "", nullptr})
        EXPECT_EQ(importers::eulerRotation(0, 0, 0, order), Mat4::identity())
            << (order ? order : "null");
    // The order decides which turn comes first.
    const Mat4 xz = importers::eulerRotation(0.3, 0, 0.7, "xzy");
    const Mat4 zx = importers::eulerRotation(0.3, 0, 0.7, "zxy");
    EXPECT_NE(xz, zx);
    EXPECT_EQ(importers::eulerRotation(0.3, 0.2, 0.7, nullptr),
              importers::eulerRotation(0.3, 0.2, 0.7, "xyz"));
}

TEST_F(ImportTest, BuildersLeaveAnExistingCameraAndLight) {
    // No meshes: a sphere at the origin with radius 0.
    const importers::BoundingSphere empty = importers::sceneBoundingSphere(scene);
    EXPECT_TRUE(empty.valid);
    EXPECT_EQ(empty.radius, 0);
    EXPECT_EQ(empty.center.x, 0);

    Node world = scene.world(true);
    Node xf = scene.createNode("xform", "rig");
    Node cam = scene.createNode("camera", "mine");
    cam.parentTo(xf);
    xf.parentTo(world);
    const uint64_t before = scene.nodeCount();
    importers::ensureCamera(scene, NodeVector());
    EXPECT_EQ(scene.camera(), cam);
    EXPECT_EQ(scene.nodeCount(), before + 1);  // the settings node, nothing else
    importers::ensureCamera(scene, NodeVector());
    EXPECT_EQ(scene.nodeCount(), before + 1);
}

// An imported camera whose lens has neither an f-number nor a focus distance is adopted with
// f-stop 22 and, over a scene centred on the origin, focus distance 10.
TEST_F(ImportTest, AdoptedCameraGetsAnFStopAndAFocusDistance) {
    Node cam = scene.createNode("camera", "shot", "Shot");
    Node lens = scene.createNode("thinLens", "shotLens");
    cam["lens"].set(lens);
    importers::firstStep(lens, "fStop").set(0.0);
    importers::firstStep(lens, "focusDist").set(0.0);
    NodeVector imported;
    imported.push_back(cam);
    importers::ensureCamera(scene, imported);
    EXPECT_EQ(scene.camera(), cam);
    EXPECT_EQ(str(scene.findNode("shot_xf").displayName()), "Shot");
    EXPECT_EQ(importers::firstStep(lens, "fStop").asReal(false, nullptr), 22);
    EXPECT_EQ(importers::firstStep(lens, "focusDist").asReal(false, nullptr), 10);
}

}  // namespace
}  // namespace korvel_import_test

namespace korvel_import_test {
namespace {

TEST(EnsureEnvironment, SkyOnlyWhenNothingLightsTheScene) {
    struct Case {
        const char* what;
        bool sky;
    } const cases[] = {
        {"nothing", true}, {"pointLight", false}, {"emitter", false}, {"plastic", true}};
    for (const Case& c : cases) {
        Scene scene;
        ASSERT_TRUE(scene.loadDefs(""));
        Node world = scene.world(true);
        Node xf = scene.createNode("xform", "holder");
        xf.parentTo(world);
        scene.settings(true);
        const std::string what = c.what;
        if (what == "pointLight") scene.createNode("pointLight", "lamp").parentTo(xf);
        if (what == "emitter") xf["material"].set(scene.createNode("emitter", "glow"));
        if (what == "plastic") xf["material"].set(scene.createNode("quickMaterial", "dull"));
        importers::ensureEnvironment(scene, false);
        EXPECT_EQ(scene.nodes(hl::String("skyDome")).size(), c.sky ? 1u : 0u) << c.what;
        if (c.sky) {
            EXPECT_EQ(str(scene.environment().id()), "skyDome") << c.what;
        }
    }
    // The check of an existing environment leaves such a scene alone.
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    scene.settings(true)["environment"].set(scene.createNode("skyDome", "mine"));
    importers::ensureEnvironment(scene, true);
    EXPECT_EQ(scene.nodes(hl::String("skyDome")).size(), 1u);
}

}  // namespace
}  // namespace korvel_import_test

namespace korvel_import_test {
namespace {

// Collada and Blender cameras (made with Blender: a 39.6° camera over a cube, and a camera alone
// of 50°, saved by Blender 3.4 and gzipped as older Blender versions saved them) import with the
// horizontal angle their file gives.
TEST_F(ImportTest, ColladaAndBlenderCamerasKeepTheirAngle) {
    struct Case {
        const char* file;
        double degrees;
    } const cases[] = {{"cube_camera.dae", 39.59775}, {"camera_50deg.blend", 50.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture quiet;
        Scene scene;
        ASSERT_TRUE(scene.loadDefs(""));
        Node root;
        ASSERT_EQ(hl::korvel_sdk::impl::importByExtension(hl::String(fixture(c.file).c_str()),
                                                          scene, &root, nullptr, false),
                  0);
        const NodeVector cameras = scene.nodes(hl::String("camera"));
        ASSERT_EQ(cameras.size(), 1u);
        const Node lens = cameras[0]["lens"].asNode(false, nullptr);
        const Node sensor = cameras[0]["sensor"].asNode(false, nullptr);
        const double focal = importers::firstStep(lens, "focalLen").asReal(false, nullptr);
        const double width = sensor["size"].asVec2(false, nullptr).x;
        ASSERT_GT(focal, 0);
        const double degrees = 2 * std::atan(width / (2 * focal)) * 180 / M_PI;
        EXPECT_NEAR(degrees, c.degrees, c.degrees * 0.01);
    }
}

}  // namespace
}  // namespace korvel_import_test
