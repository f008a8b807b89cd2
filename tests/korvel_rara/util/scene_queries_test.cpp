/*
 * Checks the questions the shell asks about the open scene: which camera renders, at what size, in
 * which units, what kind a node is, whether it shows, and which files it refers to. Answers come
 * either from nodes built in the test or from scripted replies to Rara commands, so each test
 * arranges its scene before asking. Fallbacks are checked through the returned value and, where
 * the user should hear of them, through the captured log lines.
 */
#include "util/scene_queries.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hl/fs.h"
#include "rara/M3dView.h"
#include "rara/MGlobal.h"
#include "rara/MNodeClass.h"
#include "shell_fixture.h"
#include "util/plug_readers.h"

using namespace hl::korvel_rara;
using rara_host::CommandAnswer;
namespace fs = std::filesystem;

namespace {

// Scripted replies are registered under the command's text, so these strings have to match what
// the helpers send, down to the closing semicolon of the second one.
const char* kRenderCamera = "korvelGetCurrentRenderCamera";
const char* kTestResolution = "optionVar -query renderViewTestResolution;";

class SceneQueriesTest : public shell_test::ShellTest {
protected:
    // EXPECT is used because ASSERT cannot return from a function that yields a value. If the
    // lookup fails, the test is marked as failed and carries on with the path as it is.
    static MDagPath pathOf(const MObject& node) {
        MDagPath path;
        EXPECT_EQ(MDagPath::getAPathTo(node, path), MS::kSuccess);
        return path;
    }
};

}  // namespace

TEST_F(SceneQueriesTest, RenderCameraByNameElseTheActiveView) {
    const MObject shotT = dag("transform", "shotCam");
    const MObject shot = dag("camera", "shotCamShape", shotT);
    const MObject other = dag("camera", "sideShape", dag("transform", "side"));
    // The active view looks through a different camera from the one the command names, so a
    // fallback can be told from a real answer.
    rara_host::setActiveViewCamera(pathOf(other));
    // The command may name the camera shape or the transform above it, and both lead to the shape.
    // An unknown name, an empty one or a failed command falls back to the active view.
    const struct {
        CommandAnswer answer;
        MObject expected;
    } cases[] = {
        {CommandAnswer::ofString("shotCamShape"), shot},
        {CommandAnswer::ofString("shotCam"), shot},
        {CommandAnswer::ofString("nothing"), other},
        {CommandAnswer::ofString(""), other},
        {CommandAnswer::failure(), other},
    };
    for (const auto& c : cases) {
        rara_host::answer(kRenderCamera, c.answer);
        EXPECT_EQ(renderCamera(false).node(), c.expected) << c.answer.text;
    }
    rara_host::clearCommands();
    // With true the render camera command is skipped altogether, which the empty command list
    // confirms.
    EXPECT_EQ(renderCamera(true).node(), other);
    EXPECT_TRUE(commandTexts().empty());

    // Two different troubles follow, each with its own warning: a view that has no camera, then a
    // failure to get the view at all.
    rara_host::setActiveViewCamera(MDagPath());
    EXPECT_FALSE(renderCamera(true).isValid());
    rara_host::failNext("M3dView::active3dView", 1);
    EXPECT_FALSE(renderCamera(true).isValid());
    EXPECT_EQ(logged(hl::LogType::Warning, "Failed to get active 3D view camera."), 1);
    EXPECT_EQ(logged(hl::LogType::Warning, "Failed to get active 3D view."), 1);
    // Batch mode has no view to speak of, so the same troubles are silent there. The total stays
    // at the two warnings logged above.
    rara_host::setRaraState(MGlobal::kBatch);
    rara_host::failNext("M3dView::active3dView", 1);
    EXPECT_FALSE(renderCamera(true).isValid());
    EXPECT_FALSE(renderCamera(true).isValid());
    EXPECT_EQ(countOf(hl::LogType::Warning), 2);
}

