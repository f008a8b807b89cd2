// The legacy layered material's sampled direction and its light connections: the stack walk
// completed into one sample, the connection family of each stack, the agreement of the two over
// a uniform environment, and the energy bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../support/allocation_counter.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/layer_medium.h"
#include "layered_hit_fixture.h"
#include "tests/support/slowdown.h"

namespace korvel_test {
namespace {

using hl::korvel::BidirEvaluate;
using hl::korvel::BidirSampleList;
using hl::korvel::LayerShadingState;
using hl::korvel::LobeSample;
using hl::korvel::LobeWeights;
using hl::korvel::MaterialLayer;
using hl::korvel::MsaLobe;
using hl::korvel::ShadingPoint;
using hl::korvel::Spectral8;
using hl::korvel::StandardRandomManager;
using hl::korvel_sdk::Node;
using double3 = hl::korvel::double3;
using float3 = hl::korvel::float3;

const float3 kView{0.36f, 0.0f, 0.93295231f};

double mean(const Spectral8& s) {
    double sum = 0;
    for (int i = 0; i < 8; ++i) sum += s[i];
    return sum / 8;
}

class LayerTransportTest : public LayeredHitFixture {
protected:
    /// A layered material of one of the kinds below: "conductor", "dielectric", "orenNayar",
    /// "subsurface" under a coat of roughness 25, or a "sheet"; `albedo` >= 0 adds a scattering
    /// medium, `tint` an absorbing one.
    struct Kind {
        const char* type;
        double albedo = -1;
        bool tint = false;
        double coatRoughness = 25;
        double anisotropy = 0;
        double coatIor = 0;    ///< 0: the node's own
        bool skipped = false;  ///< the coat is absent, its medium kept
    };
    MaterialLayer& build(const Kind& k) {
        Node layer;
        Node n = std::string(k.type) == "sheet" ? make("sheet")
                                                : coated(k.type, k.coatRoughness, &layer);
        if (!layer) layer = n;
        if (std::string(k.type) != "orenNayar" && std::string(k.type) != "subsurface")
            setReal(n, "roughness", 30);
        setReal(layer, "roughness", k.coatRoughness);
        if (k.coatIor > 0) setReal(layer, "ior", k.coatIor);
        if (k.tint) setRgb(layer, "transmittance", 0.7, 0.6, 0.5);
        if (k.skipped) {
            setReal(layer, "surfaceOpacity", 0);
            EXPECT_TRUE(layer.input("mediumOpacity").setString("ignore"));
        }
        if (k.albedo >= 0) {
            Node s = scatteringNode(k.albedo);
            setReal(s, "anisotropy", k.anisotropy);
            EXPECT_TRUE(layer.input("scattering").setNode(s));
        }
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        EXPECT_FALSE(m.layerNode.isNull());
        return m;
    }
    /// Set-up and walk of the hit from wo with the list's own numbers drawn from r.
    bool walkWith(const MaterialLayer& m, float3 wo, StandardRandomManager& r, BidirSampleList& l,
                  const Spectral8* etaTo = nullptr, bool camera = true) {
        if (!setUp(m, wo, 0, &r, etaTo)) return false;
        l = list(r);
        l.checkCosine = camera;
        l.lightPath = !camera;
        l.u1 = r.sample1D();
        l.u2 = r.sample1D();
        m.beginSampling(l, point());
        return point().wavelengths != nullptr;
    }

    /// A direction of the sphere for a connection, with its density: uniform, or near the
    /// stack's mirror or straight crossing of kView, where glossy interfaces put their light
    /// (a uniform choice alone leaves the glossy lobes with a huge variance).
    static double3 connectionDirection(StandardRandomManager& r, double& pdf) {
        const double3 axes[2] = {{-kView.x, -kView.y, kView.z}, {-kView.x, -kView.y, -kView.z}};
        const double powers[2] = {50, 200};
        auto lobe = [&](int k, const double3& w) {
            const double c = axes[k].x * w.x + axes[k].y * w.y + axes[k].z * w.z;
            return c > 0 ? (powers[k] + 1) / (2 * M_PI) * std::pow(c, powers[k]) : 0.0;
        };
        const double pick = r.sample1D(), u = r.sample1D(), v = r.sample1D();
        double3 w;
        if (pick < 0.5) {
            const double z = 1 - 2 * u, s = std::sqrt(std::max(0.0, 1 - z * z));
            w = {s * std::cos(2 * M_PI * v), s * std::sin(2 * M_PI * v), z};
        } else {
            const int k = pick < 0.75 ? 0 : 1;
            const double3& a = axes[k];
            const double c = std::pow(u, 1 / (powers[k] + 1)),
                         s = std::sqrt(std::max(0.0, 1 - c * c));
            // A frame about the axis, which has no y component.
            const double3 t{a.z, 0, -a.x}, b{0, 1, 0};
            const double x = s * std::cos(2 * M_PI * v), y = s * std::sin(2 * M_PI * v);
            w = {c * a.x + x * t.x + y * b.x, c * a.y + x * t.y + y * b.y,
                 c * a.z + x * t.z + y * b.z};
        }
        pdf = 0.5 / (4 * M_PI) + 0.25 * lobe(0, w) + 0.25 * lobe(1, w);
        return w;
    }

    struct Estimate {
        double reflected = 0, transmitted = 0;
        double sigma = 0, sigmaTransmitted = 0;  // standard errors of the two
    };
    /// The light a uniform white environment sends back toward kView (or through the stack),
    /// estimated from sampled directions or from light connections toward uniformly chosen
    /// directions of the sphere (camera: the solver's radiance side). `inside`: the view
    /// arrives from the far side of a two-sided stack. `dropDeltas`: sampled directions no
    /// connection reaches count as nothing: straight on through the stack, or the mirror
    /// reflection of a smooth entry. `cosineViews`: in place of kView, directions of arrival
    /// drawn by their cosine (the light a uniform environment sends onto the surface).
    Estimate estimate(const MaterialLayer& m, bool fromSamples, bool camera, int n,
                      StandardRandomManager& r, const Spectral8* inside = nullptr,
                      bool dropDeltas = false, bool cosineViews = false) {
        Estimate e;
        double squares = 0, squaresT = 0;
        for (int i = 0; i < n; ++i) {
            BidirSampleList l;
            float3 view = kView;
            if (cosineViews) {
                const double u = r.sample1D(), phi = 2 * M_PI * r.sample1D();
                const double z = std::sqrt(std::max(u, 1e-4)), s = std::sqrt(1 - z * z);
                view = {float(s * std::cos(phi)), float(s * std::sin(phi)), float(z)};
            }
            if (!walkWith(m, view, r, l, inside, camera)) continue;
            double value = 0, z = 0;
            if (fromSamples) {
                m.sampleBidirectional(l, point());
                if (!l.count) continue;
                value = mean(l.sample.weightForward);
                z = l.sample.direction[2];
                if (dropDeltas) {
                    const bool straight = std::fabs(z + view.z) < 1e-6 &&
                                          std::fabs(l.sample.direction[0] + view.x) < 1e-6;
                    const auto rough = m.interfacesOf(point()).entry->roughness;
                    const bool mirror =
                        state().entryEvents.reflectChosen && std::max(rough.x, rough.y) <= 0.005f;
                    if (straight || mirror) value = 0;
                }
            } else {
                double pdf;
                const double3 wi = connectionDirection(r, pdf);
                z = wi.z;
                BidirEvaluate b;
                b.radiance = camera;
                m.evaluateBidirectional(b, wi, {0, 0, 1}, point());
                for (uint32_t c = 0; c < b.count; ++c)
                    value += b.contributions[c].pdfForward * mean(b.contributions[c].weightForward);
                value /= pdf;
            }
            if (z > 0) {
                e.reflected += value;
                squares += value * value;
            } else {
                e.transmitted += value;
                squaresT += value * value;
            }
        }
        e.reflected /= n;
        e.transmitted /= n;
        e.sigma = std::sqrt(std::max(0.0, squares / n - e.reflected * e.reflected) / n);
        e.sigmaTransmitted =
            std::sqrt(std::max(0.0, squaresT / n - e.transmitted * e.transmitted) / n);
        return e;
    }

