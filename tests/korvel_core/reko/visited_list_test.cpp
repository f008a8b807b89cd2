#include "korvel/core/reko/visited_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "korvel/core/materials/material.h"
#include "korvel/core/reko/connection_state.h"
#include "korvel/core/reko/path_records.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel::reko {
namespace {

// A material that only carries a priority.
class RankedMaterial : public Material {
public:
    explicit RankedMaterial(int32_t p) : Material(korvel_sdk::Node()) { priority = p; }
    void prepare() override {}
};

class VisitedListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scene's reserved slots are empty; the scene owns what is placed.
        for (uint64_t i = 0; i < 14; ++i) {
            Instance** slot =
                i < scene.instances.size ? &scene.instances[i] : scene.instances.push_back();
            ASSERT_EQ(*slot == nullptr || i >= 10, true);
            *slot = new Instance();
            (*slot)->id = static_cast<uint32_t>(i);
        }
    }
    const Instance& inst(int i) { return *scene.instances[i]; }

    Scene scene;
    RankedMaterial water{1}, glass{5}, air{10};
    VisitedList list;
};

TEST_F(VisitedListTest, ToggleAndChains) {
    list.toggle(&inst(10), &water);
    list.toggle(&inst(11), &glass);
    list.toggle(&inst(12), &air);
    ASSERT_EQ(list.entries.size, 3u);
    list.toggle(&inst(10), &water);  // the last entry takes its place
    ASSERT_EQ(list.entries.size, 2u);
    EXPECT_EQ(list.entries[0].instance, &inst(12));
    EXPECT_EQ(list.entries[1].instance, &inst(11));
    list.toggle(&inst(11), &water);  // another pair of the same instance
    EXPECT_EQ(list.entries.size, 3u);

    Vertex a, b;
    a.instance = &inst(12);
    a.material = &air;
    a.deferredNext = &b;
    b.instance = &inst(13);
    b.material = &glass;
    list.toggleChain(&a);
    ASSERT_EQ(list.entries.size, 3u);
    EXPECT_EQ(list.entries[2].instance, &inst(13));
}

TEST_F(VisitedListTest, CheckTable) {
    MediumRecord outside;
    Spectral8 outsideEta = Spectral8::splat(1.0f);
    outside.interior = &outsideEta;
    const struct {
        const char* what;
        int32_t current;
        const Material* hit;
        uint32_t hitInstance;
        bool listed;  // water on instance 12 around the marker
        bool real;
        const Material* shades;
        uint32_t entry;
        bool outsideOwner;
    } cases[] = {
        // Inside water, the glass boundary is overridden and toggled.
        {"outranked", 1, &glass, 11, false, false, nullptr, kNone, false},
        {"outranks", 5, &water, 11, false, true, &water, kNone, false},
        {"equal", 5, &glass, 11, false, true, &glass, kNone, false},
        // Leaving the innermost medium, the marker.
        {"leave, empty list", 1, &glass, 10, false, true, &glass, kNone, true},
        {"leave into water", 1, &glass, 10, true, true, &water, 0, false},
    };
    for (const auto& c : cases) {
        VisitedList l;
        l.marker = 10;
        if (c.listed) {
            l.append(&inst(13), &air);
            l.append(&inst(12), &water);
        }
        VisitedList::Query q;
        q.material = c.hit;
        q.priority = c.current;
        q.baseInterior = outside.interior;
        q.baseEta = &outsideEta;
        EXPECT_EQ(l.check(q, inst(c.hitInstance)), c.real) << c.what;
        if (!c.real) {
            ASSERT_EQ(l.entries.size, 1u) << c.what;
            EXPECT_EQ(l.entries[0].instance, &inst(c.hitInstance));
            EXPECT_EQ(l.entries[0].material, c.hit);
            continue;
        }
        EXPECT_EQ(q.material, c.shades) << c.what;
        EXPECT_EQ(q.index, c.listed ? 1u : c.entry) << c.what;
        EXPECT_EQ(q.exitInterior, c.outsideOwner ? &outsideEta : nullptr) << c.what;
        EXPECT_EQ(q.exitEta, c.outsideOwner ? &outsideEta : nullptr) << c.what;
    }
    // An overridden boundary already listed is removed again (the path has left it).
    VisitedList l;
    l.marker = 10;
    l.append(&inst(11), &glass);
    VisitedList::Query q;
    q.material = &glass;
    q.priority = 1;
    EXPECT_FALSE(l.check(q, inst(11)));
    EXPECT_EQ(l.entries.size, 0u);
}

