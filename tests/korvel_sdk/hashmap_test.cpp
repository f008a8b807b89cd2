/*
 * Pins down the contract of HashMap: how entries are identified, ordered, stored, copied and
 * moved. An entry's bucket is the low byte of its hash, and within a bucket the full hash alone
 * decides whether two keys are the same. Most tests use Key, whose hash is set by hand, to steer
 * entries into chosen buckets; the others check the hashes of integers, pointers, handles and
 * strings. Bucket capacities and reference counts are checked too, so a change of growth or copy
 * policy shows up here.
 */
#include "hl/hashmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "hl/refcounted.h"
#include "hl/string.h"

namespace {

using hl::ds::HashMap;

// A key whose hash the test chooses, to place entries in buckets and force collisions.
struct Key {
    // Only h takes part in lookups; id is a label that shows which of several equal keys the map
    // kept.
    uint64_t h = 0;
    int id = 0;
    uint64_t hash() const { return h; }
};

// Lists the ids in the order given, which makes the map's entry order easy to compare.
std::vector<int> ids(const hl::ds::Vector<Key>& keys) {
    std::vector<int> out;
    for (const Key& k : keys) out.push_back(k.id);
    return out;
}

TEST(HashMap, EqualHashesAreOneEntryThatKeepsTheFirstKey) {
    HashMap<Key, int> map;
    map.set({42, 1}, 1);
    map.set({42, 2}, 2);
    EXPECT_EQ(map.size(), 1u);
    auto* a = map.find({42, 1});
    ASSERT_NE(a, nullptr);
    // Both keys hash to 42, so they reach the same entry although their ids differ.
    EXPECT_EQ(a, map.find({42, 2}));
    EXPECT_EQ(a->key.id, 1);
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(map.find({43, 1}), nullptr);

    HashMap<Key, int> listed{{{7, 1}, 10}, {{8, 2}, 20}, {{7, 3}, 30}};
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ((listed[{7, 0}]), 30);  // a repeated key keeps the last value
    EXPECT_EQ(listed.find({7, 0})->key.id, 1);
}

TEST(HashMap, BucketsGrowAndKeepEntryOrder) {
    HashMap<Key, int> map;
    std::vector<uint64_t> caps;
    for (int i = 0; i < 5; ++i) {
        map.set({uint64_t(i) * 256 + 5, i}, i);  // all in bucket 5
        caps.push_back(map.bucket(5).capacity());
    }
    // Capacity starts at 2 and doubles when full: the third entry raises it to 4, the fifth to 8.
    EXPECT_EQ(caps, (std::vector<uint64_t>{2, 2, 4, 4, 8}));
    // 0x203 has the low byte 3. Iteration goes by bucket, so this entry precedes those of bucket 5
    // though it was added last.
    map.set({0x203, 9}, 9);  // bucket 3 comes first
    EXPECT_EQ(ids(map.keys()), (std::vector<int>{9, 0, 1, 2, 3, 4}));

    // Hash 261 belongs to the entry with id 1; the id 0 given here is ignored.
    EXPECT_TRUE(map.erase({256 + 5, 0}));
    EXPECT_FALSE(map.erase({256 + 5, 0}));
    EXPECT_EQ(ids(map.keys()), (std::vector<int>{9, 0, 2, 3, 4}));
    // Erasing closes the gap in order but gives no memory back, unlike clear() below.
    EXPECT_EQ(map.bucket(5).capacity(), 8u);

    int sum = 0;
    for (auto& e : map) sum += e.value;
    EXPECT_EQ(sum, 9 + 0 + 2 + 3 + 4);
    for (auto& e : map) e.value = 1;
    EXPECT_EQ((map[{0x203, 0}]), 1);

    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.bucket(5).capacity(), 0u);
}

TEST(HashMap, IntegerAndPointerKeysHashByFnv1a) {
    // FNV-1a 64 over the 8 bytes, lowest first.
    using U64Map = HashMap<uint64_t, int>;
    using I64Map = HashMap<int64_t, int>;
    using PtrMap = HashMap<void*, int>;
    EXPECT_EQ(U64Map::hashOf(0), 0xa8c7f832281a39c5ull);
    EXPECT_EQ(U64Map::hashOf(0x61), 0x6926124a7b1433c4ull);
    EXPECT_EQ(I64Map::hashOf(0x0123456789abcdef), 0x37eb3f3347761c55ull);
    // A pointer hashes as its address, so 0x61 gives the same result as the integer key.
    EXPECT_EQ(PtrMap::hashOf(reinterpret_cast<void*>(0x61)), 0x6926124a7b1433c4ull);

    U64Map map;
    for (uint64_t k = 0; k < 1000; ++k) map[k] = int(k);
    EXPECT_EQ(map.size(), 1000u);
    EXPECT_EQ(map[777], 777);
    EXPECT_EQ(map[5000], 0);  // absent: inserts a value-initialised value
    EXPECT_EQ(map.size(), 1001u);
}

struct Probe : hl::RefCounted {};
using ProbeRef = hl::RefersTo<Probe>;

