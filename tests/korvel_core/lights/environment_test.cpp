// The environment base, its sun, and the analytic disks that rays leaving the scene test.
#include "korvel/core/lights/environment.h"
#include "korvel/core/lights/ibl_spherical_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../materials/material_fixture.h"
#include "../support/allocation_counter.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_cone.h"
#include "korvel/core/lights/emitter_ies.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

// An environment that keeps every base answer.
class PlainEnvironment : public Environment {
public:
    // Only this answer and the radiance are overridden, so whatever else the tests read from this
    // class comes from the base.
    bool isAnalytic() const override { return true; }
    int32_t radiance(Spectral8& out, const WavelengthSet&, const float3&, const float2&,
                     EnumTypeIllumination) const override {
        out = Spectral8::splat(0.0f);
        return -1;
    }
};

// Indices are (row, column) with the offset in the last column, so points are column vectors. The
// tilted disc matrix further down relies on the same layout.
Mat4d translation(double x, double y, double z) {
    Mat4d m = Mat4d::identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

class EnvironmentTest : public korvel_test::MaterialFixture {};

TEST_F(EnvironmentTest, BaseAnswers) {
    PlainEnvironment env;
    // The answer is negative and so can't be mistaken for a density, not even for a density of
    // zero.
    EXPECT_EQ(env.pdf(EnvironmentPdfQuery{3}), -1.0f);
    IblSphericalMap dummyMap;
    // Both pointers are passed by reference and start out non-null, so the test can tell a base
    // method that clears them from one that merely returns false.
    IblSphericalMap* map = &dummyMap;
    EmitterArea area(scene().createNode("emitter", ""));
    Emitter* emitter = &area;
    EXPECT_FALSE(env.imageLight(map, emitter));
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(emitter, nullptr);
    // Starting from 5 proves that sunRadiance writes black itself rather than leaving the caller's
    // values in place.
    Spectral8 out = Spectral8::splat(5.0f);
    env.sunRadiance(out, wavelengths(), {0, 0, 1}, 100.0f);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], 0.0f);
    EXPECT_EQ(env.sunInstance, nullptr);
    EXPECT_EQ(env.lightGroup, -1);
    EXPECT_TRUE(env.node.isNull());
}

TEST_F(EnvironmentTest, SetSunFromTheInstance) {
    Node sunNode = scene().createNode("sun", "");
    // This size in degrees is twice the sky model's solar radius of 0.004649084149979654 radians,
    // which makes the size ratio below come out as 1.
    ASSERT_TRUE(sunNode.input("size").setReal(0.5327457906377089));
    EmitterDirectional sun(sunNode);
    sun.prepare();
    DiskSurface disk;
    Instance inst;
    inst.set(&disk, Mat4d::identity(), &sun, nullptr, 0);

    PlainEnvironment env;
    env.setSun(&inst);
    EXPECT_EQ(env.sunInstance, &inst);
    EXPECT_EQ(env.sunDisc, &disk);
    EXPECT_EQ(env.sunEmitter, &sun);
    EXPECT_EQ(env.sunDirection[0], 0.0f);
    EXPECT_EQ(env.sunDirection[1], 0.0f);
    // The sun stands opposite to the disc's axis, so an untransformed disc, whose axis is +z, puts
    // it straight down. The zenith cosine is then limited to 0, the sine follows that limited
    // value as 1, and the azimuth is 0 because there is no horizontal part to normalise.
    EXPECT_EQ(env.sunDirection[2], -1.0f);
    EXPECT_EQ(env.sunCosZenith, 0.0f);
    EXPECT_EQ(env.sunSinZenith, 1.0f);
    EXPECT_EQ(env.sunAzimuthY, 0.0f);
    EXPECT_EQ(env.sunAzimuthX, 0.0f);
    EXPECT_NEAR(env.sunSizeRatio, 1.0f, 1e-6f);
    EXPECT_EQ(env.sunHorizonTerm, 0.0f);
    EXPECT_EQ(env.sunMultiplier, sun.sunMultiplier);

    // A disc turned so its local z points down: the sun stands 30 degrees above the horizon
    // toward +x. The world-to-local matrix's third row is the disc axis in world space.
    const double e = 30 * M_PI / 180;
    Mat4d m = Mat4d::identity();
    // Columns: local x to (-sin e, 0, cos e), local z to (-cos e, 0, -sin e).
    m(0, 0) = -std::sin(e);
    // Column 2 is the disc's axis, (-0.866, 0, -0.5), and the sun lies opposite at (0.866, 0,
    // 0.5). The y column keeps its identity values.
    m(2, 0) = std::cos(e);
    m(0, 2) = -std::cos(e);
    m(2, 2) = -std::sin(e);
    inst.setTransform(m, true);
    struct Horizon {
        double degrees;
        double term;
    };
    // The term is cos(angle) - 1 with the angle held between 0 and 45 degrees: 60 counts as 45 and
    // gives about -0.293, -5 counts as 0, and 10 gives about -0.015.
    for (const Horizon h : {Horizon{60, std::cos(M_PI / 4) - 1}, Horizon{-5, 0},
                            Horizon{10, std::cos(M_PI / 18) - 1}}) {
        sunNode.input("horizon").setReal(h.degrees);
        // The emitter isn't updated between passes, so it is setSun alone that picks up the new
        // horizon value. A later change needs another call.
        env.setSun(&inst);
        EXPECT_NEAR(env.sunHorizonTerm, h.term, 1e-6) << h.degrees;
    }
    EXPECT_NEAR(env.sunDirection[0], std::cos(e), 1e-6);
    EXPECT_NEAR(env.sunDirection[2], std::sin(e), 1e-6);
    EXPECT_NEAR(env.sunCosZenith, 0.5f, 1e-6f);
    EXPECT_NEAR(env.sunSinZenith, std::cos(e), 1e-6);
    EXPECT_NEAR(env.sunAzimuthX, 1.0f, 1e-6f);
    EXPECT_NEAR(env.sunAzimuthY, 0.0f, 1e-6f);

    // Detaching clears the pointers and keeps the last direction.
    env.setSun(nullptr);
    EXPECT_EQ(env.sunInstance, nullptr);
    EXPECT_EQ(env.sunDisc, nullptr);
    EXPECT_EQ(env.sunEmitter, nullptr);
    EXPECT_NEAR(env.sunDirection[2], std::sin(e), 1e-6);
}

