// What a contribution of the legacy solver is worth: a light connection and the four
// importance-sampling weights on diffuse paths of 4 and 12 vertices under a lamp, and the
// caustic estimate against a field of 100,000 photons. One thread; items are calls, so a million
// calls take 1e6 / (items per second) seconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/korvel_core/reko/render_scene_build.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace {

using hl::korvel::Reko;
using hl::korvel::Spectral8;
using Vertex = Reko::Vertex;
using ED = Reko::ExtendedDouble;

// Builds the text of a scene with a 32 x 32 pixel camera, an emitting sphere of radius 0.25 at (0,
// 5, 2) and a grey sphere of radius 0.1 at (0, 0, -20). The last row of each mat4 is the
// translation. The node name "floor" is also a key: the Lamp constructor finds its instance by it,
// so a rename here must be made there too.
std::string lampScene() {
    return "# korvel scene\n# version: 20260424\n"
           "thinLens lens:\n  .steps[0].focalLen = 35f;\n"
           "sensor sensor:\n  .size = vec2(36 24);\n"
           "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .resolution = vec2(32 32);\n"
           "xform camXform:\n  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1);\n"
           "  .children[*] = cam;\n"
           "emitter glow:\n  .energy = 100f;\n"
           "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n"
           "sphere lamp:\n  .radius = 0.25f;\n"
           "xform lampXform:\n  .material = glow;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 5 2 1);\n  .children[*] = lamp;\n"
           "sphere floor:\n  .radius = 0.1f;\n"
           "xform floorXform:\n  .material = grey;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 -20 1);\n"
           "  .children[*] = floor;\n"
           "xform world:\n  .children[*] = camXform;\n  .children[*] = lampXform;\n"
           "  .children[*] = floorXform;\nsettings settings:\n  .camera = cam;\n";
}

// Fills one lobe with the values chain() gives its segments: pdf 0.25 both ways, weight 0.5 both
// ways, smoothness 0. Keeping the two alike makes a connection continue the path as one more
// diffuse bounce.
void diffuseLobe(hl::korvel::BidirContribution& l) {
    l.pdfForward = l.pdfReverse = 0.25;
    l.weightForward = l.weightReverse = Spectral8::splat(0.5f);
    l.smoothness = 0;
    l.shadingPoint = nullptr;
}

// A chain of diffuse vertices below the lamp from a root of `rootType`.
void chain(std::vector<Vertex>& v, size_t count, uint8_t rootType, const hl::korvel::Material* m,
           const hl::korvel::Instance* instance) {
    // The vector gets its full size here, because each vertex below stores a pointer to its
    // predecessor. Growing or copying the vector afterwards would leave those pointers on the old
    // storage.
    v.assign(count, Vertex{});
    v[0].type = rootType;
    v[0].parentIndex = hl::korvel::reko::kNone;
    v[0].cumulativeDensity = ED(1);
    for (size_t i = 1; i < count; ++i) {
        Vertex& n = v[i];
        n.type = Vertex::kSurface;
        n.flags = Vertex::kFront;
        n.material = m;
        n.instance = instance;
        n.parentIndex = uint32_t(i - 1);
        // Keeps the surfaces in a small patch of the plane z = 0 with normals towards +z, about
        // two units below the lamp's centre: x runs from -0.6 to 0.6 and y from 5 to 5.4. Vertex 1
        // lands at (-0.3, 5.2, 0).
        n.position = {0.3 * double(i % 5) - 0.6, 5 + 0.2 * double(i % 3), 0};
        n.geometricNormal = n.facingNormal = {0, 0, 1};
        n.depth = uint32_t(i + 1);
        n.distance = 1.5;
        // Distances, cosines and pdfs are fixed figures, not measured from the positions. This one
        // has to agree with the distance above: 1 / 1.5^2 = 1 / 2.25.
        n.inverseSquaredDistance = 1 / 2.25;
        n.pathGlossiness = 0;
        n.throughput = Spectral8::splat(0.5f);
        auto& r = n.incoming;
        r.scatteringVertex = &v[i - 1];
        r.direction = {0, 0, -1};
        r.cosine = 0.7;
        r.pdfForward = r.pdfReverse = 0.25;
        // The first segment leaves the root instead of a diffuse surface, so it carries -1 where
        // the later ones carry the diffuse 0.
        r.glossiness = i == 1 ? -1 : 0;
        r.flags = hl::korvel::reko::ScatterRecord::kNoInteriorChange;
        r.weight = r.reverseWeight = Spectral8::splat(0.5f);
        n.cumulativeDensity = v[i - 1].cumulativeDensity;
        // Extends the parent's density by this segment's pdf x cosine / distance^2, using the same
        // 0.25, 0.7 and 2.25 as above. Each step multiplies by about 0.078, so the ten steps of an
        // 11-vertex chain bring the root's 1 down to about 8e-12.
        ED::multiply(n.cumulativeDensity, ED(0.25 * 0.7 / 2.25));
    }
}

