// Subpath extension on small render scenes: free flights in grey and chromatic media, the
// short-hop rule of subsurface media, hits passed and boundaries deferred.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "reko_lamp_fixture.h"
#include "reko_path_scene.h"

namespace hl::korvel {
namespace {

using ScatterRecord = Reko::ScatterRecord;
using Vertex = Reko::Vertex;

class SubpathExtension : public testing::PathSceneSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(scene && scene->ok);
        ASSERT_TRUE(subpath.valid());
        wavelengths = reko_test::wavelengthRecord();
        subpath.rewind();
    }

    // A root of `type` at `at` and the record of a segment along `direction` (unit).
    Vertex& root(uint8_t type, double3 at, double3 direction) {
        Vertex& r = reko::appendRoot(subpath);
        r.type = type;
        r.position = at;
        r.facingNormal =
            r.geometricNormal = {float(direction.x), float(direction.y), float(direction.z)};
        r.throughput = Spectral8::splat(1.0f);
        r.cumulativeDensity = Reko::ExtendedDouble(1.0);
        r.scratch = nullptr;
        r.material = nullptr;
        r.instance = nullptr;
        record = ScatterRecord();
        record.direction = direction;
        record.scatteringVertex = &r;
        record.pdfForward = 1;
        record.glossiness = 0;
        record.weight = record.reverseWeight = Spectral8::splat(1.0f);
        return r;
    }
    Vertex* camera(Vertex& from) {
        return Reko::extendCameraPath(scene->rs, subpath, from, rng, wavelengths, record);
    }
    Vertex* light(Vertex& from) {
        return Reko::extendLightPath(scene->rs, subpath, from, rng, wavelengths, record, nullptr);
    }

    Reko::Subpath subpath;
    WavelengthSet wavelengths{};
    StandardRandomManager rng{5, 7};
    ScatterRecord record;
};

// Draws that always answer the same value.
class FixedDraws : public StandardRandomManager {
public:
    explicit FixedDraws(double value) : StandardRandomManager(1, 1), m_value(value) {}
    double sample1D() override { return m_value; }

private:
    double m_value;
};

TEST_F(SubpathExtension, AnUnboundedGreyMediumScattersCameraRaysAndLetsLightRaysLeave) {
    const Spectral8 sigmaT = Spectral8::splat(0.5f);
    const Spectral8 sigmaS = Spectral8::splat(0.25f);
    for (int trial = 0; trial < 200; ++trial) {
        subpath.rewind();
        Vertex& r = root(Vertex::kCamera, {0, 0, 0}, {0, -1, 0});
        record.medium.extinction = &sigmaT;
        record.medium.scattering = &sigmaS;
        Vertex* v = camera(r);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, Vertex::kMedium);
        EXPECT_GE(v->distance, 1e-11);
        // Throughput = weight T / (average sigma_t T): 1 / sigma_t for a grey medium.
        EXPECT_NEAR(v->throughput[3], 2.0f, 1e-4f);
        EXPECT_EQ(v->depth, 2u);

        subpath.rewind();
        Vertex& l = root(Vertex::kEmitter, {0, 0, 0}, {0, -1, 0});
        record.medium.extinction = &sigmaT;
        record.medium.scattering = &sigmaS;
        EXPECT_EQ(light(l), nullptr);
        EXPECT_EQ(subpath.count, 1u);
    }
}

