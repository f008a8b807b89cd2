// Crossings of transparent boundaries and the shadow transmittance of connection segments, on a
// scene built through the render-scene build: cut-outs of two priorities, an opaque ball, a
// ball of absorbing medium, a shadow catcher, a ball hidden from indirect rays, two rows of
// clear panes, one of 512 and one of 513, and a row of 1030 panes hidden from indirect rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "tests/korvel_core/reko/reko_lamp_fixture.h"
#include "tests/korvel_core/reko/reko_scene_fixture.h"
#include "tests/korvel_core/support/allocation_counter.h"

namespace hl::korvel {
namespace {

using testing::RekoScene;
using Connection = Reko::Connection;
using ConnectionState = Reko::ConnectionState;
using MediumRecord = Reko::MediumRecord;
using Vertex = Reko::Vertex;
using VisitedList = Reko::VisitedList;

std::string segmentScene() {
    std::string s = RekoScene::header();
    s += "lambert solid:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n"
         "lambert dark:\n  .reflectance = rgba(0 0 0 1);\n"
         "lambert cutLow:\n  .opacity = 50f;\n  .priority = 0;\n"
         "lambert cutHigh:\n  .opacity = 50f;\n  .priority = 5;\n"
         "lambert clear:\n  .opacity = 0f;\n"
         "volumetricMaterial fog:\n  .opacity = 80f;\n  .absorptionDensity = 5f;\n"
         "  .scatteringDensity = 0f;\n"
         "renderFlags catchFlags:\n  .captureShadows = true;\n"
         "renderFlags noIndirect:\n  .visibleToIndirect = false;\n"
         "plane pane:\n  .sizeX = 1f;\n  .sizeY = 1f;\n";
    std::string world = "xform world:\n  .children[*] = camXform;\n";
    const auto ball = [&](const char* name, const char* material, double x, double y, double z,
                          double r, const std::string& extra = "") {
        s += RekoScene::placedShape(
            name, std::string("sphere ") + name + ":\n  .radius = " + RekoScene::number(r) + "f;\n",
            material, x, y, z, extra);
        world += std::string("  .children[*] = ") + name + "Xform;\n";
    };
    ball("fogBall", "fog", 0, 10, 0, 1);
    ball("lowBall", "cutLow", 0, 10, 5, 0.5);
    ball("highBall", "cutHigh", 0, 10, 8, 0.5);
    ball("solidBall", "solid", 0, 10, -5, 0.5);
    ball("darkBall", "dark", 10, 10, 5, 0.5);
    ball("catcher", "solid", 5, 10, 0, 0.5, "  .renderFlags = catchFlags;\n");
    ball("hidden", "solid", -5, 10, 0, 0.5, "  .renderFlags = noIndirect;\n");
    // Two rows of clear panes 0.01 apart along +Z.
    for (int row = 0; row < 2; ++row) {
        const int count = row == 0 ? 512 : 513;
        for (int k = 0; k < count; ++k) {
            const std::string name = "row" + std::to_string(row) + "_" + std::to_string(k);
            s += "xform " + name +
                 ":\n  .material = clear;\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 "
                 "0 0 0 1 0 " +
                 RekoScene::number(20 + 5 * row) + " 10 " + RekoScene::number(0.01 * k) +
                 " 1);\n  .children[*] = pane;\n";
            world += "  .children[*] = " + name + ";\n";
        }
    }
    // Panes that light connections pass without counting, 0.005 apart along +Z.
    for (int k = 0; k < 1030; ++k) {
        const std::string name = "passed_" + std::to_string(k);
        s += "xform " + name +
             ":\n  .material = solid;\n  .renderFlags = noIndirect;\n  .steps[0].xform = mat4(1 "
             "0 0 0 0 1 0 0 0 0 1 0 30 10 " +
             RekoScene::number(0.005 * k) + " 1);\n  .children[*] = pane;\n";
        world += "  .children[*] = " + name + ";\n";
    }
    return s + world + "settings settings:\n  .camera = cam;\n";
}

class ShadowSegments : public testing::SceneSuite {
protected:
    static void SetUpTestSuite() { buildSuite(segmentScene(), "shadow_segments.ksa"); }
    static void TearDownTestSuite() { releaseSuite(); }
    void SetUp() override {
        ASSERT_NE(scene, nullptr);
        subpath.rewind();
        state = std::make_unique<ConnectionState>();
        connection = std::make_unique<Connection>();
        ASSERT_TRUE(state->begin(subpath.interior, &base));
    }

