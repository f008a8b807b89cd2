// The caustic estimate: gather records and their radius refinement, the cache's record rule,
// and photon fields of known density on a diffuse plane.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "tests/korvel_core/reko/reko_scene_fixture.h"
#include "tests/korvel_core/runtime/log_capture.h"
#include "tests/korvel_core/support/allocation_counter.h"

namespace hl::korvel {
namespace {

using reko::GatherCell;
using reko::GatherRecord;
using Vertex = Reko::Vertex;

GatherRecord flatRecord(float radius) {
    GatherRecord r;
    r.normal = {0, 0, 1};
    r.tangent = {1, 0, 0};
    r.bitangent = {0, 1, 0};
    r.position = {0, 0, 0};
    r.radius = radius;
    r.minimumRadius = 0.1f * radius;
    return r;
}

// `perCell` photons in each chosen (ring, bin) cell of a record of radius `radius`.
std::vector<float3> photonsIn(float radius, bool rings[2], int firstBin, int lastBin, int perCell) {
    std::vector<float3> out;
    for (int k = 0; k < 2; ++k) {
        if (!rings[k]) continue;
        const float d = radius * std::sqrt(k == 0 ? 0.25f : 0.75f);
        for (int b = firstBin; b <= lastBin; ++b) {
            const float a = (b + 0.5f) * 6.2831855f / 8;
            for (int i = 0; i < perCell; ++i)
                out.push_back({d * std::cos(a), d * std::sin(a), 0.02f});
        }
    }
    return out;
}

void feed(GatherRecord& r, const std::vector<float3>& photons) {
    for (const float3& p : photons) r.addPhoton(p, uint32_t(photons.size()));
}

TEST(GatherRecord, RadiusFollowsTheSpreadOfPhotons) {
    bool both[2] = {true, true}, inner[2] = {true, false};
    const struct {
        const char* name;
        std::vector<float3> photons;
        float scale;
    } cases[] = {
        {"even", photonsIn(1, both, 0, 7, 4), 1},
        {"inner ring only", photonsIn(1, inner, 0, 7, 4), std::sqrt(0.5f)},
        {"one half", photonsIn(1, both, 0, 3, 4), std::sqrt(0.8f)},
        {"few photons", photonsIn(1, inner, 0, 7, 1), 1},  // 8 < 24.99579: no evidence yet
    };
    for (const auto& c : cases) {
        GatherRecord r = flatRecord(1);
        feed(r, c.photons);
        EXPECT_NEAR(r.radius, c.scale, 1e-6f) << c.name;
        if (c.scale != 1) {
            EXPECT_EQ(r.photonsSeen, 0u) << c.name;
            EXPECT_NEAR(r.nextTest, 1.2f * c.photons.size(), 1e-4f) << c.name;
            EXPECT_EQ(r.histogram[0][0], 0) << c.name;
        }
    }
}

TEST(GatherRecord, TestsComeLaterAndTheRadiusStopsAtItsMinimum) {
    bool inner[2] = {true, false};
    GatherRecord r = flatRecord(1);
    feed(r, photonsIn(1, inner, 0, 7, 4));  // 32 photons: the first test shrinks
    ASSERT_NEAR(r.nextTest, 38.4f, 1e-4f);
    const float once = r.radius;
    std::vector<float3> more = photonsIn(r.radius, inner, 0, 7, 5);  // 40 photons
    for (int i = 0; i < 38; ++i) r.addPhoton(more[i], 40);
    EXPECT_EQ(r.radius, once);  // 38 < 38.4: not yet
    r.addPhoton(more[38], 40);
    EXPECT_NEAR(r.radius, once * std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(r.nextTest, 38.4f * 1.2f, 1e-3f);
    for (int round = 0; round < 30; ++round) {
        feed(r, photonsIn(r.radius, inner, 0, 7, 40));
        EXPECT_GE(r.radius, 0.1f);
    }
    EXPECT_EQ(r.radius, 0.1f);
}

TEST(GatherRecord, ChiSquareTable) {
    const float expected[16] = {100,       3.84146f,  5.99146f,  7.81473f,  9.48773f,  11.0705f,
                                12.59159f, 14.06714f, 15.50731f, 16.91898f, 18.30704f, 19.67514f,
                                21.02607f, 22.36203f, 23.68479f, 24.99579f};
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(reko::chiSquare95(k), expected[k]) << k;
    GatherRecord r = flatRecord(1);
    bool pass[2];
    r.uniformRings(pass);  // no photons: nothing to reject
    EXPECT_TRUE(pass[0] && pass[1]);
    // 15 photons in one inner cell: 8 * 225 / 15 - 15 = 105 fails; 16 cells: 225 fails too.
    r.histogram[0][0] = 15;
    r.uniformRings(pass);
    EXPECT_FALSE(pass[0]);
    EXPECT_FALSE(pass[1]);
    // Two photons in one cell: 8 * 4 / 2 - 2 = 14 < 14.06714; 16 * 4 / 2 - 2 = 30 fails.
    r.histogram[0][0] = 2;
    r.uniformRings(pass);
    EXPECT_TRUE(pass[0]);
    EXPECT_FALSE(pass[1]);
}

TEST(GatherCell, RecordRule) {
    GatherRecord a = flatRecord(1), b = a, far = a, near = a;
    b.position = {1, 0, 0};
    far.position = {100, 0, 0};
    near.position = {2, 0, 0};
    GatherCell cell;
    cell.add(a, 10);
    EXPECT_EQ(cell.count, 1u);
    cell.add(b, 10);  // close to a: nothing
    EXPECT_EQ(cell.count, 1u);
    cell.add(far, 10);
    ASSERT_EQ(cell.count, 2u);
    cell.add(near, 10);  // far from the record at 100 only
    ASSERT_EQ(cell.count, 3u);
    EXPECT_EQ(cell.records[2].position.x, 2);

    GatherCell two;
    two.add(a, 10);
    two.add(far, 10);
    GatherRecord third = a;
    third.position = {0, 500, 0};
    two.add(third, 10);  // far from both: two identical copies
    ASSERT_EQ(two.count, 4u);
    EXPECT_EQ(two.records[2].position.y, 500);
    EXPECT_EQ(two.records[3].position.y, 500);
    GatherRecord fifth = a;
    fifth.position = {0, -500, 0};
    two.add(fifth, 10);
    EXPECT_EQ(two.count, 4u);
}

// A diffuse surface of albedo 0.5 for every channel unless told otherwise.
class Diffuse : public Material {
public:
    Spectral8 albedo = Spectral8::splat(0.5f);
    Diffuse() : Material(korvel_sdk::Node()) { flags |= kNotOwnedByList; }
    void prepare() override { prepareFlagOnly(); }
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                  const float3&) const override {
        const float c = sp.normal.x * wi.x + sp.normal.y * wi.y + sp.normal.z * wi.z;
        if (c <= 0) return;
        Contribution* e = list.append();
        e->pdf = c * kInvPi;
        e->weight = Spectral8::splat(0.5f);
        e->shadingPoint = &sp;
        e->smoothness = 0;
    }
    // The camera side's evaluation, which the photon estimate asks for.
    void evaluateBidirectional(BidirEvaluate& list, const double3& wi, const double3&,
                               ShadingPoint& sp) const override {
        const double c = sp.normal.x * wi.x + sp.normal.y * wi.y + sp.normal.z * wi.z;
        if (c <= 0) return;
        BidirContribution* e = list.append();
        if (!e) return;
        e->pdfForward = e->pdfReverse = c * kInvPi;
        e->weightForward = e->weightReverse = albedo;
        e->shadingPoint = &sp;
        e->smoothness = 0;
    }
};

// A solver with one 4 x 4 radii image, a photon lattice of spacing `spacing` on the plane z = 0
// and a camera vertex on that plane.
class CausticField : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(solver.radii.resizeZeroed(uint2{4, 4}));
        ASSERT_TRUE(solver.createGatherCache());
        ColorMatchingTable cmf(2);
        ASSERT_TRUE(solver.wavelengthRecords.build(cmf.entries.data, 0));
        wavelengths = solver.wavelengthRecords.sets[5];
        worker.wavelengths = &wavelengths;
        block.point.normal = {0, 0, 1};
        v.type = Vertex::kSurface;
        v.position = {0.003, 0.007, 0};
        v.geometricNormal = v.facingNormal = {0, 0, 1};
        v.material = &material;
        v.scratch = &block;
    }
    // Photons of flat power `power` at every lattice point of the square.
    void lattice(float power, float3 facing, float3 geometric) {
        reko::PhotonList list;
        for (int i = -20; i <= 20; ++i)
            for (int j = -20; j <= 20; ++j) {
                reko::ThreadPhoton p = photon(power, facing, geometric);
                p.position[0] = float(i) * kSpacing;
                p.position[1] = float(j) * kSpacing;
                p.position[2] = 0;
                ASSERT_TRUE(list.add(p));
            }
        ASSERT_TRUE(solver.photonMap.allocate(list.count()));
        ASSERT_TRUE(solver.photonMap.storeThreadPhotons(list, 0));
        ASSERT_TRUE(solver.photonMap.build(false, 0.08f, false));
    }
    // A photon of flat power `power` coming straight down, at the origin.
    reko::ThreadPhoton photon(float power, float3 facing, float3 geometric) const {
        reko::ThreadPhoton p{};
        reko::photonColourOf(wavelengths, Spectral8::splat(power), p.data.colour);
        p.data.direction[2] = 1;
        p.data.facingNormal = reko::packNormal(facing);
        p.data.geometricNormal = reko::packNormal(geometric);
        return p;
    }
    // The luminance the camera sees of a value at the fixture's wavelengths.
    float luminance(const Spectral8& s) const { return reko::xyzFromSpectral8(wavelengths, s).y; }
    void setRadius(float r) {
        for (uint32_t i = 0; i < 16; ++i) solver.radii.data[i] = r;
    }

