#include "korvel/core/materials/layer_medium.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Schlick's density and its cumulative distribution in the cosine to the axis.
double density(double k, double c) { return (1 - k * k) / (4 * kPi * (1 - k * c) * (1 - k * c)); }
double cdf(double k, double c) { return (1 - k) * (1 + c) / (2 * (1 - k * c)); }

// Calls f(direction, area) over a 400 x 400 grid of equal areas of the sphere.
template <class F>
void overSphere(F f) {
    constexpr int kTheta = 400, kPhi = 400;
    const double area = (2.0 / kTheta) * (2 * kPi / kPhi);
    for (int i = 0; i < kTheta; ++i) {
        const double ct = -1 + (i + 0.5) * 2.0 / kTheta, st = std::sqrt(1 - ct * ct);
        for (int j = 0; j < kPhi; ++j) {
            const double ph = (j + 0.5) * 2 * kPi / kPhi;
            f(double3{st * std::cos(ph), st * std::sin(ph), ct}, area);
        }
    }
}

TEST(LayerMediumTest, CombineOptionalFactors) {
    struct Case {
        float a, b, expected;
    };
    for (const Case c : {Case{-1, 0.4f, 0.4f}, Case{0.7f, -1, 0.7f}, Case{0.9f, 0.2f, 0.198f},
                         Case{0.2f, 0.9f, 0.198f}, Case{0.3f, 0.2f, 0.102f}, Case{1, 1, 1}}) {
        EXPECT_NEAR(combineOptionalFactors(c.a, c.b), c.expected, 1e-6f) << c.a << " " << c.b;
    }
}

TEST(LayerMediumTest, TransmittanceMatchesExpAndStaysFinite) {
    Spectral8 sigma, out;
    for (int i = 0; i < 8; ++i) sigma.set(i, 0.37f * float(i) + 0.01f);
    transmittance8(out, sigma, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 1.0f);
    for (float d : {0.01f, 0.5f, 3.0f, 11.0f}) {
        transmittance8(out, sigma, d);
        for (int i = 0; i < 8; ++i) {
            const float expected = std::exp(-d * sigma[i]);
            EXPECT_NEAR(out[i], expected, 2e-7f * expected + 1e-30f) << d << " " << i;
        }
    }
    // A huge depth keeps a tiny positive value, a negative one a huge finite value.
    transmittance8(out, Spectral8::splat(1e6f), 1e6f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GT(out[i], 0.0f);
        EXPECT_NEAR(out[i], 1.2e-38f, 0.05e-38f);
    }
    transmittance8(out, Spectral8::splat(-1e6f), 1e6f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(std::isfinite(out[i]));
        EXPECT_NEAR(out[i], 2.4e38f, 0.05e38f);
    }
}

TEST(LayerMediumTest, AnisotropyRemapping) {
    struct Case {
        float g, k;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0.995f}, Case{0.5f, 0.886822f},
                         Case{-0.5f, -0.868054f}, Case{-1, -0.95f}}) {
        EXPECT_NEAR(SchlickPhase::remapAnisotropy(c.g), c.k, 2e-6f) << c.g;
    }
    EXPECT_NEAR(SchlickPhase::pdf({0, 0, 1}, {1, 0, 0}, 0), 0.0795775f, 1e-7f);
    const float k = SchlickPhase::remapAnisotropy(0.6f);
    EXPECT_NEAR(SchlickPhase::pdf({0, 0, 1}, {0, 0.6f, 0.8f}, 0.6f), density(k, 0.8), 1e-6);
}