    std::vector<std::unique_ptr<MaterialLayer>> materials;
};

// Without a scattering medium the two estimators of an opaque or refractive stack differ only by
// one coat crossing's Fresnel term, which a connection takes on the side its transport direction
// gives. Through a scattering medium over an opaque base the connections evaluate the density
// the sampled way up draws (the phase function renormalised above the horizon) and, like it, no
// cosine for a scatter.
TEST_F(LayerTransportTest, SampledAndConnectedReflectionAgreeOverAUniformEnvironment) {
    const Kind kinds[] = {{"conductor"},
                          {"conductor", -1, true},
                          {"dielectric"},
                          {"dielectric", -1, true},
                          {"sheet"},
                          {"sheet", -1, true},
                          {"conductor", 0.5, true},
                          {"conductor", 0.9},
                          {"conductor", 0.6, false, 25, 0.5},
                          {"orenNayar", 0.5}};
    for (const Kind& k : kinds) {
        MaterialLayer& m = build(k);
        for (const bool camera : {true, false}) {
            SCOPED_TRACE(std::string(k.type) + (k.tint ? " absorbing" : "") + " albedo " +
                         std::to_string(k.albedo) + (camera ? ", camera side" : ", light side"));
            StandardRandomManager r(11, 13);
            const Estimate a = estimate(m, true, camera, 60000, r);
            const Estimate b = estimate(m, false, camera, 60000, r);
            ASSERT_GT(a.reflected, 0.02);
            EXPECT_NEAR(a.reflected, b.reflected,
                        0.08 * a.reflected + 4 * std::hypot(a.sigma, b.sigma));
        }
    }
}

// A white rough conductor, bare or under a clear coat as the plastic and ceramic nodes build it,
// seen as the solver's camera paths see it (they sample it with the light paths' transport flag):
// its light connections toward uniformly chosen directions bring what its sampled directions
// bring, at normal and at grazing view. Both ends of a path read one lobe: a camera's
// connection toward l from c and a light path's from l toward c give f cos(c) cos(l) alike.
// The connections once read the lobe as a light path draws it: 0.86 of the sampled light at
// normal view at roughness 80, 1.5 times it at grazing.
TEST_F(LayerTransportTest, RoughConductorsConnectAsTheyAreSampledFromEitherEnd) {
    struct Case {
        const char* name;
        double roughness, coatRoughness, coatIor;  // no coat when coatRoughness < 0
        float views[2];
    };
    const Case cases[] = {{"bare conductor 80", 80, -1, 0, {0.999f, 0.2f}},
                          {"bare conductor 100", 100, -1, 0, {0.999f, 0.2f}},
                          {"plastic", 100, 12.5, 1.225, {0.999f, 0.5f}},
                          {"ceramic", 92.5, 12.5, 1.4, {0.999f, 0.5f}}};
    for (const Case& k : cases) {
        Node layer;
        Node n = k.coatRoughness >= 0 ? coated("conductor", k.coatRoughness, &layer)
                                      : make("conductor");
        setRgb(n, "reflectance", 1, 1, 1);
        setReal(n, "roughness", k.roughness);
        if (layer) setReal(layer, "ior", k.coatIor);
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        for (const float z : k.views) {
            SCOPED_TRACE(std::string(k.name) + ", view cosine " + std::to_string(z));
            const float3 wo{std::sqrt(1 - z * z), 0, z};
            StandardRandomManager r(11, 13);
            const int count = 150000;
            double sampled = 0, sampledSquares = 0, connected = 0, connectedSquares = 0;
            for (int i = 0; i < count; ++i) {
                // The walk and the sample with the flags of the solver's camera vertex on an
                // opaque stack; a walk that fails leaves both estimates nothing.
                ASSERT_TRUE(setUp(m, wo, 0, &r));
                BidirSampleList l = list(r);
                l.checkCosine = 0;
                l.u1 = r.sample1D();
                l.u2 = r.sample1D();
                m.beginSampling(l, point());
                if (!point().wavelengths) continue;
                m.sampleBidirectional(l, point());
                const double s = l.count ? mean(l.sample.weightForward) : 0;
                sampled += s;
                sampledSquares += s * s;
                const double u = r.sample1D(), phi = 2 * M_PI * r.sample1D();
                const double sine = std::sqrt(1 - u * u);
                BidirEvaluate b;
                b.radiance = 1;
                m.evaluateBidirectional(b, {sine * std::cos(phi), sine * std::sin(phi), u},
                                        {0, 0, 1}, point());
                double c = 0;
                for (uint32_t j = 0; j < b.count; ++j)
                    c += b.contributions[j].pdfForward * mean(b.contributions[j].weightForward);
                c *= 2 * M_PI;
                connected += c;
                connectedSquares += c * c;
            }
            sampled /= count;
            connected /= count;
            const double sigma =
                std::sqrt((sampledSquares / count - sampled * sampled) / count +
                          (connectedSquares / count - connected * connected) / count);
            EXPECT_GT(sampled, 0.95);
            EXPECT_NEAR(connected, sampled, 0.015 * sampled + 4 * sigma);
        }
        if (layer) continue;
        // Pairs of directions from both ends: the lobe's value times the cosine at its far end.
        StandardRandomManager r(5, 7);
        for (int i = 0; i < 64; ++i) {
            auto direction = [&] {
                const double u = 0.05 + 0.95 * r.sample1D(), phi = 2 * M_PI * r.sample1D();
                const double sine = std::sqrt(1 - u * u);
                return double3{sine * std::cos(phi), sine * std::sin(phi), u};
            };
            const double3 c = direction(), l = direction();
            auto value = [&](const double3& from, const double3& to, bool camera) {
                EXPECT_TRUE(setUp(m, float3{float(from.x), float(from.y), float(from.z)}));
                BidirEvaluate b;
                b.radiance = camera;
                m.evaluateBidirectional(b, to, {0, 0, 1}, point());
                return b.count ? b.contributions[0].pdfForward *
                                     mean(b.contributions[0].weightForward)
                               : 0.0;
            };
            const double camera = value(c, l, true) * c.z, light = value(l, c, false) * l.z;
            EXPECT_NEAR(light, camera, 1e-3 * camera + 1e-7) << i;
        }
    }
}

// A coat over glass, rough or smooth, with a clear, an absorbing or a scattering medium, seen
// from outside and from inside the glass, a coat skipped at the hit over its scattering medium,
// and a scattering sheet: the connections follow the
// sampled walk way by way (its choice probabilities, its cached directions, the exit it would
// draw; through a smooth interface the one direction it leaves along) and, like it, send light
// the coat keeps inside out as a diffuse substitute, so both estimates agree on each side of
// the surface, on camera and light paths alike. A sheet has no inside; its unscattered
// crossing, like a smooth coat's mirror reflection, is a delta that only sampling reaches.
TEST_F(LayerTransportTest, TwoSidedStacksAgreeSampledAndConnectedFromBothSides) {
    struct Case {
        Kind kind;
        bool inside;
    };
    const Case cases[] = {{{"dielectric"}, false},
                          {{"dielectric"}, true},
                          {{"dielectric", -1, true}, false},
                          {{"dielectric", -1, true}, true},
                          {{"dielectric", -1, false, 0}, false},
                          {{"dielectric", -1, false, 0}, true},
                          {{"dielectric", -1, true, 0}, false},
                          {{"dielectric", -1, true, 0}, true},
                          {{"dielectric", 0.6, false, 25, 0.2}, false},
                          {{"dielectric", 0.6, false, 25, 0.2}, true},
                          {{"dielectric", 0.6, true, 25, -0.3}, false},
                          {{"dielectric", 0.6, true, 25, -0.3}, true},
                          {{"dielectric", 0.6, true, 0, 0.2}, false},
                          {{"dielectric", 0.6, true, 0, 0.2}, true},
                          {{"dielectric", 0.6, false, 25, 0.2, 0, true}, false},
                          {{"sheet", 0.5}, false},
                          {{"sheet", 0.8, false, 60, 0.5}, false}};
    const Spectral8 glass = Spectral8::splat(1.5f);
    for (const Case& c : cases) {
        const Kind& k = c.kind;
        MaterialLayer& m = build(k);
        for (const bool camera : {true, false}) {
            SCOPED_TRACE(std::string(k.type) + (k.tint ? " absorbing" : "") + " albedo " +
                         std::to_string(k.albedo) + " g " + std::to_string(k.anisotropy) +
                         " coat " + std::to_string(k.coatRoughness) +
                         (k.skipped ? " skipped" : "") +
                         (c.inside ? ", from inside" : ", from outside") +
                         (camera ? ", camera side" : ", light side"));
            StandardRandomManager r(11, 13);
            const Spectral8* eta = c.inside ? &glass : nullptr;
            const Estimate a = estimate(m, true, camera, 80000, r, eta, true);
            const Estimate b = estimate(m, false, camera, 80000, r, eta);
            ASSERT_GT(a.reflected, 0.005);
            ASSERT_GT(a.transmitted, 0.1);
            EXPECT_NEAR(a.reflected, b.reflected,
                        0.08 * a.reflected + 4 * std::hypot(a.sigma, b.sigma));
            EXPECT_NEAR(
                a.transmitted, b.transmitted,
                0.08 * a.transmitted + 4 * std::hypot(a.sigmaTransmitted, b.sigmaTransmitted));
        }
    }
}

// A coated clear body with a scattering medium (the polypropylene and urethane networks) draws
// its densities from the walk fixed at set-up, so the solver weighs its strategies alike; but the
// coat's own reflection has densities of its two directions alone, which the sampled direction
// and the light connection report the same, and only that lobe says so, to be weighed by them.
// Weighed alike, a glossy coat's connections took half of paths they draw hundreds of times less
// densely than the sampled reflection: pixels 10-30 times the dome under an image dome.
TEST_F(LayerTransportTest, ACoatsOwnReflectionReportsDensitiesOfItsDirectionsAlone) {
    struct Case {
        double ior, coatRoughness, baseRoughness, anisotropy;
    };
    const Case cases[] = {{1.49, 12.5, 12.5, 0}, {1.5, 12.5, 0, -0.147}};
    for (const Case& c : cases) {
        Node n = whiteMediumStack("dielectric", c.ior, c.coatRoughness, c.anisotropy);
        setReal(n, "roughness", c.baseRoughness);
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        for (const bool camera : {true, false})
            for (const float z : {0.95f, 0.5f, 0.15f}) {
                SCOPED_TRACE("ior " + std::to_string(c.ior) + ", z " + std::to_string(z) +
                             (camera ? ", camera side" : ", light side"));
                const float3 view{std::sqrt(1 - z * z), 0, z};
                StandardRandomManager r(3, 5);
                int reflections = 0, others = 0;
                for (int i = 0; i < 4000; ++i) {
                    BidirSampleList l;
                    if (!walkWith(m, view, r, l, nullptr, camera)) continue;
                    const bool reflected = state().entryEvents.reflectChosen != 0;
                    m.sampleBidirectional(l, point());
                    if (!l.count) continue;
                    const bool flagged = (l.sample.lobeFlag & hl::korvel::kLobeDirectionDensities) != 0;
                    ASSERT_EQ(flagged, reflected);
                    const double3 wi{l.sample.direction[0], l.sample.direction[1],
                                     l.sample.direction[2]};
                    BidirEvaluate b;
                    b.radiance = camera;
                    m.evaluateBidirectional(b, wi, {0, 0, 1}, point());
                    int lobes = 0;
                    for (uint32_t k = 0; k < b.count; ++k) {
                        const auto& e = b.contributions[k];
                        if (!e.directionDensities) continue;
                        ++lobes;
                        if (!flagged) continue;
                        // The coat's reflection toward the sampled direction, as sampled.
                        EXPECT_NEAR(e.pdfForward / l.sample.pdfForward, 1, 1e-4);
                        EXPECT_NEAR(e.pdfReverse / l.sample.pdfReverse, 1, 1e-4);
                        EXPECT_NEAR(mean(e.weightForward) / mean(l.sample.weightForward), 1, 1e-4);
                    }
                    // Every direction above has the coat's lobe, and only that one says so.
                    EXPECT_EQ(lobes, wi.z > 0 ? 1 : 0);
                    ++(reflected ? reflections : others);
                }
                EXPECT_GT(reflections, 40);
                EXPECT_GT(others, 1000);
            }
    }
}

/// Reflectance of a non-absorbing slab over a Lambert floor of albedo rho, seen along wo, by a
/// plain random walk: every crossing scatters with probability `albedo` into a direction drawn
/// from the Schlick phase function over the whole sphere, then runs straight to the boundary it
/// faces; the floor reflects diffusely with probability rho; a path leaving the top counts 1.
/// Unlike the material, the walk lets a path meet the floor any number of times. Without a
/// floor (rho < 0) a path leaving the bottom is transmitted, counted in `transmitted`.
double slabWalkReflectance(float3 wo, double albedo, double g, double rho, int paths,
                           StandardRandomManager& r, double* transmitted = nullptr) {
    const double k = hl::korvel::SchlickPhase::remapAnisotropy(float(g));
    auto scatter = [&](double3 d) {
        // cos to the travel direction from the inverse of the Schlick distribution
        const double xi = r.sample1D();
        const double c = (2 * xi + k - 1) / (2 * k * xi - k + 1);
        const double s = std::sqrt(std::max(0.0, 1 - c * c)), phi = 2 * M_PI * r.sample1D();
        const double3 a = std::fabs(d.x) < 0.9 ? double3{1, 0, 0} : double3{0, 1, 0};
        double3 t{d.y * a.z - d.z * a.y, d.z * a.x - d.x * a.z, d.x * a.y - d.y * a.x};
        const double tl = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        t = {t.x / tl, t.y / tl, t.z / tl};
        const double3 b{d.y * t.z - d.z * t.y, d.z * t.x - d.x * t.z, d.x * t.y - d.y * t.x};
        const double cp = s * std::cos(phi), sp = s * std::sin(phi);
        return double3{c * d.x + cp * t.x + sp * b.x, c * d.y + cp * t.y + sp * b.y,
                       c * d.z + cp * t.z + sp * b.z};
    };
    int out = 0, through = 0;
    for (int i = 0; i < paths; ++i) {
        double3 d{-wo.x, -wo.y, -wo.z};
        for (int event = 0; event < 10000; ++event) {
            if (r.sample1D() < albedo) d = scatter(d);
            if (d.z > 0) {
                ++out;
                break;
            }
            if (rho < 0) {
                ++through;
                break;
            }
            if (r.sample1D() >= rho) break;
            const double z = std::sqrt(r.sample1D()), phi = 2 * M_PI * r.sample1D();
            const double s = std::sqrt(1 - z * z);
            d = {s * std::cos(phi), s * std::sin(phi), z};
        }
    }
    if (transmitted) *transmitted = double(through) / paths;
    return double(out) / paths;
}

TEST_F(LayerTransportTest, ScatteringStackAgreesWithABruteForceSlabWalk) {
    struct Case {
        double albedo, anisotropy, rho;
    };
    // A white floor is a furnace: nothing absorbs, so everything comes back.
    const Case cases[] = {{0.5, 0, 1}, {0.5, 0, 0.8}, {0.7, 0.4, 0.9}, {0.6, -0.3, 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE("albedo " + std::to_string(c.albedo) + " g " + std::to_string(c.anisotropy) +
                     " floor " + std::to_string(c.rho));
        // The coat is skipped and the medium kept: only the slab and the floor remain.
        Node layer;
        Node n = coated("orenNayar", 0, &layer);
        setRgb(n, "reflectance", c.rho, c.rho, c.rho);
        setReal(layer, "surfaceOpacity", 0);
        ASSERT_TRUE(layer.input("mediumOpacity").setString("ignore"));
        Node s = scatteringNode(c.albedo);
        setReal(s, "anisotropy", c.anisotropy);
        ASSERT_TRUE(layer.input("scattering").setNode(s));
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();

        StandardRandomManager r(51, 53);
        const double walk = slabWalkReflectance(kView, c.albedo, c.anisotropy, c.rho, 40000, r);
        const double walkSigma = std::sqrt(walk * (1 - walk) / 40000);
        for (const bool fromSamples : {true, false}) {
            for (const bool camera : {true, false}) {
                SCOPED_TRACE(std::string(fromSamples ? "sampled" : "connected") +
                             (camera ? ", camera side" : ", light side"));
                const Estimate e = estimate(m, fromSamples, camera, 20000, r);
                EXPECT_NEAR(e.reflected, walk, 0.08 * walk + 4 * std::hypot(e.sigma, walkSigma));
                if (c.rho == 1) {
                    EXPECT_NEAR(e.reflected, 1, 0.01 + 4 * e.sigma);
                }
            }
        }
    }
}

// The transmissive case: a slab between two index-matched boundaries (the coat skipped, a base
// of index 1) reflects and transmits what a plain random walk through it does. A camera path
// does so for its one direction; a light path takes the adjoint of the camera's lobe, which
// returns a uniform environment's light arriving by its cosine, not each direction's alike, and
// is held to the walk over directions drawn so. The connections cannot reach the unscattered
// straight crossing (a delta through matched indices), so they are held to the scattered share
// alone.
TEST_F(LayerTransportTest, OpenSlabAgreesWithABruteForceSlabWalk) {
    for (const double g : {0.0, 0.4}) {
        SCOPED_TRACE("g " + std::to_string(g));
        Node layer;
        Node n = coated("dielectric", 0, &layer);
        setReal(n, "ior", 1);
        setReal(n, "roughness", 30);
        setReal(layer, "ior", 1);
        setReal(layer, "surfaceOpacity", 0);
        ASSERT_TRUE(layer.input("mediumOpacity").setString("ignore"));
        Node s = scatteringNode(0.5);
        setReal(s, "anisotropy", g);
        ASSERT_TRUE(layer.input("scattering").setNode(s));
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();

        StandardRandomManager r(51, 53);
        const int n0 = 40000;
        for (const bool camera : {true, false}) {
            SCOPED_TRACE(camera ? "camera side" : "light side");
            double wr = 0, wt = 0;
            if (camera) {
                wr = slabWalkReflectance(kView, 0.5, g, -1, n0, r, &wt);
            } else {
                for (int i = 0; i < n0; ++i) {
                    const double u = r.sample1D(), phi = 2 * M_PI * r.sample1D();
                    const double z = std::sqrt(std::max(u, 1e-4)), s = std::sqrt(1 - z * z);
                    double t = 0;
                    wr += slabWalkReflectance(
                        {float(s * std::cos(phi)), float(s * std::sin(phi)), float(z)}, 0.5, g, -1,
                        1, r, &t);
                    wt += t;
                }
                wr /= n0;
                wt /= n0;
            }
            const double walkSigma = std::sqrt(wr * (1 - wr) / n0);
            const Estimate e = estimate(m, true, camera, n0, r, nullptr, false, !camera);
            EXPECT_NEAR(e.reflected, wr, 0.08 * wr + 4 * std::hypot(e.sigma, walkSigma));
            EXPECT_NEAR(e.transmitted, wt,
                        0.08 * wt + 4 * std::hypot(e.sigmaTransmitted, walkSigma));
            // Nothing absorbs: all of it comes out.
            EXPECT_NEAR(e.reflected + e.transmitted, 1, 0.01);
            const Estimate c = estimate(m, false, camera, n0, r, nullptr, false, !camera);
            EXPECT_NEAR(c.reflected, wr, 0.08 * wr + 4 * std::hypot(c.sigma, walkSigma));
        }
    }
}

// A white medium that absorbs nothing between two interfaces in a white furnace: a sheet (the
// quick leaf's, of index 1.275) and a coated clear dielectric (the urethane and polypropylene
// networks) return or pass all the light they receive, from either side, on camera and light
// paths, light that an interface sends back into the layer included. A sheet's connections
// describe the same light. A light path through the coated dielectric takes the adjoint of the
// camera's lobe, which returns all of a uniform environment's light arriving by its cosine, not
// of each direction: its sums are over directions of arrival drawn so.
TEST_F(LayerTransportTest, WhiteScatteringLayersBetweenTwoInterfacesKeepTheirEnergy) {
    struct Case {
        const char* type;
        double ior, coatRoughness, anisotropy;
        bool inside;
    };
    const Case cases[] = {
        {"sheet", 1.275, 25, -0.15, false},   {"sheet", 1.275, 0, 0.2, false},
        {"sheet", 1.5, 25, 0.6, false},       {"dielectric", 1.5, 25, -0.49, false},
        {"dielectric", 1.5, 25, -0.49, true}, {"dielectric", 1.49, 10, 0, false},
        {"dielectric", 1.49, 10, 0, true}};
    const Spectral8 glass = Spectral8::splat(1.5f);
    for (const Case& c : cases) {
        const bool sheet = std::string(c.type) == "sheet";
        const Node n = whiteMediumStack(c.type, c.ior, c.coatRoughness, c.anisotropy);
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        const Spectral8* far = !c.inside ? nullptr : sheet ? &air : &glass;
        for (const bool fromSamples : {true, false}) {
            if (!fromSamples && !sheet) continue;
            for (const bool camera : {true, false}) {
                SCOPED_TRACE(std::string(c.type) + " ior " + std::to_string(c.ior) + " coat " +
                             std::to_string(c.coatRoughness) + " g " +
                             std::to_string(c.anisotropy) + (c.inside ? ", from inside" : "") +
                             (fromSamples ? ", sampled" : ", connected") +
                             (camera ? ", camera side" : ", light side"));
                // The sampled sums at 160,000 samples spread by 0.0009 over seeds (the quick
                // leaf's sheet with a rough coat sits 0.004 low, 0.006 at most), where light
                // lost at the interfaces puts the sheet of index 1.5 0.016 low (and a coated
                // clear dielectric of 1.49, 0.07); the connections, which vary 8 times as much,
                // hold about twice their spread. The sanitizer builds take 40,000 samples (a
                // sampled sum spreads by 0.002 there, 0.006 at most over seeds).
                const int samples = fromSamples && korvel_test::kChecksFigures ? 160000 : 40000;
                StandardRandomManager r(61, 67);
                const Estimate e =
                    estimate(m, fromSamples, camera, samples, r, far, false, !sheet && !camera);
                std::printf("%s ior %.3f coat %.0f%s %s, %s side: %.4f\n", c.type, c.ior,
                            c.coatRoughness, c.inside ? " inside" : "",
                            fromSamples ? "sampled" : "connected", camera ? "camera" : "light",
                            e.reflected + e.transmitted);
                EXPECT_NEAR(e.reflected + e.transmitted, 1, fromSamples ? 0.01 : 0.035);
            }
        }
    }
}

// A white scattering sheet under a light sampled from every direction alike, as the legacy
// solver weighs its two ways of reaching it by the power heuristic: the sampled direction and
// the light connections each take the weight of their own densities against the light's, a
// direction no connection reaches (the mirror, straight on) weight 1. The weighted sum is the
// sheet's R + T, 1, only where the sampled way and the connection give each way of the walk the
// same density: the diffuse substitute for light the interfaces keep inside took a cosine lobe's
// density while its connection takes that of the walk's ways that end in it, 3.5-4 % high. At
// |g| 0.5 a scatter drawn by another shape than its density read 0.975-0.984 head-on.
TEST_F(LayerTransportTest, AWhiteScatteringSheetsSampledWayAndConnectionsWeighEachOtherToOne) {
    struct Case {
        double roughness, anisotropy;
    };
    const double light = 1 / (4 * M_PI);
    for (const Case c : {Case{0, 0}, Case{0, -0.15}, Case{25, -0.15}, Case{25, 0}, Case{25, -0.075},
                         Case{0, -0.5}, Case{25, 0.5}}) {
        const Node n = whiteMediumStack("sheet", 1.275, c.roughness, c.anisotropy);
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        for (const float z : {0.93295231f, 0.6f}) {
            SCOPED_TRACE("roughness " + std::to_string(c.roughness) + " g " +
                         std::to_string(c.anisotropy) + " view z " + std::to_string(z));
            const float3 view{std::sqrt(1 - z * z), 0, z};
            StandardRandomManager r(61, 67);
            double sum = 0;
            const int count = 100000;
            for (int i = 0; i < count; ++i) {
                BidirSampleList l;
                if (!walkWith(m, view, r, l)) continue;
                m.sampleBidirectional(l, point());
                if (l.count) {
                    const double w = mean(l.sample.weightForward), p = l.sample.pdfForward;
                    sum += std::fabs(l.sample.smoothness) > 0.995
                               ? w
                               : w * p * p / (p * p + light * light);
                }
                // The light's direction, uniform over the sphere.
                const double cz = 1 - 2 * r.sample1D(), s = std::sqrt(std::max(0.0, 1 - cz * cz));
                const double phi = 2 * M_PI * r.sample1D();
                BidirEvaluate b;
                b.radiance = 1;
                m.evaluateBidirectional(b, {s * std::cos(phi), s * std::sin(phi), cz}, {0, 0, 1},
                                        point());
                for (uint32_t k = 0; k < b.count; ++k) {
                    const double p = b.contributions[k].pdfForward;
                    sum += p * mean(b.contributions[k].weightForward) * light /
                           (light * light + p * p);
                }
            }
            EXPECT_NEAR(sum / count, 1, 0.015);
        }
    }
}

// A white scattering sheet's sampled direction, on camera and light paths: a light connection
// toward it describes the same way of the walk with the same two densities, or the solver's
// weights of the path do not sum to one. The scatter that turned the way back down toward the
// far face after its reflection took its candidate's density over the share below, though a
// sheet's candidate densities hold that share already: twice the connection's.
TEST_F(LayerTransportTest, AWhiteScatteringSheetsConnectionsReportTheSampledWaysDensities) {
    struct Case {
        double roughness, anisotropy;
    };
    for (const Case c : {Case{25, 0}, Case{25, -0.075}, Case{0, 0}}) {
        const Node n = whiteMediumStack("sheet", 1.275, c.roughness, c.anisotropy);
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        for (const bool camera : {true, false}) {
            SCOPED_TRACE("roughness " + std::to_string(c.roughness) + " g " +
                         std::to_string(c.anisotropy) + (camera ? ", camera" : ", light"));
            const float3 view{0.6f, 0, 0.8f};
            StandardRandomManager r(61, 67);
            int sampled = 0, unmatched = 0, turnedDown = 0;
            for (int i = 0; i < 20000; ++i) {
                BidirSampleList l;
                if (!walkWith(m, view, r, l, nullptr, camera)) continue;
                const LayerShadingState& st = state();
                const bool farReflected = st.entryEvents.reflectChosen == 0 &&
                                          st.scatterEvents.reflectChosen != 0 &&
                                          st.medium.passProbability <= st.medium.scatterChoice;
                m.sampleBidirectional(l, point());
                // A delta (the mirror, straight on) has no connection.
                if (!l.count || std::fabs(l.sample.smoothness) > 0.995f) continue;
                const auto& d = l.sample.direction;
                BidirEvaluate b;
                b.radiance = camera;
                m.evaluateBidirectional(b, {d[0], d[1], d[2]}, {0, 0, 1}, point());
                bool found = false;
                for (uint32_t k = 0; k < b.count && !found; ++k) {
                    const auto& x = b.contributions[k];
                    found = std::fabs(x.pdfForward / l.sample.pdfForward - 1) < 1e-3 &&
                            std::fabs(x.pdfReverse / l.sample.pdfReverse - 1) < 1e-3;
                }
                ++sampled;
                if (farReflected && d[2] < 0) ++turnedDown;
                if (!found) ++unmatched;
            }
            EXPECT_GT(sampled, 12000);
            EXPECT_GT(turnedDown, 300);
            EXPECT_EQ(unmatched, 0) << "of " << sampled;
        }
    }
}

// A white scattering sheet lit from one direction: its camera connections summed over the views
// are the share of that light it sends back and through (light side), and summed over the
// lights for one view what that view gathers (camera side); both are 1. A scatter weighed by its
// phase function alone returned all of a uniform surround but 0.6 of a head-on light; one
// normalised about the direction it comes along alone kept the view's energy but gave a lamp
// 0.93-1.08 at |g| 0.2 and 0.78-1.17 at |g| 0.5. The light the faces keep inside leaves by a
// diffuse lobe; with a light end that was the same for every light (its cosine alone), a
// strongly uneven phase function sent on 1.015 of a head-on light and 0.971 of a grazing one
// at g -0.5 (1.007 and 0.986 at 0.5) from the light's side.
TEST_F(LayerTransportTest, AWhiteScatteringSheetLitFromOneDirectionSendsOnAllOfIt) {
    for (const double g : {0.0, -0.2, 0.2, -0.5, 0.5}) {
        const Node n = whiteMediumStack("sheet", 1.275, 25, g);
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        for (const double z : {1.0, 0.6, 0.25}) {
            const double x = std::sqrt(1 - z * z);
            for (const bool lightSide : {true, false}) {
                SCOPED_TRACE("g " + std::to_string(g) + ", z " + std::to_string(z) +
                             (lightSide ? ", light side" : ", camera side"));
                StandardRandomManager r(61, 67);
                double sum = 0, squares = 0;
                // A strongly uneven phase function spreads the sums the most.
                const int count =
                    (korvel_test::kChecksFigures ? 12500 : 4000) * (std::fabs(g) > 0.3 ? 2 : 1);
                for (int i = 0; i < count; ++i) {
                    // The other direction over the upper half, once by its cosine and once near
                    // each place a lobe puts its light: the mirror of the fixed direction, where
                    // the rough coat reflects and a forward phase function sends on the light
                    // below, and the fixed direction itself, where a backward one returns it.
                    // Each draw is weighed by the sum of the densities.
                    double value = 0;
                    const double3 mirrorAxis{-x, 0, z}, ownAxis{x, 0, z};
                    struct Lobe {
                        const double3* axis;
                        double power;
                    };
                    const Lobe lobes[] = {{nullptr, 1}, {&mirrorAxis, 50}, {&mirrorAxis, 12},
                                          {&ownAxis, 12}};
                    for (const Lobe& lobe : lobes) {
                        const double u = r.sample1D(), phi = 2 * M_PI * r.sample1D();
                        const double c = !lobe.axis ? std::sqrt(u) : std::pow(u, 1 / (lobe.power + 1));
                        const double t = std::sqrt(std::max(0.0, 1 - c * c));
                        const double a = t * std::cos(phi), b = t * std::sin(phi);
                        // A frame about the axis, which lies in the xz plane.
                        const double3 d =
                            !lobe.axis ? double3{a, b, c}
                                       : double3{c * lobe.axis->x + a * lobe.axis->z, b,
                                                 c * lobe.axis->z - a * lobe.axis->x};
                        if (d.z <= 1e-4) continue;
                        double pdf = d.z / M_PI;
                        for (const Lobe& other : lobes) {
                            if (!other.axis) continue;
                            const double cc = std::max(0.0, other.axis->x * d.x + other.axis->z * d.z);
                            pdf += (other.power + 1) / (2 * M_PI) * std::pow(cc, other.power);
                        }
                        const float3 view = lightSide ? float3{float(d.x), float(d.y), float(d.z)}
                                                      : float3{float(x), 0, float(z)};
                        BidirSampleList l;
                        if (!walkWith(m, view, r, l)) continue;
                        // The light above (reflected toward the view) and, the sheet being the
                        // same from either side, below (transmitted); a connection gives
                        // f |cos wi|.
                        double f = 0;
                        for (const double side : {1.0, -1.0}) {
                            BidirEvaluate e;
                            e.radiance = 1;
                            const double3 wi = lightSide ? double3{x, 0, side * z}
                                                         : double3{d.x, d.y, side * d.z};
                            m.evaluateBidirectional(e, wi, {0, 0, 1}, point());
                            for (uint32_t k = 0; k < e.count; ++k)
                                f += e.contributions[k].pdfForward *
                                     mean(e.contributions[k].weightForward);
                        }
                        value += f * (lightSide ? d.z / z : 1) / pdf;
                    }
                    sum += value;
                    squares += value * value;
                }
                const double e = sum / count;
                const double sigma = std::sqrt(std::max(0.0, squares / count - e * e) / count);
                std::printf("white scattering sheet g %.3f at z %.2f, %s side: R + T %.4f +- %.4f\n",
                            g, z, lightSide ? "light" : "camera", e, sigma);
                EXPECT_NEAR(e, 1, 0.01 + 3 * sigma);
            }
        }
    }
}

// A white isotropic scattering sheet with smooth faces, against a brute-force walk of the same
// sheet (`whiteSheetWalk`). What a face kept inside left by one fixed side (a turn back that the
// entry kept: above; light that the far face kept: above; light the entry kept after the far face:
// below): R 1.027 and T 0.973 of the walk's at every incidence, from the connections and the
// sampled way alike.
TEST_F(LayerTransportTest, AWhiteScatteringSheetWithSmoothFacesMatchesABruteForceWalk) {
    constexpr double kIor = 1.275;
    const Node n = whiteMediumStack("sheet", kIor, 0, 0);
    materials.emplace_back(std::make_unique<MaterialLayer>(n));
    MaterialLayer& m = *materials.back();
    m.prepare();
    StandardRandomManager walk(17, 19), r(61, 67);
    for (const double z : {1.0, 0.7071, 0.342}) {
        SCOPED_TRACE("cos " + std::to_string(z));
        double bruteR, bruteT;
        whiteSheetWalk(bruteR, bruteT, kIor, z, walk);
        // The material: its connections toward cosine-drawn directions of each side, and the
        // sampled way's weights off the mirror, on camera paths.
        const double x = std::sqrt(1 - z * z);
        double R = 0, T = 0, sampledR = 0, sampledT = 0;
        constexpr int kHits = 20000, kSamples = 100000;
        for (int i = 0; i < kSamples; ++i) {
            BidirSampleList l;
            if (!walkWith(m, float3{float(x), 0, float(z)}, r, l)) continue;
            for (const double side : {1.0, -1.0}) {
                if (i >= kHits) break;
                const double u = r.sample1D(), phi = 2 * M_PI * r.sample1D();
                const double c = std::sqrt(u), t = std::sqrt(1 - c * c);
                BidirEvaluate e;
                e.radiance = 1;
                m.evaluateBidirectional(e, {t * std::cos(phi), t * std::sin(phi), side * c},
                                        {0, 0, 1}, point());
                double f = 0;
                for (uint32_t k = 0; k < e.count; ++k)
                    f += e.contributions[k].pdfForward * mean(e.contributions[k].weightForward);
                (side > 0 ? R : T) += f / (c / M_PI) / kHits;
            }
            m.sampleBidirectional(l, point());
            if (!l.count || std::fabs(l.sample.smoothness) > 0.995f) continue;
            (l.sample.direction[2] > 0 ? sampledR : sampledT) +=
                mean(l.sample.weightForward) / kSamples;
        }
        EXPECT_NEAR(R / bruteR, 1, 0.01);
        EXPECT_NEAR(T / bruteT, 1, 0.01);
        EXPECT_NEAR(sampledR / bruteR, 1, 0.015);
        EXPECT_NEAR(sampledT / bruteT, 1, 0.015);
    }
}

// A white scattering sheet's sampled way keeps its energy with weights near 1: each scatter is
// drawn by the spread the sheet gives it. Drawn from the phase function alone, a scatter weighed
// 0 to 2.5 and the second moment of a sample's weight was about 1.6, which a path meeting the
// sheet many times (inside a closed body) multiplied at each meeting into a heavy tail.
TEST_F(LayerTransportTest, AWhiteScatteringSheetsSampledWeightsStayNearOne) {
    for (const double g : {0.0, -0.075, -0.5, 0.5}) {
        const Node n = whiteMediumStack("sheet", 1.275, 25, g);
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        for (const float z : {1.0f, 0.6f, 0.25f}) {
            SCOPED_TRACE("g " + std::to_string(g) + ", z " + std::to_string(z));
            const float3 view{std::sqrt(1 - z * z), 0, z};
            StandardRandomManager r(71, 73);
            double sum = 0, squares = 0;
            const int count = 20000;
            for (int i = 0; i < count; ++i) {
                BidirSampleList l;
                if (!walkWith(m, view, r, l)) continue;
                m.sampleBidirectional(l, point());
                if (!l.count) continue;
                const double w = mean(l.sample.weightForward);
                sum += w;
                squares += w * w;
            }
            const double e = sum / count, second = squares / count;
            std::printf("white sheet g %.3f at z %.2f: E[w] %.4f, E[w^2] %.4f\n", g, z, e, second);
            EXPECT_NEAR(e, 1, 0.02);
            // 1.03-1.22 here; 1.28-1.61 with the phase function's draw.
            EXPECT_LT(second, 1.27);
        }
    }
}

// A sheet's scatter split draws each side's candidate in proportion to the density it reports,
// the phase function times the sheet's spread: the share of the draws in each band of heights
// is that density's integral over the band. The first try's keeping once followed the numbers
// that drew its direction, so the side the phase function favours took another shape than its
// density (at |g| 0.5 the peak's band 7-8 % short, bands nearer the horizon 1.7-4 times their
// share), and a lamp in a closed sheet ball of anisotropy -0.5 lit the room 0.77 of the bare
// lamp in the modes of light connections.
TEST_F(LayerTransportTest, ASheetsScatterSplitDrawsEachSideByItsDensity) {
    using hl::korvel::LayerMedium;
    using hl::korvel::SchlickPhase;
    constexpr int kBands = 8;
    for (const double g : {-0.5, 0.2, 0.5}) {
        for (const double z : {1.0, 0.5}) {
            SCOPED_TRACE("g " + std::to_string(g) + ", axis z " + std::to_string(z));
            const double3 axis{std::sqrt(1 - z * z), 0, z};
            const float3 a{float(axis.x), float(axis.y), float(axis.z)};
            // The density's integral over each band of either side, by the midpoint rule.
            double expected[2][kBands] = {};
            constexpr int kSteps = 64, kTurns = 256;
            for (int side = 0; side < 2; ++side)
                for (int b = 0; b < kBands; ++b)
                    for (int i = 0; i < kSteps; ++i) {
                        const double h = (b + (i + 0.5) / kSteps) / kBands, s = std::sqrt(1 - h * h);
                        for (int j = 0; j < kTurns; ++j) {
                            const double phi = 2 * M_PI * (j + 0.5) / kTurns;
                            const float3 w{float(s * std::cos(phi)), float(s * std::sin(phi)),
                                           float(side ? -h : h)};
                            expected[side][b] += SchlickPhase::pdf(a, w, float(g)) *
                                                 hl::korvel::sheetSpread(h, z, float(g)) *
                                                 (2 * M_PI / kTurns) / (kSteps * kBands);
                        }
                    }
            StandardRandomManager r(5, 7);
            double drawn[2][kBands] = {};
            const int count = 200000;
            for (int i = 0; i < count; ++i) {
                LayerMedium m;
                SchlickPhase::sampleSheetSplit(m, axis, float(g), {r.sample1D(), r.sample1D()});
                const double t = m.downFraction;
                if (m.upPdf > 0) drawn[0][std::min(kBands - 1, int(m.upDirection.z * kBands))] += 1 - t;
                if (m.downPdf > 0)
                    drawn[1][std::min(kBands - 1, int(-m.downDirection.z * kBands))] += t;
            }
            for (int side = 0; side < 2; ++side)
                for (int b = 0; b < kBands; ++b) {
                    SCOPED_TRACE(std::string(side ? "down" : "up") + " band " + std::to_string(b));
                    const double e = expected[side][b];
                    EXPECT_NEAR(drawn[side][b] / count, e, 0.01 * e + 4 * std::sqrt(e / count));
                }
        }
    }
}

TEST_F(LayerTransportTest, NoStackReturnsMoreEnergyThanItReceives) {
    const Kind kinds[] = {{"conductor", 0.5, true}, {"conductor", 0.9},   {"dielectric", 0.6, true},
                          {"dielectric", 0.9},      {"sheet", 0.5, true}, {"sheet", 0.9},
                          {"orenNayar", 0.3},       {"subsurface", 0.5}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(std::string(k.type) + " albedo " + std::to_string(k.albedo));
        MaterialLayer& m = build(k);
        for (const bool camera : {true, false}) {
            StandardRandomManager r(5, 17);
            const Estimate a = estimate(m, true, camera, 20000, r);
            EXPECT_GT(a.reflected + a.transmitted, 0.05);
            EXPECT_LE(a.reflected + a.transmitted, 1.0 + 4 * a.sigma);
            const Estimate b = estimate(m, false, camera, 20000, r);
            EXPECT_LE(b.reflected, 1.0 + 4 * b.sigma);
        }
    }
}

TEST_F(LayerTransportTest, SheetWithASkippedCoatPassesStraightThrough) {
    Node sheetNode = make("sheet");
    setReal(sheetNode, "surfaceOpacity", 0);
    setReal(sheetNode, "roughness", 30);
    MaterialLayer sheet(sheetNode);
    sheet.prepare();
    for (int i = 0; i < 50; ++i) {
        BidirSampleList l;
        ASSERT_TRUE(walkWith(sheet, kView, rng, l));
        ASSERT_TRUE(state().layerSkipped);
        sheet.sampleBidirectional(l, point());
        ASSERT_EQ(l.count, 1u);
        const auto& s = l.sample;
        EXPECT_NEAR(s.direction[0], -kView.x, 1e-6);
        EXPECT_NEAR(s.direction[2], -kView.z, 1e-6);
        EXPECT_NEAR(s.weightForward[2], 1, 1e-5);
        EXPECT_NEAR(s.weightReverse[6], 1, 1e-5);
        EXPECT_NE(s.enteredEta, nullptr);

        // Either exit of a skipped coat is a pass-through of unit weight and smoothness 1.
        LobeSample x;
        Spectral8 F;
        MsaLobe& far = *static_cast<MsaLobe*>(state().baseLobe());
        for (const bool entry : {true, false}) {
            const bool ok =
                entry ? sheet.exitThroughEntry(l, x, F, {0.6, 0, 0.8}, point(), state().coatLobe,
                                               sheet.surfaceBsdf)
                      : sheet.exitThroughFar(l, x, F, {0.6, 0, 0.8}, point(), far, sheet.baseBsdf);
            ASSERT_TRUE(ok);
            EXPECT_EQ(x.smoothness, 1.0f);
            EXPECT_EQ(x.pdfForward, 1.0);
            EXPECT_EQ(x.weightForward[0], 1.0f);
            EXPECT_EQ(x.weightReverse[7], 1.0f);
            EXPECT_EQ(x.direction[2], -0.8);
            EXPECT_EQ(x.wavelengthIndex, 255);
        }
    }
}

// A scatter carries no cosine ratio of the two directions on either side (a slab that absorbs
// nothing returns all its light on camera paths too, see the open slab).
TEST_F(LayerTransportTest, BackTurnCarriesNoCosineRatioOnEitherSide) {
    MaterialLayer& m = build({"sheet", 0.8, true});
    StandardRandomManager r(3, 7);
    int turns = 0;
    for (int i = 0; i < 4000 && turns < 20; ++i) {
        BidirSampleList l;
        if (!walkWith(m, kView, r, l)) continue;
        const auto& md = state().medium;
        if (state().entryEvents.reflectChosen || md.passProbability > md.scatterChoice ||
            (md.scatterChoice - md.passProbability) / (1 - md.passProbability) >= md.downFraction)
            continue;
        // The same draws with and without the cosine check.
        BidirSampleList set = l, clear = l;
        const uint64_t seed = 0x9e3779b97f4a7c15ULL * uint64_t(i + 1);
        StandardRandomManager r1(seed, 0xda3e39cb94b95bdbULL), r2(seed, 0xda3e39cb94b95bdbULL);
        set.sampler = &r1;
        clear.sampler = &r2;
        clear.checkCosine = 0;
        m.sampleBidirectional(set, point());
        m.sampleBidirectional(clear, point());
        if (!set.count) continue;
        ASSERT_EQ(clear.count, 1u);
        // An exit the entry reflected back leaves as the diffuse substitute instead, by either
        // lobe, with the density of its light connection.
        const auto& trapped = state().trapped;
        const double given = state().entryEvents.given.z;
        const bool substitute = ((trapped.found & 1) && std::fabs(set.sample.pdfReverse -
                                                                  trapped.above * given) < 1e-12) ||
                                ((trapped.found & 2) &&
                                 std::fabs(set.sample.pdfReverse - trapped.below * given) < 1e-12);
        if (substitute) continue;
        ++turns;
        const double down = std::fabs(md.downDirection.z);
        EXPECT_EQ(set.sample.smoothness, hl::korvel::phaseSmoothness(md.anisotropy));
        EXPECT_NEAR(set.sample.direction[2], down, 1e-6);
        EXPECT_NEAR(set.sample.weightForward[3] / clear.sample.weightForward[3], 1, 1e-4);
        EXPECT_NEAR(clear.sample.weightReverse[3] / set.sample.weightReverse[3], 1, 1e-4);
        EXPECT_EQ(set.sample.pdfForward, clear.sample.pdfForward);
    }
    EXPECT_GE(turns, 10);
}

TEST_F(LayerTransportTest, SharperFarInterfaceLendsTheEntryDensitiesToAStraightTransmission) {
    MaterialLayer& m = build({"sheet", -1, false, 25, 0, 4});
    int checked = 0;
    for (int i = 0; i < 200 && checked < 20; ++i) {
        BidirSampleList l;
        if (!walkWith(m, kView, rng, l)) continue;
        auto& st = state();
        if (st.entryEvents.transmission.pdfForward < 1e-6 ||
            st.farEvents.transmission.pdfForward < 1e-6)
            continue;
        st.entryEvents.reflectChosen = 0;
        st.farEvents.reflectChosen = 0;
        ASSERT_NE(st.entryEvents.transmission.pdfForward, st.farEvents.transmission.pdfForward);
        for (const uint8_t sharper : {0, 1}) {
            st.secondIsSharper = sharper;
            BidirSampleList s = l;
            m.sampleBidirectional(s, point());
            ASSERT_EQ(s.count, 1u);
            const LobeSample& src =
                sharper ? st.entryEvents.transmission : st.farEvents.transmission;
            EXPECT_EQ(s.sample.pdfForward, src.pdfForward);
            EXPECT_EQ(s.sample.pdfReverse, src.pdfReverse);
        }
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

TEST_F(LayerTransportTest, SubsurfaceWalkLeavingFromInsideReturnsItsStoredCrossing) {
    MaterialLayer& m = build({"subsurface", 0.5});
    const Spectral8 inside = Spectral8::splat(1.4f);
    int n = 0;
    for (int i = 0; i < 20; ++i) {
        BidirSampleList l;
        if (!walkWith(m, kView, rng, l, &inside, false)) continue;
        ASSERT_FALSE(point().flags & ShadingPoint::kNoEtaTo);
        m.sampleBidirectional(l, point());
        ASSERT_EQ(l.count, 1u);
        const LobeSample& t = state().entryEvents.transmission;
        EXPECT_EQ(l.sample.shadingPoint, &point());
        EXPECT_EQ(l.sample.pdfForward, t.pdfForward);
        EXPECT_EQ(l.sample.pdfReverse, t.pdfReverse);
        EXPECT_EQ(l.sample.direction[2], t.direction[2]);
        EXPECT_EQ(l.sample.weightForward[5], t.weightForward[5]);
        EXPECT_EQ(l.sample.enteredEta, t.enteredEta);
        ++n;
    }
    EXPECT_GT(n, 10);
}

TEST_F(LayerTransportTest, RefractiveStackKeepsLightTrappedInItsLayerAsADiffuseSubstitute) {
    MaterialLayer& m = build({"dielectric"});
    StandardRandomManager r(29, 31);
    int substitutes = 0, samples = 0;
    for (int i = 0; i < 20000; ++i) {
        BidirSampleList l;
        if (!walkWith(m, kView, r, l)) continue;
        m.sampleBidirectional(l, point());
        if (!l.count) continue;
        ++samples;
        const auto& s = l.sample;
        if (s.smoothness != 0) continue;
        // Only an exit that the entry interface reflected back gives a diffuse sample here: a
        // cosine lobe mirrored to leave through the far side.
        ++substitutes;
        ASSERT_LT(s.direction[2], 0);
        EXPECT_EQ(s.enteredEta, point().etaTo);
        EXPECT_NEAR(s.pdfForward, -s.direction[2] / M_PI, 1e-12);
        EXPECT_NEAR(s.pdfReverse, state().entryEvents.given.z / M_PI, 1e-12);
        EXPECT_EQ(s.wavelengthIndex, 255);
        EXPECT_GT(s.weightForward[2], 0.0f);
        EXPECT_TRUE(std::isfinite(s.weightForward[2]));
    }
    EXPECT_GT(samples, 15000);
    EXPECT_GT(substitutes, 20);
}

TEST_F(LayerTransportTest, AppendConnectionKeepsOnlyDensitiesOfAtLeastTheEpsilon) {
    const double eps = double(1e-6f);
    struct Case {
        double forward, reverse;
        bool kept;
    };
    const Case cases[] = {
        {1, 1, true},  {eps, eps, true},        {0.999 * eps, 1, false}, {1, 0.999 * eps, false},
        {0, 0, false}, {std::nan(""), 1, false}};
    BidirEvaluate b;
    uint32_t kept = 0;
    for (const Case& c : cases) {
        MaterialLayer::appendConnection(b, point(), c.forward, c.reverse, Spectral8::splat(5),
                                        Spectral8::splat(7), 0.25f);
        kept += c.kept;
        ASSERT_EQ(b.count, kept) << c.forward << " " << c.reverse;
    }
    EXPECT_EQ(b.contributions[1].pdfForward, eps);
    EXPECT_EQ(b.contributions[1].weightReverse[4], 7.0f);
    EXPECT_EQ(b.contributions[1].smoothness, 0.25f);
    EXPECT_EQ(b.contributions[1].shadingPoint, &point());
    // A full list drops what does not fit.
    for (int i = 0; i < 20; ++i)
        MaterialLayer::appendConnection(b, point(), 1, 1, Spectral8::splat(1), Spectral8::splat(1),
                                        0);
    EXPECT_EQ(b.count, BidirEvaluate::kCapacity);
}

TEST_F(LayerTransportTest, SubsurfaceConnectsAboveOnlyFromOutsideAndBelowOnlyFromInside) {
    MaterialLayer& m = build({"subsurface"});
    const Spectral8 inside = Spectral8::splat(1.4f);
    const double3 above{0.3, 0.2, 0.932738}, below{0.3, 0.2, -0.932738};
    for (const bool fromOutside : {true, false}) {
        SCOPED_TRACE(fromOutside ? "from outside" : "from inside");
        BidirSampleList l;
        ASSERT_TRUE(walkWith(m, kView, rng, l, fromOutside ? nullptr : &inside, false));
        BidirEvaluate a, b;
        m.connectSubsurfaceAbove(a, above, point());
        m.connectSubsurfaceBelow(b, below, point());
        EXPECT_EQ(a.count, fromOutside ? 1u : 0u);
        EXPECT_EQ(b.count, fromOutside ? 0u : 1u);
        if (fromOutside) {
            EXPECT_FLOAT_EQ(a.contributions[0].smoothness, 0.75f);
        } else {
            EXPECT_EQ(b.contributions[0].smoothness, 0.0f);
            EXPECT_NEAR(b.contributions[0].pdfForward, 0.932738 / M_PI, 1e-9);
        }
    }
}

TEST_F(LayerTransportTest, FailedLightEntryLeavesOnlyTheEntryReflection) {
    MaterialLayer& m = build({"dielectric", 0.6, true, 100});
    const double3 wi{0.0, 0.99, 0.14106736};
    int checked = 0;
    for (int i = 0; i < 200 && checked < 10; ++i) {
        BidirSampleList l;
        if (!walkWith(m, kView, rng, l)) continue;
        if (state().entryEvents.transmission.pdfForward < 1e-6) continue;
        BidirEvaluate full;
        full.radiance = 1;
        m.evaluateBidirectional(full, wi, {0, 0, 1}, point());
        // Eight pairs that give no usable normal for the grazing light.
        for (auto& p : state().exitRandoms.pairs) p = {0.9999f, 0.25f};
        LobeWeights le;
        Spectral8 F;
        double3 in;
        ASSERT_FALSE(m.refractLightIn(le, F, in, wi, state().coatLobe, m.surfaceBsdf,
                                      state().exitRandoms, true));
        BidirEvaluate b;
        b.radiance = 1;
        m.evaluateBidirectional(b, wi, {0, 0, 1}, point());
        ASSERT_EQ(b.count, 1u);
        EXPECT_EQ(b.contributions[0].smoothness, 0.0f);  // the coat's, of roughness 1
        EXPECT_GE(full.count, b.count);
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST_F(LayerTransportTest, PhaseSmoothnessFollowsTheAnisotropy) {
    EXPECT_FLOAT_EQ(hl::korvel::phaseSmoothness(0.9f), 0.6561f);
    EXPECT_EQ(hl::korvel::phaseSmoothness(-0.5f), 0.0f);
    EXPECT_EQ(hl::korvel::phaseSmoothness(1.0f), 0.995f);
    // Every contribution through a scattering event carries it.
    for (const double g : {0.9, -0.5}) {
        MaterialLayer& m = build({"conductor", 0.7, false, 25, g});
        const float expected = hl::korvel::phaseSmoothness(float(g));
        int seen = 0;
        for (int i = 0; i < 50; ++i) {
            BidirSampleList l;
            if (!walkWith(m, kView, rng, l)) continue;
            BidirEvaluate b;
            b.radiance = 1;
            m.connectOpaqueBase(b, {0.2, -0.3, 0.932738}, point());
            // After the coat reflection, the viewing path's scatter toward the light.
            ASSERT_GE(b.count, 2u);
            EXPECT_FLOAT_EQ(b.contributions[1].smoothness, expected);
            ++seen;
        }
        EXPECT_GT(seen, 25);
    }
}

// The light crosses a smooth coat along its one refracted direction, as the sampled exit
// leaves: the far reflection toward that direction, the coat's transmission 1 - F and the
// change of measure of the refraction.
TEST_F(LayerTransportTest, SmoothRefractiveCoatBendsTheLightIn) {
    MaterialLayer& m = build({"dielectric", -1, false, 0});
    const double3 wi{0.2, -0.3, 0.932738};
    int checked = 0;
    for (int i = 0; i < 100 && checked < 10; ++i) {
        BidirSampleList l;
        if (!walkWith(m, kView, rng, l)) continue;
        const auto& st = state();
        if (st.entryEvents.transmission.pdfForward < 1e-6) continue;
        BidirEvaluate b;
        b.radiance = 1;
        m.connectRefractiveAbove(b, wi, point());
        // No entry reflection; the far reflection toward the refracted light.
        ASSERT_EQ(b.count, 1u);
        const float n = (*st.coatLobe.etaTo)[3] / (*st.coatLobe.etaFrom)[3];
        ASSERT_GT(n, 1.1f);
        const double3 in{wi.x / n, wi.y / n, std::sqrt(1 - (1 - wi.z * wi.z) / (n * n))};
        LobeWeights r;
        ASSERT_TRUE(m.farReflectionPair(r, point(), *static_cast<const MsaLobe*>(st.baseLobe()),
                                        m.baseBsdf, in, false, true, 0));
        Spectral8 F;
        hl::korvel::fresnel8(F, float(wi.z), *st.coatLobe.etaFrom, *st.coatLobe.etaTo, nullptr,
                             nullptr, point().wavelengths, 0, 0, 0);
        const float u = 1 - st.entryEvents.reflectProbability;
        const double expected = r.weightForward[2] * st.entryEvents.transmission.weightForward[2] *
                                u * (1 - F[2]) * wi.z / in.z;
        EXPECT_NEAR(b.contributions[0].pdfForward, r.pdfForward, 1e-3 * r.pdfForward);
        EXPECT_NEAR(b.contributions[0].weightForward[2], expected, 1e-3 * expected);
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST_F(LayerTransportTest, NearlyTransparentMediumAddsNoScatteringTerms) {
    MaterialLayer& clear = build({"dielectric", 1e-10});
    MaterialLayer& hazy = build({"dielectric", 0.5});
    ASSERT_TRUE(clear.hasScattering);
    const double3 wi{0.2, -0.3, 0.932738};
    int most[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const MaterialLayer& m = k ? hazy : clear;
        for (int i = 0; i < 100; ++i) {
            BidirSampleList l;
            if (!walkWith(m, kView, rng, l)) continue;
            BidirEvaluate b;
            b.radiance = 1;
            m.evaluateBidirectional(b, wi, {0, 0, 1}, point());
            most[k] = std::max(most[k], int(b.count));
            if (k == 0) {
                const float phase = hl::korvel::phaseSmoothness(state().medium.anisotropy);
                for (uint32_t c = 0; c < b.count; ++c)
                    EXPECT_NE(b.contributions[c].smoothness, phase);
            }
        }
    }
    EXPECT_EQ(most[0], 2);
    EXPECT_GT(most[1], 2);
}

TEST_F(LayerTransportTest, RefractiveBelowNeedsABaseThatRefractsSpectrally) {
    const double3 below{0.2, -0.3, -0.932738};
    for (const int variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        MaterialLayer& m = build({"dielectric", 0.6});
        if (variant == 1) m.baseBsdf.fixedIor = 1.5f;
        if (variant == 2) m.baseBsdf.microfacet.transmissive = 0;
        uint32_t most = 0;
        for (int i = 0; i < 100; ++i) {
            BidirSampleList l;
            if (!walkWith(m, kView, rng, l)) continue;
            BidirEvaluate b;
            b.radiance = 1;
            m.connectRefractiveBelow(b, below, point());
            most = std::max(most, b.count);
        }
        if (variant == 0) {
            EXPECT_GT(most, 0u);
            EXPECT_LE(most, 4u);  // two scatters, the straight way, the diffuse substitute
        } else {
            EXPECT_EQ(most, 0u);
        }
    }
}

TEST_F(LayerTransportTest, SheetLetsLightBelowThroughOnlyByScattering) {
    const double3 below{0.2, -0.3, -0.932738};
    for (const double albedo : {-1.0, 0.6}) {
        MaterialLayer& m = build({"sheet", albedo, true});
        uint32_t most = 0;
        for (int i = 0; i < 100; ++i) {
            BidirSampleList l;
            if (!walkWith(m, kView, rng, l)) continue;
            for (const uint8_t radiance : {0, 1}) {
                BidirEvaluate b;
                b.radiance = radiance;
                m.evaluateBidirectional(b, below, {0, 0, 1}, point());
                most = std::max(most, b.count);
            }
        }
        // Two scattering ways and the diffuse substitute of the light the entry keeps inside.
        if (albedo < 0) {
            EXPECT_EQ(most, 0u);
        } else {
            EXPECT_EQ(most, 3u);
        }
    }
}

TEST_F(LayerTransportTest, OpaqueBaseTakesOneCoatFresnelByTransportDirection) {
    MaterialLayer& m = build({"conductor"});
    const double3 wi{0.2, -0.3, 0.932738};
    int checked = 0;
    for (int i = 0; i < 50; ++i) {
        BidirSampleList l;
        if (!walkWith(m, kView, rng, l)) continue;
        const auto& st = state();
        const double t = 1 - double(st.entryEvents.reflectProbability);
        for (const uint8_t radiance : {0, 1}) {
            BidirEvaluate list;
            list.radiance = radiance;
            LobeWeights base;
            const float smooth = m.evalBasePair(base, wi, st.farEvents.given, list, point());
            ASSERT_GE(base.pdfForward, 1e-6);
            EXPECT_FLOAT_EQ(smooth, 0.7f);
            // The viewer's Fresnel at the coat on the camera side, on the light side the one
            // toward the camera, with the walk's randoms.
            Spectral8 T = Spectral8::splat(1) - st.entryEvents.fresnel;
            if (!radiance) {
                double3 h;
                uint32_t tries = 0;
                const double c =
                    m.surfaceBsdf.sampleHalfVector(h, tries, wi, st.coatLobe, st.exitRandoms);
                ASSERT_GT(c, 1e-6);
                Spectral8 Fl;
                m.surfaceBsdf.fresnel(Fl, c, st.coatLobe, false);
                T = Spectral8::splat(1) - Fl;
            }
            m.connectOpaqueBase(list, wi, point());
            ASSERT_EQ(list.count, 2u);  // the coat, the base
            const auto& c = list.contributions[1];
            EXPECT_NEAR(c.pdfForward, base.pdfForward * t, 1e-9 * c.pdfForward);
            EXPECT_NEAR(c.pdfReverse, base.pdfReverse * t, 1e-9 * c.pdfReverse);
            for (int k = 0; k < 8; ++k) {
                EXPECT_NEAR(c.weightForward[k], base.weightForward[k] * T[k] / t, 1e-5);
                EXPECT_NEAR(c.weightReverse[k], base.weightReverse[k] * T[k] / t, 1e-5);
            }
            EXPECT_FLOAT_EQ(c.smoothness, 0.7f);
        }
        ++checked;
    }
    EXPECT_GT(checked, 25);
}

TEST_F(LayerTransportTest, OpaqueBaseEdgeCases) {
    const double3 wi{0.2, -0.3, 0.932738};
    // A coat that reflects (nearly) everything leaves only its own reflection.
    MaterialLayer& metal = build({"conductor", 0.5, true});
    BidirSampleList l;
    ASSERT_TRUE(walkWith(metal, kView, rng, l));
    for (const float pc : {1.0f, 1 - 5e-7f}) {
        state().entryEvents.reflectProbability = pc;
        BidirEvaluate b;
        b.radiance = 1;
        metal.connectOpaqueBase(b, wi, point());
        EXPECT_EQ(b.count, 1u);
        EXPECT_FLOAT_EQ(b.contributions[0].smoothness, 0.75f);
    }

    // A diffuse base gives smoothness 0.
    MaterialLayer& diffuse = build({"orenNayar"});
    ASSERT_TRUE(walkWith(diffuse, kView, rng, l));
    BidirEvaluate b;
    diffuse.connectOpaqueBase(b, wi, point());
    ASSERT_EQ(b.count, 2u);
    EXPECT_EQ(b.contributions[1].smoothness, 0.0f);

    // Grazing light or view: a scatter carries no cosine ratio, forward or reverse.
    MaterialLayer& hazy = build({"conductor", 0.6});
    const float3 grazing{0.0f, 0.9998f, 0.02f};
    const double3 normal{0, 0, 1}, grazingLight{0, 0.9998, 0.02};
    for (const uint8_t radiance : {1, 0}) {
        int checked = 0;
        for (int i = 0; i < 200 && checked < 10; ++i) {
            if (!walkWith(hazy, radiance ? grazing : kView, rng, l)) continue;
            if (1 - state().medium.passProbability <= 1e-6) continue;
            BidirEvaluate e;
            e.radiance = radiance;
            hazy.connectOpaqueBase(e, radiance ? normal : grazingLight, point());
            const float phase = hl::korvel::phaseSmoothness(state().medium.anisotropy);
            uint32_t k = 0;
            while (k < e.count && e.contributions[k].smoothness != phase) ++k;
            if (k == e.count) continue;
            const auto& c = e.contributions[k];
            EXPECT_GT(c.weightForward[1], 0.0f);
            EXPECT_FLOAT_EQ(c.weightReverse[1], c.weightForward[1]);
            ++checked;
        }
        EXPECT_GT(checked, 5);
    }
}

TEST_F(LayerTransportTest, ContributionCountsStayWithinTheirBounds) {
    const Kind kinds[] = {{"conductor", 0.5, true},
                          {"orenNayar", 0.5, true},
                          {"dielectric", 0.5, true},
                          {"sheet", 0.5, true},
                          {"subsurface", 0.5}};
    StandardRandomManager r(21, 23);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.type);
        MaterialLayer& m = build(k);
        const bool opaque = m.stack() == MaterialLayer::Stack::kOpaque;
        uint32_t most[2] = {0, 0};
        for (int i = 0; i < 2000; ++i) {
            BidirSampleList l;
            if (!walkWith(m, kView, r, l)) continue;
            const double z = 1 - 2 * r.sample1D(), phi = 2 * M_PI * r.sample1D();
            const double s = std::sqrt(std::max(0.0, 1 - z * z));
            BidirEvaluate b;
            b.radiance = i & 1;
            m.evaluateBidirectional(b, {s * std::cos(phi), s * std::sin(phi), z}, {0, 0, 1},
                                    point());
            most[z > 0] = std::max(most[z > 0], b.count);
        }
        // The two-sided stacks also connect the walk's ways back up and their diffuse
        // substitutes.
        const bool refractive = m.stack() == MaterialLayer::Stack::kRefractive;
        const bool sheet = m.stack() == MaterialLayer::Stack::kSheet;
        EXPECT_LE(most[1], refractive ? 5u : sheet ? 7u : opaque ? 6u : 4u);
        EXPECT_LE(most[0], refractive ? 4u : sheet ? 3u : 2u);
        EXPECT_GT(most[1] + most[0], 0u);
        if (opaque) {
            EXPECT_GE(most[1], 5u);
        }
    }
}

TEST_F(LayerTransportTest, SamplingAndConnectionsAllocateNothing) {
    if (!AllocationCounter::enabled()) GTEST_SKIP() << "allocations are the sanitizer's";
    const Kind kinds[] = {{"conductor", 0.5, true},
                          {"orenNayar", 0.5},
                          {"dielectric", 0.5, true},
                          {"sheet", 0.5, true},
                          {"subsurface", 0.5}};
    for (const Kind& k : kinds) build(k);
    for (auto& m : materials) {
        BidirSampleList l;
        walkWith(*m, kView, rng, l);  // one-time set-up outside the count
    }
    AllocationCounter counter;
    uint64_t work = 0;
    for (int i = 0; i < 200; ++i) {
        for (auto& m : materials) {
            BidirSampleList l;
            if (!walkWith(*m, kView, rng, l)) continue;
            l.checkCosine = i & 1;
            m->sampleBidirectional(l, point());
            for (const double3 wi : {double3{0.3, 0.2, 0.932738}, double3{0.3, 0.2, -0.932738}}) {
                BidirEvaluate b;
                b.radiance = i & 1;
                m->evaluateBidirectional(b, wi, {0, 0, 1}, point());
                work += b.count;
            }
            work += l.count;
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(work, 0u);
}

// A light path through the coated clear dielectric (the urethane and polypropylene networks)
// takes its way through the stack as the camera's path takes it the other way: its connections
// from l toward c bring what the camera's from c toward l bring times cos(c) / cos(l), the
// adjoint of the camera's lobe, from outside and from inside the glass. A light path's scatter
// once took the camera's value as its own, and the diffuse substitute for light the coat keeps
// inside the share its own direction keeps, where the camera's lobe leaves by the share of the
// view: 0.72-1.39 of the adjoint over these pairs. The turn back through the rough coat took the
// walk's cached direction, which met the coat's exit lobe only by chance: pixels hundreds of
// times the dome in light tracing.
TEST_F(LayerTransportTest, LightPathsCrossACoatedScatteringLayerAsTheCamerasReadTheOtherWay) {
    struct Case {
        double ior, coatRoughness, anisotropy;
        bool inside;
    };
    const Case cases[] = {{1.5, 25, -0.49, false}, {1.5, 25, -0.49, true}, {1.49, 10, 0, false}};
    const float3 dirs[3] = {{0.05f, 0, 0.99875f}, {-0.6f, 0.3f, 0.74162f}, {0.92f, 0.1f, 0.37868f}};
    const Spectral8 glass = Spectral8::splat(1.5f);
    const int n = korvel_test::kChecksFigures ? 60000 : 20000;
    for (const Case& c : cases) {
        const Node node = whiteMediumStack("dielectric", c.ior, c.coatRoughness, c.anisotropy);
        materials.emplace_back(std::make_unique<MaterialLayer>(node));
        MaterialLayer& m = *materials.back();
        m.prepare();
        const Spectral8* far = c.inside ? &glass : nullptr;
        // The mean over walks from `from` of the connections toward `to`, and its standard
        // error.
        auto connected = [&](float3 from, float3 to, bool camera, double& sigma) {
            StandardRandomManager r(71, 73);
            double sum = 0, squares = 0;
            for (int i = 0; i < n; ++i) {
                BidirSampleList l;
                double v = 0;
                if (walkWith(m, from, r, l, far, camera)) {
                    BidirEvaluate b;
                    b.radiance = camera;
                    m.evaluateBidirectional(b, {to.x, to.y, to.z}, {0, 0, 1}, point());
                    for (uint32_t k = 0; k < b.count; ++k)
                        v += b.contributions[k].pdfForward * mean(b.contributions[k].weightForward);
                }
                sum += v;
                squares += v * v;
            }
            sum /= n;
            sigma = std::sqrt(std::max(0.0, squares / n - sum * sum) / n);
            return sum;
        };
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                if (a == b) continue;
                SCOPED_TRACE("ior " + std::to_string(c.ior) + (c.inside ? " inside" : "") +
                             ", camera " + std::to_string(a) + ", light " + std::to_string(b));
                double sc, sl;
                const double ratio = double(dirs[a].z) / dirs[b].z;
                const double camera = connected(dirs[a], dirs[b], true, sc) * ratio;
                const double light = connected(dirs[b], dirs[a], false, sl);
                ASSERT_GT(camera, 0.002);
                EXPECT_NEAR(light, camera, 0.03 * camera + 4 * std::hypot(sc * ratio, sl));
            }
        }
    }
}


// A grey scattering sheet (albedo below 1) lets part of the light through unscattered; its walk
// carries that part on as a pass-through, and a shadow segment that crosses the sheet must pass
// the same share, or a connection beyond the sheet and the path through it both bring that
// light. The crossing passed (2 - 2a) of it where the walk passes 1 - a (twice as much at
// albedo 0.6: a grey sheet ball read 1.10-1.20 of a uniform dome under an image dome).
TEST_F(LayerTransportTest, AGreySheetsShadowCrossingPassesWhatItsWalkCarriesStraightThrough) {
    struct Case {
        double albedo, roughness;
    };
    for (const Case c : {Case{0.6, 0}, Case{0.6, 25}, Case{0.3, 0}}) {
        Node n = whiteMediumStack("sheet", 1.275, c.roughness, 0);
        Node medium = make("scattering");
        setRgb(medium, "color", 1, 1, 1);
        setReal(medium, "albedo", c.albedo);
        ASSERT_TRUE(n.input("scattering").setNode(medium));
        materials.emplace_back(std::make_unique<MaterialLayer>(n));
        MaterialLayer& m = *materials.back();
        m.prepare();
        for (const float z : {0.93f, 0.6f}) {
            SCOPED_TRACE("albedo " + std::to_string(c.albedo) + ", roughness " +
                         std::to_string(c.roughness) + ", z " + std::to_string(z));
            const float3 view{std::sqrt(1 - z * z), 0, z};
            StandardRandomManager r(79, 83);
            const int count = 40000;
            double passed = 0;
            for (int i = 0; i < count; ++i) {
                BidirSampleList l;
                if (!walkWith(m, view, r, l)) continue;
                m.sampleBidirectional(l, point());
                if (l.count && l.sample.smoothness == -1.0f && l.sample.direction[2] < 0)
                    passed += mean(l.sample.weightForward);
            }
            BidirSampleList l;
            ASSERT_TRUE(walkWith(m, view, r, l));
            hl::korvel::HitGeometry hit{};
            hit.shadingNormal = hit.geometricNormal = float3{0, 0, 1};
            const hl::korvel::Frame frame(float3{0, 0, 1});
            hl::korvel::MediumEntry inside, outside;
            inside.eta = outside.eta = Spectral8::splat(1);
            Spectral8 crossing;
            double distance = 0;
            ASSERT_NE(m.transmit(crossing, const_cast<hl::korvel::WavelengthSet*>(point().wavelengths),
                                 distance, nullptr, double3{view.x, view.y, view.z}, hit, frame,
                                 nullptr, &inside, &outside, nullptr, -1),
                      nullptr);
            std::printf("grey sheet a %.1f r %.0f z %.2f: walk straight through %.4f, crossing %.4f\n",
                        c.albedo, c.roughness, z, passed / count, mean(crossing));
            EXPECT_GT(passed / count, 0.2);
            EXPECT_NEAR(mean(crossing), passed / count, 0.015);
        }
    }
}

}  // namespace
}  // namespace korvel_test