    static constexpr float kSpacing = 0.01f;
    Reko solver{korvel_sdk::Node()};
    RekoThread worker;
    WavelengthSet wavelengths{};
    Diffuse material;
    reko::ScratchBlock block;
    Vertex v;
};

TEST_F(CausticField, UniformFieldOnADiffusePlane) {
    const float power = 2;
    lattice(power, {0, 0, 1}, {0, 0, 1});
    setRadius(0.08f);
    const Spectral8 e = solver.causticEstimate(worker, v, float2{1.5f, 2.5f});
    // rho / pi * N P / A with N / A = 1 / spacing^2, as the camera sees it.
    const double expected = 0.5 / 3.14159265358979 * power / (kSpacing * kSpacing) *
                            luminance(Spectral8::splat(1));
    EXPECT_NEAR(luminance(e), expected, 0.02 * expected);
    // The pixel's cell now holds the record that gathered.
    const reko::GatherCell* cell = solver.gatherCache.cell(1, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->count, 1u);

    // Divided by the light paths of the pass: 3 per thread on 2 threads.
    ASSERT_TRUE(solver.pool.createWorkers(2, 4, 4));
    solver.lightPathsPerThread = 3;
    Spectral8 fixed;
    ASSERT_TRUE(solver.gatherFixed(fixed, v, 0.08f, wavelengths));
    EXPECT_NEAR(luminance(fixed), expected / 6, 0.02 * expected / 6);
}

