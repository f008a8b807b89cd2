// The spectrum node (points passed on, their colour) and the colour temperature node (the
// black-body spectrum and colour).
#include <cmath>
#include <vector>

#include "node_test_util.h"

namespace korvel_test {
namespace {

using Pairs = std::vector<hl::math::Vec2d>;

// Drives the spectrum and temperature nodes through nodePrep and their eval functions and compares
// buffers and colours with known values. The helpers fill the target with marker values before
// each read, so an output that was never written fails. Inputs are set first, then nodePrep builds
// the points that outPoints or outSpectrum hand out. The colour of the temperature node instead
// follows its value input at each evaluation, so it can change while the spectrum stays as
// nodePrep left it.
class SpectralNodes : public NodeLibTest {
protected:
    // The layout checks apply to empty buffers too, so type and stride must be filled in even when
    // the count is 0. ctx is passed on for outputs that depend on the point being shaded.
    static hl::BufRef buffer(ks::impl::NodeEvalFn fn, const ks::Node& n, const char* output,
                             ks::EvalCtx* ctx = nullptr) {
        hl::BufRef b;
        b.count = 99;
        EXPECT_TRUE(eval(fn, n, output, &b, ctx)) << output;
        EXPECT_EQ(b.type, hl::DataType::Vec2d);
        EXPECT_EQ(b.stride, 16u);
        EXPECT_EQ(b.offset, 0u);
        EXPECT_FALSE(b.takeOwnership);
        return b;
    }
    static Pairs pairs(const hl::BufRef& b) {
        const auto* p = static_cast<const hl::math::Vec2d*>(b.ptr);
        return b.count ? Pairs(p, p + b.count) : Pairs();
    }
    static ks::Rgba colour(ks::impl::NodeEvalFn fn, const ks::Node& n, ks::EvalCtx* ctx = nullptr) {
        ks::Rgba c{-9, -9, -9, -9};
        EXPECT_TRUE(eval(fn, n, "outColor", &c, ctx));
        return c;
    }
    // Stride and offset are both 0, which stands for packed pairs from the start of the vector. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    static void setPoints(const ks::Node& n, const Pairs& p) {
        ASSERT_TRUE(n.input("points").setBuffer(hl::BufRef{
            const_cast<hl::math::Vec2d*>(p.data()), hl::DataType::Vec2d, p.size(), 0, 0, false}));
    }
    // Both ends are included, and the sign of step picks the direction of the comparison: 380 to
    // 780 by 5 gives 81 points. step must not be 0, since with from at or above to the loop would
    // never end.
    static Pairs flat(int from, int to, int step) {
        Pairs p;
        for (int l = from; step > 0 ? l <= to : l >= to; l += step) p.push_back({double(l), 1.0});
        return p;
    }
};

TEST_F(SpectralNodes, SpectrumPassesPointsOnWithTheirColour) {
    ks::Node n = make("spectrum", "s");
    ASSERT_TRUE(n.nodePrep());
    hl::BufRef b = buffer(spectrumEval, n, "outPoints");
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(b.ptr, nullptr);
    // No points at all gives mid grey. A single point, tested next, gives black, because it spans
    // no interval to integrate over.
    EXPECT_EQ(colour(spectrumEval, n), (ks::Rgba{0.5, 0.5, 0.5, 1}));
    double avg = 0;
    ASSERT_TRUE(eval(spectrumEval, n, "outAverage", &avg));
    EXPECT_DOUBLE_EQ(avg, 0.5);

    const Pairs one{{550, 3}};
    setPoints(n, one);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(pairs(buffer(spectrumEval, n, "outPoints")), one);
    EXPECT_EQ(colour(spectrumEval, n), (ks::Rgba{0, 0, 0, 1}));

    // A flat unit spectrum is about white; descending, every channel changes sign.
    const Pairs up = flat(380, 780, 5), down = flat(780, 380, -5);
    setPoints(n, up);
    ASSERT_TRUE(n.nodePrep());
    const ks::Rgba white = colour(spectrumEval, n);
    EXPECT_NEAR(white.r, 1.004, 0.002);
    EXPECT_NEAR(white.g, 1.004, 0.002);
    EXPECT_NEAR(white.b, 1.004, 0.002);
    EXPECT_EQ(white.a, 1.0);
    setPoints(n, down);
    ASSERT_TRUE(n.nodePrep());
    const ks::Rgba negative = colour(spectrumEval, n);
    // The same intervals run backwards, so each width is negative. Comparing as float allows for
    // sums that round differently when added in the opposite order.
    EXPECT_FLOAT_EQ(float(negative.r), -float(white.r));
    EXPECT_FLOAT_EQ(float(negative.g), -float(white.g));
    EXPECT_FLOAT_EQ(float(negative.b), -float(white.b));
    EXPECT_EQ(pairs(buffer(spectrumEval, n, "outPoints")), down);

    // A repeated wavelength adds an interval of width 0; the points stay as given.
    const Pairs repeated{{500, 1}, {500, 4}, {600, 1}}, single{{500, 4}, {600, 1}};
    // The expected colour comes from the two-point version. In the repeated one, the step from 500
    // to 500 adds nothing and the interval from 500 to 600 again starts at 4.
    setPoints(n, single);
    ASSERT_TRUE(n.nodePrep());
    const ks::Rgba c = colour(spectrumEval, n);
    setPoints(n, repeated);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(colour(spectrumEval, n), c);
    EXPECT_EQ(pairs(buffer(spectrumEval, n, "outPoints")), repeated);
    // data is read but changes nothing.
    ASSERT_TRUE(n.input("data").setString("380 5\n780 5"));
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(colour(spectrumEval, n), c);
    EXPECT_EQ(pairs(buffer(spectrumEval, n, "outPoints")), repeated);
}

TEST_F(SpectralNodes, SpectrumTakesAnotherSpectrumsPoints) {
    ks::Node a = make("spectrum", "a");
    ks::Node b = make("spectrum", "b");
    const Pairs p = flat(400, 700, 20);
    setPoints(a, p);
    // a must be prepared before b, whose nodePrep reads a's points through the connection.
    ASSERT_TRUE(a.nodePrep());
    ASSERT_TRUE(b.input("points").connect(a.output("outPoints")));
    ASSERT_TRUE(b.nodePrep());
    EXPECT_EQ(pairs(buffer(spectrumEval, b, "outPoints")), p);
    EXPECT_EQ(colour(spectrumEval, b), colour(spectrumEval, a));
    // b holds its own copy.
    EXPECT_NE(buffer(spectrumEval, b, "outPoints").ptr, buffer(spectrumEval, a, "outPoints").ptr);
    ks::EvalCtx ctx;
    // An output of a combined with the data of b must be refused.
    ctx.setOutput(a.output("outPoints").impl());
    ctx.setData(b.data());
    hl::BufRef out;
    EXPECT_FALSE(spectrumEval(&ctx, &out));
}

TEST_F(SpectralNodes, TemperatureSpectrumIsPlancksLaw) {
    ks::Node n = make("temperature", "t");
    // Before the first Prep: no spectrum, the colour already answers.
    EXPECT_EQ(buffer(temperatureEval, n, "outSpectrum").count, 0u);
    // 6503 is the default of value: the colour needs no nodePrep, while the spectrum does.
    EXPECT_EQ(colour(temperatureEval, n), kn::kelvinToRgb(6503));

    ASSERT_TRUE(n.nodePrep());
    const Pairs s = pairs(buffer(temperatureEval, n, "outSpectrum"));
    ASSERT_EQ(s.size(), 401u);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i].x, 380.0 + double(i));
    // Values near 1e13 are compared as ratios, which makes the tolerance half a percent. Index 120
    // is 500 nm and index 400 is 780 nm.
    EXPECT_NEAR(s[0].y / 2.23e13, 1, 0.005);
    EXPECT_NEAR(s[120].y / 2.31e13, 1, 0.005);
    EXPECT_NEAR(s[400].y / 1.28e13, 1, 0.005);
    // Wien's displacement puts 6503 K's peak near 446 nm.
    size_t peak = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i].y > s[peak].y) peak = i;
    EXPECT_NEAR(s[peak].x, 2.897771955e6 / 6503, 1.0);

    // At 1 K the exponent in Planck's law is above 18,000 even at 780 nm. The exponential is far
    // beyond the range of a double, so the result is exactly 0, not just small.
    ASSERT_TRUE(n.input("value").setReal(1));
    ASSERT_TRUE(n.nodePrep());
    for (const auto& p : pairs(buffer(temperatureEval, n, "outSpectrum"))) ASSERT_EQ(p.y, 0.0);
}

