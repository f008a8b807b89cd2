#include "korvel/core/materials/fresnel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

using S8 = Spectral8;

void expectAll(const S8& s, float value, float tol, const char* what) {
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(s[i], value, tol) << what << " at " << i;
}

WavelengthSet greySet(float nm) {
    WavelengthSet set{};
    set.wavelengths = S8::splat(nm);
    set.red = set.green = set.blue = S8::splat(1.0f / 3);
    set.white = S8::splat(1);
    return set;
}

TEST(FresnelTest, DielectricLimits) {
    S8 f;
    fresnel8(f, 1, S8::splat(1), S8::splat(1.5f), nullptr, nullptr, nullptr, 0, 0, 0);
    expectAll(f, 0.04f, 1e-6f, "normal incidence");
    fresnel8(f, 0.5f, S8::splat(1.5f), S8::splat(1), nullptr, nullptr, nullptr, 0, 0, 0);
    expectAll(f, 1, 0, "total reflection");
    float cosT = -1;
    EXPECT_EQ(fresnelDielectricCos(cosT, 0.5f, 1.5f, 1), 1.0f);
    EXPECT_EQ(cosT, 0.0f);
    cosT = -1;
    EXPECT_EQ(fresnelDielectricCos(cosT, 0.5f, 1.3f, 1.3f), 0.0f);
    EXPECT_EQ(cosT, -1.0f);  // untouched for equal indices
    // Snell's law for the refracted cosine.
    fresnelDielectricCos(cosT, 0.6f, 1, 1.5f);
    EXPECT_NEAR(std::sqrt(1 - cosT * cosT) * 1.5f, 0.8f, 1e-6f);
    // Equal indices reflect nothing, with or without a film of zero thickness.
    const WavelengthSet set = greySet(550);
    fresnel8(f, 0.3f, S8::splat(1.4f), S8::splat(1.4f), nullptr, nullptr, &set, 0, 1.8f, 0);
    expectAll(f, 0, 0, "equal indices");
}

TEST(FresnelTest, PerWavelengthIndicesAreNotShared) {
    S8 eta2 = S8::splat(1.5f);
    eta2.set(5, 2.0f);
    S8 f;
    fresnelDielectric8(f, 1, S8::splat(1), eta2);
    EXPECT_NEAR(f[0], 0.04f, 1e-6f);
    EXPECT_NEAR(f[5], 1.0f / 9, 1e-6f);
    // The conductor form under a dielectric too: one lane that differs in any of its three
    // spectra gets its own value, the others the shared one.
    const S8 n1 = S8::splat(1.2f), n = S8::splat(0.3f), k = S8::splat(2.5f);
    S8 shared;
    fresnelConductorIn8(shared, 0.6f, n1, n, k);
    for (int which = 0; which < 3; ++which) {
        S8 a = n1, b = n, c = k;
        (which == 0 ? a : which == 1 ? b : c).set(5, 1.9f);
        fresnelConductorIn8(f, 0.6f, a, b, c);
        S8 lane;
        fresnelConductorIn8(lane, 0.6f, S8::splat(a[5]), S8::splat(b[5]), S8::splat(c[5]));
        EXPECT_EQ(f[0], shared[0]);
        EXPECT_EQ(f[7], shared[7]);
        EXPECT_EQ(f[5], lane[0]) << which;
        EXPECT_NE(f[5], shared[5]) << which;
    }
}

TEST(FresnelTest, AllFormsAgreeOnADielectricWithoutExtinction) {
    const S8 zero = S8::splat(0), n1 = S8::splat(1), n2 = S8::splat(1.5f);
    for (float c : {1.0f, 0.7f, 0.3f, 0.05f}) {
        const float ref = fresnelDielectric(c, 1, 1.5f);
        S8 f;
        fresnel8(f, c, n1, n2, nullptr, &zero, nullptr, 0, 0, 1);
        expectAll(f, ref, 2e-6f, "conductor against 1");
        fresnel8(f, c, n1, n2, nullptr, &zero, nullptr, 0, 0, 0);
        expectAll(f, ref, 2e-6f, "conductor below a dielectric");
        fresnel8(f, c, n1, n2, &zero, &zero, nullptr, 0, 0, 0);
        expectAll(f, ref, 2e-6f, "absorbing");
        fresnel8(f, c, n1, n2, &zero, nullptr, nullptr, 0, 0, 0);
        expectAll(f, ref, 2e-6f, "absorbing outer");
    }
    // A conductor below a dielectric of index 1 is the conductor against 1.
    const S8 n = S8::splat(0.2f), k = S8::splat(3);
    S8 a, b;
    fresnelConductor8(a, 0.4f, n, k);
    fresnelConductorIn8(b, 0.4f, n1, n, k);
    expectAll(b, a[0], 1e-6f, "conductor forms");
}