TEST_F(CausticField, NothingFromTheOtherSideOrWithoutRadius) {
    lattice(1, {0, 0, -1}, {0, 0, 1});
    setRadius(0.08f);
    const Spectral8 back = solver.causticEstimate(worker, v, float2{0.5f, 0.5f});
    EXPECT_EQ(back[0], 0);

    lattice(1, {0, 0, 1}, {0, 0, 1});
    setRadius(0);  // gathers within 1e-7: no photon that close
    const Spectral8 none = solver.causticEstimate(worker, v, float2{3.5f, 3.5f});
    EXPECT_EQ(none[0], 0);
    const reko::GatherCell* cell = solver.gatherCache.cell(3, 3);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->count, 1u);
    EXPECT_EQ(cell->records[0].radius, 1e-7f);
    // Raster positions outside the region clamp to its border pixels.
    solver.causticEstimate(worker, v, float2{-5, 100});
    EXPECT_EQ(solver.gatherCache.cell(0, 3)->count, 1u);
}

// Bytes held on this thread's heap.
size_t heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A pixel that has gathered holds only the records it made: most hold one, and four in every
// cell came to over half a kilobyte a pixel (a gigabyte at 1920 x 1080). Gathering there again
// allocates nothing. Short of memory, a pixel gathers within its starting radius, said once.
TEST_F(CausticField, APixelHoldsOnlyTheRecordsItMade) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "allocations not counted";
    lattice(1, {0, 0, 1}, {0, 0, 1});
    const uint32_t side = 64;
    ASSERT_TRUE(solver.radii.resizeZeroed(uint2{side, side}));
    for (uint64_t i = 0; i < solver.radii.pixelCount(); ++i) solver.radii.data[i] = 0.08f;
    const auto estimateEverywhere = [&] {
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                solver.causticEstimate(worker, v, float2{float(x) + 0.5f, float(y) + 0.5f});
    };
    const size_t before = heapBytes();
    ASSERT_TRUE(solver.createGatherCache());
    estimateEverywhere();
    const double perPixel = double(heapBytes() - before) / (side * side);
    std::printf("gather cache: %.1f bytes a pixel\n", perPixel);
    EXPECT_LT(perPixel, 256.0);
    EXPECT_EQ(solver.gatherCache.cell(17, 40)->count, 1u);
    {
        const korvel_test::AllocationCounter counter;
        estimateEverywhere();
        EXPECT_EQ(counter.count(), 0u);
    }

    ASSERT_TRUE(solver.createGatherCache());
    Spectral8 fixed;
    ASSERT_TRUE(solver.gatherFixed(fixed, v, 0.08f, wavelengths));
    korvel_test::LogCapture log;
    for (uint32_t x = 0; x < 2; ++x) {
        Spectral8 e;
        {
            const korvel_test::FailingAllocations failing(1);
            e = solver.causticEstimate(worker, v, float2{float(x) + 0.5f, 0.5f});
        }
        EXPECT_EQ(solver.gatherCache.cell(x, 0)->count, 0u);
        EXPECT_EQ(luminance(e), luminance(fixed));
    }
    size_t lines = 0;
    for (const auto& m : log.messages())
        lines += m.text.find("Insufficient memory") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    solver.causticEstimate(worker, v, float2{0.5f, 0.5f});
    EXPECT_EQ(solver.gatherCache.cell(0, 0)->count, 1u);
}

