// The power heuristic over the strategies of the render mode: the camera path hitting an
// emitter, light connections, light tracing to the camera and vertex connections. Every density
// is an extended-range number, so paths of any length keep their ratios.
#include <algorithm>
#include <cmath>

#include "korvel/core/camera/camera.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/reko_local.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

using reko::BlockRecord;
using reko::ScatterRecord;
using reko::Vertex;
using ED = reko::ExtendedDouble;

bool nearSpecular(float g) { return std::fabs(g) > 0.995f; }
bool isCameraRoot(const Vertex* v) { return v && v->type == Vertex::kCamera; }
bool isLightRoot(const Vertex* v) { return !v || v->parentIndex == reko::kNone; }
bool isMedium(const Vertex* v) { return v && v->type == Vertex::kMedium; }
// No vertex connection starts or ends at a medium vertex (its light connections and its
// connection to the camera do): the strategy that would connect these two does not exist, and a
// term for it would take weight from the paths that do exist.
bool connectable(const Vertex* a, const Vertex* b) { return !isMedium(a) && !isMedium(b); }
// The vertex's densities come from the walk its set-up fixed (ScratchBlock::fixedWalk).
bool fixedWalk(const Vertex* v) { return v && v->scratch && v->scratch->fixedWalk; }
// A lobe whose densities are functions of its two directions alone (a coat's own reflection)
// is compared by them: its sampled direction reports the same ones. Equal weights there gave a
// glossy coat's light connections half of a path they draw hundreds of times less densely than
// its sampled direction: contributions of 10-30 times the light.
bool fixedWalk(const Vertex* v, const BidirContribution& lobe) {
    return fixedWalk(v) && !lobe.directionDensities;
}
// The record was drawn by its scattering vertex's walk.
bool walkLobe(const ScatterRecord& r) {
    return fixedWalk(r.scatteringVertex) && !(r.flags & ScatterRecord::kDirectionDensities);
}

float max8(const Spectral8& s) {
    float m = s[0];
    for (int i = 1; i < 8; ++i) m = std::max(m, s[i]);
    return m;
}

double mean8(const Spectral8& s) {
    double m = 0;
    for (int i = 0; i < 8; ++i) m += s[i];
    return m / 8;
}

using Density = Reko::Strategies::Density;

double cosineDensity(const float3& n, const double3& d) {
    return std::fabs(n.x * d.x + n.y * d.y + n.z * d.z) * 0.31830988618379067;
}

// The density of the record `r` toward its far end, as the subpath that drew it has it.
Density forwardOf(const ScatterRecord& r) {
    const Vertex* from = r.scatteringVertex;
    return {walkLobe(r), r.pdfForward,
            from ? cosineDensity(from->geometricNormal, r.direction) : 0};
}

// The reverse density at `v` of the record `r` that leaves it, toward where `v` was reached
// from along `incoming`.
Density reverseOf(const ScatterRecord& r, const Vertex& v, const ScatterRecord& incoming) {
    return {walkLobe(r), r.pdfReverse, cosineDensity(v.geometricNormal, incoming.direction)};
}

// A connection lobe's density at `v` toward `d`: `value` is its forward or reverse one.
Density lobeDensity(const Vertex& v, const BidirContribution& lobe, double value,
                    const double3& d) {
    return {fixedWalk(&v, lobe), value, cosineDensity(v.geometricNormal, d)};
}

// A walk's density differs per hit (the power heuristic over such densities left the weights
// of a coated glass ball's paths summing to 0.9): a strategy that takes one in takes a cosine
// density at its vertex in its place, which every strategy works out alike from the path.
// The survival its own weights would give differs per hit as well: it takes none.
double used(const Density& d) { return d.walk ? d.cosine : d.value; }
float survivalOf(const Density& d, float survival) { return d.walk ? 1.0f : survival; }

// Reko::segmentDensity through the lobe of density `d` and `weights`.
double stepDensity(Spectral8* tracked, const Vertex& v, const Spectral8& weights, const Density& d,
                   uint32_t depth, float glossiness, bool farMedium, bool lightRoulette) {
    if (!d.walk)
        return Reko::segmentDensity(tracked, v, weights, d.value, depth, glossiness, farMedium,
                                    lightRoulette);
    const double q = lightRoulette ? Reko::rouletteSurvivalLight(depth, glossiness, 1)
                                   : Reko::rouletteSurvival(depth, glossiness, 1);
    return Reko::segmentDensity(tracked, v, Spectral8::splat(1), d.cosine, depth, glossiness,
                                farMedium, lightRoulette) /
           q;
}

