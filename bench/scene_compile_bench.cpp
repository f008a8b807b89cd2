// What a user waits for between pressing render and the first ray: the render preparation (a
// full update of the render scene) and the compile, for a 262,144-triangle sphere in a diffuse
// box, and for 10,000 instances of one small sphere.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_grid_mesh.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;

// Builds small SDK scenes and times the render scene's preparation followed by its compile. A
// stage creates the camera, material and light, lets the benchmark's callback add geometry, and
// only then binds the render scene. The shared runner does one untimed pass, which also proves
// that the scene can be prepared, and then repeats the same pass in the timing loop. Matrices
// follow the row-vector convention, with the translation in row 3.
Mat4 placement(double scale, double x, double y, double z) {
    Mat4 m = Mat4::identity();
    for (int i = 0; i < 3; ++i) m(i, i) = scale;
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// Writes the first step, appending it only when the list is empty, so a second call on the same
// node replaces the matrix instead of adding a step.
void setXform(const Node& xform, const Mat4& m) {
    Input steps = xform.input("steps");
    // The cast selects the overload that takes an index; a bare 0 could also convert to a pointer
    // for the overload that takes a name.
    Input step = steps.inputCount() ? steps.input(uint64_t(0)) : steps.appendElement();
    step.input("xform").setMat4(m);
}

// Puts a new transform between parent and child. The child is referenced, not duplicated, so
// calling this repeatedly with one child makes many instances of it.
Node addXform(hl::korvel_sdk::Scene& sdk, const Node& parent, const Node& child, const Mat4& m) {
    Node xform = sdk.createNode("xform", "");
    setXform(xform, m);
    xform.input("children").appendElement().setNode(child);
    parent.input("children").appendElement().setNode(xform);
    return xform;
}

/// The polygons and points of a mesh node; each polygon's last index repeats its third.
struct MeshBuffers {
    std::vector<hl::math::Vec4u> polygons;
    std::vector<float3> points;

    void attach(Node& mesh) const {
        mesh.createInput("renderAs", AttrType::String).setString("mesh");
        korvel_bench::setMeshBuffers(mesh, polygons, points);
    }
};

/// A latitude-longitude sphere of 2 x 512 x 256 = 262,144 triangles.
MeshBuffers uvSphere() {
    constexpr uint32_t kAround = 512, kUp = 256;
    MeshBuffers m;
    // Both loops include their end value, giving 513 x 257 = 131,841 points. The last column
    // repeats the first one's positions at the seam, and each pole is a whole row of points at one
    // place, so the triangle count includes triangles of no area there.
    for (uint32_t j = 0; j <= kUp; ++j) {
        const double theta = M_PI * j / kUp;
        for (uint32_t i = 0; i <= kAround; ++i) {
            const double phi = 2 * M_PI * i / kAround;
            m.points.push_back({float(std::sin(theta) * std::cos(phi)),
                                float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))});
        }
    }
    m.polygons = korvel_bench::gridTriangles(kAround, kUp);
    return m;
}

/// The unit box around the origin, two triangles a side.
MeshBuffers box() {
    MeshBuffers m;
    for (uint32_t i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 (binary 101) is (1,
        // -1, 1).
        m.points.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    }
    // Each side's corners are ordered so that the right-hand normal points into the box. A new
    // side must keep this order, and the split below relies on the corners going round the edge.
    const uint32_t quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& q : quads) {
        m.polygons.push_back({q[0], q[1], q[2], q[2]});
        m.polygons.push_back({q[0], q[2], q[3], q[3]});
    }
    return m;
}