TEST_F(VisitedListTest, UpdateTable) {
    MediumRecord base, inWater;
    inWater.material = &water;
    Spectral8 waterEta = Spectral8::splat(1.33f);
    inWater.interior = &waterEta;
    RankedMaterial emitterLike{0};
    emitterLike.flags |= VisitedList::kStaysOut;
    MediumRecord inEmitter;
    Spectral8 emitterEta = Spectral8::splat(1.0f);
    inEmitter.material = &emitterLike;
    inEmitter.interior = &emitterEta;

    // Matched to an entry: the entry becomes the marker again.
    list.append(&inst(12), &water);
    list.marker = 10;
    EXPECT_EQ(list.update(scene, &inWater, &base, 0, 10, nullptr), nullptr);
    EXPECT_EQ(list.marker, 12u);
    EXPECT_EQ(list.entries.size, 0u);
    // Leaving the marker's medium with an empty list: the base record.
    EXPECT_EQ(list.update(scene, &inWater, &base, kNone, 12, nullptr), &base);
    EXPECT_EQ(list.marker, kNone);
    // Entering from outside: the hit instance becomes the marker, nothing listed.
    EXPECT_EQ(list.update(scene, &base, &base, kNone, 11, &waterEta), nullptr);
    EXPECT_EQ(list.marker, 11u);
    EXPECT_EQ(list.entries.size, 0u);
    // Entering without outranking: the interior change is the current medium's own.
    EXPECT_EQ(list.update(scene, &inWater, &base, kNone, 13, &waterEta), &inWater);
    EXPECT_EQ(list.marker, 11u);
    // Entering a new medium: the current one is listed around it.
    EXPECT_EQ(list.update(scene, &inWater, &base, kNone, 13, nullptr), nullptr);
    EXPECT_EQ(list.marker, 13u);
    ASSERT_EQ(list.entries.size, 1u);
    EXPECT_EQ(list.entries[0].instance, &inst(11));
    EXPECT_EQ(list.entries[0].material, &water);
    // A medium that stays out of the list is not listed.
    EXPECT_EQ(list.update(scene, &inEmitter, &base, kNone, 10, nullptr), nullptr);
    EXPECT_EQ(list.entries.size, 1u);
    EXPECT_EQ(list.marker, 10u);
}

TEST_F(VisitedListTest, ConnectionMediumAndCopies) {
    MediumRecord base, current;
    Spectral8 eta = Spectral8::splat(1.5f), other = Spectral8::splat(1.2f);
    current.interior = &eta;
    list.marker = 11;
    EXPECT_EQ(list.connectionMedium(0, 11, &eta, &current, &base), nullptr);
    EXPECT_EQ(list.connectionMedium(kNone, 11, &eta, &current, &base), &base);
    EXPECT_EQ(list.connectionMedium(kNone, 12, &eta, &current, &base), &current);
    EXPECT_EQ(list.connectionMedium(kNone, 12, &other, &current, &base), nullptr);

    for (int i = 0; i < 40; ++i) list.append(&inst(i % 14), &glass);
    VisitedList copy;
    ASSERT_TRUE(copy.assign(list));
    EXPECT_EQ(copy.entries.size, 40u);
    EXPECT_EQ(copy.marker, 11u);
    EXPECT_EQ(copy.entries[39].instance, &inst(39 % 14));
    const VisitedEntry* storage = copy.entries.data;
    list.entries.size = 3;
    ASSERT_TRUE(copy.assign(list));  // a smaller copy keeps its storage
    EXPECT_EQ(copy.entries.data, storage);
    EXPECT_EQ(copy.entries.size, 3u);

    // A shadow segment's state: its own copy of the list and room for 512 crossings.
    auto state = std::make_unique<ConnectionState>();
    state->throughput = Spectral8::splat(0.25f);
    ASSERT_TRUE(state->begin(list, &base));
    EXPECT_EQ(state->throughput[7], 1.0f);
    EXPECT_EQ(state->baseRecord, &base);
    EXPECT_EQ(state->visited.entries.size, 3u);
    EXPECT_NE(state->visited.entries.data, list.entries.data);
    for (uint32_t i = 0; i < ConnectionState::kMaxRecords; ++i)
        ASSERT_NE(state->addRecord(), nullptr);
    EXPECT_EQ(state->addRecord(), nullptr);
    EXPECT_EQ(state->recordCount, 512u);
    ASSERT_TRUE(state->begin(list, &base));
    EXPECT_EQ(state->recordCount, 0u);
}

}  // namespace
}  // namespace hl::korvel::reko