// The cosine to the axis of single and double samples follows P(c), and both forms agree with
// the density they return.
TEST(LayerMediumTest, SamplesFollowTheSchlickDistribution) {
    StandardRandomManager rng(42, 54);
    const float3 axis{0.3f, -0.2f, 0.932738f};
    const double3 axisD{axis.x, axis.y, axis.z};
    for (float g : {0.7f, -0.4f}) {
        const double k = SchlickPhase::remapAnisotropy(g);
        constexpr int kBins = 10, kCount = 40000;
        std::array<int, kBins> single{}, twice{};
        for (int n = 0; n < kCount; ++n) {
            float2 u;
            rng.sample2Df(u);
            float3 d;
            const float p = SchlickPhase::sample(d, axis, g, u);
            const float c = d.x * axis.x + d.y * axis.y + d.z * axis.z;
            ASSERT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-5f);
            ASSERT_NEAR(p, density(k, c), 1e-3 * density(k, c));
            single[std::min(kBins - 1, int((c + 1) / 2 * kBins))]++;
            double3 dd;
            const double pd = sampleDirectionAround(dd, axisD, g, {u.x, u.y});
            const double cd = dd.x * axisD.x + dd.y * axisD.y + dd.z * axisD.z;
            ASSERT_NEAR(pd, density(k, cd), 1e-5 * pd);
            twice[std::min(kBins - 1, int((cd + 1) / 2 * kBins))]++;
        }
        for (int b = 0; b < kBins; ++b) {
            const double lo = -1 + 2.0 * b / kBins, hi = lo + 2.0 / kBins;
            const double expected = (cdf(k, hi) - cdf(k, lo)) * kCount;
            const double tol = 4 * std::sqrt(expected) + 2;
            EXPECT_NEAR(single[b], expected, tol) << "g " << g << " bin " << b;
            EXPECT_NEAR(twice[b], expected, tol) << "g " << g << " bin " << b;
        }
    }
}

TEST(LayerMediumTest, SplitOfAVerticalAxis) {
    LayerMedium m;
    for (float g : {0.0f, 0.5f, -0.3f}) {
        const float k = SchlickPhase::remapAnisotropy(g);
        SchlickPhase::sampleSplit(m, {0, 0, 1}, g, {0.3, 0.71});
        EXPECT_NEAR(m.downFraction, 0.5f * (1 - k), 1e-6f) << g;
        EXPECT_GE(m.upDirection.z, 1e-6f);
        EXPECT_LE(m.downDirection.z, -1e-6f);
        EXPECT_NEAR(m.upPdf, density(k, m.upDirection.z), 1e-5);
        EXPECT_NEAR(m.downPdf, density(k, m.downDirection.z), 1e-5);
        // The candidates are the cosines at xi = t + (1 - t) u1 and xi = t u1.
        EXPECT_NEAR(cdf(k, m.upDirection.z), m.downFraction + (1 - m.downFraction) * 0.3, 1e-5);
        EXPECT_NEAR(cdf(k, m.downDirection.z), m.downFraction * 0.3, 1e-5);
    }
}

// Over a tilted axis, each candidate is distributed as the phase function restricted to its
// side: the mean of f / pdf over samples gives the mass of that side.
TEST(LayerMediumTest, SplitCandidatesCoverTheirHalves) {
    StandardRandomManager rng(7, 11);
    const double3 axis{0.6, 0.0, 0.8};
    const float g = 0.4f;
    const double k = SchlickPhase::remapAnisotropy(g);
    double downMass = 0, upIntegral = 0;
    constexpr int kCount = 20000;
    LayerMedium m;
    for (int n = 0; n < kCount; ++n) {
        double2 u;
        rng.sample2D(u);
        SchlickPhase::sampleSplit(m, axis, g, u);
        downMass += m.downFraction;
        // Integral of z over the upper side via the up candidate's conditional density.
        if (m.upPdf > 0) upIntegral += m.upDirection.z * (1 - m.downFraction);
    }
    downMass /= kCount;
    upIntegral /= kCount;
    // Reference by brute-force quadrature of the density over the sphere.
    double refDown = 0, refUp = 0;
    overSphere([&](const double3& d, double area) {
        const double w = density(k, d.x * axis.x + d.y * axis.y + d.z * axis.z) * area;
        if (d.z < 0)
            refDown += w;
        else
            refUp += w * d.z;
    });
    EXPECT_NEAR(downMass, refDown, 0.01);
    EXPECT_NEAR(upIntegral, refUp, 0.01);
}

