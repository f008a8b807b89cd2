// flakes: the cell search, the two normal distributions and the covered and uncovered outputs.
#include <cmath>

#include "node_test_util.h"

namespace korvel_test {
namespace {

// Replays a cell's random stream to predict its flake's centre and radius, then probes the search
// just inside and just outside that circle.
TEST(FlakeKernels, CoveringRadiusAndDrawOrder) {
    // variation 0: every flake has the squared radius density^2. The 2-D flake of a cell sits
    // at the cell's first two draws.
    const float r2 = 0.01f;  // density 0.1
    for (int32_t cell = 0; cell < 20; ++cell) {
        SCOPED_TRACE(cell);
        // Cells run from (-17, 5) to (40, -33), so both signs of each coordinate are searched.
        const int32_t cx = 3 * cell - 17, cy = 5 - 2 * cell;
        kn::CellStream s(kn::cellSeed2d(cx, cy));
        const float u1 = s.next(), u2 = s.next();
        const float px = float(cx) + u1, py = float(cy) + u2;
        const kn::FlakeCell in = kn::findFlake2d(px + 0.0999f, py, r2, 0);
        EXPECT_TRUE(in.covered);
        const kn::FlakeCell out = kn::findFlake2d(px, py - 0.1001f, r2, 0);
        // A neighbouring cell's flake may cover the probe too, so only this cell is ruled out; for
        // the same reason the inside probe doesn't check which cell answered.
        EXPECT_FALSE(out.covered && out.x == cx && out.y == cy);
        // Variation 1 shrinks each flake by its size draw (after the priority draw).
        s.next();
        const float size = s.next();
        // A size draw of 0.75, for example, leaves a quarter of the squared radius: the reach is
        // 0.05 instead of 0.1.
        const float reach = std::sqrt((1 - size) * r2);
        EXPECT_TRUE(kn::findFlake2d(px + 0.98f * reach, py, r2, 1).covered);
        const kn::FlakeCell beyond = kn::findFlake2d(px, py + 1.02f * reach, r2, 1);
        EXPECT_FALSE(beyond.covered && beyond.x == cx && beyond.y == cy);
    }
    // A squared radius of zero covers nothing, in either dimension.
    EXPECT_FALSE(kn::findFlake3d(0.3f, 0.4f, 0.5f, 0, 0.5).covered);
    EXPECT_FALSE(kn::findFlake2d(0.3f, 0.4f, 0, 0).covered);
}

TEST(FlakeKernels, ConcentrationAndZeroVector) {
    EXPECT_EQ(kn::flakeConcentration(0), 500000.25f);
    EXPECT_NEAR(kn::flakeConcentration(1), 0.465f, 5e-4f);
    EXPECT_GT(kn::flakeConcentration(0.1), kn::flakeConcentration(0.5));
    // A zero vector has no direction to normalise; the result must be the exact unperturbed
    // normal, not NaN, even with a deviation of 0.7.
    const hl::math::Vec3 n = kn::deviatedNormal(0, 0, 0, 0.7);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 1);
}

// Holds one object-space node whose lookup point is the context's local position. Input changes
// take effect through nodePrep, which find() runs and at() does not.
class Flakes : public NodeLibTest {
protected:
    Flakes() {
        n = make("flakes", "flakes");
        EXPECT_TRUE(n.input("space").setString("object"));
        ks::Mat3 f;
        // Permuted axes expose a swapped component: the local normal (0, 0, 1) must come out as
        // (0, 1, 0).
        const double rows[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};  // T = z, B = x, N = y
        for (int k = 0; k < 9; ++k) f[k] = rows[k];
        EXPECT_TRUE(n.input("tangentFrame").setMat3(f));
    }
    template <class T>
    T at(float x, float y, float z, const char* output) {
        ctx.localPositionValue = {x, y, z};
        T t{};
        EXPECT_TRUE(eval(flakesEval, n, output, &t, &ctx)) << output;
        return t;
    }
    // The first point of a sweep that a flake covers (or does not), after a Prep.
    hl::math::Vec3f find(bool covered) {
        EXPECT_TRUE(n.nodePrep());
        // The sweep moves x from 0 to about 10 and y from 0.37 down to about -2.63. Finding
        // nothing is a non-fatal failure, so the caller still gets a point.
        for (int k = 0; k < 100000; ++k) {
            const float x = 1e-4f * float(k), y = 0.37f - 3e-5f * float(k), z = 0.21f;
            if ((at<double>(x, y, z, "outAlpha") == 1) == covered) return {x, y, z};
        }
        ADD_FAILURE() << "no point found";
        return {};
    }
    ks::Node n;
    ks::EvalCtx ctx;
};

TEST_F(Flakes, DensityZeroGivesNoFlakes) {
    ASSERT_TRUE(n.input("density").setReal(0));
    ASSERT_TRUE(n.nodePrep());
    for (float x : {0.0f, 0.1f, 0.37f, -2.0f}) {
        EXPECT_EQ(at<double>(x, x, 0.5f, "outAlpha"), 0);
        const ks::Vec3 nrm = at<ks::Vec3>(x, x, 0.5f, "outNormal");
        EXPECT_EQ(nrm.x, 0);
        EXPECT_EQ(nrm.y, 1);
        EXPECT_EQ(nrm.z, 0);
    }
}

TEST_F(Flakes, UncoveredAndCoveredOutputs) {
    hl::math::Vec3f p = find(false);
    ks::Rgba c = at<ks::Rgba>(p.x, p.y, p.z, "outColor");
    EXPECT_EQ(c.r, 0.5);
    EXPECT_EQ(c.b, 1);
    EXPECT_EQ(c.a, 1);
    c = at<ks::Rgba>(p.x, p.y, p.z, "outColorInv");
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 1);
    // Without a flake the scalar outR is 0, although outColor's red is 0.5. outA follows the
    // colour's alpha, which stays 1, while outAlpha tells the coverage.
    EXPECT_EQ(at<double>(p.x, p.y, p.z, "outR"), 0);
    EXPECT_EQ(at<double>(p.x, p.y, p.z, "outRInv"), 1);
    EXPECT_EQ(at<double>(p.x, p.y, p.z, "outAlphaInv"), 1);
    EXPECT_EQ(at<double>(p.x, p.y, p.z, "outA"), 1);

