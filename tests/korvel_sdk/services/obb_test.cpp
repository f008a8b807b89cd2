#include "korvel_sdk/obb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../os_test_support.h"
#include "hl/random.h"

using namespace hl;

namespace {

BufRef vec3fBuffer(std::vector<float>& data) {
    BufRef b;
    b.ptr = data.data();
    b.type = DataType::Vec3f;
    b.count = data.size() / 3;
    return b;
}

std::vector<float> boxCorners(float x, float y, float z) {
    std::vector<float> out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(i & 1 ? x : 0);
        out.push_back(i & 2 ? y : 0);
        out.push_back(i & 4 ? z : 0);
    }
    return out;
}

// Centre (1, 2, 3), extents {1, 2, 3} along the box's own axes in any order and sign.
void expectCubeBox(const math::Obb& box, double tol) {
    EXPECT_NEAR(box.frame[12], 1, tol);
    EXPECT_NEAR(box.frame[13], 2, tol);
    EXPECT_NEAR(box.frame[14], 3, tol);
    EXPECT_EQ(box.frame[15], 1);
    for (int k = 0; k < 3; ++k) {
        // The axis must be a coordinate axis; its extent belongs to that coordinate.
        int dominant = 0;
        for (int c = 1; c < 3; ++c) {
            if (std::fabs(box.frame[k * 4 + c]) > std::fabs(box.frame[k * 4 + dominant])) {
                dominant = c;
            }
        }
        EXPECT_NEAR(std::fabs(box.frame[k * 4 + dominant]), 1, tol);
        EXPECT_EQ(box.frame[k * 4 + 3], 0);
        EXPECT_NEAR(box.extent[k], dominant + 1, tol);
    }
}

bool containsAll(const math::Obb& box, const std::vector<float>& pts, double tol) {
    for (size_t i = 0; i < pts.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += (pts[i + c] - box.frame[12 + c]) * box.frame[k * 4 + c];
            if (std::fabs(d) > box.extent[k] + tol) return false;
        }
    }
    return true;
}

}  // namespace

TEST(Obb, RefusesEmptyAndForeignBuffers) {
    LogCapture log;
    const math::Obb empty = korvel_sdk::computeObb(BufRef{}, 128);
    EXPECT_EQ(empty.frame, math::Mat4::identity());
    EXPECT_EQ(empty.extent, (math::Vec3{0, 0, 0}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.contains("Empty buffer passed to computeObb."));

    std::vector<double> d(24, 1.0);
    BufRef b{d.data(), DataType::Vec3d, 8};
    const math::Obb refused = korvel_sdk::computeObb(b, 128);
    EXPECT_EQ(refused.frame, math::Mat4::identity());
    EXPECT_TRUE(log.contains("Incompatible buffer type (Vec3d) passed to computeObb."));
}

TEST(Obb, CubeCornersExactAndFitted) {
    std::vector<float> pts = boxCorners(2, 4, 6);
    expectCubeBox(korvel_sdk::computeObb(vec3fBuffer(pts), 128), 1e-9);
    // Past the exact limit the covariance fit takes over; for a box's corners it is exact too.
    expectCubeBox(korvel_sdk::computeObb(vec3fBuffer(pts), 4), 1e-5);
}

TEST(Obb, HonoursStrideAndOffset) {
    // Each point is followed by a 4th float of garbage, and the buffer starts 16 bytes in.
    const std::vector<float> corners = boxCorners(2, 4, 6);
    std::vector<float> padded(4, 1e6f);
    for (size_t i = 0; i < corners.size(); i += 3) {
        padded.insert(padded.end(), {corners[i], corners[i + 1], corners[i + 2], -1e6f});
    }
    BufRef b{padded.data(), DataType::Pos3f, 8, 16, 16};
    expectCubeBox(korvel_sdk::computeObb(b, 128), 1e-9);
}

TEST(Obb, RotatedBoxIsRecoveredAndSetsAreContained) {
    // Corners of a 2 x 4 x 6 box turned 30 degrees about Z, plus interior points.
    const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
    std::vector<float> pts;
    PcgRng rng(7);
    auto add = [&](double x, double y, double z) {
        pts.push_back(float(c * x - s * y + 10));
        pts.push_back(float(s * x + c * y - 3));
        pts.push_back(float(z));
    };
    for (int i = 0; i < 8; ++i) add(i & 1 ? 1 : -1, i & 2 ? 2 : -2, i & 4 ? 3 : -3);
    for (int i = 0; i < 40; ++i) {
        add(rng.uniformDouble() * 2 - 1, rng.uniformDouble() * 4 - 2, rng.uniformDouble() * 6 - 3);
    }
    const math::Obb exact = korvel_sdk::computeObb(vec3fBuffer(pts), 128);
    EXPECT_NEAR(exact.extent.x * exact.extent.y * exact.extent.z, 6.0, 1e-4);
    EXPECT_NEAR(exact.frame[12], 10, 1e-4);
    EXPECT_NEAR(exact.frame[13], -3, 1e-4);
    EXPECT_TRUE(containsAll(exact, pts, 1e-4));

    // The fitted box of a larger set still holds every point.
    for (int i = 0; i < 200; ++i) add(rng.uniformDouble() * 2 - 1, rng.uniformDouble() * 4 - 2, 0);
    const math::Obb fitted = korvel_sdk::computeObb(vec3fBuffer(pts), 128);
    EXPECT_TRUE(containsAll(fitted, pts, 1e-4));
}

TEST(Obb, DegenerateSetsGiveFlatOrEmptyBoxes) {
    std::vector<float> same(12, 2.0f);
    const math::Obb point = korvel_sdk::computeObb(vec3fBuffer(same), 128);
    EXPECT_NEAR(point.frame[12], 2, 1e-9);
    EXPECT_NEAR(point.extent.x + point.extent.y + point.extent.z, 0, 1e-9);

    // A flat square: one extent is zero, the other two are its half-sides.
    std::vector<float> square = {0, 0, 1, 2, 0, 1, 0, 2, 1, 2, 2, 1, 1, 1, 1};
    const math::Obb flat = korvel_sdk::computeObb(vec3fBuffer(square), 128);
    std::vector<double> e = {flat.extent.x, flat.extent.y, flat.extent.z};
    std::sort(e.begin(), e.end());
    EXPECT_NEAR(e[0], 0, 1e-9);
    EXPECT_NEAR(e[1], 1, 1e-9);
    EXPECT_NEAR(e[2], 1, 1e-9);
}
