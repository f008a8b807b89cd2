// Paths per second of the CPU solver's render threads on the speed-comparison room: a box of
// diffuse walls (white, red, green), an emitting quad under the ceiling, a point light and a
// diffuse sphere of 262,144 triangles, 512 x 512 pixels, seen by a pinhole camera. Each timed
// iteration is one production iteration (8 samples per pixel) after the navigation levels;
// BM_RoomRender times the whole render a user waits for: 64 samples per pixel with the
// navigation levels, the production iterations and their images, and the final image. The
// second argument picks the room: 0 the plain one, 1 the textured one, whose floor, ceiling and
// back wall show the room program's wall image (bilinear, 8-bit sRGB) and whose sphere is a
// rough conductor.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "examples/room/room_sphere.h"
#include "hl/math.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/scene/update_flags.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using vantor::cpu::ProductionMode;
using vantor::cpu::Solver;
using vantor::cpu::VantorCpuDummy;

constexpr uint32_t kResolution = 512;
constexpr double kPi = 3.14159265358979323846;

Input firstStep(const Node& n) {
    Input steps = n.input("steps");
    return steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
}

Mat4 frame(const double x[3], const double y[3], const double z[3], const double p[3]) {
    Mat4 m = Mat4::identity();
    for (int i = 0; i < 3; ++i) {
        m(0, i) = x[i];
        m(1, i) = y[i];
        m(2, i) = z[i];
        m(3, i) = p[i];
    }
    return m;
}

/// Triangles over a point list, z up.
struct TriMesh {
    std::vector<float3> points;
    std::vector<hl::math::Vec4u> faces;  // (a, b, c, c)
    std::vector<hl::math::Vec2f> uvs;    // one per point, or none

    void quad(float3 a, float3 b, float3 c, float3 d, bool mapped = false) {
        const auto i = uint32_t(points.size());
        points.insert(points.end(), {a, b, c, d});
        faces.push_back({i, i + 1, i + 2, i + 2});
        faces.push_back({i, i + 2, i + 3, i + 3});
        if (mapped) uvs.insert(uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    }
};

// The room program's sphere, turned to z up: centre (0, 0, 1).
TriMesh sphere() {
    TriMesh m;
    korvel_room::appendSphere(m.points, m.faces,
                              [](float x, float y, float z) { return float3{x, -z, y}; });
    return m;
}

// The room program's wall image, written into a folder of its own; empty when it failed.
std::string wallImage() {
    char tmpl[] = "/tmp/room_render_benchXXXXXX";
    const char* folder = mkdtemp(tmpl);
    if (!folder) return std::string();
    const std::string command =
        std::string("'") + KORVEL_ROOM + "' --textured '" + folder + "' 16 1 > /dev/null";
    return std::system(command.c_str()) == 0 ? std::string(folder) + "/wall.tga" : std::string();
}

/// The room as a render scene filled directly, with its solver.
struct Room {
    explicit Room(bool textured) {
        sdk.loadDefs("");
        settings = sdk.settings(true);
        settings["sun"].setNode(Node());
        core.renderScene = sdk;
        device = kernelNewDevice();
        core.device = device;
        core.spacePartition.create(device);

        auto* white = lambert(0.8f, 0.8f, 0.8f);
        // The box x, y in [-2, 2], z in [0, 4], open towards the camera at -y.
        TriMesh walls;
        walls.quad({-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}, textured);  // floor
        walls.quad({-2, -2, 4}, {-2, 2, 4}, {2, 2, 4}, {2, -2, 4}, textured);  // ceiling
        walls.quad({-2, 2, 0}, {2, 2, 0}, {2, 2, 4}, {-2, 2, 4}, textured);    // back
        place(walls, textured ? tiles() : white);
        TriMesh left;
        left.quad({-2, -2, 0}, {-2, 2, 0}, {-2, 2, 4}, {-2, -2, 4});
        place(left, lambert(0.8f, 0.1f, 0.1f));
        TriMesh right;
        right.quad({2, -2, 0}, {2, -2, 4}, {2, 2, 4}, {2, 2, 0});
        place(right, lambert(0.1f, 0.8f, 0.1f));
        place(sphere(), textured ? metal() : white);

        // The emitting quad, facing down, and the point light.
        Node glowNode = sdk.createNode("emitter", "glow");
        glowNode.input("unit").setString("radiance");
        glowNode.input("energy").setReal(20);
        auto glow = std::make_unique<EmitterArea>(glowNode);
        glow->update();
        TriMesh lamp;
        lamp.quad({-0.5f, -0.5f, 3.99f}, {-0.5f, 0.5f, 3.99f}, {0.5f, 0.5f, 3.99f},
                  {0.5f, -0.5f, 3.99f});
        place(lamp, glow.get());
        owned.push_back(std::move(glow));
        Node pointNode = sdk.createNode("pointLight", "point");
        pointNode.input("intensity").setReal(10);
        auto point = std::make_unique<EmitterPoint>(pointNode);
        point->update();
        const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1}, at[3] = {0, 0, 3.5};
        placeShape(core.newPointSurface(), "pointLight", point.get(), frame(ex, ey, ez, at));
        owned.push_back(std::move(point));

