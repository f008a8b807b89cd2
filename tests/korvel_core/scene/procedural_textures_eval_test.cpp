// The procedural textures' Evals allocate nothing, and give the same results on every thread
// and in every run.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "../../support/procedural_texture_graphs.h"
#include "../support/allocation_counter.h"

namespace korvel_test {
namespace {

constexpr int kPoints = 10000;

using Graphs = ProceduralTextureGraphs;

// Four doubles per point, from point `begin` on in steps of `step`; -1234 marks a false.
void evaluate(const Graphs::Case& c, std::vector<double>& out, int begin, int step) {
    for (int k = begin; k < kPoints; k += step) {
        hl::math::VecT<2, float> uv;
        hl::korvel_sdk::EvalCtx ctx = Graphs::point(c, k, &uv);
        double* slot = &out[size_t(k) * 4];
        if (!c.eval(&ctx, slot)) slot[0] = -1234;
    }
}

TEST(ProceduralTextureEvals, AllocateNothing) {
    if (!AllocationCounter::enabled()) GTEST_SKIP() << "allocations are not counted here";
    Graphs g;
    for (const Graphs::Case& c : g.cases) {
        std::vector<double> out(size_t(kPoints) * 4);
        evaluate(c, out, 0, 1);  // warm
        AllocationCounter counter;
        evaluate(c, out, 0, 1);
        EXPECT_EQ(counter.count(), 0u) << c.what;
    }
}

TEST(ProceduralTextureEvals, SixteenThreadsGiveTheResultsOfOne) {
    Graphs g;
    for (const Graphs::Case& c : g.cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> one(size_t(kPoints) * 4, 0), again(one);
        std::vector<std::vector<double>> many(16, one);
        evaluate(c, one, 0, 1);
        evaluate(c, again, 0, 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t)
            threads.emplace_back([&, t] { evaluate(c, many[size_t(t)], 0, 1); });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(std::memcmp(one.data(), again.data(), one.size() * sizeof(double)), 0);
        for (int t = 0; t < 16; ++t) {
            EXPECT_EQ(std::memcmp(one.data(), many[size_t(t)].data(), one.size() * sizeof(double)),
                      0)
                << "thread " << t;
        }
        // Every point answered, and the sweep is not one constant.
        int failed = 0, distinct = 0;
        for (int k = 0; k < kPoints; ++k) {
            failed += one[size_t(k) * 4] == -1234;
            distinct += k > 0 && one[size_t(k) * 4] != one[size_t(k - 1) * 4];
        }
        EXPECT_EQ(failed, 0);
        EXPECT_GT(distinct, 0);
    }
}

}  // namespace
}  // namespace korvel_test