// Holds the scene and the solver that the weight and light connection benches share. Members are
// destroyed in reverse order, so the solver goes before the render scene it points to, and that
// before the SDK scene.
struct Lamp {
    hl::korvel_sdk::Scene sdk;
    hl::korvel::Scene rs;
    Reko reko{hl::korvel_sdk::Node()};
    const hl::korvel::Instance* floor = nullptr;
    bool ok = false;

    // Each early return leaves `ok` false, which the benches turn into a skip with an error
    // message.
    Lamp() {
        char tmpl[] = "/tmp/korvel_reko_weightsXXXXXX";
        const char* folder = mkdtemp(tmpl);
        if (!folder) return;
        const std::string file = std::string(folder) + "/lamp.ksa";
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before buildRenderScene reads it.
        std::ofstream(file) << lampScene();
        if (!hl::korvel::testing::buildRenderScene(sdk, rs, file)) return;
        // Slots of the instance list may be null and are passed over. With several matches the
        // last one would win.
        for (uint64_t i = 0; i < rs.instances.size; ++i)
            if (rs.instances[i] && rs.instances[i]->path.leaf().name() == "floor")
                floor = rs.instances[i];
        reko.coreScene = &rs;
        reko.mode = Reko::kModeBpt;
        // Both are needed later: the chains take their material and instance from `floor`, and the
        // camera connection takes activeCamera.
        ok = floor && rs.activeCamera;
    }
    // Runs before the members are destroyed, so the SDK scene and the solver still exist while the
    // render scene is released.
    ~Lamp() { hl::korvel::testing::releaseRenderScene(rs); }
};

// Built on the first call and kept until the process ends, so the scene is made once however often
// the library reruns a bench to settle its iteration count.
Lamp& lamp() {
    static Lamp l;
    return l;
}

// Paths of `state.range(0)` vertices: camera root, surfaces, and the lamp.
struct Paths {
    // `hit` and the connections point into these vectors and at `sample` and `hitBlock`, so a
    // Paths must stay where it was built; copying one would leave the copy pointing into the
    // original.
    std::vector<Vertex> cam, light;
    Vertex hit;
    hl::korvel::reko::ScratchBlock hitBlock;
    hl::korvel::LightSample sample;
    hl::korvel::reko::Connection toLight, toCamera, between;
    bool ok = false;

    explicit Paths(Lamp& l, size_t vertices) {
        // The chain is one short of `vertices` because the lamp is the last vertex: for 4 there
        // are the camera root, two surfaces and the lamp.
        chain(cam, vertices - 1, Vertex::kCamera, l.floor->material, l.floor);
        Vertex& a = cam.back();
        const double uv[2] = {0.3, 0.6};
        // Supplies the point on the lamp that the rest of the constructor uses as the path's end.
        // On failure `ok` stays false and the connections are left unfilled, so the caller must
        // check it before weighing.
        if (!l.reko.connectToLights(sample, a.position, 0.5, uv, a, ~0ull)) return;
        const hl::korvel::Frame frame(sample.lightNormal);
        hitBlock.point.normal = frame.normal;
        hitBlock.point.tangent = frame.tangent;
        hitBlock.point.bitangent = frame.bitangent;
        // Starts from the last surface so that the segment's pdfs, cosine and distance keep the
        // chain's values; the lines below replace what identifies the lamp and its point.
        hit = a;
        hit.type = Vertex::kEmitter;
        hit.instance = sample.instance;
        hit.primitive = sample.element;
        hit.material = sample.emitter;
        hit.position = {sample.position.x, sample.position.y, sample.position.z};
        hit.scratch = &hitBlock;
        hit.incoming.scatteringVertex = &a;
        hit.incoming.direction = {sample.direction.x, sample.direction.y, sample.direction.z};

        // Only the camera side names a vertex here; the lamp's side is given by the light sample.
        toLight.first.vertex = &a;
        toLight.first.cosine = 0.7;
        toLight.second.cosine = 0.7;
        toLight.inverseSquaredDistance = 0.3;
        toLight.light = &sample;
        toLight.first.lobes.count = 1;
        diffuseLobe(toLight.first.lobes.contributions[0]);

        // The light path: the lamp's root, then surfaces.
        chain(light, vertices - 1, Vertex::kEmitter, l.floor->material, l.floor);
        light[0].instance = sample.instance;
        light[0].primitive = sample.element;
        light[0].position = hit.position;
        toCamera.camera = l.rs.activeCamera;
        // The surface end sits in `second`, as the light path's end also does in `between`, while
        // the camera takes the place of a first vertex.
        toCamera.second.vertex = &light.back();
        toCamera.second.cosine = 0.6;
        toCamera.inverseSquaredDistance = 0.04;
        toCamera.second.lobes.count = 1;
        diffuseLobe(toCamera.second.lobes.contributions[0]);

        // A vertex connection in the middle: camera vertices and light vertices share the rest.
        between.first.vertex = &cam[vertices / 2 - 1];
        // The two indices split the path so that both parts add up to `vertices`: for 4, cam[1]
        // and light[1] end parts of 2 + 2 vertices; for 12, cam[5] and light[5] end parts of 6 +
        // 6.
        between.second.vertex = &light[vertices - 1 - vertices / 2];
        between.first.cosine = between.second.cosine = 0.6;
        between.inverseSquaredDistance = 0.5;
        between.distance = 1.4;
        between.first.lobes.count = between.second.lobes.count = 1;
        diffuseLobe(between.first.lobes.contributions[0]);
        diffuseLobe(between.second.lobes.contributions[0]);
        ok = true;
    }
};