// Steps from one strategy to its neighbour, which lacks `removed` and has `s.added` (taken in
// by `used`): a walk's density that the neighbour lacks is set against the other by its cosine
// density too, also where both are a walk's. Equal shares beyond such a step gave the vertex
// connections between two coated bodies' walks a share of paths they draw far more thinly
// than the camera path does (pixels of a urethane ball 3.5 times the dome).
void stepTo(Reko::Strategies& s, ED& p, const Density& removed) {
    s.added = {};
    if (!s.open) return;
    if (!removed.walk) return;
    const double k = removed.cosine > 0 ? removed.value / removed.cosine : 0;
    if (k > 0 && std::isfinite(k)) {
        ED::multiply(p, ED(k));
    } else {
        s.open = false;
    }
}

// One more strategy that reaches the path, of density `a`.
void addSquare(Reko::Strategies& s, const ED& a) {
    if (!(a.mantissa > 0)) return;
    ++s.terms;
    if (!s.open) return;
    ED::add(s.sum, ED::square(a));
    ++s.count;
}

// The compared strategies split their share of the path by the power heuristic; every other
// one that reaches it takes the same share.
double shareOf(const Reko::Strategies& s, const ED& n) {
    if (s.count == s.terms) return Reko::powerHeuristic(n, s.sum);
    if (s.count == 1) return 1.0 / s.terms;
    return double(s.count) / s.terms * Reko::powerHeuristic(n, s.sum);
}

Reko::Strategies startingWith(const ED& n) {
    Reko::Strategies s;
    s.sum = n;
    return s;
}

ED times(const ED& a, double b) {
    ED t = a;
    return ED::multiply(t, ED(b));
}
ED times(const ED& a, const ED& b) {
    ED t = a;
    return ED::multiply(t, b);
}

// Folds a lobe's glossiness into the walk's depth and running glossiness.
void fold(float g, uint32_t& depth, float& glossiness) {
    if (g < 0) return;
    ++depth;
    glossiness = combineOptionalFactors(glossiness, g);
}

