// The miss, hit, shade, direct-light, shadow and next-light stages on single paths: misses see
// the environment of their ray kind, and a Lambert surface is lit by a point light through real
// shadow rays.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <random>

#include "../geometry/mesh_fixtures.h"
#include "../geometry/shape_scene.h"
#include "../materials/material_fixture.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/lights/color_dome.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/miss_hit_stages.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {
namespace {

using korvel_sdk::Node;
using korvel_test::placement;

struct PoolDeleter {
    void operator()(PathPool* p) const {
        p->~PathPool();
        ::operator delete(p, std::align_val_t(alignof(PathPool)));
    }
};

class ShadingStages : public korvel_test::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        Node n = scene().createNode("pointLight", "");
        ASSERT_TRUE(n.input("intensity").setReal(5));
        lamp = std::make_unique<EmitterPoint>(n);
        paint.update(0.5f, 0.5f, 0.5f);
        paint.prepare();

        // The lamp 2 above the origin; a receiving disk in z = 0 facing up.
        Scene& rs = *world.scene;
        Instance* light = world.place(rs.newPointSurface(), placement(1, 1, 1, 0, 0, 0, 2));
        ASSERT_TRUE(rs.createLightLists(1, 0));
        LightRecord& record = rs.lighting.lights[0];
        record.instance = light;
        record.material = lamp.get();
        record.index = 0;
        light->material = lamp.get();
        light->lightRecord = &record;
        light->intersector->prepareLightRecord(*light);
        light->intersector->computeAreas(*light);

        DiskSurface* floor = rs.newDiskSurface();
        floor->setRadius(1);
        receiver = world.place(floor, placement(1, 1, 1, 0, 0, 0, 0));
        receiver->material = &paint;
        receiver->renderFlags = kVisibleToCamera | kCastShadows;

        solver.scene = &rs;
        for (uint8_t& limit : solver.bounces) limit = 4;
        pool.reset(new (::operator new(sizeof(PathPool), std::align_val_t(alignof(PathPool))))
                       PathPool);
        ASSERT_TRUE(pool->allocateShadingRecords(1024));
        thread.pathStates = pool.get();
    }
    void TearDown() override { thread.pathStates = nullptr; }

    // A uniform grey dome.
    void dome(ColorDome& d, float grey) {
        Node n = scene().createNode("colorDome", "");
        ASSERT_TRUE(n.input("horizon").setRgba({grey, grey, grey, 1}));
        ASSERT_TRUE(n.input("zenith").setRgba({grey, grey, grey, 1}));
        d.update(n);
    }

    // A ray of `kind` that hit the receiver at the origin, coming down from above.
    PathState& cameraHit(uint32_t number = 0, RayKind kind = kRayCamera) {
        PathState& path = pool->paths[number];
        path.random.dimension = kRadicalInverseDimensions;  // PCG32 only: no tables bound
        initEvalRecord(path.eval);
        path.media.reset(nullptr);
        path.wavelengths = &wavelengths();
        path.throughput = path.weight = Spectral8::splat(1);
        path.xyz = {0, 0, 0};
        path.distance = 0;
        path.setRayKind(kind);
        path.glossiness = kind == kRayCamera ? -1.0f : 0.9f;
        path.bounce = kind == kRayCamera ? 1 : 2;
        setNewRay(path.ray, {0, 0.5f, 3}, normalize(float3{0, -0.5f, -3}), kFarDistance);
        path.ray.ray.tfar = std::sqrt(9.25f);
        path.ray.hit.ng[0] = path.ray.hit.ng[1] = 0;
        path.ray.hit.ng[2] = 1;
        path.ray.hit.u = path.ray.hit.v = 0.5f;
        path.ray.hit.primId = path.ray.hit.geomId = 0;
        path.ray.hit.instId[0] = receiver->id;
        pool->push(kRingHit, number);
        return path;
    }

    // A ray of `kind` that left the scene going up.
    PathState& escaped(uint32_t number, RayKind kind) {
        PathState& path = pool->paths[number];
        path.random.dimension = kRadicalInverseDimensions;
        path.media.reset(nullptr);
        path.wavelengths = &wavelengths();
        path.throughput = Spectral8::splat(0.5f);
        path.weight = Spectral8::splat(1);
        path.xyz = {0, 0, 0};
        path.setRayKind(kind);
        path.bounce = kind == kRayCamera ? 1 : 2;
        path.glossiness = kind == kRayCamera ? -1.0f : 0.0f;
        path.pixelTarget = &pixels[number].x;
        setNewRay(path.ray, {0, 0, 0}, {0, 0, 1}, kFarDistance);
        pool->push(kRingMiss, number);
        return path;
    }

    // What a lamp 2 straight above the receiver gives it: rho/pi I cos / d^2, cos 1, d 2.
    float3 overheadLamp() {
        Spectral8 intensity, albedo;
        lamp->sampleRadiance(intensity, wavelengths(), LightSample());
        EXPECT_TRUE(paint.albedo(albedo, pool->record(0).point));
        return spectralToXyz(wavelengths(), albedo * intensity * (1 / (4 * float(kPi))));
    }

    // An area emitter given in radiance.
    std::unique_ptr<EmitterArea> radianceEmitter() {
        Node node = scene().createNode("emitter", "");
        EXPECT_TRUE(node.input("unit").setString("radiance"));
        auto glow = std::make_unique<EmitterArea>(node);
        glow->prepare();
        return glow;
    }

    // Places `shape` as the scene's only light, seen by every ray and casting shadows.
    Instance* placeOnlyLight(Intersector* shape, const Mat4d& m, Material& glow) {
        Instance* light = world.place(shape, m);
        light->material = &glow;
        light->renderFlags = kVisibleToCamera | kVisibleToIndirect | kCastShadows;
        LightRecord& record = world.scene->lighting.lights[0];
        record.instance = light;
        record.material = &glow;
        light->lightRecord = &record;
        return light;
    }

    // A disk of radius `r` at height `h` over the origin, facing down, as the only light.
    Instance* placeDiskLight(float r, float h, Material& glow) {
        DiskSurface* shape = world.scene->newDiskSurface();
        shape->setRadius(r);
        Mat4d facingDown = placement(1, 1, 1, 0, 0, 0, h);
        facingDown(1, 1) = -1;
        facingDown(2, 2) = -1;
        Instance* disk = placeOnlyLight(shape, facingDown, glow);
        shape->prepareLightRecord(*disk);
        shape->computeAreas(*disk);
        return disk;
    }

    // Runs the stages in dispatch order, flushing, until nothing moves.
    void runStages() {
        for (bool moved = true; moved;) {
            moved = solver.stageHit(thread, true);
            moved |= solver.stageShade(thread, true);
            moved |= solver.stageDirectLight(thread, true);
            moved |= solver.stageShadow(thread, true);
            moved |= solver.stageNextLight(thread, true);
        }
    }

    float3 pixels[4] = {};
    korvel_test::ShapeScene world;
    std::unique_ptr<EmitterPoint> lamp;
    MaterialLambert paint{Node()};
    Instance* receiver = nullptr;
    Solver solver{false, Node(), Node()};
    std::unique_ptr<PathPool, PoolDeleter> pool;
    Thread thread;
};

