// randomNumber, decimalTime and impactInfo.
#include <algorithm>
#include <thread>
#include <vector>

#include "hl/random.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

// Makes prepared randomNumber nodes, draws from them, and computes apart from the node what a
// given seed must yield.
class RandomTimeNodes : public NodeLibTest {
protected:
    ks::Node random(int64_t seed, double mean, double deviation) {
        ks::Node n = make("randomNumber", "");
        EXPECT_TRUE(n.input("seed").setInt(seed));
        EXPECT_TRUE(n.input("mean").setReal(mean));
        EXPECT_TRUE(n.input("deviation").setReal(deviation));
        EXPECT_TRUE(n.nodePrep());
        return n;
    }
    // The hash matters for negative seeds alone. The start value -1 lies outside the 0 to 1 range
    // most tests use, so an output left unwritten would be noticed.
    static double draw(const ks::Node& n, uint64_t hash = 0) {
        ks::EvalCtx ctx;
        ctx.hashValue = hash;
        double v = -1;
        EXPECT_TRUE(eval(randomNumberEval, n, "outValue", &v, &ctx));
        return v;
    }
    // One fresh generator per draw, one uniform u, then a blend between the two ends: mean 0.5,
    // deviation 0.5 and u = 0.3 give 0.7 * 0 + 0.3 * 1 = 0.3. The results are compared exactly, so
    // rewriting the formula could break the tests by a rounding step.
    static double expected(uint64_t seed, double mean, double deviation) {
        hl::PcgRng rng(seed);
        const double u = rng.uniformDouble();
        return (1 - u) * (mean - deviation) + u * (mean + deviation);
    }
};

TEST_F(RandomTimeNodes, SeedsWalkUpFromTheSeedAndRestartAtPrep) {
    ks::Node n = random(5, 0.5, 0.5);
    EXPECT_EQ(draw(n), expected(5, 0.5, 0.5));
    EXPECT_EQ(draw(n), expected(6, 0.5, 0.5));
    EXPECT_EQ(draw(n), expected(7, 0.5, 0.5));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(draw(n), expected(5, 0.5, 0.5));
    // Another output still takes a seed.
    ks::Node other = make("number", "");
    ks::EvalCtx ctx;
    ctx.setOutput(other.output("outValue").impl());
    ctx.setData(n.data());
    double v = 0;
    EXPECT_FALSE(randomNumberEval(&ctx, &v));
    // Prep put the counter at 5, the draw moved it to 6 and the refused call to 7.
    EXPECT_EQ(record<kn::RandomNumberNodeInfo>(n).nextSeed.load(), 7);

    ks::Node flat = random(3, 0.25, 0);
    EXPECT_EQ(draw(flat), 0.25);  // deviation 0 gives the mean
    // A negative deviation swaps the ends, here 1 and 0, so the draw is 1 - u and still lies in
    // the range.
    ks::Node swapped = random(9, 0.5, -0.5);
    EXPECT_EQ(draw(swapped), expected(9, 0.5, -0.5));
    EXPECT_GE(draw(swapped), 0.0);
}

// A negative seed draws once per shaded instance: the context's hash decides.
TEST_F(RandomTimeNodes, NegativeSeedGivesOneValuePerInstance) {
    ks::Node n = random(-1, 0.5, 0.5);
    const double a = draw(n, 1234), b = draw(n, 1234), c = draw(n, 99);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, expected(1234, 0.5, 0.5));
    EXPECT_EQ(c, expected(99, 0.5, 0.5));
    EXPECT_NE(a, c);
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 1.0);
    // Still 0 after three draws: with a negative seed the counter is left alone.
    EXPECT_EQ(record<kn::RandomNumberNodeInfo>(n).nextSeed.load(), 0);  // stored as 0
}

