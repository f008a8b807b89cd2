// Hit resolution on a small scene read from a scene file through the render-scene build: media
// priorities, render flags and ray classes, planes, the environment and the light-path rules.
#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {
namespace {

using reko::kNone;
using ScatterRecord = Reko::ScatterRecord;
using Vertex = Reko::Vertex;

// The SDK scene and the render scene are static and shared by the whole suite, while the subpath,
// wavelengths, random numbers and medium are new for each test. A test that changes something in
// `rs` must therefore put it back. The usual course is to fill `medium` and the interior marker,
// build a vertex with segment(), then resolve it with camera() or light().
class HitResolution : public ::testing::Test {
protected:
    // The steps depend on each other: definitions are loaded before the scene file is read, the
    // render scene is filled from the SDK scene, then prepared and compiled, and the space
    // partition is built last. An ASSERT that fails returns at once and leaves the later steps
    // undone.
    static void SetUpTestSuite() {
        sdk = new korvel_sdk::Scene();
        ASSERT_TRUE(sdk->loadDefs(""));
        const std::string file = std::string(KORVEL_TEST_DATA_DIR) + "/scene/reko_media.ksa";
        ASSERT_FALSE(sdk->read(hl::String(file.c_str())).isNull());
        rs = new Scene();
        ASSERT_TRUE(rs->update(*sdk));
        ASSERT_TRUE(rs->prepareRender(7, false));
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        ASSERT_TRUE(rs->compile(flags, changed));
        // The partition gets its clip planes before the build starts.
        rs->spacePartition.clipPlanes = &rs->clipPlanes;
        ASSERT_TRUE(rs->spacePartition.buildAsync(*rs));
        // buildAsync returns while the build may still be running, so the loop polls until it
        // ends; only then is topScene checked and the scene ready for tracing.
        while (rs->spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(rs->spacePartition.topScene, nullptr);
    }
    // Also copes with a setup that stopped early, where `rs` or its device may still be null. The
    // partition is released before the device, and both go before the render scene is deleted.
    static void TearDownTestSuite() {
        if (rs) {
            rs->reset(false);
            if (rs->device) {
                rs->spacePartition.release(*rs);
                kernelReleaseDevice(rs->device);
                rs->device = nullptr;
            }
        }
        delete rs;
        delete sdk;
        rs = nullptr;
        sdk = nullptr;
    }
    void SetUp() override {
        // `rs` stays null when the definitions or the scene file could not be read; failing here
        // keeps the test body from running on a null scene.
        ASSERT_NE(rs, nullptr);
        ASSERT_TRUE(subpath.valid());
        // Eight wavelengths, 420 to 700 in steps of 40.
        for (int i = 0; i < 8; ++i) wavelengths.wavelengths.set(i, 420.0f + 40 * i);
        subpath.rewind();
    }

    // Finds the first instance from index 10 on whose path ends in `leaf`, skipping empty slots.
    // Returns null when there is none, so a misspelt name shows up as a null instance.
    static const Instance* placed(const char* leaf) {
        for (uint64_t i = 10; i < rs->instances.size; ++i) {
            const Instance* inst = rs->instances[i];
            if (inst && inst->path.leaf().name() == leaf) return inst;
        }
        return nullptr;
    }
    // Scales the direction to unit length, so a hit's t is also the distance travelled. `d` must
    // not be zero.
    static RayD rayFrom(double3 o, double3 d) {
        const double l = std::sqrt(dot(d, d));
        return RayD{{o.x, o.y, o.z}, {d.x / l, d.y / l, d.z / l}};
    }
    static RayHitD trace(const RayD& ray) {
        RayHitD hit;
        // The search starts with a far limit of 1e24, the same value the hand-made misses in the
        // tests carry.
        hit.t = 1e24;
        rs->spacePartition.intersectD(hit, ray, 0, false);
        return hit;
    }
    // A root at `o` (a camera root unless `parentType` says otherwise) with the record of the
    // segment along the ray; the new vertex reached through it.
    Vertex& segment(const RayD& ray, float glossiness, uint16_t flags,
                    uint8_t parentType = Vertex::kCamera, const Instance* parentInstance = nullptr,
                    uint32_t parentDepth = 1) {
        Vertex& root = reko::appendRoot(subpath);
        root.type = parentType;
        root.instance = parentInstance;
        root.depth = parentDepth;
        root.position = {ray.org[0], ray.org[1], ray.org[2]};
        root.scratch = nullptr;
        ScatterRecord r;
        r.direction = {ray.dir[0], ray.dir[1], ray.dir[2]};
        r.glossiness = glossiness;
        r.flags = flags;
        // The record points back at the root as its scattering vertex, so after a rewind a test
        // can move the effective parent through subpath.vertices[0] without touching the ray.
        r.scatteringVertex = &root;
        r.pdfForward = 1;
        // `medium` is taken over here, so it has to be filled before segment() is called. The
        // spectra it points to belong to the test and must live until the hit is resolved.
        r.medium = medium;
        Vertex& v = reko::appendChild(subpath, root, r);
        v.incoming = r;
        return v;
    }
    // Traces the ray and resolves the hit in one step. Tests that need a made-up or altered hit
    // call Reko::resolveCameraHit directly.
    bool camera(Vertex& v, const RayD& ray) {
        return Reko::resolveCameraHit(v, subpath, rng, wavelengths, *rs, ray, trace(ray));
    }
    bool light(Vertex& v, const RayD& ray) {
        return Reko::resolveLightHit(v, subpath, rng, wavelengths, *rs, ray, trace(ray));
    }

    static korvel_sdk::Scene* sdk;
    static Scene* rs;
    Reko::Subpath subpath;
    WavelengthSet wavelengths{};
    StandardRandomManager rng{5, 7};
    Reko::MediumRecord medium;
};

korvel_sdk::Scene* HitResolution::sdk = nullptr;
Scene* HitResolution::rs = nullptr;

// The lower priority number wins: water (1) overrides glass (5). A glass boundary met inside the
// water is not shaded but deferred, and the glass is noted in the interior list for the moment the
// path leaves the water.
TEST_F(HitResolution, WaterDefersTheGlassBoundary) {
    const Instance* water = placed("water");
    const Instance* glass = placed("glass");
    ASSERT_TRUE(water && glass);
    ASSERT_EQ(water->material->priority, 1);
    ASSERT_EQ(glass->material->priority, 5);

    // Inside the water (its innermost medium), looking up through the glass.
    Spectral8 waterEta = Spectral8::splat(1.33f);
    medium.material = water->material;
    medium.interior = &waterEta;
    medium.eta = &waterEta;
    subpath.interior.marker = water->id;
    const RayD up = rayFrom({0, 10, 0}, {0, 1, 0});
    Vertex& v = segment(up, 0.2f, 0);
    EXPECT_FALSE(camera(v, up));
    EXPECT_EQ(v.type, Vertex::kDeferred);
    EXPECT_EQ(v.instance, glass);
    EXPECT_EQ(v.material, glass->material);
    ASSERT_EQ(subpath.interior.entries.size, 1u);
    EXPECT_EQ(subpath.interior.entries[0].instance, glass);
    EXPECT_EQ(subpath.interior.entries[0].material, glass->material);

    // Further up, the water's own boundary is real, and shaded as the glass it leaves into.
    const RayD past = rayFrom({0, 11.9, 0}, {0, 1, 0});
    // There is no rewind before this segment, so the list still holds the glass from the first
    // one. That entry, index 0, supplies the material, while the instance stays the water whose
    // boundary was hit.
    Vertex& x = segment(past, 0.2f, 0);
    EXPECT_TRUE(camera(x, past));
    EXPECT_EQ(x.type, Vertex::kSurface);
    EXPECT_EQ(x.instance, water);
    EXPECT_EQ(x.material, glass->material);
    EXPECT_EQ(x.interiorIndex, 0u);
    EXPECT_NE(x.scratch, nullptr);

    // With an empty list the boundary of the innermost medium is real and unchanged.
    subpath.rewind();
    subpath.interior.marker = water->id;
    Vertex& y = segment(past, 0.2f, 0);
    EXPECT_TRUE(camera(y, past));
    EXPECT_EQ(y.material, water->material);
    EXPECT_EQ(y.interiorIndex, kNone);
    EXPECT_FALSE(y.flags & Vertex::kFront);  // left from inside
    EXPECT_NEAR(y.position.y, 12, 1e-4);
    EXPECT_NEAR(y.distance, 0.1, 1e-4);
}

// The same boundary is resolved twice, with the glowing material as the current medium. The camera
// path defers the glass; the light path ranks the emissive medium behind it and accepts the glass
// as a real surface.
TEST_F(HitResolution, EmissiveMediumRanksLastOnLightPaths) {
    const Instance* glass = placed("glass");
    const Instance* glowing = placed("glowing");
    ASSERT_TRUE(glass && glowing);
    Spectral8 eta = Spectral8::splat(1.0f);
    medium.material = glowing->material;
    medium.interior = &eta;
    medium.eta = &eta;
    const RayD up = rayFrom({0, 9.8, 0}, {0, 1, 0});  // inside the water, below the glass
    // The camera path counts the emitter's own priority: the glass is overridden.
    subpath.interior.marker = placed("water")->id;
    Vertex& v = segment(up, 0.2f, 0);
    EXPECT_FALSE(camera(v, up));
    EXPECT_EQ(v.type, Vertex::kDeferred);
    subpath.rewind();
    // The marker names the water, but the medium record carries the glowing material. Ranked by
    // the water's priority of 1 the glass would be deferred again, so the light path's result
    // rests on the record's material.
    subpath.interior.marker = placed("water")->id;
    Vertex& w = segment(up, 0.2f, 0, Vertex::kEmitter);
    w.type = Vertex::kLightMarker;
    EXPECT_TRUE(light(w, up));
    EXPECT_EQ(w.type, Vertex::kSurface);
    EXPECT_EQ(w.instance, glass);
    EXPECT_TRUE(w.flags & Vertex::kFront);
}

// Runs one segment per row and checks which object is hit, how its vertex is typed and which ray
// class is noted. The class follows from the parent's depth, the glossiness and whether the
// scattering stayed on its side.
TEST_F(HitResolution, RenderFlagsAndRayClasses) {
    const Instance* water = placed("water");
    // Behind a parent of depth 2, glossiness 0.8 gives the reflection class with kNoInteriorChange
    // and the refraction class without it, while 0.2 and 0.3 give the indirect class. The 0.5 row
    // with kNoInteriorChange gets no class, so the object hidden from reflections is still a
    // surface there. Rows with depth 1 come straight from the camera and have no class either.
    const struct {
        const char* what;
        double3 origin, direction;
        float glossiness;
        uint16_t flags;
        uint32_t parentDepth;
        const char* leaf;
        uint8_t type;
        uint8_t classFlag;
    } cases[] = {
        {"catcher", {5, 5, 0}, {0, 1, 0}, 0.2f, 0, 1, "catcher", Vertex::kPassThrough, 0},
        {"unreflected, mirror",
         {-5, 5, 0},
         {0, 1, 0},
         0.8f,
         ScatterRecord::kNoInteriorChange,
         2,
         "unreflected",
         Vertex::kPassThrough,
         Vertex::kReflectionClass},
        {"unreflected, glossy",
         {-5, 5, 0},
         {0, 1, 0},
         0.5f,
         ScatterRecord::kNoInteriorChange,
         2,
         "unreflected",
         Vertex::kSurface,
         0},
        {"unreflected, refraction",
         {-5, 5, 0},
         {0, 1, 0},
         0.8f,
         0,
         2,
         "unreflected",
         Vertex::kSurface,
         Vertex::kRefractionClass},
        {"unreflected, diffuse",
         {-5, 5, 0},
         {0, 1, 0},
         0.3f,
         0,
         2,
         "unreflected",
         Vertex::kSurface,
         Vertex::kIndirectClass},
        {"unseen, first hit", {0, 5, 5}, {0, 1, 0}, 0.2f, 0, 1, "unseen", Vertex::kPassThrough, 0},
        {"unseen, deeper",
         {0, 5, 5},
         {0, 1, 0},
         0.2f,
         0,
         2,
         "unseen",
         Vertex::kSurface,
         Vertex::kIndirectClass},
        {"emitter", {0, 5, -5}, {0, 1, 0}, 0.2f, 0, 1, "glowing", Vertex::kEmitter, 0},
    };
    for (const auto& c : cases) {
        subpath.rewind();
        const RayD ray = rayFrom(c.origin, c.direction);
        // Deeper parents are surface vertices on an object that casts shadows.
        Vertex& v = segment(ray, c.glossiness, c.flags,
                            c.parentDepth == 1 ? Vertex::kCamera : Vertex::kSurface,
                            c.parentDepth == 1 ? nullptr : water, c.parentDepth);
        const bool ready = camera(v, ray);
        EXPECT_EQ(v.type, c.type) << c.what;
        // A pass-through vertex is not ready for shading, so the return value has to agree with
        // the type in every row.
        EXPECT_EQ(ready, c.type == Vertex::kSurface || c.type == Vertex::kEmitter) << c.what;
        EXPECT_EQ(v.instance, placed(c.leaf)) << c.what;
        // 0xE0 keeps bits 5 to 7, where the class flags of the table lie; the other flags are not
        // compared here.
        EXPECT_EQ(v.flags & 0xE0, c.classFlag) << c.what;
    }

    // Light paths end on a shadow catcher, an emitter or nothing.
    for (const char* leaf : {"catcher", "glowing"}) {
        subpath.rewind();
        const Instance* inst = placed(leaf);
        // Column 3 of the transform holds the translation, so the ray starts at height 5 in line
        // with the object and goes up into it.
        const double3 o = {inst->transform(0, 3), 5, inst->transform(2, 3)};
        const RayD ray = rayFrom(o, {0, 1, 0});
        Vertex& v = segment(ray, 0.2f, 0, Vertex::kEmitter);
        EXPECT_FALSE(light(v, ray)) << leaf;
        EXPECT_EQ(v.type, Vertex::kRejected) << leaf;
    }
}

TEST_F(HitResolution, PlanesAndTheEnvironment) {
    const Instance* lamp = placed("lamp");
    ASSERT_NE(lamp, nullptr);
    const auto* disk = dynamic_cast<const DiskSurface*>(lamp->intersector);
    ASSERT_NE(disk, nullptr);
    const RayD away = rayFrom({0, 0, 0}, {0, -1, 0});
    // The miss is made by hand rather than traced, so only the analytic planes and the environment
    // can decide the outcome.
    RayHitD miss;
    miss.t = 1e24;

    // Nothing: the path escapes.
    Vertex& v = segment(away, 0.2f, 0);
    EXPECT_FALSE(Reko::resolveCameraHit(v, subpath, rng, wavelengths, *rs, away, miss));
    EXPECT_EQ(v.type, Vertex::kEmitter);
    EXPECT_TRUE(v.flags & Vertex::kEscaped);
    EXPECT_TRUE(v.flags & Vertex::kNoGeometry);
    EXPECT_EQ(v.environment, 0);
    // An escaped vertex is placed one unit along the ray, from y = 0 to y = -1, and its normal
    // points back against the ray.
    EXPECT_EQ(v.position.y, -1.0);
    EXPECT_EQ(v.geometricNormal.y, 1.0f);

    // The lamp disk as an analytic plane: an emitter vertex at the environment.
    AnalyticDisk* entry = rs->analyticDisks.push_back();
    ASSERT_NE(entry, nullptr);
    *entry = AnalyticDisk{disk, static_cast<const Emitter*>(lamp->material), lamp};
    subpath.rewind();
    Vertex& p = segment(away, 0.2f, 0);
    EXPECT_TRUE(Reko::resolveCameraHit(p, subpath, rng, wavelengths, *rs, away, miss));
    EXPECT_EQ(p.type, Vertex::kEmitter);
    EXPECT_EQ(p.environment, 1);
    EXPECT_TRUE(p.flags & Vertex::kFront);
    EXPECT_NEAR(p.position.y, -10, 1e-9);
    // The plane lies 10 below the origin, so the value is 1 / 10^2 = 0.01.
    EXPECT_NEAR(p.inverseSquaredDistance, 0.01, 1e-12);
    EXPECT_EQ(p.material, lamp->material);
    // Light paths never meet planes.
    subpath.rewind();
    Vertex& l = segment(away, 0.2f, 0, Vertex::kEmitter);
    EXPECT_FALSE(Reko::resolveLightHit(l, subpath, rng, wavelengths, *rs, away, miss));
    EXPECT_EQ(l.type, Vertex::kRejected);
    rs->analyticDisks.size = 0;

    // An environment instance for the camera class, with and without its escape flag.
    EnvironmentSet& set = rs->environment.sets[0];
    Instance* kept = set.domeInstance;
    // The glowing object stands in as the dome. Both the dome pointer and the emitter's flags are
    // shared state and are restored after the loop; an ASSERT inside the loop would return before
    // that and leave them changed for later tests.
    set.domeInstance = const_cast<Instance*>(placed("glowing"));
    auto* glow = static_cast<Emitter*>(set.domeInstance->material);
    const uint16_t glowFlags = glow->emitterFlags;
    for (bool escapes : {false, true}) {
        glow->emitterFlags = escapes ? uint16_t(glowFlags | Emitter::kNoIlluminate)
                                     : uint16_t(glowFlags & ~Emitter::kNoIlluminate);
        subpath.rewind();
        Vertex& e = segment(away, 0.2f, 0);
        // Unlike the empty environment above, a dome makes the vertex ready in both rounds. With
        // kNoIlluminate it is marked as escaped and gets no scratch block; without the flag it is
        // the other way round.
        EXPECT_TRUE(Reko::resolveCameraHit(e, subpath, rng, wavelengths, *rs, away, miss));
        EXPECT_EQ(e.type, Vertex::kEmitter);
        EXPECT_EQ((e.flags & Vertex::kEscaped) != 0, escapes);
        EXPECT_EQ(e.scratch != nullptr, !escapes);
        EXPECT_EQ(e.material, glow);
    }
    glow->emitterFlags = glowFlags;
    set.domeInstance = kept;
}

TEST_F(HitResolution, RejectedDistancesAndFullArenas) {
    // The effective parent at the hit point itself.
    const RayD ray = rayFrom({0, 0, 0}, {0, 1, 0});
    const RayHitD hit = trace(ray);
    ASSERT_GE(hit.primId, 0);
    Vertex& v = segment(ray, 0.2f, 0);
    // The parent moves onto the hit point while the ray and its hit stay as they were, so hit.t is
    // positive but the distance from the parent is zero.
    subpath.vertices[0].position = {ray.org[0] + hit.t * ray.dir[0],
                                    ray.org[1] + hit.t * ray.dir[1],
                                    ray.org[2] + hit.t * ray.dir[2]};
    EXPECT_FALSE(Reko::resolveCameraHit(v, subpath, rng, wavelengths, *rs, ray, hit));
    EXPECT_EQ(v.type, Vertex::kRejected);

    // No room left for the scratch block.
    subpath.rewind();
    Vertex& w = segment(ray, 0.2f, 0);
    // Takes all of the arena but 32 bytes, too little for the scratch block. The vertex must then
    // be rejected, and the offset must not run past the arena's end.
    ASSERT_NE(subpath.allocate(Reko::Subpath::kArenaBytes - subpath.arenaOffset - 32), nullptr);
    EXPECT_FALSE(Reko::resolveCameraHit(w, subpath, rng, wavelengths, *rs, ray, hit));
    EXPECT_EQ(w.type, Vertex::kRejected);
    EXPECT_LE(subpath.arenaOffset, Reko::Subpath::kArenaBytes);
}

// A hit at distance 0 (a face coincident with the one the segment leaves, a restart on a
// surface) ends the path on both subpath kinds without an infinity: no division by zero is
// raised, even where the effective parent lies far behind. The trap is masked, so the flag is
// what tells.
TEST_F(HitResolution, HitsAtDistanceZeroEndThePath) {
    const RayD ray = rayFrom({0, 0, 0}, {0, 1, 0});
    RayHitD hit = trace(ray);
    ASSERT_GE(hit.primId, 0);
    // The first ray starts at y = 0 with a unit direction, so hit.t is the height of the surface
    // and this ray starts right on it.
    const RayD onSurface = rayFrom({0, hit.t, 0}, {0, 1, 0});
    struct Case {
        const char* what;
        double t;
        bool lightPath;
        // With the parent one unit back its own distance to the hit is 1, so the rejection has to
        // come from the ray's t.
        bool parentBehind;  // the effective parent one unit behind the ray's start
    } cases[] = {
        {"camera, +0", 0.0, false, false},       {"camera, -0", -0.0, false, true},
        {"camera, 1e-160", 1e-160, false, true}, {"light, +0", 0.0, true, false},
        {"light, -0", -0.0, true, true},         {"light, 1e-160", 1e-160, true, true},
    };
    for (const Case& c : cases) {
        subpath.rewind();
        Vertex& v = segment(onSurface, 0.2f, 0, c.lightPath ? Vertex::kEmitter : Vertex::kCamera);
        if (c.parentBehind) subpath.vertices[0].position.y -= 1;
        hit.t = c.t;
        // Exception flags stay set until cleared, so they are reset right before the call and read
        // right after it. Overflow is tested too: 1e-160 squared is about 1e-320, and its inverse,
        // 1e320, exceeds the largest double without a division by zero.
        std::feclearexcept(FE_ALL_EXCEPT);
        const bool ready =
            c.lightPath ? Reko::resolveLightHit(v, subpath, rng, wavelengths, *rs, onSurface, hit)
                        : Reko::resolveCameraHit(v, subpath, rng, wavelengths, *rs, onSurface, hit);
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW)) << c.what;
        EXPECT_FALSE(ready) << c.what;
        EXPECT_EQ(v.type, Vertex::kRejected) << c.what;
        EXPECT_TRUE(std::isfinite(v.inverseSquaredDistance)) << c.what;
    }
}