// `Which` selects the weight and must match the names in the registrations below; the argument is
// the number of path vertices.
template <int Which>
void BM_Weight(benchmark::State& state) {
    Lamp& l = lamp();
    if (!l.ok) {
        state.SkipWithError("lamp scene not built");
        return;
    }
    Paths p(l, size_t(state.range(0)));
    if (!p.ok) {
        state.SkipWithError("no light sample");
        return;
    }
    const Spectral8 one = Spectral8::splat(1);
    // Timed only when the path runs the weight's whole walk rather than a shortcut.
    const auto weigh = [&] {
        switch (Which) {
        case 0:
            return l.reko.emitterHitWeight(p.hit, one);
        case 1:
            return l.reko.nextEventWeight(p.toLight, 0, false, one);
        case 2:
            return l.reko.lightToCameraWeight(p.toCamera, hl::korvel::double3{0, 0, 0}, 0);
        default:
            return l.reko.vertexConnectionWeight(*p.between.first.vertex,
                                                 *p.between.second.vertex, p.between, 0, 0,
                                                 nullptr, nullptr);
        }
    };
    const double first = weigh();
    // A result of exactly 0 or 1 counts as a shortcut. Writing the test as a negation also rejects
    // NaN, for which both comparisons are false.
    if (!(first > 0 && first < 1)) {
        state.SkipWithError("the path takes a shortcut");
        return;
    }
    double sum = 0;
    // Adding up the results and handing the sum to DoNotOptimize keeps the calls from being
    // dropped as unused.
    for (auto _ : state) sum += weigh();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Weight, 0)->Name("BM_EmitterHitWeight")->Arg(4)->Arg(12);
BENCHMARK_TEMPLATE(BM_Weight, 1)->Name("BM_NextEventWeight")->Arg(4)->Arg(12);
BENCHMARK_TEMPLATE(BM_Weight, 2)->Name("BM_LightToCameraWeight")->Arg(4)->Arg(12);
BENCHMARK_TEMPLATE(BM_Weight, 3)->Name("BM_VertexConnectionWeight")->Arg(4)->Arg(12);

// A light connection from a floor vertex under the lamp: the light's choice and its sampled
// point; items are connections.
void BM_LightConnection(benchmark::State& state) {
    Lamp& l = lamp();
    if (!l.ok) {
        state.SkipWithError("lamp scene not built");
        return;
    }
    std::vector<Vertex> cam;
    chain(cam, 3, Vertex::kCamera, l.floor->material, l.floor);
    const Vertex& a = cam.back();
    hl::korvel::LightSample sample;
    uint32_t k = 0, made = 0;
    for (auto _ : state) {
        // The moduli 61, 37 and 29 share no factor, so the three numbers vary independently and
        // the combination repeats only after 61 x 37 x 29 = 65,453 calls. All stay in [0, 1).
        const double uv[2] = {double(k % 61) / 61, double(k % 37) / 37};
        made += l.reko.connectToLights(sample, a.position, double(k % 29) / 29, uv, a, ~0ull);
        ++k;
    }
    // Single failed connections are tolerated and still count as items; only a run without one
    // success is reported.
    if (made == 0) state.SkipWithError("no light sample");
    benchmark::DoNotOptimize(made);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LightConnection);

