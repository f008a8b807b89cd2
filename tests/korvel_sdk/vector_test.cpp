/*
 * Pins down how Vector manages size, capacity and element lifetime through its public calls. Most
 * cases use int elements, comparing the live items with an expected list and checking the capacity
 * separately, since the two change independently. Some read through data() past size() but below
 * capacity, to see what removal leaves in vacated slots. The last case repeats the main operations
 * with reference-counted handles, where a slot that is not reset would keep its object alive and
 * show up in a counter.
 */
#include "hl/vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hl/refcounted.h"

namespace {

using hl::ds::Vector;

// Copies only the live range, so spare capacity never affects a comparison.
std::vector<int> items(const Vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

TEST(Vector, GrowthIsTwoThenDoublingOfTheCapacity) {
    Vector<int> v;
    EXPECT_EQ(v.data(), nullptr);
    std::vector<uint64_t> caps;
    for (int i = 0; i < 9; ++i) {
        v.push_back(i);
        caps.push_back(v.capacity());
    }
    // Reallocation happens only when a push finds the buffer full: the pushes of 0, 2, 4 and 8
    // move the capacity to 2, 4, 8 and 16.
    EXPECT_EQ(caps, (std::vector<uint64_t>{2, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(items(v), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    Vector<int> r;
    r.reserve(3);
    for (int i = 0; i < 4; ++i) r.push_back(i);
    EXPECT_EQ(r.capacity(), 6u);  // doubling of the reserved capacity, not of the size
    EXPECT_EQ(items(r), (std::vector<int>{0, 1, 2, 3}));
}

TEST(Vector, ReserveSetsTheCapacityExactly) {
    Vector<int> v{1, 2, 3};
    EXPECT_EQ(v.capacity(), 3u);
    v.reserve(10);
    EXPECT_EQ(v.capacity(), 10u);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2, 3}));
    // A capacity below the size truncates: the 3 is lost and the size drops to 2.
    v.reserve(2);
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2}));

    Vector<int> w{1, 2, 3};
    w.reserve(8);
    w.reserve(5);
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(w.capacity(), 5u);