TEST_F(SceneQueriesTest, ResolutionNodeMessages) {
    MFnDependencyNode settings;
    int w = -1, h = -1;
    // Without the globals node the call fails and leaves the width at the -1 it was given.
    EXPECT_NE(renderResolution(w, h), MS::kSuccess);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(logged(hl::LogType::Error, "Unable to find default render globals node."), 1);

    // A node with the expected name but another type is found by name and then lacks the
    // resolution plug. It has to be deleted afterwards so that the real globals node can take the
    // name.
    const MObject wrong = node("lambert", "defaultRenderGlobals");
    EXPECT_NE(resolutionNode(settings), MS::kSuccess);
    EXPECT_EQ(
        logged(hl::LogType::Error, "Unable to find resolution plug on default render globals."), 1);
    ASSERT_EQ(rara_host::deleteNode(wrong), MS::kSuccess);

    // This time the plug exists but nothing is connected to it, which is the third and last way
    // the lookup fails here.
    node("renderGlobals", "defaultRenderGlobals");
    EXPECT_NE(resolutionNode(settings), MS::kSuccess);
    EXPECT_EQ(
        logged(hl::LogType::Error,
               "Unable to find resolution settings node connected to default render globals."),
        1);
}

TEST_F(SceneQueriesTest, TestResolutionScalesTheRenderSize) {
    // Unlike the bare node made in the test above, this sets up globals that are already connected
    // to a resolution node.
    ASSERT_EQ(rara_host::createRenderGlobals(1920, 1080), MS::kSuccess);
    MFnDependencyNode settings;
    ASSERT_EQ(resolutionNode(settings), MS::kSuccess);
    EXPECT_EQ(settings.name(), "defaultResolution");
    // The option is an index and not a percentage. Index 3 gives a quarter (1920 to 480), 6 gives
    // 110 percent (1080 to 1188), 2 a tenth and 8 one and a half times. Indexes 0, 1 and 9 leave
    // the size unchanged.
    const struct {
        int test, width, height;
    } cases[] = {{3, 480, 270}, {6, 2112, 1188}, {1, 1920, 1080}, {0, 1920, 1080},
                 {2, 192, 108}, {8, 2880, 1620}, {9, 1920, 1080}};
    for (const auto& c : cases) {
        rara_host::answer(kTestResolution, CommandAnswer::ofInt(c.test));
        int w = 0, h = 0;
        ASSERT_EQ(renderResolution(w, h), MS::kSuccess);
        EXPECT_EQ(w, c.width) << c.test;
        EXPECT_EQ(h, c.height) << c.test;
    }
    // When the option cannot be read the size is used unscaled. The new width of 101 also shows
    // that the node is read afresh on each call.
    rara_host::answer(kTestResolution, CommandAnswer::failure());
    int w = 0, h = 0;
    ASSERT_EQ(plug(settings.object(), "width").setValue(101), MS::kSuccess);
    ASSERT_EQ(renderResolution(w, h), MS::kSuccess);
    EXPECT_EQ(w, 101);
}

TEST_F(SceneQueriesTest, TimeAndLengthUnits) {
    const char* time = "currentUnit -query -time -fullName";
    // Named units map to fixed rates, and names ending in fps are read as a number whose fraction
    // is dropped, so 23.976fps gives 23. One frame per minute is 1/60 per second. Anything else
    // means 24 with an error logged.
    const struct {
        CommandAnswer answer;
        double fps;
        int errors;
    } times[] = {
        {CommandAnswer::ofString("ntscf"), 60, 0},   {CommandAnswer::ofString("23.976fps"), 23, 0},
        {CommandAnswer::ofString("100fps"), 100, 0}, {CommandAnswer::ofString("min"), 1.0 / 60, 0},
        {CommandAnswer::ofString("weird"), 24, 1},   {CommandAnswer::failure(), 24, 1}};
    for (const auto& t : times) {
        // The captured log is emptied for each case, so the error count belongs to that case
        // alone.
        lines.clear();
        rara_host::answer(time, t.answer);
        EXPECT_DOUBLE_EQ(timeUnitFps(), t.fps) << t.answer.text;
        EXPECT_EQ(countOf(hl::LogType::Error), t.errors) << t.answer.text;
    }
    // Only the log of the last case is left after the loop, so the failing command has to stay at
    // the end of the table.
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Rara currentUnit -query -time command failed, returning "
                     "film (i.e 24 fps)."),
              1);

    const char* linear = "currentUnit -query -linear -fullName";
    // The scale is metres per unit, and long and short names are both accepted. An unknown unit is
    // treated as centimetres, 0.01, with an error logged.
    const struct {
        CommandAnswer answer;
        double scale;
        int errors;
    } lengths[] = {{CommandAnswer::ofString("inch"), 0.0254, 0},
                   {CommandAnswer::ofString("in"), 0.0254, 0},
                   {CommandAnswer::ofString("mile"), 1609.34, 0},
                   {CommandAnswer::ofString("centimeter"), 0.01, 0},
                   {CommandAnswer::ofString("parsec"), 0.01, 1},
                   {CommandAnswer::failure(), 0.01, 1}};
    for (const auto& l : lengths) {
        lines.clear();
        rara_host::answer(linear, l.answer);
        EXPECT_DOUBLE_EQ(linearUnitScale(), l.scale) << l.answer.text;
        EXPECT_EQ(countOf(hl::LogType::Error), l.errors) << l.answer.text;
    }
    // This again reads the log of the final case, the failed command.
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Rara currentUnit -query -linear command failed, returning centimeters."),
              1);
}