double dot3(const double3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool isDeltaLight(const Vertex& root) {
    const Instance* inst = root.instance;
    return inst && inst->intersector && inst->intersector->isPoint();
}

const LightRecord* lightOf(const Vertex& v) {
    return v.instance ? v.instance->lightRecord : nullptr;
}

// The start map's share of the density with which a light path leaves `point` of `light`
// toward `receiver`; 1 when the light has no map.
double guidedShare(const reko::Guiding& guiding, const LightRecord& light, const Emitter& emitter,
                   const double3& point, const double3& receiver) {
    if (!guiding.maps || light.index < 0) return 1;
    for (uint32_t k = 0; k < guiding.mapCount; ++k) {
        if (guiding.maps[k].emitter != uint32_t(light.index)) continue;
        const double3 centre{emitter.sceneCenter[0], emitter.sceneCenter[1],
                             emitter.sceneCenter[2]};
        const double inverseRadius = emitter.sceneRadius > 0 ? 1 / emitter.sceneRadius : 0;
        return reko::Guiding::guidingDensity(guiding.maps[k], point, receiver, centre,
                                             inverseRadius);
    }
    return 1;
}

// A lobe component that the reverse strategies never reach.
bool unreachedComponent(const BidirContribution& lobe) {
    return lobe.shadingPoint && lobe.shadingPoint->interiorKind == 1;
}

// The diffuse transmission out of a subsurface medium, at a vertex the path reached from inside.
// The camera side's connections there leave the light strategies out, so the paths through it
// belong to the camera side: a light subpath's connection through it would count them twice.
bool subsurfaceExit(const BidirContribution& lobe) {
    return unreachedComponent(lobe) && !(lobe.shadingPoint->flags & ShadingPoint::kNoEtaTo);
}

// A vertex where the path entered a bare random-walk subsurface (no coat, no other lobe): a
// path the other way leaves it there, through the exit whose connections the camera side takes.
bool subsurfaceEntry(const Vertex& v) {
    if (v.type == Vertex::kMedium || !v.scratch || !v.material ||
        (v.material->sides & Material::kReflects))
        return false;
    const ShadingPoint& sp = v.scratch->point;
    return sp.interiorKind == 1 && (sp.flags & ShadingPoint::kNoEtaTo);
}

// The length of the stretch of `x`'s segment in the medium it arrives through: after a
// pass-through crossing a surface vertex measures its distance from the last scattering event,
// as the crossing does; a medium vertex measures it from the stretch's start.
double stretchLength(const Vertex& x) {
    const Vertex* from = x.incoming.scatteringVertex;
    if (x.type == Vertex::kMedium || !x.incoming.effective || !from) return x.distance;
    return std::max(0.0, x.distance - from->distance);
}

// The survival-weighted share with which a medium segment of transmittance `t` and albedo `a`
// lets the tracked throughput reach the far end.
double mediumShare(const Spectral8& tracked, const Spectral8& a, const Spectral8& t,
                   const Spectral8* extinction) {
    double sum = 0;
    for (int i = 0; i < 8; ++i) sum += double(tracked[i]) * a[i];
    double c = 0;
    for (int i = 0; i < 8; ++i) {
        const double p = sum > 1e-16 ? double(tracked[i]) * a[i] / sum : 0.125;
        c += double(t[i]) * p * (extinction ? (*extinction)[i] : 1.0f);
    }
    return c;
}

Spectral8 albedoOf(const Spectral8& scattering, const Spectral8& extinction) {
    Spectral8 a = Spectral8::splat(0);
    for (int i = 0; i < 8; ++i)
        if (extinction[i] > 1e-24f) a.set(i, scattering[i] / extinction[i]);
    return a;
}

// The albedo of the medium `m`, which has an extinction; zero where it only absorbs.
Spectral8 albedoOrZero(const reko::MediumRecord& m) {
    return m.scattering ? albedoOf(*m.scattering, *m.extinction) : Spectral8::splat(0);
}

// The density with which a free flight ends at a point of the medium `m` after passing
// `survival`: its extinction there, over the channels drawn in proportion to `tracked` (their
// albedo alone when null).
double collisionDensity(const reko::MediumRecord& m, const Spectral8* tracked,
                        const Spectral8& survival) {
    if (!m.extinction) return 0;
    return mediumShare(tracked ? *tracked : Spectral8::splat(1), albedoOrZero(m), survival,
                       m.extinction);
}

// The share of camera paths from the medium vertex `v` toward the light it was reached from that
// pass the medium on the way: its stretch of the light's segment, from the boundary crossed.
double stretchSurvival(const Vertex& v) {
    const reko::MediumRecord& m = v.incoming.medium;
    if (v.type != Vertex::kMedium || !m.extinction) return 1;
    Spectral8 t;
    transmittance8(t, *m.extinction, float(v.distance));
    return mediumShare(Spectral8::splat(1), albedoOrZero(m), t, nullptr);
}

// The share of camera paths that go on from a medium vertex in `m`: a chromatic medium ends
// them by its largest albedo, a grey one never.
double mediumSurvival(const reko::MediumRecord& m) {
    if (!m.chromatic || !m.scattering || !m.extinction) return 1;
    const float most = max8(albedoOf(*m.scattering, *m.extinction));
    return most < 1 ? most : 1;
}

// The survival factor of one side of a vertex connection, from `from` through a lobe of value
// `value` toward `to`; `tracked` becomes the side's tracked throughput. `albedo` is null
// without a medium.
double sideDensity(Spectral8& tracked, const Vertex& from, const Vertex& to,
                   const Spectral8& value, float survival, const Spectral8* albedo,
                   const Spectral8& t, const Spectral8* extinction) {
    if (!albedo) {
        tracked = value;
        return survival;
    }
    tracked = from.throughput * value;
    const double s = from.type == Vertex::kMedium ? max8(*albedo) : survival;
    const double f =
        s * mediumShare(tracked, *albedo, t, to.type == Vertex::kMedium ? extinction : nullptr);
    tracked *= t;
    return f;
}

}  // namespace

uint64_t Reko::selectionMask(const Vertex& v, bool first) {
    const auto* block = static_cast<const BlockRecord*>(v.blockRecord);
    if (!block) return ~uint64_t(0);
    return first ? block->firstSelection : block->deeperSelection;
}

