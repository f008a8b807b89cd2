// voronoi: the cell hashing, the kernels and the node's modes, colour stage and normal.
#include <cmath>

#include "node_test_util.h"

namespace korvel_test {
namespace {

TEST(CellHash, SeedsHashesAndStream) {
    // Negative cells wrap as unsigned values (figures worked out by hand, modulo 2^32).
    EXPECT_EQ(kn::cellSeed2d(-1, 2), 4191652586u);
    EXPECT_EQ(kn::cellSeed2d(5, -7), 3790601901u);
    EXPECT_EQ(kn::cellSeed3d(-3, 4, -5), 4071612370u);
    EXPECT_EQ(kn::wangHash(4191652586u), 3408305086u);
    kn::CellStream s(kn::cellSeed2d(-1, 2));
    EXPECT_EQ(s.nextState(), 1462718268u);
    EXPECT_LT(kn::cellUnit(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(kn::cellUnit(0), 0.0f);
    EXPECT_EQ(kn::cellFloor(-0.5f), -1);
    EXPECT_EQ(kn::cellFloor(2.0f), 2);
    EXPECT_EQ(kn::cellFloor(NAN), INT32_MIN);
    EXPECT_EQ(kn::cellFloor(3e20f), INT32_MIN);
}

TEST(VoronoiKernels, RegularGridAndTies) {
    EXPECT_FLOAT_EQ(kn::voronoiCells2d(0.5f, 0.5f, 0), 0.5f * std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(kn::voronoiCells3d(0.5f, 0.5f, 0.5f, 0), 0.5f * std::sqrt(3.0f));
    EXPECT_EQ(kn::voronoiEdge2d(0.5f, 0.25f, 0), 0);  // halfway between (0, 0) and (1, 0)
    EXPECT_FLOAT_EQ(kn::voronoiEdge2d(0.25f, 0.25f, 0), 0.25f);
    EXPECT_EQ(kn::voronoiEdge3d(0.5f, 0.2f, 0.3f, 0), 0);
    EXPECT_GT(kn::voronoiEdge3d(0.3f, 0.2f, 0.1f, 0), 0);
    // A closest cell's colour is one of the cell's own; the closer cell wins.
    const kn::CellColor a = kn::voronoiCellsColor2d(0.1f, 0.1f, 0);
    const kn::CellColor b = kn::voronoiCellsColor2d(0.2f, 0.3f, 0);
    EXPECT_EQ(a.r, b.r);
    EXPECT_NE(a.r, kn::voronoiCellsColor2d(0.9f, 0.1f, 0).r);
}

// Feature points a thousand cells away: every weight is 0.
TEST(VoronoiKernels, AllWeightsZero) {
    EXPECT_EQ(kn::voronoise2d(0.3f, 0.6f, 1000, 0.5f), 1.0f);
    const kn::CellColor w = kn::voronoiseColor2d(0.3f, 0.6f, 1000, 0.5f);
    EXPECT_EQ(w.r, 1.0f);
    EXPECT_EQ(w.g, 1.0f);
    EXPECT_EQ(w.b, 1.0f);
    const kn::CellColor k = kn::voronoiseColor3d(0.3f, 0.6f, 0.2f, 1000, 0.5f);
    EXPECT_EQ(k.r, 0.0f);
    EXPECT_EQ(k.g, 0.0f);
    EXPECT_EQ(k.b, 0.0f);
}

TEST(VoronoiKernels, SmoothnessAboveOneTakesExponentOneExceptIn2dValues) {
    for (float x : {0.37f, 4.2f, -7.9f}) {
        SCOPED_TRACE(x);
        const float y = 1.3f * x + 0.2f, z = 0.5f - x;
        EXPECT_EQ(kn::voronoise3d(x, y, z, 1, 2), kn::voronoise3d(x, y, z, 1, 1));
        EXPECT_NE(kn::voronoise3d(x, y, z, 1, 2), kn::voronoise3d(x, y, z, 1, 0));
        EXPECT_EQ(kn::voronoise2d(x, y, 1, 2), kn::voronoise2d(x, y, 1, 0));  // 64 both ways
        EXPECT_EQ(kn::voronoiseColor2d(x, y, 1, 2).g, kn::voronoiseColor2d(x, y, 1, 1).g);
        EXPECT_EQ(kn::voronoiseColor3d(x, y, z, 1, 2).b, kn::voronoiseColor3d(x, y, z, 1, 1).b);
        // The blends lie between the closest distance and the farthest of the neighbourhood.
        const float w = kn::voronoiWatercolor2d(x, y, 1, 0.5f);
        EXPECT_GE(w, kn::voronoiCells2d(x, y, 1) * (1 - 1e-6f));
        EXPECT_TRUE(std::isfinite(kn::voronoiWatercolor3d(x, y, z, 1, 0)));
    }
}

class Voronoi : public NodeLibTest {
protected:
    // A 2-D voronoi at scale 10, so that the UV is the point in cell units.
    Voronoi() {
        n = make("voronoi", "vor");
        EXPECT_TRUE(n.input("dimension").setString("2D"));
        EXPECT_TRUE(n.input("scale").setReal(10));
        EXPECT_TRUE(n.input("uvCoord").setVec2({u, v}));
    }
    template <class T>
    T get(const char* output) {
        EXPECT_TRUE(n.nodePrep());
        T t{};
        EXPECT_TRUE(eval(voronoiEval, n, output, &t, &ctx)) << output;
        return t;
    }
    ks::Node n;
    ks::EvalCtx ctx;
    float u = 2.37f, v = -1.61f;
};

TEST_F(Voronoi, ModeAndDimensionTexts) {
    const float j = 1, s = 0;
    const struct {
        const char* mode;
        float want;
    } rows[] = {
        {"closest", kn::voronoiCells2d(u, v, j)},
        {"EDGE", kn::voronoiEdge2d(u, v, j)},
        {"VoroNoise", kn::voronoise2d(u, v, j, s)},
        {"watercolor", kn::voronoiWatercolor2d(u, v, j, s)},
        {"nearest", kn::voronoiCells2d(u, v, j)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        ASSERT_TRUE(n.input("mode").setString(row.mode));
        EXPECT_FLOAT_EQ(float(get<double>("outValue")), row.want);
    }
    ASSERT_TRUE(n.input("mode").setString("closest"));
    ctx.localPositionValue = {0.3f, 0.1f, -0.2f};
    ASSERT_TRUE(n.input("space").setString("object"));
    ASSERT_TRUE(n.input("dimension").setString("3d"));
    EXPECT_FLOAT_EQ(float(get<double>("outValue")), kn::voronoiCells3d(0.3f, 0.1f, -0.2f, j));
    for (const char* other : {"2D", "three"}) {
        ASSERT_TRUE(n.input("dimension").setString(other));
        EXPECT_FLOAT_EQ(float(get<double>("outValue")), kn::voronoiCells2d(u, v, j)) << other;
    }
}

TEST_F(Voronoi, ChromaticColours) {
    ASSERT_TRUE(n.input("chromatic").setBool(true));
    const ks::Rgba closest = get<ks::Rgba>("outColor");
    const kn::CellColor c = kn::voronoiCellsColor2d(u, v, 1);
    EXPECT_EQ(closest.r, double(c.r));
    EXPECT_EQ(closest.b, double(c.b));
    EXPECT_FLOAT_EQ(float(closest.a), (c.g + c.r + c.b) / 3);
    ASSERT_TRUE(n.input("mode").setString("edge"));
    EXPECT_EQ(get<ks::Rgba>("outColor").g, closest.g);
    ASSERT_TRUE(n.input("mode").setString("watercolor"));
    ASSERT_TRUE(n.input("smoothness").setReal(0.4));
    const kn::CellColor w = kn::voronoiWatercolorColor(u, v, 0, 1, 0.4f);
    const ks::Vec3 got = get<ks::Vec3>("outVector");
    EXPECT_EQ(got.x, double(w.r));
    EXPECT_EQ(got.z, double(w.b));
}

TEST_F(Voronoi, ColourStage) {
    ASSERT_TRUE(n.input("chromatic").setBool(true));
    const ks::Rgba raw = get<ks::Rgba>("outColor");
    // invert: one minus the colour and the alpha
    ASSERT_TRUE(n.input("invert").setBool(true));
    ks::Rgba c = get<ks::Rgba>("outColor");
    EXPECT_DOUBLE_EQ(c.r, 1 - raw.r);
    EXPECT_DOUBLE_EQ(c.a, 1 - raw.a);
    ASSERT_TRUE(n.input("invert").setBool(false));
    // bounds: the colour and the vectors, not the alpha
    ASSERT_TRUE(n.input("contrast").setReal(1));  // v = 2 spreads the colour past the bounds
    ASSERT_TRUE(n.input("min").setReal(0.2));
    ASSERT_TRUE(n.input("max").setReal(0.8));
    c = get<ks::Rgba>("outColor");
    for (double x : {c.r, c.g, c.b}) {
        EXPECT_GE(x, 0.2);
        EXPECT_LE(x, 0.8);
    }
    EXPECT_EQ(c.a, raw.a);
    const ks::Vec3 vec = get<ks::Vec3>("outVector");
    EXPECT_EQ(vec.x, c.r);
    EXPECT_GE(get<double>("outValue"), 0.2);
    ASSERT_TRUE(n.input("min").setReal(0.9));
    ASSERT_TRUE(n.input("max").setReal(0.1));
    c = get<ks::Rgba>("outColor");
    EXPECT_EQ(c.r, 0.1);
    EXPECT_EQ(c.g, 0.1);
    EXPECT_EQ(c.b, 0.1);
    // saturation -1 leaves the weighted grey of the three
    ASSERT_TRUE(n.input("min").setReal(0));
    ASSERT_TRUE(n.input("max").setReal(1));
    ASSERT_TRUE(n.input("contrast").setReal(0));
    ASSERT_TRUE(n.input("saturation").setReal(-1));
    c = get<ks::Rgba>("outColor");
    const double y = 0.2125 * raw.r + 0.7154 * raw.g + 0.0721 * raw.b;
    EXPECT_NEAR(c.r, y, 1e-12);
    EXPECT_NEAR(c.b, y, 1e-12);
}

TEST_F(Voronoi, Normal) {
    ks::Mat3 frame;
    const double rows[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};  // T = y, B = z, N = x
    for (int k = 0; k < 9; ++k) frame[k] = rows[k];
    ASSERT_TRUE(n.input("tangentFrame").setMat3(frame));
    ASSERT_TRUE(n.input("deviation").setReal(0));
    ks::Vec3 nrm = get<ks::Vec3>("outNormal");
    EXPECT_EQ(nrm.x, 1);
    EXPECT_EQ(nrm.y, 0);
    EXPECT_EQ(nrm.z, 0);
    // deviation 1 with chromatic: the normalised pattern vector (2R - 1, 2G - 1, B)
    ASSERT_TRUE(n.input("chromatic").setBool(true));
    ASSERT_TRUE(n.input("deviation").setReal(1));
    const ks::Rgba c = get<ks::Rgba>("outColor");
    const double x = 2 * c.r - 1, y = 2 * c.g - 1, z = c.b, l = std::sqrt(x * x + y * y + z * z);
    nrm = get<ks::Vec3>("outNormal");
    EXPECT_NEAR(nrm.y, x / l, 1e-12);  // the local x along T
    EXPECT_NEAR(nrm.z, y / l, 1e-12);
    EXPECT_NEAR(nrm.x, z / l, 1e-12);
    // grey 0.5 (saturation -1 with min = max = 0.5): the local vector (-1, 0, 0)
    ASSERT_TRUE(n.input("chromatic").setBool(false));
    ASSERT_TRUE(n.input("min").setReal(0.5));
    ASSERT_TRUE(n.input("max").setReal(0.5));
    nrm = get<ks::Vec3>("outNormal");
    EXPECT_EQ(nrm.y, -1);
    EXPECT_EQ(nrm.z, 0);
    EXPECT_EQ(nrm.x, 0);
}

// The colour (0.5, 0.5, 0) has no direction: the frame's normal, not NaN.
TEST_F(Voronoi, ZeroLengthChromaticNormalIsTheFrameNormal) {
    ASSERT_TRUE(n.input("chromatic").setBool(true));
    // A cell whose red and green lie above its grey and blue below it: a huge saturation
    // pushes red and green to the upper bound 0.5 and blue to the lower bound 0.
    bool found = false;
    for (int k = 0; k < 20000 && !found; ++k) {
        const float uu = 0.37f * float(k), vv = 0.11f * float(k);
        const kn::CellColor c = kn::voronoiCellsColor2d(uu, vv, 1);
        const float y = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
        if (c.r > y + 0.005f && c.g > y + 0.005f && c.b < y - 0.005f) {
            ASSERT_TRUE(n.input("uvCoord").setVec2({uu, vv}));
            found = true;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(n.input("saturation").setReal(1e6));
    ASSERT_TRUE(n.input("max").setReal(0.5));
    const ks::Rgba c = get<ks::Rgba>("outColor");
    ASSERT_EQ(c.r, 0.5);
    ASSERT_EQ(c.g, 0.5);
    ASSERT_EQ(c.b, 0);
    ks::Mat3 frame = ks::Mat3::identity();
    ASSERT_TRUE(n.input("tangentFrame").setMat3(frame));
    const ks::Vec3 nrm = get<ks::Vec3>("outNormal");
    EXPECT_EQ(nrm.x, 0);
    EXPECT_EQ(nrm.y, 0);
    EXPECT_EQ(nrm.z, 1);
}

}  // namespace
}  // namespace korvel_test
