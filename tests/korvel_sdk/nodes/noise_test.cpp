// noise: the simplex noise, the texture-space point and the fractal sum with its mapping.
#include <cmath>
#include <set>

#include "node_test_util.h"

namespace korvel_test {
namespace {

TEST(SimplexNoise, PermutationAndKnownValues) {
    // A set drops duplicates, so a size of 256 means that no value occurs twice.
    std::set<int> seen(kn::kSimplexPermutation, kn::kSimplexPermutation + 256);
    EXPECT_EQ(seen.size(), 256u);
    // The set says nothing about order, so the start of the table is compared entry by entry.
    const int first[] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(kn::kSimplexPermutation[k], first[k]);

    // Zero at the corners of the simplices: the whole-number points whose coordinates add up
    // to a multiple of 3 (other whole-number points lie inside a simplex).
    for (int x = -4; x <= 4; ++x)
        for (int y = -4; y <= 4; ++y)
            for (int z = -4; z <= 4; ++z) {
                // Simplex noise skews a point by adding (x + y + z) / 3 to each coordinate, and
                // corners are where the result is whole: (1, 1, 1) goes to (2, 2, 2), but (1, 0,
                // 0) to (4/3, 1/3, 1/3). The remainder of a negative sum is zero for multiples of
                // 3 too, so the test holds on both sides of the origin.
                if ((x + y + z) % 3 != 0) continue;
                EXPECT_EQ(kn::simplexNoise3(float(x), float(y), float(z)), 0.0f)
                    << x << " " << y << " " << z;
            }
    // Without a non-zero point, a function that returned 0 everywhere would pass the loop.
    EXPECT_NE(kn::simplexNoise3(1, 0, 0), 0.0f);
    // Also a corner, though not a whole-number point: each coordinate gains 1.5 / 3 = 0.5, which
    // gives (1, 1, 1).
    EXPECT_EQ(kn::simplexNoise3(0.5f, 0.5f, 0.5f), 0.0f);
    EXPECT_NEAR(kn::simplexNoise3(0.1f, 0.2f, 0.3f), 0.78372f, 1e-5f);
}

// Neighbouring points give neighbouring values, and the noise stays near [-1, 1].
TEST(SimplexNoise, ChangesContinuously) {
    float last = kn::simplexNoise3(-2.3f, 0.7f, 1.1f);
    float lo = 0, hi = 0;
    for (int k = 1; k <= 20000; ++k) {
        // Computed from k instead of summed up, so rounding does not pile up over the 20000 steps;
        // t ends at 4.
        const float t = float(k) * 2e-4f;
        const float n = kn::simplexNoise3(-2.3f + t, 0.7f + 0.5f * t, 1.1f - 0.3f * t);
        // One step moves the point by about 0.00023, so a jump at the border between two simplices
        // would stand out against this limit.
        EXPECT_LT(std::fabs(n - last), 0.01f) << k;
        last = n;
        lo = std::min(lo, n);
        hi = std::max(hi, n);
    }
    // The path has to reach clearly below and above zero, otherwise a nearly flat function would
    // count as continuous.
    EXPECT_LT(lo, -0.3f);
    EXPECT_GT(hi, 0.3f);
    EXPECT_GE(lo, -1.1f);
    EXPECT_LE(hi, 1.1f);
    // Huge and non-finite coordinates stay defined.
    EXPECT_TRUE(std::isfinite(kn::simplexNoise3(3e30f, -3e30f, 1e21f)));
}

// Keeps one node and one context for a test. The node handle may be replaced by a fresh node, and
// value() then works on that one.
class Noise : public NodeLibTest {
protected:
    Noise() {
        n = make("noise", "noise");
        // In object space the local position is the texture point itself as long as the xform is
        // the identity, so expected values can be computed straight from it.
        EXPECT_TRUE(n.input("space").setString("object"));
        ctx.localPositionValue = {0.13f, -0.41f, 0.27f};
    }
    // Preps before each read, so inputs changed since the last call take effect. Later eval calls
    // on the same node rely on that Prep. The start value of -99 makes an Eval that writes nothing
    // show up in the comparison.
    double value(const char* output = "outValue") {
        EXPECT_TRUE(n.nodePrep());
        double v = -99;
        EXPECT_TRUE(eval(noiseEval, n, output, &v, &ctx)) << output;
        return v;
    }
    // The fractal sum of the steps, with the defaults' frequency 20 at the point p.
    static double fractal(const hl::math::Vec3 p, int octaves, double lac = 2, double per = 1) {
        // Works in float like the noise function, from weight 1 and frequency 20. With three
        // octaves and the default arguments the frequencies are 20, 40 and 80, each with weight 1,
        // and the sum is divided by 3.
        float sum = 0, total = 0, w = 1, g = 20;
        for (int k = 0; k < octaves; ++k) {
            sum += kn::simplexNoise3(float(p.x) * g, float(p.y) * g, float(p.z) * g) * w;
            total += w;
            g *= float(lac);
            w *= float(per);
        }
        // Zero octaves leave total at 0; the answer is then 0 instead of 0 / 0.
        return total != 0 ? double(sum / total) : 0;
    }
    ks::Node n;
    ks::EvalCtx ctx;
};

TEST_F(Noise, OriginAndMapping) {
    const hl::math::Vec3 p{0.13f, -0.41f, 0.27f};
    const double s3 = fractal(p, 3);
    // If the sum were close to zero here, a node that answered 0 would pass the comparison below.
    ASSERT_GT(std::fabs(s3), 1e-3);
    EXPECT_NEAR(value(), s3, 1e-6);  // defaults: (2 * 0.5 - 1 + S) * 2 * 0.5

    // Each row changes one input from its default. Amplitude 0 removes S and leaves 2 * 0.5 - 1 =
    // 0; persistence 0 gives the weights 1, 0, 0, so only the first octave counts.
    const struct {
        const char* input;
        double v;
        double want;
    } rows[] = {
        {"amplitude", 0, 0},
        {"octaves", 0, 0},
        {"persistence", 0, fractal(p, 1)},
        {"lacunarity", 3, fractal(p, 3, 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        // A new node for each row, so that the change made by the row before does not carry over.
        ks::Node fresh = make("noise", "");
        n = fresh;
        ASSERT_TRUE(n.input("space").setString("object"));
        // The octave count is an unsigned input and needs its own setter; the row's v is not used
        // for it.
        ASSERT_TRUE(std::string(row.input) == "octaves" ? n.input("octaves").setUInt(0)
                                                        : n.input(row.input).setReal(row.v));
        EXPECT_NEAR(value(), row.want, 1e-6);
    }
    ks::Node fresh = make("noise", "");
    n = fresh;
    ASSERT_TRUE(n.input("space").setString("object"));
    ASSERT_TRUE(n.input("range").setReal(0.25));
    ASSERT_TRUE(n.input("offset").setReal(1));
    // The mapping is (2 * offset - 1 + amplitude * S) * 2 * range, here (2 - 1 + S) * 0.5.
    EXPECT_NEAR(value(), (1 + s3) / 2, 1e-6);
    // With the noise switched off, the offset alone decides the value and the results below are
    // exact.
    ASSERT_TRUE(n.input("amplitude").setReal(0));
    ASSERT_TRUE(n.input("offset").setReal(-2));
    EXPECT_DOUBLE_EQ(value(), -2.5);  // (2 (-2) - 1) * 0.5, not clamped
    ks::Vec3 v;
    ASSERT_TRUE(eval(noiseEval, n, "outVectorInv", &v, &ctx));
    // The inverse is 1 - v, also without clamping: 1 - (-2.5) = 3.5.
    EXPECT_DOUBLE_EQ(v.y, 3.5);
    // The standard outputs use the value clamped: grey with its alpha.
    ks::Rgba c;
    ASSERT_TRUE(eval(noiseEval, n, "outColor", &c, &ctx));
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.a, 0);
    ASSERT_TRUE(n.input("offset").setReal(3));
    // (2 * 3 - 1) * 0.5 = 2.5, now above the range: the alpha is clamped to 1 and the inverted
    // average becomes 1 - 1 = 0.
    EXPECT_DOUBLE_EQ(value(), 2.5);
    EXPECT_EQ(value("outAlpha"), 1);
    EXPECT_EQ(value("outAverageInv"), 0);
}

TEST_F(Noise, OriginScaleAndTransform) {
    // Frequencies do not move the origin, so every octave samples the corner (0, 0, 0) and adds 0.
    ctx.localPositionValue = {0, 0, 0};
    EXPECT_EQ(value(), 0);
    // Starts at -1 so that an output left unwritten cannot pass for black.
    ks::Rgba c{-1, -1, -1, -1};
    ASSERT_TRUE(eval(noiseEval, n, "outColor", &c, &ctx));
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.a, 0);

    ctx.localPositionValue = {0.13f, -0.4f, 0.9f};
    ASSERT_TRUE(n.input("scale").setReal(0));
    // Makes sure that the input really holds zero, and was not limited to some smallest scale,
    // before the division by it is tried.
    ASSERT_EQ(n.input("scale").asReal(), 0);
    EXPECT_TRUE(std::isfinite(value()));

    // An xform scaled by 2 gives at 2p what the identity gives at p.
    ks::Node plain = make("noise", "plain");
    ASSERT_TRUE(plain.input("space").setString("object"));
    ASSERT_TRUE(plain.nodePrep());
    ctx.localPositionValue = {0.13f, -0.4f, 0.9f};
    double atP = 0;
    ASSERT_TRUE(eval(noiseEval, plain, "outValue", &atP, &ctx));
    ks::Mat4 s = ks::Mat4::identity();
    // Elements 0, 5 and 10 are the diagonal. The scale is applied inverted, so the point 2p is
    // halved back to p before the noise is sampled.
    s[0] = s[5] = s[10] = 2;
    ASSERT_TRUE(plain.input("xform").setMat4(s));
    ASSERT_TRUE(plain.nodePrep());
    ctx.localPositionValue = {0.26f, -0.8f, 1.8f};
    double at2P = 0;
    ASSERT_TRUE(eval(noiseEval, plain, "outValue", &at2P, &ctx));
    EXPECT_NEAR(at2P, atP, 1e-6);
    // Two zeros would agree as well, so the compared value has to be clearly non-zero.
    EXPECT_GT(std::fabs(atP), 1e-3);
}

TEST_F(Noise, SpacesGiveHandComputedPoints) {
    ks::Mat4 m = ks::Mat4::identity();
    m[0] = 2;  // x axis doubled
    m[5] = 3;
    m[12] = 1;  // moved by (1, 0.5, 0)
    m[13] = 0.5;
    ctx.setTransform(m);
    // These coordinates are exact in binary, in float as in double, which allows the strict
    // comparisons below.
    ctx.localPositionValue = {0.25f, 0.5f, -0.75f};
    const struct {
        const char* space;
        hl::math::Vec3 want;
    } rows[] = {
        {"object", {0.25, 0.5, -0.75}},
        {"uniform", {0.5, 1.5, -0.75}},
        {"world", {1.5, 2.0, -0.75}},
    };
    // For x, "object" keeps 0.25, "uniform" applies only the scale, 0.25 * 2 = 0.5, and "world"
    // adds the move as well, 0.5 + 1 = 1.5.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.space);
        ASSERT_TRUE(n.input("space").setString(row.space));
        ASSERT_TRUE(n.nodePrep());
        // Asks for the point directly, so a wrong space is not hidden behind the noise value.
        const hl::math::Vec3 p = kn::textureSpacePoint(&ctx, record<kn::NoiseNodeInfo>(n).texture);
        EXPECT_DOUBLE_EQ(p.x, row.want.x);
        EXPECT_DOUBLE_EQ(p.y, row.want.y);
        EXPECT_DOUBLE_EQ(p.z, row.want.z);
    }
    // The xform's translation and rotation apply as given, its scale inverted.
    ks::Mat4 x = ks::Mat4::identity();
    // The x axis goes to (0, 4, 0) and the y axis to (-4, 0, 0); z keeps length 1, so its
    // coordinate is not divided.
    x[0] = 0, x[1] = 4, x[4] = -4, x[5] = 0;  // a quarter turn about z, scaled by 4
    x[12] = 10;
    ASSERT_TRUE(n.input("space").setString("object"));
    ASSERT_TRUE(n.input("xform").setMat4(x));
    ASSERT_TRUE(n.nodePrep());
    const hl::math::Vec3 p = kn::textureSpacePoint(&ctx, record<kn::NoiseNodeInfo>(n).texture);
    // The context's transform is still set but plays no part in object space. Dividing gives
    // (0.0625, 0.125, -0.75); the turn and the move then take it to (9.875, 0.0625, -0.75).
    const hl::math::Vec3 want = hl::math::transformPoint({0.25 / 4, 0.5 / 4, -0.75}, [] {
        ks::Mat4 r = ks::Mat4::identity();
        r[0] = 0, r[1] = 1, r[4] = -1, r[5] = 0, r[12] = 10;
        return r;
    }());
    EXPECT_NEAR(p.x, want.x, 1e-12);
    EXPECT_NEAR(p.y, want.y, 1e-12);
    EXPECT_NEAR(p.z, want.z, 1e-12);
}

// A connected octave count in the billions costs ten octaves, not a stall.
TEST_F(Noise, OctaveCountIsLimitedToTen) {
    ASSERT_TRUE(n.input("octaves").setUInt(10));
    const double ten = value();
    ks::Node count = make("number", "count");
    // The number node limits its value to its range, so max has to be raised before 4e9 can come
    // through.
    ASSERT_TRUE(count.input("max").setReal(1e12));
    // Still fits an unsigned 32-bit integer, whose limit is 4294967295, but is too large for a
    // signed one.
    ASSERT_TRUE(count.input("value").setReal(4e9));
    ASSERT_TRUE(n.input("octaves").connect(count.output("outValue")));
    // value() preps only the noise node, so the upstream node needs its own Prep.
    ASSERT_TRUE(count.nodePrep());
    EXPECT_EQ(value(), ten);
    // Shows that the octave setting took effect at all: ten octaves must differ from the default
    // three.
    EXPECT_NE(ten, fractal({0.13f, -0.41f, 0.27f}, 3));
}

}  // namespace
}  // namespace korvel_test
