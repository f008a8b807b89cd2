// Camera path evaluation: which vertices contribute (uniqueUnion, the maximum depth), and the
// emitter-hit rules (hits from behind, through scattering media, soft bounce limits).
#include <gtest/gtest.h>

#include "tests/korvel_core/reko/reko_render_fixture.h"

namespace hl::korvel {
namespace {

using testing::RekoRender;
using Vertex = Reko::Vertex;

float sum8(const Spectral8& s) {
    float t = 0;
    for (int k = 0; k < 8; ++k) t += s[k];
    return t;
}

class CameraEvaluation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(r.build(testing::lampAndWallScene(), "camera_evaluation.ksa", Reko::kModePpt));
    }

    // The first vertex of a camera path through pixel (x, y).
    Vertex& firstHit(uint32_t x, uint32_t y, uint32_t s = 3) {
        RekoThread& w = r.worker();
        w.sampler.seed(x, y, s);
        w.raster = {x + w.sampler.pixelJitter.x, y + w.sampler.pixelJitter.y};
        EXPECT_TRUE(r.solver->startCameraPath(w, r.table.sets[s], *r.camera, uint2{x, y},
                                              w.sampler.pixelJitter));
        r.solver->traceCameraPath(w, w.cameraPath.vertices[0]);
        EXPECT_EQ(w.cameraPath.vertices[0].childCount, 1u);
        return w.cameraPath.vertices[w.cameraPath.vertices[0].children[0]];
    }

    RekoRender r;
};

TEST_F(CameraEvaluation, TheLampSeenFromTheCamera) {
    RekoThread& w = r.worker();
    Vertex& lamp = firstHit(16, 16);
    ASSERT_EQ(lamp.type, Vertex::kEmitter);
    EXPECT_EQ(lamp.depth, 2u);
    const Spectral8 value = r.solver->evaluateCameraPath(w);
    EXPECT_GT(sum8(value), 0.0f);
    // The same as the vertex adds by itself, the emission times the camera's throughput.
    Spectral8 hit;
    ASSERT_TRUE(r.solver->emitterHit(hit, w, lamp, 0));
    const Spectral8 estimate = hit * lamp.throughput;
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(value[k], estimate[k]) << k;
    EXPECT_EQ(w.shallowestDepth, 2u);

    // A path whose root has no single child adds nothing.
    w.cameraPath.vertices[0].childCount = 0;
    EXPECT_EQ(sum8(r.solver->evaluateCameraPath(w)), 0.0f);
}

