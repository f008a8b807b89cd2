// What a caustic is worth under the scene's caustics setting, and the soft fade of paths past
// the diffuse and specular bounce limits.
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"

namespace hl::korvel {

namespace {

using reko::ScatterRecord;
using reko::Vertex;

constexpr int32_t kNoLimit = 1024;

bool isRoot(const Vertex* v) { return v && v->parentIndex == reko::kNone; }

// The glossiness an event of `scatterer` counts with in a chain. A scatter in a medium focuses
// no light, however narrow its phase function: it reads as a rough event. Taken at its
// glossiness, strongly forward fog made the light it passed on a caustic, left to photons that
// no medium gathers.
float chainGlossiness(const Vertex* scatterer, float g) {
    return scatterer && scatterer->type == Vertex::kMedium ? 0.0f : g;
}

// One event of glossiness g at the end of a segment of length s; true when the state is
// settled as "no caustic".
bool stepCaustic(Reko::CausticState& c, float g, double s) {
    switch (c.state) {
    case 3:
        return true;
    case 0:
        if (g > 0.55f) {
            c.state = 1;
            c.ramp = Reko::causticRamp(g);
            c.distance += s;
            return false;
        }
        c.state = 3;
        return true;
    case 1:
        c.distance += s;
        if (g < 0.85f) {
            c.state = 2;
            c.glossiness = -1;
            c.ramp *= 1 - Reko::causticRamp(g);
        }
        return false;
    default:
        if (g >= 0) c.glossiness *= g;
        return false;
    }
}

// The threshold of the complexity filter: 2^h, h between the full complexity's exponent and
// the kind's own.
double causticThreshold(float complexity, uint32_t kind) {
    const double k = kind == 1 ? 6.63984 : 3.3256357;
    const double c = complexity;
    return Reko::exp2Polynomial(c * -13.292102 - (1 - c) * k);
}

}  // namespace

double Reko::exp2Polynomial(double h) {
    const double i = std::floor(h);
    const double f = h - i;
    return std::ldexp((0.3440011 * f + 0.65104675) * f + 1.0024761, int(i));
}

float Reko::bounceExcess(float2 c, int32_t bouncesDiffuse, int32_t bouncesSpecular) {
    const float e = std::max(c.x - float(bouncesDiffuse), 0.0f) +
                    std::max(c.y - float(bouncesSpecular), 0.0f);
    return e * e;
}

float Reko::bounceWeight(float2 counters, const Vertex& vertex, float g, int32_t bouncesDiffuse,
                         int32_t bouncesSpecular) {
    if (bouncesDiffuse == kNoLimit && bouncesSpecular == kNoLimit) return 1;
    float2 c = updateBounceCounters(counters, g);
    float e = bounceExcess(c, bouncesDiffuse, bouncesSpecular);
    const Vertex* v = &vertex;
    while (e < 1) {
        const ScatterRecord& r = v->effectiveRecord();
        const Vertex* u = r.scatteringVertex;
        if (!u || isRoot(u)) return 1 - e;
        c = updateBounceCounters(c, r.glossiness);
        e = bounceExcess(c, bouncesDiffuse, bouncesSpecular);
        v = u;
    }
    return 0;
}

float Reko::lobeBounceWeight(float2 counters, float g, int32_t bouncesDiffuse,
                             int32_t bouncesSpecular) {
    if (bouncesDiffuse == kNoLimit && bouncesSpecular == kNoLimit) return 1;
    const float e = bounceExcess(updateBounceCounters(counters, g), bouncesDiffuse,
                                 bouncesSpecular);
    return e >= 1 ? 0.0f : 1 - e;
}

namespace {

// Whether the path from `vertex` back to the camera holds a rough event at a vertex that
// gathers photons (one seen through a reflection or refraction when `throughGlossy` is set,
// one the camera sees directly when `directly` is set), reached through a glossy chain.
bool gatheredCaustic(const Vertex& vertex, bool throughGlossy, bool directly) {
    // The chain's glossiness, merged as a light path merges the path glossiness that decides
    // where photons are left. Taken again times the last step's glossiness, a chain of one lobe
    // of glossiness 0.85 to 0.92 (a gold conductor, a conductor of roughness 10) fell short here
    // while its photons were left: the caustic on a floor seen in the lobe counted twice, by the
    // photons and by the paths that hit or connect to the light through it.
    float a = -1;
    bool chained = false;  // a step lies between the start vertex and Q
    const Vertex* p = &vertex;
    for (;;) {
        const Vertex* q = p->incoming.scatteringVertex;
        if (!q || q->type == Vertex::kCamera) return false;
        const float d = chainGlossiness(q, p->incoming.glossiness);
        const bool gathers =
            (throughGlossy && (q->flags & (Vertex::kReflectionClass | Vertex::kRefractionClass))) ||
            (directly && q->seenDirectly());
        const bool roughAtQ = q->type != Vertex::kMedium && gathers &&
                              (!q->material || q->material->maxSmoothness <= 0.55f) && d >= 0 &&
                              d <= 0.55f;
        if (p->type != Vertex::kEmitter && roughAtQ && chained && (a < 0 ? 1 : a) >= 0.85f)
            return true;
        a = combineOptionalFactors(a, d);
        chained = true;
        p = q;
    }
}

}  // namespace

bool Reko::causticTest(const Vertex& vertex) { return gatheredCaustic(vertex, true, false); }

bool Reko::directCausticTest(const Vertex& vertex) {
    return gatheredCaustic(vertex, false, true);
}

float Reko::causticWeight(CausticState c, const Vertex& vertex, double x, uint32_t kind) const {
    // A camera path that hits the light through a caustic that photons light where the camera
    // sees it directly counts for nothing: the photons take that caustic, and light tracing's
    // share of it with them.
    // Asked only where a mode reads it: the walk back to the camera is not free.
    auto photonsTakeIt = [&] { return kind == 0 && directCausticTest(vertex); };
    if (settings.caustics == kCausticsAll)
        return causticTest(vertex) || photonsTakeIt() ? 0.0f : 1.0f;
    const Vertex* v = &vertex;
    for (;;) {
        const ScatterRecord& r = v->effectiveRecord();
        const Vertex* u = r.scatteringVertex;
        // The camera's own record is no event of the chain.
        if (!u || u->type == Vertex::kCamera) break;
        if (stepCaustic(c, chainGlossiness(u, r.glossiness), v->distance)) return 1;
        v = u;
    }
    if (c.state != 2) return 1;
    switch (settings.caustics) {
    case kCausticsNone:
        return 0;
    case kCausticsOnlyDirect:
        return c.glossiness == -1.0f && !photonsTakeIt() ? 1.0f : 0.0f;
    case kCausticsComplexity: {
        if (kind == 2) return 1;
        const double d2 = c.distance * c.distance;
        if (d2 > 0) x /= d2;
        const double t0 = causticThreshold(settings.causticsComplexity, kind);
        const double t = std::clamp((x - t0 / 2) / (2 * t0 - t0 / 2), 0.0, 1.0);
        if (kind == 1) return float(1 - (1 - t) * c.ramp);
        return causticTest(vertex) || photonsTakeIt() ? 0.0f : float(t);
    }
    default:
        return 1;
    }
}

float Reko::lightScaleOf(const Vertex& vertex) {
    const Instance* instance = vertex.instance;
    return instance && instance->lightRecord ? instance->lightRecord->lightScale : 1.0f;
}

float Reko::emitterHitCausticWeight(const Vertex& vertex) const {
    const double3& d = vertex.incoming.direction;
    const float3& n = vertex.facingNormal;
    const double x = -(n.x * d.x + n.y * d.y + n.z * d.z) * lightScaleOf(vertex);
    return causticWeight(CausticState{}, vertex, x, 0);
}

float Reko::nextEventCausticWeight(const Vertex& vertex, const Connection& c, float g,
                                   float lightScale) const {
    g = chainGlossiness(&vertex, g);
    if (settings.caustics == kCausticsAll || g <= 0.55f) return 1;
    CausticState s;
    s.state = 1;
    s.distance = c.distance;
    s.ramp = causticRamp(g);
    return causticWeight(s, vertex, double(lightScale) * c.second.cosine, 1);
}

float Reko::vertexConnectionCausticWeight(const Subpath& lightStore, const Vertex& a,
                                          const Vertex& q, float gA, float gQ,
                                          double length) const {
    if (settings.caustics == kCausticsAll) return 1;
    gA = chainGlossiness(&a, gA);
    gQ = chainGlossiness(&q, gQ);
    const ScatterRecord& r = q.effectiveRecord();
    CausticState s{r.causticDistance, r.causticRamp, r.causticGlossiness, r.causticState};
    bool through = false;  // the chain runs through Q
    switch (s.state) {
    case 3:
        return 1;
    case 0:
        if (gQ <= 0.55f) return 1;
        s.state = 1;
        s.ramp = causticRamp(gQ);
        through = true;
        break;
    case 1:
        if (gQ < 0.85f) {
            s.distance += q.distance;
            s.state = 2;
            s.ramp *= 1 - causticRamp(gQ);
            s.glossiness = gA >= 0 ? -gA : -1.0f;
        } else {
            through = true;
        }
        break;
    default:
        if (gQ >= 0) s.glossiness *= gQ;
        if (gA >= 0) s.glossiness *= gA;
        break;
    }
    if (through) {
        s.distance += q.distance + length;
        if (gA < 0.85f) {
            s.state = 2;
            s.glossiness = -1;
            s.ramp *= 1 - causticRamp(gA);
        }
    }
    // The emitter measure: the light's first direction against the root's normal.
    double x = 0;
    if (lightStore.count > 0) {
        const Vertex& root = lightStore.vertices[0];
        const Vertex* first = &q;
        while (first->incoming.scatteringVertex && !isRoot(first->incoming.scatteringVertex))
            first = first->incoming.scatteringVertex;
        const double3& d = first->incoming.direction;
        const float3& n = root.facingNormal;
        x = (n.x * d.x + n.y * d.y + n.z * d.z) * lightScaleOf(root);
    }
    return causticWeight(s, a, x, 2);
}

float Reko::lightTracingCausticWeight(const Vertex& vertex, float g) const {
    if (settings.caustics == kCausticsAll) return 1;
    g = chainGlossiness(&vertex, g);
    const ScatterRecord& r = vertex.effectiveRecord();
    float b = -1;
    if (r.causticState == 0 || r.causticState == 3) return 1;
    if (r.causticState == 1) {
        if (g >= 0.85f) return 1;
    } else {
        b = g >= 0 ? r.causticGlossiness * g : r.causticGlossiness;
    }
    if (settings.caustics == kCausticsNone) return 0;
    if (settings.caustics == kCausticsOnlyDirect && b != -1.0f) return 0;
    return 1;
}

void Reko::advanceCausticState(ScatterRecord& out, const Vertex& vertex, float g) {
    const ScatterRecord& r = vertex.effectiveRecord();
    CausticState s{r.causticDistance, r.causticRamp, r.causticGlossiness, r.causticState};
    stepCaustic(s, chainGlossiness(&vertex, g), vertex.distance);
    out.causticDistance = s.distance;
    out.causticRamp = s.ramp;
    out.causticGlossiness = s.glossiness;
    out.causticState = s.state;
}

bool Reko::scatteredInMedium(const Vertex& vertex) {
    for (const Vertex* v = &vertex; v && !isRoot(v); v = v->effectiveParent())
        if (v->type == Vertex::kMedium) return true;
    return false;
}

}  // namespace hl::korvel
