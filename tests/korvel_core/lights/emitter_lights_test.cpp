// Point, spot and directional emitters.
#include <gtest/gtest.h>

#include <cmath>

#include "../materials/material_fixture.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_cone.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// In degrees; the tests multiply by pi / 180 where they compare it with directionalLightSize.
constexpr double kDefaultSun = 0.5327457906377089;

class EmitterLights : public korvel_test::MaterialFixture {
protected:
    // Both angles are in degrees. Each call makes a new node, so a test can change one spot
    // without touching another.
    Node spot(double aperture, double penumbra) {
        Node n = scene().createNode("spotLight", "");
        EXPECT_TRUE(n.input("aperture").setReal(aperture));
        EXPECT_TRUE(n.input("penumbra").setReal(penumbra));
        return n;
    }
};

// Only a directional emitter whose own flag is set is directional; the other kinds never are.
TEST_F(EmitterLights, OnlyAFlaggedDirectionalEmitterIsDirectional) {
    EmitterPoint point(scene().createNode("pointLight", ""));
    EmitterCone cone(spot(40, 10));
    EmitterArea area(scene().createNode("emitter", ""));
    // The casts give the list a single element type, without which it could not be deduced from
    // three different classes.
    for (const Emitter* e :
         {static_cast<const Emitter*>(&point), static_cast<const Emitter*>(&cone),
          static_cast<const Emitter*>(&area)}) {
        EXPECT_FALSE(e->isDirectionalEmitter());
    }
    EmitterDirectional beam(scene().createNode("directionalLight", ""));
    // The node type alone is not enough: a newly built directional emitter still answers false
    // until its flag is set.
    EXPECT_FALSE(beam.isDirectionalEmitter());
    beam.directional = 1;
    EXPECT_TRUE(beam.isDirectionalEmitter());
}

TEST_F(EmitterLights, PointLight) {
    Node n = scene().createNode("pointLight", "");
    ASSERT_TRUE(n.input("intensity").setReal(5));
    ASSERT_TRUE(n.input("multiplier").setReal(2));
    ASSERT_TRUE(n.input("color").setRgba({3, 0.5, 0.25, 1}));
    EmitterPoint e(n);
    EXPECT_FLOAT_EQ(e.pointPower, 0.06f);
    // Red was given as 3 and is limited to 1, which is why the expected colour further down uses
    // 1, 0.5 and 0.25.
    EXPECT_EQ(e.pointR, 1.0f);
    EXPECT_FALSE(setup(e, {0, 0, 1}));

    // Weight times density is 1, and the density is the pdf of the direction.
    const Frame f(normalize(float3{1, 2, 3}));
    Spectral8 w;
    double3 origin, dir;
    const double pdf = e.sampleEmission(w, origin, {1, 2, 3}, dir, f, 0.2, 0.9);
    EXPECT_NEAR(w[0] * pdf, 1.0, 1e-7);
    EXPECT_FLOAT_EQ(float(dir.z), f.normal.z);
    EXPECT_EQ(origin.y, 2.0);
    EXPECT_EQ(e.emissionPdf({0, 0, 1}, {1, 2, 3}, f), pdf);

    Spectral8 l;
    // A default sample is enough: the expected radiance is built from colour and power alone, with
    // no distance or direction in it.
    e.sampleRadiance(l, wavelengths(), LightSample());
    const Spectral8 c = Emitter::spectralColor(wavelengths(), 1, 0.5f, 0.25f);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(l[k], c[k] * 0.06 / e.whitePower, 1e-6 * l[k]);
}

TEST_F(EmitterLights, SpotCones) {
    struct Case {
        double aperture, penumbra, outer, inner;
    };
    // Angles are full cone angles in degrees. A positive penumbra widens the outer cone by twice
    // its value, 60 + 2 * 10 = 80; a negative one narrows the inner cone, 60 - 2 * 10 = 40. The
    // results stay within 0.01 and 179.99: 20 - 2 * 50 would be -80 and becomes 0.01.
    const Case cases[] = {{60, 10, 80, 60},
                          {60, -10, 60, 40},
                          {60, 0, 60, 60},
                          {20, -50, 20, 0.01},
                          {179.99, 30, 179.99, 179.99}};
    for (const Case& c : cases) {
        EmitterCone e(spot(c.aperture, c.penumbra));
        // Dividing by 360 instead of 180 halves the full angle, since the cosines belong to the
        // half angle.
        EXPECT_FLOAT_EQ(e.outerCos, float(std::cos(c.outer * M_PI / 360))) << c.penumbra;
        EXPECT_FLOAT_EQ(e.innerCos, float(std::cos(c.inner * M_PI / 360))) << c.penumbra;
    }
    EmitterCone e(spot(60, 10));
    EXPECT_EQ(e.penumbra(e.outerCos), 0.0f);
    EXPECT_EQ(e.penumbra(e.innerCos), 1.0f);
    // Half-way between the two cosines the value is 0.5 squared, not 0.5.
    EXPECT_NEAR(e.penumbra(0.5f * (e.outerCos + e.innerCos)), 0.25f, 1e-6f);
    EXPECT_EQ(e.penumbra(e.outerCos - 1e-3f), 0.0f);
    // Without a penumbra both cosines are equal and the ramp has no width; 29.9 degrees lies just
    // inside the half angle of 30 and must get the full value.
    EXPECT_EQ(EmitterCone(spot(60, 0)).penumbra(float(std::cos(29.9 * M_PI / 180))), 1.0f);

    // "absolute" spreads the power over the light's area; "scaleByArea" does not.
    EXPECT_TRUE(e.emitterFlags & Emitter::kPowerPerLight);
    Node byArea = spot(60, 0);
    ASSERT_TRUE(byArea.input("output").setString("scaleByArea"));
    EmitterCone f(byArea);
    EXPECT_EQ(f.unit, kUnitLux);
    EXPECT_FALSE(f.emitterFlags & Emitter::kPowerPerLight);
}

