// Shading runs on every render thread for every hit: nothing in it may allocate.
#include <gtest/gtest.h>

#include "../support/allocation_counter.h"
#include "korvel/core/scene/eval_record.h"
#include "material_fixture.h"

namespace hl::korvel {
namespace {

class ShadingAllocation : public korvel_test::MaterialFixture {};

TEST_F(ShadingAllocation, SetupSampleEvaluateAndEvaluators) {
    if (!korvel_test::AllocationCounter::enabled()) {
        GTEST_SKIP() << "allocations are the sanitizer's";
    }
    korvel_sdk::Node n = scene().createNode("lambert", "");
    connectValue(n.input("reflectance"), {0.2, 0.4, 0.6, 1});
    // Only the red channel feeds opacity, so the factor read back in the loop is 0.5.
    connectValue(n.input("opacity"), {0.5, 0, 0, 1}, "outR");
    MaterialLambert lambert(n);
    lambert.prepare();
    MaterialShadow shadow;
    MaterialBoolean boolean((korvel_sdk::Node()));
    // First calls outside the count, so one-time set-up does not count.
    ASSERT_TRUE(setup(lambert, {0, 0.6f, 0.8f}));

    const korvel_sdk::Input opacity = n.input("opacity");
    const korvel_sdk::Input reflectance = n.input("reflectance");

    // Counting covers everything from here to the check after the loop, so node creation,
    // prepare() and the input lookups above must stay ahead of it.
    korvel_test::AllocationCounter counter;
    uint64_t contributions = 0;
    for (int i = 0; i < 100; ++i) {
        for (const Material* m :
             {static_cast<const Material*>(&lambert), static_cast<const Material*>(&shadow),
              static_cast<const Material*>(&boolean)}) {
            // The point is shared by all three materials, so it is reset before each set-up.
            resetPoint();
            ASSERT_TRUE(setup(*m, {0, 0.6f, 0.8f}));
            ScatterSample sample;
            m->sample(sample, rng, sp());
            MaterialEvaluate list;
            m->evaluate(list, sp(), {0.3f, 0.0f, 0.9539392f}, {0, 0, 1});
            // Summing the entries proves that evaluate() did real work, so a zero allocation count
            // is not the result of idle calls. MaterialBoolean, built on an empty node, adds none:
            // 100 rounds x 2 = 200.
            contributions += list.numContributions();
            BidirEvaluate bidir;
            m->evaluateBidirectional(bidir, {0.3, 0.0, 0.9539392}, {0, 0, 1}, sp());
        }
        // One record serves both inputs in turn; the evaluators read whichever was bound last.
        bindEvalInput(record, opacity);
        EXPECT_EQ(evalFactor(record), 0.5f);
        bindEvalInput(record, reflectance);
        EXPECT_FLOAT_EQ(evalRgb(record).y, 0.4f);
        EXPECT_FLOAT_EQ(evalVec3(record).z, 0.6f);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(contributions, 200u);  // Lambert and shadow each answer once per call
}

}  // namespace
}  // namespace hl::korvel
