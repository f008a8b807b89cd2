// How a path goes on after its vertex: Russian roulette, the ray kind, dispersion, closure
// sampling with presence and mirrored glossy lobes, features and bounce limits.
#include "korvel/core/vantor/cpu/continuation_stage.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

#include "korvel/core/materials/material.h"
#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {
namespace {

Spectral8 spectral(std::initializer_list<float> v) {
    Spectral8 s = Spectral8::splat(0);
    int i = 0;
    for (float x : v) s.set(i++, x);
    return s;
}

TEST(Continuation, SurvivalProbability) {
    struct Case {
        Spectral8 weights;
        float glossiness;
        uint32_t vertex;
        float expected;
    } cases[] = {
        {Spectral8::splat(1e-12f), 0, 3, 1},        // never before the fourth vertex
        {Spectral8::splat(0.2f), 0, 4, 0.49f},      // the floor
        {Spectral8::splat(0.5f), 0.83f, 4, 0.75f},  // glossy paths blend toward 1
        {spectral({0.1f, 1.0f}), 0, 9, 1},          // one weight at 1 keeps the path
        {Spectral8::splat(5e-10f), 0, 5, 0},        // vanished weights always end
        {Spectral8::splat(0.7f), -1, 6, 1},         // no path glossiness yet
        {Spectral8::splat(0.97f), 0, 7, 0.97f},     // cap 0.99 up to the seventh vertex
        {Spectral8::splat(0.97f), 0, 8, 0.95f},     // then 0.95
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Solver::survivalProbability(c.weights, c.glossiness, 1, c.vertex),
                        c.expected)
            << "glossiness " << c.glossiness << " vertex " << c.vertex;
    }
    EXPECT_FLOAT_EQ(Solver::survivalProbability(Spectral8::splat(0.5f), 0, 1.5f, 5), 0.75f);
}

// The shortcut that skips the sum must answer as the running sum does, whatever the values:
// around the threshold, negative, NaN, infinite, subnormal, and with subnormals flushed as the
// render threads flush them.
TEST(Continuation, VanishingWeightsAnswerAsTheirSum) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float below = std::nextafter(1e-6f, 0.0f);
    const float edges[] = {0.0f,   -0.0f, 1e-6f, below, 1.25e-7f, 2e-7f,  0.5f,
                           -1e-6f, -0.5f, nan,   inf,   -inf,     1e-40f, 1.0f};
    PcgRng rng(5, 9);
    for (unsigned mode : {0u, unsigned(_MM_FLUSH_ZERO_ON | 0x40u)}) {  // 0x40: denormals are zero
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(saved | mode);
        for (int i = 0; i < 200000; ++i) {
            Spectral8 w;
            for (int k = 0; k < 8; ++k) {
                const uint32_t pick = rng.uniformUInt(4);
                w.set(k, pick == 0   ? edges[rng.uniformUInt(std::size(edges))]
                         : pick == 1 ? rng.uniformFloat() * 2.5e-7f
                                     : rng.uniformFloat() * 1e-6f);
            }
            ASSERT_EQ(weightsVanish(w), sumOf(w) < 1e-6f) << "draw " << i << " mode " << mode;
        }
        _mm_setcsr(saved);
    }
}

TEST(Continuation, FeaturesPassMostWeightOnPastMirrors) {
    PathState path;
    path.featureWeight = 1;
    depositFeatures(path, 0.9f, {0.6f, 0.6f, 0.6f}, {0, 0, 1});
    EXPECT_NEAR(path.featureWeight, 5.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(path.albedo.x, 0.1f, 1e-6f);
    EXPECT_NEAR(path.normal.z, 1.0f / 6.0f, 1e-6f);
    depositFeatures(path, 0.2f, {0.3f, 0.3f, 0.3f}, {1, 0, 0});  // diffuse: all of the rest
    EXPECT_EQ(path.featureWeight, 0.0f);
    EXPECT_NEAR(path.albedo.x, 0.1f + 0.25f, 1e-6f);
    EXPECT_NEAR(path.normal.x, 5.0f / 6.0f, 1e-6f);
}

// A material whose single lobe is fixed by the test.
class FixedLobe : public Material {
public:
    FixedLobe() : Material(korvel_sdk::Node()) {}
    void prepare() override {}
    void sample(ScatterSample& out, RandomManager&, ShadingPoint& sp) const override {
        out = lobe;
        out.shadingPoint = &sp;
    }
    ScatterSample lobe;
};

// A solver with one pool of paths, a flat hit at the origin facing +z, and PCG numbers only.
class ContinuationTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* block = ::operator new(sizeof(PathPool), std::align_val_t(alignof(PathPool)));
        pool.reset(new (block) PathPool);
        ASSERT_TRUE(pool->allocateShadingRecords(ShadingPoint::kHeaderSize));
        material.lobe.pdf = 1;
        material.lobe.weight = Spectral8::splat(0.5f);
        material.lobe.direction = {0, 0, 1};
        material.lobe.smoothness = 0;
        for (uint8_t& b : solver.bounces) b = 8;
        solver.productionMode.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
    }
    PathState& path(uint32_t n = 0) {
        PathState& p = pool->paths[n];
        p.random.dimension = kRadicalInverseDimensions;  // PCG from the first number on
        p.material = &material;
        p.media.reset(nullptr);
        p.bounce = 2;
        setNewRay(p.ray, {0, 0, 5}, {0, 0, -1}, kFarDistance);
        p.ray.ray.tfar = 5;
        ShadingRecord& r = pool->record(n);
        r.hit.position = {0, 0, 0};
        r.hit.geometricNormal = r.hit.shadingNormal = {0, 0, 1};
        r.point.normal = {0, 0, 1};
        r.point.tangent = {1, 0, 0};
        r.point.bitangent = {0, 1, 0};
        r.point.opacity = 1;
        return p;
    }

    struct PoolDelete {
        void operator()(PathPool* p) const {
            p->~PathPool();
            ::operator delete(p, std::align_val_t(alignof(PathPool)));
        }
    };
    std::unique_ptr<PathPool, PoolDelete> pool;
    FixedLobe material;
    Solver solver{false, korvel_sdk::Node(), korvel_sdk::Node()};
};