TEST_F(EmitterLights, SpotDensityAndEmittedPower) {
    Node n = spot(50, 15);
    ASSERT_TRUE(n.input("output").setString("scaleByArea"));
    ASSERT_TRUE(n.input("intensity").setReal(3));
    EmitterCone e(n);
    // Tilted, so that the sampled world direction and its frame coordinates differ.
    const Frame f(normalize(float3{-0.2f, 0.4f, 1}));
    const EmitterVertex vertex{nullptr, f.normal, nullptr};

    // Monte Carlo over the sampled directions: sum of radiance x weight -> the cone integral.
    StandardRandomManager random(7, 11);
    double estimate = 0;
    const int n_samples = 200000;
    for (int i = 0; i < n_samples; ++i) {
        double2 u;
        random.sample2D(u);
        Spectral8 w, l;
        double3 origin, dir;
        const double pdf = e.sampleEmission(w, origin, {0, 0, 0}, dir, f, u.x, u.y);
        ASSERT_GT(pdf, 0);
        // sampleEmission returns a world direction, but emissionPdf expects it in the frame's
        // coordinates.
        const double3 local = {dot(f.tangent, dir), dot(f.bitangent, dir), dot(f.normal, dir)};
        if (i < 50) {
            EXPECT_NEAR(e.emissionPdf(local, {0, 0, 0}, f), pdf, 1e-9 * pdf);
        }
        e.emittedRadiance(l, wavelengths(), vertex, dir);
        // The weight has to carry both the cosine and the division by the density, since the
        // integral below has the cosine in it and the estimate is a plain average.
        estimate += double(l[0]) * w[0];
    }
    estimate /= n_samples;

    // The same integral by quadrature over the cosine: 2 pi Int penumbra(t) t dt x radiance.
    const Spectral8 c = Emitter::spectralColor(wavelengths(), 1, 1, 1);
    // Radiance inside the inner cone, before the penumbra factor.
    const double scale = c[0] / M_PI / e.whiteLuminance * e.conePower;
    double integral = 0;
    const int steps = 20000;
    // Starting at outerCos loses nothing, because penumbra is 0 beyond it. Each step is taken at
    // its middle.
    const double dt = (1.0 - e.outerCos) / steps;
    for (int i = 0; i < steps; ++i) {
        const double t = e.outerCos + (i + 0.5) * dt;
        integral += e.penumbra(float(t)) * t * dt;
    }
    integral *= 2 * M_PI * scale;
    // One per cent leaves room for the noise of the random estimate; the quadrature error is far
    // smaller.
    EXPECT_NEAR(estimate, integral, 0.01 * integral);
}

TEST_F(EmitterLights, SunPowerKeepsTheIrradiance) {
    Node sun = scene().createNode("sun", "");
    ASSERT_TRUE(sun.input("size").setReal(kDefaultSun));
    ASSERT_TRUE(sun.input("multiplier").setReal(3));
    EmitterDirectional e(sun);
    EXPECT_TRUE(e.isSun());
    e.sceneRadius = 10;
    e.prepare();
    EXPECT_TRUE(e.isPrepared());
    // At the default size the power equals the multiplier, 3.
    EXPECT_NEAR(e.sunPower, 3.0f, 1e-5f);
    EXPECT_NEAR(e.sunMultiplier, 3.0f, 1e-6f);
    ASSERT_TRUE(sun.input("size").setReal(2 * kDefaultSun));
    // A changed node input reaches the emitter through update, and prepare then works out the
    // power again.
    e.update(sun);
    e.prepare();
    // Twice the size means about four times the disk area, so the power falls to 3 / 4 = 0.75 and
    // the irradiance stays the same.
    EXPECT_NEAR(e.sunPower, 0.75f, 1e-3f);
    EXPECT_DOUBLE_EQ(directionalLightSize(e), 2 * kDefaultSun * M_PI / 180);

    // A sky's sun has the default size and no colour of its own.
    Node sky = scene().createNode("skyDome", "");
    EmitterDirectional skySun(sky);
    skySun.prepare();
    EXPECT_NEAR(skySun.sunPower, 1.0f, 1e-5f);
    EXPECT_DOUBLE_EQ(directionalLightSize(skySun), kDefaultSun * M_PI / 180);
    EXPECT_FALSE(skySun.emitterFlags & Emitter::kIlluminationOff);
    // Turning off the sky's sun shadows sets the flag in update already, with no prepare in
    // between.
    ASSERT_TRUE(sky.input("sunShadows").setBool(false));
    skySun.update(sky);
    EXPECT_TRUE(skySun.emitterFlags & Emitter::kIlluminationOff);
}

