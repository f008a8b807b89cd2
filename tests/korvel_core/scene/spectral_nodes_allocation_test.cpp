// The Evals of the spectral nodes and the grating filter run per shading point or per image
// step: none may allocate.
#include <gtest/gtest.h>

#include "../support/allocation_counter.h"
#include "../support/value_nodes.h"
#include "korvel_sdk/eval_ctx.h"

extern "C" {
bool spdEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
bool spectrumEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
bool temperatureEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
bool gratingFilterEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
}

namespace korvel_test {
namespace {

using hl::korvel_sdk::EvalCtx;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Rgba;
using EvalFn = bool (*)(EvalCtx*, void*);

class SpectralNodesAllocation : public ValueNodes {};

TEST_F(SpectralNodesAllocation, EvalsAllocateNothing) {
    if (!AllocationCounter::enabled()) GTEST_SKIP() << "allocations are the sanitizer's";
    Node spd = scene().createNode("spd", "");
    ASSERT_TRUE(spd.input("type").setString("data"));
    ASSERT_TRUE(spd.input("data").setString("400 1\n500 2\n600 3"));
    Node spectrum = scene().createNode("spectrum", "");
    const hl::math::Vec2d points[3] = {{400, 1}, {500, 2}, {600, 3}};
    ASSERT_TRUE(spectrum.input("points").setBuffer(
        hl::BufRef{const_cast<hl::math::Vec2d*>(points), hl::DataType::Vec2d, 3, 0, 0, false}));
    Node constant = scene().createNode("temperature", "");
    Node connected = scene().createNode("temperature", "");
    connectValue(connected.input("value"), {4200, 0, 0, 1}, "outR");
    Node grating = scene().createNode("gratingFilter", "");
    ASSERT_TRUE(grating.input("resolution").setUInt(1024));
    for (Node* n : {&spd, &spectrum, &constant, &connected, &grating}) ASSERT_TRUE(n->nodePrep());

    const struct {
        EvalFn fn;
        const Node* node;
        const char* output;
        bool buffer;
    } calls[] = {
        {spdEval, &spd, "outSpectrum", true},
        {spdEval, &spd, "outColor", false},
        {spectrumEval, &spectrum, "outPoints", true},
        {spectrumEval, &spectrum, "outColor", false},
        {temperatureEval, &constant, "outSpectrum", true},
        {temperatureEval, &constant, "outColor", false},
        {temperatureEval, &connected, "outColor", false},
        {gratingFilterEval, &grating, "outBuffer", true},
    };
    EvalCtx ctx[8];
    for (size_t i = 0; i < 8; ++i) {
        ctx[i].setOutput(calls[i].node->output(calls[i].output).impl());
        ctx[i].setData(calls[i].node->data());
    }
    uint64_t answered = 0;
    AllocationCounter counter;
    for (int round = 0; round < 100; ++round) {
        for (size_t i = 0; i < 8; ++i) {
            hl::BufRef b;
            Rgba c;
            void* out = calls[i].buffer ? static_cast<void*>(&b) : static_cast<void*>(&c);
            answered += calls[i].fn(&ctx[i], out) && (calls[i].buffer ? b.count > 0 : c.a == 1);
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(answered, 800u);
}

}  // namespace
}  // namespace korvel_test