TEST_F(SubpathExtension, AShortHopThroughASubsurfaceMediumCountsAsALongerOne) {
    // A surface vertex 0.001 in front of the panel at x = -10, its record in a chromatic
    // medium whose free flights (drawn at 0.999999) reach far beyond the panel.
    Spectral8 sigmaT, sigmaS;
    for (int i = 0; i < 8; ++i) {
        sigmaT.set(i, 10.0f + i);
        sigmaS.set(i, 0.5f * (10.0f + i));
    }
    FixedDraws far(0.999999);
    subpath.rewind();
    Vertex& r = root(Vertex::kSurface, {-9.999, 0, 0}, {-1, 0, 0});
    r.depth = 2;
    record.medium.extinction = &sigmaT;
    record.medium.scattering = &sigmaS;
    record.medium.chromatic = 1;
    Vertex* v = Reko::extendCameraPath(scene->rs, subpath, r, far, wavelengths, record);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->type, Vertex::kSurface);
    // The traced hop: from the origin moved off the surface (by 2^-16) to the panel.
    const double t = double(float(-9.999 - 0x1p-16)) + 10.0;
    EXPECT_NEAR(v->distance, 0.001, 1e-6);
    EXPECT_NEAR(t, 0.001, 2e-5);
    EXPECT_NEAR(0.0146036 * std::pow(t, 0.35), 0.00130, 1e-5);
    // Equal albedos give equal channel weights; l is taken over t, T over the longer hop.
    Spectral8 atT, longer;
    transmittance8(atT, sigmaT, float(t));
    transmittance8(longer, sigmaT, float(0.0146036 * std::pow(t, 0.35)));
    double l = 0;
    for (int i = 0; i < 8; ++i) l += 0.125 * atT[i];
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v->throughput[i], longer[i] / l, 1e-5) << i;

    // After a medium vertex the hop keeps its own length.
    subpath.rewind();
    Vertex& m = root(Vertex::kMedium, {-9.999, 0, 0}, {-1, 0, 0});
    m.depth = 2;
    record.medium.extinction = &sigmaT;
    record.medium.scattering = &sigmaS;
    record.medium.chromatic = 1;
    Vertex* w = Reko::extendCameraPath(scene->rs, subpath, m, far, wavelengths, record);
    ASSERT_NE(w, nullptr);
    // A medium vertex's ray starts exactly at it: the hop is the full 0.001.
    EXPECT_NEAR(w->distance, 0.001, 1e-6);
    transmittance8(atT, sigmaT, float(w->distance));
    l = 0;
    for (int i = 0; i < 8; ++i) l += 0.125 * atT[i];
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(w->throughput[i], atT[i] / l, 1e-5) << i;
}

TEST_F(SubpathExtension, AHiddenObjectIsPassedAndLeavesNoVertex) {
    Vertex& r = root(Vertex::kCamera, {0, 0, 0}, {0, 1, 0});
    Vertex* v = camera(r);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->instance, scene->placed("wall"));
    EXPECT_EQ(v->type, Vertex::kSurface);
    EXPECT_NEAR(v->distance, 20.0, 1e-4);
    EXPECT_EQ(subpath.count, 2u);
    EXPECT_EQ(r.childCount, 1u);
    EXPECT_EQ(v->depth, 2u);
    EXPECT_EQ(v->deferredNext, nullptr);
    EXPECT_EQ(v->flags & Vertex::kConnectionBit, 0);
    // Throughput and density of a segment in vacuum: weight 1, pdf 1 times cos / d^2.
    EXPECT_FLOAT_EQ(v->throughput[0], 1.0f);
    EXPECT_NEAR(v->cumulativeDensity.mantissa, 1.0 / 400.0, 1e-7);
}

TEST_F(SubpathExtension, DeferredBoundariesJoinTheNextVertexInOrder) {
    Instance* water = scene->placed("water");
    Instance* glass = scene->placed("glass");
    ASSERT_TRUE(water && glass);
    // Inside the water (its innermost medium) toward +x, through the lower-ranking glass.
    Spectral8 waterEta = Spectral8::splat(1.33f);
    Vertex& r = root(Vertex::kCamera, {27, 0, 0}, {1, 0, 0});
    record.medium.material = water->material;
    record.medium.interior = &waterEta;
    record.medium.eta = &waterEta;
    subpath.interior.marker = water->id;
    Vertex* v = camera(r);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->instance, water);
    EXPECT_NEAR(v->position.x, 34.0, 1e-3);
    const Vertex* a = v->deferredNext;
    ASSERT_NE(a, nullptr);
    const Vertex* b = a->deferredNext;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->deferredNext, nullptr);
    EXPECT_EQ(a->type, Vertex::kDeferred);
    EXPECT_EQ(b->type, Vertex::kDeferred);
    EXPECT_EQ(a->instance, glass);
    EXPECT_EQ(b->instance, glass);
    EXPECT_LT(a->distance, b->distance);
    EXPECT_NEAR(a->distance, 2.0, 1e-3);
    EXPECT_NEAR(b->distance, 4.0, 1e-3);
    // Queued vertices keep their slots but are nobody's children; the queue is handed over.
    EXPECT_EQ(subpath.count, 4u);
    EXPECT_EQ(r.childCount, 1u);
    EXPECT_EQ(&subpath.vertices[r.children[0]], v);
    EXPECT_EQ(subpath.deferredHead, nullptr);
    EXPECT_EQ(subpath.deferredTail, nullptr);
    EXPECT_EQ(subpath.interior.entries.size, 0u);
}

