#include "korvel/core/runtime/engine_records.h"

#include <gtest/gtest.h>

#include "../support/value_nodes.h"

namespace hl::korvel {
namespace {

TEST(EngineRecords, BeautyPassOfEmptyScenes) {
    const korvel_sdk::Scene none(static_cast<korvel_sdk::interfaces::IScene*>(nullptr));
    EXPECT_TRUE(beautyPassOf(none).isNull());
    EXPECT_TRUE(beautyPassId(none).isEmpty());
    korvel_sdk::Scene fresh;
    EXPECT_TRUE(beautyPassId(fresh).isEmpty());
}

PendingImage imageOf(uint32_t width, int regionX) {
    PendingImage p;
    EXPECT_TRUE(p.rgba8.create({width, 1}));
    EXPECT_TRUE(p.rgbf.create({width, 2}));
    p.region.x = regionX;
    return p;
}

TEST(EngineRecords, PendingImagesMoveWithoutCopyingPixels) {
    PendingImageMap map;
    // Names whose hashes share a bucket keep their order when one leaves.
    const String first = "beauty";
    String second, third;
    for (int i = 0; third.isEmpty(); ++i) {
        const String name = String::format("pass%d", i);
        if ((PendingImageMap::hashOf(name) & 0xff) != (PendingImageMap::hashOf(first) & 0xff)) {
            continue;
        }
        (second.isEmpty() ? second : third) = name;
    }
    map.set(first, imageOf(4, 1));
    map.set(second, imageOf(5, 2));
    map.set(third, imageOf(6, 3));
    const Rgba8* thirdPixels = map.find(third)->value.rgba8.data;

    std::optional<PendingImageMap::Entry> taken = map.extract(second);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->key, second);
    EXPECT_EQ(taken->value.rgba8.width, 5u);
    EXPECT_EQ(taken->value.rgbf.count, 10u);
    EXPECT_EQ(taken->value.region.x, 2);
    EXPECT_FALSE(map.extract(second).has_value());

    const auto& bucket = map.bucket(PendingImageMap::hashOf(first) & 0xff);
    ASSERT_EQ(bucket.size(), 2u);
    EXPECT_EQ(bucket[0].key, first);
    EXPECT_EQ(bucket[1].key, third);
    EXPECT_EQ(bucket[1].value.rgba8.data, thirdPixels);  // moved up, not copied
    EXPECT_EQ(bucket[1].value.region.x, 3);

    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.bucket(PendingImageMap::hashOf(first) & 0xff).capacity(), 0u);
}

class EngineChangeQueue : public korvel_test::ValueNodes {};

TEST_F(EngineChangeQueue, KeepsOneEditPerInputWithTheNewestValueAtTheOlderPlace) {
    korvel_sdk::Node node = scene().createNode("keValue", "");
    const korvel_sdk::Input value = node.input("value");
    ASSERT_FALSE(value.isNull());
    const auto edit = [&](int32_t kind, int64_t elements) {
        EngineChange c(kind, node, value);
        c.parentElements = elements;  // tells the records apart
        return c;
    };
    EngineChangeList queue;
    EXPECT_FALSE(pushChange(queue, edit(EngineChange::InputChanged, 1)));
    EXPECT_FALSE(pushChange(queue, edit(EngineChange::InputConnected, 2)));
    EXPECT_FALSE(pushChange(queue, EngineChange(EngineChange::NodeAdded, node, {})));
    // A second edit of the input takes the first one's place; other kinds always queue.
    EXPECT_TRUE(pushChange(queue, edit(EngineChange::InputChanged, 3)));
    EXPECT_FALSE(pushChange(queue, edit(EngineChange::InputConnected, 4)));
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue[0].kind, EngineChange::InputChanged);
    EXPECT_EQ(queue[0].parentElements, 3);
    EXPECT_EQ(queue[1].parentElements, 2);
    EXPECT_EQ(queue[2].kind, EngineChange::NodeAdded);
    EXPECT_EQ(queue[3].parentElements, 4);
}

// An edit after a node's removal stays after it: a node set in place of a removed one of the
// same name (as an exporter re-creates a light) must not meet the old node, which the removal
// would then take away. Edits after the removal are kept one per input again.
TEST_F(EngineChangeQueue, AnEditIsNotMovedBeforeANodeRemoval) {
    korvel_sdk::Node node = scene().createNode("keValue", "");
    const korvel_sdk::Input value = node.input("value");
    ASSERT_FALSE(value.isNull());
    const auto edit = [&](int64_t elements) {
        EngineChange c(EngineChange::InputChanged, node, value);
        c.parentElements = elements;
        return c;
    };
    EngineChangeList queue;
    EXPECT_FALSE(pushChange(queue, edit(1)));
    EXPECT_FALSE(pushChange(queue, EngineChange(EngineChange::NodeRemoved, node, {})));
    EXPECT_FALSE(pushChange(queue, edit(2)));
    EXPECT_TRUE(pushChange(queue, edit(3)));
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].parentElements, 1);
    EXPECT_EQ(queue[1].kind, EngineChange::NodeRemoved);
    EXPECT_EQ(queue[2].parentElements, 3);
}

}  // namespace
}  // namespace hl::korvel