// With presence 0.3 the surface is missing for about 70 % of the paths; those go straight on
// without a bounce, from the far side of the surface.
TEST_F(ContinuationTest, PresenceLetsPathsThrough) {
    constexpr int kPaths = 4000;
    int through = 0;
    for (int i = 0; i < kPaths; ++i) {
        PathState& p = path();
        p.random.rng = PcgRng(uint64_t(i), 7);
        pool->record(0).point.opacity = 0.3f;
        p.bounces[kBounceDiffuse] = 0;
        ASSERT_TRUE(solver.continueSurface(*pool, 0));
        pool->take(kRingTrace, 1);
        if (p.glossiness == -1) {
            ++through;
            EXPECT_EQ(p.bounces[kBounceDiffuse], 0);
            EXPECT_LT(p.ray.ray.org[2], 0.0f);
            EXPECT_EQ(p.ray.ray.dir[2], -1.0f);
        } else {
            EXPECT_EQ(p.bounces[kBounceDiffuse], 1);
            EXPECT_GT(p.ray.ray.org[2], 0.0f);
        }
    }
    EXPECT_NEAR(double(through) / kPaths, 0.7, 0.03);
}

TEST_F(ContinuationTest, BounceLimitsEndPaths) {
    struct Case {
        float smoothness;
        BounceKind kind;
    } cases[] = {{0.0f, kBounceDiffuse}, {0.5f, kBounceGlossy}};
    for (const Case& c : cases) {
        material.lobe.smoothness = c.smoothness;
        for (uint8_t limit : {0, 1}) {
            solver.bounces[c.kind] = limit;
            PathState& p = path();
            p.bounces[c.kind] = 0;
            EXPECT_EQ(solver.continueSurface(*pool, 0), limit > 0)
                << "smoothness " << c.smoothness << " limit " << int(limit);
        }
        solver.bounces[c.kind] = 8;
    }
    EXPECT_EQ(pool->count(kRingTrace), 2u);
}

// A glossy sample that points below the geometric surface is mirrored back above it from
// glossiness 0.55 on, with its weight cut below 0.85; a rougher one ends the path.
TEST_F(ContinuationTest, GlossySamplesBelowTheSurfaceAreMirroredOrEnd) {
    const float s = 0.6f, c = 0.8f;  // 37 degrees below the horizon
    material.lobe.direction = {s, 0, -c};
    struct Case {
        float glossiness;
        bool kept;
        float weight;
    } cases[] = {
        {0.5f, false, 0}, {0.6f, true, 0.5f * (1 - 0.25f * 3.3333335f)}, {0.9f, true, 0.5f}};
    for (const Case& k : cases) {
        material.lobe.smoothness = k.glossiness;
        PathState& p = path();
        ASSERT_EQ(solver.sampleClosure(p, pool->record(0)), k.kept) << k.glossiness;
        if (!k.kept) {
            EXPECT_EQ(p.pdf, 0.0f);
            continue;
        }
        EXPECT_NEAR(p.direction.z, c, 1e-6f);
        EXPECT_NEAR(p.direction.x, s, 1e-6f);
        EXPECT_NEAR(p.weight[3], k.weight, 1e-6f);
    }
}

TEST_F(ContinuationTest, DispersionCollapsesOnce) {
    PathState& p = path();
    p.weight = Spectral8::splat(0.5f);
    p.dispersionWavelength = 2;
    solver.collapseWavelength(p, pool->record(0).point);
    EXPECT_TRUE(p.flags & kPathSingleWavelength);
    EXPECT_EQ(p.weight[2], 4.0f);
    for (int i : {0, 1, 3, 7}) EXPECT_EQ(p.weight[i], 0.0f);
    // A later dispersive lobe keeps the wavelength the path already carries.
    p.weight = Spectral8::splat(0.5f);
    p.dispersionWavelength = 5;
    solver.collapseWavelength(p, pool->record(0).point);
    EXPECT_EQ(p.weight[5], 0.5f);
    EXPECT_EQ(p.weight[2], 0.5f);
}