// A scene with two disks of radius 2 on the lists: at z = 0 and at z = 1.
class DiskList : public EnvironmentTest {
protected:
    void SetUp() override {
        // The base set-up runs first, before this fixture adds its own state.
        EnvironmentTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            disks[i].radius = 2;
            instances[i].set(&disks[i], translation(0, 0, i), nullptr, nullptr, 0);
            // The ids 20 and 21 match the disks at z = 0 and z = 1, which lets a hit show which
            // disk was found.
            instances[i].id = 20 + i;
        }
    }
    void list(std::initializer_list<int> order, const Emitter* emitter = nullptr) {
        // Releasing first makes each call replace the list. The entries hold pointers to the
        // fixture's own disks and instances, which outlive it.
        renderScene.analyticDisks.release();
        for (int i : order)
            renderScene.analyticDisks.push_back({&disks[i], emitter, &instances[i]});
    }
    RayHitD hitD(const RayD& ray, const Environment* env = nullptr) {
        RayHitD h;
        renderScene.intersectPlanes(h, ray, env);
        return h;
    }
    bool hitF(RayHit& rh, float ox, float oy, float oz, float dz,
              const Environment* env = nullptr) {
        // The record is both input and output, and a hit shortens tfar. It is therefore reset for
        // each ray, and tfar must again start far beyond the disks. The x and y of the direction
        // keep their default.
        rh = RayHit{};
        rh.ray.org[0] = ox;
        rh.ray.org[1] = oy;
        rh.ray.org[2] = oz;
        rh.ray.dir[2] = dz;
        rh.ray.tfar = 1e30f;
        return renderScene.intersectPlanesF(rh, env);
    }

    Scene renderScene;
    DiskSurface disks[2];
    Instance instances[2];
};

TEST_F(DiskList, UvsAndListOrder) {
    list({0, 1});
    RayHitD h = hitD({{0, 0, 5}, {0, 0, -1}});
    EXPECT_EQ(h.instanceId, 20);  // listed first although the second is nearer
    EXPECT_EQ(h.primId, 0);
    EXPECT_DOUBLE_EQ(h.t, 5);
    // The centre maps to 0.5 and the rim at x = 2 to 1, so u is 0.5 + x / (2 r). The rim itself
    // still counts as a hit; 2.1 is a miss.
    EXPECT_FLOAT_EQ(h.u, 0.5f);
    EXPECT_FLOAT_EQ(h.v, 0.5f);
    h = hitD({{2, 0, 5}, {0, 0, -1}});
    EXPECT_FLOAT_EQ(h.u, 1.0f);
    EXPECT_FLOAT_EQ(h.v, 0.5f);
    h = hitD({{2.1, 0, 5}, {0, 0, -1}});
    EXPECT_EQ(h.instanceId, -1);
    EXPECT_EQ(h.primId, -1);
    // A miss leaves both ids at -1 and the distance at this large default, which is compared
    // exactly.
    EXPECT_EQ(h.t, 1.0000000138484279e24);

    RayHit rh;
    ASSERT_TRUE(hitF(rh, 0, 0, 5, -1));
    EXPECT_EQ(rh.hit.instId[0], 20u);
    EXPECT_FLOAT_EQ(rh.ray.tfar, 5);
    ASSERT_TRUE(hitF(rh, 2, 0, 5, -1));
    EXPECT_FLOAT_EQ(rh.hit.u, 1.0f);
    EXPECT_FLOAT_EQ(rh.hit.v, 0.5f);
    EXPECT_EQ(rh.hit.geomId, 0u);
    EXPECT_FALSE(hitF(rh, 0, 0, 5, 1));  // going away

    // With the order reversed the other disk answers, in both precisions: the first listed hit
    // wins and distance isn't compared.
    list({1, 0});
    EXPECT_EQ(hitD({{0, 0, 5}, {0, 0, -1}}).instanceId, 21);
    ASSERT_TRUE(hitF(rh, 0, 0, 5, -1));
    EXPECT_EQ(rh.hit.instId[0], 21u);
}