TEST(HashMap, CopiesAreIndependentAndShareHandles) {
    ProbeRef obj(new Probe);
    HashMap<uint64_t, ProbeRef> a;
    a.set(1, obj);
    {
        HashMap<uint64_t, ProbeRef> b(a);
        // The three are obj itself, the value in a and the value in b.
        EXPECT_EQ(obj->refCount(), 3);  // one per map
        EXPECT_EQ(a.bucket(a.hashOf(1) & 0xff).capacity(), 2u);
        EXPECT_EQ(b.bucket(b.hashOf(1) & 0xff).capacity(), 1u);  // copies are exact
        EXPECT_EQ(b[1], obj);
        // Changes b alone: its entry 1 drops the handle and a new entry 2 takes one, while a stays
        // as it was.
        b.set(1, ProbeRef());
        b.set(2, obj);
        EXPECT_EQ(a[1], obj);
        EXPECT_EQ(a.find(2), nullptr);
        EXPECT_EQ(b.bucket(b.hashOf(2) & 0xff).capacity(), 2u);
        // Assignment replaces all of a, so its entry 1 becomes null and its entry 2 holds the
        // object.
        a = b;
        EXPECT_TRUE(a[1].isNull());
    }
    // b is gone, which leaves obj and entry 2 of a.
    EXPECT_EQ(obj->refCount(), 2);
    a.erase(2);  // the removed entry releases its value
    EXPECT_EQ(obj->refCount(), 1);
}

TEST(HashMap, HandleKeysHashByTheReferencedObject) {
    ProbeRef empty;
    HashMap<ProbeRef, int> map;
    EXPECT_EQ(map.hashOf(empty), 0u);
    map[empty] = 3;
    // Checked before other handles are added, as one of those might also land in bucket 0.
    EXPECT_EQ(map.bucket(0).size(), 1u);

    std::vector<ProbeRef> objs;
    std::set<uint64_t> buckets;
    for (int i = 0; i < 64; ++i) {
        // Keeping the handles in objs keeps the objects alive, so no address is reused for a later
        // key.
        objs.emplace_back(new Probe);
        map[objs.back()] = i;
        buckets.insert(map.hashOf(objs.back()) & 0xff);
    }
    EXPECT_EQ(map.size(), 65u);
    ProbeRef again = objs[10];  // another handle to the same object finds its entry
    EXPECT_EQ(map[again], 10);
    // With 16-byte alignment the low byte of a raw address has just 16 possible values, so more
    // than 32 buckets requires a hash that mixes the bits.
    EXPECT_GT(buckets.size(), 32u);  // aligned addresses still spread over the buckets
}

TEST(HashMap, StringKeysHashByTheirText) {
    HashMap<hl::String, hl::String> map;
    EXPECT_EQ(map.hashOf(hl::String()), 0u);
    map[hl::String()] = hl::String("empty");
    EXPECT_EQ(map.bucket(0).size(), 1u);

    EXPECT_TRUE(map[hl::String("absent")].isEmpty());
    map.set(hl::String("key"), hl::String("one"));
    EXPECT_EQ(map.hashOf(hl::String("key")), hl::String("key").hash());
    EXPECT_TRUE(map[hl::String("key")] == "one");
    // The lookup of "absent" inserted an entry, which counts along with the empty string and
    // "key".
    EXPECT_EQ(map.size(), 3u);
}

TEST(HashMap, MoveOnlyValuesMoveInAndOut) {
    HashMap<Key, std::unique_ptr<int>> map;
    // Ten entries in one bucket: growing the bucket moves them.
    std::vector<int*> owned;
    for (int i = 0; i < 10; ++i) {
        auto value = std::make_unique<int>(i);
        // The raw address is noted to prove later that the same allocation was moved, not
        // replaced.
        owned.push_back(value.get());
        // Shifting by 8 leaves the low byte 0, so all of these keys fall into bucket 0.
        map.set(Key{uint64_t(i) << 8, i}, std::move(value));
    }
    map[Key{11 << 8, 11}] = std::make_unique<int>(11);
    EXPECT_EQ(*map.find(Key{11 << 8})->value, 11);
    EXPECT_EQ(map.find(Key{3 << 8})->value.get(), owned[3]);

    // Replacing keeps the first key and frees the old value.
    map.set(Key{3 << 8, 99}, std::make_unique<int>(33));
    EXPECT_EQ(map.find(Key{3 << 8})->key.id, 3);
    EXPECT_EQ(*map.find(Key{3 << 8})->value, 33);

    // extract hands the whole entry to the caller, key included, and removes it from the map; a
    // second try finds nothing.
    auto taken = map.extract(Key{4 << 8});
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->key.id, 4);
    EXPECT_EQ(taken->value.get(), owned[4]);
    EXPECT_FALSE(map.extract(Key{4 << 8}).has_value());
    EXPECT_TRUE(map.erase(Key{0}));
    EXPECT_EQ(ids(map.keys()), (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 11}));
    EXPECT_EQ(map.find(Key{9 << 8})->value.get(), owned[9]);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
}

}  // namespace