// A sheet's split draws each candidate from the phase function and keeps it by the spread the
// sheet gives it: the kept candidates follow the product on each side, as their densities say.
// The keep test of the first draw took its number straight from a stream whose state was the
// draw's own bits: that number averaged 0.35, correlated with the draw, and kept too many.
TEST(LayerMediumTest, SheetSplitCandidatesFollowThePhaseFunctionTimesTheSpread) {
    for (const float g : {-0.5f, 0.5f}) {
        for (const double z : {0.95, 0.5}) {
            SCOPED_TRACE("g " + std::to_string(g) + ", axis z " + std::to_string(z));
            const double3 axis{std::sqrt(1 - z * z), 0.0, z};
            const double k = SchlickPhase::remapAnisotropy(g);
            StandardRandomManager rng(7, 11);
            double up = 0, down = 0;
            int ups = 0, downs = 0;
            constexpr int kCount = 100000;
            for (int n = 0; n < kCount; ++n) {
                double2 u;
                rng.sample2D(u);
                LayerMedium m;
                SchlickPhase::sampleSheetSplit(m, axis, g, u);
                if (m.upPdf > 0) up += m.upDirection.z, ++ups;
                if (m.downPdf > 0) down += m.downDirection.z, ++downs;
            }
            // The mean height on each side under the product, by quadrature.
            double massUp = 0, massDown = 0, refUp = 0, refDown = 0;
            overSphere([&](const double3& d, double) {
                const double c = d.x * axis.x + d.y * axis.y + d.z * axis.z;
                const double w = density(k, c) * sheetSpread(d.z, axis.z, g);
                (d.z > 0 ? massUp : massDown) += w;
                (d.z > 0 ? refUp : refDown) += w * d.z;
            });
            EXPECT_GT(ups, kCount - 100);
            EXPECT_GT(downs, kCount - 100);
            EXPECT_NEAR(up / ups, refUp / massUp, 0.003);
            EXPECT_NEAR(down / downs, refDown / massDown, 0.003);
        }
    }
}

TEST(LayerMediumTest, UpwardSamplesStayAbove) {
    StandardRandomManager rng(3, 5);
    const double3 axes[] = {{0, 0, 1}, {0.99, 0, 0.141067}, {-0.5, 0.7, 0.5099}};
    for (const double3& a : axes) {
        for (float g : {-0.9f, 0.0f, 0.9f}) {
            for (int n = 0; n < 2000; ++n) {
                double2 u;
                rng.sample2D(u);
                double pdf = -1;
                double3 d;
                const double r = SchlickPhase::sampleUpward(pdf, d, a, g, u);
                EXPECT_TRUE(r == 0 || d.z >= 1e-6) << d.z;
                EXPECT_GT(pdf, 0);
                if (r > 0) {
                    EXPECT_GE(r, pdf);
                    // The density a connection evaluates for the same direction.
                    EXPECT_NEAR(SchlickPhase::upwardPdf(a, d, g), r, 1e-3 * r);
                } else {
                    EXPECT_EQ(SchlickPhase::upwardPdf(a, d, g), 0);
                }
            }
        }
    }
}

TEST(LayerMediumTest, SingleScatterFactors) {
    Spectral8 out;
    const Spectral8 zero = Spectral8::splat(0), col = Spectral8::splat(0.3f);
    slabSingleScatterPair8(out, zero, col, {0, 0.866f, -0.5f}, {0, 0.866f, 0.5f});
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[i], 0.6f, 1e-6f);
    slabSingleScatterPair8Cos(out, zero, Spectral8::splat(0.9f), 0.5f, 0.5f);
    EXPECT_EQ(out[3], 1.0f);  // capped
    slabSingleScatter8(out, Spectral8::splat(0.5f), col, 0.4, 0.4);
    EXPECT_NEAR(out[0], std::exp(-0.5) * 0.3, 1e-7);
    slabSingleScatter8(out, Spectral8::splat(0.5f), col, 0.4, 0.7);
    EXPECT_NEAR(out[0], std::exp(-0.5) * 0.6, 1e-7);
    slabSingleScatter8(out, zero, Spectral8::splat(0.8f), 0.4, 0.7);
    EXPECT_EQ(out[7], 1.0f);
    // The Dirs form reads the cosines the other way round: same value, swapped arguments.
    Spectral8 other;
    slabSingleScatterDirs8(other, Spectral8::splat(0.5f), col, {0, 0, 0.7f}, {0, 0, 0.4f});
    slabSingleScatter8(out, Spectral8::splat(0.5f), col, 0.4, 0.7);
    EXPECT_EQ(other[2], out[2]);
}