// Photons whose surface turns away from the vertex's count only with a clear line between
// them: here a ball lies across one of the two lines.
TEST_F(CausticField, PhotonsAcrossAnEdgeNeedAClearLine) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(testing::RekoScene::header() +
                                "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n" +
                                testing::RekoScene::placedShape(
                                    "ball", "sphere ball:\n  .radius = 0.5f;\n", "grey", 0, 0, 0) +
                                "xform world:\n  .children[*] = camXform;\n"
                                "  .children[*] = ballXform;\nsettings settings:\n"
                                "  .camera = cam;\n",
                            "caustic_ball.ksa"));
    solver.coreScene = scene.rs;
    reko::PhotonList list;
    const float photons[2][3] = {{1, 0, 0}, {-1, 2, 0}};  // behind the ball; in the clear
    for (const auto& at : photons) {
        reko::ThreadPhoton p = photon(1, {0, 0, 1}, {1, 0, 0});
        std::copy(at, at + 3, p.position);
        ASSERT_TRUE(list.add(p));
    }
    ASSERT_TRUE(solver.photonMap.allocate(list.count()));
    ASSERT_TRUE(solver.photonMap.storeThreadPhotons(list, 0));
    ASSERT_TRUE(solver.photonMap.build(false, 0.5f, false));
    v.position = {-1, 0, 0};
    reko::ColourReading reading;
    reading.build(wavelengths);
    float3 blocked{0, 0, 0}, clear{0, 0, 0};
    solver.photonContribution(blocked, v, 0, reading);
    solver.photonContribution(clear, v, 1, reading);
    EXPECT_EQ(blocked.y, 0);
    const float expected = 0.5f / 3.14159265f * luminance(Spectral8::splat(1));
    EXPECT_NEAR(clear.y, expected, 1e-3f * expected);
}

