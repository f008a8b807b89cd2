/*
 * Pins down how user-facing interface settings become the clamped numbers and 256-entry wavelength
 * tables that shading reads. Settings such as dispersion and the Abbe number are assigned first
 * and setIor is called afterwards, since that call fills the index table. Measured index curves
 * and tabulated film reflectance sit beside this table, each with its own checks for absent or
 * insufficient data. The wavelength grid runs from 380 to 725 nm, so entry i stands for 380 + i *
 * 345 / 255.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvel/core/materials/microfacet.h"
#include "korvel/core/materials/spectral_ior.h"

namespace hl::korvel {
namespace {

TEST(InterfaceOpticsTest, RoughnessPairs) {
    struct Case {
        float percent, anisotropy, rx, ry;
    };
    // Anisotropy keeps the product of the two roughnesses: 0.2812 * 0.8891 is 0.25, the square of
    // 50 percent. At 90 percent the larger one would pass 1 and is capped, so the product no
    // longer holds. Zero and NaN both end at the 0.001 floor.
    for (const Case c :
         {Case{0, 0, 0.001f, 0.001f}, Case{50, 1, 0.2812f, 0.8891f}, Case{50, 0, 0.5f, 0.5f},
          Case{150, 0, 1, 1}, Case{NAN, 0, 0.001f, 0.001f}, Case{90, 1, 0.50611f, 1}}) {
        const float2 r = MicrofacetGGX::roughnessPair(c.percent, c.anisotropy);
        EXPECT_NEAR(r.x, c.rx, 1e-4f) << c.percent << " " << c.anisotropy;
        EXPECT_NEAR(r.y, c.ry, 1e-4f) << c.percent << " " << c.anisotropy;
    }
}

TEST(InterfaceOpticsTest, IndexClampsAndDispersion) {
    MicrofacetGGX ggx;
    EXPECT_LT(ggx.iorN[17], -1e38f);  // no index input yet
    ggx.setIor(0.05f);
    EXPECT_EQ(ggx.iorN[0], 0.1f);
    ggx.setIor(20);
    EXPECT_EQ(ggx.iorN[255], 8.0f);
    EXPECT_EQ(MicrofacetGGX::abbeOf(2), 5.0f);
    EXPECT_EQ(MicrofacetGGX::abbeOf(120), 100.0f);
    EXPECT_EQ(MicrofacetGGX::abbeOf(59), 59.0f);

    // An Abbe number of 100, the upper clamp, gives a flat table even with dispersion on.
    ggx.dispersion = 1;
    ggx.abbe = 100;
    ggx.setIor(1.5f);
    EXPECT_EQ(ggx.iorN[0], 1.5f);
    EXPECT_EQ(ggx.iorN[255], 1.5f);
    ggx.abbe = 59;
    ggx.setIor(1.5f);
    EXPECT_NEAR(ggx.iorN[0], 1.5179f, 1e-4f);
    EXPECT_NEAR(ggx.iorN[255], 1.4957f, 1e-4f);
    for (int i = 1; i < 256; ++i) ASSERT_LT(ggx.iorN[i], ggx.iorN[i - 1]);
    // The fit passes through n at 589.3 nm, between grid samples 153 and 154.
    const double t = (589.3 - 380) / 345 * 255;
    // Here t is about 154.7, so i is 154 and the value is read 0.7 of the way to entry 155.
    const int i = int(t);
    const double at589 = ggx.iorN[i] + (t - i) * (ggx.iorN[i + 1] - ggx.iorN[i]);
    EXPECT_NEAR(at589, 1.5, 2e-5);
}

TEST(InterfaceOpticsTest, IndexAtAWavelength) {
    MicrofacetGGX ggx;
    WavelengthSet set{};
    // Lane 3 reads table entry 90 and lane 7 entry 210, which lies near 664 nm.
    for (int k = 0; k < 8; ++k) set.indices[k] = 30 * k;
    ggx.abbe = 40;
    ggx.setIor(1.6f);
    EXPECT_EQ(ggx.iorAt(set, 3), 1.6f);  // no dispersion flag: the scalar index
    ggx.dispersion = 1;
    ggx.setIor(1.6f);
    EXPECT_EQ(ggx.iorAt(set, 3), ggx.iorN[90]);
    EXPECT_NE(ggx.iorAt(set, 3), ggx.iorN[0]);
    const std::vector<math::Vec2d> n = {{380, 2}, {500, 2}, {600, 3}, {725, 3}};
    ASSERT_TRUE(ggx.complexIor.set(n.data(), n.size(), nullptr, 0));
    // The measured curve takes precedence over the dispersion table. At 664 nm it lies between two
    // points of value 3, so interpolation gives exactly 3.
    EXPECT_EQ(ggx.iorAt(set, 7), 3.0f);
}

TEST(InterfaceOpticsTest, ThinFilmParameters) {
    MicrofacetGGX ggx;
    ASSERT_TRUE(ggx.filmTc.create(256));
    // The maximum of 2 is below the minimum of 5 and is raised to it. The thickness of 300 is not
    // forced into that range, and the table created above is dropped.
    ggx.setThinFilm(0, 300, 5, 2);
    EXPECT_EQ(ggx.filmIor, 0.1f);
    EXPECT_EQ(ggx.filmMinThickness, 5.0f);
    EXPECT_EQ(ggx.filmMaxThickness, 5.0f);
    EXPECT_EQ(ggx.filmThickness, 300.0f);
    EXPECT_EQ(ggx.filmTc.size, 0u);
    ggx.setThinFilm(12, 300, -1, 2e6f);
    EXPECT_EQ(ggx.filmIor, 8.0f);
    EXPECT_EQ(ggx.filmMinThickness, 0.0f);
    EXPECT_EQ(ggx.filmMaxThickness, 1e6f);
    ggx.clearThinFilm();
    // Clearing zeroes the thickness alone; the range limits keep their earlier values.
    EXPECT_EQ(ggx.filmThickness, 0.0f);
    EXPECT_EQ(ggx.filmMaxThickness, 1e6f);
}

TEST(InterfaceOpticsTest, TabulatedFilmRowsInterpolateByAngle) {
    MicrofacetGGX ggx;
    const int32_t idx[8] = {0, 10, 20, 30, 40, 50, 60, 255};
    Spectral8 out;
    EXPECT_FALSE(ggx.tabulatedReflectance(out, idx, 0.5f));
    // Three rows: 0, 45 and 90 degrees, plus the spare row.
    ggx.filmColumns = 3;
    ASSERT_TRUE(ggx.filmTc.create(4 * 256));
    // Each entry encodes its position, with the row as the whole part and the wavelength index in
    // thousandths, so a result shows which entries were blended.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i) ggx.filmTc[r * 256 + i] = float(r) + i * 1e-3f;
    ASSERT_TRUE(ggx.tabulatedReflectance(out, idx, 1.0f));
    EXPECT_NEAR(out[1], 0.01f, 1e-6f);
    // Rows are evenly spaced in angle, not in cosine: 22.5 degrees is half of the 45 degree step,
    // giving 0.5 in column 0.
    ggx.tabulatedReflectance(out, idx, std::cos(float(M_PI) / 8));  // halfway to row 1
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
    // Grazing and out-of-range cosines stay on the last row.
    for (float c : {0.0f, -0.3f, 1.5f}) {
        ggx.tabulatedReflectance(out, idx, c);
        EXPECT_GE(out[7], 0.0f);
        // Row 2 ends at 2.255, so a larger value would mean that the spare row, filled with 3 and
        // up, had leaked into the result.
        EXPECT_LE(out[7], 2.256f);
    }
    ggx.tabulatedReflectance(out, idx, 0.0f);
    EXPECT_NEAR(out[2], 2.02f, 1e-5f);
}

TEST(InterfaceOpticsTest, SpectralIorFromPairs) {
    const std::vector<math::Vec2d> n = {{300, 0.2}, {400, 0.4}, {500, 0.6}, {600, 0.8}, {700, 1.0}};
    const std::vector<math::Vec2d> k = {{380, 3}, {725, 5}};
    SpectralIor ior;
    ASSERT_TRUE(ior.set(n.data(), n.size(), k.data(), k.size()));
    EXPECT_TRUE(ior.hasData());
    // The point at 300 nm lies off the grid but still serves interpolation: at 380 nm, 0.2 + 0.8 *
    // 0.2 = 0.36. Past the last point at 700 nm the value is held at 1.
    EXPECT_FLOAT_EQ(ior.nValues[0], 0.36f);
    EXPECT_FLOAT_EQ(ior.nValues[255], 1.0f);
    EXPECT_FLOAT_EQ(ior.kValues[255], 5.0f);
    EXPECT_FALSE(hasLowExtinction(n.data(), n.size(), k.data(), k.size()));
    // No k pairs: k = 0 everywhere, which counts as low extinction.
    ASSERT_TRUE(ior.set(n.data(), n.size(), nullptr, 0));
    EXPECT_EQ(ior.kValues[100], 0.0f);
    EXPECT_TRUE(hasLowExtinction(n.data(), n.size(), nullptr, 0));
    // Too few samples inside the grid, or none at all: refused and left empty.
    EXPECT_FALSE(ior.set(n.data(), 4, k.data(), k.size()));
    EXPECT_FALSE(ior.hasData());
    const std::vector<math::Vec2d> outside = {{200, 1}, {250, 1}, {800, 1}, {900, 1}, {950, 1}};
    EXPECT_FALSE(ior.set(outside.data(), outside.size(), nullptr, 0));
    // Absent k normally counts as low extinction, but not when no n sample falls inside the grid.
    EXPECT_FALSE(hasLowExtinction(outside.data(), outside.size(), nullptr, 0));
    // Copies carry both spectra.
    ASSERT_TRUE(ior.set(n.data(), n.size(), k.data(), k.size()));
    SpectralIor copy;
    copy = ior;
    // Each spectrum is held both as a curve object and as a float array, so the copy is checked
    // through both.
    EXPECT_EQ(copy.n.count(), 256u);
    EXPECT_EQ(copy.k.values[255], 5.0);
    EXPECT_EQ(copy.kValues[0], 3.0f);
}

}  // namespace
}  // namespace hl::korvel
