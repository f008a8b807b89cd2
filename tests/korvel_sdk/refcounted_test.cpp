/*
 * Pins the counting of an intrusive handle: each live handle adds one to the object's own count,
 * and the last release deletes the object. A probe that raises an outside counter in its
 * destructor makes the deletion visible.
 */
#include <gtest/gtest.h>

#include "hl/refcounted.h"

namespace {

struct Probe : hl::RefCounted {
    explicit Probe(int* deaths) : deaths(deaths) {}
    ~Probe() override { ++*deaths; }
    int* deaths;
};

TEST(RefersTo, NullHandles) {
    hl::RefersTo<hl::RefCounted> a, b;
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(static_cast<bool>(a));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.impl(), nullptr);
}

TEST(RefersTo, CountsAndDeletesOnLastRelease) {
    int deaths = 0;
    Probe* p = new Probe(&deaths);
    EXPECT_EQ(p->refCount(), 0);
    {
        hl::RefersTo<Probe> a(p);
        EXPECT_EQ(p->refCount(), 1);
        {
            hl::RefersTo<Probe> b(a);
            EXPECT_EQ(p->refCount(), 2);
            hl::RefersTo<Probe> moved(std::move(b));
            EXPECT_EQ(b.impl(), p);  // a move keeps the source's reference
            EXPECT_EQ(p->refCount(), 3);
        }
        // Both b and moved have released by now, taking the count from 3 to 1.
        EXPECT_EQ(p->refCount(), 1);
        a = a;  // self-assignment never lets the count reach 0
        a = p;
        EXPECT_EQ(p->refCount(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(RefersTo, IdentityNotContents) {
    // Declared before the handles, so it still exists when their destructors delete the probes.
    int deaths = 0;
    hl::RefersTo<Probe> a(new Probe(&deaths)), b(new Probe(&deaths));
    EXPECT_TRUE(a != b);
    hl::RefersTo<Probe> c(a);
    a = b;  // c keeps the first object alive
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(a == b);
    c = hl::RefersTo<Probe>();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
