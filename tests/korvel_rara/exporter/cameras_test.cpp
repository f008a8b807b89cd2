/*
 * Checks how a host camera shape turns into an engine camera with a sensor and a lens, by setting
 * plugs, exporting and reading the engine inputs back. The fixture builds one camera, perspShape
 * below persp, with a 1920 by 1080 image; tests change its plugs and export it again. Engine nodes
 * fetched after one export are often read after the next, so a repeated export has to update the
 * same nodes. Other tests call the lower-level camera functions directly, for connected engine
 * cameras, siblings, rejected arguments and the choice of the settings camera.
 */
#include <string>
#include <vector>

#include "exporter_fixture.h"
#include "korvel_sdk/film.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;

namespace {

class CamerasTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        // A fatal assertion in SetUp makes gtest skip the test body, so no test goes on after a
        // failed extension or without render globals.
        ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
        ASSERT_EQ(rara_host::createRenderGlobals(1920, 1080), MS::kSuccess);
        MSelectionList list;
        list.add("defaultResolution");
        list.getDependNode(0, resolution);
        // Deliberately unequal to 1920 / 1080 = 1.7778, which gives a pixel aspect of 1.8 / 1.7778
        // = 1.0125. With square pixels, an export that ignored the device aspect would still pass.
        plug(resolution, "deviceAspectRatio").setValue(1.8);
        transform = dag("transform", "persp");
        shape = dag("camera", "perspShape", transform);
    }
    // Can be called repeatedly to push changed plugs into the engine. It uses EXPECT_EQ because
    // gtest's ASSERT macros need a function returning void; after a failed export the result may
    // therefore be null.
    Node exportedCamera() {
        EXPECT_EQ(exporter->exportCamera(MObjectHandle(shape)), MS::kSuccess);
        return exporter->lookupNode(MObjectHandle(shape));
    }
    static Node lensOf(const Node& camera) { return camera["lens"].asNode(false); }
    static Node sensorOf(const Node& camera) { return camera["sensor"].asNode(false); }
    static double lensStep(const Node& camera, const char* name) {
        return firstStep(lensOf(camera)).input(name).asReal(false);
    }

    MObject resolution, transform, shape;
};

}  // namespace

TEST_F(CamerasTest, RaraPlugsBecomeCameraSensorAndLensInputs) {
    plug(shape, "filmOffset").child(0).setValue(0.1);
    Node camera = exportedCamera();
    ASSERT_TRUE(camera);
    const Node sensor = sensorOf(camera);
    const Node lens = lensOf(camera);
    ASSERT_TRUE(sensor && lens);
    EXPECT_STREQ(sensor.name().buf(), "perspShape_sensor");
    EXPECT_STREQ(lens.name().buf(), "perspShape_thinLens");
    EXPECT_NEAR(sensor["size"].asVec2(false)[0], 36.0, 1e-9);
    EXPECT_NEAR(sensor["size"].asVec2(false)[1], 24.0, 1e-9);
    EXPECT_STREQ(sensor["filmFit"].asString(false).buf(), "fill");
    EXPECT_NEAR(sensor["pixelAspect"].asReal(false), 1.8 / (1920.0 / 1080.0), 1e-12);
    EXPECT_NEAR(lensStep(camera, "focalLen"), 35.0, 1e-12);
    EXPECT_EQ(camera["resolution"].asVec2(false)[0], 1920.0);
    EXPECT_EQ(camera["resolution"].asVec2(false)[1], 1080.0);
    // the offset in percent of the sensor width after fitting it to the image
    const hl::math::VecT<2, double> fitted = hl::korvel_sdk::fitFilmToResolution(
        hl::korvel_sdk::FilmFit::Fill, {36.0, 24.0}, {1920.0, 1080.0}, 1.8 / (1920.0 / 1080.0));
    // The offset is in inches and the fitted size in millimetres, hence the 25.4. If the fitted
    // width were 36, the shift would be 0.1 / 1.4173 * 100, about 7.06 percent.
    EXPECT_NEAR(lens["shift"].asVec2(false)[0], 0.1 / (fitted[0] / 25.4) * 100.0, 1e-9);
    EXPECT_NEAR(lens["shift"].asVec2(false)[1], 0.0, 1e-12);
    // the extension defaults
    EXPECT_STREQ(camera["exposureMode"].asString(false).buf(), "both");
    EXPECT_NEAR(lensStep(camera, "fStop"), 5.6, 1e-6);
    EXPECT_EQ(lens["aperture"].input("blades").asInt(false), 6);

    // an orthographic camera sees its aperture width
    plug(shape, "orthographic").setValue(true);
    exportedCamera();
    // The expected value is built from the 36 of the sensor width, not from the 35 focal length,
    // and comes to about 4125.19. The camera handle from the first export is read again here, so
    // the lens must have been updated in place.
    EXPECT_NEAR(lensStep(camera, "focalLen"), 36.0 * 114.58865012930961, 1e-6);
}

