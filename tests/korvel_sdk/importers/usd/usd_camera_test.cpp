/*
 * Writes small USD layers with one camera, walks them into a scene and reads back the camera, lens
 * and sensor nodes that result. A test builds a Walk from the layer text, changes its context
 * where needed, calls run and only then looks nodes up by name. What the context holds before run,
 * such as render settings or metres per unit, decides the outcome, so later changes to it would
 * not be seen.
 */
#include <string>
#include <vector>

#include "../../os_test_support.h"
#include "korvel_sdk/usd/render_settings.h"
#include "usd_walk_fixture.h"

namespace korvel_usd_import_test {
namespace {

// The body goes inside the camera prim, while extra follows its closing brace and so can define
// sibling prims such as /Settings.
std::string cameraUsda(const std::string& body, const std::string& extra = "") {
    return "#usda 1.0\ndef Camera \"Cam\" {\n" + body + "}\n" + extra;
}

// A render settings prim at /Settings, given to the context as the stage's settings.
void useSettings(Walk& w) {
    // The settings are put straight into the context, so this must come before run. The function
    // returns void because ASSERT_TRUE needs that.
    w.context.renderSettings = usd::RenderSettings(primAt(*w.context.stage, "/Settings"));
    ASSERT_TRUE(w.context.renderSettings.isValid());
}

// Looks up the nodes of the camera prim, so it must be built after run. Without a camera, lens and
// sensor become null nodes and no input of a missing node is read.
struct CameraNodes {
    explicit CameraNodes(Walk& w)
        : camera(w.scene.findNode("car_usd_Cam")),
          lens(camera ? camera["lens"].asNode() : Node()),
          sensor(camera ? camera["sensor"].asNode() : Node()) {}
    // Members are initialised in the order declared here, and lens and sensor are read from
    // camera, so camera has to stay first.
    Node camera, lens, sensor;
    double lensStep(const char* name) const { return firstStep(lens, name).asReal(); }
};

// The three lengths share one power of ten. In the second row 0.20955, 0.152908 and 0.5 are taken
// times 100, giving 20.955, 15.2908 and 50; in the third, 2095.5, 1529.08 and 5000 are taken times
// 0.1. In the last row the infinite aperture becomes 36 and the focal length that is not a number
// becomes 42.
TEST(UsdCamera, FilmBackIsScaledIntoMillimetresByAPowerOfTen) {
    struct Case {
        const char* h;
        const char* v;
        const char* f;
        double sizeX, sizeY, focal;
    } cases[] = {
        {"20.955", "15.2908", "50", 20.955, 15.2908, 50},
        {"0.20955", "0.152908", "0.5", 20.955, 15.2908, 50},
        {"2095.5", "1529.08", "5000", 209.55, 152.908, 500},
        // A value that is not finite counts as missing.
        {"20.955", "inf", "nan", 20.955, 36, 42},
    };
    for (const Case& c : cases) {
        Walk w(cameraUsda(std::string("  float horizontalAperture = ") + c.h +
                          "\n  float verticalAperture = " + c.v + "\n  float focalLength = " + c.f +
                          "\n"));
        w.run();
        CameraNodes n(w);
        ASSERT_TRUE(n.camera && n.lens && n.sensor);
        const Vec2 size = n.sensor["size"].asVec2();
        // The tolerance is relative, one part in ten thousand, because the attributes are floats
        // and the expected sizes differ by a factor of ten.
        EXPECT_NEAR(size.x, c.sizeX, 1e-4 * c.sizeX) << c.h;
        EXPECT_NEAR(size.y, c.sizeY, 1e-4 * c.sizeY) << c.h;
        EXPECT_NEAR(n.lensStep("focalLen"), c.focal, 1e-4 * c.focal) << c.h;
    }
}

TEST(UsdCamera, DefaultsWithoutRenderSettings) {
    Walk w(cameraUsda("  float fStop = 0\n  token projection = \"orthographic\"\n"));
    w.run();
    CameraNodes n(w);
    ASSERT_TRUE(n.camera);
    EXPECT_EQ(str(n.sensor["filmFit"].asString()), "fill");
    EXPECT_EQ(n.sensor["pixelAspect"].asReal(), 1.0);
    EXPECT_FALSE(n.camera["pinhole"].asBool());
    EXPECT_EQ(n.camera["resolution"].asVec2(), (Vec2{800, 600}));
    EXPECT_EQ(str(n.camera["projection"].asString()), "parallel");
    // An authored fStop of 0 does not reach the lens, which gets 22 instead, and the camera does
    // not turn into a pinhole for it.
    EXPECT_EQ(n.lensStep("fStop"), 22.0);
    EXPECT_EQ(str(n.camera["exposureMode"].asString()), "both");

    Walk authored(cameraUsda("  int2 korvel:resolution = (1024, 512)\n"));
    authored.run();
    EXPECT_EQ(CameraNodes(authored).camera["resolution"].asVec2(), (Vec2{1024, 512}));
}

// At the origin the focus is ten units in metres: 10 * 0.01 gives 0.1. With 1e-7 the product would
// be 1e-6, which is too small to be used, so plain 10 is expected.
TEST(UsdCamera, FocusAtTheOriginFallsBackToTenUnits) {
    struct Case {
        double metersPerUnit;
        double focus;
    } cases[] = {{0.01, 0.1}, {1e-7, 10.0}};
    for (const Case& c : cases) {
        Walk w(cameraUsda(""));
        w.context.metersPerUnit = c.metersPerUnit;
        w.run();
        EXPECT_NEAR(CameraNodes(w).lensStep("focusDist"), c.focus, 1e-12) << c.metersPerUnit;
    }
    // Away from the origin the distance to it is the focus.
    Walk moved(
        cameraUsda("  double3 xformOp:translate = (3, 4, 0)\n"
                   "  uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"));
    moved.run();
    // The translation (3, 4, 0) lies sqrt(9 + 16) = 5 from the origin.
    EXPECT_NEAR(CameraNodes(moved).lensStep("focusDist"), 5.0, 1e-9);
}

// Neither the namespace nor the letter case of the attribute name counts: korvel:exposureMode,
// exposureMode, ISO and my:iso are all recognised. The mode value is trimmed and lowercased before
// it is compared. An unknown mode or a value of the wrong type is logged and leaves the default,
// so an int iso of 200 still gives 100.
TEST(UsdCamera, EngineAttributesAreMatchedByTheirLastName) {
    struct Case {
        const char* attributes;
        const char* mode;
        double iso;
        const char* logged;
    } cases[] = {
        {"  token korvel:exposureMode = \" Manual \"\n  float ISO = 400\n", "manual", 400, ""},
        {"  token exposureMode = \"auto\"\n", "both", 100,
         "USD: Found invalid exposureMode 'auto', will use default of 'both'."},
        {"  int my:iso = 200\n", "both", 100, "USD: Failed to get iso, expected float."},
    };
    for (const Case& c : cases) {
        Walk w(cameraUsda(c.attributes));
        LogCapture log;
        w.run();
        CameraNodes n(w);
        EXPECT_EQ(str(n.camera["exposureMode"].asString()), c.mode) << c.attributes;
        EXPECT_EQ(n.sensor["iso"].asReal(), c.iso) << c.attributes;
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.attributes;
        }
    }
}

TEST(UsdCamera, RenderSettingsConformTheFilmBack) {
    // These are the apertures a USD camera has when none are authored. They are rounded to float
    // first, as the attributes store them, so that the quotient matches what the import computes.
    const double filmAspect = double(20.955f) / double(15.2908f);
    struct Case {
        const char* settings;
        const char* filmFit;
        double pixelAspect;
        Vec2 resolution;
    } cases[] = {
        {"int2 resolution = (200, 100)\n token aspectRatioConformPolicy = \"expandAperture\"",
         "fill",
         2,
         {200, 100}},
        {"int2 resolution = (200, 100)\n token aspectRatioConformPolicy = \"cropAperture\"",
         "overscan",
         2,
         {200, 100}},
        {"int2 resolution = (200, 100)\n token aspectRatioConformPolicy = "
         "\"adjustApertureWidth\"",
         "horizontal",
         2,
         {200, 100}},
        {"int2 resolution = (200, 100)\n token aspectRatioConformPolicy = "
         "\"adjustApertureHeight\"",
         "vertical",
         2,
         {200, 100}},
        {"int2 resolution = (200, 100)\n token aspectRatioConformPolicy = "
         "\"adjustPixelAspectRatio\"",
         "fill",
         1.0 / (2.0 * filmAspect),
         {200, 100}},
        {"int2 resolution = (200, 100)\n token aspectRatioConformPolicy = \"other\"",
         "fill",
         2,
         {200, 100}},
        // A zero resolution applies neither the policy nor the pixel aspect.
        {"int2 resolution = (0, 100)\n token aspectRatioConformPolicy = \"cropAperture\"",
         "fill",
         1,
         {1024, 512}},
    };
    // The camera authors its own resolution of 1024 by 512, which the settings replace unless
    // theirs has a zero side. The pinhole switch comes from disableDepthOfField and is expected
    // even in that zero case, so it does not depend on the resolution.
    for (const Case& c : cases) {
        Walk w(cameraUsda("  int2 korvel:resolution = (1024, 512)\n",
                          std::string("def RenderSettings \"Settings\" {\n ") + c.settings +
                              "\n float pixelAspectRatio = 2\n bool disableDepthOfField = 1\n}\n"));
        useSettings(w);
        w.run();
        CameraNodes n(w);
        EXPECT_EQ(str(n.sensor["filmFit"].asString()), c.filmFit) << c.settings;
        EXPECT_NEAR(n.sensor["pixelAspect"].asReal(), c.pixelAspect, 1e-6) << c.settings;
        EXPECT_EQ(n.camera["resolution"].asVec2(), c.resolution) << c.settings;
        EXPECT_TRUE(n.camera["pinhole"].asBool());
    }
}

TEST(UsdCamera, CameraHangsBelowOrientAndLocalAndBecomesTheActiveOne) {
    for (bool merge : {false, true}) {
        Walk w(cameraUsda(""), nullptr, merge);
        w.context.cameraPaths.push_back("car_usd/Cam");
        w.run();
        Node camera = w.scene.findNode("car_usd_Cam");
        ASSERT_TRUE(camera);
        EXPECT_EQ(w.childIds("car_usd_Cam_xf"), std::vector<std::string>{"car_usd_Cam_orient"});
        EXPECT_EQ(w.childIds("car_usd_Cam_orient"), std::vector<std::string>{"car_usd_Cam_local"});
        EXPECT_EQ(w.childIds("car_usd_Cam_local"), std::vector<std::string>{"car_usd_Cam"});
        // The orient node negates Y and Z, a half turn about X, so the viewing direction (0, 0,
        // -1) of a USD camera becomes (0, 0, 1).
        const Mat4 flip = firstStep(w.scene.findNode("car_usd_Cam_orient"), "xform").asMat4();
        EXPECT_EQ(flip, (Mat4{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}));
        // A merge still creates the camera but must not make it the scene's active one.
        EXPECT_EQ(w.scene.settings(true)["camera"].asNode() == camera, !merge);
        ASSERT_EQ(w.context.cameras.size(), 1u);
        EXPECT_EQ(w.context.cameras[0], camera);
        // cameras and cameraXforms run in parallel: the same index gives a camera and the topmost
        // node of its chain, not its direct parent.
        EXPECT_EQ(w.context.cameraXforms[0], w.scene.findNode("car_usd_Cam_xf"));
    }
}

TEST(UsdCamera, CameraOfThePrimsTextIsKeptAsItIs) {
    Walk w(
        cameraUsda("  float focalLength = 80\n"
                   "  string korvel_ksa = \"camera cam:\\\\n  .ev = 3;\\\\n\"\n"));
    w.run();
    Node camera = w.scene.findNode("cam");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera["ev"].asReal(), 3.0);
    // The text's camera replaces the translated one entirely: the focal length of 80 creates no
    // lens and no car_usd_Cam appears, yet the prim's transform chain is still built above it.
    EXPECT_FALSE(camera["lens"].asNode());
    EXPECT_FALSE(w.scene.findNode("car_usd_Cam"));
    EXPECT_EQ(w.childIds("car_usd_Cam_local"), std::vector<std::string>{"cam"});
}

}  // namespace
}  // namespace korvel_usd_import_test