TEST_F(ShadingStages, RaysSeeOnlyWhatTheirKindIsShownAndPassThroughTheRest) {
    // Hidden from refraction rays only.
    receiver->renderFlags = kVisibleToCamera | kVisibleInReflection | kVisibleToIndirect;
    PathState& camera = cameraHit(0, kRayCamera);
    PathState& refracted = cameraHit(1, kRayRefraction);
    ASSERT_TRUE(solver.stageHit(thread, true));

    ASSERT_EQ(pool->count(kRingShade), 1u);
    EXPECT_EQ(pool->at(kRingShade, 0), 0u);
    EXPECT_EQ(camera.material, &paint);
    EXPECT_EQ(camera.bounce, 1);  // the camera ray's own vertex
    EXPECT_FLOAT_EQ(camera.distance, std::sqrt(9.25f));

    // The refraction ray goes on below the surface, the same way, counting no vertex.
    ASSERT_EQ(pool->count(kRingTrace), 1u);
    EXPECT_EQ(pool->at(kRingTrace, 0), 1u);
    EXPECT_EQ(refracted.bounce, 2);
    EXPECT_LT(refracted.ray.ray.org[2], 0.0f);
    EXPECT_GT(refracted.ray.ray.org[2], -1e-4f);
    EXPECT_FLOAT_EQ(refracted.ray.ray.dir[2], -3 / std::sqrt(9.25f));
    EXPECT_EQ(refracted.ray.ray.tfar, kFarDistance);
    EXPECT_EQ(refracted.ray.hit.geomId, kInvalidId);
}

TEST_F(ShadingStages, ClippedHitsPassThroughAndFlushRunsPartialBatches) {
    PathState& path = cameraHit(3);
    path.ray.hit.primId = kInvalidId;              // on the clipped side of a clip plane
    EXPECT_FALSE(solver.stageHit(thread, false));  // one path is no batch
    ASSERT_TRUE(solver.stageHit(thread, true));
    EXPECT_EQ(pool->count(kRingTrace), 1u);
    EXPECT_EQ(pool->count(kRingShade), 0u);
    EXPECT_FLOAT_EQ(path.distance, 0);  // a clipped surface is not even reached
}

