/*
 * Checks the thin lens camera on the shared rig, from its derived frame and exposure to its rays,
 * projections, vignetting and navigation. A test edits scene inputs, calls update to bring them
 * into cam, and then compares cam with values worked out by hand or with a second route to the
 * same result, such as projecting a generated ray back to its pixel. Inputs keep their values
 * within a test, so later steps build on earlier ones.
 */
#include "korvel/core/camera/camera_thin_lens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "camera_rig.h"

namespace {

using namespace hl::korvel;
using namespace hl::korvel::camera_math;

// A tolerance of 0 asks for equal values, which some tests use where no rounding may creep in.
void expectNear(const float3& a, const float3& b, float tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class ThinLens : public korvel_core_test::CameraRig {
protected:
    void SetUp() override { setUpRig("thinLens"); }
    // The legacy flag picks the solver, which matters for the parallel projection tests below.
    void update(bool legacy = false) { cam.update(path, false, legacy); }

    // Where the ray crosses the focus plane.
    float3 onFocusPlane(const float3& o, const float3& d) const {
        const CameraFrame& f = *cam.frame();
        // Dividing by the direction's forward part means d need not have unit length, but it must
        // not run parallel to the plane. From the lens centre straight ahead, t is 5 and the point
        // is (1, 7, 3).
        const float t = dot(f.focusPoint - o, f.forward) / dot(d, f.forward);
        return o + d * t;
    }

    CameraThinLens cam;
    float weight[8];
};

TEST_F(ThinLens, FrameAndDerivedValues) {
    update();
    ASSERT_TRUE(cam.valid);
    const CameraFrame& f = *cam.frame();
    expectNear(f.position, float3{1, 2, 3}, 1e-6f);
    expectNear(f.forward, float3{0, 1, 0}, 1e-6f);
    expectNear(f.right, float3{1, 0, 0}, 1e-6f);
    expectNear(f.up, float3{0, 0, 1}, 1e-6f);
    expectNear(f.focusPoint, float3{1, 7, 3}, 1e-5f);
    EXPECT_NEAR(cam.lensFocalLength(), 1 / (1 / 5.0 + 1 / 0.05), 1e-7);
    // The sign is negative because the image is upside down: -5 / 0.05 = -100.
    EXPECT_NEAR(cam.magnification(), -5 / 0.05, 1e-3);
    // The expected value goes through float first, since 0.05f and 0.05 differ by more than this
    // comparison allows.
    EXPECT_DOUBLE_EQ(cam.filmDistance(), double(0.05f));
    // The radius comes from the 0.05 focal length itself, not from the refocused 0.0495: 0.05 / 2
    // / 2 = 0.0125.
    EXPECT_NEAR(cam.diaphragm()->radius(), 0.05f / 2 * 0.5f, 1e-7f);
    EXPECT_EQ(cam.diaphragm()->kind(), Diaphragm::Circular);
    EXPECT_NEAR(cam.lensArea(), cam.diaphragm()->area(), 1e-9);
    EXPECT_NEAR(cam.exposureTime(), 1 / 522.45f, 1e-8f);
}

TEST_F(ThinLens, ExposureCouplingAtIso100) {
    camera.input("ev").setReal(14);
    camera.input("exposureMode").setString("aperture");
    step.input("fStop").setReal(4);
    update();
    // The time is N * N / 2^EV, here 16 / 16384.
    EXPECT_NEAR(cam.exposureTime(), 1 / 1024.0f, 1e-9f);
    camera.input("exposureMode").setString("shutter");
    camera.input("shutter").setReal(1000);
    update();
    // The same relation solved for the f-number: sqrt(16384 / 1000) = 4.0477.
    EXPECT_NEAR(cam.fStop(), 4.0477f, 1e-4f);
    // A derived shutter speed below 1e-6 is held there, so the exposure time stays finite.
    camera.input("exposureMode").setString("aperture");
    camera.input("ev").setReal(1);
    step.input("fStop").setReal(10000);
    update();
    // Unclamped, the time would be 10000 * 10000 / 2 = 5e7; the held speed gives 1 / 1e-6 instead.
    EXPECT_FLOAT_EQ(cam.exposureTime(), 1e6f);
}

TEST_F(ThinLens, RaysOfAPixelMeetOnTheFocusPlane) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    for (bool pin : {true, false}) {
        camera.input("pinhole").setBool(pin);
        update();
        const float2 raster{37.5f, 201.5f};
        float3 meet;
        for (int i = 0; i < 16; ++i) {
            float3 o, d;
            ASSERT_GT(cam.generateRay(&o, &d, weight, nullptr, raster, {u(rng), u(rng)}, 0), 0);
            // Without an aperture the lens sample must have no effect on the origin, so the match
            // is exact.
            if (pin) expectNear(o, cam.position(), 0, "pinhole origin");
            const float3 p = onFocusPlane(o, d);
            // The first ray sets the meeting point for the rest, and each new value of pin starts
            // afresh.
            if (i == 0) meet = p;
            expectNear(p, meet, 2e-5f, "focus plane");
        }
    }
}

TEST_F(ThinLens, GeneratedRaysProjectBackToTheirPixel) {
    // An off-centre film makes the way back undo the shift as well, which a centred one would not
    // test.
    lens.input("shift").setVec2(korvel_core_test::Vec2{5, -8});
    update();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    for (int i = 0; i < 500; ++i) {
        const float2 raster{u(rng) * 320, u(rng) * 240};
        float3 o, d;
        const float pdf = cam.generateRay(&o, &d, weight, nullptr, raster, {u(rng), u(rng)}, 0);
        ASSERT_GT(pdf, 0);
        const double3 p = toDouble(onFocusPlane(o, d));
        double distance;
        float2 back;
        // Projecting through the lens centre finds the pixel only because the point lies on the
        // focus plane, where rays from the whole aperture meet. Elsewhere the result would be off
        // by the blur.
        ASSERT_TRUE(cam.projectCenterToRaster(&distance, &back, &p)) << raster.x << " " << raster.y;
        EXPECT_NEAR(back.x, raster.x, 2e-3f);
        EXPECT_NEAR(back.y, raster.y, 2e-3f);
        const double3 dd = toDouble(d);
        // The density computed from the direction alone must agree with the one returned when the
        // ray was made.
        EXPECT_NEAR(cam.directionPdf(0, 0, &dd), pdf, pdf * 1e-4);
    }
    // A point behind the camera, or at the lens centre, does not project.
    const double3 behind{1, -5, 3}, centre{1, 2, 3};
    double distance;
    float2 film;
    EXPECT_FALSE(cam.projectCenterToFilm(&distance, &film, &behind));
    EXPECT_FALSE(cam.projectCenterToFilm(&distance, &film, &centre));
}

TEST_F(ThinLens, DoublePrecisionRayAgreesWithTheSinglePrecisionOne) {
    update();
    const float2 raster{100.5f, 50.5f};
    float3 o, d;
    const float pdf = cam.generateRay(&o, &d, weight, nullptr, raster, {0.3f, 0.8f}, 0);
    double3 od, dd;
    const double2 uv{0.3, 0.8};
    const double pdfD = cam.generateRayDouble(&od, &dd, weight, nullptr, raster, &uv, 0);
    EXPECT_NEAR(pdfD, pdf, pdf * 1e-4);
    expectNear(toFloat(od), o, 1e-6f);
    expectNear(toFloat(dd), d, 1e-5f);
    // (160, 120) is the middle of the 320 x 240 raster, so the point lies on the axis, 0.05 behind
    // the lens at y = 1.95.
    const double3 s = cam.rasterToSensorPoint(float2{160, 120});
    expectNear(toFloat(s), float3{1, 2 - 0.05f, 3}, 1e-6f, "film centre behind the lens");
}

TEST_F(ThinLens, MirroredTransformRollsTheOtherWay) {
    camera.input("roll").setReal(30);
    update();
    const float3 up = cam.frame()->up;
    // A turn of 30 degrees gives up.x a size of sin 30 = 0.5; the check makes sure the later
    // comparison is not between two unrolled frames.
    EXPECT_GT(std::fabs(up.x), 0.4f);  // rolled away from +Z
    // With the X axis mirrored the determinant is negative; the roll turns the other way
    // about the mirrored axis, which is the same turn in the world.
    place({-1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    // The roll input is still 30; only the transform has changed.
    update();
    expectNear(cam.frame()->up, up, 1e-6f, "mirrored");
    // A roll of 360 wraps to 0.
    camera.input("roll").setReal(360);
    update();
    expectNear(cam.frame()->up, float3{0, 0, 1}, 1e-6f, "360");
}

TEST_F(ThinLens, UpHintFallbacks) {
    // Looking along +Z with the up hint along the view axis: up hint (0, 1, 0).
    place({1, 0, 0}, {0, 0, -1}, {0, 0, 1});
    // In both matrices of this test the Y row and the view row are opposites, so the matrix alone
    // gives no usable up direction. Right is then forward x up: (0, 0, 1) x (0, 1, 0) = (-1, 0,
    // 0).
    update();
    expectNear(cam.frame()->right, float3{-1, 0, 0}, 1e-6f);
    expectNear(cam.frame()->up, float3{0, 1, 0}, 1e-6f);
    // Looking along -Y with the up hint along it: (0, 0, 1).
    place({1, 0, 0}, {0, 1, 0}, {0, -1, 0});
    update();
    expectNear(cam.frame()->up, float3{0, 0, 1}, 1e-6f);
}

TEST_F(ThinLens, VerticalLevelsTheView) {
    const double c = std::sqrt(0.5);
    place({1, 0, 0}, {0, -c, -c}, {0, c, -c});  // looking down at 45 degrees
    update();
    // Shows that the view really is tilted, with z near -0.71, before the vertical projection
    // levels it.
    EXPECT_LT(cam.frame()->forward.z, -0.5f);
    camera.input("projection").setString("vertical");
    update();
    expectNear(cam.frame()->forward, float3{0, 1, 0}, 1e-6f);
    expectNear(cam.frame()->up, float3{0, 0, 1}, 1e-6f);
}

TEST_F(ThinLens, PerspectiveZoomMovesTowardsTheFocusPoint) {
    camera.input("zoom").setReal(2);
    update();
    // The focus distance is divided by the zoom: 5 / 2 = 2.5, so the camera stands at y = 7 - 2.5
    // = 4.5.
    expectNear(cam.position(), float3{1, 4.5f, 3}, 1e-5f);
    expectNear(cam.focusPoint(), float3{1, 7, 3}, 1e-5f);
    camera.input("zoom").setReal(1.000001);
    update();
    // A zoom this close to 1 must leave the position untouched; dividing by it would move the
    // camera by about 5e-6, which a tolerance of 0 would catch.
    expectNear(cam.position(), float3{1, 2, 3}, 0);
}

TEST_F(ThinLens, ParallelWithTheCpuSolverIsOrthographic) {
    camera.input("projection").setString("parallel");
    camera.input("zoom").setReal(2);
    update();
    ASSERT_TRUE(cam.orthographic());
    // Zoom narrows the film here instead of moving the camera: 36 mm / 2 = 18 mm.
    EXPECT_FLOAT_EQ(cam.filmSize().x, 0.018f);
    float3 o, d;
    // Raster (0, 0) is the top left corner. The off-centre lens sample must not tilt the ray, as
    // the rays of this projection are parallel.
    ASSERT_GT(cam.generateRay(&o, &d, weight, nullptr, {0, 0}, {0.9f, 0.1f}, 0), 0);
    expectNear(d, float3{0, 1, 0}, 0);
    // A 4:3 image fits the halved 18 mm film to 18 x 13.5 mm.
    expectNear(o, float3{1 - 0.009f, 2, 3 + 0.00675f}, 1e-6f, "film corner");
    EXPECT_EQ(cam.opticalVignetting(), 0.0f);
}

TEST_F(ThinLens, ParallelWithTheLegacySolverIsALongLens) {
    camera.input("projection").setString("parallel");
    camera.input("zoom").setReal(2);
    update(true);
    ASSERT_FALSE(cam.orthographic());
    // A landscape image takes the half height.
    const double half = 0.5 * cam.filmSize().y;
    EXPECT_NEAR(cam.filmDistance(), half * 114.57701, 1e-6);
    expectNear(cam.focusPoint(), float3{1, 7, 3}, 1e-4f);
    // The view's half-width at the focus plane is that of the perspective view at d / zoom.
    const double d = cam.focusPoint().y - cam.position().y;
    // Zoom 2 halves the distance of 5, so the expected half-width is half / 0.05 * 2.5 = 50 *
    // half.
    EXPECT_NEAR(half * d / cam.filmDistance(), half / 0.05 * 5 * 0.5, 1e-4);
}

TEST_F(ThinLens, OpticalVignetting) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    update();
    for (int i = 0; i < 200; ++i) {
        float3 o, d;
        // With the default setting the aperture is not cut anywhere on the film, so no sample may
        // give 0.
        EXPECT_GT(cam.generateRay(&o, &d, weight, nullptr, {u(rng) * 320, u(rng) * 240},
                                  {u(rng), u(rng)}, 0),
                  0);
    }
    lens.input("vignetting").input("optical").setReal(400);
    update();
    // The input is a percentage: 400 becomes 4.
    EXPECT_EQ(cam.opticalVignetting(), 4.0f);
    float3 o, d;
    // The middle of the image through the middle of the lens stays open even at this strength.
    EXPECT_GT(cam.generateRay(&o, &d, weight, nullptr, {160, 120}, {0.5f, 0.5f}, 0), 0);
    int blocked = 0;
    for (int i = 0; i < 200; ++i) {
        // Blocked samples are reported by a pdf of 0, so o and d are not read here.
        if (cam.generateRay(&o, &d, weight, nullptr, {0.5f, 0.5f}, {u(rng), u(rng)}, 0) == 0)
            ++blocked;
    }
    EXPECT_GT(blocked, 20);  // the corner's cat's eye cuts off part of the aperture
}

TEST_F(ThinLens, NaturalVignettingWeights) {
    const float2 corner{0.5f, 0.5f};
    for (double natural : {100.0, 0.0}) {
        lens.input("vignetting").input("natural").setReal(natural);
        update();
        float3 o, d;
        ASSERT_GT(cam.generateRay(&o, &d, weight, nullptr, corner, {0.5f, 0.5f}, 0), 0);
        const float c = dot(cam.forward(), d);
        // At 100 the natural falloff is left alone and the weight is 1. At 0 it is cancelled by 1
        // / cos^4: a cosine of 0.9 gives 1 / 0.6561, about 1.52.
        const float expected = natural == 100 ? 1.0f : 1 / (c * c * c * c);
        for (float w : weight) EXPECT_NEAR(w, expected, 1e-5f);
        // rayWeight must rebuild the same weights from the direction alone, with the first one
        // also in first.x.
        const float4 first = cam.rayWeight(weight, &d, 0);
        EXPECT_NEAR(first.x, expected, 1e-5f);
    }
}

TEST_F(ThinLens, ApertureShape) {
    lens.input("aperture").input("shape").setString("straight");
    update();
    ASSERT_EQ(cam.diaphragm()->kind(), Diaphragm::StraightPolygonal);
    EXPECT_NEAR(cam.lensPdf(), cam.diaphragm()->pdf(), 1e-3);
    lens.input("aperture").input("blades").setInt(2);
    update();
    // Two blades enclose no area, so the shape falls back to a circle although the input still
    // says straight.
    EXPECT_EQ(cam.diaphragm()->kind(), Diaphragm::Circular);
}

TEST_F(ThinLens, NavigationMovesTheFrame) {
    update();
    cam.dolly(2);
    expectNear(cam.position(), float3{1, 4, 3}, 1e-6f);
    cam.pan(float2{1, 1});
    // Panning by (1, 1) moves one unit along right and one against up, so x grows and z shrinks.
    expectNear(cam.position(), float3{2, 4, 2}, 1e-6f);
    cam.pitch(0.5f * 3.1415927f);  // up and forward turn about right
    expectNear(cam.forward(), float3{0, 0, 1}, 1e-6f);
    // The focus point travels with the camera through these moves: it is still 5 units ahead, now
    // along +Z from z = 2.
    expectNear(cam.focusPoint(), float3{2, 4, 7}, 1e-5f);
    cam.yaw(0.25f);
    EXPECT_NEAR(length(cam.frame()->right), 1, 1e-6f);
    // Navigation changes the camera's frame and not the scene, so an update brings back the
    // scene's position.
    cam.update(path, false, false);
    expectNear(cam.position(), float3{1, 2, 3}, 1e-6f);
}

}  // namespace
