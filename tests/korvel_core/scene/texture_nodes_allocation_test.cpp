// The Evals of the texture and colour nodes that run at every shading point allocate nothing.
#include <gtest/gtest.h>

#include "../../support/texture_node_graphs.h"
#include "../support/allocation_counter.h"

namespace korvel_test {
namespace {

TEST(TextureNodeAllocations, EvalsAllocateNothing) {
    if (!AllocationCounter::enabled()) GTEST_SKIP() << "allocations are not counted here";
    TextureNodeGraphs g;
    const struct {
        const char* what;
        bool (*eval)(hl::korvel_sdk::EvalCtx*, void*);
        const hl::korvel_sdk::Node& node;
        const char* output;
    } rows[] = {
        {"texform", texformEval, g.texform, "outUV"},
        {"texform mirrored", texformEval, g.mirrored, "outUV"},
        {"colorBlend, four layers", colorBlendEval, g.blend, "outColor"},
        {"colorRamp", colorRampEval, g.ramp, "outColor"},
        {"rgbXform", rgbXformEval, g.xform, "outColor"},
        {"rgbXform, connected adjustments", rgbXformEval, g.xformConnected, "outColor"},
    };
    for (const auto& row : rows) {
        hl::korvel_sdk::EvalCtx ctx = g.context(row.node, row.output);
        double out[4] = {};
        ASSERT_TRUE(row.eval(&ctx, out)) << row.what;
        AllocationCounter counter;
        bool ok = true;
        for (int k = 0; k < 10000; ++k) ok = row.eval(&ctx, out) && ok;
        EXPECT_EQ(counter.count(), 0u) << row.what;
        EXPECT_TRUE(ok) << row.what;
    }
}

}  // namespace
}  // namespace korvel_test