TEST_F(DiskList, ProjectorsAreSkippedByRaysGoingDown) {
    Node n = scene().createNode("emitter", "");
    ASSERT_TRUE(n.input("projector").setNode(scene().createNode("emitterProjector", "")));
    EmitterArea projector(n);
    list({0}, &projector);
    // The same projector disk is missed from above and hit from below, so the ray's direction
    // decides and not the disk's position.
    EXPECT_EQ(hitD({{0, 0, 5}, {0, 0, -1}}).instanceId, -1);
    EXPECT_EQ(hitD({{0, 0, -5}, {0, 0, 1}}).instanceId, 20);
    RayHit rh;
    EXPECT_TRUE(hitF(rh, 0, 0, 5, -1));  // the single-precision test has no such rule
}

TEST_F(DiskList, TheRoleSunComesFirst) {
    EmitterDirectional sun(scene().createNode("sun", ""));
    DiskSurface sunDisk;
    sunDisk.radius = 1;
    Instance sunInstance;
    // The sun's disk lies behind the listed one as seen from z = 5, at distance 8 against 5.
    // Finding it anyway shows that its precedence doesn't depend on distance.
    sunInstance.set(&sunDisk, translation(0, 0, -3), &sun, nullptr, 0);
    sunInstance.id = 3;
    PlainEnvironment env;
    env.setSun(&sunInstance);
    list({0});
    EXPECT_EQ(hitD({{0, 0, 5}, {0, 0, -1}}, &env).instanceId, 3);
    // At x = 1.5 the ray passes the sun's radius of 1 but meets the listed disk of radius 2, so
    // missing the sun falls through to the list.
    EXPECT_EQ(hitD({{1.5, 0, 5}, {0, 0, -1}}, &env).instanceId, 20);  // beside the sun
    RayHit rh;
    ASSERT_TRUE(hitF(rh, 0, 0, 5, -1, &env));
    EXPECT_EQ(rh.hit.instId[0], 3u);
    EXPECT_FLOAT_EQ(rh.ray.tfar, 8);
}

TEST_F(DiskList, NoAllocationOnTheLightPaths) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "sanitizer allocator";
    list({0, 1});
    EmitterArea area(scene().createNode("emitter", ""));
    EmitterPoint point(scene().createNode("pointLight", ""));
    EmitterCone spot(scene().createNode("spotLight", ""));
    EmitterDirectional sun(scene().createNode("sun", ""));
    EmitterIES ies(scene().createNode("iesLight", ""));
    const Emitter* emitters[] = {&area, &point, &spot, &sun, &ies};
    LightSample sample;
    sample.direction = {0, 0, -1};
    sample.lightNormal = {0, 0, 1};
    // The counter starts after the nodes, emitters and disk list exist, since building them may
    // allocate. Only the work inside the loop has to be free of allocations.
    korvel_test::AllocationCounter counter;
    float sum = 0;
    for (int i = 0; i < 100; ++i) {
        RayHitD h = hitD({{0, 0, 5}, {0, 0, -1}});
        RayHit rh;
        hitF(rh, 0, 0, 5, -1);
        sum += float(h.t) + rh.ray.tfar;
        for (const Emitter* e : emitters) {
            Spectral8 l, hit;
            e->sampleRadiance(l, wavelengths(), sample);
            // The hit set-up must succeed before hitRadiance, which reads what it prepared, so a
            // refused set-up skips the call.
            if (setup(*e, {0, 0, 1})) e->hitRadiance(hit, sp(), {0, 0, -1});
            sum += l[0];
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    // Using the sum keeps the compiler from dropping the loop's work. The disk hits alone add 5 +
    // 5 per pass.
    EXPECT_GT(sum, 0.0f);
}

}  // namespace
}  // namespace hl::korvel