    static const Instance& placed(const char* leaf) {
        const Instance* i = scene->placed(leaf);
        EXPECT_NE(i, nullptr) << leaf;
        return *i;
    }
    static RayD ray(double3 o, double3 d) {
        const double l = std::sqrt(dot(d, d));
        return RayD{{o.x, o.y, o.z}, {d.x / l, d.y / l, d.z / l}};
    }
    static RayHitD trace(const RayD& r) {
        RayHitD hit;
        hit.t = 1e24;
        scene->rs->spacePartition.intersectD(hit, r, 0, false);
        return hit;
    }
    // connectPath on the first hit along `r`.
    const MediumRecord* cross(MediumRecord& out, const MediumRecord* previous, const RayD& r,
                              RayHitD* edited = nullptr) {
        RayHitD hit = trace(r);
        EXPECT_GE(hit.primId, 0);
        if (edited) {
            *edited = hit;
            return nullptr;
        }
        return crossHit(out, previous, r, hit);
    }
    const MediumRecord* crossHit(MediumRecord& out, const MediumRecord* previous, const RayD& r,
                                 const RayHitD& hit) {
        const Instance& inst = *scene->rs->instances[hit.instanceId];
        const Material* m = inst.material;
        return Reko::connectPath(out, *state, &wavelengths, previous, &base, *scene->rs, r, hit,
                                 inst, m);
    }
    // Two surface vertices facing each other along the segment from a to b.
    void endsAt(double3 a, double3 b) {
        const double3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
        const double l = std::sqrt(dot(d, d));
        const float3 n = {float(d.x / l), float(d.y / l), float(d.z / l)};
        for (Vertex* v : {&va, &vb}) {
            v->type = Vertex::kSurface;
            v->material = placed("solidBall").material;
            v->distance = 1;
        }
        va.position = a;
        va.facingNormal = n;
        vb.position = b;
        vb.facingNormal = -n;
        ASSERT_TRUE(Reko::connectVertices(*connection, va, vb));
        connection->wavelengths = &wavelengths;
    }
    bool open() { return Reko::transmittance(*connection, rng, *scene->rs, subpath); }
    // A camera-subpath vertex where the ray from `o` along `d` meets a surface, shaded.
    Vertex& shadedHit(const RayD& r) {
        subpath.rewind();
        Vertex& root = reko::appendRoot(subpath);
        root.type = Vertex::kCamera;
        root.position = {r.org[0], r.org[1], r.org[2]};
        root.scratch = nullptr;
        Reko::ScatterRecord rec;
        rec.direction = {r.dir[0], r.dir[1], r.dir[2]};
        rec.glossiness = 0;
        rec.scatteringVertex = &root;
        rec.pdfForward = 1;
        Vertex& v = reko::appendChild(subpath, root, rec);
        v.incoming = rec;
        v.depth = 3;
        EXPECT_TRUE(Reko::resolveCameraHit(v, subpath, rng, wavelengths, *scene->rs, r, trace(r)));
        return v;
    }
    static int32_t bitsOf(float f) {
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i;
    }

