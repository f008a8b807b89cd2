/*
 * Checks how BsdfMSA::prepareLobe turns material settings and the surrounding indices into an
 * MsaLobe, and what lobeFresnel returns for it. The fixture supplies a shading point with eight
 * wavelengths; each test prepares a lobe from it and reads the result. Pointers link the pieces:
 * etaTo and extinction can point into the lobe itself, and the shading point's interiorA at the
 * lobe's tint, so the lobe must stay alive and in place while they are used.
 */
#include "korvel/core/materials/bsdf_msa.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/materials/fresnel.h"

namespace hl::korvel {
namespace {

class BsdfMsaTest : public ::testing::Test {
protected:
    BsdfMsaTest() {
        set.wavelengths = Spectral8::splat(550);
        set.red = set.green = set.blue = Spectral8::splat(1.0f / 3);
        set.white = Spectral8::splat(1);
        // Indices run from 0 to 140, inside the 256 entries of the material tables.
        for (int k = 0; k < 8; ++k) set.indices[k] = 20 * k;
        slot.point.wavelengths = &set;
    }
    ShadingPoint& sp() { return slot.point; }

    WavelengthSet set{};
    ShadingPointSlot<1024> slot;
    const Spectral8 air = Spectral8::splat(1);
};

TEST_F(BsdfMsaTest, DielectricIndexAndNegativeIndexMatchesOutside) {
    BsdfMSA msa;
    msa.microfacet.transmissive = 1;
    msa.microfacet.roughness = {0.3f, 0.3f};
    msa.microfacet.setIor(1.5f);
    EXPECT_TRUE(msa.transmits());
    EXPECT_TRUE(msa.refractsSpectrally());
    MsaLobe lobe;
    msa.prepareLobe(&lobe, &sp(), &air, nullptr, 2, false);
    EXPECT_EQ(lobe.ior[5], 1.5f);
    EXPECT_EQ(lobe.etaTo, &lobe.ior);
    EXPECT_EQ(lobe.extinction, nullptr);
    EXPECT_NEAR(lobe.glossiness, 1 - 0.99f * 0.3f, 1e-6f);
    Spectral8 f;
    msa.lobeFresnel(f, 1, lobe, true);
    // Head-on from air into 1.5: ((1.5 - 1) / (1.5 + 1))^2 = 0.04.
    EXPECT_NEAR(f[0], 0.04f, 1e-6f);
    msa.lobeFresnel(f, 0.5f, lobe, false);  // from inside, beyond the critical angle
    EXPECT_EQ(f[0], 1.0f);

    const Spectral8 outside = Spectral8::splat(1.33f);
    std::fill(msa.microfacet.iorN, msa.microfacet.iorN + 256, -3.4028235e38f);
    msa.prepareLobe(&lobe, &sp(), &outside, nullptr, 0, false);
    EXPECT_EQ(lobe.ior[3], 1.33f);
    msa.lobeFresnel(f, 0.7f, lobe, true);
    // With 1.33 on both sides there is no index step, so nothing reflects, even at an oblique
    // cosine.
    EXPECT_EQ(f[0], 0.0f);
}

TEST_F(BsdfMsaTest, RoughConductorShortcutAndRegularisation) {
    BsdfMSA msa;
    msa.microfacet.conductor = 1;
    msa.microfacet.roughness = {0.05f, 0.05f};
    for (int i = 0; i < 256; ++i) {
        msa.microfacet.iorN[i] = 0.2f;
        msa.microfacet.iorK[i] = 3;
    }
    MsaLobe lobe;
    sp().minRoughness = 1;
    sp().normalMapWeight = 0;
    msa.prepareLobe(&lobe, &sp(), &air, nullptr, 0, true);
    EXPECT_EQ(lobe.roughConductor, 1);
    EXPECT_EQ(lobe.roughness.x, 1.0f);
    EXPECT_EQ(lobe.roughness.y, 1.0f);
    // With a normal map the shortcut is not taken, but the roughness still becomes 1.
    sp().normalMapWeight = 0.5f;
    msa.prepareLobe(&lobe, &sp(), &air, nullptr, 0, true);
    EXPECT_EQ(lobe.roughConductor, 0);
    EXPECT_EQ(lobe.roughness.x, 1.0f);
    EXPECT_EQ(lobe.extinction, &lobe.k);
    Spectral8 f, f0;
    msa.lobeFresnel(f, 1, lobe, true);
    conductorF0(f0, Spectral8::splat(0.2f), Spectral8::splat(3));
    // At cosine 1 the lobe must agree with the closed form, ((0.2 - 1)^2 + 9) / ((0.2 + 1)^2 + 9),
    // about 0.923.
    EXPECT_NEAR(f[2], f0[2], 1e-5f);

    sp().minRoughness = 0.3f;
    msa.prepareLobe(&lobe, &sp(), &air, nullptr, 0, true);
    // The result lies between the material's 0.05 and the requested 0.3, so minRoughness is not
    // applied as a plain maximum.
    EXPECT_NEAR(lobe.roughness.x, 0.172f, 1e-6f);
}

TEST_F(BsdfMsaTest, AbsorbingInteriorIsHandedToTheShadingPoint) {
    BsdfMSA msa;
    msa.microfacet.transmissive = 1;
    msa.microfacet.roughness = {0.2f, 0.2f};
    msa.microfacet.setIor(1.5f);
    msa.medium.active = 1;
    msa.medium.invDepth = 2;
    for (int i = 0; i < 256; ++i) msa.medium.extinction[i] = 0.25f;
    MsaLobe lobe;
    msa.prepareLobe(&lobe, &sp(), &air, nullptr, 0, true);
    EXPECT_EQ(sp().interiorA, &lobe.tint);
    // The tint is the table's 0.25 unchanged; invDepth = 2 does not scale it.
    EXPECT_EQ(lobe.tint[4], 0.25f);
    EXPECT_EQ(sp().interiorB, nullptr);
    EXPECT_EQ(sp().interiorKind, 0);
    // A far-side index given: no interior.
    msa.prepareLobe(&lobe, &sp(), &air, &air, 0, true);
    EXPECT_EQ(sp().interiorA, nullptr);
    EXPECT_EQ(lobe.etaTo, &air);
}

}  // namespace
}  // namespace hl::korvel
