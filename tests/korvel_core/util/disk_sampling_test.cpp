#include "korvel/core/util/disk_sampling.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

TEST(ConcentricSampleDisk, FixedPoints) {
    struct Case {
        math::Vec2f u, p;
    };
    const Case cases[] = {
        {{0.5f, 0.5f}, {0, 0}},
        {{1, 0.5f}, {1, 0}},
        {{0.5f, 1}, {0, 1}},
        {{0, 0.5f}, {-1, 0}},
        {{0.5f, 0}, {0, -1}},
        {{1, 1}, {0.70710677f, 0.70710677f}},
        {{0, 0}, {-0.70710677f, -0.70710677f}},
    };
    for (const Case& c : cases) {
        const math::Vec2f p = concentricSampleDisk(c.u);
        EXPECT_NEAR(p.x, c.p.x, 1e-6f) << c.u.x << ", " << c.u.y;
        EXPECT_NEAR(p.y, c.p.y, 1e-6f) << c.u.x << ", " << c.u.y;
    }
}

TEST(ConcentricSampleDisk, StaysInsideAndKeepsTheRadiusOfEachSquareRing) {
    // Every point of the square ring at Chebyshev distance r from the centre maps onto the
    // circle of radius r, so the mapping is one-to-one ring by ring and preserves area.
    for (int i = 0; i <= 64; ++i) {
        for (int j = 0; j <= 64; ++j) {
            const math::Vec2f u{i / 64.0f, j / 64.0f};
            const math::Vec2f p = concentricSampleDisk(u);
            const float ring = std::fmax(std::fabs(2 * u.x - 1), std::fabs(2 * u.y - 1));
            EXPECT_NEAR(std::hypot(p.x, p.y), ring, 1e-5f) << i << "," << j;
        }
    }
}

}  // namespace
}  // namespace hl::korvel
