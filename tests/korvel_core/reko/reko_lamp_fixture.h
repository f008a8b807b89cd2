#pragma once

// Suites of legacy-solver tests on one scene built from scene text with the real wavelength
// table; the lamp suites also get per test a fresh solver with one worker, its sample buffer and
// a fixed stream of numbers for light-path starts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/instance.h"
#include "tests/korvel_core/reko/reko_path_scene.h"
#include "tests/korvel_core/reko/reko_scene_fixture.h"

namespace hl::korvel::testing {

/// A solver bound to a render scene and a wavelength table, its image 32 x 32.
class TableReko : public Reko {
public:
    TableReko(Scene& scene, const WavelengthSampler& table) : Reko(korvel_sdk::Node()) {
        coreScene = &scene;
        camera = scene.activeCamera;
        wavelengthTable = &table;
        imageWidth = imageHeight = 32;
    }
    void renderThread(ThreadImageOld&) override {}
};

/// The scene and the wavelength table of one suite, built once for all its tests.
class SceneSuite : public ::testing::Test {
protected:
    /// For the suite's SetUpTestSuite and TearDownTestSuite; the scene stays null when it
    /// cannot be built.
    static void buildSuite(const std::string& text, const char* name) {
        table = new WavelengthSampler();
        ColorMatchingTable cmf(2);
        table->build(cmf.entries.data, 0);
        scene = new RekoScene();
        if (!scene->build(text, name)) {
            delete scene;
            scene = nullptr;
        }
    }
    static void releaseSuite() {
        delete scene;
        scene = nullptr;
        delete table;
        table = nullptr;
    }

    static inline RekoScene* scene = nullptr;
    static inline WavelengthSampler* table = nullptr;
};

/// The path scene (tests/data/scene/reko_paths.ksa), read once for all the suite's tests.
class PathSceneSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scene = new reko_test::RenderScene("reko_paths.ksa"); }
    static void TearDownTestSuite() {
        delete scene;
        scene = nullptr;
    }

    static inline reko_test::RenderScene* scene = nullptr;
};

class LampSuite : public SceneSuite {
protected:
    void SetUp() override {
        ASSERT_NE(scene, nullptr);
        solver = std::make_unique<TableReko>(*scene->rs, *table);
        solver->createThreads(1);
        ASSERT_EQ(solver->pool.workerCount(), 1u);
        ASSERT_TRUE(solver->sampleBuffer.create(uint2{32, 32}, 1.0f, solver.get()));
        solver->sampleBuffer.clear();
        worker().sampler.firstBounceValue = 0.3;
        worker().sampler.firstBouncePair = {0.4, 0.6};
    }
    RekoThread& worker() { return solver->pool.worker(0); }
    static Instance* placed(const char* leaf) { return const_cast<Instance*>(scene->placed(leaf)); }
    /// The sum of Y over the sample buffer's pixels.
    double bufferY() const {
        const KsiOld& b = solver->sampleBuffer;
        double sum = 0;
        for (uint64_t i = 0; i < uint64_t(b.radiance.width) * b.radiance.height; ++i)
            sum += b.radiance.data[i].y;
        return sum;
    }
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * 0x1p-53;
    }
    /// The next light path's start values, then the start; false when it has no light path.
    bool startLight() {
        RekoThread& w = worker();
        w.sampler.lightSelection = next();
        for (double2& pair : w.sampler.lightPairs) pair = {next(), next()};
        return solver->startLightPath(w);
    }

    std::unique_ptr<TableReko> solver;
    uint64_t state = 0x853c49e6748fea9bull;
};

}  // namespace hl::korvel::testing