/// An SDK scene with a camera, a grey material, an area light and whatever `fill` adds to the
/// world; the render scene bound to it once.
class Stage {
public:
    template <class Fill>
    explicit Stage(Fill fill) {
        sdk.loadDefs("");
        Node world = sdk.world(true);
        Node settings = sdk.settings(true);
        Node lens = sdk.createNode("thinLens", "lens");
        Node camera = sdk.createNode("camera", "camera");
        camera.input("lens").setNode(lens);
        camera.input("sensor").setNode(sdk.createNode("sensor", "sensor"));
        // The camera sits at y = -8. The rows set below send its local z axis to world +y, towards
        // the origin, and its local y axis to world -z.
        Mat4 view = placement(1, 0, -8, 0);
        view(1, 1) = 0;
        view(1, 2) = -1;
        view(2, 1) = 1;
        view(2, 2) = 0;
        addXform(sdk, world, camera, view);
        settings.input("camera").setNode(camera);
        grey = sdk.createNode("lambert", "grey");
        world.input("material").setNode(grey);
        Node light = sdk.createNode("areaLight", "light");
        addXform(sdk, world, light, placement(1, 0, 0, 9));
        // The callback must run before the update, so that the render scene's first binding
        // already sees all the geometry.
        fill(*this, world);
        rs.update(sdk);
    }
    ~Stage() {
        // The order matters: the partition's release takes the render scene while its device still
        // exists, and the device goes after it. The pointer is cleared because the member itself
        // is destroyed only after this body.
        rs.reset(false);
        if (rs.device) {
            rs.spacePartition.release(rs);
            kernelReleaseDevice(rs.device);
            rs.device = nullptr;
        }
    }

    /// One render start's worth of scene work.
    bool prepareAndCompile() {
        if (!rs.prepareRender(1, true)) return false;
        UpdateFlags flags;
        flags.geometry = true;
        bool changed = false;
        return rs.compile(flags, changed);
    }

    hl::korvel_sdk::Scene sdk;
    Node grey;
    // Held by pointer, so a mesh's arrays keep their address when the vector grows, and they live
    // as long as the stage.
    std::vector<std::unique_ptr<MeshBuffers>> buffers;
    Scene rs;
};

void run(benchmark::State& state, Stage& stage) {
    if (!stage.prepareAndCompile()) {
        state.SkipWithError("the scene cannot be prepared");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(stage.prepareAndCompile());
    state.counters["instances"] = double(stage.rs.instances.size - 10);
}

void BM_PrepareAndCompileDenseSphereInBox(benchmark::State& state) {
    Stage stage([](Stage& s, Node& world) {
        s.buffers.push_back(std::make_unique<MeshBuffers>(uvSphere()));
        s.buffers.push_back(std::make_unique<MeshBuffers>(box()));
        Node sphere = s.sdk.createNode("mesh", "sphere");
        s.buffers[0]->attach(sphere);
        // A sphere of radius 2 in a room reaching 10 units each way, so the camera at distance 8
        // and the light at height 9 are both inside the room.
        addXform(s.sdk, world, sphere, placement(2, 0, 0, 0));
        Node room = s.sdk.createNode("mesh", "room");
        s.buffers[1]->attach(room);
        addXform(s.sdk, world, room, placement(10, 0, 0, 0));
    });
    run(state, stage);
}
BENCHMARK(BM_PrepareAndCompileDenseSphereInBox)->Unit(benchmark::kMillisecond);

void BM_PrepareAndCompileTenThousandInstances(benchmark::State& state) {
    Stage stage([](Stage& s, Node& world) {
        Node ball = s.sdk.createNode("sphere", "ball");
        ball.input("radius").setReal(0.2);
        for (int i = 0; i < 10000; ++i) {
            // A 100 x 100 grid at spacing 1, wider than a ball's diameter of 0.4, so balls don't
            // overlap. For example i = 250 lands at x = 0, y = -48.
            addXform(s.sdk, world, ball, placement(1, i % 100 - 50, i / 100 - 50, 0));
        }
    });
    run(state, stage);
}
BENCHMARK(BM_PrepareAndCompileTenThousandInstances)->Unit(benchmark::kMillisecond);

}  // namespace