    p = find(true);
    c = at<ks::Rgba>(p.x, p.y, p.z, "outColor");
    const ks::Rgba inv = at<ks::Rgba>(p.x, p.y, p.z, "outColorInv");
    EXPECT_EQ(c.a, 1);
    EXPECT_EQ(inv.a, 1);
    EXPECT_EQ(inv.r, 1 - c.r);
    EXPECT_EQ(at<double>(p.x, p.y, p.z, "outR"), c.r);
    EXPECT_EQ(at<double>(p.x, p.y, p.z, "outAlphaInv"), 0);
    // The local normal (x, y, z) goes along T, B and N: here z, x and y.
    const ks::Vec3 nrm = at<ks::Vec3>(p.x, p.y, p.z, "outNormal");
    EXPECT_EQ(nrm.z, c.r);
    EXPECT_EQ(nrm.x, c.g);
    EXPECT_EQ(nrm.y, c.b);
    // The length is only roughly 1: the squared sum may lie between 0.8 and 1.2.
    EXPECT_NEAR(c.r * c.r + c.g * c.g + c.b * c.b, 1, 0.2);
}

TEST_F(Flakes, DeviationZeroAndDistributionText) {
    ASSERT_TRUE(n.input("deviation").setReal(0));
    const hl::math::Vec3f p = find(true);
    ks::Rgba c = at<ks::Rgba>(p.x, p.y, p.z, "outColor");
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 1);
    const ks::Vec3 nrm = at<ks::Vec3>(p.x, p.y, p.z, "outNormal");
    EXPECT_EQ(nrm.y, 1);

    // The point found above is reused. Letter case in the text doesn't matter, and an unknown name
    // selects code 0.
    ASSERT_TRUE(n.input("distribution").setString("VONMISESFISHER"));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(record<kn::FlakesNodeInfo>(n).distributionCode, 1);
    c = at<ks::Rgba>(p.x, p.y, p.z, "outColor");
    // This also shows that the point is still covered, as an uncovered one has a blue of exactly
    // 1.
    EXPECT_NE(c.b, 1);  // a sample, within a tiny angle of the normal
    EXPECT_GT(c.b, 0.999);
    ASSERT_TRUE(n.input("distribution").setString("other"));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(record<kn::FlakesNodeInfo>(n).distributionCode, 0);
}

TEST_F(Flakes, SizeZeroActsAsTheSmallestSize) {
    ASSERT_TRUE(n.input("dimension").setString("2D"));
    ks::Node small = make("flakes", "small");
    ASSERT_TRUE(small.input("dimension").setString("2D"));
    ASSERT_TRUE(small.input("size").setReal(0.0001));
    ASSERT_TRUE(n.input("size").setReal(0));
    ASSERT_TRUE(n.nodePrep());
    ASSERT_TRUE(small.nodePrep());
    int covered = 0;
    for (int k = 0; k < 400; ++k) {
        // The last step reaches u = 3.99e-5 and v = 1.197e-4, about 0.4 and 1.2 times the smallest
        // size.
        const double u = 1e-7 * k, v = 3e-7 * k;
        ASSERT_TRUE(n.input("uvCoord").setVec2({u, v}));
        ASSERT_TRUE(small.input("uvCoord").setVec2({u, v}));
        ASSERT_TRUE(n.nodePrep());
        ASSERT_TRUE(small.nodePrep());
        // Different start values keep two unwritten results from comparing equal.
        double a = -1, b = -2;
        ASSERT_TRUE(eval(flakesEval, n, "outAlpha", &a));
        ASSERT_TRUE(eval(flakesEval, small, "outAlpha", &b));
        EXPECT_EQ(a, b) << k;
        covered += a == 1;
    }
    // Both outcomes must occur, or the comparison would hold trivially for two constant outputs.
    EXPECT_GT(covered, 0);
    EXPECT_LT(covered, 400);
}

TEST_F(Flakes, EveryNormalIsFinite) {
    for (const char* distribution : {"cellNoise", "vonMisesFisher"}) {
        ASSERT_TRUE(n.input("distribution").setString(distribution));
        ASSERT_TRUE(n.input("deviation").setReal(1));
        ASSERT_TRUE(n.nodePrep());
        int bad = 0;
        // Walks a 1000 x 1000 grid in x and y while z cycles through seven depths: k = 1234 gives
        // (0.2574, 0.0009, 0.02). Bad normals are counted, so a fault gives one message per
        // distribution.
        for (int k = 0; k < 1000000; ++k) {
            const ks::Vec3 v = at<ks::Vec3>(float(k % 1000) * 1.1e-3f, float(k / 1000) * 0.9e-3f,
                                            0.01f * float(k % 7), "outNormal");
            bad += !(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
        EXPECT_EQ(bad, 0) << distribution;
    }
}

}  // namespace
}  // namespace korvel_test
