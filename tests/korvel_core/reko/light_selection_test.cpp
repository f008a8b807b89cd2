// Light selection of the legacy solver on scenes of emitter balls built through the render-scene
// build: no emitters, the 64-emitter mask limit, the candidate draw, and densities that match
// the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "korvel/core/lights/light_sample.h"
#include "korvel/core/reko/light_choice.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "tests/korvel_core/reko/reko_scene_fixture.h"
#include "tests/korvel_core/support/allocation_counter.h"

namespace hl::korvel {
namespace {

using testing::RekoScene;
using Vertex = Reko::Vertex;

// `lit` emitter balls on a ring above the origin, `unlit` below it, and a grey receiver.
std::string emitterScene(int lit, int unlit) {
    std::string s = RekoScene::header();
    s += "emitter glow:\n  .energy = 100f;\nlambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    std::string world = "xform world:\n  .children[*] = camXform;\n";
    for (int i = 0; i < lit + unlit; ++i) {
        const std::string name = "lamp" + std::to_string(i);
        // Steps of 0.37 radians put neighbours about 1.5 apart on a ring of radius 4. Ball 17
        // comes back to nearly the angle of ball 0 but sits 0.85 higher, so balls of radius 0.25
        // do not overlap even with 65 of them.
        const double a = 0.37 * i;
        const double z = i < lit ? 3.0 + 0.05 * i : -3.0 - 0.05 * i;
        s += RekoScene::placedShape(name, "sphere " + name + ":\n  .radius = 0.25f;\n", "glow",
                                    4 * std::cos(a), 4 * std::sin(a), z);
        // Children are added in ball order, and the tests rely on light index i being ball i.
        world += "  .children[*] = " + name + "Xform;\n";
    }
    // The receiver borrows this small sphere's material; its position and normal are set by hand
    // in load().
    s += RekoScene::placedShape("floor", "sphere floor:\n  .radius = 0.1f;\n", "grey", 0, 0, -20);
    world += "  .children[*] = floorXform;\n";
    return s + world + "settings settings:\n  .camera = cam;\n";
}

// A test calls load() before it uses the solver or the receiver, and may call it again to move on
// to another scene.
class RekoLightSelection : public ::testing::Test {
protected:
    bool load(int lit, int unlit) {
        scene = std::make_unique<RekoScene>();
        // Both counts go into the file name, so scenes of different make-up get different files.
        if (!scene->build(emitterScene(lit, unlit),
                          "lights" + std::to_string(lit) + "_" + std::to_string(unlit) + ".ksa"))
            return false;
        reko.coreScene = scene->rs;
        // The receiver is built by hand rather than traced: a front-facing surface point at the
        // origin looking up, with the lit balls above its plane and the unlit ones below.
        receiver.type = Vertex::kSurface;
        receiver.flags = Vertex::kFront;
        receiver.material = scene->placed("floor")->material;
        receiver.position = {0, 0, 0};
        receiver.geometricNormal = receiver.facingNormal = {0, 0, 1};
        return true;
    }
    const LightRecordList& lights() const { return scene->rs->lighting.lights; }
    // The index comes from pointer distance, so the sample must hold a record of the current
    // scene's list, as it does after a successful connection.
    uint32_t indexOf(const LightSample& s) const {
        return uint32_t(static_cast<const LightRecord*>(s.lightRecord) - lights().data);
    }

    // Members are destroyed in reverse order, so the solver goes before the scene it was pointed
    // at.
    std::unique_ptr<RekoScene> scene;
    Reko reko{korvel_sdk::Node()};
    Vertex receiver;
};

TEST_F(RekoLightSelection, NoEmittersGiveNothing) {
    ASSERT_TRUE(load(0, 0));
    ASSERT_EQ(lights().size, 0u);
    LightSample s;
    double remainder = -1;
    const double uv[2] = {0.5, 0.5};
    // An empty light list is reported as a null record here and as false below, even with every
    // mask bit set.
    EXPECT_EQ(reko.sampleLight(s, remainder, 0.3, uv), nullptr);
    EXPECT_FALSE(reko.connectToLights(s, receiver.position, 0.3, uv, receiver, ~0ull));
}

TEST_F(RekoLightSelection, SampleWithoutVertexDividesByTheEmitterCount) {
    ASSERT_TRUE(load(5, 0));
    ASSERT_EQ(lights().size, 5u);
    LightSample s;
    double remainder = -1;
    const double uv[2] = {0.25, 0.75};
    const LightRecord* chosen = reko.sampleLight(s, remainder, 0.7, uv);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, &lights()[3]);  // floor(5 * 0.7)
    // 5 * 0.7 = 3.5 picks index 3 and leaves 0.5 as the remainder.
    EXPECT_NEAR(remainder, 0.5, 1e-12);
    EXPECT_EQ(s.lightRecord, chosen);
    // The sample's density is the area density on the ball times the 1 / 5 chance of choosing it.
    // emitterPdf must give the same value from the record and element alone.
    const double area = chosen->instance->intersector->areaPdf(s.element, *chosen->instance);
    EXPECT_NEAR(s.pdf, area / 5, 1e-6 * area);
    EXPECT_NEAR(reko.emitterPdf(*chosen, s.element), area / 5, 1e-12 * area);
    // The point lies on the chosen ball.
    const double* m = chosen->instance->transform.m;
    const double d[3] = {s.position.x - m[3], s.position.y - m[7], s.position.z - m[11]};
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.25, 1e-4);
}