TEST_F(CameraEvaluation, EmitterHitRules) {
    RekoThread& w = r.worker();
    Vertex wall = firstHit(6, 16);
    ASSERT_EQ(wall.type, Vertex::kSurface);
    Vertex& lamp = firstHit(16, 16);
    ASSERT_EQ(lamp.type, Vertex::kEmitter);
    Spectral8 out;
    ASSERT_TRUE(r.solver->emitterHit(out, w, lamp, 0));
    EXPECT_GT(sum8(out), 0.0f);

    // Seen from behind.
    const float3 n = lamp.geometricNormal;
    lamp.geometricNormal = -n;
    EXPECT_FALSE(r.solver->emitterHit(out, w, lamp, 0));
    EXPECT_EQ(sum8(out), 0.0f);
    lamp.geometricNormal = n;

    // Reached through a scattering medium from the wall, whose light connection carries it: it
    // stays only in the mode that makes none. Seen straight from the camera, which makes none
    // either, it stays; so does a hit no connection could have made. A medium vertex behind a
    // refracting boundary takes none; nor does any vertex to a light out of its block's
    // selection. Both modes with connections and the default one dropped these hits too, and
    // nothing else carried their light.
    const Spectral8 sigma = Spectral8::splat(0.1f);
    lamp.incoming.medium.extinction = &sigma;
    lamp.incoming.medium.scattering = &sigma;
    EXPECT_TRUE(r.solver->emitterHit(out, w, lamp, 0));
    Vertex* seenFrom = lamp.incoming.scatteringVertex;
    // The wall's point moved to 4 units before the lamp, facing it: its light connections reach
    // the lamp.
    Vertex from = wall;
    const double3& d = lamp.incoming.direction;
    from.position = {lamp.position.x - 4 * d.x, lamp.position.y - 4 * d.y,
                     lamp.position.z - 4 * d.z};
    from.geometricNormal = from.facingNormal = float3{0, 1, 0};
    Vertex inBody = from;
    inBody.type = Vertex::kMedium;
    inBody.incoming.medium = lamp.incoming.medium;
    inBody.incoming.medium.material = nullptr;
    reko::BlockRecord block{};
    block.firstSelection = block.deeperSelection = 0;
    Vertex unselected = from;
    unselected.blockRecord = &block;
    const Vertex* const ends[] = {&from, &inBody, &unselected};
    const char* const names[] = {"wall", "medium behind a boundary", "light not selected"};
    const struct {
        uint32_t mode;
        bool kept[3];
    } modes[] = {{Reko::kModePpt, {true, true, true}},
                 {Reko::kModePtdl, {false, true, true}},
                 {Reko::kModePtmis, {false, true, true}},
                 {Reko::kModeLt, {false, false, false}},
                 {Reko::kModeBpt, {false, true, true}}};
    for (const auto& m : modes) {
        r.solver->mode = m.mode;
        for (int k = 0; k < 3; ++k) {
            lamp.incoming.scatteringVertex = const_cast<Vertex*>(ends[k]);
            EXPECT_EQ(r.solver->emitterHit(out, w, lamp, 0), m.kept[k]) << m.mode << names[k];
            EXPECT_EQ(sum8(out) > 0.0f, m.kept[k]) << m.mode << names[k];
            // Every hit kept counts in full in the mode without vertex connections.
            if (m.mode == Reko::kModePtdl && m.kept[k]) {
                EXPECT_EQ(r.solver->emitterHitWeight(lamp, out), 1.0) << names[k];
            }
        }
    }
    r.solver->mode = Reko::kModePpt;
    lamp.incoming.scatteringVertex = seenFrom;
    lamp.incoming.medium.scattering = nullptr;
    // An absorbing medium alone does not keep it out.
    EXPECT_TRUE(r.solver->emitterHit(out, w, lamp, 0));
    lamp.incoming.medium.extinction = nullptr;

    // Soft bounce limits: one bounce over the limit always, half a bounce a quarter of the time.
    r.solver->settings.bouncesDiffuse = 2;
    lamp.incoming.bounces[0] = 3;
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(r.solver->emitterHit(out, w, lamp, 0));
    lamp.incoming.bounces[0] = 2.5f;
    // Many draws of one pixel sample: from the worker's plain generator.
    w.draws = &w.random;
    constexpr int kHits = 20000;
    int counted = 0;
    Spectral8 first;
    for (int i = 0; i < kHits; ++i) {
        if (!r.solver->emitterHit(out, w, lamp, 0)) continue;
        if (counted++ == 0) first = out;
        // A survivor counts in full.
        EXPECT_FLOAT_EQ(out[3], first[3]);
    }
    EXPECT_NEAR(double(counted) / kHits, 0.75, 0.015);
}

TEST_F(CameraEvaluation, TheMaximumDepthEndsLightConnectionsNotEmitters) {
    RekoThread& w = r.worker();
    Vertex& wall = firstHit(6, 16);
    ASSERT_EQ(wall.type, Vertex::kSurface);
    r.solver->maxPathDepth = 2;
    EXPECT_FALSE(r.solver->vertexEstimate(w, wall).contributed);
    r.solver->maxPathDepth = 3;
    EXPECT_TRUE(r.solver->vertexEstimate(w, wall).contributed);

    Vertex& lamp = firstHit(16, 16);
    ASSERT_EQ(lamp.type, Vertex::kEmitter);
    r.solver->maxPathDepth = 2;
    const Reko::VertexEstimate e = r.solver->vertexEstimate(w, lamp);
    EXPECT_TRUE(e.contributed);
    EXPECT_GT(sum8(e.value), 0.0f);
}

TEST_F(CameraEvaluation, UniqueUnionKeepsOneCameraAndOneLightDepth) {
    RekoThread& w = r.worker();
    r.solver->uniqueUnion = true;
    const struct {
        uint32_t camera, light;
        bool lamp, wall, escape;
    } cases[] = {
        {2, 0, true, false, true},    // emitters and the environment seen at depth 2
        {2, 1, false, true, false},   // light connections made at depth 2
        {3, 0, false, false, false},  // nothing is at depth 3 here
        {3, 1, false, false, false}, {2, 2, false, false, false},
    };
    for (const auto& c : cases) {
        r.solver->depthImportanceContribution = c.camera;
        r.solver->depthRadianceContribution = c.light;
        const Reko::VertexEstimate lamp = r.solver->vertexEstimate(w, firstHit(16, 16));
        EXPECT_EQ(lamp.contributed, c.lamp) << c.camera << " " << c.light;
        if (c.lamp) {
            EXPECT_GT(sum8(lamp.value), 0.0f);
        }
        EXPECT_EQ(r.solver->vertexEstimate(w, firstHit(6, 16)).contributed, c.wall)
            << c.camera << " " << c.light;
        Vertex& open = firstHit(0, 16);
        ASSERT_TRUE(open.flags & Vertex::kEscaped);
        EXPECT_EQ(r.solver->vertexEstimate(w, open).contributed, c.escape)
            << c.camera << " " << c.light;
    }
}

}  // namespace
}  // namespace hl::korvel