TEST_F(EmitterLights, DirectionalLightOutputs) {
    Node n = scene().createNode("directionalLight", "");
    ASSERT_TRUE(n.input("intensity").setReal(2));
    ASSERT_TRUE(n.input("multiplier").setReal(0.5));
    ASSERT_TRUE(n.input("size").setReal(120));
    ASSERT_TRUE(n.input("color").setRgba({0.2, 0.4, 1.5, 1}));
    EmitterDirectional e(n);
    EXPECT_FALSE(e.isSun());
    EXPECT_EQ(e.sunB, 1.0f);
    e.prepare();
    const double t = std::tan(60 * M_PI / 180);
    // Half of 120 degrees is 60, whose squared tangent is 3, so the expected power is about 21.61
    // / 3 = 7.2.
    EXPECT_NEAR(e.sunPower, 1e6 * 2.161429405646069e-5 / (t * t), 1e-3);
    ASSERT_TRUE(n.input("output").setString("scaleByArea"));
    e.update(n);
    e.prepare();
    // In this mode the power is not divided by the disk's size, so the large angle leaves it at
    // 1e6.
    EXPECT_FLOAT_EQ(e.sunPower, 1e6f);
    EXPECT_DOUBLE_EQ(directionalLightSize(e), 120 * M_PI / 180);
    ASSERT_TRUE(n.input("size").setReal(0));
    // A size of 0 is raised to 1e-4 degrees, so the disk never shrinks to nothing.
    EXPECT_DOUBLE_EQ(directionalLightSize(EmitterDirectional(n)), 1e-4 * M_PI / 180);

    // Without a sky the radiance is the colour at the power.
    Spectral8 l;
    LightSample s;
    s.direction = {0, 0, 1};
    e.sampleRadiance(l, wavelengths(), s);
    const Spectral8 c = Emitter::spectralColor(wavelengths(), 0.2f, 0.4f, 1);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(l[k], c[k] * 1e6 / e.whitePower, 1e-5 * l[k]);

    // Light tracing toward the scene: the density is that of the emission pdf's formula.
    e.sceneCenter[0] = 1;
    e.sceneRadius = 2;
    e.sceneDiskDensity = 1 / (M_PI * 4);
    // The normal points down, from the point at height 50 toward the scene.
    const Frame f(float3{0, 0, -1});
    Spectral8 w;
    double3 origin, dir;
    const double pdf = e.sampleEmission(w, origin, {1, 0, 50}, dir, f, 0.5, 0.5);
    ASSERT_GT(pdf, 0);
    EXPECT_NEAR(dir.z, -1, 1e-12);
    // The origin is set just outside the scene, at 1.01 times the radius of 2.
    EXPECT_NEAR(origin.z, 2.02, 1e-9);
    // The density per disk area becomes one per solid angle through the squared distance: 2500 /
    // (4 pi), about 198.9. The middle sample looks straight down, so no cosine enters.
    EXPECT_NEAR(pdf, 50.0 * 50.0 / (M_PI * 4), 1e-6 * pdf);
    EXPECT_NEAR(e.emissionPdf({0, 0, 1}, {1, 0, 50}, f), pdf, 1e-6 * pdf);
    EXPECT_EQ(e.emissionPdf({0, 0, -1}, {1, 0, 50}, f), 0.0);  // facing away from the scene
    // From close by, off the axis too: the pdf is the density of the sampled direction, a
    // solid-angle density (its reciprocal averages to the disk's solid angle).
    const double3 x{1, 0, 4};
    double inverseSum = 0;
    // A regular grid of cell centres in place of random numbers keeps the average within 0.3 per
    // cent with only 1024 samples.
    const int side = 32;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const double p =
                e.sampleEmission(w, origin, x, dir, f, (i + 0.5) / side, (j + 0.5) / side);
            ASSERT_GT(p, 0);
            inverseSum += 1 / p;
            const double3 local = {dot(f.tangent, dir), dot(f.bitangent, dir), dot(f.normal, dir)};
            EXPECT_NEAR(e.emissionPdf(local, x, f), p, 1e-6 * p);
        }
    }
    // Seen from 4 above its centre, a disk of radius 2 has its rim at distance sqrt(16 + 4), so
    // the cosine at the rim is 4 / sqrt(20) = 0.894 and the solid angle about 0.663.
    const double disk = 2 * M_PI * (1 - 4 / std::sqrt(20.0));
    EXPECT_NEAR(inverseSum / (side * side), disk, 3e-3 * disk);
}

}  // namespace
}  // namespace hl::korvel