// An spd node of `name` with `points`, wavelength and value a line.
std::string spdNode(const std::string& name, const std::string& points) {
    return "spd " + name + ":\n  .type = \"data\";\n  .data = \"" + points + "\";\n";
}

// A light of every kind over nothing: RGB emitters (white, and a saturated colour), emitters of
// a blackbody, a measured and a flat spectrum, and a sun, 29 degrees high.
std::string spectralLights() {
    using testing::RekoScene;
    const auto ball = [](const std::string& name, const std::string& material, double x) {
        return RekoScene::placedShape(name, "sphere " + name + ":\n  .radius = 0.1f;\n", material,
                                      x, 5, 0);
    };
    std::string s = RekoScene::header();
    s += "emitter white:\n  .energy = 10f;\n";
    s += "emitter orange:\n  .energy = 10f;\n  .color = rgba(0.9 0.5 0.2 1);\n";
    s += "temperature warmth:\n  .value = 2700;\n";
    s += "emitter warm:\n  .energy = 10f;\n  .color |= warmth.outColor;\n";
    s += spdNode("lines", "380 0.2\n440 1.5\n470 0.3\n546 2\n580 0.2\n611 1.8\n650 0.3\n725 0.1\n");
    s += "emitter measured:\n  .energy = 10f;\n  .color |= lines.outColor;\n";
    s += spdNode("level", "380 1\n725 1\n");
    s += "emitter flat:\n  .energy = 10f;\n  .color |= level.outColor;\n";
    s += ball("a", "white", -2) + ball("b", "orange", -1) + ball("c", "warm", 0) +
         ball("d", "measured", 1) + ball("e", "flat", 2);
    s += "xform sunDir:\n  .steps[0].xform = mat4(0 1 0 0 0.48480962 0 0.87461971 0 0.87461971 0 -0.48480962 0 0 0 0 1);\n"
         "sun sun:\n  .direction = sunDir;\n";
    return s +
           "xform world:\n  .children[*] = camXform;\n  .children[*] = aXform;\n"
           "  .children[*] = bXform;\n  .children[*] = cXform;\n  .children[*] = dXform;\n"
           "  .children[*] = eXform;\n  .children[*] = sunDir;\n"
           "settings settings:\n  .camera = cam;\n  .sun = sun;\n";
}