TEST_F(SpectralNodes, TemperatureColourFollowsTheValue) {
    ks::Node n = make("temperature", "t");
    const struct {
        double kelvin;
        ks::Rgba colour;
    } rows[] = {{6500, {1, 1, 1, 1}},
                {6500.9, {1, 1, 1, 1}},
                {1000, kn::kelvinToRgb(1000)},
                {3200, kn::kelvinToRgb(3200)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kelvin);
        ASSERT_TRUE(n.input("value").setReal(row.kelvin));
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(colour(temperatureEval, n), row.colour);
    }
    const ks::Rgba warm = kn::kelvinToRgb(1000);
    EXPECT_EQ(warm.r, 1.0);
    EXPECT_EQ(warm.b, 0.0);
    ASSERT_TRUE(n.input("value").setReal(6500));
    ASSERT_TRUE(n.nodePrep());
    // Both start at the opposite of the expected result, so a missing write fails.
    double avg = 0, inv = 1;
    ASSERT_TRUE(eval(temperatureEval, n, "outAverage", &avg));
    ASSERT_TRUE(eval(temperatureEval, n, "outAverageInv", &inv));
    EXPECT_EQ(avg, 1.0);
    EXPECT_EQ(inv, 0.0);
}

TEST_F(SpectralNodes, ConnectedTemperatureIsLimited) {
    ks::Node n = make("temperature", "t");
    ks::Node hot = make("number", "hot");  // limited to its min and max
    // The limits are widened so that the test values get through the number node and meet the
    // temperature node's own limits. Only 1e300 is cut here, to 1e11, which is still far too hot.
    ASSERT_TRUE(hot.input("min").setReal(-1e11));
    ASSERT_TRUE(hot.input("max").setReal(1e11));
    ASSERT_TRUE(n.input("value").connect(hot.output("outValue")));
    ks::Node ref = make("temperature", "ref");
    ASSERT_TRUE(ref.input("value").setReal(20000));
    ASSERT_TRUE(ref.nodePrep());

    // 50,000 K: the spectrum of 20,000 K, the colour of 50,000 K.
    ASSERT_TRUE(hot.input("value").setReal(50000));
    ASSERT_TRUE(n.nodePrep());
    // The two outputs have different limits: the spectrum stops at 20,000 K, while the colour goes
    // on up to 65,535 K.
    EXPECT_EQ(pairs(buffer(temperatureEval, n, "outSpectrum")),
              pairs(buffer(temperatureEval, ref, "outSpectrum")));
    EXPECT_EQ(colour(temperatureEval, n), kn::kelvinToRgb(50000));
    // 70,000 K is no wrap-around to 4,464 K but the hottest colour; negative is 0 K.
    const struct {
        double kelvin;
        uint16_t colourOf;
    } rows[] = {{70000, 65535}, {-5, 0}, {1e300, 65535}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kelvin);
        ASSERT_TRUE(hot.input("value").setReal(row.kelvin));
        // There is no nodePrep after the change, so the colour has to read the connected value
        // while it is evaluated.
        EXPECT_EQ(colour(temperatureEval, n), kn::kelvinToRgb(row.colourOf));
    }
    // 70,000 - 65,536 = 4,464. The row above can tell limiting from wrap-around only if these two
    // colours differ.
    EXPECT_NE(kn::kelvinToRgb(65535), kn::kelvinToRgb(4464));
}

