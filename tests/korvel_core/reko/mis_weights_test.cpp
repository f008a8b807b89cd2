// Multiple importance sampling weights: the shortcuts of the modes, near-specular vertices,
// long paths, and lights that one strategy cannot reach.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/light_record.h"

namespace hl::korvel {
namespace {

using Vertex = Reko::Vertex;
using ED = Reko::ExtendedDouble;

// A subpath of `count` vertices after a root; every segment has density `pdf` in each direction
// and glossiness `g`, and the cumulative densities are built as the constructions build them.
struct Path {
    Path(uint8_t rootType, size_t count, double pdf, float g = 0.2f) : v(count + 1) {
        v[0].type = rootType;
        v[0].parentIndex = reko::kNone;
        v[0].cumulativeDensity = ED(1);
        for (size_t i = 1; i < v.size(); ++i) {
            Vertex& n = v[i];
            n.type = Vertex::kSurface;
            n.parentIndex = uint32_t(i - 1);
            n.depth = uint32_t(i + 1);
            n.distance = 1;
            n.inverseSquaredDistance = 1;
            n.pathGlossiness = g;
            n.throughput = Spectral8::splat(0.5f);
            auto& r = n.incoming;
            r.scatteringVertex = &v[i - 1];
            r.glossiness = i == 1 ? -1 : g;
            r.cosine = 0.8;
            r.pdfForward = pdf;
            r.pdfReverse = pdf;
            r.weight = r.reverseWeight = Spectral8::splat(0.9f);
            n.cumulativeDensity = v[i - 1].cumulativeDensity;
            ED::multiply(n.cumulativeDensity, ED(pdf * 0.8));
        }
    }
    Vertex& last() { return v.back(); }
    std::vector<Vertex> v;
};

void setLobe(BidirContribution& l, double pdf, float g) {
    l.pdfForward = l.pdfReverse = pdf;
    l.weightForward = l.weightReverse = Spectral8::splat(0.9f);
    l.smoothness = g;
    l.shadingPoint = nullptr;
}

// The connection between the last vertices of two paths, one lobe at each end.
reko::Connection joined(Vertex& a, Vertex& q, double pdf = 0.3, float gi = 0.2f,
                        float gj = 0.2f) {
    reko::Connection c;
    c.first.vertex = &a;
    c.second.vertex = &q;
    c.first.cosine = 0.7;
    c.second.cosine = 0.6;
    c.distance = 1;
    c.inverseSquaredDistance = 1;
    c.first.lobes.count = c.second.lobes.count = 1;
    setLobe(c.first.lobes.contributions[0], pdf, gi);
    setLobe(c.second.lobes.contributions[0], pdf, gj);
    return c;
}

struct Solver : Reko {
    Solver(uint32_t m, bool noMis = false, bool unique = false) : Reko(korvel_sdk::Node()) {
        mode = m;
        disableMis = noMis;
        uniqueUnion = unique;
    }
};

TEST(MisWeights, ShortcutsOfTheModes) {
    Path cam(Vertex::kCamera, 2, 0.3);
    Path light(Vertex::kEmitter, 2, 0.3);
    Vertex& h = cam.last();  // an emitter hit two vertices down the camera path
    h.type = Vertex::kEmitter;
    Vertex& a = cam.v[1];
    Vertex& q = light.last();
    reko::Connection vc = joined(cam.v[2], q);
    reko::Connection ne = joined(a, q);
    LightSample sample;
    ne.light = &sample;
    reko::Connection lt = joined(a, q);
    const Spectral8 one = Spectral8::splat(1);
    const double nan = std::nan("");
    // NaN for "not a shortcut": the weight then depends on the densities. In ptdl (mode 1) a
    // hit keeps weight 1 where no light connection could have reached its light, as here,
    // where there is no scene to pick a light from.
    const struct {
        uint32_t mode;
        bool disableMis;
        double emitterHit, nextEvent, lightTracing, vertexConnection;
    } cases[] = {
        {0, false, 1, 0, 0, 0},       {1, false, 1, 1, 0, 0},
        {3, false, 0, 0, 1, 0},       {2, false, nan, nan, 0, 0},
        {0, true, 1, 0, 0, 0},        {1, true, 1, 1, 0, 0},
        {3, true, 0, 0, 1, 0},        {2, true, 0.5, 0.5, 0, 0},
        {4, true, 1.0 / 3, 1.0 / 3, 1.0 / 4, 1.0 / 6},
    };
    for (const auto& c : cases) {
        const Solver r(c.mode, c.disableMis);
        if (!std::isnan(c.emitterHit)) {
            EXPECT_DOUBLE_EQ(r.emitterHitWeight(h, one), c.emitterHit);
        }
        if (!std::isnan(c.nextEvent)) {
            EXPECT_DOUBLE_EQ(r.nextEventWeight(ne, 0, false, one), c.nextEvent);
        }
        EXPECT_DOUBLE_EQ(r.lightToCameraWeight(lt, double3{0, 0, 0}, 0), c.lightTracing);
        EXPECT_DOUBLE_EQ(r.vertexConnectionWeight(cam.v[2], q, vc, 0, 0, nullptr, nullptr),
                         c.vertexConnection)
            << c.mode;
    }
    // Mode 4's two-strategy light connection, and the union of unique paths without MIS.
    EXPECT_EQ(Solver(4, true).nextEventWeight(ne, 0, true, one), 0.5);
    for (uint32_t m = 0; m < 5; ++m) {
        const Solver r(m, true, true);
        EXPECT_EQ(r.emitterHitWeight(h, one), 1);
        EXPECT_EQ(r.nextEventWeight(ne, 0, false, one), 1);
        EXPECT_EQ(r.lightToCameraWeight(lt, double3{0, 0, 0}, 0), 1);
        EXPECT_EQ(r.vertexConnectionWeight(cam.v[2], q, vc, 0, 0, nullptr, nullptr), 1);
        // An emitter seen straight from the camera.
        Path seen(Vertex::kCamera, 1, 0.3);
        seen.last().type = Vertex::kEmitter;
        EXPECT_EQ(Solver(m).emitterHitWeight(seen.last(), one), 1) << m;
    }
}

// A medium vertex of no volume (here of no known medium; behind a refracting boundary) takes no
// light connection, and no vertex connection starts or ends at any medium vertex: a hit after
// one is its path's only strategy in ptdl, and a vertex connection next to one does not share
// its path with a connection there.
TEST(MisWeights, StrategiesAtMediumVerticesAreLeftOut) {
    Path cam(Vertex::kCamera, 3, 0.3);
    cam.v[2].type = Vertex::kMedium;
    cam.last().type = Vertex::kEmitter;
    EXPECT_EQ(Solver(Reko::kModePtdl).emitterHitWeight(cam.last(), Spectral8::splat(1)), 1.0);

    const auto weight = [](bool medium) {
        Path a(Vertex::kCamera, 2, 0.3);
        Path q(Vertex::kEmitter, 2, 0.3);
        if (medium) q.v[1].type = Vertex::kMedium;
        reko::Connection c = joined(a.last(), q.last());
        return Solver(Reko::kModeBpt)
            .vertexConnectionWeight(a.last(), q.last(), c, 0, 0, nullptr, nullptr);
    };
    const double surface = weight(false), medium = weight(true);
    EXPECT_GT(surface, 0.0);
    EXPECT_GT(medium, surface * 1.01);
}

// A light the camera path's connections cannot pick (no scene: every light density is 0). The
// camera path's hit on it is its own strategy, kept also through a medium that drops the hits
// a connection could have made: a vertex connection next to the light shares the path with it
// (light tracing's share: MisSums). It weighed nothing, and the hit's weight counted it.
TEST(MisWeights, LightThatTheCameraPathCannotPick) {
    Path cam(Vertex::kCamera, 2, 0.3);
    Path light(Vertex::kEmitter, 1, 0.3);
    reko::Connection c = joined(cam.last(), light.last());
    const Solver bpt(Reko::kModeBpt);
    const double open =
        bpt.vertexConnectionWeight(cam.last(), light.last(), c, 0, 0, nullptr, nullptr);
    EXPECT_GT(open, 0.0);
    EXPECT_LT(open, 1.0);
    const Spectral8 sigma = Spectral8::splat(0.2f);
    light.last().incoming.medium.extinction = &sigma;
    light.last().incoming.medium.scattering = &sigma;
    EXPECT_DOUBLE_EQ(
        bpt.vertexConnectionWeight(cam.last(), light.last(), c, 0, 0, nullptr, nullptr), open);
}

// An emitter without emission toward the vertex: no light path could have found it.
class DarkEmitter : public Emitter {
public:
    DarkEmitter() : Emitter(korvel_sdk::Node()) {}
    double sampleEmission(Spectral8&, double3&, const double3&, double3&, const Frame&, double,
                          double) const override {
        return 0;
    }
    void hitRadiance(Spectral8& out, const ShadingPoint&, const float3&) const override {
        out = Spectral8::splat(0);
    }
    void emittedRadiance(Spectral8& out, const WavelengthSet&, const EmitterVertex&,
                         const double3&) const override {
        out = Spectral8::splat(0);
    }
};

TEST(MisWeights, EmitterWithoutEmissionTowardTheVertex) {
    Path cam(Vertex::kCamera, 2, 0.3);
    DarkEmitter emitter;
    LightRecord record;
    LightSample s;
    s.emitter = &emitter;
    s.lightRecord = &record;
    s.pdf = 0.25f;
    s.flags = LightSample::kAreaPdf;
    s.lightNormal = float3{0, 0, 1};
    s.direction = float3{0, 0, 1};
    Vertex& a = cam.last();
    reko::Connection c = joined(a, a);
    c.second.vertex = nullptr;
    c.light = &s;
    const Spectral8 one = Spectral8::splat(1);
    EXPECT_EQ(Solver(Reko::kModeBpt).nextEventWeight(c, 0, false, one), 0.0);
    // Mode 2 weighs the light connection against the emitter hit only.
    const double n = std::pow(a.cumulativeDensity.mantissa * 0.25, 2);
    const double hit = a.cumulativeDensity.mantissa * 0.3 *
                       Reko::rouletteSurvival(a.depth, combineOptionalFactors(0.2f, 0.2f), 0.9f) *
                       0.6;
    EXPECT_NEAR(Solver(Reko::kModePtmis).nextEventWeight(c, 0, false, one), n / (n + hit * hit),
                1e-9);
}

TEST(MisWeights, NearSpecularVerticesAreNoConnectionPoints) {
    // camera -> A; light -> X -> M -> Q, where Q was reached from the mirror M.
    for (const float g : {0.999f, 0.5f}) {
        Path cam(Vertex::kCamera, 1, 0.3);
        Path light(Vertex::kEmitter, 3, 0.3);
        light.v[3].incoming.glossiness = g;  // sampled at M
        reko::Connection c = joined(cam.last(), light.last());
        const Solver bpt(Reko::kModeBpt);
        const double w0 =
            bpt.vertexConnectionWeight(cam.last(), light.last(), c, 0, 0, nullptr, nullptr);
        light.v[2].cumulativeDensity = ED(1e30);  // M's own strategy
        const double w1 =
            bpt.vertexConnectionWeight(cam.last(), light.last(), c, 0, 0, nullptr, nullptr);
        EXPECT_GT(w0, 0) << g;
        if (g > 0.995f) {
            EXPECT_EQ(w0, w1);
        } else {
            EXPECT_LT(w1, w0 * 1e-6);
        }
    }
}

TEST(MisWeights, LongPathsStayFinite) {
    for (const double pdf : {1e-3, 1.0, 1e3}) {
        Path cam(Vertex::kCamera, 150, pdf);
        Path light(Vertex::kEmitter, 150, pdf);
        reko::Connection c = joined(cam.last(), light.last(), pdf);
        const double w = Solver(Reko::kModeBpt)
                             .vertexConnectionWeight(cam.last(), light.last(), c, 0, 0, nullptr,
                                                     nullptr);
        EXPECT_TRUE(std::isfinite(w)) << pdf;
        EXPECT_GE(w, 0) << pdf;
        EXPECT_LE(w, 1) << pdf;
    }
}

TEST(MisWeights, PowerHeuristicOnExtendedNumbers) {
    ED n(3);
    ED d(4);
    EXPECT_DOUBLE_EQ(Reko::powerHeuristic(n, d), 0.75);
    ED big = ED(1e60);
    ED::multiply(big, ED(1e60));
    ED bigger = big;
    ED::add(bigger, big);
    EXPECT_DOUBLE_EQ(Reko::powerHeuristic(big, bigger), 0.5);
    EXPECT_EQ(Reko::powerHeuristic(ED(1e-300), ED(1e-300)), 0.0);
}

}  // namespace
}  // namespace hl::korvel
