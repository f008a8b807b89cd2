// Closest-hit queries against the analytic shapes through the space partition, and light
// samples of a quad light near (solid angle) and far (area); one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"

namespace {

using namespace hl::korvel;

// One shape placed once in its own render scene.
struct OneShape {
    // Builds in dependency order: the partition needs the device, `make` needs a scene to create
    // the shape in, and the instance needs the shape. The light record is attached before the two
    // calls that prepare light data from the instance. The constructor returns only once the
    // partition has finished building, so the timed loops never include or race with the build.
    explicit OneShape(Intersector* (*make)(Scene&)) {
        device = kernelNewDevice();
        scene = new Scene();
        scene->device = device;
        scene->spacePartition.create(device);
        shape = make(*scene);
        instance = new Instance();
        Mat4d m = Mat4d::identity();
        // A uniform scale of 1.5 on the diagonal; the last element stays 1 from the identity. The
        // instance therefore has a transform that is not the identity.
        m(0, 0) = m(1, 1) = m(2, 2) = 1.5;
        // The index is read before the push_back below, so it equals the slot this instance is
        // about to take, which is 0 in a new scene with no instances.
        instance->update(uint32_t(scene->instances.size), hl::korvel_sdk::Path(), 0, shape, m,
                         nullptr, nullptr, 0);
        scene->instances.push_back(instance);
        // The instance keeps a pointer into this struct, so a OneShape must stay where it was
        // built while its instance is in use.
        instance->lightRecord = &record;
        shape->prepareLightRecord(*instance);
        shape->computeAreas(*instance);
        scene->spacePartition.buildAsync(*scene);
        // The build runs asynchronously; polling once per millisecond is enough because this wait
        // is not timed.
        while (scene->spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OneShape() {
        // The scene holds the device pointer, so it goes first and the device is released after
        // it. The `record` member is still alive here, since members are destroyed after this
        // body.
        delete scene;
        kernelReleaseDevice(device);
    }
    KernelDevice* device = nullptr;
    Scene* scene = nullptr;
    Intersector* shape = nullptr;
    Instance* instance = nullptr;
    LightRecord record;
};

// Rays from a sphere of radius 6 toward random points of the unit cube: most of them hit.
void traceShape(benchmark::State& state, Intersector* (*make)(Scene&)) {
    OneShape one(make);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uni(-1, 1);
    // 1024 rays of six floats each: origin in the first three, direction in the last three. The
    // fixed seed gives each shape the same rays.
    std::vector<float> rays(6 * 1024);
    for (size_t i = 0; i < rays.size(); i += 6) {
        const float o[3] = {6 * uni(rng), 6 * uni(rng), 6 * uni(rng)};
        for (int k = 0; k < 3; ++k) {
            rays[i + k] = o[k];
            // The direction is target minus origin and is not normalised, so the ray reaches its
            // target point in the cube at t = 1.
            rays[i + 3 + k] = uni(rng) - o[k];
        }
    }
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        RayHit rh;
        one.scene->spacePartition.intersect(rh, &rays[i], &rays[i + 3], 0, 1e30f);
        hits += rh.hit.geomId != kInvalidId;
        benchmark::DoNotOptimize(rh.ray.tfar);
        // The size, 6144, is a multiple of 6, so the index goes from 6138 back to 0 and stays on
        // the start of a ray.
        i = (i + 6) % rays.size();
    }
    state.counters["hitRatio"] = double(hits) / double(state.iterations());
}

Intersector* makeSphere(Scene& s) {
    SphereSurface* sphere = s.newSphereSurface();
    sphere->set({0, 0, 0}, 1);
    return sphere;
}
Intersector* makeCylinder(Scene& s) {
    CylinderSurface* cylinder = s.newCylinderSurface();
    cylinder->set(1, 2);
    return cylinder;
}
Intersector* makeBevelBox(Scene& s) {
    BevelBoxSurface* box = s.newBevelBoxSurface();
    const float size[3] = {2, 2, 2};
    box->setShape(size, 0.3f, false, 0);
    return box;
}
Intersector* makeQuad(Scene& s) {
    QuadSurface* quad = s.newQuadSurface();
    quad->setSize(1, 1);
    return quad;
}

void BM_ClosestHitSphere(benchmark::State& state) { traceShape(state, makeSphere); }
void BM_ClosestHitCylinder(benchmark::State& state) { traceShape(state, makeCylinder); }
void BM_ClosestHitBevelBox(benchmark::State& state) { traceShape(state, makeBevelBox); }
void BM_ClosestHitQuad(benchmark::State& state) { traceShape(state, makeQuad); }

// Light samples of the quad from a shading point at `height` above its centre.
void sampleQuad(benchmark::State& state, float height) {
    OneShape one(makeQuad);
    HitGeometry at;
    at.position = at.above = at.below = {0.1f, -0.2f, height};
    // Both normals point down the z axis, from the shading point toward the quad's side.
    at.shadingNormal = at.geometricNormal = {0, 0, -1};
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> uni(0, 1);
    std::vector<float> numbers(2 * 1024);
    for (float& u : numbers) u = uni(rng);
    size_t i = 0;
    for (auto _ : state) {
        LightSample ls;
        // The sample is new in each iteration, so its flags must be set again before the call.
        ls.flags = LightSample::kFrontSide;
        const bool ok = one.shape->sampleEmission(ls, *one.instance, at, 0, &numbers[i]);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(ls.pdf);
        i = (i + 2) % numbers.size();
    }
}

void BM_QuadLightSampleNear(benchmark::State& state) { sampleQuad(state, 1); }
void BM_QuadLightSampleFar(benchmark::State& state) { sampleQuad(state, 20); }

}  // namespace

BENCHMARK(BM_ClosestHitSphere);
BENCHMARK(BM_ClosestHitCylinder);
BENCHMARK(BM_ClosestHitBevelBox);
BENCHMARK(BM_ClosestHitQuad);
BENCHMARK(BM_QuadLightSampleNear);
BENCHMARK(BM_QuadLightSampleFar);
