/*
 * Checks how a camera, its lens, its sensor node and an optional region turn into film size,
 * shift, pixel window, ISO and tonemapping operator. Each fixture test edits node inputs and then
 * calls update(), which carries the edits into the Sensor's fields; filmToRaster() afterwards
 * works from those fields. One Sensor lives through a whole test, so later updates must also
 * replace what earlier ones left behind.
 */
#include "korvel/core/camera/sensor.h"

#include <gtest/gtest.h>

#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Vec2;

TEST(Exposure, Formulas) {
    // The values fit ISO = 100 * N^2 * shutter / 2^EV with the shutter as a reciprocal time: 100 *
    // 64 * 250 / 16384 = 97.65625. Solved for the others, it gives sqrt(16.384) = 4.0477 and 16384
    // / 16 = 1024.
    EXPECT_DOUBLE_EQ(isoForExposure(250, 8, 14), 97.65625);
    EXPECT_NEAR(fStopForExposure(1000, 100, 14), 4.0477, 1e-4);
    EXPECT_NEAR(shutterForExposure(4, 100, 14), 1024, 1e-9);
    // The ISO scales the other two like the exposure value does.
    EXPECT_NEAR(shutterForExposure(4, 200, 14), shutterForExposure(4, 100, 15), 1e-9);
}

// A camera with a thin lens and a sensor: 400 x 400 pixels, a 36 x 24 mm sensor.
class SensorUpdate : public testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so the tests can rely on the
    // connected nodes.
    void SetUp() override {
        ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
        camera = scene.createNode("camera", "cam");
        lens = scene.createNode("thinLens", "lens");
        sensorNode = scene.createNode("sensor", "sensor");
        ASSERT_TRUE(camera.input("lens").setNode(lens));
        ASSERT_TRUE(camera.input("sensor").setNode(sensorNode));
        ASSERT_TRUE(camera.input("resolution").setVec2(Vec2{400, 400}));
        ASSERT_TRUE(sensorNode.input("size").setVec2(Vec2{36, 24}));
        // Takes the first lens step if there is one and appends one otherwise, so the tests can
        // set its f-number either way. The cast makes the argument an index; a plain 0 could also
        // convert to a string pointer.
        step = lens.input("steps").inputCount() ? lens.input("steps").input(uint64_t(0))
                                                : lens.input("steps").appendElement();
    }
    // Connects a new region to the camera in place of the previous one, so a test may call this
    // repeatedly; the last call decides what update() sees. Size and offset are in pixels of the
    // whole image.
    Node addRegion(Vec2 size, Vec2 offset, bool blowUp, bool restricted = false) {
        Node region = scene.createNode("region", "region");
        region.input("size").setVec2(size);
        region.input("offset").setVec2(offset);
        region.input("blowUp").setBool(blowUp);
        region.input("blowUpRestricted").setBool(restricted);
        camera.input("region").setNode(region);
        return region;
    }

    // Declared before the node handles, so it is destroyed after them.
    hl::korvel_sdk::Scene scene;
    Node camera, lens, sensorNode;
    hl::korvel_sdk::Input step;
    Sensor sensor;
};

TEST_F(SensorUpdate, IsoFollowsTheExposureMode) {
    camera.input("exposureMode").setString("both");
    camera.input("ev").setReal(14);
    camera.input("shutter").setReal(250);
    step.input("fStop").setReal(8);
    // In this mode the ISO is computed from shutter, f-number and exposure value, not read from
    // the sensor node.
    ASSERT_TRUE(sensor.update(camera, false, false));
    EXPECT_FLOAT_EQ(sensor.iso, 97.65625f);

    // An f-number of 0 behaves as 0.01.
    step.input("fStop").setReal(0);
    sensor.update(camera, false, false);
    // The floor keeps the ISO above zero: 100 * 0.0001 * 250 / 16384 is about 1.5e-4.
    EXPECT_FLOAT_EQ(sensor.iso, float(isoForExposure(250, 0.01, 14)));

    camera.input("exposureMode").setString("manual");
    sensorNode.input("iso").setReal(400);
    sensor.update(camera, false, false);
    // Manual mode takes the node's ISO as it is, although the f-number is still 0.
    EXPECT_EQ(sensor.iso, 400.0f);
}