        camera();
        bool changed = false;
        UpdateFlags flags;
        flags.geometry = true;
        core.compile(flags, changed);
        core.spacePartition.buildAsync(core);
        while (core.spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        Node pass = sdk.createNode("beautyPass", "beauty");
        settings.input("beautyPass").setNode(pass);
        for (const char* b : {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction",
                              "bouncesScattering", "bouncesVolumetric"}) {
            pass.input(b).setInt(8);
        }
        owner = std::make_unique<VantorCpuDummy>(false, settings, pass);
        owner->coreScene = &core;
        owner->camera = core.activeCamera;
        owner->scene = sdk;
    }
    ~Room() {
        owner.reset();
        core.reset(true);
        kernelReleaseDevice(device);
    }

    Material* lambert(float r, float g, float b) {
        return lambert(r, g, b, sdk.createNode("lambert", ""));
    }
    // A lambert whose reflectance is the wall image.
    Material* tiles() {
        Node node = sdk.createNode("lambert", "tiles");
        Node image = sdk.createNode("fileTexture", "tilesImage");
        image.setPath(wallImage().c_str());
        image.input("interpolation").setString("bilinear");
        node.input("reflectance").connect(image.output("outColor"));
        image.nodePrep();
        return lambert(0.8f, 0.8f, 0.8f, node);
    }
    Material* lambert(float r, float g, float b, const Node& node) {
        auto m = std::make_unique<MaterialLambert>(node);
        m->update(r, g, b);
        m->prepare();
        owned.push_back(std::move(m));
        return owned.back().get();
    }
    // The room program's sphere: a warm conductor, roughness 30 %.
    Material* metal() {
        Node node = sdk.createNode("conductor", "metal");
        node.input("reflectance").setRgba({0.9, 0.65, 0.35, 1});
        node.input("roughness").setReal(30);
        auto m = std::make_unique<MaterialStd>(node);
        m->prepare();
        owned.push_back(std::move(m));
        return owned.back().get();
    }
    void placeShape(Intersector* shape, const char* leafType, Material* material, const Mat4& m) {
        Node top = sdk.createNode("xform", "");
        Node leaf = sdk.createNode(leafType, "");
        leaf.parentTo(top);
        firstStep(top).input("xform").setMat4(m);
        shape->node = leaf;
        core.addInstance(top.firstPathTo(leaf), ++key, shape, -1, material, nullptr, true, true);
    }
    void place(const TriMesh& t, Material* material) {
        Node top = sdk.createNode("xform", "");
        Node leaf = sdk.createNode("mesh", "");
        leaf.parentTo(top);
        hl::BufRef faces;
        faces.ptr = const_cast<hl::math::Vec4u*>(t.faces.data());
        faces.type = hl::DataType::Vec4u;
        faces.count = t.faces.size();
        leaf.input("polygons").setBuffer(faces);
        hl::BufRef points;
        points.ptr = const_cast<float3*>(t.points.data());
        points.type = hl::DataType::Pos3f;
        points.count = t.points.size();
        firstStep(leaf).input("points").setBuffer(points);
        if (!t.uvs.empty()) {
            hl::BufRef uvs;
            uvs.ptr = const_cast<hl::math::Vec2f*>(t.uvs.data());
            uvs.type = hl::DataType::Vec2f;
            uvs.count = t.uvs.size();
            firstStep(leaf).input("uvs").setBuffer(uvs);
        }
        const hl::korvel_sdk::Path path = top.firstPathTo(leaf);
        Mesh* mesh = core.newMesh();
        mesh->node = leaf;
        mesh->update(path, false);
        core.addInstance(path, ++key, mesh, -1, material, nullptr, true, true);
    }
    // A pinhole with a 50 degree field of view at (0, -7.5, 2) looking at (0, 0, 1.5).
    void camera() {
        Node xform = sdk.createNode("xform", "cameraXform");
        Node cam = sdk.createNode("camera", "camera");
        Node lens = sdk.createNode("thinLens", "lens");
        Node sensor = sdk.createNode("sensor", "sensor");
        cam.parentTo(xform);
        cam.input("lens").setNode(lens);
        cam.input("sensor").setNode(sensor);
        cam.input("pinhole").setBool(true);
        cam.input("resolution").setVec2({double(kResolution), double(kResolution)});
        sensor.input("size").setVec2({30, 30});
        Input step = firstStep(lens);
        step.input("focalLen").setReal(15.0 / std::tan(25.0 * kPi / 180.0));
        step.input("focusDist").setReal(std::sqrt(7.5 * 7.5 + 0.5 * 0.5));
        const double f0[3] = {0, 7.5, -0.5};
        const double fl = std::sqrt(7.5 * 7.5 + 0.25);
        const double f[3] = {f0[0] / fl, f0[1] / fl, f0[2] / fl};
        const double r[3] = {f[1], -f[0], 0};
        const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                             r[0] * f[1] - r[1] * f[0]};
        const double down[3] = {-u[0], -u[1], -u[2]}, eye[3] = {0, -7.5, 2};
        firstStep(xform).input("xform").setMat4(frame(r, down, f, eye));
        core.activeCamera = &core.thinLensCamera;
        core.activeCamera->update(xform.firstPathTo(cam), false, false);
    }