// A diffuse surface of albedo 0.5 that needs no set-up.
class Diffuse : public hl::korvel::Material {
public:
    Diffuse() : Material(hl::korvel_sdk::Node()) { flags |= kNotOwnedByList; }
    void prepare() override { prepareFlagOnly(); }
    void evaluate(hl::korvel::MaterialEvaluate& list, hl::korvel::ShadingPoint& sp,
                  const hl::korvel::float3& wi, const hl::korvel::float3&) const override {
        // Light from below the surface adds no entry to the list. Otherwise the pdf is cosine / pi
        // and the weight is reflectance x cosine / pi divided by that pdf, so the cosine cancels:
        // at c = 0.5 the pdf is about 0.159 and the weight still 0.5.
        const float c = dot(sp.normal, wi);
        if (c <= 0) return;
        hl::korvel::Contribution* e = list.append();
        e->pdf = c * kInvPi;
        e->weight = Spectral8::splat(0.5f);
        e->shadingPoint = &sp;
        e->smoothness = 0;
    }
};

// 100,000 photons on a plane, about 28 within each gather disc; items are estimates.
void BM_CausticEstimate(benchmark::State& state) {
    Reko solver{hl::korvel_sdk::Node()};
    const uint32_t side = 64;
    if (!solver.radii.resizeZeroed(hl::korvel::uint2{side, side}) || !solver.createGatherCache()) {
        state.SkipWithError("no memory");
        return;
    }
    // With photons 0.01 apart, a radius of 0.03 covers pi x (0.03 / 0.01)^2, or about 28, of them.
    // The photon map is built with the same 0.03 below, so change both together.
    for (uint64_t i = 0; i < solver.radii.pixelCount(); ++i) solver.radii.data[i] = 0.03f;
    hl::korvel::reko::PhotonList list;
    const int n = 316;  // 316^2 = 99,856
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            hl::korvel::reko::ThreadPhoton p{};
            // A grey photon's colour: the XYZ of a white of 0.21 luminance through each row.
            const float colour[9] = {0.137f, 0.07f, 0.007f, 0.137f, 0.07f, 0.007f,
                                     0.137f, 0.07f, 0.007f};
            std::copy(colour, colour + 9, p.data.colour);
            p.data.direction[2] = 1;
            p.data.facingNormal = p.data.geometricNormal =
                hl::korvel::reko::packNormal({0, 0, 1});
            p.position[0] = float(i) * 0.01f;
            p.position[1] = float(j) * 0.01f;
            if (!list.add(p)) return;
        }
    // The steps depend on each other: room for the list's count, then the photons, then the search
    // structure. The chain stops at the first that fails.
    if (!solver.photonMap.allocate(list.count()) || !solver.photonMap.storeThreadPhotons(list, 0) ||
        !solver.photonMap.build(false, 0.03f, false)) {
        state.SkipWithError("photon map not built");
        return;
    }
    hl::korvel::WavelengthSet wavelengths{};
    wavelengths.emissionRed = Spectral8::splat(1);
    hl::korvel::RekoThread worker;
    worker.wavelengths = &wavelengths;
    Diffuse material;
    hl::korvel::reko::ScratchBlock block;
    block.point.normal = {0, 0, 1};
    Vertex v;
    v.type = Vertex::kSurface;
    v.geometricNormal = v.facingNormal = {0, 0, 1};
    v.material = &material;
    v.scratch = &block;
    uint32_t k = 0;
    float sum = 0;
    for (auto _ : state) {
        const uint32_t x = k % side, y = (k / side) % side;
        // Walks the 64 x 64 pixels row by row and starts over after 4,096 estimates; k = 130 gives
        // pixel (2, 2) and position (0.28, 0.28, 0). Positions reach 2.72 while the photons span 0
        // to 3.15, so no gather disc is cut by the edge of the field.
        v.position = {0.2 + 0.04 * x, 0.2 + 0.04 * y, 0};
        sum += solver.causticEstimate(worker, v, hl::korvel::float2{float(x) + 0.5f, float(y) + 0.5f})[0];
        ++k;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CausticEstimate);

}  // namespace