TEST_F(SensorUpdate, WholeImageFilmAndRaster) {
    lens.input("shift").setVec2(Vec2{10, -20});
    sensor.update(camera, false, false);
    EXPECT_EQ(sensor.resolution.x, 400u);
    EXPECT_EQ(sensor.windowSize.x, 400u);
    EXPECT_EQ(sensor.regionFraction, 1.0f);
    // The node holds millimetres, the Sensor metres.
    EXPECT_FLOAT_EQ(sensor.sensorSize.x, 0.036f);
    // Horizontal fit of a square image keeps the width.
    EXPECT_FLOAT_EQ(sensor.filmSize.x, 0.036f);
    // The height follows from the width and the image's aspect, 0.036 / (400 / 400), and not from
    // the sensor's 24 mm.
    EXPECT_FLOAT_EQ(sensor.filmSize.y, 0.036f);
    // The lens shift acts as a percentage of the film: 10 gives 0.0036 m and -20 gives -0.0072 m.
    EXPECT_FLOAT_EQ(sensor.shift.x, 0.036f * 0.1f);
    EXPECT_FLOAT_EQ(sensor.shift.y, -0.036f * 0.2f);

    float2 raster;
    // The film point that cancels the shift falls on the centre of the raster, (200, 200).
    EXPECT_TRUE(sensor.filmToRaster(float2{-sensor.shift.x, -sensor.shift.y}, &raster));
    EXPECT_NEAR(raster.x, 200, 1e-3f);
    EXPECT_NEAR(raster.y, 200, 1e-3f);

    // Without a shift and with a film of 1/32 m every step below is exact. The film's x runs
    // against the raster's; the upper corner is exclusive.
    lens.input("shift").setVec2(Vec2{0, 0});
    sensorNode.input("size").setVec2(Vec2{31.25, 31.25});
    sensor.update(camera, false, false);
    // The exact comparisons below depend on this value, so the test stops here if it is off.
    ASSERT_EQ(sensor.filmSize.x, 0.03125f);
    // x = -0.015625 is half the film width, so the raster x is (0.5 + 0.5) * 400 = 400, one past
    // the last pixel. The coordinates are written even when the result is false.
    EXPECT_FALSE(sensor.filmToRaster(float2{-0.015625f, 0}, &raster));
    EXPECT_EQ(raster.x, 400.0f);
    EXPECT_EQ(raster.y, 200.0f);
    EXPECT_TRUE(sensor.filmToRaster(float2{0.015625f, -0.015625f}, &raster));
    EXPECT_EQ(raster.x, 0.0f);
    EXPECT_EQ(raster.y, 0.0f);
    EXPECT_FALSE(sensor.filmToRaster(float2{0, 0.015625f}, &raster));
    EXPECT_EQ(raster.y, 400.0f);
}

TEST_F(SensorUpdate, OrthographicZoomDividesTheSensor) {
    camera.input("zoom").setReal(2);
    sensor.update(camera, false, true);
    EXPECT_FLOAT_EQ(sensor.sensorSize.x, 0.018f);
    sensor.update(camera, false, false);
    // The last argument selects the orthographic case; without it the same zoom leaves the sensor
    // at 36 mm.
    EXPECT_FLOAT_EQ(sensor.sensorSize.x, 0.036f);
    // A zoom of 0 can't be divided by and leaves the size unchanged.
    camera.input("zoom").setReal(0);
    sensor.update(camera, false, true);
    EXPECT_FLOAT_EQ(sensor.sensorSize.x, 0.036f);
}

