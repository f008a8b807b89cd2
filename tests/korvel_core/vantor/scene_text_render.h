#pragma once

// The CPU solver rendering a render scene built from scene text (its "settings" and "beauty"
// nodes) on the calling test's behalf: the navigation levels, then production iterations.
#include <gtest/gtest.h>

#include <memory>

#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel::vantor::cpu::test {

class SceneTextRender {
public:
    ~SceneTextRender() {
        if (owner) owner->cpuSolver->renderThreadPool.release();
    }

    /// Renders `rs` (made from `sdk`) with `threads` threads through `iterations` production
    /// iterations; false (with a test failure) when the set-up fails.
    bool render(korvel_sdk::Scene& sdk, Scene& rs, uint32_t iterations, uint32_t threads = 2) {
        const korvel_sdk::Node settings = sdk.findNode("settings"), pass = sdk.findNode("beauty");
        if (settings.isNull() || pass.isNull()) {
            ADD_FAILURE() << "no settings or beauty pass";
            return false;
        }
        owner = std::make_unique<VantorCpuDummy>(false, settings, pass);
        owner->coreScene = &rs;
        owner->camera = rs.activeCamera;
        owner->scene = sdk;
        owner->threadCount = threads;
        Solver& s = solver();
        s.readSettings();
        const uint2 size = s.camera ? s.camera->sensor.resolution : uint2{0, 0};
        if (!s.setUpDevices() || !s.setUpRender() ||
            !s.samplingState.create(size, {0, 0}, size, 0, false, false, false)) {
            ADD_FAILURE() << "cannot set the CPU solver up";
            return false;
        }
        s.productionMode.reset(0);
        for (uint32_t level = 0; level < 5; ++level) {
            s.productionMode.iterations = level;
            if (!iterate(level == 0)) return false;
        }
        s.productionMode.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
        s.productionMode.iterations = 0;
        for (uint32_t i = 0; i < iterations; ++i)
            if (!iterate(false)) return false;
        return true;
    }

    /// The mean luminance of the pixels [x0, x1) x [y0, y1).
    double luminance(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const ImageFloat3& image = solver().xyzImage;
        double sum = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) sum += image.data[size_t(y) * image.width + x].y;
        return sum / (double(x1 - x0) * (y1 - y0));
    }

    Solver& solver() { return *owner->cpuSolver; }

private:
    bool iterate(bool first) {
        Solver& s = solver();
        s.resetPixelSupply(s.renderThreadPool.numThreads());
        if (first) {
            if (s.renderThreadPool.runLooping([&s](Thread& t) { s.threadWork(t); }, true))
                return true;
            ADD_FAILURE() << "the render threads did not start";
            return false;
        }
        s.renderThreadPool.startIteration();
        while (!s.renderThreadPool.waitFor(1)) {
        }
        return true;
    }

    std::unique_ptr<VantorCpuDummy> owner;
};

}  // namespace hl::korvel::vantor::cpu::test