// A full batch on a large quad mesh (a 64 x 64 grid over the unit square) with one hit clipped:
// each other hit lands where its face and (u, v) put it, and the clipped one passes through.
TEST_F(ShadingStages, AFullBatchOfMeshHitsIsEvaluatedHitByHit) {
    constexpr uint32_t kCells = 64;
    Mesh* grid = world.scene->newMesh();
    grid->points.create((kCells + 1) * (kCells + 1));
    for (uint32_t j = 0; j <= kCells; ++j)
        for (uint32_t i = 0; i <= kCells; ++i)
            grid->points[j * (kCells + 1) + i] = {float(i) / kCells, float(j) / kCells, 0};
    grid->polygons.create(kCells * kCells);
    for (uint32_t j = 0; j < kCells; ++j) {
        for (uint32_t i = 0; i < kCells; ++i) {
            const uint32_t p = j * (kCells + 1) + i;
            grid->polygons[j * kCells + i] = {p, p + 1, p + kCells + 2, p + kCells + 1};
        }
    }
    Instance* floor = world.place(grid, placement(1, 1, 1, 0, 0, 0, 0));
    floor->material = &paint;
    floor->renderFlags = kVisibleToCamera;

    constexpr uint32_t kClipped = 5;
    float3 expected[kBatchSize];
    for (uint32_t i = 0; i < kBatchSize; ++i) {
        // Faces all over the grid, on both triangles of each quad: u + v below 1 and above it.
        const uint32_t face = (i * 977) % (kCells * kCells);
        const float u = (i + 0.5f) / kBatchSize, v = ((i * 7) % kBatchSize + 0.5f) / kBatchSize;
        expected[i] = {(face % kCells + u) / kCells, (face / kCells + v) / kCells, 0};
        PathState& path = cameraHit(i);
        path.ray.hit.instId[0] = floor->id;
        path.ray.hit.primId = i == kClipped ? kInvalidId : face;
        path.ray.hit.u = u;
        path.ray.hit.v = v;
    }
    ASSERT_TRUE(solver.stageHit(thread, false));  // a full batch runs without a flush
    EXPECT_EQ(pool->count(kRingHit), 0u);
    ASSERT_EQ(pool->count(kRingTrace), 1u);
    EXPECT_EQ(pool->at(kRingTrace, 0), kClipped);
    ASSERT_EQ(pool->count(kRingShade), kBatchSize - 1);
    for (uint32_t i = 0; i < kBatchSize; ++i) {
        if (i == kClipped) continue;
        const HitGeometry& hit = pool->record(i).hit;
        EXPECT_NEAR(hit.position.x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(hit.position.y, expected[i].y, 1e-6f) << i;
        EXPECT_EQ(hit.position.z, 0.0f) << i;
        EXPECT_EQ(hit.shadingNormal.z, 1.0f) << i;
        EXPECT_EQ(pool->paths[i].instance, floor) << i;
    }
}

TEST_F(ShadingStages, PointLightGivesTheInverseSquareIrradiance) {
    world.build();
    PathState& path = cameraHit();
    runStages();
    ASSERT_EQ(pool->count(kRingContinue), 1u);

    const float3 expected = overheadLamp();
    ASSERT_GT(expected.y, 0);
    EXPECT_NEAR(path.xyz.x, expected.x, 1e-4f * expected.x);
    EXPECT_NEAR(path.xyz.y, expected.y, 1e-4f * expected.y);
    EXPECT_NEAR(path.xyz.z, expected.z, 1e-4f * expected.z);
}

// Sixteen lamps give two stratified samples: lamps 0-7 straight above, lamps 8-15 off to the
// side; the vertex handles its last sample first. A blocked sample adds nothing but does not stop
// the other, whichever of the two it is.
TEST_F(ShadingStages, ABlockedLightSampleOnlySkipsItself) {
    Scene& rs = *world.scene;
    ASSERT_TRUE(rs.createLightLists(16, 0));
    for (int32_t i = 0; i < 16; ++i) {
        Instance* lampAt =
            world.place(rs.newPointSurface(),
                        i < 8 ? placement(1, 1, 1, 0, 0, 0, 2) : placement(1, 1, 1, 0, 3, 0, 2));
        LightRecord& record = rs.lighting.lights[i];
        record.instance = lampAt;
        record.material = lamp.get();
        record.index = i;
        lampAt->material = lamp.get();
        lampAt->lightRecord = &record;
        lampAt->intersector->prepareLightRecord(*lampAt);
    }
    // A lid over the receiver's view of the side lamps.
    DiskSurface* lid = rs.newDiskSurface();
    lid->setRadius(0.3f);
    Instance* blocker = world.place(lid, placement(1, 1, 1, 0, 1.5, 0, 1));
    blocker->material = &paint;
    blocker->renderFlags = kCastShadows;
    world.build();

    PathState& path = cameraHit();
    runStages();
    ASSERT_EQ(pool->count(kRingContinue), 1u);
    // One overhead lamp over its selection probability 2/16.
    const float overhead = overheadLamp().y * 8;
    EXPECT_NEAR(path.xyz.y, overhead, 1e-4f * overhead);

    // The lid moved over the overhead lamps: now the last-handled sample is the one that counts.
    pool->take(kRingContinue, 1);
    blocker->setTransform(placement(1, 1, 1, 0, 0, 0, 1), true);
    world.build();
    PathState& again = cameraHit();
    runStages();
    ASSERT_EQ(pool->count(kRingContinue), 1u);
    const float d2 = 13, cosine = 2 / std::sqrt(13.0f);
    EXPECT_NEAR(again.xyz.y, overhead * 4 / d2 * cosine, 1e-3f * overhead);
}

TEST_F(ShadingStages, LightGroupsGetEachDirectLightContributionOnce) {
    world.scene->lighting.lights[0].liveLightGroup = 0;
    solver.lightGroups.reset(new LightGroupBuffers[1]);
    solver.lightGroupCount = 1;
    LightGroupBuffers& group = solver.lightGroups[0];
    ASSERT_TRUE(group.luminance.create({4, 4}));
    ASSERT_TRUE(group.xyz.create({2, 2}));
    for (uint32_t i = 0; i < 16; ++i) group.luminance.data[i] = 0;
    for (uint32_t i = 0; i < 4; ++i) group.xyz.data[i] = {0, 0, 0};
    world.build();
    PathState& path = cameraHit();
    path.packedPosition = 3 | (2u << 16);  // sub-pixel (3, 2) of pixel (1, 1)
    runStages();
    ASSERT_GT(path.xyz.y, 0);
    EXPECT_EQ(group.luminance.at(3, 2), path.xyz.y);
    EXPECT_EQ(group.xyz.data[3].x, path.xyz.x);
    EXPECT_EQ(group.xyz.data[3].z, path.xyz.z);
    EXPECT_EQ(group.xyz.data[0].y, 0);
}

TEST_F(ShadingStages, ABlockerOrAnExhaustedBounceLimitLeavesItDark) {
    // A disk between the lamp and the receiver casts a shadow.
    DiskSurface* lid = world.scene->newDiskSurface();
    lid->setRadius(0.5f);
    Instance* blocker = world.place(lid, placement(1, 1, 1, 0, 0, 0, 1));
    blocker->material = &paint;
    blocker->renderFlags = kVisibleToCamera | kCastShadows;
    world.build();
    PathState& path = cameraHit();
    runStages();
    EXPECT_EQ(pool->count(kRingContinue), 1u);  // the last sample was blocked
    EXPECT_EQ(path.xyz.y, 0);

    // One that casts no shadow lets the light through.
    blocker->renderFlags = kVisibleToCamera;
    PathState& again = cameraHit();
    pool->take(kRingContinue, 1);
    runStages();
    EXPECT_GT(again.xyz.y, 0);

    // No diffuse bounce left: the vertex adds no light.
    solver.bounces[kBounceDiffuse] = 0;
    PathState& limited = cameraHit();
    pool->take(kRingContinue, 1);
    runStages();
    EXPECT_EQ(limited.xyz.y, 0);
}

// Where every caster blocks at its first surface, shadow rays ask the kernel for any hit; the
// light they add is exactly what the closest-hit walk gives. A caster that is looked through
// without blocking, or casts no shadow, keeps the walk.
TEST_F(ShadingStages, AnyHitShadowRaysAddWhatTheClosestHitWalkAdds) {
    MaterialLambert veil{Node()};
    veil.update(0.5f, 0.5f, 0.5f);
    veil.opacity = 0.5f;
    veil.prepare();
    DiskSurface* lid = world.scene->newDiskSurface();
    lid->setRadius(0.5f);
    Instance* blocker = world.place(lid, placement(1, 1, 1, 0, 0, 0, 1));
    world.build();
    const uint32_t lookedThrough = kPathVisible | kVisibleToIndirect | kCastShadows;
    struct Case {
        uint32_t flags;
        Material* material;
        float x;  // where the lid is
        bool anyHit, lit;
    } cases[] = {
        {kVisibleToCamera | kCastShadows, &paint, 0, true, false},
        {lookedThrough, &paint, 0, true, false},
        {lookedThrough, nullptr, 0, true, false},
        {lookedThrough, &veil, 0, false, true},
        {kVisibleToCamera, &paint, 0, false, true},
        {kVisibleToCamera | kCastShadows, &paint, 3, true, true},
    };
    for (const Case& c : cases) {
        blocker->renderFlags = c.flags;
        blocker->material = c.material;
        blocker->setTransform(placement(1, 1, 1, 0, c.x, 0, 1), true);
        world.build();
        solver.findOpaqueShadowCasters();
        EXPECT_EQ(solver.opaqueShadowCasters, c.anyHit) << c.flags << " " << c.x;
        float3 result[2];
        const bool modes[2] = {solver.opaqueShadowCasters, false};
        for (int run = 0; run < 2; ++run) {
            solver.opaqueShadowCasters = modes[run];
            PathState& path = cameraHit();
            runStages();
            EXPECT_EQ(pool->count(kRingContinue), 1u);
            pool->take(kRingContinue, pool->count(kRingContinue));
            result[run] = path.xyz;
        }
        EXPECT_EQ(result[0].x, result[1].x) << c.flags << " " << c.x;
        EXPECT_EQ(result[0].y, result[1].y) << c.flags << " " << c.x;
        EXPECT_EQ(result[0].z, result[1].z) << c.flags << " " << c.x;
        EXPECT_EQ(result[1].y > 0, c.lit) << c.flags << " " << c.x;
    }
}

// A flat mesh light: a shadow ray toward a point sampled on it stops just short of the point
// and asks the kernel for any hit. Over a blocker, in the open, from a low angle and from a
// grazing one (which keeps the closest-hit walk) the light it adds is exactly what the walk
// adds. A bent light is not flat and keeps the walk.
TEST_F(ShadingStages, AnyHitShadowRaysToAFlatMeshLightAddWhatTheWalkAdds) {
    const std::unique_ptr<EmitterArea> emitter = radianceEmitter();
    EmitterArea& glow = *emitter;
    Scene& rs = *world.scene;
    Mesh* quad = rs.newMesh();
    korvel_test::fill(quad->polygons, {math::Vec4u{0, 1, 2, 3}});
    korvel_test::fill(quad->points, {float3{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    Instance* light = placeOnlyLight(quad, placement(1, 1, 1, 0, 0, 0, 0), glow);
    DiskSurface* lid = rs.newDiskSurface();
    lid->setRadius(0.2f);
    Instance* blocker = world.place(lid, placement(1, 1, 1, 0, 0.1, 0, 1));
    blocker->material = &paint;
    blocker->renderFlags = kVisibleToCamera | kCastShadows;

    struct Case {
        float x, z;                // the light's centre; it faces down
        float bend;                // height of one corner above the others
        float lidX;                // where the blocker is
        bool flat, lit, shadowed;  // some samples lit, some blocked
    } cases[] = {
        {0, 2, 0, 0.1f, true, true, true},    // half the light behind the blocker
        {0, 2, 0, 5, true, true, false},      // in the open
        {3, 0.1f, 0, 5, true, true, false},   // low: the ray stops short by e / cos
        {3, 0.01f, 0, 5, true, true, false},  // grazing: the walk answers past a set angle
        {0, 2, 0.3f, 0.1f, false, true, true},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uni(0, 1);
    for (const Case& c : cases) {
        korvel_test::fill(quad->points, {float3{c.x - 0.5f, -0.5f, c.z},
                                         {c.x - 0.5f, 0.5f, c.z},
                                         {c.x + 0.5f, 0.5f, c.z + c.bend},
                                         {c.x + 0.5f, -0.5f, c.z}});
        quad->valid = 1;
        quad->updateBounds();
        quad->build(world.device);
        quad->prepareLightRecord(*light);
        quad->computeAreas(*light);
        blocker->setTransform(placement(1, 1, 1, 0, c.lidX, 0, 1), true);
        world.build();
        solver.findOpaqueShadowCasters();
        ASSERT_TRUE(solver.opaqueShadowCasters);
        EXPECT_EQ(solver.flatLights, c.flat ? 1u : 0u) << c.x << " " << c.z;
        int lit = 0, dark = 0;
        for (int i = 0; i < 64; ++i) {
            const float2 u{uni(rng), uni(rng)};
            float3 result[2];
            PathState& path = cameraHit();
            const auto random = path.random;
            for (int run = 0; run < 2; ++run) {
                solver.opaqueShadowCasters = run == 0;
                if (run) cameraHit();
                path.random = random;
                while (solver.stageHit(thread, true) || solver.stageShade(thread, true)) {
                }
                path.lightRandom = u;
                runStages();
                pool->take(kRingContinue, pool->count(kRingContinue));
                result[run] = path.xyz;
            }
            EXPECT_EQ(result[0].x, result[1].x) << c.x << " " << c.z << " " << i;
            EXPECT_EQ(result[0].y, result[1].y) << c.x << " " << c.z << " " << i;
            EXPECT_EQ(result[0].z, result[1].z) << c.x << " " << c.z << " " << i;
            (result[1].y > 0 ? lit : dark) += 1;
        }
        EXPECT_EQ(lit > 0, c.lit) << c.x << " " << c.z;
        EXPECT_EQ(dark > 0, c.shadowed) << c.x << " " << c.z;
    }
}

// Light selection answers points and plain meshes itself; what they add must be what their
// shapes answer through the general calls, to the bit, lit or not (a lamp below the receiver).
TEST_F(ShadingStages, PointAndMeshLightsAnsweredInPlaceAddWhatTheirShapesAdd) {
    const std::unique_ptr<EmitterArea> emitter = radianceEmitter();
    EmitterArea& glow = *emitter;
    Scene& rs = *world.scene;
    Instance* lampInstance = rs.lighting.lights[0].instance;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uni(0, 1);
    const auto compare = [&](const char* what, bool expectLight) {
        world.build();
        solver.findOpaqueShadowCasters();
        const uint64_t points = solver.pointLights, meshes = solver.plainMeshLights;
        ASSERT_EQ(points | meshes, 1u) << what;
        bool lit = false;
        for (int i = 0; i < 16; ++i) {
            const float2 u{uni(rng), uni(rng)};
            float3 result[2];
            PathState& path = cameraHit();
            const auto random = path.random;
            for (int run = 0; run < 2; ++run) {
                solver.pointLights = run == 0 ? points : 0;
                solver.plainMeshLights = run == 0 ? meshes : 0;
                if (run) cameraHit();
                path.random = random;
                path.lightRandom = u;
                runStages();
                pool->take(kRingContinue, pool->count(kRingContinue));
                result[run] = path.xyz;
            }
            EXPECT_EQ(result[0].x, result[1].x) << what << " " << i;
            EXPECT_EQ(result[0].y, result[1].y) << what << " " << i;
            EXPECT_EQ(result[0].z, result[1].z) << what << " " << i;
            lit |= result[0].y > 0;
        }
        EXPECT_EQ(lit, expectLight) << what;
    };
    compare("point above", true);
    lampInstance->setTransform(placement(1, 1, 1, 0, 0.3, 0, -2), true);
    compare("point below", false);

    Mesh* quad = rs.newMesh();
    korvel_test::fill(quad->polygons, {math::Vec4u{0, 1, 2, 3}});
    // Wound to face down, toward the receiver.
    korvel_test::fill(quad->points, {float3{-1, -1, 2}, {-1, 1, 2}, {1, 1, 2}, {1, -1, 2}});
    Instance* light = placeOnlyLight(quad, placement(1, 1, 1, 0, 0, 0, 0), glow);
    quad->updateBounds();
    quad->build(world.device);
    quad->prepareLightRecord(*light);
    quad->computeAreas(*light);
    compare("mesh", true);
}

// The masks answer the visibility test of points and plain meshes without their shapes' calls.
// Over random vertices (each side-test mode, one or both receiving sides, with and without a
// normal) each masked answer must be what the shape answers: a new rule in a shape's test
// needs its mask rule changed too.
TEST_F(ShadingStages, MaskedLightTestsAnswerWhatTheShapesAnswer) {
    const std::unique_ptr<EmitterArea> emitter = radianceEmitter();
    Scene& rs = *world.scene;
    Instance* lampInstance = rs.lighting.lights[0].instance;
    Mesh* quad = rs.newMesh();
    korvel_test::fill(quad->polygons, {math::Vec4u{0, 1, 2, 3}});
    korvel_test::fill(quad->points, {float3{-1, -1, 2}, {-1, 1, 2}, {1, 1, 2}, {1, -1, 2}});
    Instance* panel = world.place(quad, placement(1, 1, 1, 0, 0, 0, 0));
    panel->material = emitter.get();
    ASSERT_TRUE(rs.createLightLists(2, 0));
    Instance* instances[2] = {lampInstance, panel};
    for (int32_t i = 0; i < 2; ++i) {
        LightRecord& record = rs.lighting.lights[i];
        record.instance = instances[i];
        record.material = instances[i]->material;
        record.index = i;
        instances[i]->lightRecord = &record;
    }
    world.build();
    solver.findOpaqueShadowCasters();
    const uint64_t points = solver.pointLights, meshes = solver.plainMeshLights;
    ASSERT_EQ(points, 1u);
    ASSERT_EQ(meshes, 2u);

    std::mt19937 rng(17);
    std::uniform_real_distribution<float> uni(-3, 3);
    const auto unitVector = [&] {
        const float3 v{uni(rng), uni(rng), uni(rng)};
        return length(v) > 1e-3f ? normalize(v) : float3{0, 0, 1};
    };
    const uint8_t flagSets[] = {kLightSurfaceTest, kLightPointTest,
                                kLightSurfaceTest | kLightPointTest};
    int answers[2][2] = {};  // per light: refused, accepted
    for (int i = 0; i < 4000; ++i) {
        HitGeometry hit;
        hit.position = {uni(rng), uni(rng), uni(rng) + 2};
        hit.above = hit.below = hit.position;
        hit.shadingNormal = unitVector();
        hit.geometricNormal = i % 5 ? unitVector() : hit.shadingNormal;
        hit.mode = uint32_t(i % 3);
        LightVertex vertex(hit);
        vertex.flags = flagSets[(i / 3) % 3];
        vertex.receivesBack = (i / 9) % 2 != 0;
        for (uint32_t light = 0; light < 2; ++light) {
            float chance[2];
            for (int run = 0; run < 2; ++run) {
                solver.pointLights = run == 0 ? points : 0;
                solver.plainMeshLights = run == 0 ? meshes : 0;
                // No hit light and only this light in the mask: 1 when it can light the vertex.
                chance[run] =
                    solver.lightSelectionProbability(64, vertex, uint64_t(1) << light, false);
            }
            ASSERT_EQ(chance[0], chance[1]) << "light " << light << " vertex " << i;
            answers[light][chance[1] == 1.0f] += 1;
        }
    }
    // The point light is refused from behind: both answers were tried.
    EXPECT_GT(answers[0][0], 100);
    EXPECT_GT(answers[0][1], 100);
    EXPECT_GT(answers[1][1], 100);
}

TEST_F(ShadingStages, MissesSeeTheEnvironmentOfTheirRayKind) {
    ColorDome background, illumination;
    dome(background, 1);
    dome(illumination, 0.25f);
    world.scene->environment.roles[kIlluminationBackground] = &background;
    world.scene->environment.roles[kIlluminationIllumination] = &illumination;
    solver.productionMode.iterations = 5;  // past the start mode's fill levels

    PathState& camera = escaped(0, kRayCamera);
    PathState& diffuse = escaped(1, kRayDiffuse);
    PathState& absorbed = escaped(2, kRayDiffuse);
    absorbed.media.top().flags |= MediumStack::kAbsorbing;
    ASSERT_TRUE(solver.stageMiss(thread, true));
    EXPECT_EQ(pool->count(kRingFree), 3u);

    const float3 up{0, 0, 1};
    for (auto [path, environment] :
         {std::pair{&camera, &background}, std::pair{&diffuse, &illumination}}) {
        Spectral8 radiance;
        environment->radiance(radiance, wavelengths(), up, {0, 0}, kIlluminationBackground);
        const float3 expected = spectralToXyz(wavelengths(), radiance * 0.5f);
        ASSERT_GT(expected.y, 0);
        EXPECT_NEAR(path->xyz.y, expected.y, 1e-5f * expected.y);
        EXPECT_NEAR(path->xyz.x, expected.x, 1e-5f * expected.x);
    }
    EXPECT_NEAR(camera.xyz.y, 4 * diffuse.xyz.y, 1e-4f * camera.xyz.y);
    EXPECT_EQ(absorbed.xyz.y, 0);  // an absorbing medium with no way out
}

TEST_F(ShadingStages, BevelsRoundTheNormalOnlyNearAnEdge) {
    paint.bevelSamples = 32;
    paint.bevelRadius = 0.2f;
    world.build();
    struct Case {
        float x;
        bool tilted;
    };
    for (const Case c : {Case{0, false}, Case{0.97f, true}}) {
        PathState& path = cameraHit();
        path.ray.ray.org[0] = c.x;
        path.ray.hit.u = 0.5f + c.x / 2;  // the disk's (u, v) of the point (x, 0)
        while (solver.stageHit(thread, true) || solver.stageBevel(thread, true)) {
        }
        ASSERT_EQ(pool->count(kRingShade), 1u);
        pool->take(kRingShade, 1);
        const float3 n = pool->record(0).hit.shadingNormal;
        EXPECT_NEAR(length(n), 1, 1e-5f);
        if (c.tilted) {
            EXPECT_GT(n.x, 0.05f) << "the normal leans out over the rim";
            EXPECT_GT(n.z, 0.5f);
        } else {
            EXPECT_NEAR(n.z, 1, 1e-4f) << "a flat neighbourhood keeps its normal";
        }
    }
}

// A Lambert plane under a disk light: light sampling and material sampling, each weighted
// against the other, add up to rho x L r^2 / (h^2 + r^2).
TEST_F(ShadingStages, DiskLightOverLambertMatchesTheAnalyticIrradiance) {
    const float r = 0.5f, h = 1;
    const std::unique_ptr<EmitterArea> emitter = radianceEmitter();
    EmitterArea& glow = *emitter;
    Instance* disk = placeDiskLight(r, h, glow);
    world.build();
    solver.productionMode.iterations = 5;

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(0, 1);
    const int n = 4000;
    double light = 0, material = 0;
    float3 pixel;
    for (int i = 0; i < n; ++i) {
        // Light sampling at the receiver.
        PathState& path = cameraHit();
        path.lightRandom = {uni(rng), uni(rng)};
        while (solver.stageHit(thread, true) || solver.stageShade(thread, true)) {
        }
        pool->take(kRingDirectLight, 1);
        pool->push(kRingDirectLight, 0);
        path.lightRandom = {uni(rng), uni(rng)};
        runStages();
        pool->take(kRingContinue, pool->count(kRingContinue));
        light += path.xyz.y;

        // Material sampling: a cosine-distributed direction from the receiver, as the
        // continuation would send it; only rays that reach the disk add anything.
        const float u1 = uni(rng), phi = 2 * float(kPi) * uni(rng);
        const float c = std::sqrt(1 - u1), sn = std::sqrt(u1);
        const float3 d{sn * std::cos(phi), sn * std::sin(phi), c};
        const RayHit hit = world.trace({0, 0, 1e-4f}, d);
        if (hit.hit.geomId == kInvalidId || world.scene->instances[hit.hit.instId[0]] != disk)
            continue;
        PathState& bounce = cameraHit(1, kRayDiffuse);
        bounce.glossiness = 0;
        bounce.bounce = 2;
        bounce.pathGlossiness = 0;
        bounce.weight = Spectral8::splat(0);
        paint.albedo(bounce.weight, pool->record(0).point);  // cosine sampling: f cos / pdf
        bounce.previous.position = {0, 0, 1e-4f};
        bounce.previous.normal = {0, 0, 1};
        bounce.previous.pdf = c / float(kPi);
        bounce.previous.glossiness = 0;
        bounce.previous.lightFlags = kLightSurfaceTest;
        bounce.pixelTarget = &pixel.x;
        bounce.ray = hit;
        while (solver.stageHit(thread, true) || solver.stageShade(thread, true)) {
        }
        pool->take(kRingFree, pool->count(kRingFree));
        material += bounce.xyz.y;
    }
    Spectral8 radiance, albedo;
    LightSample towardDisk;
    towardDisk.instance = disk;
    glow.sampleRadiance(radiance, wavelengths(), towardDisk);
    ASSERT_TRUE(paint.albedo(albedo, pool->record(0).point));
    const float expected =
        spectralToXyz(wavelengths(), albedo * radiance).y * r * r / (h * h + r * r);
    ASSERT_GT(expected, 0);
    EXPECT_GT(light, 0);
    EXPECT_GT(material, 0);
    EXPECT_NEAR((light + material) / n, expected, 0.03 * expected);
}

// An emitter with its illumination off lights nothing through diffuse bounces; the camera and
// a mirror still see it. One that does not illuminate is taken at full weight everywhere.
TEST_F(ShadingStages, EmittersWithoutIlluminationShowOnlyAlongNearSpecularPaths) {
    Node off = scene().createNode("emitter", "");
    ASSERT_TRUE(off.input("unit").setString("radiance"));
    ASSERT_TRUE(off.input("illumination").setBool(false));
    EmitterArea glow(off);
    glow.prepare();
    ASSERT_TRUE(glow.emitterFlags & Emitter::kIlluminationOff);
    Instance* disk = placeDiskLight(0.5f, 1, glow);
    world.build();

    // The emission a ray straight up from the floor receives, after a vertex of glossiness g.
    const auto seen = [&](float g, uint8_t bounce) {
        float3 pixel;
        PathState& up = cameraHit(1, g < 0 ? kRayCamera : kRayDiffuse);
        up.glossiness = g;
        up.bounce = bounce;
        up.previous.position = {0, 0, 1e-4f};
        up.previous.normal = {0, 0, 1};
        up.previous.pdf = 1 / float(kPi);
        up.previous.glossiness = g;
        up.previous.lightFlags = kLightSurfaceTest;
        up.pixelTarget = &pixel.x;
        up.ray = world.trace({0, 0, 1e-4f}, {0, 0, 1});
        EXPECT_EQ(world.scene->instances[up.ray.hit.instId[0]], disk);
        while (solver.stageHit(thread, true) || solver.stageShade(thread, true)) {
        }
        pool->take(kRingFree, pool->count(kRingFree));
        return up.xyz.y;
    };
    const float camera = seen(-1, 1);
    EXPECT_GT(camera, 0);
    EXPECT_EQ(seen(0, 2), 0) << "a diffuse floor sees no light";
    EXPECT_NEAR(seen(0.999f, 2), camera, 1e-4f * camera) << "a mirror shows it";

    glow.emitterFlags =
        uint16_t((glow.emitterFlags & ~Emitter::kIlluminationOff) | Emitter::kNoIlluminate);
    EXPECT_NEAR(seen(0, 2), camera, 1e-4f * camera) << "no balance, full weight";
}

// Layers between the receiver and the lamp (z = 0 and 2) that rays go on through: `count`
// quads from z = 1 up, `gap` apart (0: all in one plane), with vertex normals that point along
// the ray when `hostileNormals` (as a model's smoothed normals can), so that a ray continued
// behind the normal would come back in front of its own surface. What a shadow ray from the
// receiver to the lamp lets through veils of opacity `opacity`, and whether a camera ray through
// the layers hidden from it reaches the receiver.
struct Layers {
    uint32_t count;
    float gap;
    bool hostileNormals;
    float transmission;
    bool reachesTheReceiver;
    float opacity = 0.5f;
};

class StackedLayers : public ShadingStages, public testing::WithParamInterface<Layers> {
protected:
    void stack(float normalZ, Material* material, uint32_t renderFlags) {
        const Layers& c = GetParam();
        for (uint32_t i = 0; i < c.count; ++i) {
            Mesh* quad = world.scene->newMesh();
            quad->points.create(4);
            quad->points[0] = {-0.5f, -0.5f, 0};
            quad->points[1] = {0.5f, -0.5f, 0};
            quad->points[2] = {0.5f, 0.5f, 0};
            quad->points[3] = {-0.5f, 0.5f, 0};
            quad->polygons.create(1);
            quad->polygons[0] = {0, 1, 2, 3};
            if (c.hostileNormals) {
                quad->normals.create(4);
                for (uint32_t k = 0; k < 4; ++k) quad->normals[k] = {0, 0.05f, normalZ};
            }
            Instance* layer = world.place(quad, placement(1, 1, 1, 0, 0, 0, 1 + c.gap * i));
            layer->material = material;
            layer->renderFlags = renderFlags;
        }
        world.build();
    }
};

// Shadow rays look through every veil once, however close, and one that would look through more
// than the bound is blocked; the walk always ends.
TEST_P(StackedLayers, ShadowRaysLookThroughEachVeilOnceAndEnd) {
    MaterialLambert veil{Node()};
    veil.update(0.5f, 0.5f, 0.5f);
    veil.opacity = GetParam().opacity;
    veil.prepare();
    stack(1, &veil, kPathVisible | kVisibleToIndirect | kCastShadows);  // the ray goes up
    PathState& path = cameraHit();
    runStages();
    EXPECT_EQ(pool->count(kRingShadowTrace), 0u);
    ASSERT_EQ(pool->count(kRingContinue), 1u);
    EXPECT_NEAR(path.xyz.y / overheadLamp().y, GetParam().transmission, 1e-4f);
}

// Camera rays go on through surfaces hidden from them, each once; past the bound they end as if
// blocked.
TEST_P(StackedLayers, CameraRaysPassHiddenSurfacesOnceAndEnd) {
    stack(-1, &paint, kVisibleToIndirect);  // the ray goes down; the layers cast no shadow
    PathState& path = cameraHit();
    path.pixelTarget = &pixels[0].x;
    setNewRay(path.ray, {0, 0.2f, 3}, normalize(float3{0, -0.2f, -3}), kFarDistance);
    pool->take(kRingHit, 1);
    pool->push(kRingTrace, 0);
    for (bool moved = true; moved;) {
        moved = solver.stageTrace(thread, true);
        moved |= solver.stageHit(thread, true);
    }
    const bool reached = GetParam().reachesTheReceiver;
    EXPECT_EQ(pool->count(kRingShade), reached ? 1u : 0u);
    EXPECT_EQ(pool->count(kRingFree), reached ? 0u : 1u);
    if (reached) {
        EXPECT_EQ(path.instance, receiver);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CloseAndCoplanar, StackedLayers,
    testing::Values(Layers{8, 1e-3f, false, 0.00390625f, true},
                    Layers{8, 1e-3f, true, 0.00390625f, true}, Layers{1, 0, true, 0.5f, true},
                    // copies in one plane are one surface to a ray
                    Layers{4, 0, false, 0.5f, true}, Layers{6, 0, true, 0.5f, true},
                    Layers{kMaxSurfacesPassed + 20u, 1e-3f, true, 0, false},
                    // Thin veils at the bound: one short of it lets light through, the veil
                    // that reaches it blocks (0.5 per veil would leave nothing either way).
                    Layers{kMaxSurfacesPassed - 1u, 1e-3f, false, 0.07708584f /* 0.99^255 */, true,
                           0.01f},
                    Layers{kMaxSurfacesPassed, 1e-3f, false, 0, false, 0.01f}));

}  // namespace
}  // namespace hl::korvel::vantor::cpu