    w.reserve(0);
    EXPECT_EQ(w.data(), nullptr);
    EXPECT_EQ(w.size(), 0u);
    EXPECT_EQ(w.capacity(), 0u);
    // Unlike element removal, clear() gives up the buffer as well.
    v.clear();
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(Vector, ResizeReallocatesToTheNewSize) {
    Vector<int> v{1, 2, 3};
    v.reserve(10);
    // The third argument fills only the added slots 3 to 6; the ten reserved slots shrink to
    // exactly seven.
    v.resize(7, true, 9);
    EXPECT_EQ(v.capacity(), 7u);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2, 3, 9, 9, 9, 9}));
    v.resize(2, true, 9);
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2}));

    Vector<int> w{1, 2};
    w.reserve(6);
    w.resize(2, true, 5);  // same size: not even the capacity changes
    EXPECT_EQ(w.capacity(), 6u);

    Vector<int> a(3, true, 4);
    a.assign(0, 1);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    a.assign(3, 7);
    EXPECT_EQ(items(a), (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(a.capacity(), 3u);
}

TEST(Vector, InsertAndRemovalShiftAndZeroTheVacatedSlot) {
    Vector<int> v{1, 2};
    v.insert(0, 0);  // full: grows and shifts
    EXPECT_EQ(v.capacity(), 4u);
    v.insert(v.size(), 3);  // at size: appends
    EXPECT_EQ(items(v), (std::vector<int>{0, 1, 2, 3}));
    v.insert(2, 7);
    EXPECT_EQ(items(v), (std::vector<int>{0, 1, 7, 2, 3}));

    EXPECT_FALSE(v.erase_at(v.size()));
    EXPECT_EQ(v.size(), 5u);
    EXPECT_TRUE(v.erase_at(0));
    // Four elements remain, so index 4 is past the end yet still inside the capacity of 8.
    EXPECT_EQ(v.data()[4], 0);
    EXPECT_EQ(v.extract(1), 7);
    EXPECT_EQ(v.data()[3], 0);
    v.data()[2] = 5;
    v.pop_back();
    EXPECT_EQ(v.data()[2], 0);
    EXPECT_EQ(items(v), (std::vector<int>{1, 2}));
    EXPECT_EQ(v.capacity(), 8u);  // removal never gives memory back

    Vector<int> one{4};
    one.erase_at(0);
    EXPECT_EQ(one.size(), 0u);
    EXPECT_EQ(one.capacity(), 1u);
    one.pop_back();  // empty: nothing happens
    EXPECT_EQ(one.size(), 0u);
}

TEST(Vector, EraseFindAndContains) {
    Vector<int> v{0, 5, 1, 5, 5, 2};
    EXPECT_EQ(v.find(5), 1);
    EXPECT_TRUE(v.contains(2));
    EXPECT_EQ(v.erase(5), 3u);
    EXPECT_EQ(items(v), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(v.capacity(), 6u);
    EXPECT_EQ(v.data()[3], 0);
    EXPECT_EQ(v.data()[5], 0);
    EXPECT_EQ(v.erase(9), 0u);
    EXPECT_EQ(v.find(9), -1);

    Vector<int> empty;
    EXPECT_EQ(empty.erase(1), 0u);
    EXPECT_EQ(empty.find(1), -1);
    EXPECT_FALSE(empty.contains(1));
}

TEST(Vector, ArgumentsThatAliasElementsStayValid) {
    Vector<int> v{1, 2};
    v.push_back(v[0]);  // full: the buffer holding the argument is released while growing
    // There is room for this insert, so the hazard is the shift: slot 2, which the argument refers
    // to, receives the 2 before the new element is written.
    v.insert(0, v.back());
    EXPECT_EQ(items(v), (std::vector<int>{1, 1, 2, 1}));
    // Compaction moves the 2 into slot 0, the argument's own slot; comparing against it afterwards
    // would miss the last 1 and return 2.
    EXPECT_EQ(v.erase(v[0]), 3u);
    EXPECT_EQ(items(v), (std::vector<int>{2}));
}

TEST(Vector, CopiesAreDeepAndExact) {
    Vector<int> a{1, 2, 3};
    a.reserve(10);
    Vector<int> b(a);
    EXPECT_EQ(b.capacity(), 3u);
    b[0] = 9;
    b.push_back(4);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
    a = b;
    EXPECT_EQ(items(a), (std::vector<int>{9, 2, 3, 4}));
    a.swap(b);  // exchanges buffers
    EXPECT_EQ(a.capacity(), 6u);
    EXPECT_EQ(b.capacity(), 4u);
}

// Counts live instances through a caller's int, which must outlive every Probe.
struct Probe : hl::RefCounted {
    explicit Probe(int* alive) : alive(alive) { ++*alive; }
    ~Probe() override { --*alive; }
    int* alive;
};
using ProbeRef = hl::RefersTo<Probe>;

TEST(Vector, HandleElementsTakeAndReleaseReferences) {
    static_assert(!Vector<ProbeRef>::kPlain && Vector<int*>::kPlain);
    int alive = 0;
    {
        Vector<ProbeRef> v;
        for (int i = 0; i < 4; ++i) v.push_back(ProbeRef(new Probe(&alive)));
        EXPECT_EQ(alive, 4);
        // A raw pointer takes no reference, so the counts below come from handles alone.
        Probe* first = v[0].impl();
        {
            Vector<ProbeRef> copy(v);  // shares the objects
            EXPECT_EQ(first->refCount(), 2);
        }
        EXPECT_EQ(first->refCount(), 1);

        v.pop_back();  // the removed element dies, its slot is reset
        EXPECT_EQ(alive, 3);
        EXPECT_TRUE(v.data()[3].isNull());
        ProbeRef out = v.extract(0);
        EXPECT_EQ(out.impl(), first);
        EXPECT_TRUE(v.data()[2].isNull());
        // The extracted object now lives through out alone.
        EXPECT_EQ(alive, 3);
        v.reserve(1);  // truncation releases what is cut off
        // Survivors are the one held by out and the one left in v[0].
        EXPECT_EQ(alive, 2);
        v.resize(3);
        EXPECT_TRUE(v[2].isNull());
        // resize(3) added two null handles, and a null argument matches exactly those.
        EXPECT_EQ(v.erase(ProbeRef()), 2u);
        EXPECT_EQ(v.size(), 1u);
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
