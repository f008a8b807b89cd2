/*
 * Checks the four built-in colour maps and the gradient lookup they share. The maps hold linear
 * colours, so the expected sRGB rows are decoded before they are compared. Lookup by name must
 * lead to the same objects as the accessor functions.
 */
#include "korvel/core/color/color_maps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

// The sRGB decoding curve, with its straight part near black.
float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

void expectColor(const float3& c, float r, float g, float b) {
    EXPECT_FLOAT_EQ(c.x, linear(r));
    EXPECT_FLOAT_EQ(c.y, linear(g));
    EXPECT_FLOAT_EQ(c.z, linear(b));
}

TEST(ColorMaps, PublishedRowsAfterLinearisation) {
    const ColorGradient& inferno = colorMapInferno();
    const ColorGradient& magma = colorMapMagma();
    const ColorGradient& turbo = colorMapTurbo();
    const ColorGradient& viridis = colorMapViridis();
    for (const ColorGradient* g : {&inferno, &magma, &turbo, &viridis})
        ASSERT_EQ(g->entries.size, 256u);
    expectColor(inferno.entries[0], 0.001462f, 0.000466f, 0.013866f);
    expectColor(inferno.entries[255], 0.988362f, 0.998364f, 0.644924f);
    expectColor(magma.entries[0], 0.001462f, 0.000466f, 0.013866f);
    expectColor(magma.entries[255], 0.987053f, 0.991438f, 0.749504f);
    expectColor(turbo.entries[0], 0.18995f, 0.07176f, 0.23217f);
    expectColor(turbo.entries[128], 0.64362f, 0.98999f, 0.23356f);
    expectColor(turbo.entries[255], 0.4796f, 0.01583f, 0.01055f);
    expectColor(viridis.entries[0], 0.267004f, 0.004874f, 0.329415f);
    expectColor(viridis.entries[255], 0.993248f, 0.906157f, 0.143936f);

    // Addresses are compared, so a name must yield the shared map itself. Names are
    // case-sensitive, and an unknown one gives null.
    EXPECT_EQ(findColorMap("turbo"), &turbo);
    EXPECT_EQ(findColorMap("viridis"), &viridis);
    EXPECT_EQ(findColorMap("Viridis"), nullptr);
    EXPECT_EQ(findColorMap("jet"), nullptr);
}

TEST(ColorMaps, EntriesOneToNineRepeatEntryTen) {
    for (const char* name : {"inferno", "magma", "turbo", "viridis"}) {
        const ColorGradient& g = *findColorMap(name);
        // Entry 0 keeps its own colour; the run of equal entries starts at 1.
        for (int i = 1; i < 10; ++i) {
            EXPECT_EQ(g.entries[i].x, g.entries[10].x) << name << " " << i;
            EXPECT_EQ(g.entries[i].z, g.entries[10].z) << name << " " << i;
            // A lookup at the position of entry i gives entry 10's colour.
            const float3 c = g.at(i / 255.0f);
            EXPECT_NEAR(c.y, g.entries[10].y, 1e-6f) << name << " " << i;
        }
        EXPECT_NE(g.entries[0].x, g.entries[10].x) << name;
    }
}

TEST(ColorGradient, Lookup) {
    ColorGradient g;
    const float3 colors[3] = {{0, 0, 0}, {1, 0.5f, 0}, {1, 1, 1}};
    ASSERT_TRUE(makeColorMap(g, colors, 3, false));
    // Three colours span two intervals, so 0.25 * 2 = 0.5 lies halfway between the first two:
    // (0.5, 0.25, 0). Positions outside 0 to 1 take the end colours.
    const float3 low = g.at(-1.0f), mid = g.at(0.25f), high = g.at(1.0f), beyond = g.at(7.0f);
    EXPECT_EQ(low.x, 0.0f);
    EXPECT_FLOAT_EQ(mid.x, 0.5f);
    EXPECT_FLOAT_EQ(mid.y, 0.25f);
    EXPECT_EQ(high.y, 1.0f);
    EXPECT_EQ(beyond.z, 1.0f);
    // A NaN position gives the first colour instead of reaching an index computation.
    EXPECT_EQ(g.at(std::nanf("")).x, 0.0f);
}

}  // namespace
}  // namespace hl::korvel
