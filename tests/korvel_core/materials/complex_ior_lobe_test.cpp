// A real complexIor node behind a conductor: the lobe takes gold's measured n and k, and the
// node's Eval hands its tables out without allocating.
#include <gtest/gtest.h>

#include "../support/allocation_counter.h"
#include "hl/bufref.h"
#include "korvel/core/materials/bsdf_msa.h"
#include "korvel_sdk/eval_ctx.h"
#include "material_fixture.h"

extern "C" bool complexIorEval(hl::korvel_sdk::EvalCtx* ctx, void* out);

namespace korvel_test {
namespace {

using hl::korvel::BsdfMSA;
using hl::korvel_sdk::Node;

class ComplexIorLobe : public MaterialFixture {};

TEST_F(ComplexIorLobe, AConductorReadsGoldsTables) {
    Node conductor = scene().createNode("conductor", "");
    Node gold = scene().createNode("complexIor", "");
    ASSERT_FALSE(conductor.isNull() || gold.isNull());
    ASSERT_TRUE(gold.nodePrep());
    ASSERT_TRUE(gold.output("outColor").connect(conductor.input("reflectance")));
    BsdfMSA msa;
    msa.setup(conductor, 3);
    const auto& ior = msa.microfacet.complexIor;
    ASSERT_TRUE(ior.hasData());
    // Gold: n falls from about 1.7 at 380 nm to about 0.15 at 725 nm while k rises; that is
    // what makes it yellow.
    EXPECT_GT(ior.nValues[0], 1.2f);
    EXPECT_LT(ior.nValues[255], 0.3f);
    EXPECT_LT(ior.kValues[0], ior.kValues[255]);
    EXPECT_GT(ior.kValues[255], 3.5f);
    EXPECT_FALSE(msa.microfacet.transmissive);
}

TEST_F(ComplexIorLobe, EvalAllocatesNothing) {
    if (!AllocationCounter::enabled()) GTEST_SKIP() << "sanitizer build: nothing is counted";
    Node gold = scene().createNode("complexIor", "");
    ASSERT_TRUE(gold.nodePrep());
    hl::korvel_sdk::EvalCtx ctx;
    hl::BufRef table;
    double mean = 0;
    hl::korvel_sdk::Rgba color;
    const auto* outIorN = gold.output("outIorN").impl();
    const auto* outValue = gold.output("outValue").impl();
    const auto* outColor = gold.output("outColor").impl();
    bool ok = true;
    AllocationCounter counter;
    for (int i = 0; i < 100; ++i) {
        ctx.setOutput(outIorN);
        ok = complexIorEval(&ctx, &table) && ok;
        ctx.setOutput(outValue);
        ok = complexIorEval(&ctx, &mean) && ok;
        ctx.setOutput(outColor);
        ok = complexIorEval(&ctx, &color) && ok;
    }
    const uint64_t allocations = counter.count();
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(table.count, 200u);
    EXPECT_NEAR(mean, 1.33053, 5e-6);
    EXPECT_EQ(color.g, 0.624);
}

}  // namespace
}  // namespace korvel_test