    const WavelengthSet& wavelengths = table->sets[3];
    Reko::Subpath subpath;
    std::unique_ptr<ConnectionState> state;
    std::unique_ptr<Connection> connection;
    MediumRecord base;
    Vertex va, vb;
    StandardRandomManager rng{3, 5};
};

TEST_F(ShadowSegments, CutOutEnteredWithoutOutrankingKeepsThePreviousMedium) {
    MediumRecord out;
    out.anisotropy = 7;
    const MediumRecord* r = cross(out, &base, ray({0, 10, 3}, {0, 0, 1}));
    EXPECT_EQ(r, &base);
    EXPECT_EQ(out.material, base.material);
    EXPECT_EQ(out.anisotropy, 0.0f);
    EXPECT_EQ(state->visited.marker, VisitedList::kNone);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(state->throughput[i], 0.5f);
}

TEST_F(ShadowSegments, HigherPriorityObjectIsRefusedAndToggled) {
    MediumRecord inLow;
    inLow.material = placed("lowBall").material;  // priority 0 outranks 5
    const Instance& high = placed("highBall");
    MediumRecord out;
    EXPECT_EQ(cross(out, &inLow, ray({0, 10, 6}, {0, 0, 1})), nullptr);
    ASSERT_EQ(state->visited.entries.size, 1u);
    EXPECT_EQ(state->visited.entries[0].instance, &high);
    EXPECT_EQ(state->visited.entries[0].material, high.material);
    EXPECT_EQ(cross(out, &inLow, ray({0, 10, 6}, {0, 0, 1})), nullptr);
    EXPECT_EQ(state->visited.entries.size, 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(state->throughput[i], 1.0f);
}

TEST_F(ShadowSegments, LeavingWithAnEmptyListGivesTheBase) {
    const int baseToken = 0, insideToken = 0;
    base.interior = &baseToken;
    const Instance& low = placed("lowBall");
    state->visited.marker = low.id;
    MediumRecord inside;
    inside.material = low.material;
    inside.interior = &insideToken;
    MediumRecord out;
    const MediumRecord* r = cross(out, &inside, ray({0, 10, 5}, {0, 0, 1}));
    EXPECT_EQ(r, &base);
    EXPECT_EQ(out.interior, &baseToken);
    EXPECT_EQ(state->visited.marker, VisitedList::kNone);
    EXPECT_FLOAT_EQ(state->throughput[3], 0.5f);
}

TEST_F(ShadowSegments, OpaqueSurfaceLeavesEverythingUnchanged) {
    MediumRecord out;
    out.anisotropy = 3;
    EXPECT_EQ(cross(out, &base, ray({0, 10, -3}, {0, 0, -1})), nullptr);
    EXPECT_EQ(out.anisotropy, 3.0f);
    EXPECT_EQ(state->visited.marker, VisitedList::kNone);
    EXPECT_EQ(state->visited.entries.size, 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(state->throughput[i], 1.0f);
}

TEST_F(ShadowSegments, EnteringAMediumGivesTheCrossingItsOwnRecord) {
    const Instance& fog = placed("fogBall");
    const RayD r = ray({0, 5, 0}, {0, 1, 0});
    RayHitD hit;
    cross(*state->records, &base, r, &hit);
    // A primitive index equal to the material count takes the default material.
    hit.primId = int32_t(fog.elementMaterials.size);
    MediumRecord* out = state->addRecord();
    const MediumRecord* x = crossHit(*out, &base, r, hit);
    ASSERT_EQ(x, out);
    EXPECT_EQ(out->material, fog.material);
    ASSERT_NE(out->extinction, nullptr);
    EXPECT_EQ(out->interior, out->extinction);
    EXPECT_EQ(state->visited.marker, fog.id);
    MediumEntry medium;
    fog.material->describeInterior(medium, nullptr, wavelengths);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ((*out->extinction)[i], medium.coefficientA[i]);
        EXPECT_GT(medium.coefficientA[i], 0.0f);
        // The boundary's tint is white: its covered share passes as its open one does.
        EXPECT_FLOAT_EQ(state->throughput[i], 1.0f);
    }
    // A geometric normal perpendicular to the ray keeps its side and the crossing goes on.
    ConnectionState again;
    ASSERT_TRUE(again.begin(subpath.interior, &base));
    RayHitD grazing = hit;
    grazing.normal[0] = 1;
    grazing.normal[1] = grazing.normal[2] = 0;
    MediumRecord* next = again.addRecord();
    EXPECT_EQ(Reko::connectPath(*next, again, &wavelengths, &base, &base, *scene->rs, r, grazing,
                                fog, fog.material),
              next);
}

TEST_F(ShadowSegments, MediumAttenuatesOnlyBetweenItsBoundaries) {
    endsAt({0, 5, 0}, {0, 15, 0});
    ASSERT_TRUE(open());
    MediumEntry medium;
    placed("fogBall").material->describeInterior(medium, nullptr, wavelengths);
    for (int i = 0; i < 8; ++i) {
        const double expected = std::exp(-2.0 * medium.coefficientA[i]);
        EXPECT_NEAR(connection->transmittance[i], expected, 1e-5 * expected + 1e-7) << i;
    }
}

TEST_F(ShadowSegments, CameraSegmentsStartInTheCameraMedium) {
    // The camera sits in a medium; the cut-out ball does not change it, so the segment is
    // attenuated over its whole length, the stretch beyond the ball's far side included.
    endsAt({0, 10, 3}, {0, 10, 6.5});
    const Spectral8 sigma = Spectral8::splat(0.1f);
    MediumRecord around;
    around.extinction = &sigma;
    connection->kind = Connection::kCamera;
    connection->cameraMedium = &around;
    ASSERT_TRUE(open());
    const double expected = 0.25 * std::exp(-0.1 * connection->farDistance);
    EXPECT_NEAR(connection->transmittance[2], expected, 1e-5);
}

TEST_F(ShadowSegments, RenderFlagsDecideWhatBlocks) {
    // The shadow catcher never blocks.
    endsAt({5, 5, 0}, {5, 15, 0});
    EXPECT_TRUE(open());
    EXPECT_EQ(connection->transmittance[0], 1.0f);
    // A ball hidden from indirect rays does not block a light or vertex connection, but does
    // block a camera connection.
    endsAt({-5, 5, 0}, {-5, 15, 0});
    EXPECT_TRUE(open());
    connection->kind = Connection::kLight;
    EXPECT_TRUE(open());
    connection->kind = Connection::kCamera;
    EXPECT_FALSE(open());
    // An opaque ball blocks.
    endsAt({0, 10, -3}, {0, 10, -7});
    EXPECT_FALSE(open());
    // A cut-out passes its share.
    endsAt({0, 10, 3}, {0, 10, 6.5});
    ASSERT_TRUE(open());
    EXPECT_FLOAT_EQ(connection->transmittance[5], 0.25f);
}

TEST_F(ShadowSegments, MoreCrossingsThanRoomBlock) {
    endsAt({20, 10, -1}, {20, 10, 6});
    EXPECT_TRUE(open());
    EXPECT_EQ(connection->state.recordCount, 512u);
    EXPECT_EQ(connection->transmittance[0], 1.0f);
    endsAt({25, 10, -1}, {25, 10, 6});
    EXPECT_FALSE(open());
    EXPECT_EQ(connection->state.recordCount, 512u);
}

// Surfaces passed without counting are bounded too: a segment that meets more than the bound is
// blocked, one that meets fewer is open.
TEST_F(ShadowSegments, MoreSurfacesThanTheBoundBlock) {
    endsAt({30, 10, -1}, {30, 10, 4.999});  // the first 1000 panes
    EXPECT_TRUE(open());
    EXPECT_EQ(connection->transmittance[0], 1.0f);
    endsAt({30, 10, -1}, {30, 10, 6});  // all 1030
    EXPECT_FALSE(open());
}

TEST_F(ShadowSegments, VisibilityBetweenPoints) {
    const Scene& rs = *scene->rs;
    EXPECT_TRUE(Reko::visible(rs, {0, 10, -5}, {0, 10, -5 + 5e-12}));  // inside the solid ball
    EXPECT_FALSE(Reko::visible(rs, {0, 10, -3}, {0, 10, -7}));
    EXPECT_TRUE(Reko::visible(rs, {0, 10, -3}, {0, 10, -4}));
    EXPECT_TRUE(Reko::visible(rs, {10, 0, 0}, {10, 20, 0}));
}

TEST_F(ShadowSegments, SegmentStopsShortOfTheFarEnd) {
    // Far from the origin the offsets step in units in the last place.
    va.type = vb.type = Vertex::kSurface;
    va.material = vb.material = placed("solidBall").material;
    va.distance = vb.distance = 1;
    va.position = {100, 50, 40};
    vb.position = {100, 50, 48};
    va.facingNormal = {0, 0, 1};
    vb.facingNormal = {0, 0, -1};
    Connection& c = *connection;
    ASSERT_TRUE(Reko::connectVertices(c, va, vb));
    EXPECT_EQ(c.distance, 8.0);
    EXPECT_EQ(c.inverseSquaredDistance, 1.0 / 64);
    EXPECT_EQ(c.direction.z, 1.0);
    const double3 a = reko::offset(va.position, va.facingNormal);
    const double3 b = reko::offset(vb.position, vb.facingNormal);
    EXPECT_EQ(c.ray.org[2], a.z);
    EXPECT_GT(a.z, 40.0);
    EXPECT_LT(b.z, 48.0);
    EXPECT_EQ(bitsOf(float(c.farDistance)), bitsOf(float(b.z - a.z)) - 64);
    EXPECT_EQ(c.nearDistance, std::ldexp(1.0, -126));
    // A vertex reached over no distance (a root) is not offset.
    va.distance = 0;
    ASSERT_TRUE(Reko::connectVertices(c, va, vb));
    EXPECT_EQ(c.ray.org[2], 40.0);
    // Ends that coincide give no segment.
    vb.position = va.position;
    EXPECT_FALSE(Reko::connectVertices(c, va, vb));
}

TEST_F(ShadowSegments, CameraConnections) {
    const Camera& camera = *scene->rs->activeCamera;
    const float3 p = camera.position();
    const double3 lens = {p.x, p.y, p.z};
    Vertex v;
    v.type = Vertex::kSurface;
    v.material = placed("solidBall").material;
    v.distance = 2;
    v.position = {0.5, 10, 0.25};
    v.facingNormal = {0, -1, 0};
    Connection& c = *connection;
    ASSERT_TRUE(Reko::connectCamera(c, v, camera, lens));
    // The camera end is never offset; the vertex end is.
    EXPECT_EQ(c.ray.org[0], lens.x);
    EXPECT_EQ(c.ray.org[1], lens.y);
    EXPECT_EQ(c.ray.org[2], lens.z);
    EXPECT_GE(c.first.cosine, 1e-6);
    EXPECT_GT(c.second.cosine, 0.99);
    EXPECT_EQ(c.second.vertex, &v);
    EXPECT_EQ(c.first.vertex, nullptr);
    EXPECT_GE(c.raster.x, 0.0f);
    EXPECT_LT(c.raster.x, 32.0f);
    EXPECT_GE(c.raster.y, 0.0f);
    EXPECT_LT(c.raster.y, 32.0f);
    // Outside the image, behind the camera, a medium vertex, a back side without the back bit.
    Vertex off = v;
    off.position = {30, 10, 0};
    EXPECT_FALSE(Reko::connectCamera(c, off, camera, lens));
    Vertex behind = v;
    behind.position = {0, -10, 0};
    behind.facingNormal = {0, 1, 0};
    EXPECT_FALSE(Reko::connectCamera(c, behind, camera, lens));
    Vertex medium = v;
    medium.type = Vertex::kMedium;
    EXPECT_FALSE(Reko::connectCamera(c, medium, camera, lens));
    Vertex back = v;
    back.facingNormal = {0, 1, 0};
    EXPECT_FALSE(Reko::connectCamera(c, back, camera, lens));  // the lambert has no back bit
}

TEST_F(ShadowSegments, PerpendicularEndsAreRejected) {
    const Camera& camera = *scene->rs->activeCamera;
    const float3 p = camera.position();
    const double3 lens = {p.x, p.y, p.z};
    Vertex v;
    v.type = Vertex::kSurface;
    v.material = placed("solidBall").material;
    v.distance = 1;
    v.position = {0, 10, 0};
    v.facingNormal = {1, 0, 0};  // perpendicular to the camera, the light and the other vertex
    Connection& c = *connection;
    EXPECT_FALSE(Reko::connectCamera(c, v, camera, lens));
    LightSample light;
    light.position = {0, 20, 0};
    light.lightNormal = {0, -1, 0};
    EXPECT_FALSE(Reko::connectLight(c, v, light));
    Vertex other = v;
    other.position = {0, 12, 0};
    other.facingNormal = {0, -1, 0};
    EXPECT_FALSE(Reko::connectVertices(c, v, other));
    EXPECT_FALSE(Reko::connectVertices(c, other, v));
    // Turned toward the light it connects.
    v.facingNormal = {0, 1, 0};
    ASSERT_TRUE(Reko::connectLight(c, v, light));
    EXPECT_EQ(c.second.cosine, 1.0);
    EXPECT_EQ(c.light, &light);
    EXPECT_LT(c.farDistance, 10.0);
    // A light whose normal is perpendicular to the segment, or faces away, is rejected.
    light.lightNormal = {1, 0, 0};
    EXPECT_FALSE(Reko::connectLight(c, v, light));
    light.lightNormal = {0, 1, 0};
    EXPECT_FALSE(Reko::connectLight(c, v, light));
    // A light at infinity has the far distance 1e24.
    light.lightNormal = {0, -1, 0};
    light.flags = LightSample::kAtInfinity;
    ASSERT_TRUE(Reko::connectLight(c, v, light));
    EXPECT_EQ(c.farDistance, 1e24);
    // A medium vertex inside a volume or a body receives from every side and starts its segment
    // where it lies; one of a random-walk subsurface's walk (its medium differs per wavelength)
    // takes no light connection.
    v.type = Vertex::kMedium;
    v.facingNormal = {1, 0, 0};
    v.incoming.medium.material = placed("solidBall").material;
    v.incoming.medium.chromatic = 1;
    EXPECT_FALSE(Reko::connectLight(c, v, light));
    v.incoming.medium.chromatic = 0;
    EXPECT_TRUE(Reko::connectLight(c, v, light));
    v.incoming.medium.material = placed("fogBall").material;
    ASSERT_TRUE(Reko::connectLight(c, v, light));
    EXPECT_EQ(c.first.cosine, 1.0);
    EXPECT_EQ(c.ray.org[0], v.position.x);
    EXPECT_EQ(c.ray.org[1], v.position.y);
    EXPECT_EQ(c.ray.org[2], v.position.z);
}

TEST_F(ShadowSegments, BackSideLightConnectionsFollowTheMaterialAndHitBits) {
    auto* m = const_cast<Material*>(placed("solidBall").material);
    const uint8_t sides = m->sides;
    Reko::ScratchBlock block;
    Vertex v;
    v.type = Vertex::kSurface;
    v.material = m;
    v.scratch = &block;
    v.distance = 1;
    v.position = {0, 10, 0};
    v.facingNormal = {0, -1, 0};  // the light lies behind
    LightSample light;
    light.position = {0, 20, 0};
    light.lightNormal = {0, -1, 0};
    Connection& c = *connection;
    struct Case {
        uint8_t sides;
        uint32_t hitFlags;
        bool connects;
    };
    const Case cases[] = {
        {Material::kReflects, 0, false},
        {Material::kTransmits, 0, true},
        {Material::kTransmits, Reko::ScratchBlock::kFlagBit2, false},
        {Material::kTransmits | Material::kBothLayered, Reko::ScratchBlock::kFlagBit2, true},
    };
    for (const Case& k : cases) {
        m->sides = k.sides;
        block.flags = k.hitFlags;
        EXPECT_EQ(Reko::connectLight(c, v, light), k.connects) << int(k.sides) << " " << k.hitFlags;
    }
    m->sides = sides;
}

TEST_F(ShadowSegments, LobesWithoutDensityOrValueGetDensityZero) {
    LightSample light;
    Connection& c = *connection;
    // The grey ball's bottom faces the light: one lobe with a density.
    Vertex& lit = shadedHit(ray({0, 10, -7}, {0, 0, 1}));
    ASSERT_EQ(lit.type, Vertex::kSurface);
    light.position = {0, 10, -20};
    light.lightNormal = {0, 0, 1};
    ASSERT_TRUE(Reko::connectLight(c, lit, light));
    Reko::evaluateEnds(c);
    ASSERT_EQ(c.first.lobes.count, 1u);
    EXPECT_GT(c.first.lobes.contributions[0].pdfForward, 1e-6);
    EXPECT_EQ(c.first.lobes.radiance, 1);
    EXPECT_EQ(c.second.lobes.count, 0u);
    // The black ball's lobe has no value: density 0.
    Vertex& dark = shadedHit(ray({10, 10, 7}, {0, 0, -1}));
    ASSERT_EQ(dark.type, Vertex::kSurface);
    light.position = {10, 10, 20};
    light.lightNormal = {0, 0, -1};
    ASSERT_TRUE(Reko::connectLight(c, dark, light));
    Reko::evaluateEnds(c);
    ASSERT_EQ(c.first.lobes.count, 1u);
    EXPECT_EQ(c.first.lobes.contributions[0].pdfForward, 0.0);
}

TEST_F(ShadowSegments, SegmentsAllocateNothingOnceWarm) {
    // The subpath is inside the hidden ball: its list has an entry to copy.
    ASSERT_TRUE(subpath.interior.append(&placed("hidden"), placed("hidden").material));
    const auto segments = [&] {
        int openCount = 0;
        endsAt({0, 5, 0}, {0, 15, 0});
        openCount += open();
        endsAt({20, 10, -1}, {20, 10, 6});
        openCount += open();
        endsAt({0, 10, 3}, {0, 10, 6.5});
        openCount += open();
        endsAt({0, 10, -3}, {0, 10, -7});
        openCount += open();
        openCount += Reko::visible(*scene->rs, {0, 10, -3}, {0, 10, -4});
        return openCount;
    };
    EXPECT_EQ(segments(), 4);
    korvel_test::AllocationCounter counter;
    int opened = 0;
    for (int i = 0; i < 50; ++i) opened += segments();
    EXPECT_EQ(opened, 200);
    if (korvel_test::AllocationCounter::enabled()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

}  // namespace
}  // namespace hl::korvel