double Reko::segmentDensity(Spectral8* tracked, const Vertex& v, const Spectral8& weights,
                            double density, uint32_t depth, float glossiness, bool farMedium,
                            bool lightRoulette) {
    const float m = max8(weights);
    const float survival = lightRoulette ? rouletteSurvivalLight(depth, glossiness, m)
                                         : rouletteSurvival(depth, glossiness, m);
    double q = survival;
    if (tracked) *tracked *= weights;
    // The walk runs back to v's last scattering event through every medium on the way: across
    // pass-through crossings, each stretch in its own, the last one reaching the event. At a
    // point of a medium it ends where a free flight ends: that stretch takes its extinction.
    for (const Vertex* x = &v; x; x = x->incoming.scatteringVertex) {
        const reko::MediumRecord& medium = x->incoming.medium;
        const bool last = !x->incoming.effective;
        if (medium.scattering && medium.extinction && tracked) {
            const Spectral8 a = albedoOf(*medium.scattering, *medium.extinction);
            Spectral8 t;
            transmittance8(t, *medium.extinction, float(stretchLength(*x)));
            if (x == &v && v.type == Vertex::kMedium) {
                q = max8(a);
                const float largest = max8(*tracked);
                if (largest > 1e16f) *tracked *= 1.0f / largest;
            }
            q *= mediumShare(*tracked, a, t, last && farMedium ? medium.extinction : nullptr);
            *tracked *= t;
        }
        if (last) break;
    }
    return v.effectiveRecord().cosine * v.inverseSquaredDistance * q * density;
}

void Reko::walkTowardCamera(Strategies& st, Spectral8* tracked, const Vertex& start,
                            const ScatterRecord& first, ED& p, uint32_t depth, float glossiness) {
    const Vertex* v = &start;
    const ScatterRecord* r = &first;
    for (;;) {
        if (r->flags & ScatterRecord::kIrreversible) return;
        const ScatterRecord& s = v->effectiveRecord();
        const Vertex* u = s.scatteringVertex;
        if (!u || isCameraRoot(u)) break;
        stepTo(st, p, forwardOf(s));
        if (!nearSpecular(r->glossiness) && !nearSpecular(s.glossiness) && connectable(v, u) &&
            !subsurfaceEntry(*v))
            addSquare(st, times(u->cumulativeDensity, p));
        fold(r->glossiness, depth, glossiness);
        st.added = reverseOf(*r, *v, s);
        ED::multiply(p, ED(stepDensity(tracked, *v, r->reverseWeight, st.added, depth, glossiness,
                                       isMedium(u), true)));
        v = u;
        r = &s;
    }
    // Light tracing to the camera, whose root density is 1. Where the camera path entered a
    // subsurface, the light path leaves it there, and its connection to the camera takes none.
    stepTo(st, p, {});
    if (!nearSpecular(r->glossiness) && takesCameraConnections(*v) && !subsurfaceEntry(*v))
        addSquare(st, p);
}

void Reko::walkTowardLight(Strategies& st, Spectral8* tracked, const Vertex& start,
                           const ScatterRecord& first, ED& p, uint32_t depth,
                           float glossiness) const {
    const Vertex* v = &start;
    const ScatterRecord* r = &first;
    const ScatterRecord* s = &v->effectiveRecord();
    const Vertex* w = s->scatteringVertex;
    while (!isLightRoot(w)) {
        stepTo(st, p, forwardOf(*s));
        if (!nearSpecular(r->glossiness) && !nearSpecular(s->glossiness) && connectable(v, w))
            addSquare(st, times(w->cumulativeDensity, p));
        fold(r->glossiness, depth, glossiness);
        st.added = reverseOf(*r, *v, *s);
        ED::multiply(p, ED(stepDensity(tracked, *v, r->reverseWeight, st.added, depth, glossiness,
                                       isMedium(w), false)));
        v = w;
        r = s;
        s = &v->effectiveRecord();
        w = s->scatteringVertex;
    }
    if (!w) return;
    // v is the vertex reached straight from the light root w: the camera path's light
    // connection there, then its own hit on the light. That camera path arrives at v from the
    // side of r's far end, which a transmission earlier on the walk (through a sheet) says
    // nothing about; a medium vertex receives from every side.
    const bool flip = !isMedium(v) && dot3(r->direction, v->facingNormal) < 0;
    const double e = takesLightConnections(*v)
                         ? lightPdf(*v, *w, w->position, flip, selectionMask(*v, false))
                         : 0;
    stepTo(st, p, {});
    if (!nearSpecular(r->glossiness)) addSquare(st, times(p, e));
    // A camera path drops its hit through such a medium only where this connection could have
    // carried the light instead.
    if (isDeltaLight(*w) ||
        (dropsLightHits(s->medium) && !nearSpecular(r->glossiness) && e >= 1e-24))
        return;
    fold(r->glossiness, depth, glossiness);
    st.added = reverseOf(*r, *v, *s);
    ED::multiply(
        p, ED(v->effectiveRecord().cosine * v->inverseSquaredDistance *
              survivalOf(st.added, rouletteSurvival(depth, glossiness, max8(r->reverseWeight))) *
              used(st.added) * stretchSurvival(*v)));
    stepTo(st, p, {});
    addSquare(st, p);
}