// Depths of every third draw n around 0 (an amplifying slab), else up to maxDepth; colours up to
// maxColour.
void randomSlab(Spectral8& depth, Spectral8& colour, StandardRandomManager& rng, int n,
                double maxDepth, double maxColour) {
    for (int i = 0; i < 8; ++i) {
        const double u = rng.sample1D();
        depth.set(i, float(n % 3 == 0 ? -0.6 + 1.2 * u : maxDepth * u * u));
        colour.set(i, float(maxColour * rng.sample1D()));
    }
}

// The colour's exponential, taken four lanes at a time, gives the value of the library's
// double-precision exp lane by lane, from a depth that amplifies the light to a nearly opaque one.
TEST(LayerMediumTest, SingleScatterColourMatchesTheScalarExponential) {
    StandardRandomManager rng(7, 9);
    int differing = 0, lanes = 0;
    for (int n = 0; n < 20000; ++n) {
        Spectral8 depth, colour;
        randomSlab(depth, colour, rng, n, 80, 0.35);
        Spectral8 out;
        slabSingleScatter8(out, depth, colour, 0.4, n % 2 ? 0.7 : 0.4);
        const double m = n % 2 ? 2 : 1;
        for (int i = 0; i < 8; ++i, ++lanes) {
            const float expected =
                float(std::min(1.0, std::exp(-double(depth[i])) * m * colour[i]));
            ASSERT_NEAR(out[i], expected, 1.2e-7f * expected) << depth[i];
            differing += out[i] != expected;
        }
    }
    EXPECT_LE(differing, lanes / 10000);
    Spectral8 out;
    slabSingleScatter8(out, Spectral8::splat(900.0f), Spectral8::splat(0.3f), 0.4, 0.7);
    EXPECT_EQ(out[6], 0.0f);
    slabSingleScatter8(out, Spectral8::splat(-900.0f), Spectral8::splat(0.3f), 0.4, 0.7);
    EXPECT_EQ(out[1], 1.0f);
}

// The hit's slab colours give the per-direction factors: the single-scatter colour exactly, the
// pair form within the float rounding of its exponential, through the cap and an amplifying depth.
TEST(LayerMediumTest, HitSlabColoursGiveTheFactors) {
    StandardRandomManager rng(0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL);
    for (int n = 0; n < 2000; ++n) {
        Spectral8 depth, colour;
        randomSlab(depth, colour, rng, n, 30, 0.9);
        SlabColors slab;
        slab.set(depth, colour);
        const float c1 = float(0.05 + 0.9 * rng.sample1D()), c2 = n % 4 ? 0.6f : c1;
        Spectral8 single, pair;
        slabSingleScatter8(single, depth, colour, c1, c2);
        slabSingleScatterPair8Cos(pair, depth, colour, c1, c2);
        Spectral8 fromHit;
        slab.pair(fromHit, colour, c1, c2);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(slab.singleFor(c1, c2)[i], single[i]) << depth[i];
            ASSERT_NEAR(fromHit[i], pair[i], 1.2e-7f * pair[i]) << depth[i];
        }
    }
}

LayerMedium slab(float albedo, float meanAbsorption) {
    LayerMedium m;
    m.thickness = 0.01f;
    m.maxLength = 10.555f * m.thickness;
    m.albedo = albedo;
    m.meanAbsorption = meanAbsorption;
    m.absorption = Spectral8::splat(meanAbsorption);
    m.scatterColor = Spectral8::splat(0.5f);
    return m;
}

TEST(LayerMediumTest, PassProbability) {
    float length = -1;
    EXPECT_EQ(mediumPassProbability(length, slab(0.5f, 3), {0, 0.8f, 0.6f}, false), 1.0f);
    EXPECT_NEAR(length, 0.01f / 0.6f, 1e-7f);
    EXPECT_EQ(mediumPassProbability(length, slab(1, 3), {0, 0, 1}, true), 0.0f);
    EXPECT_NEAR(length, 0.01f, 1e-9f);
    EXPECT_NEAR(mediumPassProbability(length, slab(0.25f, 0), {0, 0, 1}, true), 0.75f, 1e-7f);
    // Grazing paths are capped at 10.555 thicknesses.
    const float p = mediumPassProbability(length, slab(0.4f, 20), {0.999f, 0, 0.01f}, true);
    EXPECT_NEAR(length, 0.10555f, 1e-7f);
    EXPECT_NEAR(p, (std::exp(-0.10555f * 20) * 0.4f + 0.6f) * 0.6f, 1e-6f);
}