// A photon brings the camera the colour its light reached it with, whatever the light's
// spectrum and whatever that light met on the way: through a clear medium (a flat factor), as
// the one wavelength a dispersive lobe keeps, or filtered by coloured glass; a vertex that
// gathers it at other wavelengths, under a saturated reflectance, finds the XYZ that reflectance
// gives the photon's own light. Kept as XYZ and made spectral through linear sRGB, a saturated
// reflectance multiplied another spectrum of the same XYZ (a quad lit through a glass ball read
// red 3.6 % high); kept as a fit to three rows (the emission rows, or the light's own spectrum
// times the reflectance rows), one wavelength spread over the rows' whole span (a prism's
// spectrum came back as three flat bands) and a filtered light took the rows' colour (the floor
// under a (0.9 0.6 0.3) slab read red 14 % low and blue 23 % high).
TEST_F(CausticField, APhotonBringsTheColourItsLightReachedItWith) {
    testing::RekoScene scene;
    ASSERT_TRUE(scene.build(spectralLights(), "caustic_lights.ksa"));
    solver.coreScene = scene.rs;
    const auto& sets = solver.wavelengthRecords.sets;
    const LightRecordList& lights = scene.rs->lighting.lights;
    ASSERT_EQ(lights.size, 6u);
    bool sawSun = false;
    for (uint64_t l = 0; l < lights.size; ++l) {
        const auto* emitter = static_cast<const Emitter*>(lights[l].material);
        ASSERT_TRUE(emitter && lights[l].instance);
        const auto* area = dynamic_cast<const EmitterArea*>(emitter);
        const auto* sun = dynamic_cast<const EmitterDirectional*>(emitter);
        ASSERT_TRUE(area || (sun && sun->skyModel));
        const std::string name = area ? lights[l].instance->path.leaf().name().buf() : "sun";
        sawSun = sawSun || !area;
        // The light's own radiance at a record's wavelengths.
        const auto own = [&](const WavelengthSet& set) {
            if (!area) {
                const float* d = sun->skyModel->sunDirection;
                Spectral8 out;
                sun->radiance(out, set, float3{d[0], d[1], d[2]});
                return out;
            }
            if (area->tabulatedSpectrum) return gatherSpectral8(set, area->spectralTable);
            return Emitter::spectralColor(set, area->colorR, area->colorG, area->colorB);
        };
        // What the light met before the photon: a flat factor, the one wavelength a dispersive
        // lobe keeps (the others 0, it standing for all eight), a coloured glass 50 cm thick
        // crossed over 60 cm.
        const char* const ways[] = {"clear", "one wavelength", "filtered"};
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(name + ", " + ways[way]);
            // The largest deviation over the records, relative to the largest component.
            double worst = 0;
            for (uint32_t i = 0; i < 64; ++i) {
                const WavelengthSet& from = sets[(i * 2654435761u) % WavelengthSampler::kSetCount];
                const WavelengthSet& at = sets[(i * 97 + 5) % WavelengthSampler::kSetCount];
                Spectral8 met = Spectral8::splat(0.8f);
                if (way == 1) {
                    met = Spectral8::splat(0);
                    met.set(int(i % 8), 8);
                } else if (way == 2) {
                    const Spectral8 t = spectralFromRgb8(from, 0.9f, 0.6f, 0.3f);
                    for (int k = 0; k < 8; ++k)
                        met.set(k, std::pow(std::max(t[k], 1e-6f), 1.2f));
                }
                Vertex lit = v;
                lit.throughput = own(from) * met;
                lit.incoming.direction = {0, 0, -1};
                reko::PhotonList list;
                ASSERT_TRUE(list.add(solver.photonAt(lit, from)));
                ASSERT_TRUE(solver.photonMap.allocate(1));
                ASSERT_TRUE(solver.photonMap.storeThreadPhotons(list, 0));
                material.albedo = spectralFromRgb8(at, 0.3f, 0.1f, 0.05f);
                reko::ColourReading reading;
                reading.build(at);
                float3 xyz{0, 0, 0};
                solver.photonContribution(xyz, v, 0, reading);
                const float3 seen = reko::xyzFromSpectral8(at, reading.spectrumOf(xyz));
                const float3 expected = reko::xyzFromSpectral8(
                    from, lit.throughput * spectralFromRgb8(from, 0.3f, 0.1f, 0.05f) *
                              float(1 / 3.14159265358979));
                const double peak = std::max({expected.x, expected.y, expected.z});
                if (!(peak > 0)) continue;
                worst = std::max({worst, std::fabs(double(seen.x) - expected.x) / peak,
                                  std::fabs(double(seen.y) - expected.y) / peak,
                                  std::fabs(double(seen.z) - expected.z) / peak});
            }
            std::printf("%-8s %-14s largest deviation %.5f\n", name.c_str(), ways[way], worst);
            EXPECT_LE(worst, 1e-3);
        }
    }
    EXPECT_TRUE(sawSun);
}

}  // namespace
}  // namespace hl::korvel