bool Reko::hitHasConnection(const Vertex& h) const {
    const ScatterRecord& r = h.effectiveRecord();
    const Vertex* u = r.scatteringVertex;
    if (!u || isCameraRoot(u) || nearSpecular(r.glossiness) || !takesLightConnections(*u))
        return false;
    const bool first = isCameraRoot(u->effectiveParent());
    return lightPdf(*u, h, h.position, false, selectionMask(*u, first)) >= 1e-24;
}

double Reko::emitterHitWeight(const Vertex& h, const Spectral8& emitted) const {
    if (uniqueUnion && disableMis) return 1;
    const ScatterRecord& r = h.effectiveRecord();
    const Vertex* u = r.scatteringVertex;
    if (!u || isCameraRoot(u)) return 1;
    if (mode == kModePpt) return 1;
    if (mode == kModeLt) return 0;
    if (mode == kModePtdl) {
        // Light connections carry the light, but only where one could have reached this hit:
        // not from a medium vertex behind a refracting boundary, nor on a side without a
        // connection (a subsurface exit), from a light out of the vertex's mask or to a cell
        // never sampled, nor through a near-specular lobe, which the connections skip. That
        // light has only the hit.
        return hitHasConnection(h) ? 0 : 1;
    }
    const bool two = mode == kModePtmis;
    // Two strategies compare the last vertex's densities only.
    if (disableMis || (two && walkLobe(r))) return two ? 0.5 : 1.0 / h.depth;

    const ED n = ED::square(h.cumulativeDensity);
    Strategies s = startingWith(n);
    const bool first = isCameraRoot(u->effectiveParent());
    // A hit no light connection from `u` could have made (the light out of its mask, a side
    // that takes no connection, such as a subsurface exit, a cell never sampled) leaves the
    // connection's term out: with weight 0 that light was lost.
    const double e = takesLightConnections(*u)
                         ? lightPdf(*u, h, h.position, false, selectionMask(*u, first))
                         : 0;
    // The light's sample in place of u's lobe toward it.
    ED toLight(1.0);
    stepTo(s, toLight, forwardOf(r));
    if (e >= 1e-24 && !nearSpecular(r.glossiness))
        addSquare(s, times(times(u->cumulativeDensity, e), toLight));
    if (two) return powerHeuristic(n, s.sum);

    const auto* emitter = static_cast<const Emitter*>(h.material);
    const LightRecord* light = lightOf(h);
    if (!emitter || !light || !h.scratch) return 0;
    const ShadingPoint& sp = h.scratch->point;
    const double3 back{-r.direction.x, -r.direction.y, -r.direction.z};
    const double3 local{dot3(back, sp.tangent), dot3(back, sp.bitangent), dot3(back, sp.normal)};
    Frame frame;
    frame.normal = sp.normal;
    frame.tangent = sp.tangent;
    frame.bitangent = sp.bitangent;
    // Guided as the light connections weigh the same strategy.
    const double l = emitter->emissionPdf(local, h.position, frame) *
                     guidedShare(guiding, *light, *emitter, h.position, u->position);
    if (!(l >= 1e-6)) return 0;
    Spectral8 trackedValue = emitted;
    Spectral8* tracked = (h.incoming.flags & ScatterRecord::kScattering) ? &trackedValue : nullptr;
    ED p(r.cosine * h.inverseSquaredDistance * l * emitterPdf(*light, h.primitive));
    // A light path scatters at a medium vertex only where its free flight ends, having passed
    // the media the hit's path passed.
    if (isMedium(u))
        ED::multiply(p, ED(collisionDensity(u->incoming.medium, tracked,
                                            Spectral8::splat(float(h.flightSurvival)))));
    ED::multiply(p, toLight);
    // The emission itself is taken as rough: it folds no glossiness.
    walkTowardCamera(s, tracked, *u, r, p, 1, -1);
    return shareOf(s, n);
}