// Records the draws and replays fixed values.
class FixedRandom : public StandardRandomManager {
public:
    FixedRandom() : StandardRandomManager(1, 1) {}
    float sample1Df() override {
        calls.push_back("1");
        return value1;
    }
    float2& sample2Df(float2& out) override {
        calls.push_back("2");
        out = value2;
        return out;
    }
    float value1 = 0;
    float2 value2{0.5f, 0.25f};
    std::vector<const char*> calls;
};

TEST(LayerMediumTest, StepThroughMedium) {
    LayerMedium m = slab(0.5f, 4);
    m.passProbability = 0.6f;
    m.passProbabilityFirst = 0.7f;
    m.lengthFirst = 0.02f;
    m.passProbabilitySecond = 0.3f;
    m.lengthSecond = 0.05f;
    m.anisotropy = 0.3f;
    const float3 dir{0, 0.6f, 0.8f};
    MediumStep step;
    FixedRandom rng;

    // The walk passed straight (0.6 > 0.2): the first pair applies; u below it crosses.
    m.scatterChoice = 0.2f;
    rng.value1 = 0.5f;
    ASSERT_TRUE(stepThroughMedium(step, rng, m, dir));
    EXPECT_EQ(step.scattered, 0);
    EXPECT_EQ(step.probability, 0.7f);
    EXPECT_NEAR(step.weight[4], std::exp(-4 * 0.02f), 1e-6f);
    EXPECT_EQ(step.direction.y, dir.y);
    EXPECT_EQ(rng.calls.size(), 1u);

    // The walk scattered: the second pair; u above it scatters around the direction, above the
    // horizon only, with the phase density renormalised there.
    m.scatterChoice = 0.9f;
    rng.value1 = 0.5f;
    ASSERT_TRUE(stepThroughMedium(step, rng, m, dir));
    EXPECT_EQ(step.scattered, 1);
    double density;
    double3 expected;
    const double2 u{rng.value2.x, rng.value2.y};
    const double up = SchlickPhase::sampleUpward(density, expected, {0, 0.6, 0.8}, 0.3f, u);
    EXPECT_NEAR(step.probability, 0.7 * up, 1e-6);
    EXPECT_NEAR(step.direction.z, expected.z, 1e-6);
    Spectral8 w;
    slabSingleScatter8(w, m.absorption, m.scatterColor, dir.z, step.direction.z);
    EXPECT_EQ(step.weight[1], w[1]);
    EXPECT_EQ(rng.calls.size(), 3u);
    EXPECT_STREQ(rng.calls[2], "2");

    // Numbers that the whole phase function would turn toward the base still leave upward.
    rng.value2 = {0.01f, 0.25f};
    m.anisotropy = -0.9f;
    const float3 grazing{0, 0.99f, 0.141067f};
    float3 down;
    SchlickPhase::sample(down, grazing, -0.9f, rng.value2);
    EXPECT_LT(down.z, 0);
    ASSERT_TRUE(stepThroughMedium(step, rng, m, grazing));
    EXPECT_GE(step.direction.z, 1e-6f);
    EXPECT_NEAR(step.probability,
                0.7 * SchlickPhase::upwardPdf(
                          {0, 0.99, 0.141067},
                          {step.direction.x, step.direction.y, step.direction.z}, -0.9f),
                1e-4 * step.probability);
    m.lengthSecond = 0;
    rng.value1 = 0.1f;
    ASSERT_TRUE(stepThroughMedium(step, rng, m, dir));
    EXPECT_EQ(step.weight[0], 1.0f);
    EXPECT_EQ(step.probability, 0.3f);
}

}  // namespace
}  // namespace hl::korvel