TEST(FresnelTest, ConductorReflectanceAtNormalIncidence) {
    S8 f0;
    conductorF0(f0, S8::splat(1), S8::splat(0));
    expectAll(f0, 0, 0, "n = 1");
    conductorF0(f0, S8::splat(0.2f), S8::splat(3));
    expectAll(f0, 0.9234f, 1e-4f, "n = 0.2, k = 3");
    S8 f;
    fresnelConductor8(f, 1, S8::splat(0.2f), S8::splat(3));
    expectAll(f, f0[0], 1e-5f, "normal incidence");
    fresnelConductor8(f, 1e-4f, S8::splat(0.2f), S8::splat(3));
    expectAll(f, 1, 1e-3f, "grazing");
}

// The eight wavelengths go four at a time: each must come out where it went in, with the bits
// of the one-wavelength form (a uniform conductor below index 1 takes that form).
TEST(FresnelTest, ConductorLanesMatchTheOneWavelengthForm) {
    S8 n, k;
    const float ns[8] = {0.2f, 1.1f, 0.05f, 2.7f, 0.0f, 0.9f, 1.6f, 0.4f};
    const float ks[8] = {3.0f, 0.0f, 4.5f, 0.3f, 0.0f, 1.2f, 2.2f, 0.0f};  // lane 4: n = k = 0
    for (int i = 0; i < 8; ++i) {
        n.set(i, ns[i]);
        k.set(i, ks[i]);
    }
    for (float c : {1.0f, 0.73f, 0.31f, 0.02f, 0.0f}) {
        S8 f;
        fresnelConductor8(f, c, n, k);
        for (int i = 0; i < 8; ++i) {
            S8 lane;
            fresnelConductorIn8(lane, c, S8::splat(1), S8::splat(ns[i]), S8::splat(ks[i]));
            EXPECT_EQ(f[i], lane[0]) << "lane " << i << " at cosine " << c;
        }
    }
}

TEST(FresnelTest, ArtistColourGivesBackItsReflectance) {
    const WavelengthSet set = greySet(550);
    const float rgb[3] = {0.5f, 0.5f, 0.5f};
    S8 n, k, f0;
    artistConductorIor(set, n, k, rgb);
    expectAll(n, 1.0f / 3, 1e-6f, "n");
    expectAll(k, 0.9428f, 1e-4f, "k");
    conductorF0(f0, n, k);
    expectAll(f0, 0.5f, 1e-5f, "F0");
}

TEST(FresnelTest, ThinFilmInterference) {
    const float nm = 550, nf = std::sqrt(1.5f);
    const WavelengthSet set = greySet(nm);
    const S8 zero = S8::splat(0);
    S8 f;
    // A film matching both sides is invisible.
    fresnel8(f, 0.8f, S8::splat(1.33f), S8::splat(1.33f), nullptr, nullptr, &set, 300, 1.33f, 0);
    expectAll(f, 0, 1e-6f, "index-matched film");
    // A quarter-wave coating of index sqrt(n) cancels the reflection; a half-wave one is absent.
    fresnel8(f, 1, S8::splat(1), S8::splat(1.5f), nullptr, &zero, &set, nm / (4 * nf), nf, 0);
    expectAll(f, 0, 1e-5f, "quarter wave");
    fresnel8(f, 1, S8::splat(1), S8::splat(1.5f), nullptr, &zero, &set, nm / (2 * nf), nf, 0);
    expectAll(f, 0.04f, 1e-4f, "half wave");
    // Beyond the film's critical angle everything is reflected.
    fresnel8(f, 0.2f, S8::splat(1.6f), S8::splat(1.6f), nullptr, nullptr, &set, 200, 1.0f, 0);
    expectAll(f, 1, 1e-5f, "film total reflection");
}

}  // namespace
}  // namespace hl::korvel