double Reko::nextEventWeight(const Connection& c, uint32_t lobeIndex, bool twoStrategy,
                             const Spectral8& emission) const {
    if (uniqueUnion && disableMis) return 1;
    if (mode == kModePtdl) return 1;
    if (mode == kModePpt || mode == kModeLt) return 0;
    const Vertex* a = c.first.vertex;
    const LightSample* s = c.light;
    if (!a || !s) return 0;
    const bool two = mode == kModePtmis || twoStrategy ||
                     (a->scratch && (a->scratch->flags & reko::ScratchBlock::kFlagBit3));
    const BidirContribution& lobe = c.first.lobes.contributions[lobeIndex];
    const bool fixed = fixedWalk(a, lobe);
    // No sampled direction reaches a point light: the light's own sample is its only strategy.
    const bool delta = s->instance && s->instance->intersector && s->instance->intersector->isPoint();
    const bool hits = !delta && !c.farDropsHits;
    // Equal weights share the light with a hit on it, which a point light never has.
    if (disableMis || (fixed && two)) return two ? (hits ? 0.5 : 1.0) : 1.0 / (a->depth + 1);

    // The sample's density is the one `lightPdf` gives the same point: comparable with the
    // camera path's area densities.
    const ED n = ED::square(times(a->cumulativeDensity, double(s->pdf)));
    Strategies st = startingWith(n);
    if (hits) {
        const float g = combineOptionalFactors(a->pathGlossiness, lobe.smoothness);
        const double survival = isMedium(a) ? mediumSurvival(a->incoming.medium)
                                            : rouletteSurvival(a->depth, g, max8(lobe.weightForward));
        // Its path also draws free flights on the way, as the hit's density holds.
        st.added = lobeDensity(*a, lobe, lobe.pdfForward, c.direction);
        ED hit = times(a->cumulativeDensity, used(st.added) * survivalOf(st.added, survival) *
                                                 std::fabs(c.second.cosine) *
                                                 c.inverseSquaredDistance * mean8(c.freeFlight));
        stepTo(st, hit, {});
        addSquare(st, hit);
    }
    if (two) return powerHeuristic(n, st.sum);
    st.open = true;

    // The light path's density of reaching A: emission toward A, guided when a map exists.
    const Emitter* emitter = s->emitter;
    const auto* light = static_cast<const LightRecord*>(s->lightRecord);
    if (!emitter || !light) return 0;
    const Frame frame = emitter->emissionFrame(s->lightNormal, s->instance);
    const double3 out{-double(s->direction.x), -double(s->direction.y), -double(s->direction.z)};
    const double3 local{dot3(out, frame.tangent), dot3(out, frame.bitangent),
                        dot3(out, frame.normal)};
    const double3 point{s->position.x, s->position.y, s->position.z};
    const double i = emitter->emissionPdf(local, point, frame) *
                     guidedShare(guiding, *light, *emitter, point, a->position);
    if (!(i >= 1e-6)) return 0;
    // A light path through a medium it draws free flights in reaches A only if they pass it,
    // and scatters at a medium vertex only where one ends.
    const double reach = isMedium(a) ? collisionDensity(a->incoming.medium, &emission,
                                                        c.lightFreeFlight)
                                     : mean8(c.lightFreeFlight);
    ED p(std::fabs(c.first.cosine) * c.inverseSquaredDistance * i * emitterPdf(*light, s->element) *
         reach);
    const ScatterRecord& r = a->effectiveRecord();
    const Vertex* u = r.scatteringVertex;
    // Nor does a light path that leaves a subsurface at A connect from there.
    const bool leaves = subsurfaceEntry(*a);
    if (!u || isCameraRoot(u)) {
        // Nor one at a point of a body's medium, whose camera segment stops at the body's face.
        stepTo(st, p, {});
        if (!leaves && takesCameraConnections(*a)) addSquare(st, p);
        return shareOf(st, n);
    }
    stepTo(st, p, forwardOf(r));
    if (!nearSpecular(r.glossiness) && connectable(u, a) && !leaves)
        addSquare(st, times(u->cumulativeDensity, p));
    if (!unreachedComponent(lobe)) {
        const float h = combineOptionalFactors(-1, lobe.smoothness);
        Spectral8 trackedValue = emission;
        Spectral8* tracked =
            (a->incoming.flags & ScatterRecord::kScattering) ? &trackedValue : nullptr;
        st.added = lobeDensity(*a, lobe, lobe.pdfReverse, r.direction);
        ED::multiply(
            p, ED(stepDensity(tracked, *a, lobe.weightReverse, st.added, 2, h, isMedium(u), true)));
        walkTowardCamera(st, tracked, *u, r, p, 2, h);
    }
    return shareOf(st, n);
}

