/*
 * Checks how outputAsVec2dBuffer turns a node output into a view of double pairs: directly onto
 * the output's buffer when the elements already match, through the caller's storage when floats
 * must be widened, and as an empty view otherwise. The outputs come from a keBuffers node created
 * in the fixture's scene.
 */
#include "korvel/core/util/output_buffer.h"

#include <gtest/gtest.h>

#include "../runtime/log_capture.h"
#include "../support/value_nodes.h"

namespace hl::korvel {
namespace {

class OutputBuffer : public korvel_test::ValueNodes {};

TEST_F(OutputBuffer, ViewsAsPairsOfDoubles) {
    korvel_sdk::Node n = scene().createNode("keBuffers", "");
    ASSERT_FALSE(n.isNull());
    Vector<math::Vec2d> storage;

    // Already pairs of doubles: the buffer itself.
    hl::BufRef doubles = outputAsVec2dBuffer(n.output("doublePairs"), nullptr, storage);
    EXPECT_EQ(doubles.type, hl::DataType::Vec2d);
    ASSERT_EQ(doubles.count, 2u);
    // Index 3 counts doubles, not pairs, so it is the second component of the second pair.
    EXPECT_EQ(static_cast<const double*>(doubles.ptr)[3], 3.5);
    EXPECT_FALSE(doubles.takeOwnership);
    EXPECT_EQ(storage.size, 0u);

    // Pairs of floats are widened into the storage.
    hl::BufRef pairs = outputAsVec2dBuffer(n.output("floatPairs"), nullptr, storage);
    EXPECT_EQ(pairs.type, hl::DataType::Vec2d);
    ASSERT_EQ(pairs.count, 4u);
    // The view points into storage without owning it, so storage has to outlive the view.
    EXPECT_EQ(pairs.ptr, storage.data);
    EXPECT_EQ(storage[0].x, 1.0);
    EXPECT_EQ(storage[3].y, 8.0);
    EXPECT_FALSE(pairs.takeOwnership);
}

TEST_F(OutputBuffer, RefusesOtherElements) {
    korvel_sdk::Node n = scene().createNode("keBuffers", "");
    Vector<math::Vec2d> storage;
    for (const char* name : {"floats", "points"}) {
        // A fresh capture per name makes the message count below cover one refusal only.
        korvel_test::LogCapture log;
        const hl::BufRef view = outputAsVec2dBuffer(n.output(name), nullptr, storage);
        EXPECT_EQ(view.ptr, nullptr) << name;
        EXPECT_EQ(view.count, 0u) << name;
        ASSERT_EQ(log.messages().size(), 1u) << name;
        EXPECT_EQ(log.messages()[0].type, hl::LogType::Warning);
    }
    // An output without a buffer gives an empty view quietly.
    korvel_test::LogCapture log;
    EXPECT_EQ(outputAsVec2dBuffer(korvel_sdk::Output(), nullptr, storage).count, 0u);
    EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace hl::korvel