TEST_F(CamerasTest, ExtensionValuesAreKeptInTheEngineRanges) {
    plug(shape, "korvelShutter").setValue(0.0);
    plug(shape, "korvelBlades").setValue(2);
    plug(shape, "korvelLensType").setValue("Pinhole");
    const Node camera = exportedCamera();
    // Values below a range are raised to its lower end: a shutter of 0 becomes 0.001 and 2 blades
    // become 3.
    EXPECT_DOUBLE_EQ(camera["shutter"].asReal(false), 0.001);
    EXPECT_EQ(lensOf(camera)["aperture"].input("blades").asInt(false), 3);
    // The type was given as "Pinhole" with a capital, so this also covers how the name is matched.
    // A pinhole is a flag on the camera and still has a thinLens node.
    EXPECT_TRUE(camera["pinhole"].asBool(false));
    EXPECT_STREQ(lensOf(camera).type().buf(), "thinLens");
}

TEST_F(CamerasTest, ALensTypeChangeLinksTheLensOfThatTypeByName) {
    const Node camera = exportedCamera();
    const Node thin = lensOf(camera);
    plug(shape, "korvelLensType").setValue("thick");
    plug(shape, "korvelRadius").setValue(8.0);
    plug(shape, "cameraScale").setValue(2.0);
    exportedCamera();
    const Node thick = lensOf(camera);
    EXPECT_STREQ(thick.name().buf(), "perspShape_thickLens");
    // The camera scale of 2 multiplies the radius, 8 * 2 = 16, but divides the focal length, 35 /
    // 2 = 17.5.
    EXPECT_NEAR(thick["radius"].asReal(false), 16.0, 1e-9);
    EXPECT_NEAR(lensStep(camera, "focalLen"), 35.0 / 2.0, 1e-12);
    EXPECT_TRUE(scene().findNode("perspShape_thinLens"));
    plug(shape, "korvelLensType").setValue("thin");
    exportedCamera();
    // The thin lens stayed in the scene while the thick one was linked, and comparing impl() shows
    // that this same node is linked again instead of a new one with an equal name.
    EXPECT_EQ(lensOf(camera).impl(), thin.impl());
}

TEST_F(CamerasTest, FiltersFillTheFirstElementsAndEmptyTheRest) {
    const Node camera = exportedCamera();
    hl::korvel_sdk::Input filters = lensOf(camera)["filters"];
    // Five filters are put in beforehand, more than the three connected below, so the export has
    // to deal with leftover elements.
    for (int i = 0; i < 5; ++i) filters.appendElement() = scene().createNode("ndFilter");
    std::vector<Node> made;
    for (int i = 0; i < 3; ++i) {
        const MObject source = node("lambert", ("filter" + std::to_string(i)).c_str());
        made.push_back(scene().createNode(i == 1 ? "gratingFilter" : "ndFilter"));
        // The lambert nodes only serve as connection sources; the mapping decides which engine
        // node each one stands for.
        exporter->mapHandle(MObjectHandle(source), made.back());
        ASSERT_EQ(connect(plug(source, "message"),
                          plug(shape, "korvelLensFilters").elementByLogicalIndex(i)),
                  MS::kSuccess);
    }
    exportedCamera();
    // Surplus elements are set to null and not removed, so the count stays at 5 with elements 3
    // and 4 empty.
    ASSERT_EQ(filters.inputCount(), 5u);
    for (uint64_t i = 0; i < 5; ++i) {
        const Node held = filters.input(i).asNode(false);
        if (i < 3) {
            EXPECT_EQ(held.impl(), made[i].impl()) << i;
        } else {
            EXPECT_FALSE(held) << i;
        }
    }
}

TEST_F(CamerasTest, AUnitConversionOnTheCentreOfInterestIsUndone) {
    const MObject conversion = node("unitConversion", "unitConversion1");
    plug(conversion, "conversionFactor").setValue(0.01);
    plug(conversion, "output").setValue(3.0);
    ASSERT_EQ(connect(plug(conversion, "output"), plug(shape, "centerOfInterest")), MS::kSuccess);
    const Node camera = exportedCamera();
    // The plug delivers 3.0; dividing by the conversion factor gives 300, and the export's own
    // scale of 0.01 brings it back to 3.0. Without the division the result would be 0.03.
    EXPECT_NEAR(lensStep(camera, "focusDist"), 3.0 / 0.01 * 0.01, 1e-9);
    plug(shape, "korvelUseFocusDist").setValue(true);
    plug(shape, "korvelFocusDist").setValue(250.0);
    exportedCamera();
    // The explicit distance wins although the centre of interest is still connected: 250 * 0.01 =
    // 2.5.
    EXPECT_NEAR(lensStep(camera, "focusDist"), 2.5, 1e-9);
}