    hl::korvel_sdk::Scene sdk;
    Node settings;
    std::vector<std::unique_ptr<Material>> owned;  // outlives the scene
    Scene core;
    KernelDevice* device = nullptr;
    std::unique_ptr<VantorCpuDummy> owner;
    uint64_t key = 1000;
};

Room& room(bool textured) {
    if (textured) {
        static Room t(true);
        return t;
    }
    static Room r(false);
    return r;
}

// One iteration of the render threads over the current mode's pixels.
void iterate(Solver& s, bool first) {
    s.resetPixelSupply(s.renderThreadPool.numThreads());
    if (first) {
        s.renderThreadPool.runLooping([&s](vantor::cpu::Thread& t) { s.threadWork(t); }, true);
        return;
    }
    s.renderThreadPool.startIteration();
    while (!s.renderThreadPool.waitFor(1)) {
    }
}

// CPU seconds the render threads have run so far: on a busy machine the wall clock also counts
// the time they wait for a processor.
double renderThreadSeconds(Solver& s) {
    double sum = 0;
    for (uint32_t i = 0; i < s.renderThreadPool.numThreads(); ++i) {
        clockid_t clock;
        timespec t{};
        if (pthread_getcpuclockid(s.renderThreadPool.workerAt(i).thread.native_handle(),
                                  &clock) == 0 &&
            clock_gettime(clock, &t) == 0)
            sum += double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }
    return sum;
}

void BM_RoomProductionIteration(benchmark::State& state) {
    Room& r = room(state.range(1) != 0);
    r.owner->threadCount = uint32_t(state.range(0));
    Solver& s = *r.owner->cpuSolver;
    s.readSettings();
    if (!s.setUpDevices() || !s.setUpRender()) {
        state.SkipWithError("render set-up failed");
        return;
    }
    s.findOpaqueShadowCasters();  // as the solver's run does after its set-up
    const uint2 size = s.camera->sensor.resolution;
    s.samplingState.create(size, {0, 0}, size, 0, false, false, false);
    s.productionMode.reset(0);
    for (uint32_t level = 0; level < vantor::cpu::kNavigationLevels; ++level) {
        s.productionMode.iterations = level;
        iterate(s, level == 0);
    }
    s.productionMode.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
    const double cpuBefore = renderThreadSeconds(s);
    for (auto _ : state) iterate(s, false);
    const double cpu = renderThreadSeconds(s) - cpuBefore;
    s.renderThreadPool.release();
    const double paths = 8.0 * size.x * size.y * double(state.iterations());
    state.counters["paths/s"] = benchmark::Counter(paths, benchmark::Counter::kIsRate);
    // Per render thread and second of its own processor time.
    if (cpu > 0) state.counters["paths/thread-cpu-s"] = paths / cpu;
}
BENCHMARK(BM_RoomProductionIteration)
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// The solver's own run, as the command-line program starts it, without writing files.
void BM_RoomRender(benchmark::State& state) {
    Room& r = room(state.range(1) != 0);
    VantorCpuDummy& o = *r.owner;
    o.threadCount = uint32_t(state.range(0));
    Node pass = o.pass;
    pass.input("samplesLimit").setReal(0.064);
    pass.input("targetNoise").setInt(10);
    pass.input("denoiseImage").setString("never");
    pass.input("saveImage").setInt(-1);
    Solver& s = *o.cpuSolver;
    double cpu = 0;
    for (auto _ : state) {
        o.queueForRun();
        const double before = renderThreadSeconds(s);
        s.run();
        cpu += renderThreadSeconds(s) - before;
        if (o.failed) {
            state.SkipWithError("render failed");
            break;
        }
    }
    const double paths = 64.0 * kResolution * kResolution * double(state.iterations());
    state.counters["paths/s"] = benchmark::Counter(paths, benchmark::Counter::kIsRate);
    if (cpu > 0) state.counters["paths/thread-cpu-s"] = paths / cpu;
}
BENCHMARK(BM_RoomRender)
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
