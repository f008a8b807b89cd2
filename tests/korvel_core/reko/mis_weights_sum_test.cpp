// The strategies' weights of one path sum to one: camera-surface-light paths over random
// surface points and light points of a lamp, on a scene built through the render-scene build.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvel/core/camera/camera.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"
#include "tests/korvel_core/reko/reko_scene_fixture.h"

namespace hl::korvel {
namespace {

using testing::RekoScene;
using Vertex = Reko::Vertex;
using ED = Reko::ExtendedDouble;
using ScatterRecordRef = reko::ScatterRecord*;

constexpr double kInvPi = 0.31830988618379067;

double3 sub(const double3& a, const double3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double len(const double3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
double3 unit(const double3& a) {
    const double l = len(a);
    return {a.x / l, a.y / l, a.z / l};
}
double dotf(const double3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

std::string lampScene() {
    std::string s = RekoScene::header();
    s += "emitter glow:\n  .energy = 100f;\nlambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    // The floor sets the scene's bounding sphere, which holds every receiving point, and the
    // lamp lies far from it, where light paths aim at the disk the sphere shows.
    s += RekoScene::placedShape("lamp", "sphere lamp:\n  .radius = 0.25f;\n", "glow", 0.2, 5, 7);
    s += RekoScene::placedShape("floor", "sphere floor:\n  .radius = 4f;\n", "grey", 0, 5, 0);
    return s +
           "xform world:\n  .children[*] = camXform;\n  .children[*] = lampXform;\n"
           "  .children[*] = floorXform;\nsettings settings:\n  .camera = cam;\n";
}

void diffuseLobe(BidirContribution& l, double forward, double reverse) {
    l.pdfForward = forward;
    l.pdfReverse = reverse;
    l.weightForward = l.weightReverse = Spectral8::splat(0.5f);
    l.smoothness = 0;
    l.shadingPoint = nullptr;
}

// A white fog of extinction `sigma`, which draws free flights.
reko::MediumRecord fogOf(const Spectral8& sigma) {
    reko::MediumRecord m;
    m.extinction = m.scattering = &sigma;
    return m;
}

// A block record whose light selections hold no light.
reko::BlockRecord noLightSelected() {
    reko::BlockRecord b{};
    b.firstSelection = b.deeperSelection = 0;
    return b;
}

// One camera-surface-light path, with the records each of its three strategies would have.
struct ThreeStrategies {
    Vertex camera, a, hit, light, q;
    reko::ScratchBlock hitBlock;
    LightSample sample;
    reko::Connection toLight, toCamera;
};

class MisSums : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scene.build(lampScene(), "mis_lamp.ksa"));
        reko.coreScene = scene.rs;
        ASSERT_NE(scene.rs->activeCamera, nullptr);
        floorMaterial = scene.placed("floor")->material;
    }

    // False when the random point sees no light point or the camera has no density for it.
    bool build(ThreeStrategies& p, RandomManager& rng) {
        const Camera& cam = *scene.rs->activeCamera;
        p.camera = Vertex{};
        p.camera.type = Vertex::kCamera;
        p.camera.parentIndex = reko::kNone;
        p.camera.cumulativeDensity = ED(1);
        p.camera.position = {0, 0, 0};

        Vertex& a = p.a;
        a = Vertex{};
        a.type = Vertex::kSurface;
        a.flags = Vertex::kFront;
        a.material = floorMaterial;
        a.position = {rng.sample1D() * 2 - 1, 4 + rng.sample1D() * 2, rng.sample1D() - 0.5};
        const float3 n = normalize(float3{float(rng.sample1D() - 0.5) * 0.6f,
                                          float(rng.sample1D() - 0.5) * 0.6f, 1});
        a.geometricNormal = a.facingNormal = n;
        const double3 toA = sub(a.position, p.camera.position);
        const double3 dirCA = unit(toA);
        const double g = cam.directionPdf(0, 0, &dirCA);
        const double cosACam = std::fabs(dotf(dirCA, n));
        if (!(g > 1e-6) || cosACam < 1e-3) return false;
        a.distance = len(toA);
        a.inverseSquaredDistance = 1 / (a.distance * a.distance);
        a.depth = 2;
        a.incoming.scatteringVertex = &p.camera;
        a.incoming.direction = dirCA;
        a.incoming.pdfForward = g;
        a.incoming.glossiness = -1;
        a.cumulativeDensity = ED(g * cosACam * a.inverseSquaredDistance);

        LightSample& s = p.sample;
        s = LightSample{};
        const double uv[2] = {rng.sample1D(), rng.sample1D()};
        if (!reko.connectToLights(s, a.position, rng.sample1D(), uv, a, ~0ull)) return false;
        const double3 x{s.position.x, s.position.y, s.position.z};
        const double3 ax = sub(x, a.position);
        const double3 dirAX = unit(ax);
        const double d2 = ax.x * ax.x + ax.y * ax.y + ax.z * ax.z;
        const double cosA = dotf(dirAX, n);
        const double cosX = std::fabs(dotf(dirAX, s.lightNormal));
        if (cosA < 1e-3 || cosX < 1e-3) return false;
        const double forward = cosA * kInvPi;     // toward the light, seen from the camera
        const double reverse = cosACam * kInvPi;  // toward the camera, seen from the light
        const auto* emitter = static_cast<const Emitter*>(s.emitter);
        const auto* record = static_cast<const LightRecord*>(s.lightRecord);
        const Frame frame(s.lightNormal);
        const double3 back{-dirAX.x, -dirAX.y, -dirAX.z};
        const double3 local{dotf(back, frame.tangent), dotf(back, frame.bitangent),
                            dotf(back, frame.normal)};
        const double emission = emitter->emissionPdf(local, x, frame);
        if (!(emission > 1e-6)) return false;

        // The camera path that hits the lamp.
        Vertex& h = p.hit;
        h = Vertex{};
        h.type = Vertex::kEmitter;
        h.instance = s.instance;
        h.primitive = s.element;
        h.material = emitter;
        h.position = x;
        h.facingNormal = s.lightNormal;
        h.distance = std::sqrt(d2);
        h.inverseSquaredDistance = 1 / d2;
        h.depth = 3;
        h.incoming.scatteringVertex = &a;
        h.incoming.direction = dirAX;
        h.incoming.cosine = cosA;
        h.incoming.pdfForward = forward;
        h.incoming.pdfReverse = reverse;
        h.incoming.glossiness = 0;
        h.incoming.reverseWeight = Spectral8::splat(0.5f);
        h.cumulativeDensity = a.cumulativeDensity;
        ED::multiply(h.cumulativeDensity, ED(forward * cosX / d2));
        p.hitBlock.point.normal = frame.normal;
        p.hitBlock.point.tangent = frame.tangent;
        p.hitBlock.point.bitangent = frame.bitangent;
        h.scratch = &p.hitBlock;

        // The light connection at A.
        reko::Connection& c = p.toLight;
        c = reko::Connection{};
        c.first.vertex = &a;
        c.first.cosine = cosA;
        c.second.cosine = cosX;
        c.distance = h.distance;
        c.inverseSquaredDistance = 1 / d2;
        c.direction = dirAX;
        c.light = &s;
        c.first.lobes.count = 1;
        diffuseLobe(c.first.lobes.contributions[0], forward, reverse);

        // The light path through A, connected to the camera.
        Vertex& l = p.light;
        l = Vertex{};
        l.type = Vertex::kEmitter;
        l.parentIndex = reko::kNone;
        l.instance = s.instance;
        l.primitive = s.element;
        l.material = emitter;
        l.position = x;
        l.facingNormal = s.lightNormal;
        l.cumulativeDensity = ED(reko.emitterPdf(*record, s.element));
        Vertex& q = p.q;
        q = a;
        q.incoming = reko::ScatterRecord{};
        q.incoming.scatteringVertex = &l;
        q.incoming.direction = back;
        q.incoming.cosine = cosX;
        q.incoming.pdfForward = emission;
        q.incoming.glossiness = -1;
        q.distance = h.distance;
        q.inverseSquaredDistance = 1 / d2;
        q.cumulativeDensity = l.cumulativeDensity;
        ED::multiply(q.cumulativeDensity, ED(emission * cosA / d2));
        reko::Connection& t = p.toCamera;
        t = reko::Connection{};
        t.kind = reko::Connection::kCamera;
        t.camera = &cam;
        t.second.vertex = &q;
        t.second.cosine = cosACam;
        t.distance = a.distance;
        t.inverseSquaredDistance = a.inverseSquaredDistance;
        t.second.lobes.count = 1;
        diffuseLobe(t.second.lobes.contributions[0], reverse, forward);
        return true;
    }

    // `build`'s path with A a point of the floor, and the cosine of its camera ray there.
    bool buildOnFloor(ThreeStrategies& p, RandomManager& rng, double& cosAC) {
        if (!build(p, rng)) return false;
        p.a.instance = scene.placed("floor");
        p.a.pathGlossiness = -1;
        cosAC = std::fabs(dotf(p.a.incoming.direction, p.a.facingNormal));
        return true;
    }

    // The light path's root at the sample's point.
    Vertex lightRoot(const ThreeStrategies& p, const LightSample& s) const {
        Vertex l = p.light;
        l.position = {s.position.x, s.position.y, s.position.z};
        l.instance = s.instance;
        l.primitive = s.element;
        l.facingNormal = s.lightNormal;
        l.cumulativeDensity =
            ED(reko.emitterPdf(*static_cast<const LightRecord*>(s.lightRecord), s.element));
        return l;
    }

    RekoScene scene;
    Reko reko{korvel_sdk::Node()};
    const Material* floorMaterial = nullptr;
};

TEST_F(MisSums, CameraSurfaceLightPaths) {
    StandardRandomManager rng(91, 5);
    const Spectral8 one = Spectral8::splat(1);
    int checked = 0;
    for (int k = 0; k < 200 && checked < 40; ++k) {
        ThreeStrategies p;
        if (!build(p, rng)) continue;
        ++checked;
        reko.mode = Reko::kModePtmis;
        const double hit2 = reko.emitterHitWeight(p.hit, one);
        const double next2 = reko.nextEventWeight(p.toLight, 0, false, one);
        EXPECT_GT(hit2, 0) << k;
        EXPECT_GT(next2, 0) << k;
        EXPECT_NEAR(hit2 + next2, 1, 1e-6) << k;

        reko.mode = Reko::kModeBpt;
        const double hit4 = reko.emitterHitWeight(p.hit, one);
        const double next4 = reko.nextEventWeight(p.toLight, 0, false, one);
        const double traced = reko.lightToCameraWeight(p.toCamera, double3{0, 0, 0}, 0);
        EXPECT_GT(traced, 0) << k;
        EXPECT_NEAR(hit4 + next4 + traced, 1, 1e-6) << k;
    }
    EXPECT_GE(checked, 20);
}

// Paths through a vertex whose walk is fixed at set-up weigh the walk's densities, which differ
// per hit, by a cosine density in their place (the diffuse lobe's own here): the small lamp's
// connection takes them from the hit (with a third each, a coated ball's connections to a wide
// dome kept their noise), and a path that left A toward the lamp by a smooth lobe (a coated
// glass's mirror inside) is made by the camera path's hit alone, which then takes all of it.
// Shared by every strategy of its length, such paths lost two thirds, and a white coated glass
// ball under an image dome read 2 % dark in bpt.
TEST_F(MisSums, FixedWalkPathsShareOnlyAmongTheStrategiesThatReachThem) {
    StandardRandomManager rng(91, 5);
    const Spectral8 one = Spectral8::splat(1);
    reko.mode = Reko::kModeBpt;
    reko::ScratchBlock walk;
    walk.fixedWalk = 1;
    int checked = 0;
    for (int k = 0; k < 200 && checked < 20; ++k) {
        ThreeStrategies p;
        if (!build(p, rng)) continue;
        ++checked;
        p.toLight.direction = p.hit.incoming.direction;
        const double plain[3] = {reko.emitterHitWeight(p.hit, one),
                                 reko.nextEventWeight(p.toLight, 0, false, one),
                                 reko.lightToCameraWeight(p.toCamera, double3{0, 0, 0}, 0)};
        p.a.scratch = p.q.scratch = &walk;
        const double hit = reko.emitterHitWeight(p.hit, one);
        const double next = reko.nextEventWeight(p.toLight, 0, false, one);
        const double traced = reko.lightToCameraWeight(p.toCamera, double3{0, 0, 0}, 0);
        EXPECT_NEAR(hit + next + traced, 1, 1e-6) << k;
        EXPECT_NEAR(hit, plain[0], 1e-9) << k;
        EXPECT_NEAR(next, plain[1], 1e-9) << k;
        EXPECT_NEAR(traced, plain[2], 1e-9) << k;
        EXPECT_GT(next, hit) << k;
        p.hit.incoming.glossiness = 1;
        EXPECT_NEAR(reko.emitterHitWeight(p.hit, one), 1, 1e-9) << k;
    }
    EXPECT_GE(checked, 10);
}

// The same paths under a directional light, which the scene compile places a million units
// away: densities toward the scene from there must survive directions given in single precision.
// Its size of 60 degrees gives camera paths that hit it a share of their own.
class MisSumsUnderASun : public MisSums {
protected:
    void SetUp() override {
        buildUnderASun("directionalLight sun:\n  .size = 60f;\n", "  .children[*] = sun;\n", "");
    }
    // The grey floor under the light `sun` (placed, or seen by the settings' `settings` lines),
    // which shines straight down.
    void buildUnderASun(const std::string& sun, const std::string& placed,
                        const std::string& settings) {
        std::string t = RekoScene::header();
        t += "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n" + sun +
             "xform sunXform:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 0 1);\n" +
             placed;
        t += RekoScene::placedShape("floor", "sphere floor:\n  .radius = 4f;\n", "grey", 0, 5, 0);
        t += "xform world:\n  .children[*] = camXform;\n  .children[*] = sunXform;\n"
             "  .children[*] = floorXform;\nsettings settings:\n  .camera = cam;\n" + settings;
        ASSERT_TRUE(scene.build(t, "mis_sun.ksa"));
        reko.coreScene = scene.rs;
        floorMaterial = scene.placed("floor")->material;
    }
};

// Without a start map, and with a learned one that the light path's start followed.
TEST_F(MisSumsUnderASun, CameraSurfaceLightPaths) {
    StandardRandomManager rng(91, 5);
    const Spectral8 one = Spectral8::splat(1);
    int checked = 0;
    for (int k = 0; k < 800 && checked < 80; ++k) {
        if (checked == 40) {
            // Cells of 20 paths each whose values vary across the map.
            const uint32_t flags[1] = {Reko::kHasStartMap};
            String error;
            reko::Guiding& g = reko.guiding;
            ASSERT_TRUE(g.createGuiding(uint2{32, 32}, flags, 1, true, false, false, false, error));
            ASSERT_TRUE(g.createThreadTable(1, error));
            ASSERT_TRUE(g.createThreadMaps(0, error));
            float* cells = g.threadMaps(0);
            for (uint32_t c = 0; c < reko::EmitterMap::kCells; ++c) {
                cells[2 * c] = 20.0f * float((c >> 4) % 7) / 7.0f;
                cells[2 * c + 1] = 20.0f;
            }
            g.rebuildEmitterMaps();
            ASSERT_TRUE(g.maps[0].valid);
        }
        ThreeStrategies p;
        if (!build(p, rng)) continue;
        ++checked;
        if (reko.guiding.maps) {
            const Emitter& e = *static_cast<const Emitter*>(p.sample.emitter);
            const double share = reko::Guiding::guidingDensity(
                reko.guiding.maps[0], p.light.position, p.a.position,
                {e.sceneCenter[0], e.sceneCenter[1], e.sceneCenter[2]}, 1 / e.sceneRadius);
            ASSERT_GT(share, 0.0);
            p.q.incoming.pdfForward *= share;
            ED::multiply(p.q.cumulativeDensity, ED(share));
        }
        reko.mode = Reko::kModeBpt;
        const double hit = reko.emitterHitWeight(p.hit, one);
        const double next = reko.nextEventWeight(p.toLight, 0, false, one);
        const double traced = reko.lightToCameraWeight(p.toCamera, double3{0, 0, 0}, 0);
        EXPECT_GT(next, 0) << k;
        EXPECT_NEAR(hit + next + traced, 1, 1e-6) << k;
    }
    EXPECT_GE(checked, 60);
}

// Under the sun node, whose disc camera paths meet beyond the scene's geometry. The hit on the
// disc and the light connection must see the disc by one density: through a narrow lobe the
// hit takes the path, through a rough one the connection does.
class MisSumsAtTheSunDisc : public MisSumsUnderASun {
protected:
    void SetUp() override {
        buildUnderASun("sun sun:\n  .direction = sunXform;\n  .size = 5;\n", "",
                       "  .sun = sun;\n");
    }
};

TEST_F(MisSumsAtTheSunDisc, NarrowLobesTakeTheHitRoughLobesTheConnection) {
    StandardRandomManager rng(91, 5);
    const Spectral8 one = Spectral8::splat(1);
    reko::Subpath subpath;
    ASSERT_TRUE(subpath.valid());
    WavelengthSet wavelengths{};
    for (int i = 0; i < 8; ++i) wavelengths.wavelengths.set(i, 420.0f + 40 * i);
    int checked = 0;
    for (int k = 0; k < 200 && checked < 20; ++k) {
        ThreeStrategies p;
        if (!build(p, rng)) continue;
        ++checked;
        const Vertex& a = p.a;
        reko::Connection& c = p.toLight;
        const double3 x{p.sample.position.x, p.sample.position.y, p.sample.position.z};
        const double3 dir = unit(sub(x, a.position));
        // A glossy coat's lobe (about 1e-4 sr wide) and a diffuse one.
        for (const float g : {0.975f, 0.2f}) {
            SCOPED_TRACE(g);
            const bool narrow = g > 0.5f;
            BidirContribution& lobe = c.first.lobes.contributions[0];
            lobe.pdfForward = narrow ? 1e4 : c.first.cosine * kInvPi;
            lobe.smoothness = g;
            const double survival = Reko::rouletteSurvival(
                a.depth, combineOptionalFactors(a.pathGlossiness, g), 0.5f);

            // The camera path's own hit on the disc through that lobe.
            subpath.rewind();
            Vertex& u = reko::appendRoot(subpath);
            u = a;
            u.parentIndex = reko::kNone;
            u.childCount = 0;
            reko::ScatterRecord r;
            r.scatteringVertex = &u;
            r.direction = dir;
            r.cosine = c.first.cosine;
            r.glossiness = g;
            r.pdfForward = lobe.pdfForward * survival;
            r.flags = narrow ? 2 : 1;  // seen as reflection, as illumination
            Vertex& h = reko::appendChild(subpath, u, r);
            h.incoming = r;
            const RayD ray{{a.position.x, a.position.y, a.position.z}, {dir.x, dir.y, dir.z}};
            RayHitD miss;
            miss.t = 1e24;
            ASSERT_TRUE(
                Reko::resolveCameraHit(h, subpath, rng, wavelengths, *scene.rs, ray, miss));
            ASSERT_EQ(h.type, Vertex::kEmitter);
            ASSERT_EQ(h.instance, p.sample.instance);
            h.cumulativeDensity = reko::cumulativeDensity(h, 1.0, 1.0);

            EXPECT_NEAR(reko.lightPdf(u, h, h.position, false, ~0ull) / p.sample.pdf, 1, 1e-3);
            reko.mode = Reko::kModePtmis;
            const double hit = reko.emitterHitWeight(h, one);
            const double next = reko.nextEventWeight(c, 0, false, one);
            EXPECT_NEAR(hit + next, 1, 1e-6) << k;
            EXPECT_GT(narrow ? hit : next, 0.99) << k;
            // In bpt light tracing from the disc shares the path too.
            reko.mode = Reko::kModeBpt;
            const double hit4 = reko.emitterHitWeight(h, one);
            if (narrow) {
                EXPECT_GT(hit4, 0.5) << k;
            } else {
                EXPECT_LT(hit4, 0.01) << k;
            }
        }
    }
    EXPECT_GE(checked, 10);
}

// A reflection at `from` toward `to`: the record of a diffuse lobe with densities `forward`
// and `reverse`, and the vertex it reaches with its cumulative density.
void link(Vertex& to, Vertex& from, const double3& dir, double distance, double cosFrom,
          double cosTo, double forward, double reverse) {
    auto& r = to.incoming;
    r = reko::ScatterRecord{};
    r.scatteringVertex = &from;
    to.parentIndex = 0;  // any stored parent: not a root
    r.direction = dir;
    r.cosine = cosFrom;
    r.pdfForward = forward;
    r.pdfReverse = reverse;
    r.glossiness = 0;
    r.flags = reko::ScatterRecord::kNoInteriorChange;
    r.weight = r.reverseWeight = Spectral8::splat(0.5f);
    to.distance = distance;
    to.inverseSquaredDistance = 1 / (distance * distance);
    to.cumulativeDensity = from.cumulativeDensity;
    ED::multiply(to.cumulativeDensity, ED(forward * cosTo * to.inverseSquaredDistance));
}

// The lamp's emission density toward `out`, a unit direction away from the sample's point.
double emissionToward(const LightSample& s, const double3& out) {
    const Frame frame(s.lightNormal);
    const double3 local{dotf(out, frame.tangent), dotf(out, frame.bitangent),
                        dotf(out, frame.normal)};
    const double3 x{s.position.x, s.position.y, s.position.z};
    return static_cast<const Emitter*>(s.emitter)->emissionPdf(local, x, frame);
}

// The camera path's hit on the lamp at the sample's point, its link still to be made.
Vertex& hitAt(ThreeStrategies& p, const LightSample& s) {
    Vertex& h = p.hit;
    h.position = {s.position.x, s.position.y, s.position.z};
    h.primitive = s.element;
    h.instance = s.instance;
    const Frame frame(s.lightNormal);
    p.hitBlock.point.normal = frame.normal;
    p.hitBlock.point.tangent = frame.tangent;
    p.hitBlock.point.bitangent = frame.bitangent;
    return h;
}

// The light path's first vertex `to` (a copy of the camera path's), reached from the root `l`.
void leaveLight(Vertex& to, Vertex& l, const double3& dir, double distance, double cosLight,
                double cosTo, double emission) {
    link(to, l, dir, distance, cosLight, cosTo, emission, 0);
    to.incoming.glossiness = -1;
    to.incoming.flags = 0;
    to.depth = 2;
    to.pathGlossiness = -1;
}

// The light connection at `b` to the sample, its lobe still to be filled.
reko::Connection lightConnection(Vertex& b, const LightSample& s, double cosB, double cosX,
                                 double distance) {
    reko::Connection c{};
    c.first.vertex = &b;
    c.first.cosine = cosB;
    c.second.cosine = cosX;
    c.distance = distance;
    c.inverseSquaredDistance = 1 / (distance * distance);
    c.light = &s;
    c.first.lobes.count = 1;
    return c;
}

// Light tracing from `q`, which lies where the camera path's A does, to the camera.
reko::Connection toCamera(Vertex& q, const Vertex& a, const Camera& cam, double cosine) {
    reko::Connection c{};
    c.kind = reko::Connection::kCamera;
    c.camera = &cam;
    c.second.vertex = &q;
    c.second.cosine = cosine;
    c.distance = a.distance;
    c.inverseSquaredDistance = a.inverseSquaredDistance;
    c.second.lobes.count = 1;
    return c;
}

// The absorbing medium A lies in, which the segment A -> B leaves at a pass-through crossing P
// at `split` of its length; none when `extinction` is 0. With `walks`, A and B draw their
// densities from a walk fixed at each hit, as a coated body with a scattering layer does.
// With `unselectedInFog` the stretch B -> X lies in fog and the lamp is out of B's light
// selection: no light connection at B could make the path, so the camera path keeps its hit.
struct Stretch {
    double extinction = 0;
    double split = 0.5;
    bool walks = false;
    bool unselectedInFog = false;
};

// camera C -> A -> B -> lamp point X, as the camera path, the light path and the sample see it;
// with a medium around A, the camera path leaves it at P and the light path enters it there.
class MisSumsTwoSurfaces : public MisSums {
protected:
    void checkPaths(const Stretch& stretch);
};

void MisSumsTwoSurfaces::checkPaths(const Stretch& stretch) {
    StandardRandomManager rng(17, 9);
    const Spectral8 one = Spectral8::splat(1);
    const Camera& cam = *scene.rs->activeCamera;
    const Instance* floor = scene.placed("floor");
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(floor->renderFlags & kCastShadows);
    reko.mode = Reko::kModeBpt;
    int checked = 0;
    for (int k = 0; k < 400 && checked < 40; ++k) {
        ThreeStrategies p;  // C, A and the hit at X as before
        if (!build(p, rng)) continue;
        Vertex& a = p.a;
        const double3 dirCA = a.incoming.direction;
        const float3 nA = a.facingNormal;
        Vertex b = a;
        b.position = {a.position.x + 1.5 + rng.sample1D(), a.position.y + rng.sample1D() - 0.5,
                      a.position.z + 0.5 * rng.sample1D()};
        const float3 nB = normalize(float3{-1, float(rng.sample1D() - 0.5), 1});
        b.geometricNormal = b.facingNormal = nB;
        LightSample s;
        const double uv[2] = {rng.sample1D(), rng.sample1D()};
        if (!reko.connectToLights(s, b.position, rng.sample1D(), uv, b, ~0ull)) continue;
        const double3 x{s.position.x, s.position.y, s.position.z};
        const double3 ab = sub(b.position, a.position), bx = sub(x, b.position);
        const double3 dirAB = unit(ab), dirBX = unit(bx);
        const double3 dirBA{-dirAB.x, -dirAB.y, -dirAB.z}, dirXB{-dirBX.x, -dirBX.y, -dirBX.z};
        const double cosAC = dotf(dirCA, nA) < 0 ? -dotf(dirCA, nA) : dotf(dirCA, nA);
        const double cosAB = dotf(dirAB, nA), cosBA = dotf(dirBA, nB), cosBX = dotf(dirBX, nB);
        const double cosX = std::fabs(dotf(dirBX, s.lightNormal));
        if (cosAB < 0.05 || cosBA < 0.05 || cosBX < 0.05 || cosX < 0.05) continue;
        const double emission = emissionToward(s, dirXB);
        if (!(emission > 1e-6)) continue;
        ++checked;
        const double lAB = len(ab), lBX = len(bx);
        const double pAC = cosAC * kInvPi, pAB = cosAB * kInvPi, pBA = cosBA * kInvPi,
                     pBX = cosBX * kInvPi;
        // The roulette of these depths keeps every path: the densities then match exactly.
        ASSERT_EQ(Reko::rouletteSurvival(3, 0, 0.5f), 1.0f);
        ASSERT_EQ(Reko::rouletteSurvivalLight(2, 0, 0.5f), 1.0f);

        // The medium's stretch of A -> B and the share of the paths that pass it.
        const bool medium = stretch.extinction > 0;
        const double s1 = stretch.split * lAB;
        const double survival = medium ? std::exp(-stretch.extinction * s1) : 1.0;
        const Spectral8 extinction = Spectral8::splat(float(stretch.extinction));
        const Spectral8 none = Spectral8::splat(0);
        reko::MediumRecord absorbing;
        absorbing.extinction = &extinction;
        absorbing.scattering = &none;
        // The second stretch of `to`, reached across the crossing `at` (whose first stretch
        // `link` has made): the pass-through's record into `in`.
        const auto crossTo = [&](Vertex& to, Vertex& at, const reko::MediumRecord& in,
                                 double distance, double cumulative) {
            auto& r = to.incoming;
            r = reko::ScatterRecord{};
            r.scatteringVertex = &at;
            r.effective = &at.incoming;
            r.direction = at.incoming.direction;
            r.glossiness = -1;
            r.medium = in;
            r.flags = reko::ScatterRecord::kNoInteriorChange | reko::ScatterRecord::kScattering;
            to.parentIndex = 0;
            to.distance = distance;
            to.inverseSquaredDistance = 1 / (distance * distance);
            to.cumulativeDensity = at.incoming.scatteringVertex->cumulativeDensity;
            ED::multiply(to.cumulativeDensity, ED(cumulative * survival));
        };

        // Each subpath's walk at A and B gives its own densities, which differ per hit.
        reko::ScratchBlock walk;
        walk.fixedWalk = 1;
        double drawn[7];
        for (double& f : drawn) f = stretch.walks ? 0.2 + 3 * rng.sample1D() : 1;
        if (stretch.walks) a.scratch = &walk;

        // Camera path C -> A -> B -> H.
        Vertex pc = a;
        b.scratch = a.scratch;
        link(b, a, dirAB, lAB, cosAB, cosBA, pAB * drawn[0], pAC * drawn[0]);
        if (medium) {
            link(pc, a, dirAB, s1, cosAB, cosBA, pAB, pAC);
            pc.incoming.medium = absorbing;
            pc.incoming.flags |= reko::ScatterRecord::kScattering;
            crossTo(b, pc, reko::MediumRecord{}, lAB, pAB * cosBA / (lAB * lAB));
        }
        b.depth = 3;
        b.pathGlossiness = 0;
        Vertex& h = hitAt(p, s);
        link(h, b, dirBX, lBX, cosBX, cosX, pBX * drawn[1], pBA * drawn[1]);
        if (medium) h.incoming.flags |= reko::ScatterRecord::kScattering;
        h.depth = 4;

        // The light connection at B.
        reko::Connection ne = lightConnection(b, s, cosBX, cosX, lBX);
        ne.direction = dirBX;
        diffuseLobe(ne.first.lobes.contributions[0], pBX * drawn[2], pBA * drawn[2]);

        // Light path X -> B' -> A'.
        Vertex l = lightRoot(p, s);
        Vertex bl = b;
        leaveLight(bl, l, dirXB, lBX, cosX, cosBX, emission);
        Vertex al = a;
        al.instance = floor;
        Vertex pl = b;
        link(al, bl, dirBA, lAB, cosBA, cosAB, pBA * drawn[3], pBX * drawn[3]);
        if (medium) {
            link(pl, bl, dirBA, lAB - s1, cosBA, cosAB, pBA, pBX);
            crossTo(al, pl, absorbing, lAB, pBA * cosAB / (lAB * lAB));
        }
        al.depth = 3;
        al.pathGlossiness = 0;

        // The connection A - B'.
        reko::Connection vc{};
        vc.first.vertex = &a;
        vc.second.vertex = &bl;
        vc.first.cosine = cosAB;
        vc.second.cosine = cosBA;
        vc.distance = lAB;
        vc.inverseSquaredDistance = 1 / (lAB * lAB);
        vc.direction = dirAB;
        // Its shadow test met P, and both paths draw their free flights in the medium.
        vc.crossed = medium;
        vc.freeFlight = vc.lightFreeFlight = Spectral8::splat(float(survival));
        vc.first.lobes.count = vc.second.lobes.count = 1;
        diffuseLobe(vc.first.lobes.contributions[0], pAB * drawn[4], pAC * drawn[4]);
        diffuseLobe(vc.second.lobes.contributions[0], pBA * drawn[5], pBX * drawn[5]);

        // A' to the camera.
        reko::Connection lt = toCamera(al, a, cam, cosAC);
        diffuseLobe(lt.second.lobes.contributions[0], pAC * drawn[6], pAB * drawn[6]);

        const Spectral8 sigma = Spectral8::splat(0.3f);
        const reko::MediumRecord fog = fogOf(sigma);
        reko::BlockRecord unselected = noLightSelected();
        if (stretch.unselectedInFog) {
            h.incoming.medium = bl.incoming.medium = fog;
            b.blockRecord = bl.blockRecord = &unselected;
        }

        const double wHit = reko.emitterHitWeight(h, one);
        const double wNext = stretch.unselectedInFog ? 0 : reko.nextEventWeight(ne, 0, false, one);
        const double wVc = reko.vertexConnectionWeight(a, bl, vc, 0, 0, nullptr, nullptr);
        const double wLt = reko.lightToCameraWeight(lt, double3{0, 0, 0}, 0);
        for (const double w : {wHit, wVc, wLt}) EXPECT_GT(w, 0) << k;
        if (!stretch.unselectedInFog) {
            EXPECT_GT(wNext, 0) << k;
        }
        EXPECT_NEAR(wHit + wNext + wVc + wLt, 1, 1e-5) << k;
        if (!stretch.walks) continue;
        // The walks' densities take a cosine density in their place, which these diffuse
        // lobes have: the weights of the same path without walks, whatever the walks drew.
        a.scratch = b.scratch = al.scratch = bl.scratch = nullptr;
        for (Vertex* v : {&b, &h, &al}) {
            v->incoming.pdfForward /= drawn[v == &b ? 0 : v == &h ? 1 : 3];
            v->incoming.pdfReverse /= drawn[v == &b ? 0 : v == &h ? 1 : 3];
        }
        b.cumulativeDensity = a.cumulativeDensity;
        ED::multiply(b.cumulativeDensity, ED(pAB * cosBA / (lAB * lAB)));
        h.cumulativeDensity = b.cumulativeDensity;
        ED::multiply(h.cumulativeDensity, ED(pBX * cosX / (lBX * lBX)));
        al.cumulativeDensity = bl.cumulativeDensity;
        ED::multiply(al.cumulativeDensity, ED(pBA * cosAB / (lAB * lAB)));
        diffuseLobe(ne.first.lobes.contributions[0], pBX, pBA);
        diffuseLobe(vc.first.lobes.contributions[0], pAB, pAC);
        diffuseLobe(vc.second.lobes.contributions[0], pBA, pBX);
        diffuseLobe(lt.second.lobes.contributions[0], pAC, pAB);
        EXPECT_NEAR(wHit, reko.emitterHitWeight(h, one), 1e-6) << k;
        EXPECT_NEAR(wNext, reko.nextEventWeight(ne, 0, false, one), 1e-6) << k;
        EXPECT_NEAR(wVc, reko.vertexConnectionWeight(a, bl, vc, 0, 0, nullptr, nullptr), 1e-6) << k;
        EXPECT_NEAR(wLt, reko.lightToCameraWeight(lt, double3{0, 0, 0}, 0), 1e-6) << k;
    }
    EXPECT_GE(checked, 20);
}

TEST_F(MisSumsTwoSurfaces, CameraSurfaceSurfaceLightPaths) { checkPaths(Stretch{}); }

// Paths through two vertices whose walks are fixed at each hit: every strategy took an equal
// share of them, so a vertex connection that pairs a sharp lobe with a walk kept a quarter of
// paths the strategies that draw the sharp lobe reach far more densely (single pixels of a
// polypropylene ball 80-230 times the dome).
TEST_F(MisSumsTwoSurfaces, PathsThroughWalksWeighTheWalksByACosineDensity) {
    checkPaths(Stretch{0, 0.5, true});
}

// The lamp through fog beyond B, out of B's light selection: the camera path keeps its hit,
// which no connection at B could make. The vertex connection A - B' weighed nothing there, and
// light tracing's weight left the hit out as one dropped in the fog: the weights summed to
// 0.03-0.75.
TEST_F(MisSumsTwoSurfaces, AHitInFogThatNoConnectionCouldMakeKeepsItsShare) {
    checkPaths(Stretch{0, 0.5, false, true});
}

// The density walks back across P took the medium of the vertex's last stretch over its whole
// distance from A: none from B, whose stretch is clear, and the medium all the way from A'. The
// weights of these paths summed to 0.64-1.65.
TEST_F(MisSumsTwoSurfaces, PathsThatLeaveAnAbsorbingMediumOnTheWay) {
    for (const double split : {0.2, 0.6}) {
        SCOPED_TRACE(split);
        checkPaths(Stretch{1.5, split});
    }
}

// camera C -> A -> S -> B -> lamp point X, with S a two-sided sheet vertex that the path
// crosses (A behind it, B in front) between two floor points. Light tracing from A' walks its
// densities back past S' to B', whose light connection took its side from the crossing at S'
// rather than from B' itself: it saw the floor from below, left that strategy out, and the
// weights of these paths summed to more than 1 (a sheet ball over a floor read 1 % bright).
class MisSumsThroughASheet : public MisSums {};

TEST_F(MisSumsThroughASheet, CameraFloorSheetFloorLightPaths) {
    StandardRandomManager rng(23, 4);
    const Spectral8 one = Spectral8::splat(1);
    const Camera& cam = *scene.rs->activeCamera;
    const Instance* floor = scene.placed("floor");
    ASSERT_NE(floor, nullptr);
    constexpr double kInv2Pi = 0.5 * kInvPi;
    // Lobes this smooth (yet rough for the weights) keep every path from the roulette at these
    // depths: the densities then match exactly.
    constexpr float kG = 0.95f;
    float g = kG;
    for (int i = 0; i < 6; ++i) g = combineOptionalFactors(g, kG);
    ASSERT_EQ(Reko::rouletteSurvival(6, g, 0.5f), 1.0f);
    ASSERT_EQ(Reko::rouletteSurvivalLight(6, g, 0.5f), 1.0f);
    const auto lobe = [&](BidirContribution& l, double forward, double reverse) {
        diffuseLobe(l, forward, reverse);
        l.smoothness = kG;
    };
    const auto linkVia = [&](Vertex& to, Vertex& from, const double3& dir, double distance,
                             double cosFrom, double cosTo, double forward, double reverse,
                             bool crosses) {
        link(to, from, dir, distance, cosFrom, cosTo, forward, reverse);
        to.incoming.glossiness = kG;
        if (crosses) to.incoming.flags = 0;
        to.pathGlossiness = kG;
    };
    reko.mode = Reko::kModeBpt;
    int checked = 0;
    for (int k = 0; k < 400 && checked < 40; ++k) {
        ThreeStrategies p;
        double cosAC = 0;
        if (!buildOnFloor(p, rng, cosAC)) continue;
        Vertex& a = p.a;
        const float3 nA = a.facingNormal;
        Vertex s = a;
        s.position = {a.position.x + 0.4 + 0.4 * rng.sample1D(),
                      a.position.y + 0.4 * (rng.sample1D() - 0.5),
                      a.position.z + 1.2 + 0.5 * rng.sample1D()};
        const float3 nS = normalize(float3{1, float(rng.sample1D() - 0.5) * 0.3f, 0.2f});
        s.geometricNormal = nS;
        s.facingNormal = -nS;  // reached from A, behind it
        s.flags = 0;
        Vertex b = a;
        b.position = {s.position.x + 1.2 + 0.5 * rng.sample1D(),
                      s.position.y + 0.4 * (rng.sample1D() - 0.5),
                      s.position.z - 0.3 - 0.3 * rng.sample1D()};
        const float3 nB = normalize(float3{-1, float(rng.sample1D() - 0.5) * 0.3f, 1});
        b.geometricNormal = b.facingNormal = nB;
        LightSample ls;
        const double uv[2] = {rng.sample1D(), rng.sample1D()};
        if (!reko.connectToLights(ls, b.position, rng.sample1D(), uv, b, ~0ull)) continue;
        const double3 x{ls.position.x, ls.position.y, ls.position.z};
        const double3 as = sub(s.position, a.position), sb = sub(b.position, s.position),
                      bx = sub(x, b.position);
        const double3 dirAS = unit(as), dirSB = unit(sb), dirBX = unit(bx);
        const double3 dirSA{-dirAS.x, -dirAS.y, -dirAS.z}, dirBS{-dirSB.x, -dirSB.y, -dirSB.z},
            dirXB{-dirBX.x, -dirBX.y, -dirBX.z};
        const double cosAS = dotf(dirAS, nA), cosSA = -dotf(dirSA, nS), cosSB = dotf(dirSB, nS),
                     cosBS = dotf(dirBS, nB), cosBX = dotf(dirBX, nB);
        const double cosX = std::fabs(dotf(dirBX, ls.lightNormal));
        if (cosAS < 0.05 || cosSA < 0.05 || cosSB < 0.05 || cosBS < 0.05 || cosBX < 0.05 ||
            cosX < 0.05)
            continue;
        const double emission = emissionToward(ls, dirXB);
        if (!(emission > 1e-6)) continue;
        ++checked;
        const double lAS = len(as), lSB = len(sb), lBX = len(bx);
        const double pAC = cosAC * kInvPi, pAS = cosAS * kInvPi, pSA = cosSA * kInv2Pi,
                     pSB = cosSB * kInv2Pi, pBS = cosBS * kInvPi, pBX = cosBX * kInvPi;

        // Camera path C -> A -> S -> B -> H, crossing the sheet at S.
        linkVia(s, a, dirAS, lAS, cosAS, cosSA, pAS, pAC, false);
        s.depth = 3;
        linkVia(b, s, dirSB, lSB, cosSB, cosBS, pSB, pSA, true);
        b.depth = 4;
        Vertex& h = hitAt(p, ls);
        linkVia(h, b, dirBX, lBX, cosBX, cosX, pBX, pBS, false);
        h.depth = 5;

        // Light path X -> B' -> S' -> A', crossing the sheet at S'.
        Vertex l = lightRoot(p, ls);
        Vertex bl = b;
        leaveLight(bl, l, dirXB, lBX, cosX, cosBX, emission);
        Vertex sl = s;
        sl.facingNormal = nS;  // reached from B, in front
        sl.flags = Vertex::kFront;
        linkVia(sl, bl, dirBS, lSB, cosBS, cosSB, pBS, pBX, false);
        sl.depth = 3;
        Vertex al = a;
        linkVia(al, sl, dirSA, lAS, cosSA, cosAS, pSA, pSB, true);
        al.depth = 4;

        // The light connection at B.
        reko::Connection ne = lightConnection(b, ls, cosBX, cosX, lBX);
        lobe(ne.first.lobes.contributions[0], pBX, pBS);

        // The connections S - B' and A - S'; the cosines as seen from each end's side.
        const auto connect = [&](reko::Connection& c, Vertex& from, Vertex& to, double cosFrom,
                                 double cosTo, double distance) {
            c = reko::Connection{};
            c.first.vertex = &from;
            c.second.vertex = &to;
            c.first.cosine = cosFrom;
            c.second.cosine = cosTo;
            c.distance = distance;
            c.inverseSquaredDistance = 1 / (distance * distance);
            c.first.lobes.count = c.second.lobes.count = 1;
        };
        reko::Connection sb2, as2;
        connect(sb2, s, bl, -cosSB, cosBS, lSB);
        lobe(sb2.first.lobes.contributions[0], pSB, pSA);
        lobe(sb2.second.lobes.contributions[0], pBS, pBX);
        connect(as2, a, sl, cosAS, -cosSA, lAS);
        lobe(as2.first.lobes.contributions[0], pAS, pAC);
        lobe(as2.second.lobes.contributions[0], pSA, pSB);

        // A' to the camera.
        reko::Connection lt = toCamera(al, a, cam, cosAC);
        lobe(lt.second.lobes.contributions[0], pAC, pAS);

        const double wHit = reko.emitterHitWeight(h, one);
        const double wNext = reko.nextEventWeight(ne, 0, false, one);
        const double wSB = reko.vertexConnectionWeight(s, bl, sb2, 0, 0, nullptr, nullptr);
        const double wAS = reko.vertexConnectionWeight(a, sl, as2, 0, 0, nullptr, nullptr);
        const double wLt = reko.lightToCameraWeight(lt, double3{0, 0, 0}, 0);
        for (const double w : {wHit, wNext, wSB, wAS, wLt}) EXPECT_GT(w, 0) << k;
        EXPECT_NEAR(wHit + wNext + wSB + wAS + wLt, 1, 1e-5) << k;
    }
    EXPECT_GE(checked, 20);
}

// Camera -> A -> mirror M -> lamp, the stretch from M to the lamp in fog. No connection is made
// at M, so only the camera path's hit and light tracing from A' make the path. Light tracing's
// weight left the hit out as one dropped in the fog, which a hit from a mirror is not: the two
// weights summed to more than 1.
TEST_F(MisSums, AMirrorInFogSharesItsLampBetweenTheHitAndLightTracing) {
    StandardRandomManager rng(31, 4);
    const Spectral8 one = Spectral8::splat(1);
    const Spectral8 sigma = Spectral8::splat(0.2f);
    reko::MediumRecord fog;
    fog.extinction = fog.scattering = &sigma;
    const Camera& cam = *scene.rs->activeCamera;
    // The mirror's densities: any large pair, the same on both paths.
    constexpr double kSharp = 40;
    reko.mode = Reko::kModeBpt;
    int checked = 0;
    for (int k = 0; k < 400 && checked < 20; ++k) {
        ThreeStrategies p;
        double cosAC = 0;
        if (!buildOnFloor(p, rng, cosAC)) continue;
        Vertex& a = p.a;
        const float3 nA = a.facingNormal;
        Vertex m = a;
        // Beside A, facing back toward it and up toward the lamp.
        m.position = {a.position.x + 1.2 + 0.5 * rng.sample1D(),
                      a.position.y + 0.4 * (rng.sample1D() - 0.5),
                      a.position.z + 0.8 + 0.4 * rng.sample1D()};
        const float3 nM = normalize(float3{-1, float(rng.sample1D() - 0.5) * 0.3f, 0.3f});
        m.geometricNormal = m.facingNormal = nM;
        LightSample ls;
        const double uv[2] = {rng.sample1D(), rng.sample1D()};
        if (!reko.connectToLights(ls, m.position, rng.sample1D(), uv, m, ~0ull)) continue;
        const double3 x{ls.position.x, ls.position.y, ls.position.z};
        const double3 am = sub(m.position, a.position), mx = sub(x, m.position);
        const double3 dirAM = unit(am), dirMX = unit(mx);
        const double3 dirMA{-dirAM.x, -dirAM.y, -dirAM.z}, dirXM{-dirMX.x, -dirMX.y, -dirMX.z};
        const double cosAM = dotf(dirAM, nA), cosMA = dotf(dirMA, nM), cosMX = dotf(dirMX, nM);
        const double cosX = std::fabs(dotf(dirMX, ls.lightNormal));
        if (cosAM < 0.05 || cosMA < 0.05 || cosMX < 0.05 || cosX < 0.05) continue;
        const double emission = emissionToward(ls, dirXM);
        if (!(emission > 1e-6)) continue;
        ++checked;
        const double lAM = len(am), lMX = len(mx);
        const double pAC = cosAC * kInvPi, pAM = cosAM * kInvPi;

        // Camera path C -> A -> M -> H, the last stretch in the fog.
        link(m, a, dirAM, lAM, cosAM, cosMA, pAM, pAC);
        m.depth = 3;
        Vertex& h = hitAt(p, ls);
        link(h, m, dirMX, lMX, cosMX, cosX, kSharp, kSharp);
        h.incoming.glossiness = 1;
        h.incoming.medium = fog;
        h.depth = 4;

        // Light path X -> M' -> A', its first stretch in the fog.
        Vertex l = lightRoot(p, ls);
        Vertex ml = m;
        leaveLight(ml, l, dirXM, lMX, cosX, cosMX, emission);
        ml.incoming.medium = fog;
        Vertex al = a;
        link(al, ml, dirMA, lAM, cosMA, cosAM, kSharp, kSharp);
        al.incoming.glossiness = 1;
        al.depth = 3;
        reko::Connection lt = toCamera(al, a, cam, cosAC);
        diffuseLobe(lt.second.lobes.contributions[0], pAC, pAM);

        const double wHit = reko.emitterHitWeight(h, one);
        const double wLt = reko.lightToCameraWeight(lt, double3{0, 0, 0}, 0);
        EXPECT_GT(wHit, 0) << k;
        EXPECT_GT(wLt, 0) << k;
        EXPECT_NEAR(wHit + wLt, 1, 1e-5) << k;
    }
    EXPECT_GE(checked, 10);
}

// Camera -> A -> lamp, the stretch from A to the lamp in fog and the lamp out of A's light
// selection: no connection at A makes the path, so the camera path keeps its hit and shares it
// with light tracing alone (with the hit alone in the modes without it). Light tracing's weight
// took all of such a path wherever A's connection could not pick the light point: the weights
// summed to 1.000001-1.0001 (light tracing's share of these paths is small).
TEST_F(MisSums, AHitInFogThatNoConnectionCouldMakeSharesItWithLightTracing) {
    StandardRandomManager rng(53, 2);
    const Spectral8 one = Spectral8::splat(1);
    const Spectral8 sigma = Spectral8::splat(0.3f);
    const reko::MediumRecord fog = fogOf(sigma);
    reko::BlockRecord unselected = noLightSelected();
    int checked = 0;
    for (int k = 0; k < 200 && checked < 30; ++k) {
        ThreeStrategies p;
        if (!build(p, rng)) continue;
        ++checked;
        p.hit.incoming.medium = p.q.incoming.medium = fog;
        p.a.blockRecord = p.q.blockRecord = &unselected;
        for (const uint32_t mode : {Reko::kModePtdl, Reko::kModePtmis}) {
            reko.mode = mode;
            EXPECT_EQ(reko.emitterHitWeight(p.hit, one), 1.0) << mode << " " << k;
        }
        reko.mode = Reko::kModeBpt;
        const double hit = reko.emitterHitWeight(p.hit, one);
        const double traced = reko.lightToCameraWeight(p.toCamera, double3{0, 0, 0}, 0);
        EXPECT_GT(hit, 0) << k;
        EXPECT_GT(traced, 0) << k;
        EXPECT_NEAR(hit + traced, 1, 1e-6) << k;
    }
    EXPECT_GE(checked, 20);
}

// A camera ray that enters a scattering body and scatters at A, a point of its medium, then
// connects to the lamp. The camera path drops its hit there, and light tracing from A is refused
// (a camera segment stops at the body's face): the light connection is the one strategy that
// makes the path. Its weight counted light tracing at A as well: 0.03-0.9999.
TEST_F(MisSums, ALightConnectionInABodysMediumAtTheCameraRayTakesThePath) {
    StandardRandomManager rng(61, 2);
    const Spectral8 one = Spectral8::splat(1);
    const Spectral8 sigma = Spectral8::splat(0.3f);
    reko::MediumRecord body = fogOf(sigma);
    body.material = floorMaterial;  // a body's medium, not a volume's
    reko.mode = Reko::kModeBpt;
    int checked = 0;
    for (int k = 0; k < 200 && checked < 30; ++k) {
        ThreeStrategies p;
        if (!build(p, rng)) continue;
        ++checked;
        p.a.type = Vertex::kMedium;
        p.a.incoming.medium = p.hit.incoming.medium = body;
        p.toLight.farDropsHits = 1;
        EXPECT_NEAR(reko.nextEventWeight(p.toLight, 0, false, one), 1, 1e-9) << k;
    }
    EXPECT_GE(checked, 20);
}

// 300 vertices below the lamp: every weight stays a finite number in [0, 1]. The densities
// grow along the path (densities are never scaled up, so shrinking ones would end in 0).
TEST_F(MisSums, LongPathsUnderALamp) {
    const Instance* floor = scene.placed("floor");
    ASSERT_NE(floor, nullptr);
    const size_t n = 299;
    std::vector<Vertex> cam(n), light(n);
    auto fill = [&](std::vector<Vertex>& v, uint8_t rootType) {
        v[0].type = rootType;
        v[0].parentIndex = reko::kNone;
        v[0].cumulativeDensity = ED(1);
        for (size_t i = 1; i < n; ++i) {
            Vertex& x = v[i];
            x.type = Vertex::kSurface;
            x.flags = Vertex::kFront;
            x.material = floorMaterial;
            x.instance = floor;
            x.position = {0.3 * double(i % 5) - 0.6, 4.5 + 0.2 * double(i % 4), 0};
            x.geometricNormal = x.facingNormal = {0, 0, 1};
            x.depth = uint32_t(i + 1);
            x.pathGlossiness = 0;
            x.throughput = Spectral8::splat(0.5f);
            link(x, v[i - 1], double3{0, 0, -1}, 1.5, 0.7, 0.7, 2.0 * double(1 + i % 7), 2.5);
            if (i == 1) x.incoming.glossiness = -1;
        }
    };
    fill(cam, Vertex::kCamera);
    fill(light, Vertex::kEmitter);
    Vertex& a = cam.back();
    LightSample s;
    const double uv[2] = {0.4, 0.7};
    ASSERT_TRUE(reko.connectToLights(s, a.position, 0.5, uv, a, ~0ull));
    light[0].instance = s.instance;
    light[0].primitive = s.element;
    light[0].position = {s.position.x, s.position.y, s.position.z};
    reko::ScratchBlock block;
    const Frame frame(s.lightNormal);
    block.point.normal = frame.normal;
    block.point.tangent = frame.tangent;
    block.point.bitangent = frame.bitangent;
    Vertex h = a;
    h.type = Vertex::kEmitter;
    h.instance = s.instance;
    h.primitive = s.element;
    h.material = s.emitter;
    h.position = light[0].position;
    h.scratch = &block;
    link(h, a, double3{s.direction.x, s.direction.y, s.direction.z}, 2, 0.7, 0.7, 0.3, 0.3);
    h.depth = a.depth + 1;

    reko::Connection ne{};
    ne.first.vertex = &a;
    ne.first.cosine = ne.second.cosine = 0.7;
    ne.inverseSquaredDistance = 0.25;
    ne.light = &s;
    ne.first.lobes.count = 1;
    diffuseLobe(ne.first.lobes.contributions[0], 0.3, 0.3);
    reko::Connection lt{};
    lt.camera = scene.rs->activeCamera;
    lt.second.vertex = &light.back();
    lt.second.cosine = 0.6;
    lt.inverseSquaredDistance = 0.04;
    lt.second.lobes.count = 1;
    diffuseLobe(lt.second.lobes.contributions[0], 0.3, 0.3);
    reko::Connection vc{};
    vc.first.vertex = &cam[150];
    vc.second.vertex = &light[150];
    vc.first.cosine = vc.second.cosine = 0.6;
    vc.inverseSquaredDistance = 0.5;
    vc.distance = 1.4;
    vc.first.lobes.count = vc.second.lobes.count = 1;
    diffuseLobe(vc.first.lobes.contributions[0], 0.3, 0.3);
    diffuseLobe(vc.second.lobes.contributions[0], 0.3, 0.3);

    reko.mode = Reko::kModeBpt;
    const Spectral8 one = Spectral8::splat(1);
    const double w[4] = {reko.emitterHitWeight(h, one), reko.nextEventWeight(ne, 0, false, one),
                         reko.lightToCameraWeight(lt, double3{0, 0, 0}, 0),
                         reko.vertexConnectionWeight(cam[150], light[150], vc, 0, 0, nullptr,
                                                     nullptr)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(w[i])) << i;
        EXPECT_GE(w[i], 0) << i;
        EXPECT_LE(w[i], 1) << i;
        EXPECT_GT(w[i], 0) << i;
    }
}

}  // namespace
}  // namespace hl::korvel