TEST_F(SceneQueriesTest, KindsOfLightsAndShapes) {
    // The two classes are registered alike, as plain DAG nodes without any light kind. Only their
    // type names can tell the queries which is which.
    ASSERT_EQ(rara_host::addHostClass("aiMeshLight", MFn::kDagNode, {MFn::kDagNode}, {}),
              MS::kSuccess);
    ASSERT_EQ(rara_host::addHostClass("aiAreaLight", MFn::kDagNode, {MFn::kDagNode}, {}),
              MS::kSuccess);
    // The photometric light type is switched on here, before a node of that type is created below.
    rara_host::enablePhotometricLight();
    const MObjectHandle mesh(dag("aiMeshLight", "meshLight"));
    // A mesh light belongs to the Arnold lights but is not counted by the general light query.
    // Code that gathers lights with isLight alone will pass over it.
    EXPECT_FALSE(isLight(mesh));
    EXPECT_TRUE(isArnoldLight(mesh));
    EXPECT_TRUE(isArnoldMeshLight(mesh));
    const MObjectHandle area(dag("aiAreaLight", "aiArea"));
    EXPECT_TRUE(isAreaLight(area));
    // The area light is the opposite case: a light to the general query, though not one of Rara's
    // own light nodes.
    EXPECT_TRUE(isLight(area));
    EXPECT_FALSE(isRaraLightNode(area));
    const MObjectHandle photometric(dag("aiPhotometricLight", "photo"));
    EXPECT_TRUE(isPhotometricLight(photometric) && isLight(photometric));
    EXPECT_TRUE(isRaraLightNode(photometric));
    const MObjectHandle spot(dag("spotLight", "spot"));
    EXPECT_TRUE(isSpotLight(spot) && isLight(spot) && isRaraLightNode(spot));
    EXPECT_FALSE(isPointLight(spot));
    EXPECT_TRUE(isDirectionalLight(MObjectHandle(dag("directionalLight", "sunLight"))));
    // An invalid handle is answered with false, so callers may ask without checking first.
    EXPECT_FALSE(isLight(MObjectHandle()));

    const MObject shape = dag("mesh", "boxShape", dag("transform", "box"));
    EXPECT_TRUE(isGeometryShape(pathOf(shape)));
    EXPECT_FALSE(isGeometryShape(pathOf(dag("camera", "camShape"))));
    EXPECT_FALSE(isIntermediateObject(shape));
    // Marking the shape as intermediate also makes it invisible, although its visibility attribute
    // was not touched.
    ASSERT_EQ(rara_host::setIntermediate(shape, true), MS::kSuccess);
    EXPECT_TRUE(isIntermediateObject(shape));
    EXPECT_FALSE(isVisible(pathOf(shape)));
    // The primitive is the polyCube node that generates geometry; the mesh shape itself does not
    // count as one.
    EXPECT_TRUE(isRaraPrimitive(MObjectHandle(node("polyCube", "polyCube1"))));
    EXPECT_FALSE(isRaraPrimitive(MObjectHandle(shape)));
    EXPECT_STREQ(nodeTypeName(MObjectHandle(shape)).buf(), "mesh");
    // The argument can be the name of a node, which gives that node's type, or the name of a type,
    // which gives itself. Text that is neither gives an empty string.
    EXPECT_STREQ(raraTypeName("boxShape").buf(), "mesh");
    EXPECT_STREQ(raraTypeName("polySphere").buf(), "polySphere");
    EXPECT_TRUE(raraTypeName("noSuchThing").isEmpty());

    // The counts are asserted before any row is used, because the indexes below would otherwise
    // run past a shorter table.
    ASSERT_EQ(raraLightType().count, 5);
    EXPECT_STREQ(raraLightType().rows[4].raraType.buf(), "aiPhotometricLight");
    ASSERT_EQ(raraPrimitiveType().count, 5);
    EXPECT_STREQ(raraPrimitiveType().rows[2].engineType.buf(), "disk");
    EXPECT_EQ(raraPrimitiveType().rows[2].filter, 0);
}

