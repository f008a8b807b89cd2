// Light paths on a scene built through the render-scene build: a lamp over a mirror ball, a
// floor and a wall. Photons of the caustics the ball throws, their absence without caustics,
// starts guided by a start map, and the shared sample buffer's additions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/instance.h"
#include "tests/korvel_core/reko/reko_lamp_fixture.h"
#include "tests/korvel_core/reko/reko_path_scene.h"

namespace hl::korvel {
namespace {

using testing::RekoScene;
using Vertex = Reko::Vertex;

// The ball gets the same grey material as the floor here; tests that need a mirror swap one in
// after the build. Each placed shape is also listed under world by its name plus "Xform". The
// floor plane lies at z = -2, a height the photon test checks against.
std::string mirrorScene() {
    std::string s = RekoScene::header();
    s += "emitter glow:\n  .energy = 100f;\nlambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    s += RekoScene::placedShape("lamp", "sphere lamp:\n  .radius = 0.5f;\n", "glow", 2, 10, 2);
    s += RekoScene::placedShape("ball", "sphere ball:\n  .radius = 1f;\n", "grey", 0, 10, 0);
    s += RekoScene::placedShape("floor", "plane floor:\n  .sizeX = 40f;\n  .sizeY = 40f;\n", "grey",
                                0, 10, -2);
    return s +
           "xform world:\n  .children[*] = camXform;\n  .children[*] = lampXform;\n"
           "  .children[*] = ballXform;\n  .children[*] = floorXform;\n"
           "settings settings:\n  .camera = cam;\n";
}

class LightPaths : public testing::LampSuite {
protected:
    // Googletest runs this once for the class, so the tests share one built scene.
    static void SetUpTestSuite() { buildSuite(mirrorScene(), "light_paths.ksa"); }
    static void TearDownTestSuite() { releaseSuite(); }
};

TEST_F(LightPaths, TheBallsCausticLeavesAtMostOnePhotonPerPath) {
    // Declared before the swap, which takes its address, so that it is destroyed after the swap.
    reko_test::MirrorMaterial mirror;
    reko_test::MaterialSwap swap(placed("ball"), &mirror);
    RekoThread& w = worker();
    uint32_t paths = 0;
    for (int k = 0; k < 3000; ++k) {
        if (!startLight()) continue;
        ++paths;
        // The count before tracing doubles as the index of the photon this path may add.
        const uint64_t before = w.photons.count();
        solver->traceLightPath(w, w.lightPath.vertices[0]);
        const uint64_t added = w.photons.count() - before;
        ASSERT_LE(added, 1u);
        // A mark of 255 stands for a path that left no photon.
        if (added == 0) {
            EXPECT_EQ(w.photonMark, 255);
            continue;
        }
        // The photon lies where the chain off the mirror first met the rough floor.
        const reko::ThreadPhoton& p = w.photons.photons[before];
        // The mark holds a vertex depth, not an index, so the vertex is looked up by comparing
        // depths. The search starts at 1 because vertex 0 is the start on the light.
        bool found = false;
        for (uint32_t i = 1; i < w.lightPath.count; ++i) {
            const Vertex& v = w.lightPath.vertices[i];
            if (v.depth != w.photonMark) continue;
            found = true;
            EXPECT_EQ(v.instance, placed("floor"));
            EXPECT_NEAR(p.position[2], -2.0f, 1e-3f);
            EXPECT_GE(v.pathGlossiness, 0.85f);
            // The stored direction leads back toward the light.
            EXPECT_NEAR(p.data.direction[0], -float(v.incoming.direction.x), 1e-6f);
        }
        // Without this check, a mark that matches no vertex would pass unnoticed, since the
        // expectations inside the loop would not run.
        EXPECT_TRUE(found);
    }
    EXPECT_GT(paths, 2000u);
    // If no path left a photon, the loop would pass through its early branch alone; this makes
    // sure the photon checks have run.
    EXPECT_GT(w.photons.count(), 10u);

    // The pass's map finds them around a photon on the floor.
    ASSERT_TRUE(solver->photonMap.allocate(w.photons.count()));
    ASSERT_TRUE(solver->photonMap.storeThreadPhotons(w.photons, 0));
    ASSERT_TRUE(solver->photonMap.build(false, 0.5f, false));
    // The query is centred on a stored photon and uses the floor's upward normal, so at least that
    // photon has to come back.
    const reko::ThreadPhoton& first = w.photons.photons[0];
    uint32_t found[reko::PhotonMap::kMaxResults + 1];
    EXPECT_GT(solver->photonMap.query(
                  found, double3{first.position[0], first.position[1], first.position[2]},
                  double3{0, 0, 1}, 0.5f, 0.1f),
              0u);
}

TEST_F(LightPaths, CausticsNoneLeavesNoPhotons) {
    reko_test::MirrorMaterial mirror;
    reko_test::MaterialSwap swap(placed("ball"), &mirror);
    // The mirror and the number of attempts are the same as in the photon test, which expects more
    // than ten photons, so a zero count here is down to this setting.
    solver->settings.caustics = Reko::kCausticsNone;
    RekoThread& w = worker();
    for (int k = 0; k < 3000; ++k) {
        if (startLight()) solver->traceLightPath(w, w.lightPath.vertices[0]);
    }
    EXPECT_EQ(w.photons.count(), 0u);
    // Allocating and storing zero photons must succeed. The result of the build is left open; what
    // counts is that a query finds nothing, even with a radius of 5 around a floor point below the
    // ball.
    ASSERT_TRUE(solver->photonMap.allocate(0));
    ASSERT_TRUE(solver->photonMap.storeThreadPhotons(w.photons, 0));
    solver->photonMap.build(false, 0.5f, false);
    uint32_t found[reko::PhotonMap::kMaxResults + 1];
    EXPECT_EQ(solver->photonMap.query(found, double3{0, 10, -2}, double3{0, 0, 1}, 5.0f, 1.0f), 0u);
}

TEST_F(LightPaths, GuidedStartsFollowTheMapAndTheWorkerMapCountsThem) {
    // One flagged emitter yields one map, which the mapCount check below confirms before the
    // worker is given its counters.
    const uint32_t flags[1] = {1};
    String error;
    reko::Guiding& g = solver->guiding;
    ASSERT_TRUE(g.createGuiding(uint2{32, 32}, flags, 1, true, false, false, false, error))
        << error.buf();
    ASSERT_TRUE(g.createThreadTable(1, error));
    ASSERT_TRUE(g.createThreadMaps(0, error));
    ASSERT_EQ(g.mapCount, 1u);
    RekoThread& w = worker();
    w.startMaps = g.threadMaps(0);

    // Before the map is built a start takes the cell under its pair.
    startLight();
    ASSERT_NE(w.emitterMapIndex, reko::kNone);
    // The second light pair picks the place on the emitter. The grid has 512 cells a side, with y
    // as the row: a pair of (0.5, 0.25) gives 128 * 512 + 256 = 65792.
    const double2 ab = w.sampler.lightPairs[1];
    EXPECT_EQ(w.startCell, uint32_t(ab.y * 512) * 512 + uint32_t(ab.x * 512));
    EXPECT_EQ(w.startDensity, 1.0);

    // Four cells weighted 1 : 2 : 3 : 4.
    const uint32_t cells[4] = {5, 512 * 7 + 300, 512 * 200 + 1, 512 * 511 + 511};
    Vector<double> weights;
    ASSERT_TRUE(weights.create(reko::EmitterMap::kCells));
    // All other cells weigh zero, so a start outside the four chosen cells is an error.
    for (uint64_t i = 0; i < weights.size; ++i) weights[i] = 0;
    for (int k = 0; k < 4; ++k) weights[cells[k]] = k + 1;
    ASSERT_GT(g.maps[0].distribution.buildFromDoubles(weights), 0.0f);
    // The distribution is filled directly here, so the flag is set by hand once it holds its
    // weights.
    g.maps[0].valid = 1;

    constexpr int kStarts = 8000;
    int counts[4] = {0, 0, 0, 0};
    for (int n = 0; n < kStarts; ++n) {
        startLight();
        // The search leaves k at 4 when the start's cell is none of the four, and the assertion
        // then prints that cell.
        int k = 0;
        while (k < 4 && cells[k] != w.startCell) ++k;
        ASSERT_LT(k, 4) << w.startCell;
        ++counts[k];
        // The density is the cell's probability divided by its area, 1 / kCells. The third cell,
        // with weight 3 of 10, gives 0.3 * kCells.
        EXPECT_NEAR(w.startDensity, (k + 1) / 10.0 * reko::EmitterMap::kCells,
                    1e-3 * reko::EmitterMap::kCells);
        // The start lies inside its cell.
        EXPECT_EQ(uint32_t(w.startPosition.x * 512), cells[k] & 511);
        // The shift by 9 undoes the multiplication by 512: cell 3884 is row 7, and its low nine
        // bits are column 300.
        EXPECT_EQ(uint32_t(w.startPosition.y * 512), cells[k] >> 9);
    }
    double chi2 = 0;
    for (int k = 0; k < 4; ++k) {
        // The expected counts are 800, 1600, 2400 and 3200.
        const double expected = kStarts * (k + 1) / 10.0;
        chi2 += (counts[k] - expected) * (counts[k] - expected) / expected;
    }
    EXPECT_LT(chi2, 16.27);  // three degrees of freedom, p = 0.001

    double counted = 0;
    // Each cell has two entries in the worker's map, and the second one counts starts. The total
    // has one more than kStarts because the start made before the map was built is counted too.
    for (uint32_t c = 0; c < reko::EmitterMap::kCells; ++c) counted += w.startMaps[2 * c + 1];
    EXPECT_EQ(counted, kStarts + 1.0);
}

TEST_F(LightPaths, TheCameraWalkSplatsEveryVertexOfThePath) {
    solver->mode = Reko::kModeLt;
    reko_test::MirrorMaterial mirror;
    reko_test::MaterialSwap swap(placed("ball"), &mirror);
    RekoThread& w = worker();
    // The camera path needs a source of draws, so this is set before startCameraPath; vertex 0 of
    // that path then supplies the lens point.
    w.draws = &w.sampler;
    ASSERT_TRUE(solver->startCameraPath(w, table->sets[3], *solver->camera, float2{16, 16},
                                        double2{0.5, 0.5}));
    const double3 lens = w.cameraPath.vertices[0].position;
    int deep = 0;
    for (int k = 0; k < 400; ++k) {
        if (!startLight()) continue;
        solver->traceLightPath(w, w.lightPath.vertices[0]);
        // Both ways of splatting add to the same buffer, so each is measured as the growth of its
        // sum.
        double before = bufferY();
        solver->connectLightPathToCamera(w, *w.lightWavelengths, lens);
        const double walked = bufferY() - before;
        before = bufferY();
        // The light's own vertex is left out, so the walk is expected to cover the vertices from
        // index 1 on.
        for (uint32_t i = 1; i < w.lightPath.count; ++i)
            solver->splatToCamera(w, w.lightPath, *w.lightWavelengths, w.lightPath.vertices[i],
                                  lens);
        const double each = bufferY() - before;
        EXPECT_NEAR(walked, each, 1e-5 * each + 1e-30);
        // Counts paths with at least two vertices after the start that splatted something; without
        // one, the comparison would say little about the walk.
        if (w.lightPath.count > 2 && each > 0) ++deep;
    }
    EXPECT_GT(deep, 0);
}

TEST_F(LightPaths, SplatsFromManyThreadsLoseNoAddition) {
    ASSERT_TRUE(solver->sampleBuffer.create(uint2{32, 32}, 1.0f, solver.get()));
    // The sums below are compared exactly, so the buffer has to start at zero.
    solver->sampleBuffer.clear();
    constexpr int kThreads = 16, kSplats = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSplats; ++i) {
                // Both calls hit the same spot: pixel (4, 5) with offset (0.75, 0.25) is the
                // raster position (4.75, 5.25). All threads thus compete for one pixel through
                // both entry points.
                if (t % 2)
                    solver->splatSampleAt(float3{1, 2, 3}, uint2{4, 5}, float2{0.75f, 0.25f});
                else
                    solver->splatSample(float3{1, 2, 3}, float2{4.75f, 5.25f});
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const KsiOld& b = solver->sampleBuffer;
    const float3& sum = b.radiance.data[4 + 5 * b.radiance.width];
    // The sums are whole numbers below 2^24 (320000, 640000 and 960000), which a float holds
    // exactly, so a single lost addition shows.
    EXPECT_EQ(sum.x, float(kThreads * kSplats));
    EXPECT_EQ(sum.y, float(2 * kThreads * kSplats));
    EXPECT_EQ(sum.z, float(3 * kThreads * kSplats));
    // The doubled grid's cell of the offset (right half, upper half).
    EXPECT_EQ(b.intensity2x.data[9 + 10 * b.intensity2x.width], float(6 * kThreads * kSplats));
    // Doubling (4.75, 5.25) gives cell (9, 10), where 1 + 2 + 3 is added per splat. Cell 8 is the
    // left half of the same pixel and must stay empty.
    EXPECT_EQ(b.intensity2x.data[8 + 10 * b.intensity2x.width], 0.0f);
}

}  // namespace
}  // namespace hl::korvel
