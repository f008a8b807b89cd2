// Caustic filtering over hand-built vertex chains, and the soft bounce limits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvel/core/reko/reko.h"

namespace hl::korvel {
namespace {

using Vertex = Reko::Vertex;

// A chain of vertices from a root; each step names the glossiness sampled at the previous
// vertex, the new vertex's type and segment length.
struct Chain {
    struct Step {
        float g;
        uint8_t type;
        double distance;
        uint8_t flags;
    };
    explicit Chain(uint8_t rootType, std::vector<Step> steps) : v(steps.size() + 1) {
        v[0].type = rootType;
        v[0].parentIndex = reko::kNone;
        v[0].facingNormal = float3{0, 0, 1};
        for (size_t i = 0; i < steps.size(); ++i) {
            Vertex& n = v[i + 1];
            n.type = steps[i].type;
            n.distance = steps[i].distance;
            n.flags = steps[i].flags;
            n.parentIndex = uint32_t(i);
            n.incoming.scatteringVertex = &v[i];
            n.incoming.glossiness = steps[i].g;
            n.incoming.direction = double3{0, 0, 1};
        }
    }
    Vertex& last() { return v.back(); }
    std::vector<Vertex> v;
};

constexpr uint8_t kRefl = Vertex::kReflectionClass;
constexpr uint8_t kIndirect = Vertex::kIndirectClass;

class CausticReko : public Reko {
public:
    explicit CausticReko(uint32_t caustics, float complexity = 1) : Reko(korvel_sdk::Node()) {
        settings.caustics = caustics;
        settings.causticsComplexity = complexity;
    }
};

// camera -> diffuse -> emitter: lit directly.
Chain direct() {
    return Chain(Vertex::kCamera, {{-1, Vertex::kSurface, 1, kRefl}, {0.1f, Vertex::kEmitter, 1, 0}});
}
// camera -> mirror -> emitter: a glossy chain that reaches the camera.
Chain mirrorSeen() {
    return Chain(Vertex::kCamera, {{-1, Vertex::kSurface, 1, kRefl}, {0.99f, Vertex::kEmitter, 1, 0}});
}
// camera -> diffuse -> mirror -> emitter: a caustic seen directly.
Chain caustic(uint8_t diffuseClass = kRefl, float end = 0.1f) {
    return Chain(Vertex::kCamera, {{-1, Vertex::kSurface, 1, diffuseClass},
                                   {end, Vertex::kSurface, 0.5, kRefl},
                                   {0.99f, Vertex::kEmitter, 0.5, 0}});
}
// camera -> wall -> diffuse hit by an indirect ray -> mirror -> emitter: a caustic seen after
// a diffuse bounce, where no photon is gathered.
Chain indirectCaustic(float end = 0.1f) {
    return Chain(Vertex::kCamera, {{-1, Vertex::kSurface, 1, 0},
                                   {0.1f, Vertex::kSurface, 1, kIndirect},
                                   {end, Vertex::kSurface, 0.5, kRefl},
                                   {0.99f, Vertex::kEmitter, 0.5, 0}});
}
// camera -> mirror -> diffuse -> mirror -> emitter: a caustic seen in a mirror.
Chain reflectedCaustic() {
    return Chain(Vertex::kCamera, {{-1, Vertex::kSurface, 1, kRefl},
                                   {0.99f, Vertex::kSurface, 1, kRefl},
                                   {0.1f, Vertex::kSurface, 1, kRefl},
                                   {0.99f, Vertex::kEmitter, 1, 0}});
}

TEST(BounceWeight, SoftLimits) {
    // Light root -> Q; the counters hold two diffuse bounces of the camera side.
    Chain light(Vertex::kEmitter, {{0.2f, Vertex::kSurface, 1, 0}});
    EXPECT_NEAR(Reko::bounceWeight({2, 0}, light.last(), 0.65f, 2, 1024), 0.75f, 1e-6f);
    EXPECT_NEAR(Reko::lobeBounceWeight({2, 0}, 0.65f, 2, 1024), 0.75f, 1e-6f);
    // No limits: always 1.
    EXPECT_EQ(Reko::bounceWeight({900, 900}, light.last(), 0.1f, 1024, 1024), 1.0f);
    EXPECT_EQ(Reko::lobeBounceWeight({900, 900}, 0.1f, 1024, 1024), 1.0f);
    // A deeper light vertex: the walk adds the diffuse bounce toward the light and passes 1.
    Chain deep(Vertex::kEmitter, {{0.2f, Vertex::kSurface, 1, 0}, {0.2f, Vertex::kSurface, 1, 0}});
    EXPECT_EQ(Reko::bounceWeight({2, 0}, deep.last(), 0.65f, 2, 1024), 0.0f);
    EXPECT_NEAR(Reko::bounceWeight({1, 0}, deep.last(), 0.65f, 2, 1024), 0.75f, 1e-6f);
    // Specular excess counts too; a lobe at e >= 1 is skipped.
    EXPECT_NEAR(Reko::lobeBounceWeight({0, 1.5f}, 0.9f, 1024, 2), 0.75f, 1e-6f);
    EXPECT_EQ(Reko::lobeBounceWeight({3, 0}, 0.1f, 2, 1024), 0.0f);
}

TEST(CausticFilter, ModesTable) {
    const struct {
        const char* name;
        Chain chain;
        float none, onlyDirect, all;
    } cases[] = {
        {"direct", direct(), 1, 1, 1},
        {"glossy chain to the camera", mirrorSeen(), 1, 1, 1},
        // Seen directly, whatever its class: the photons gathered there take it.
        {"caustic", caustic(), 0, 0, 0},
        {"caustic through a mirror", reflectedCaustic(), 0, 0, 0},
        {"caustic after a diffuse bounce", indirectCaustic(), 0, 0, 1},
        // The photons gathered where the camera sees the diffuse surface take it.
        {"caustic seen directly", caustic(0), 0, 0, 0},
    };
    for (auto c : cases) {
        Vertex& e = c.chain.last();
        EXPECT_EQ(CausticReko(Reko::kCausticsNone).causticWeight({}, e, 1, 0), c.none) << c.name;
        EXPECT_EQ(CausticReko(Reko::kCausticsOnlyDirect).causticWeight({}, e, 1, 0), c.onlyDirect)
            << c.name;
        EXPECT_EQ(CausticReko(Reko::kCausticsAll).causticWeight({}, e, 1, 0), c.all) << c.name;
        EXPECT_EQ(Reko::causticTest(e) || Reko::directCausticTest(e), c.all == 0) << c.name;
    }
}

TEST(CausticFilter, PolynomialPowerOfTwo) {
    // Not exp2: at whole exponents the polynomial's constant shows.
    EXPECT_DOUBLE_EQ(Reko::exp2Polynomial(-3), 1.0024761 / 8);
    EXPECT_DOUBLE_EQ(Reko::exp2Polynomial(2.5), 4 * ((0.3440011 * 0.5 + 0.65104675) * 0.5 + 1.0024761));
    for (double h = -20; h < 4; h += 0.37)
        EXPECT_NEAR(Reko::exp2Polynomial(h) / std::exp2(h), 1, 3e-3) << h;
}

TEST(CausticFilter, ComplexityThresholds) {
    CausticReko r(Reko::kCausticsComplexity, 1);
    const double t = Reko::exp2Polynomial(-13.292102);
    // Accumulated distance 1; an indirect-class rough vertex keeps the caustic test false.
    Chain c = indirectCaustic();
    EXPECT_EQ(r.causticWeight({}, c.last(), 2 * t, 0), 1.0f);
    EXPECT_EQ(r.causticWeight({}, c.last(), t / 2, 0), 0.0f);
    EXPECT_NEAR(r.causticWeight({}, c.last(), t, 0), 1.0 / 3, 1e-6);
    // Kind 0 is removed where the caustic test holds, and where photons light the caustic
    // the camera sees directly.
    Chain held = caustic();
    EXPECT_EQ(r.causticWeight({}, held.last(), 2 * t, 0), 0.0f);
    Chain seen = caustic(0);
    EXPECT_EQ(r.causticWeight({}, seen.last(), 2 * t, 0), 0.0f);
    EXPECT_EQ(r.causticWeight({}, seen.last(), 2 * t, 1), 1.0f);
    // Kind 2 passes; kind 1 keeps 1 - (1 - t) w with its own threshold (same at c = 1).
    EXPECT_EQ(r.causticWeight({}, held.last(), 0, 2), 1.0f);
    Chain half = indirectCaustic(0.7f);  // the chain ends on 0.7: w = 1 - ramp(0.7) = 0.5
    EXPECT_NEAR(r.causticWeight({}, half.last(), t, 1), 1 - (2.0 / 3) * 0.5, 1e-6);
    // x is divided by the squared distance of the chain.
    c.v[3].distance = 5;
    c.v[4].distance = 5;
    EXPECT_EQ(r.causticWeight({}, c.last(), 2 * t, 0), 0.0f);
    EXPECT_EQ(r.causticWeight({}, c.last(), 200 * t, 0), 1.0f);
    // Lower complexity: h moves toward the kind's own exponent.
    CausticReko low(Reko::kCausticsComplexity, 0.01f);
    const double t1 = Reko::exp2Polynomial(0.01 * -13.292102 - 0.99 * 6.63984);
    Chain k1 = indirectCaustic(0.7f);
    EXPECT_NEAR(low.causticWeight({}, k1.last(), t1, 1), 1 - (2.0 / 3) * 0.5, 1e-5);
    const double t0 = Reko::exp2Polynomial(0.01 * -13.292102 - 0.99 * 3.3256357);
    EXPECT_NEAR(low.causticWeight({}, k1.last(), t0, 0), 1.0 / 3, 1e-5);
}

TEST(CausticFilter, EmitterHitAndNextEvent) {
    CausticReko r(Reko::kCausticsComplexity, 1);
    Chain c = indirectCaustic();
    Vertex& e = c.last();
    e.incoming.direction = double3{0, 0, -1};
    e.facingNormal = float3{0, 0, 1};
    EXPECT_EQ(r.emitterHitCausticWeight(e), 1.0f);  // x = 1 over distance 1
    c.v[3].distance = c.v[4].distance = 500;
    EXPECT_EQ(r.emitterHitCausticWeight(e), 0.0f);
    EXPECT_EQ(CausticReko(Reko::kCausticsNone).emitterHitCausticWeight(direct().last()), 1.0f);

    // camera -> diffuse -> mirror, connected to a light through the mirror's glossy lobe.
    Chain m(Vertex::kCamera, {{-1, Vertex::kSurface, 1, kRefl}, {0.1f, Vertex::kSurface, 1, kRefl}});
    reko::Connection conn;
    conn.distance = 1;
    conn.second.cosine = 0.5;
    const CausticReko none(Reko::kCausticsNone), all(Reko::kCausticsAll);
    EXPECT_EQ(none.nextEventCausticWeight(m.last(), conn, 0.99f, 1), 0.0f);
    EXPECT_EQ(none.nextEventCausticWeight(m.last(), conn, 0.55f, 1), 1.0f);
    EXPECT_EQ(all.nextEventCausticWeight(m.last(), conn, 0.99f, 1), 1.0f);
    // x = scale * cos over (connection + segment)^2 = 4 * 0.5 / 4 = 0.5: far above T.
    EXPECT_EQ(r.nextEventCausticWeight(m.last(), conn, 0.99f, 4), 1.0f);
    conn.distance = 1e4;  // the chain's ramp is 1 and t is 0: removed
    EXPECT_NEAR(r.nextEventCausticWeight(m.last(), conn, 0.99f, 4), 0.0f, 1e-6);
    // Seen straight from the camera the chain never ends.
    Chain seen(Vertex::kCamera, {{-1, Vertex::kSurface, 1, kRefl}});
    EXPECT_EQ(none.nextEventCausticWeight(seen.last(), conn, 0.99f, 1), 1.0f);
}

TEST(CausticFilter, VertexConnectionStartStates) {
    Chain cam(Vertex::kCamera, {{-1, Vertex::kSurface, 1, kRefl}});
    Chain light(Vertex::kEmitter, {{0.2f, Vertex::kSurface, 1, 0}});
    reko::Subpath store;
    store.count = 1;
    store.vertices[0] = light.v[0];
    Vertex& a = cam.last();
    Vertex& q = light.last();
    const CausticReko none(Reko::kCausticsNone), direct(Reko::kCausticsOnlyDirect),
        all(Reko::kCausticsAll), complexity(Reko::kCausticsComplexity);
    const struct {
        uint32_t state;
        float product, gA, gQ;
        float none, onlyDirect;
    } cases[] = {
        {0, 0, 0.1f, 0.3f, 1, 1},      // no chain, Q rough
        {0, 0, 0.1f, 0.99f, 0, 1},     // a chain starts at Q and ends at A
        {0, 0, 0.9f, 0.99f, 1, 1},     // the chain runs through A to the camera
        {1, 0, 0.5f, 0.3f, 0, 0},      // ends at Q, A's glossiness folded in
        {1, 0, -1, 0.3f, 0, 1},        // ends at Q, A without a lobe
        {1, 0, 0.2f, 0.9f, 0, 1},      // through Q, ends at A
        {2, -1, 0.5f, 0.5f, 0, 0},     // ended before Q: both glossinesses fold in
        {2, -1, -1, -1, 0, 1},         // nothing folds in
        {3, 0, 0.1f, 0.99f, 1, 1},     // no caustic
    };
    for (const auto& c : cases) {
        q.incoming.causticState = c.state;
        q.incoming.causticGlossiness = c.product;
        q.incoming.causticRamp = c.state == 0 ? 0 : 1;
        EXPECT_EQ(none.vertexConnectionCausticWeight(store, a, q, c.gA, c.gQ, 1), c.none)
            << c.state << " " << c.gA << " " << c.gQ;
        EXPECT_EQ(direct.vertexConnectionCausticWeight(store, a, q, c.gA, c.gQ, 1), c.onlyDirect)
            << c.state << " " << c.gA << " " << c.gQ;
        EXPECT_EQ(all.vertexConnectionCausticWeight(store, a, q, c.gA, c.gQ, 1), 1.0f);
        EXPECT_EQ(complexity.vertexConnectionCausticWeight(store, a, q, c.gA, c.gQ, 1), 1.0f);
    }
}

TEST(CausticFilter, LightTracingAndStateAdvance) {
    Chain light(Vertex::kEmitter, {{0.2f, Vertex::kSurface, 2, 0}});
    Vertex& q = light.last();
    const CausticReko none(Reko::kCausticsNone), direct(Reko::kCausticsOnlyDirect),
        complexity(Reko::kCausticsComplexity);
    const struct {
        uint32_t state;
        float product, g;
        float none, onlyDirect;
    } cases[] = {{0, 0, 0.1f, 1, 1},  {3, 0, 0.1f, 1, 1},   {1, 0, 0.9f, 1, 1},
                 {1, 0, 0.3f, 0, 1},  {2, -1, 0.5f, 0, 0},  {2, -1, -1, 0, 1}};
    for (const auto& c : cases) {
        q.incoming.causticState = c.state;
        q.incoming.causticGlossiness = c.product;
        EXPECT_EQ(none.lightTracingCausticWeight(q, c.g), c.none) << c.state << " " << c.g;
        EXPECT_EQ(direct.lightTracingCausticWeight(q, c.g), c.onlyDirect) << c.state << " " << c.g;
        EXPECT_EQ(complexity.lightTracingCausticWeight(q, c.g), 1.0f);
    }

    // Light paths carry the state: a chain starts, runs, ends and folds later glossiness in.
    reko::ScatterRecord out;
    q.incoming.causticState = 0;
    q.incoming.causticDistance = 0;
    Reko::advanceCausticState(out, q, 0.7f);
    EXPECT_EQ(out.causticState, 1u);
    EXPECT_NEAR(out.causticRamp, 0.5f, 1e-6f);
    EXPECT_EQ(out.causticDistance, 2);
    q.incoming = out;
    q.incoming.scatteringVertex = &light.v[0];
    Reko::advanceCausticState(out, q, 0.6f);
    EXPECT_EQ(out.causticState, 2u);
    EXPECT_EQ(out.causticGlossiness, -1.0f);
    EXPECT_NEAR(out.causticRamp, 0.5f * (1 - Reko::causticRamp(0.6f)), 1e-6f);
    EXPECT_EQ(out.causticDistance, 4);
    q.incoming = out;
    Reko::advanceCausticState(out, q, 0.5f);
    EXPECT_EQ(out.causticGlossiness, -0.5f);
    q.incoming.causticState = 0;
    Reko::advanceCausticState(out, q, 0.3f);
    EXPECT_EQ(out.causticState, 3u);
}

// The floor lit by way of one forward scatter of glossiness 0.99, in fog and off a mirror: the
// camera's hit on the light, its light connection at the scatterer, the vertex connection from
// the floor to the scatterer and the light path's splat from the floor. A scatter in fog
// focuses no light: every strategy keeps its whole weight in every mode, so that their
// multiple-importance weights still sum to 1, and the floor leaves no photon. The mirror's
// caustic stays one, taken from all of them in mode "none".
TEST(CausticFilter, AForwardScatterInFogIsNoChainLink) {
    const CausticReko none(Reko::kCausticsNone), direct(Reko::kCausticsOnlyDirect),
        complexity(Reko::kCausticsComplexity);
    const struct {
        const char* name;
        uint8_t type;
        float weight;  // in mode "none"
    } cases[] = {{"fog", Vertex::kMedium, 1}, {"mirror", Vertex::kSurface, 0}};
    for (const auto& c : cases) {
        Chain cam(Vertex::kCamera, {{-1, Vertex::kSurface, 1, kRefl},
                                    {0.1f, c.type, 1, kRefl},
                                    {0.99f, Vertex::kEmitter, 1, 0}});
        Chain light(Vertex::kEmitter, {{0.2f, c.type, 1, 0}, {0.99f, Vertex::kSurface, 1, 0}});
        reko::ScatterRecord out;
        Reko::advanceCausticState(out, light.v[1], 0.99f);
        light.v[2].incoming.causticState = out.causticState;
        light.v[2].incoming.causticRamp = out.causticRamp;
        light.v[2].incoming.causticGlossiness = out.causticGlossiness;
        reko::Subpath store;
        store.count = 1;
        store.vertices[0] = light.v[0];
        reko::Connection far;
        far.distance = 1e4;  // t = 0 in mode "complexityBased"
        far.second.cosine = 0.5;
        for (const CausticReko* r : {&none, &direct, &complexity}) {
            const float w = r == &none ? c.weight : r == &direct ? 1 : 0;
            const float hit = r->causticWeight({}, cam.last(), 0, 0);
            EXPECT_EQ(hit, c.type == Vertex::kMedium ? 1.0f : 0.0f) << c.name;
            EXPECT_EQ(r->nextEventCausticWeight(cam.v[2], far, 0.99f, 1), w == 1 ? 1.0f : hit)
                << c.name;
            if (r == &complexity) continue;  // never filters the next two
            EXPECT_EQ(r->vertexConnectionCausticWeight(store, cam.v[1], light.v[1], 0.1f, 0.99f, 1),
                      w)
                << c.name;
            EXPECT_EQ(r->lightTracingCausticWeight(light.v[2], 0.1f), w) << c.name;
        }
        EXPECT_EQ(Reko::scatteredInMedium(light.v[2]), c.type == Vertex::kMedium) << c.name;
        EXPECT_EQ(Reko::causticTest(cam.last()) || Reko::directCausticTest(cam.last()),
                  c.type != Vertex::kMedium)
            << c.name;
    }
}

}  // namespace
}  // namespace hl::korvel