TEST_F(SceneQueriesTest, MaterialAndTextureFamilies) {
    // The lambda adds the class's attributes when the type is registered. It stops at the first
    // one that cannot be added and passes the failure on.
    registerType("korvelChecker", [] {
        for (const char* name : {"color1", "color2", "invert"}) {
            MFnNumericAttribute fn;
            if (!MPxNode::addAttribute(fn.create(name, name, MFnNumericData::kFloat)))
                return MStatus(MS::kFailure);
        }
        return MStatus(MS::kSuccess);
    });
    // This class has the same three attribute names as the Korvel checker but is not a Korvel
    // type. The pair separates recognition by attributes from recognition by type.
    ASSERT_EQ(rara_host::addHostClass("fakeChecker", MFn::kDependencyNode, {},
                                      {{"color1", "color", {0, 0, 0}, ""},
                                       {"color2", "color", {0, 0, 0}, ""},
                                       {"invert", "bool", {0}, ""}}),
              MS::kSuccess);
    const MObjectHandle korvel(node("korvelChecker", "korvelChecker1"));
    EXPECT_TRUE(isKorvelNode(korvel));
    // Having the checker's attributes is not enough: a Korvel node is never taken for the Rara
    // checker, while the look-alike below is.
    EXPECT_FALSE(isRaraChecker(korvel));
    EXPECT_FALSE(isRaraMaterial(korvel));
    EXPECT_TRUE(isRaraChecker(MObjectHandle(node("fakeChecker", "fake"))));
    EXPECT_TRUE(isRaraChecker(MObjectHandle(node("checker", "checker1"))));
    EXPECT_TRUE(isRaraFileTexture(MObjectHandle(node("file", "file1"))));
    EXPECT_TRUE(isRaraGrid(MObjectHandle(node("grid", "grid1"))));
    EXPECT_TRUE(isRaraPlace2dTexture(MObjectHandle(node("place2dTexture", "place1"))));
    const MObjectHandle lambert(node("lambert", "lambert1"));
    EXPECT_TRUE(hasLambertAttributes(lambert) && isRaraMaterial(lambert));
    EXPECT_FALSE(hasStandardSurfaceAttributes(lambert));
    EXPECT_TRUE(hasStandardSurfaceAttributes(MObjectHandle(node("standardSurface", "ss1"))));
    EXPECT_FALSE(hasKAttributes(lambert));
    // An empty list asks for nothing, so any valid node satisfies it. An invalid handle still
    // gives false, as the last of these checks shows, and one absent name is enough to fail a
    // list.
    EXPECT_TRUE(hasAllAttributes(lambert, {}));
    EXPECT_TRUE(hasAllAttributes(lambert, {MString("color"), MString("diffuse")}));
    EXPECT_FALSE(hasAllAttributes(lambert, {MString("color"), MString("x")}));
    EXPECT_FALSE(hasAllAttributes(MObjectHandle(), {}));
    EXPECT_FALSE(isKorvelNode(lambert));
}

TEST_F(SceneQueriesTest, VisibilityFollowsTheNodeAndItsDisplayLayer) {
    const MObject shape = dag("mesh", "shape", dag("transform", "t"));
    const MObject layer = node("displayLayer", "layer1");
    // The layer reaches the shape only through this connection. From here on, changes to the
    // layer's plugs alter the answers given for the shape.
    ASSERT_EQ(connect(plug(layer, "drawInfo"), plug(shape, "drawOverride")), MS::kSuccess);
    EXPECT_TRUE(isVisible(pathOf(shape)));
    // A display type of 1 hides the shape even though the layer's visibility is still on.
    ASSERT_EQ(plug(layer, "displayType").setValue(1), MS::kSuccess);
    EXPECT_FALSE(isVisible(pathOf(shape)));
    EXPECT_FALSE(isLayerVisible(shape));
    // Each flag is put back before the next is changed, so every check depends on one cause only.
    ASSERT_EQ(plug(layer, "displayType").setValue(0), MS::kSuccess);
    ASSERT_EQ(plug(layer, "visibility").setValue(false), MS::kSuccess);
    EXPECT_FALSE(isNodeVisible(shape));
    ASSERT_EQ(plug(layer, "visibility").setValue(true), MS::kSuccess);
    ASSERT_EQ(plug(shape, "template").setValue(true), MS::kSuccess);
    EXPECT_FALSE(isNodeVisible(shape));
    ASSERT_EQ(plug(shape, "template").setValue(false), MS::kSuccess);
    ASSERT_EQ(plug(shape, "visibility").setValue(false), MS::kSuccess);
    EXPECT_FALSE(isVisible(pathOf(shape)));
    // An invalid handle counts as hidden, whereas a material, which has no flags to consult,
    // counts as visible.
    EXPECT_FALSE(isNodeVisible(MObjectHandle()));
    EXPECT_TRUE(isNodeVisible(node("lambert", "noFlags")));
}