TEST_F(RekoLightSelection, MaskDecidesUpTo64Emitters) {
    const double uv[2] = {0.5, 0.5};
    ASSERT_TRUE(load(64, 0));
    // With bit 5 alone set there is one candidate, so the choice must not depend on u, from its
    // low end to nearly 1.
    for (double u : {0.0, 0.3, 0.999}) {
        LightSample s;
        ASSERT_TRUE(reko.connectToLights(s, receiver.position, u, uv, receiver, 1ull << 5));
        EXPECT_EQ(indexOf(s), 5u);
    }
    // One emitter more than the mask has bits: the choice now runs over the whole list, and the
    // density is divided by 65 although the mask names one ball.
    ASSERT_TRUE(load(65, 0));
    LightSample s;
    ASSERT_TRUE(reko.connectToLights(s, receiver.position, 0.999, uv, receiver, 1ull << 5));
    EXPECT_EQ(indexOf(s), 64u);  // floor(65 u): the mask is not read
    const double area = lights()[64].instance->intersector->areaPdf(0, *lights()[64].instance);
    EXPECT_NEAR(s.pdf, area / 65, 1e-5 * area);
}

TEST_F(RekoLightSelection, LastCandidateTakesAClampedRemainder) {
    // 3 * 0.999999999 leaves 0.999999997, which would round to 1 as a float. The limit is the
    // largest float below 1, which keeps the remainder inside the half-open unit range.
    const reko::LightChoice c = reko::chooseUniform(0.999999999, 3, true);
    EXPECT_EQ(c.index, 2u);
    EXPECT_LE(c.remainder, 0.99999994f);
    EXPECT_EQ(reko::chooseUniform(0.5, 4, false).index, 2u);
    // A draw of exactly 1 would give index 4, one past the end, so the index is held at the last
    // entry.
    EXPECT_EQ(reko::chooseUniform(1.0, 4, true).index, 3u);

    ASSERT_TRUE(load(10, 0));
    const double uv[2] = {0.999999999, 0.999999999};
    LightSample s;
    // Three candidates out of ten: a draw close to 1 takes the third one, ball 7, and the density
    // is divided by 3 instead of 10.
    const uint64_t mask = (1ull << 1) | (1ull << 4) | (1ull << 7);
    ASSERT_TRUE(reko.connectToLights(s, receiver.position, 0.999999999, uv, receiver, mask));
    EXPECT_EQ(indexOf(s), 7u);
    const double area = lights()[7].instance->intersector->areaPdf(0, *lights()[7].instance);
    EXPECT_NEAR(s.pdf, area / 3, 1e-5 * area);
}

TEST_F(RekoLightSelection, EmittersThatCannotLightTheVertexAreNoCandidates) {
    // Balls 0 to 2 lie above the receiver's plane and balls 3 to 5 below it.
    ASSERT_TRUE(load(3, 3));
    const double uv[2] = {0.5, 0.5};
    // Only the three balls above the receiver's plane are candidates.
    for (double u : {0.0, 0.5, 0.99}) {
        LightSample s;
        ASSERT_TRUE(reko.connectToLights(s, receiver.position, u, uv, receiver, ~0ull));
        EXPECT_LT(indexOf(s), 3u);
        // Division by 3 rather than 6 shows that the lower balls are dropped before the draw, not
        // rejected after it.
        const double area =
            lights()[indexOf(s)].instance->intersector->areaPdf(0, *lights()[indexOf(s)].instance);
        EXPECT_NEAR(s.pdf, area / 3, 1e-5 * area);
    }
    // Nothing lights the receiver through the mask of a ball below it.
    LightSample s;
    EXPECT_FALSE(reko.connectToLights(s, receiver.position, 0.5, uv, receiver, 1ull << 4));
    // On the back of its surface a vertex whose material neither reflects nor allows back-side
    // connections receives nothing; the front side still does.
    auto* m = const_cast<Material*>(receiver.material);
    // The scene's own material is altered below and put back at the end. The checks in between are
    // EXPECTs, which carry on after a failure, so the restoring line is still reached.
    const uint8_t sides = m->sides;
    Vertex back = receiver;
    // Clearing the front flag alone puts the vertex on the back of its surface; its position and
    // normal stay the same.
    back.flags = 0;
    m->sides = Material::kTransmits;
    EXPECT_FALSE(reko.connectToLights(s, back.position, 0.5, uv, back, ~0ull));
    EXPECT_TRUE(reko.connectToLights(s, receiver.position, 0.5, uv, receiver, ~0ull));
    m->sides = Material::kTransmits | Material::kBothLayered;
    EXPECT_TRUE(reko.connectToLights(s, back.position, 0.5, uv, back, ~0ull));
    m->sides = sides;
    // A medium vertex takes light from every side.
    Vertex medium = receiver;
    medium.type = Vertex::kMedium;
    medium.material = nullptr;
    // All six balls are candidates now: 6 * 0.99 = 5.94 picks index 5, a ball below the plane that
    // the surface vertex could not receive.
    ASSERT_TRUE(reko.connectToLights(s, medium.position, 0.99, uv, medium, ~0ull));
    EXPECT_EQ(indexOf(s), 5u);
}