double Reko::lightToCameraWeight(const Connection& c, const double3& lensPoint,
                                 uint32_t lobeIndex) const {
    if (uniqueUnion && disableMis) return 1;
    if (mode == kModeLt) return 1;
    if (mode != kModeBpt) return 0;
    const Vertex* q = c.second.vertex;
    if (!q) return 0;
    if (disableMis) return 1.0 / (q->depth + 1);
    const BidirContribution& lobe = c.second.lobes.contributions[lobeIndex];
    if (subsurfaceExit(lobe)) return 0;
    const ED n = ED::square(q->cumulativeDensity);
    Strategies s = startingWith(n);
    const ScatterRecord& r = q->effectiveRecord();
    const Vertex* w = r.scatteringVertex;
    // Next to the light: a light point the camera path could not pick leaves light tracing
    // with this path, and the camera path's hit there where it keeps one.
    double e = 0;
    if (isLightRoot(w)) {
        if (!w) return 1;
        e = takesLightConnections(*q)
                ? lightPdf(*q, *w, w->position, c.second.cosine < 0, selectionMask(*q, true))
                : 0;
    }
    if (!c.camera) return 0;
    double3 toQ{q->position.x - lensPoint.x, q->position.y - lensPoint.y,
                q->position.z - lensPoint.z};
    const double len = std::sqrt(toQ.x * toQ.x + toQ.y * toQ.y + toQ.z * toQ.z);
    if (len > 0) toQ = {toQ.x / len, toQ.y / len, toQ.z / len};
    const double g = c.camera->directionPdf(0, 0, &toQ);
    // A camera path through a scattering medium reaches Q only if its free flights pass it, and
    // scatters at a medium vertex only where one ends.
    const double reach = isMedium(q) ? collisionDensity(q->incoming.medium, nullptr, c.freeFlight)
                                     : mean8(c.freeFlight);
    ED p(std::fabs(c.second.cosine) * c.inverseSquaredDistance * g * reach);

    const Density back = lobeDensity(*q, lobe, lobe.pdfReverse, r.direction);
    if (isLightRoot(w)) {
        addSquare(s, times(p, e));
        // Through a medium that drops hits the camera path keeps one only where no connection
        // could have been made.
        if (!isDeltaLight(*w) && (!dropsLightHits(r.medium) || !(e >= 1e-24)) && used(back) > 0 &&
            lobe.smoothness >= 0) {
            ED hit = times(p, r.cosine * q->inverseSquaredDistance * used(back) *
                                  survivalOf(back, rouletteSurvival(2, lobe.smoothness,
                                                                    max8(lobe.weightReverse))) *
                                  stretchSurvival(*q));
            s.added = back;
            stepTo(s, hit, {});
            addSquare(s, hit);
        }
        return shareOf(s, n);
    }
    if (!isMedium(q) && (!q->instance || !(q->instance->renderFlags & kCastShadows))) return 0;
    stepTo(s, p, forwardOf(r));
    if (!nearSpecular(r.glossiness) && connectable(q, w))
        addSquare(s, times(w->cumulativeDensity, p));
    Spectral8 ones = Spectral8::splat(1);
    Spectral8* tracked = (q->incoming.flags & ScatterRecord::kScattering) ? &ones : nullptr;
    ED::multiply(p, ED(stepDensity(tracked, *q, lobe.weightReverse, back, 2, lobe.smoothness,
                                   isMedium(w), false)));
    s.added = back;
    walkTowardLight(s, tracked, *w, r, p, 2, lobe.smoothness);
    return shareOf(s, n);
}