TEST_F(SceneQueriesTest, TransformFilesAndPlugNames) {
    // The three string attributes are added to the transform class itself, so the transform
    // created afterwards already has them.
    for (const char* name : {"dir", "file", "ext"}) {
        MFnTypedAttribute fn;
        ASSERT_EQ(
            MNodeClass("transform").addExtensionAttribute(fn.create(name, name, MFnData::kString)),
            MS::kSuccess);
    }
    const MObject t = dag("transform", "tree1");
    // Starting from old text shows that a failed call clears the output rather than leaving a path
    // from an earlier node.
    hl::String file("stale");
    EXPECT_FALSE(getTransformFile(t, file));
    EXPECT_TRUE(file.isEmpty());
    ASSERT_EQ(plug(t, "dir").setValue("/scenes"), MS::kSuccess);
    ASSERT_EQ(plug(t, "file").setValue("tree"), MS::kSuccess);
    // Folder and file name are set, but all three parts are needed before a path is given.
    EXPECT_FALSE(getTransformFile(t, file));
    ASSERT_EQ(plug(t, "ext").setValue("ksx"), MS::kSuccess);
    EXPECT_TRUE(getTransformFile(t, file));
    EXPECT_STREQ(file.buf(), "/scenes/tree.ksx");
    // The dot is added only when the extension does not bring its own, so "ksx" and ".ksa" both
    // end up with a single dot.
    ASSERT_EQ(plug(t, "ext").setValue(".ksa"), MS::kSuccess);
    EXPECT_TRUE(getTransformFile(t, file));
    EXPECT_STREQ(file.buf(), "/scenes/tree.ksa");
    EXPECT_FALSE(getTransformFile(node("lambert", "notATransform"), file));

    // The node's name is left out, and an array element keeps its index in brackets.
    EXPECT_STREQ(plugName(plug(t, "translateX")).buf(), "translateX");
    EXPECT_STREQ(plugName(plug(t, "instObjGroups").elementByLogicalIndex(2)).buf(),
                 "instObjGroups[2]");
}

TEST_F(SceneQueriesTest, ConfigurationPathResolvesBesideTheExecutable) {
    const char* query = "colorManagementPrefs -query -configFilePath";
    // No reply has been scripted yet, which gives an empty path.
    EXPECT_TRUE(cmConfigFilePath(false).isEmpty());
    const std::string sub = "rara_cm_" + std::to_string(::getpid());
    // The resources folder is looked for next to the folder that holds the running executable, so
    // the test has to create its file there. A subfolder named after the process id keeps it apart
    // from other content.
    const fs::path resources = fs::path(hl::fs::exeDir().buf()) / ".." / "resources";
    fs::create_directories(resources / sub);
    std::ofstream(resources / sub / "config.ocio") << "x";
    // The reply has blanks around it and a placeholder in front. Both are dealt with, and the
    // result has no ".." left in it.
    rara_host::answer(query,
                      CommandAnswer::ofStrings({" <RARA_RESOURCES>/" + sub + "/config.ocio "}));
    EXPECT_EQ(fs::path(cmConfigFilePath(false).buf()),
              fs::canonical(resources / sub / "config.ocio"));
    // When the resolved file does not exist, the reply is handed back with its placeholder still
    // in place.
    rara_host::answer(query, CommandAnswer::ofStrings({"<RARA_RESOURCES>/" + sub + "/none.ocio"}));
    EXPECT_STREQ(cmConfigFilePath(false).buf(), ("<RARA_RESOURCES>/" + sub + "/none.ocio").c_str());
    rara_host::answer(query, CommandAnswer::failure());
    EXPECT_TRUE(cmConfigFilePath(false).isEmpty());
    // Only the test's own subfolder is deleted; the shared resources folder stays.
    fs::remove_all(resources / sub);
}