TEST_F(RekoLightSelection, DensityOfAHitMatchesTheSelection) {
    ASSERT_TRUE(load(6, 4));
    const uint64_t maskOut = ~(1ull << 2);
    Vertex emitterHit;
    emitterHit.instance = lights()[2].instance;
    emitterHit.primitive = 0;
    const double* m = lights()[2].instance->transform.m;
    // This is the lowest point of ball 2, facing the receiver, so a density of zero must come from
    // the mask. The second check confirms this by allowing the ball again.
    const double3 onLamp = {m[3], m[7], m[11] - 0.25};
    EXPECT_EQ(reko.lightPdf(receiver, emitterHit, onLamp, false, maskOut), 0.0);
    EXPECT_GT(reko.lightPdf(receiver, emitterHit, onLamp, false, ~0ull), 0.0);

    // The generator's arguments are fixed, so each run tests the same vertices and masks.
    StandardRandomManager rng(17, 3);
    int checked = 0;
    for (int k = 0; k < 400; ++k) {
        Vertex v = receiver;
        // The positions stay within 1 of the plane z = 0, clear of the balls, while the random
        // normals and masks vary the set of candidates.
        v.position = {rng.sample1Df() * 6 - 3.0, rng.sample1Df() * 6 - 3.0,
                      rng.sample1Df() * 2 - 1.0};
        float3 n = {rng.sample1Df() - 0.5f, rng.sample1Df() - 0.5f, rng.sample1Df() - 0.5f};
        n = normalize(n);
        v.facingNormal = n;
        v.flags = rng.sample1Df() < 0.8f ? Vertex::kFront : 0;
        const uint64_t mask = (uint64_t(rng.next32()) << 32) | rng.next32();
        const double uv[2] = {rng.sample1Df(), rng.sample1Df()};
        LightSample s;
        // Some combinations leave no candidate and are skipped; the count after the loop makes
        // sure enough of them were compared.
        if (!reko.connectToLights(s, v.position, rng.sample1Df(), uv, v, mask)) continue;
        // The hit is filled from the sample's instance and element, so lightPdf has to work out
        // the candidate count again and reach the density the selection stored.
        Vertex hit;
        hit.instance = s.instance;
        hit.primitive = s.element;
        const double3 p = {s.position.x, s.position.y, s.position.z};
        const double pdf = reko.lightPdf(v, hit, p, false, mask);
        EXPECT_NEAR(pdf, s.pdf, 1e-5 * s.pdf) << k;
        // The flip looks from the other side: as the vertex turned over would.
        Vertex turned = v;
        // Turning the vertex over takes both changes, the negated normal and the toggled front
        // flag. The two densities must then be exactly equal.
        turned.facingNormal = -v.facingNormal;
        turned.flags = v.flags ^ Vertex::kFront;
        EXPECT_EQ(reko.lightPdf(v, hit, p, true, mask), reko.lightPdf(turned, hit, p, false, mask));
        ++checked;
    }
    EXPECT_GT(checked, 100);

    // Selection and densities allocate nothing.
    korvel_test::AllocationCounter counter;
    double sum = 0;
    for (int k = 0; k < 200; ++k) {
        const double uv[2] = {rng.sample1D(), rng.sample1D()};
        LightSample s;
        double remainder;
        if (reko.connectToLights(s, receiver.position, rng.sample1D(), uv, receiver, ~0ull)) {
            Vertex hit;
            hit.instance = s.instance;
            sum += reko.lightPdf(receiver, hit, {s.position.x, s.position.y, s.position.z}, false,
                                 ~0ull);
        }
        if (const LightRecord* l = reko.sampleLight(s, remainder, rng.sample1D(), uv))
            sum += reko.emitterPdf(*l, 0);
    }
    // A positive sum shows that the calls under the counter did real work.
    EXPECT_GT(sum, 0);
    // Where the counter is not enabled its count says nothing, so the check is skipped.
    if (korvel_test::AllocationCounter::enabled()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

}  // namespace
}  // namespace hl::korvel
