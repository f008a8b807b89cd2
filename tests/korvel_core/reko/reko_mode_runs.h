#pragma once

// Whole legacy renders compared across modes: a render to its end, block sums of the sample
// buffer, the mean and error of repeated renders, and the agreement of several runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel::testing {

/// A solver that draws its samples from a given seed on one render thread: the random streams
/// belong to the render threads, so on one thread in a fixed order a render gives the same
/// buffer on every run, whatever the load or the sanitizer.
class SeededReko : public Reko {
public:
    SeededReko(korvel_sdk::Node pass, uint64_t seed) : Reko(std::move(pass)), seed_(seed) {}
    void prepareSampling() override {
        hostId = seed_;
        threadCount = 1;
        Reko::prepareSampling();
    }

private:
    uint64_t seed_;
};

/// Renders `rs` with `samples` per pixel in `mode` to the end, drawing from `seed`.
inline std::unique_ptr<Reko> renderToEnd(Scene& rs, const char* mode, uint32_t samples,
                                         uint64_t seed) {
    auto solver = std::make_unique<SeededReko>(rs.renderScene.beautyPass(), seed);
    solver->applySetting(SolverSetting("rekoMode", String(mode)));
    solver->settings.endingMode = 1;
    solver->settings.targetSamples = samples;
    solver->render(&rs, 0);
    // The render ends by its sample count alone; its driver thread ends with it.
    if (solver->thread.joinable()) solver->thread.join();
    EXPECT_TRUE(solver->hasEnded());
    EXPECT_FALSE(solver->failed);
    return solver;
}

/// The luminance sums and sample counts of a block of the sample buffer.
struct BlockSums {
    double y = 0;
    double samples = 0;
    double perSample() const { return samples > 0 ? y / samples : 0.0; }
};

/// The sums over the pixels [x0, x1) x [y0, y1).
inline BlockSums blockSums(const KsiOld& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    BlockSums s;
    for (uint32_t py = y0; py < y1; ++py)
        for (uint32_t px = x0; px < x1; ++px) {
            s.y += b.radiance.data[uint64_t(py) * b.radiance.width + px].y;
            s.samples += b.counts.data[uint64_t(py) * b.counts.width + px];
        }
    return s;
}

/// Luminance per sample of the pixels [x0, x1) x [y0, y1).
inline double blockLuminance(const KsiOld& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    return blockSums(b, x0, y0, x1, y1).perSample();
}

struct ModeEstimate {
    std::string mode;
    double mean = 0;
    double error = 0;  ///< standard error of the mean
};

/// The mean and standard error of `measure(sample buffer)` over `renders` renders in `mode`, the
/// renders drawing from the fixed seeds 1, 2, ...
template <class Measure>
ModeEstimate estimate(Scene& rs, const char* mode, uint32_t samples, int renders, Measure measure) {
    std::vector<double> v;
    for (int i = 0; i < renders; ++i)
        v.push_back(measure(renderToEnd(rs, mode, samples, uint64_t(i) + 1)->sampleBuffer));
    ModeEstimate e{mode};
    for (double x : v) e.mean += x;
    e.mean /= double(v.size());
    double ss = 0;
    for (double x : v) ss += (x - e.mean) * (x - e.mean);
    e.error = std::sqrt(ss / double(v.size() - 1) / double(v.size()));
    return e;
}

/// Every pair agrees within `sigmas` of their combined errors, or within `relative` of their
/// mean.
inline void expectModesAgree(const std::vector<ModeEstimate>& runs, double sigmas,
                             double relative) {
    for (size_t a = 0; a < runs.size(); ++a) {
        std::printf("%-6s %.6f +- %.6f\n", runs[a].mode.c_str(), runs[a].mean, runs[a].error);
        for (size_t b = a + 1; b < runs.size(); ++b) {
            const double sigma = std::hypot(runs[a].error, runs[b].error);
            const double mean = 0.5 * (runs[a].mean + runs[b].mean);
            EXPECT_LE(std::abs(runs[a].mean - runs[b].mean),
                      std::max(sigmas * sigma, relative * mean))
                << runs[a].mode << " " << runs[a].mean << " vs " << runs[b].mode << " "
                << runs[b].mean;
        }
    }
}

}  // namespace hl::korvel::testing