TEST_F(CamerasTest, AConnectedKorvelCameraBecomesTheActiveCameraUnderTheTransform) {
    registerType("korvelCamera");
    for (const bool complete : {true, false}) {
        const MObject korvel = node("korvelCamera", complete ? "full" : "partial");
        Node engine = scene().createNode("camera", complete ? "full" : "partial");
        engine["sensor"] = scene().createNode("sensor");
        // Without a lens the engine camera counts as partial, which is the second pass of the
        // loop.
        if (complete) engine["lens"] = scene().createNode("thickLens");
        exporter->mapHandle(MObjectHandle(korvel), engine);
        MDGModifier mod;
        MPlug target = plug(shape, "korvelCamera");
        MPlugArray fed;
        // On the second pass the plug still holds the first pass's camera, so that source is
        // released in the same modifier before the new one is connected.
        if (target.connectedTo(fed, true, false) && fed.length() > 0)
            mod.disconnect(fed[0], target);
        mod.connect(plug(korvel, "message"), target);
        ASSERT_EQ(mod.doIt(), MS::kSuccess);

        exporter->setCameraName("perspShape");
        Node camera = exporter->lookupNode(MObjectHandle(shape));
        if (!camera) camera = exporter->createNode(MObjectHandle(shape), "camera");
        // updateCamera takes the node by reference and may replace it, so the one passed in is
        // kept for the comparisons below.
        Node given = camera;
        ASSERT_EQ(exporter->updateCamera(MObjectHandle(shape), camera), MS::kSuccess);
        // a complete one takes the camera's place; the camera's own sensor is still written
        EXPECT_EQ(camera.impl(), complete ? engine.impl() : given.impl()) << complete;
        EXPECT_NEAR(sensorOf(given)["size"].asVec2(false)[0], 36.0, 1e-9);
        // Complete or partial, the connected camera becomes the settings camera and is placed
        // below persp; completeness only decides whether it also replaces the caller's node.
        EXPECT_EQ(scene().settings()["camera"].asNode(false).impl(), engine.impl()) << complete;
        EXPECT_GE(engine.indexIn(scene().findNode("persp")), 0) << complete;
    }
}

TEST_F(CamerasTest, SiblingCamerasAreThoseOfTheGroupsTransforms) {
    const MObject rig = dag("transform", "rig");
    const MObject a = dag("transform", "a", rig);
    const MObject aShape = dag("camera", "aShape", a);
    const MObject b = dag("transform", "b", rig);
    // The call is made on b, which has no camera itself; aShape is reached through the shared
    // parent rig.
    EXPECT_EQ(exporter->exportSiblingCameras(MObjectHandle(b)), MS::kSuccess);
    EXPECT_TRUE(exporter->lookupNode(MObjectHandle(aShape)));
    // a top-level transform has no group above it
    EXPECT_EQ(exporter->exportSiblingCameras(MObjectHandle(rig)), MS::kFailure);
    // A camera shape is refused as well, since the function starts from a transform.
    EXPECT_EQ(exporter->exportSiblingCameras(MObjectHandle(aShape)), MS::kFailure);
    lines.clear();
    Node none;
    EXPECT_EQ(exporter->updateCamera(MObjectHandle(b), none), MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error, "Non-camera or null node passed to updateCamera."), 1);
    EXPECT_EQ(exporter->exportCamera(MObjectHandle()), MS::kInvalidParameter);
}

TEST_F(CamerasTest, TheRenderCameraOfAFullExportBecomesTheSettingsCamera) {
    // The host answers with the transform's name while the exported node is the shape below it, so
    // the two have to be matched up.
    rara_host::answer("korvelGetCurrentRenderCamera", rara_host::CommandAnswer::ofString("persp"));
    exporter->fullExport = true;
    const Node camera = exportedCamera();
    EXPECT_EQ(scene().settings()["camera"].asNode(false).impl(), camera.impl());
    // outside a full export the render camera is not asked for
    const MObject other = dag("camera", "otherShape", dag("transform", "other"));
    exporter->fullExport = false;
    // Drops the commands recorded by the full export, so that the loop at the end sees only those
    // of the second export.
    rara_host::clearCommands();
    ASSERT_EQ(exporter->exportCamera(MObjectHandle(other)), MS::kSuccess);
    EXPECT_EQ(scene().settings()["camera"].asNode(false).impl(), camera.impl());
    for (const std::string& c : commandTexts()) EXPECT_NE(c, "korvelGetCurrentRenderCamera");
}