// Sixteen threads drawing at once consume each seed exactly once.
TEST_F(RandomTimeNodes, ConcurrentDrawsTakeEverySeedOnce) {
    ks::Node n = random(0, 0.5, 0.5);
    constexpr int kThreads = 16, kDraws = 2000;
    const auto* r = &record<kn::RandomNumberNodeInfo>(n);
    std::vector<std::vector<double>> seen(kThreads);
    std::vector<std::thread> threads;
    const ks::interfaces::IOutput* out = n.output("outValue").impl();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ks::EvalCtx ctx;
            ctx.setOutput(out);
            for (int k = 0; k < kDraws; ++k) {
                double v;
                // Each thread appends to its own vector, and the outer one was sized before the
                // threads started, so no lock is needed.
                if (randomNumberEval(&ctx, &v)) seen[t].push_back(v);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<double> all;
    for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::vector<double> want;
    // 16 threads with 2000 draws use the seeds 0 to 31999, and the counter ends at 32000.
    for (int s = 0; s < kThreads * kDraws; ++s) want.push_back(expected(uint64_t(s), 0.5, 0.5));
    // Which thread gets which seed is open, so both lists are sorted first; a seed used twice or
    // skipped then makes them differ.
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);  // no duplicates, no gaps
    EXPECT_EQ(r->nextSeed.load(), kThreads * kDraws);
}

TEST_F(RandomTimeNodes, DecimalTime) {
    struct Row {
        double t;
        uint64_t h, m, s;
    };
    // Fractions are cut, not rounded: 0.999 of an hour is 3596.4 seconds, giving 59:56. The double
    // nearest to 12.1 lies just below it, so the seconds come to 359.99... and give 5:59 instead
    // of 6:00. 24 does not wrap to 0, and times below 0 give 0 for all three outputs.
    for (const Row& r :
         {Row{12, 12, 0, 0}, Row{12.5, 12, 30, 0}, Row{6.75, 6, 45, 0}, Row{24, 24, 0, 0},
          Row{23.999, 23, 59, 56}, Row{12.1, 12, 5, 59}, Row{-0.5, 0, 0, 0}, Row{-7.25, 0, 0, 0}}) {
        SCOPED_TRACE(r.t);
        ks::Node n = make("decimalTime", "");
        // Below 0 only through a connection: the input's own range stops at 0.
        ks::Node source = make("number", "");
        ASSERT_TRUE(source.input("value").setReal(r.t));
        // The source has limits of its own; this one is lowered so that rows down to -7.25 lie
        // within them.
        ASSERT_TRUE(source.input("min").setReal(-100));
        ASSERT_TRUE(source.nodePrep());
        ASSERT_TRUE(source.output("outValue").connect(n.input("time")));
        ASSERT_TRUE(n.nodePrep());
        // No row expects 99, so an output that was not written would show.
        uint64_t h = 99, m = 99, s = 99;
        ASSERT_TRUE(eval(decimalTimeEval, n, "outHour", &h));
        ASSERT_TRUE(eval(decimalTimeEval, n, "outMinute", &m));
        ASSERT_TRUE(eval(decimalTimeEval, n, "outSecond", &s));
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(m, r.m);
        EXPECT_EQ(s, r.s);
    }
}

TEST_F(RandomTimeNodes, ImpactInfoCopiesTheContext) {
    ks::Node n = scene.findNode("impactInfo");
    // The scene may already hold a node of this name, so one is made just when the lookup finds
    // none.
    if (n.isNull()) n = make("impactInfo", "impactInfo");
    ASSERT_TRUE(n.nodePrep());
    ks::EvalCtx ctx;
    ks::Mat3 m;
    ASSERT_TRUE(eval(impactInfoEval, n, "tangentFrame", &m, &ctx));
    // A context whose frame nobody has set gives the identity.
    EXPECT_EQ(m, ks::Mat3::identity());
    ctx.setBbox({{-1, -2, -3}, {1, 2, 3}});
    ks::Pos3 lo;
    ASSERT_TRUE(eval(impactInfoEval, n, "bboxMin", &lo, &ctx));
    EXPECT_EQ(lo, (ks::Pos3{-1, -2, -3}));
    EXPECT_FALSE(eval(impactInfoEval, n, "bboxMax", static_cast<ks::Pos3*>(nullptr), &ctx));
    // Has to exist before the call below, whose message it collects.
    LogCapture log;
    EXPECT_FALSE(impactInfoPrep(n.impl(), nullptr));
    EXPECT_NE(log.text().find("Null data passed to getNodeInfo."), std::string::npos);
}

}  // namespace
}  // namespace korvel_test