TEST_F(SensorUpdate, BlowUpRegion) {
    addRegion(Vec2{100, 50}, Vec2{0, 0}, true);
    sensor.update(camera, false, false);
    // The ratios are 400 / 100 = 4 and 400 / 50 = 8; the smaller one lets the whole region fit, as
    // 400 x 200 pixels. The sensor shrinks by the same factor.
    EXPECT_FLOAT_EQ(sensor.blowUpScale, 4);
    EXPECT_FLOAT_EQ(sensor.sensorSize.x, 0.036f * 0.25f);
    EXPECT_FLOAT_EQ(sensor.filmSize.x, 0.009f);
    // shift = film * (c / l): cx = -0.375, cy = -0.4375.
    EXPECT_FLOAT_EQ(sensor.shift.x, 0.009f * (-0.375f / 0.25f));
    // The region's centre is at pixel y 25, so cy = 25 / 400 - 0.5 = -0.4375. Its sign flips here,
    // while cx = 50 / 400 - 0.5 keeps its own.
    EXPECT_FLOAT_EQ(sensor.shift.y, 0.009f * (0.4375f / 0.25f));
    EXPECT_EQ(sensor.windowSize.x, 400u);
    EXPECT_EQ(sensor.windowSize.y, 400u);
    EXPECT_EQ(sensor.regionFraction, 1.0f);

    addRegion(Vec2{100, 50}, Vec2{0, 0}, true, true);
    sensor.update(camera, false, false);
    EXPECT_EQ(sensor.windowOrigin.x, 0u);
    // Restricted to the region itself, the window is the 400 x 200 blown-up area centred in the
    // image: (400 - 200) / 2 = 100 rows lie above it.
    EXPECT_EQ(sensor.windowOrigin.y, 100u);
    EXPECT_EQ(sensor.windowSize.x, 400u);
    EXPECT_EQ(sensor.windowSize.y, 200u);
    EXPECT_EQ(sensor.windowMax.y, 400.0f);  // the float window stays the whole image
}

TEST_F(SensorUpdate, RegionsThatGiveTheWholeImage) {
    // In order: no width, no height, a start right of the image, an end at x = -60 + 50 = -10, and
    // a start at row 400, just past the last row.
    struct Case {
        Vec2 size, offset;
        bool blowUp;
    } cases[] = {
        {{0, 50}, {10, 10}, false}, {{50, 0}, {10, 10}, true},  {{50, 50}, {500, 10}, false},
        {{50, 50}, {-60, 0}, true}, {{50, 50}, {0, 400}, true},
    };
    for (const Case& c : cases) {
        addRegion(c.size, c.offset, c.blowUp);
        sensor.update(camera, false, false);
        EXPECT_EQ(sensor.windowSize.x, 400u) << c.offset.x;
        EXPECT_EQ(sensor.windowSize.y, 400u) << c.offset.x;
        EXPECT_EQ(sensor.regionFraction, 1.0f);
        EXPECT_EQ(sensor.blowUpScale, 1.0f);
        EXPECT_FLOAT_EQ(sensor.sensorSize.x, 0.036f);
    }
}

TEST_F(SensorUpdate, RegionWithoutBlowUpNarrowsTheWindow) {
    addRegion(Vec2{100, 50}, Vec2{350, 20}, false);
    sensor.update(camera, false, false);
    EXPECT_EQ(sensor.windowOrigin.x, 350u);
    // The region spans x from 350 to 450 and is cut at 400, which leaves 50 columns; rows 20 to 70
    // fit whole.
    EXPECT_EQ(sensor.windowSize.x, 50u);
    EXPECT_EQ(sensor.windowSize.y, 50u);
    EXPECT_FLOAT_EQ(sensor.regionFraction, 50.0f * 50 / (400 * 400));
    float2 raster;
    // The centre of the image is outside the window now.
    EXPECT_FALSE(sensor.filmToRaster(float2{0, 0}, &raster));
    // Raster coordinates count from the whole image's corner, not the window's, so the centre
    // stays at 200 and lies left of column 350.
    EXPECT_FLOAT_EQ(raster.x, 200);
}

TEST_F(SensorUpdate, TonemappingFollowsTheSensorNode) {
    sensor.update(camera, false, false);
    // The active operator points into this object, so it must exist before the addresses are
    // compared.
    ASSERT_NE(sensor.operators, nullptr);
    EXPECT_EQ(sensor.activeTonemapping, &sensor.operators->reinhard);
    Node aces = scene.createNode("aces", "aces");
    sensorNode.input("tonemapping").setNode(aces);
    // Switching the operator needs just this call on the sensor node, not a full update().
    sensor.updateTonemapping(sensorNode);
    EXPECT_EQ(sensor.activeTonemapping, &sensor.operators->aces);
}

}  // namespace
