/*
 * Checks the thick lens camera against closed formulas: the solved refractive index, the focus and
 * aperture derived from it, its dispersion and the rays it generates. The fixture's update reads
 * the shared rig into cam, so a test sets inputs first, updates, and only then reads the camera.
 */
#include "korvel/core/camera/camera_thick_lens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "camera_rig.h"

namespace {

using namespace hl::korvel;
using namespace hl::korvel::camera_math;

class ThickLens : public korvel_core_test::CameraRig {
protected:
    void SetUp() override { setUpRig("thickLens"); }
    void update(bool legacy = false) { cam.update(path, false, legacy); }

    CameraThickLens cam;
    float weight[8];
};

TEST(ThickLensIndex, SolvesTheLensmakersEquation) {
    // A thin lens: n = 1 + e / (2 G).
    EXPECT_NEAR(CameraThickLens::solveIndex(0.05, 0, 0.04), 1.4, 1e-6);
    for (double t : {0.001, 0.01, 0.03}) {
        const double g = 0.05, e = 0.04;
        const double n = CameraThickLens::solveIndex(g, t, e);
        // Both surfaces have radius e. With t = 0 this reduces to 1 / g = 2 (n - 1) / e, the thin
        // case above.
        EXPECT_NEAR(1 / g, (n - 1) * (2 / e - (n - 1) * t / (n * e * e)), 1e-4) << t;
    }
    // Twice the radius has no root; a weak lens stays at the floor.
    EXPECT_EQ(CameraThickLens::solveIndex(0.05, 0.08, 0.04), 1.01f);
    EXPECT_EQ(CameraThickLens::solveIndex(1e6, 0.001, 0.04), 1.01f);
}

TEST_F(ThickLens, UpdateFocusesTheFocusDistance) {
    update();
    ASSERT_TRUE(cam.valid);
    EXPECT_GT(cam.ior(), 1.01f);
    // The image distance satisfies the lens equation about the principal planes.
    const double k = cam.lensFocalLength();
    // The 50 mm focal length counts as 0.05 here, so this is 1 / (0.2 + 20) = 0.0495.
    EXPECT_NEAR(k, 1 / (1 / 5.0 + 1 / 0.05), 2e-4);
    EXPECT_NEAR(cam.rimRadius(), k * 0.6666667, 1e-7);
    EXPECT_NEAR(cam.apertureRadius(), k / 2 * 0.5, 1e-7);
    EXPECT_NEAR(cam.lensPdf(), 1 / (3.1415927 * cam.apertureRadius() * cam.apertureRadius()), 1e-2);
    double distance;
    float2 film;
    const double3 p{1, 9, 3};
    // The point is straight ahead of the camera, yet the thick lens declines to project it.
    EXPECT_FALSE(cam.projectCenterToFilm(&distance, &film, &p));
    EXPECT_FALSE(cam.projectToFilm(&distance, &film, &p, &p));
    EXPECT_FALSE(cam.projectCenterToRaster(&distance, &film, &p));
    EXPECT_FALSE(cam.projectToRaster(&distance, &film, &p, &p));
}

TEST_F(ThickLens, DispersionFromTheAbbeNumber) {
    update();
    const float n = cam.ior();
    EXPECT_NEAR(cam.indexAt(589.3f), n, 1e-6f);
    EXPECT_GT(cam.indexAt(450), cam.indexAt(589.3f));
    EXPECT_LT(cam.indexAt(700), n);
    // This is an Abbe number of 30: the index difference between the F and C lines is (n - 1) /
    // 30.
    EXPECT_NEAR(cam.indexAt(486.1f) - cam.indexAt(656.3f), (n - 1) / 30, 1e-5f);

    ASSERT_TRUE(cam.dispersion());
    float3 dir{0, 1, 0};
    const float4 first = cam.rayWeight(weight, &dir, 5);
    // With dispersion the ray carries one wavelength, and its weight of 8 keeps the average over
    // the eight at 1.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(weight[i], i == 5 ? 8.0f : 0.0f);
    EXPECT_EQ(first.x, 0.0f);
    lens.input("dispersion").setBool(false);
    update();
    cam.rayWeight(weight, &dir, 5);
    for (float w : weight) EXPECT_EQ(w, 1.0f);
}

TEST_F(ThickLens, RimLimitsTheAperture) {
    // This f-number asks for a radius of ten focal lengths, far beyond the rim's two thirds of
    // one, so the rim decides.
    step.input("fStop").setReal(0.05);
    update();
    EXPECT_FLOAT_EQ(cam.apertureRadius(), cam.rimRadius());
    EXPECT_NEAR(cam.diaphragm()->radius(), cam.rimRadius(), 1e-7f);
}

TEST_F(ThickLens, RaysLeaveTheFrontSurfaceTowardsTheScene) {
    lens.input("thickness").setReal(1.5);
    update();
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0, 1);
    const float wavelengths[8] = {400, 430, 470, 510, 550, 600, 650, 700};
    const float3 p = cam.position(), f = cam.forward();
    int rays = 0;
    for (int i = 0; i < 400; ++i) {
        float3 o, d;
        const float pdf = cam.generateRay(&o, &d, weight, wavelengths, {u(rng) * 320, u(rng) * 240},
                                          {u(rng), u(rng)}, uint32_t(i % 8));
        // A pdf of 0 means that the sample gave no ray; the count checked at the end shows that
        // enough samples did.
        if (pdf == 0) continue;
        ++rays;
        EXPECT_GT(dot(d, f), 0.0f);
        EXPECT_NEAR(length(d), 1.0f, 1e-5f);
        // On the front surface: within the lens's thickness behind its front vertex.
        const float along = dot(o - p, f);
        EXPECT_LE(along, 1e-6f);
        // The thickness input of 1.5 is 0.015 in scene units.
        EXPECT_GE(along, -0.015f - 1e-6f);
    }
    EXPECT_GT(rays, 300);
}

TEST_F(ThickLens, ParallelAlwaysUsesTheLongLens) {
    camera.input("projection").setString("parallel");
    // The legacy flag is off, yet the camera moves back by more than 100 units while its focus
    // point stays at y = 7.
    update(false);
    EXPECT_GT(cam.focusPoint().y - cam.position().y, 100.0f);
    EXPECT_NEAR(cam.focusPoint().y, 7.0f, 1e-3f);
}

}  // namespace