// The lamp's `unbounded` value decides the distance a light segment reports. At 0 it is the traced
// one, from y = -9.9 to the water at y = 8, or 17.9; at 1 it is the sky distance, though the water
// is still what is hit.
TEST_F(HitResolution, LightFromInfinityTravelsTheSkyDistance) {
    const double sky = rs->lighting.skyDistance;
    EXPECT_GT(sky, 1e4 * rs->lighting.sphereRadius);
    Instance* lamp = const_cast<Instance*>(placed("lamp"));
    const uint8_t unbounded = lamp->intersector->unbounded;
    const RayD up = rayFrom({0, -9.9, 0}, {0, 1, 0});
    for (uint8_t atInfinity : {uint8_t(0), uint8_t(1)}) {
        lamp->intersector->unbounded = atInfinity;
        subpath.rewind();
        Vertex& v = segment(up, 0.2f, 0, Vertex::kEmitter, lamp);
        v.type = Vertex::kLightMarker;
        EXPECT_TRUE(light(v, up));
        EXPECT_EQ(v.instance, placed("water"));
        if (atInfinity) {
            EXPECT_EQ(v.distance, sky);
        } else {
            EXPECT_NEAR(v.distance, 17.9, 1e-4);
        }
        // The inverse square follows the distance that was stored, so at infinity it comes from
        // the sky distance and not from the traced length.
        EXPECT_DOUBLE_EQ(v.inverseSquaredDistance, 1.0 / (v.distance * v.distance));
    }
    // The lamp's surface is shared by the suite, so its own value goes back.
    lamp->intersector->unbounded = unbounded;
}

}  // namespace
}  // namespace hl::korvel
