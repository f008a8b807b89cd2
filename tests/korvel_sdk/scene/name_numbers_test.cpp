// Node names: the numbers taken under a name base, and the names new nodes get from them.
#include "../../../korvel_sdk/src/korvel_sdk/impl/name_numbers.h"

#include <random>
#include <set>

#include "scene_fixture.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::NameNumbers;

// The first free number above n, the slow way.
uint64_t firstFreeAfter(const std::set<uint64_t>& taken, uint64_t n) {
    uint64_t s = n + 1;
    while (s != UINT64_MAX && taken.count(s)) ++s;
    return s;
}

TEST(NameNumbers, AgreesWithASetOfNumbers) {
    // Small numbers so that runs join and split often, and the ends of the range.
    std::mt19937_64 random(7);
    const uint64_t edges[] = {0, 1, UINT64_MAX - 2, UINT64_MAX - 1, UINT64_MAX};
    NameNumbers numbers;
    std::set<uint64_t> taken;
    for (int step = 0; step < 20000; ++step) {
        const uint64_t r = random();
        const uint64_t n = r % 8 == 0 ? edges[(r >> 8) % 5] : (r >> 8) % 64;
        if ((r >> 40) % 3 == 0) {
            numbers.erase(n);
            taken.erase(n);
        } else {
            numbers.insert(n);
            taken.insert(n);
        }
        const uint64_t probe = (r >> 20) % 8 == 0 ? edges[(r >> 24) % 5] : (r >> 20) % 70;
        ASSERT_EQ(numbers.contains(probe), taken.count(probe) == 1) << probe;
        ASSERT_EQ(numbers.firstFreeAfter(probe), firstFreeAfter(taken, probe)) << probe;
    }
    for (uint64_t n : std::set<uint64_t>(taken)) numbers.erase(n);
    EXPECT_TRUE(numbers.empty());
}

using NodeNames = SceneTest;

TEST_F(NodeNames, RepeatedNamesTakeTheFirstFreeNumber) {
    std::vector<Node*> nodes;
    for (int i = 0; i < 5; ++i) nodes.push_back(make("pbr", "obj"));
    EXPECT_EQ(nodes[0]->name(), hl::String("obj"));
    EXPECT_EQ(nodes[1]->name(), hl::String("obj0"));
    EXPECT_EQ(nodes[4]->name(), hl::String("obj3"));
    EXPECT_EQ(make("pbr", "obj7")->name(), hl::String("obj7"));
    EXPECT_EQ(make("pbr", "obj7")->name(), hl::String("obj8"));
    // A freed number in the middle of the run is the next one given.
    EXPECT_TRUE(scene->removeNode(nodes[2]));
    EXPECT_EQ(make("pbr", "obj")->name(), hl::String("obj1"));
    EXPECT_EQ(make("pbr", "obj")->name(), hl::String("obj4"));
    EXPECT_EQ(make("pbr", "obj2")->name(), hl::String("obj5"));
}

}  // namespace
}  // namespace korvel_test