double Reko::vertexConnectionWeight(const Vertex& a, const Vertex& q, const Connection& c,
                                    uint32_t li, uint32_t lj, const Spectral8* scattering,
                                    const Spectral8* extinction) const {
    if (uniqueUnion && disableMis) return 1;
    if (mode != kModeBpt) return 0;
    if (disableMis) return 1.0 / (a.depth + q.depth);
    const BidirContribution& lobeI = c.first.lobes.contributions[li];
    const BidirContribution& lobeJ = c.second.lobes.contributions[lj];
    if (subsurfaceExit(lobeJ)) return 0;
    const ED n = ED::square(times(a.cumulativeDensity, q.cumulativeDensity));
    Strategies s = startingWith(n);
    const bool medium = scattering && extinction;
    Spectral8 albedo = Spectral8::splat(0), t = Spectral8::splat(1);
    if (medium) {
        albedo = albedoOf(*scattering, *extinction);
        transmittance8(t, *extinction, float(c.distance));
    }
    const double invSq = c.inverseSquaredDistance;

    // Camera side: the density of reaching Q from A.
    float g = combineOptionalFactors(a.pathGlossiness, lobeI.smoothness);
    Spectral8 cameraTracked;
    s.added = lobeDensity(a, lobeI, lobeI.pdfForward, c.direction);
    const double f =
        sideDensity(cameraTracked, a, q, lobeI.weightForward,
                    survivalOf(s.added, rouletteSurvival(a.depth, g, max8(lobeI.weightForward))),
                    medium ? &albedo : nullptr, t, extinction);
    const bool trackCamera = medium || (q.incoming.flags & ScatterRecord::kScattering);
    // Across surfaces met on the way each path draws free flights in every medium it crosses.
    const double cameraFlights = c.crossed ? mean8(c.freeFlight) : 1.0;
    const double lightFlights = c.crossed ? mean8(c.lightFreeFlight) : 1.0;
    ED p = times(a.cumulativeDensity,
                 f * cameraFlights * std::fabs(c.second.cosine) * invSq * used(s.added));

    const ScatterRecord& r = q.effectiveRecord();
    const Vertex* w = r.scatteringVertex;
    g = combineOptionalFactors(g, lobeJ.smoothness);
    const Density backJ = lobeDensity(q, lobeJ, lobeJ.pdfReverse, r.direction);
    if (isLightRoot(w)) {
        if (!w) return 0;
        const double e = lightPdf(q, *w, w->position, c.second.cosine < 0, selectionMask(q, false));
        stepTo(s, p, {});
        addSquare(s, times(p, e));
        if (!isDeltaLight(*w) && (!dropsLightHits(r.medium) || !(e >= 1e-24))) {
            ED hit = times(p, r.cosine * q.inverseSquaredDistance * used(backJ) *
                                  survivalOf(backJ, rouletteSurvival(a.depth + 1, g,
                                                                     max8(lobeJ.weightReverse))));
            s.added = backJ;
            stepTo(s, hit, {});
            addSquare(s, hit);
        }
    } else {
        stepTo(s, p, forwardOf(r));
        if (!nearSpecular(r.glossiness) && connectable(&q, w))
            addSquare(s, times(w->cumulativeDensity, p));
        ED::multiply(
            p, ED(stepDensity(trackCamera ? &cameraTracked : nullptr, q, lobeJ.weightReverse, backJ,
                              a.depth + 1, g, isMedium(w), false)));
        s.added = backJ;
        walkTowardLight(s, trackCamera ? &cameraTracked : nullptr, *w, r, p, a.depth + 1, g);
    }

    // Light side: the density of reaching A from Q.
    if (!unreachedComponent(lobeJ)) {
        const float h = combineOptionalFactors(q.pathGlossiness, lobeJ.smoothness);
        Spectral8 lightTracked;
        s.open = true;
        s.added = lobeDensity(q, lobeJ, lobeJ.pdfForward, c.direction);
        const double f2 = sideDensity(
            lightTracked, q, a, lobeJ.weightForward,
            survivalOf(s.added, rouletteSurvivalLight(q.depth, h, max8(lobeJ.weightForward))),
            medium ? &albedo : nullptr, t, extinction);
        const bool trackLight = medium || (a.incoming.flags & ScatterRecord::kScattering);
        ED p2 = times(q.cumulativeDensity,
                      f2 * lightFlights * std::fabs(c.first.cosine) * invSq * used(s.added));
        const ScatterRecord& r2 = a.effectiveRecord();
        const Vertex* u = r2.scatteringVertex;
        if (!u || isCameraRoot(u)) {
            stepTo(s, p2, {});
            addSquare(s, p2);
        } else {
            stepTo(s, p2, forwardOf(r2));
            if (!nearSpecular(r2.glossiness) && connectable(&a, u))
                addSquare(s, times(u->cumulativeDensity, p2));
            const float h2 = combineOptionalFactors(h, lobeI.smoothness);
            s.added = lobeDensity(a, lobeI, lobeI.pdfReverse, r2.direction);
            ED::multiply(
                p2, ED(stepDensity(trackLight ? &lightTracked : nullptr, a, lobeI.weightReverse,
                                   s.added, q.depth + 1, h2, isMedium(u), true)));
            walkTowardCamera(s, trackLight ? &lightTracked : nullptr, *u, r2, p2, q.depth + 1, h2);
        }
    }
    return shareOf(s, n);
}

}  // namespace hl::korvel
