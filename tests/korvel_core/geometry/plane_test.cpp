#include "korvel/core/geometry/plane.h"

#include <gtest/gtest.h>

namespace hl::korvel {
namespace {

RayHitD farHit() {
    RayHitD h;
    h.t = 100.0;
    return h;
}

TEST(Plane, DiskTest) {
    const Plane disk{2.0f};
    {
        RayHitD h = farHit();
        ASSERT_TRUE(disk.intersect(h, {{1, -1, 5}, {0, 0, -1}}, 0.0));
        EXPECT_EQ(h.t, 5.0);
        EXPECT_EQ(h.primId, 0);
        EXPECT_FLOAT_EQ(h.u, 0.75f);
        EXPECT_FLOAT_EQ(h.v, 0.75f);
    }
    {
        // Exactly at the rim still hits.
        RayHitD h = farHit();
        EXPECT_TRUE(disk.intersect(h, {{2, 0, -3}, {0, 0, 1}}, 0.0));
        EXPECT_FLOAT_EQ(h.u, 1.0f);
    }
    struct Miss {
        RayD ray;
        double tMin;
        double far;
    };
    const Miss misses[] = {
        {{{0, 0, 1}, {1, 0, 1e-17}}, 0.0, 1e30},  // parallel to the plane
        {{{2.01, 0, 1}, {0, 0, -1}}, 0.0, 100},   // outside the rim
        {{{0, 0, 1}, {0, 0, -1}}, 1.0, 100},      // at tMin
        {{{0, 0, 1}, {0, 0, -1}}, 0.0, 1.0},      // at the current distance
        {{{0, 0, 1}, {0, 0, 1}}, 0.0, 100},       // behind the origin
    };
    for (const Miss& m : misses) {
        RayHitD h;
        h.t = m.far;
        EXPECT_FALSE(disk.intersect(h, m.ray, m.tMin));
        EXPECT_EQ(h.t, m.far);
        EXPECT_EQ(h.primId, -1);
    }
}

}  // namespace
}  // namespace hl::korvel