TEST_F(SubpathExtension, ALightSegmentGrazingASurfaceEndsTheLightPath) {
    // Just below the wall's plane (y = 20, in single precision), rising toward it slowly: the
    // wall is met about 10 further on at a cosine of about 2e-7.
    const double3 start{0, 19.999998092651367, -15};
    const struct {
        double rise;
        bool kept;
    } cases[] = {{1.9073486e-7, false}, {1e-3, true}};
    for (const auto& c : cases) {
        const double l = std::sqrt(1 + c.rise * c.rise);
        const double3 d{0, c.rise / l, 1 / l};
        RayHitD hit;
        hit.t = 1e24;
        scene->rs.spacePartition.intersectD(hit, RayD{{start.x, start.y, start.z}, {d.x, d.y, d.z}},
                                            0, false);
        ASSERT_GE(hit.primId, 0) << c.rise;
        subpath.rewind();
        Vertex& r = root(Vertex::kEmitter, start, d);
        r.facingNormal = r.geometricNormal = {0, 0, -1};
        Vertex* v = light(r);
        EXPECT_EQ(v != nullptr, c.kept) << c.rise;
        EXPECT_EQ(subpath.count, c.kept ? 2u : 1u) << c.rise;
        if (v) {
            EXPECT_EQ(v->instance, scene->placed("wall"));
        }
    }
}

// A throughput that would leave the float range (a long chain of pass-throughs of weight above
// 1) ends the path at the surface and in a medium, before the product overflows; so does one
// short of it (1e16 from a start of 1) that the contributions would multiply further. A subpath
// that starts high (a light's power into a large scene) may reach 1e16 (a gain of 1e6), but
// nothing passes 1e20.
TEST_F(SubpathExtension, AThroughputPastTheFloatRangeEndsThePath) {
    const Spectral8 sigmaT = Spectral8::splat(0.5f);
    const Spectral8 sigmaS = Spectral8::splat(0.25f);
    const struct {
        bool inMedium;
        float throughput, weight;
        bool kept;
    } cases[] = {
        {false, 1e6f, 1e8f, true},   {false, 3e38f, 1.2f, false}, {false, 1e30f, 1e9f, false},
        {false, 1.0f, 1e16f, false}, {false, 1e10f, 1e6f, true},  {false, 1e18f, 1e3f, false},
        {true, 1e6f, 1e8f, true},    {true, 3e38f, 1.2f, false},
    };
    for (const auto& c : cases) {
        subpath.rewind();
        Vertex& r = root(Vertex::kCamera, {0, 0, 0}, {0, 1, 0});
        r.throughput = Spectral8::splat(c.throughput);
        record.weight = Spectral8::splat(c.weight);
        if (c.inMedium) {
            record.medium.extinction = &sigmaT;
            record.medium.scattering = &sigmaS;
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        const Vertex* v = camera(r);
        EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW)) << c.throughput << " x " << c.weight;
        EXPECT_EQ(v != nullptr, c.kept) << c.throughput << " x " << c.weight;
        EXPECT_EQ(subpath.count, c.kept ? 2u : 1u);
        if (v) {
            EXPECT_EQ(v->type, c.inMedium ? Vertex::kMedium : Vertex::kSurface);
        }
    }
}

TEST_F(SubpathExtension, AFullStoreEndsTheExtension) {
    Vertex& r = root(Vertex::kCamera, {0, 0, 0}, {0, 1, 0});
    subpath.count = subpath.capacity;
    EXPECT_EQ(camera(r), nullptr);
    EXPECT_EQ(r.childCount, 0u);
    EXPECT_EQ(subpath.count, subpath.capacity);
}

}  // namespace
}  // namespace hl::korvel