TEST_F(SpectralNodes, TemperatureFromATextureVariesPerPoint) {
    ks::Node n = make("temperature", "t");
    ks::Node random = make("randomNumber", "r");
    ASSERT_TRUE(random.input("seed").setInt(-1));
    ASSERT_TRUE(random.input("mean").setReal(5000));
    ASSERT_TRUE(random.input("deviation").setReal(3000));
    ASSERT_TRUE(n.input("value").connect(random.output("outValue")));
    ASSERT_TRUE(n.nodePrep());
    // Taken once as the reference. The loop expects the same spectrum for every hash, because it
    // was fixed in nodePrep.
    const Pairs s = pairs(buffer(temperatureEval, n, "outSpectrum"));
    ASSERT_EQ(s.size(), 401u);
    // Counts changes from one colour to the next, not the number of different colours overall.
    int distinct = 0;
    ks::Rgba last{};
    for (uint64_t h = 1; h <= 8; ++h) {
        ks::EvalCtx ctx;
        // The product wraps modulo 2^64, and the odd factor keeps the eight hashes different from
        // each other.
        ctx.hashValue = h * 0x9E3779B97F4A7C15ull;
        const ks::Rgba c = colour(temperatureEval, n, &ctx);
        if (c != last) ++distinct;
        last = c;
        EXPECT_EQ(pairs(buffer(temperatureEval, n, "outSpectrum", &ctx)), s);
    }
    EXPECT_GE(distinct, 4);
}

}  // namespace
}  // namespace korvel_test
