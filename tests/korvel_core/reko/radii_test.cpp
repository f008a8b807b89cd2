// Radii preprocessing: the row split, misses, the distance rule through a mirror and the
// radius of a wall facing the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/reko/reko.h"
#include "reko_path_scene.h"

namespace hl::korvel {
namespace {

std::vector<uint32_t> rowCounts(uint32_t rows, uint32_t threads) {
    std::vector<uint32_t> out;
    uint32_t next = 0;
    for (uint32_t i = 0; i < threads; ++i) {
        uint32_t first, last;
        Reko::radiiRows(rows, threads, i, first, last);
        if (first > last) {
            out.push_back(0);
            continue;
        }
        EXPECT_EQ(first, next) << rows << " rows, thread " << i;
        next = last + 1;
        out.push_back(last - first + 1);
    }
    EXPECT_EQ(next, rows) << rows << " rows on " << threads;
    return out;
}

TEST(RadiiRows, TheSplitIsUnevenAsDesigned) {
    EXPECT_EQ(rowCounts(10, 4), (std::vector<uint32_t>{3, 2, 2, 3}));
    EXPECT_EQ(rowCounts(3, 5), (std::vector<uint32_t>{1, 0, 0, 0, 2}));
    EXPECT_EQ(rowCounts(7, 1), (std::vector<uint32_t>{7}));
    EXPECT_EQ(rowCounts(16, 2), (std::vector<uint32_t>{9, 7}));
}

// A solver bound to a fixture scene, with `threads` workers.
struct RadiiSolver : Reko {
    RadiiSolver(reko_test::RenderScene& scene, uint32_t threads) : Reko(korvel_sdk::Node()) {
        coreScene = &scene.rs;
        camera = scene.rs.activeCamera;
        createThreads(threads);
        ColorMatchingTable matching(2);
        table.build(matching.entries.data, 0);
    }
    // d atan(atan(h / f)) 7.5 for the camera's pixel pitch.
    double radiusAt(double d) const {
        const float2 film = camera->filmSize();
        const uint2 res = camera->sensor.resolution;
        const double h = 0.5 * std::max(double(film.x) / res.x, double(film.y) / res.y);
        return d * std::atan(std::atan(h / camera->filmDistance())) * 7.5;
    }
    WavelengthSampler table;
};

TEST(Radii, AnEmptySceneKeepsZeroAndTheSmallestScale) {
    reko_test::RenderScene scene("reko_empty.ksa");
    ASSERT_TRUE(scene.ok);
    RadiiSolver solver(scene, 3);
    solver.preprocessRadii(solver.table);
    ASSERT_EQ(solver.radii.width, 32u);
    ASSERT_EQ(solver.radii.height, 32u);
    EXPECT_EQ(solver.radii.sum(), 0.0);
    EXPECT_FLOAT_EQ(solver.radiusScale, 1e-7f);
    EXPECT_EQ(solver.lightPathsPerThread, 1024u / 3);
}

TEST(Radii, AWallFacingTheCameraGivesTheHandComputedRadius) {
    reko_test::RenderScene scene("reko_paths.ksa");
    ASSERT_TRUE(scene.ok);
    RadiiSolver solver(scene, 4);
    solver.preprocessRadii(solver.table);
    ASSERT_EQ(solver.radii.width, 32u);
    // Near the centre (past the hidden ball, which is passed) the wall lies 20 away, within
    // a pixel's angle.
    for (uint32_t x : {4u, 27u}) {
        const float r = solver.radii.at(x, 16);
        const double d = r / solver.radiusAt(1.0);
        EXPECT_GT(d, 20.0) << x;
        const double slant = std::hypot(0.5 * 36.0 / 35.0, 1.0) * 20.0;
        EXPECT_LT(d, slant) << x;
    }
    const float centre = solver.radii.at(16, 16);
    EXPECT_NEAR(centre, solver.radiusAt(20.0), solver.radiusAt(20.0) * 1e-3);
    float largest = 0;
    for (uint64_t i = 0; i < solver.radii.pixelCount(); ++i)
        largest = std::max(largest, solver.radii.data[i]);
    EXPECT_FLOAT_EQ(solver.radiusScale, largest);
}

TEST(Radii, ASmoothFirstHitMeasuresToTheRoughSecondOne) {
    reko_test::RenderScene scene("reko_mirrors.ksa");
    ASSERT_TRUE(scene.ok);
    // The front panel mirrors the camera's view back onto the rough back panel, 5 behind it.
    reko_test::MirrorMaterial mirror;
    reko_test::MaterialSwap front(scene.placed("front"), &mirror);
    RadiiSolver solver(scene, 2);
    solver.preprocessRadii(solver.table);
    // The straight distance is 5 (a little more off the axis); the path's length is 15.
    const float centre = solver.radii.at(16, 16);
    EXPECT_GE(centre, solver.radiusAt(5.0) * 0.9999);
    EXPECT_LE(centre, solver.radiusAt(5.0) * 1.01);
}

}  // namespace
}  // namespace hl::korvel
