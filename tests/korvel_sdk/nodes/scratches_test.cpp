// scratches: the switched-off results, the mask and the V-shaped normal of the scratches.
#include <cmath>

#include "node_test_util.h"

namespace korvel_test {
namespace {

// The centre (in cell units) and half-width of the scratch of a cell, from the cell's stream.
struct CellScratch {
    double cx, cy, halfWidth;
};
CellScratch scratchOf(int32_t x, int32_t y, double widthCells) {
    kn::CellStream s(kn::cellSeed2d(x, y));
    const float u1 = s.next(), u2 = s.next();
    s.next();
    const float u4 = s.next();
    return {x + double(u2), y + double(u1), u4 * widthCells};
}

class Scratches : public NodeLibTest {
protected:
    Scratches() {
        n = make("scratches", "scr");
        EXPECT_TRUE(n.input("projection").setString("surface"));
        EXPECT_TRUE(n.input("scale").setReal(1));  // 50 cells per unit
        EXPECT_TRUE(n.input("width").setReal(0.01));
        EXPECT_TRUE(n.input("tangentFrame").setMat3(frame));
    }
    template <class T>
    T at(double u, double v, const char* output) {
        EXPECT_TRUE(n.input("uvCoord").setVec2({u, v}));
        EXPECT_TRUE(n.nodePrep());
        T t{};
        EXPECT_TRUE(eval(scratchesEval, n, output, &t, &ctx)) << output;
        return t;
    }
    bool marked(double xCells, double yCells) {
        return at<double>(xCells / 50, yCells / 50, "outAlpha") == 1;
    }
    ks::Node n;
    ks::EvalCtx ctx;
    ks::Mat3 frame = ks::Mat3::identity();
    const double widthCells = 0.01 * 0.02;  // width x 0.02 / scale^2
};

TEST_F(Scratches, SwitchedOff) {
    for (const char* input : {"scale", "width", "depth"}) {
        SCOPED_TRACE(input);
        ks::Node fresh = make("scratches", "");
        n = fresh;
        ASSERT_TRUE(n.input("tangentFrame").setMat3(frame));
        ASSERT_TRUE(n.input(input).setReal(0));
        const ks::Vec3 nrm = at<ks::Vec3>(0.3, 0.4, "outNormal");
        EXPECT_EQ(nrm.z, 1);
        EXPECT_EQ(nrm.x, 0);
        const ks::Rgba c = at<ks::Rgba>(0.3, 0.4, "outColor");
        EXPECT_EQ(c.r, 0.5);
        EXPECT_EQ(c.b, 1);
        EXPECT_EQ(at<ks::Rgba>(0.3, 0.4, "outColorInv").a, 0);
        EXPECT_EQ(at<double>(0.3, 0.4, "outAlpha"), 0);
        EXPECT_EQ(at<double>(0.3, 0.4, "outAlphaInv"), 1);
        EXPECT_DOUBLE_EQ(at<double>(0.3, 0.4, "outR"), 0.3);  // the UV as a colour
        EXPECT_DOUBLE_EQ(at<double>(0.3, 0.4, "outG"), 0.4);
    }
}

TEST_F(Scratches, CentreLinesAndUncoveredPoints) {
    int checked = 0;
    for (int32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const CellScratch s = scratchOf(k - 4, 3 - k, widthCells);
        // On the centre line: marked, the normal untilted (up to the float rounding of the
        // point, against a half-width of 1e-4 cells and a depth of up to 0.5).
        EXPECT_TRUE(marked(s.cx, s.cy));
        const ks::Vec3 nrm = at<ks::Vec3>(s.cx / 50, s.cy / 50, "outNormal");
        EXPECT_NEAR(nrm.x, 0, 3e-3);
        EXPECT_NEAR(nrm.z, 1, 3e-3);
        // Just off the scratch and away from the others: N exactly.
        const double u = (s.cx + 0.5) / 50, v = (s.cy + 0.5) / 50;
        if (at<double>(u, v, "outAlpha") == 0) {
            const ks::Vec3 flat = at<ks::Vec3>(u, v, "outNormal");
            EXPECT_EQ(flat.x, 0);
            EXPECT_EQ(flat.y, 0);
            EXPECT_EQ(flat.z, 1);
            const ks::Rgba c = at<ks::Rgba>(u, v, "outColor");
            EXPECT_EQ(c.r, 0.5);
            EXPECT_EQ(c.g, 0.5);
            EXPECT_EQ(c.b, 1);
            ++checked;
        }
    }
    EXPECT_GT(checked, 4);
    EXPECT_DOUBLE_EQ(at<double>(0.123, 0.456, "outR"), 0.123);
}

TEST_F(Scratches, DirectionFollowsAnisotropyAndRotation) {
    ASSERT_TRUE(n.input("anisotropy").setReal(1));
    for (double rotation : {0.0, 0.25}) {
        SCOPED_TRACE(rotation);
        ASSERT_TRUE(n.input("rotation").setReal(rotation));
        const bool alongV = rotation == 0;
        for (int32_t k = 0; k < 6; ++k) {
            const CellScratch s = scratchOf(k * 3 + 1, 2 - k, widthCells);
            // The half-length is at least 0.75 cells; the half-width below widthCells.
            const double along = 0.7, across = 2.5 * widthCells;
            EXPECT_TRUE(marked(s.cx, s.cy)) << k;
            EXPECT_TRUE(alongV ? marked(s.cx, s.cy + along) : marked(s.cx + along, s.cy)) << k;
            EXPECT_FALSE(alongV ? marked(s.cx + across, s.cy) : marked(s.cx, s.cy + across)) << k;
        }
    }
}

// The walls tilt towards the centre line; a mirroring transform negates the bitangent part.
TEST_F(Scratches, TiltAndMirroring) {
    ASSERT_TRUE(n.input("anisotropy").setReal(1));
    ASSERT_TRUE(n.input("rotation").setReal(0.125));  // a diagonal, so both parts show
    ASSERT_TRUE(n.input("depth").setReal(1));
    const CellScratch s = scratchOf(4, -3, widthCells);
    const double off = 0.5 * s.halfWidth * std::sqrt(0.5);
    const double u = (s.cx + off) / 50, v = (s.cy + off) / 50;  // half way to the edge
    ASSERT_EQ(at<double>(u, v, "outAlpha"), 1);
    const ks::Vec3 plain = at<ks::Vec3>(u, v, "outNormal");
    EXPECT_LT(plain.x, 0);  // towards the centre line
    EXPECT_LT(plain.y, 0);
    EXPECT_LT(plain.z, 1);
    const ks::Rgba c = at<ks::Rgba>(u, v, "outColor");
    const double q = 1 / std::sqrt(plain.x * plain.x + plain.y * plain.y + plain.z * plain.z);
    EXPECT_NEAR(c.r, 0.5 * (q * plain.x + 1), 1e-6);
    EXPECT_NEAR(c.b, q * plain.z, 1e-6);
    EXPECT_NEAR(at<ks::Rgba>(u, v, "outColorInv").b, 1 - q * plain.z, 1e-6);

    ks::Mat4 m = ks::Mat4::identity();
    m[0] = -1;
    ctx.setTransform(m);
    const ks::Vec3 mirrored = at<ks::Vec3>(u, v, "outNormal");
    EXPECT_EQ(mirrored.x, plain.x);
    EXPECT_EQ(mirrored.y, -plain.y);
    EXPECT_EQ(mirrored.z, plain.z);
}

}  // namespace
}  // namespace korvel_test
