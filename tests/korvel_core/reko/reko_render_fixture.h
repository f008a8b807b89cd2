#pragma once

// A legacy solver ready to render passes on a scene made from text: wavelength table, sampler
// table, guiding buffers, sample buffer and workers, as a render sets them up before its
// first pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/scene.h"
#include "tests/korvel_core/reko/reko_scene_fixture.h"

namespace hl::korvel::testing {

class RekoRender {
public:
    /// Builds `text` (named `name`) and a solver in `mode` with `threads` workers; false (with
    /// a test failure) when a step fails.
    bool build(const std::string& text, const std::string& name, uint32_t mode,
               uint32_t threads = 1) {
        if (!scene.build(text, name)) return false;
        camera = scene.rs->activeCamera;
        if (!camera) {
            ADD_FAILURE() << "no camera";
            return false;
        }
        return makeSolver(mode, threads);
    }

    /// A new solver on the built scene (the previous one is gone).
    bool makeSolver(uint32_t mode, uint32_t threads) {
        solver = std::make_unique<Reko>(korvel_sdk::Node());
        solver->mode = mode;
        solver->coreScene = scene.rs;
        solver->camera = camera;
        if (table.sets.size == 0) {
            ColorMatchingTable matching(2);
            table.build(matching.entries.data, 0);
        }
        solver->wavelengthTable = &table;
        solver->prepareSampling();
        solver->createThreads(threads);
        const uint2 size = camera->sensor.resolution;
        if (solver->failed || solver->pool.workerCount() != threads ||
            !solver->sampleBuffer.create(size, 0.75f, nullptr)) {
            ADD_FAILURE() << "cannot set the solver up";
            return false;
        }
        return true;
    }

    RekoThread& worker(uint32_t i = 0) { return solver->pool.worker(i); }

    /// Renders one pass of the image on the calling thread with worker 0 over the whole image.
    void renderPass() {
        solver->pool.restoreBands(solver->passCounter);
        RekoThread& w = worker();
        w.startX = w.cursorX = 0;
        w.startY = w.cursorY = 0;
        w.endX = w.bandWidth = camera->sensor.resolution.x;
        w.endY = w.bandHeight = camera->sensor.resolution.y;
        w.passesLeft = 1;
        solver->renderThread(w);
        ++solver->passCounter;
    }

    /// Renders the single pixel (x, y) once on the calling thread with worker 0.
    void renderPixel(uint32_t x, uint32_t y) {
        RekoThread& w = worker();
        w.startX = w.cursorX = x;
        w.startY = w.cursorY = y;
        w.endX = x + 1;
        w.endY = y + 1;
        w.bandWidth = w.bandHeight = 1;
        w.passesLeft = 1;
        solver->renderThread(w);
    }

    uint32_t& count(uint32_t x, uint32_t y) {
        KsiOld& b = solver->sampleBuffer;
        return b.counts.data[x + uint64_t(y) * b.counts.width];
    }
    float3& sum(uint32_t x, uint32_t y) {
        KsiOld& b = solver->sampleBuffer;
        return b.radiance.data[x + uint64_t(y) * b.radiance.width];
    }

    RekoScene scene;
    Camera* camera = nullptr;
    WavelengthSampler table;
    std::unique_ptr<Reko> solver;
};

/// A camera at the origin looking along +Y (32 x 32 pixels) at a square emitter 4 wide at
/// y = 10 in the middle of the view, before a grey wall 16 wide at y = 20 whose sides leave the
/// left and right edges of the image open to nothing.
inline std::string lampAndWallScene(const std::string& lensExtra = "") {
    std::string s = RekoScene::header();
    if (!lensExtra.empty()) s.insert(s.find("sensor sensor:"), lensExtra);
    s += "emitter glow:\n  .energy = 100f;\nlambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    // Planes face -Y, toward the camera.
    s += "plane lamp:\n  .sizeX = 4f;\n  .sizeY = 4f;\n"
         "xform lampXform:\n  .material = glow;\n"
         "  .steps[0].xform = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 0 10 0 1);\n"
         "  .children[*] = lamp;\n";
    s += "plane wall:\n  .sizeX = 16f;\n  .sizeY = 40f;\n"
         "xform wallXform:\n  .material = grey;\n"
         "  .steps[0].xform = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 0 20 0 1);\n"
         "  .children[*] = wall;\n";
    return s +
           "xform world:\n  .children[*] = camXform;\n  .children[*] = lampXform;\n"
           "  .children[*] = wallXform;\nsettings settings:\n  .camera = cam;\n";
}

}  // namespace hl::korvel::testing