TEST_F(ContinuationTest, RayKindFollowsGlossiness) {
    struct Case {
        float glossiness;
        bool transmits;
        RayKind before, after;
    } cases[] = {
        {0.5f, false, kRayCamera, kRayDiffuse},
        {1.0f, false, kRayCamera, kRayReflection},
        {0.999f, true, kRayReflection, kRayRefraction},
        {1.0f, false, kRayDiffuse, kRayDiffuse},  // diffuse paths stay diffuse
        {-1.0f, false, kRayCamera, kRayCamera},   // a pass-through keeps its kind
    };
    const Spectral8 eta = Spectral8::splat(1.5f);
    for (const Case& c : cases) {
        PathState& p = path();
        p.setRayKind(c.before);
        p.glossiness = c.glossiness;
        p.transmissionEta = c.transmits ? &eta : nullptr;
        solver.chooseRayKind(p);
        EXPECT_EQ(p.rayKind(), c.after) << c.glossiness;
    }
    // Between 0.73 and 0.995 the specular share grows linearly.
    int specular = 0;
    for (int i = 0; i < 4000; ++i) {
        PathState& p = path();
        p.random.rng = PcgRng(uint64_t(i), 3);
        p.setRayKind(kRayCamera);
        p.glossiness = 0.9f;
        p.transmissionEta = nullptr;
        solver.chooseRayKind(p);
        specular += p.rayKind() == kRayReflection;
    }
    EXPECT_NEAR(specular / 4000.0, (0.9 - 0.73) * 3.773585, 0.03);
}

// A plain Lambert is sampled through the path's own manager inline: the same draws and the same
// bits as its virtual sample, with the sequence and with PCG. Only an object of exactly that
// class takes this road, once prepared.
TEST_F(ContinuationTest, PlainLambertSamplesInlineAsItsVirtualSampleDoes) {
    ASSERT_TRUE(pool->allocateShadingRecords(
        uint32_t(ShadingPoint::kHeaderSize + sizeof(MaterialLambert::Payload))));
    RadicalInverseTables tables;
    ASSERT_TRUE(tables.build(kRadicalInverseSeed));
    struct Derived : MaterialLambert {
        Derived() : MaterialLambert(korvel_sdk::Node()) {}
    };
    MaterialLambert lambert{korvel_sdk::Node()};
    Derived derived;
    EXPECT_FALSE(lambert.plainLambert);
    lambert.prepare();
    derived.prepare();
    ASSERT_TRUE(lambert.plainLambert);
    EXPECT_FALSE(derived.plainLambert);

    const float h = 0.70710677f;
    struct Case {
        float3 normal, tangent, bitangent;
        float presence;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1.0f},
        {{0, -h, h}, {1, 0, 0}, {0, h, h}, 1.0f},  // tilted: some samples dip below Ng
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0.5f},
    };
    struct Result {
        bool kept;
        uint32_t pdf, glossiness, weight[8], direction[3];
        const ShadingPoint* closure;
        uint64_t state;
        uint32_t dimension;
    };
    auto run = [&](const Case& c, uint32_t i, bool inlined) {
        lambert.plainLambert = inlined;
        PathState& p = path();
        p.material = &lambert;
        p.random.rng = PcgRng(uint64_t(i), 11);
        p.random.tables = &tables;
        p.random.sampleIndex = i * 7919u;
        p.random.dimension = i % 2 ? 9 : kRadicalInverseDimensions;
        ShadingRecord& r = pool->record(0);
        r.point.normal = c.normal;
        r.point.tangent = c.tangent;
        r.point.bitangent = c.bitangent;
        r.point.opacity = c.presence;
        r.point.payloadAs<MaterialLambert::Payload>()->albedo =
            spectral({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
        Result out;
        std::memset(&out, 0, sizeof out);  // padding too: results are compared bytewise
        out.kept = solver.sampleClosure(p, r);
        out.pdf = std::bit_cast<uint32_t>(p.pdf);
        out.glossiness = std::bit_cast<uint32_t>(p.glossiness);
        for (int k = 0; k < 8; ++k) out.weight[k] = std::bit_cast<uint32_t>(p.weight[k]);
        out.direction[0] = std::bit_cast<uint32_t>(p.direction.x);
        out.direction[1] = std::bit_cast<uint32_t>(p.direction.y);
        out.direction[2] = std::bit_cast<uint32_t>(p.direction.z);
        out.closure = p.closure;
        out.state = p.random.rng.state;
        out.dimension = p.random.dimension;
        return out;
    };
    int kept = 0;
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 400; ++i) {
            const Result a = run(c, i, true);
            const Result b = run(c, i, false);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "case " << (&c - cases) << " i " << i;
            kept += a.kept;
        }
    }
    EXPECT_GT(kept, 600);  // most samples are kept; the rest end below Ng
    EXPECT_LT(kept, 1200);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
