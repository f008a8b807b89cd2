// Connection segments between path ends, the lobes at their ends and the shadow transmittance
// along them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvel/core/camera/camera.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/material_volumetric.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/reko_local.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr double kMinLength = 1e-24;
constexpr double kMinCosine = 1e-6;
constexpr double kSmallestNormal = 1.1754943508222875e-38;  // 2^-126
constexpr double kFarAtInfinity = 1e24;
constexpr double kMinVisibleDistance = 1e-11;
constexpr float kGlossyPath = 0.93f;

double3 minus(const double3& a, const double3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The normal turned to the side of `d` (or against it).
float3 turnedToward(const float3& n, const double3& d) { return dot(n, d) < 0 ? -n : n; }

// A vertex is offset only once it has been reached over a positive distance.
bool offsetsFrom(const Vertex& v) { return v.distance > 0; }

// The shadow segment from end a to end b: the geometry between the un-offset points, then the
// ray between the offset ones, ending 64 units in the last place short of b.
bool makeSegment(Connection& c, const double3& a, const float3& na, bool offsetA, const double3& b,
                 const float3& nb, bool offsetB) {
    const double3 d = minus(b, a);
    const double length = std::sqrt(dot(d, d));
    if (!(length >= kMinLength)) return false;
    c.direction = {d.x / length, d.y / length, d.z / length};
    c.distance = length;
    c.inverseSquaredDistance = 1.0 / (length * length);

    const double3 from = offsetA ? reko::offset(a, turnedToward(na, d)) : a;
    const double3 to = offsetB ? reko::offset(b, -turnedToward(nb, d)) : b;
    const double3 e = minus(to, from);
    const double l = std::sqrt(dot(e, e));
    if (!(l >= kMinLength)) return false;
    c.ray = RayD{{from.x, from.y, from.z}, {e.x / l, e.y / l, e.z / l}};
    c.nearDistance = kSmallestNormal;
    float far = static_cast<float>(l);
    int32_t bits;
    std::memcpy(&bits, &far, sizeof bits);
    bits -= 64;
    std::memcpy(&far, &bits, sizeof far);
    c.farDistance = far;
    return far > 0.0f;
}

// The end's flags for its evaluation.
void bindEnd(ConnectionEnd& end, Vertex* vertex, double cosine, bool lightEnd) {
    end.vertex = vertex;
    end.cosine = cosine;
    end.lobes.count = 0;
    end.lightEnd = lightEnd ? 1 : 0;
    end.connectionBit = vertex && (vertex->flags & Vertex::kConnectionBit) ? 1 : 0;
    end.glossyPath = vertex && std::fabs(vertex->pathGlossiness) >= kGlossyPath ? 1 : 0;
}

// The front and back test of a vertex end against its material's side mask.
bool scattersAt(const Vertex& v, double cosine) {
    if (!v.material) return false;
    if (cosine >= kMinCosine) return (v.material->sides & Material::kReflects) != 0;
    if (cosine <= -kMinCosine) return (v.material->sides & Material::kTransmits) != 0;
    return false;
}

float sum8(const Spectral8& s) {
    float t = 0;
    for (int i = 0; i < 8; ++i) t += s[i];
    return t;
}

// A medium vertex's one lobe toward `w`: the phase function around the incoming direction, with
// the medium's scattering as its value, the weight a direction sampled there takes.
void evaluatePhase(BidirEvaluate& list, const Vertex& v, const double3& w) {
    const MediumRecord& m = v.incoming.medium;
    if (!m.scattering) return;
    BidirContribution* lobe = list.append();
    if (!lobe) return;
    const double3& d = v.incoming.direction;
    const double p = SchlickPhase::pdf({float(d.x), float(d.y), float(d.z)},
                                       {float(w.x), float(w.y), float(w.z)}, m.anisotropy);
    lobe->pdfForward = lobe->pdfReverse = p;
    lobe->weightForward = lobe->weightReverse = *m.scattering;
    lobe->shadingPoint = nullptr;
    lobe->smoothness = reko::phaseGlossiness(m.anisotropy);
    if (!(p >= kMinDensity) || !(sum8(lobe->weightForward) >= 1e-6f)) lobe->pdfForward = 0;
}

// The material at the end evaluates its lobes toward `w`; lobes without density or value are
// kept with density 0.
void evaluateEnd(ConnectionEnd& end, const double3& w, bool cameraSide) {
    BidirEvaluate& list = end.lobes;
    list.count = 0;
    list.radiance = cameraSide ? 1 : 0;
    list.unsupported = 0;
    list.conductorMode = 0;
    end.bent = 0;
    const Vertex* v = end.vertex;
    if (v && v->type == Vertex::kMedium) {
        evaluatePhase(list, *v, w);
        return;
    }
    if (!v || !v->material || !v->scratch) return;
    const double3 n = {v->facingNormal.x, v->facingNormal.y, v->facingNormal.z};
    ShadingPoint& sp = v->scratch->point;
    ScratchBlock& block = *v->scratch;
    const float3 toCamera{float(w.x), float(w.y), float(w.z)};
    if (cameraSide || v->type != Vertex::kSurface || !block.lightVertex ||
        dot(v->facingNormal, toCamera) < kMinCosine) {
        v->material->evaluateBidirectional(list, w, n, sp);
    } else if (dot(block.unbent.normal, toCamera) >= kMinCosine) {
        // A camera vertex here keeps its frame, and light from below it gives nothing.
        if (!block.bentToLight) v->material->evaluateBidirectional(list, w, n, sp);
    } else {
        // The camera paths bend a shading normal that faces away from their viewer toward it;
        // a light end takes the frame a camera vertex here would have, or the two sides would
        // estimate different light. Light arriving below that frame gives nothing, as there.
        const double3& in = v->incoming.direction;
        const float3 arrival{-float(in.x), -float(in.y), -float(in.z)};
        if (Reko::shadeLightVertexFor(block, *v->material, arrival, v->facingNormal, toCamera)) {
            end.bent = 1;
            end.bentNormal = sp.normal;
            v->material->evaluateBidirectional(list, w, n, sp);
        }
        Reko::shadeLightVertex(block, *v->material, arrival, v->facingNormal);
    }
    // The surface is there for the share `opacity` of the paths (the rest pass straight on, as
    // a sampled path does): its light and its densities take that share.
    const double coverage = sp.opacity < 1.0f ? double(std::max(sp.opacity, 0.0f)) : 1.0;
    for (uint32_t i = 0; i < list.count; ++i) {
        BidirContribution& lobe = list.contributions[i];
        lobe.pdfForward *= coverage;
        lobe.pdfReverse *= coverage;
        if (!(lobe.pdfForward >= kMinDensity) || !(sum8(lobe.weightForward) >= 1e-6f) ||
            !(sum8(lobe.weightReverse) >= 1e-6f))
            lobe.pdfForward = 0;
    }
}

// The medium the segment starts in at the first end. Through the front of a random-walk
// subsurface it runs in the body's medium, as the walk entered there does: a lamp inside the
// body took its light unattenuated, besides what the walk's hits brought.
const MediumRecord* startMedium(Connection& c) {
    if (c.kind == Connection::kCamera) return c.cameraMedium;
    const Vertex* v = c.first.vertex;
    if (!v) return nullptr;
    if (c.first.cosine >= 0)
        return v->incoming.interiorEntry ? v->incoming.interiorEntry : &v->incoming.medium;
    if (!v->scratch || v->type == Vertex::kMedium) return nullptr;
    const ShadingPoint& sp = v->scratch->point;
    if (sp.interiorKind != 1 || !sp.interiorA) return nullptr;
    c.behind = MediumRecord();
    c.behind.extinction = sp.interiorA;
    c.behind.scattering = sp.interiorB;
    c.behind.anisotropy = sp.interiorParam;
    c.behind.chromatic = 1;
    return &c.behind;
}

const Material* materialAt(const Instance& instance, uint32_t primitive) {
    if (primitive < instance.elementMaterials.size && instance.elementMaterials[primitive])
        return instance.elementMaterials[primitive];
    return instance.material;
}

// The medium of no object, for segments that start outside every medium.
const MediumRecord kNoMedium;
// The interior list of a point outside every object.
const reko::VisitedList kNoInterior;

// A light path that starts inside a volume takes the medium's own coefficients: it draws free
// flights there only when the volume scatters.
bool startsFreeFlights(const reko::MediumRecord& m) {
    if (!isVolumeMaterial(m.material)) return false;
    const float* c = static_cast<const MaterialVolumetric*>(m.material)->scatteringColor;
    return c[0] > 0 || c[1] > 0 || c[2] > 0;
}

}  // namespace

bool Reko::connectCamera(Connection& c, Vertex& vertex, const Camera& camera,
                         const double3& lensPoint) {
    c.kind = Connection::kCamera;
    // A medium vertex sends light to every side through its phase function; it lies on no
    // surface to be offset from. Only inside a volume, whose boundary a camera path crosses
    // straight.
    const bool medium = isMedium(vertex);
    if (!takesCameraConnections(vertex)) return false;
    const float3 view = camera.forward();
    if (!makeSegment(c, lensPoint, view, false, vertex.position, vertex.facingNormal,
                     !medium && offsetsFrom(vertex)))
        return false;
    const double atCamera = dot(view, c.direction);
    if (!(atCamera >= kMinCosine)) return false;
    const double atVertex = medium ? 1.0 : -dot(vertex.facingNormal, c.direction);
    if (!medium && !scattersAt(vertex, atVertex)) return false;
    double depth = 0;
    float2 raster;
    if (!camera.projectToRaster(&depth, &raster, &lensPoint, &vertex.position)) return false;
    bindEnd(c.first, nullptr, atCamera, false);
    bindEnd(c.second, &vertex, atVertex, true);
    c.light = nullptr;
    c.raster = raster;
    c.camera = &camera;
    c.wavelengths = vertex.scratch ? vertex.scratch->point.wavelengths : nullptr;
    return true;
}

// Whether a surface vertex receives light from the side of `cosine` (its facing normal's with
// the direction toward the light).
bool receivesAt(const Vertex& vertex, double cosine) {
    const Material* m = vertex.material;
    if (!m) return false;
    if (cosine >= kMinCosine) return (m->sides & Material::kReflects) != 0;
    if (cosine <= -kMinCosine) {
        if (!(m->sides & Material::kTransmits)) return false;
        const bool perHitBit = vertex.scratch && (vertex.scratch->flags & ScratchBlock::kFlagBit2);
        return (m->sides & Material::kBothLayered) || !perHitBit;
    }
    return false;
}

bool Reko::connectLight(Connection& c, Vertex& vertex, const LightSample& light) {
    c.kind = Connection::kLight;
    // A medium vertex receives from every side, through its phase function; it lies on no
    // surface to be offset from, and its segment starts in its medium.
    const bool medium = isMedium(vertex);
    if (!takesLightConnections(vertex)) return false;
    const double3 point = {light.position.x, light.position.y, light.position.z};
    // The light's normal must face the vertex.
    if (!(dot(light.lightNormal, minus(point, vertex.position)) < 0)) return false;
    if (!makeSegment(c, vertex.position, vertex.facingNormal, !medium && offsetsFrom(vertex),
                     point, light.lightNormal, true))
        return false;
    const bool atInfinity =
        (light.flags & LightSample::kAtInfinity) ||
        (light.instance && light.instance->intersector && light.instance->intersector->unbounded);
    if (atInfinity) c.farDistance = kFarAtInfinity;

    const double atVertex = medium ? 1.0 : dot(vertex.facingNormal, c.direction);
    if (!medium && !receivesAt(vertex, atVertex)) return false;
    bindEnd(c.first, &vertex, atVertex, false);
    bindEnd(c.second, nullptr, std::fabs(dot(light.lightNormal, c.direction)), true);
    c.light = &light;
    c.camera = nullptr;
    c.wavelengths = vertex.scratch ? vertex.scratch->point.wavelengths : nullptr;
    c.farDropsHits = 0;
    return true;
}

bool Reko::connectVertices(Connection& c, Vertex& cameraVertex, Vertex& lightVertex) {
    c.kind = Connection::kVertices;
    if (isMedium(cameraVertex) || isMedium(lightVertex)) return false;
    if (!makeSegment(c, cameraVertex.position, cameraVertex.facingNormal, offsetsFrom(cameraVertex),
                     lightVertex.position, lightVertex.facingNormal, offsetsFrom(lightVertex)))
        return false;
    const double atCamera = dot(cameraVertex.facingNormal, c.direction);
    const double atLight = -dot(lightVertex.facingNormal, c.direction);
    if (!scattersAt(cameraVertex, atCamera) || !scattersAt(lightVertex, atLight)) return false;
    bindEnd(c.first, &cameraVertex, atCamera, false);
    bindEnd(c.second, &lightVertex, atLight, true);
    c.light = nullptr;
    c.camera = nullptr;
    c.wavelengths = cameraVertex.scratch ? cameraVertex.scratch->point.wavelengths : nullptr;
    return true;
}

void Reko::evaluateEnds(Connection& c) {
    const double3 toSecond = c.direction;
    const double3 toFirst = {-toSecond.x, -toSecond.y, -toSecond.z};
    switch (c.kind) {
        case Connection::kCamera:
            c.first.lobes.count = 0;
            evaluateEnd(c.second, toFirst, false);
            break;
        case Connection::kLight:
            // Also behind a grey medium vertex: the weights of the hits there count this
            // connection, and without it the light a volume scatters onto a lit floor was lost.
            c.second.lobes.count = 0;
            evaluateEnd(c.first, toSecond, true);
            break;
        default:
            evaluateEnd(c.first, toSecond, true);
            evaluateEnd(c.second, toFirst, false);
            break;
    }
}

bool Reko::transmittance(Connection& c, RandomManager&, const Scene& scene,
                         const Subpath& subpath) {
    c.transmittance = Spectral8::splat(0.0f);
    c.freeFlight = c.lightFreeFlight = Spectral8::splat(1.0f);
    c.crossed = 0;
    Spectral8 media = Spectral8::splat(1.0f);
    const MediumRecord* start = startMedium(c);
    const MediumRecord* current = start ? start : &kNoMedium;
    double enteredAt = 0;
    bool listCopied = false;
    const uint32_t seen = c.kind == Connection::kCamera ? kVisibleToCamera : kVisibleToIndirect;
    float near = static_cast<float>(c.nearDistance);
    for (uint32_t hits = 0;; ++hits) {
        RayHitD hit;
        hit.t = c.farDistance;
        hit.primId = hit.instanceId = -1;
        scene.spacePartition.intersectD(hit, c.ray, near, false);
        if (hit.primId < 0 || hit.instanceId < 0) {
            // The stretch from the last crossing to the far end lies in the medium as well: a
            // lamp inside a volume, or a vertex in one seen from the camera. A vertex connection
            // that met nothing on the way takes its own medium's over its whole length; one
            // from the front of its camera end that met surfaces has taken its first stretches
            // here, and takes the last one too.
            const bool vertices = c.kind == Connection::kVertices;
            c.crossed = vertices && hits > 0 && start;
            if (current->extinction && (!vertices || c.crossed) &&
                c.farDistance < kFarAtInfinity) {
                const double length = c.farDistance - enteredAt;
                if (length >= kMinMediumLength) {
                    Spectral8 t;
                    transmittance8(t, *current->extinction, static_cast<float>(length));
                    media *= t;
                    if (dropsLightHits(*current)) c.freeFlight *= t;
                    // The light at the far end lies in this medium; a vertex connection's light
                    // path arrives through it.
                    if (vertices ? dropsLightHits(*current) : startsFreeFlights(*current))
                        c.lightFreeFlight *= t;
                }
            }
            c.farDropsHits = c.farDistance < kFarAtInfinity && dropsLightHits(*current);
            c.transmittance = listCopied ? media * c.state.throughput : media;
            return true;
        }
        if (hits == kMaxShadowHits) return false;

        // The medium's attenuation up to the hit.
        if (current->extinction) {
            const double length = hit.t - enteredAt;
            if (length >= kMinMediumLength) {
                Spectral8 t;
                transmittance8(t, *current->extinction, static_cast<float>(length));
                media *= t;
                if (dropsLightHits(*current)) {
                    c.freeFlight *= t;
                    c.lightFreeFlight *= t;
                }
            }
        }
        enteredAt = hit.t;
        // The next query starts beyond this hit, and always further than the last one did.
        const float beyond = std::nextafter(static_cast<float>(hit.t), kFloatMax);
        near = beyond > near ? beyond : std::nextafter(near, kFloatMax);

        const Instance* instance = uint64_t(hit.instanceId) < scene.instances.size
                                       ? scene.instances[hit.instanceId]
                                       : nullptr;
        if (!instance) continue;
        const uint32_t f = instance->renderFlags;
        if (!(f & kPathVisible) || (f & kCaptureShadows) || !(f & seen)) continue;
        const Material* material = materialAt(*instance, static_cast<uint32_t>(hit.primId));
        if (!material) return false;
        // A face of a body the medium outranks is no boundary, as on the paths' own crossings,
        // whatever the body lets through.
        const bool outranked =
            current->material && material->priority > current->material->priority;
        // A fully covering face may still pass the segment straight where it lies between two
        // media of one index: the crossing decides.
        const bool covering =
            !(material->flags & Material::kPartialCoverage) && !mayPassStraight(*material);
        if (!outranked && covering) return false;
        if (!listCopied) {
            // A camera segment runs from the camera, which lies in the volumes around it and
            // in none of those listed at the vertex: it leaves and enters them on its way.
            const bool fromCamera = c.kind == Connection::kCamera;
            const reko::VisitedList* camera = c.cameraInterior ? c.cameraInterior : &kNoInterior;
            const reko::VisitedList& list = fromCamera ? *camera : subpath.interior;
            const MediumRecord* base = !fromCamera        ? reko::outsideMedium(subpath, current)
                                       : c.cameraInterior ? &kNoMedium
                                                          : current;
            if (!c.state.begin(list, base)) return false;
            listCopied = true;
        }
        if (outranked && static_cast<uint32_t>(instance->id) != c.state.visited.marker) {
            c.state.visited.toggle(instance, material);  // the body the segment is now inside
            continue;
        }
        if (covering) return false;
        MediumRecord* out = c.state.addRecord();
        if (!out) return false;  // more crossings than the state has room for
        const MediumRecord* next =
            connectPath(*out, c.state, c.wavelengths, current, c.state.baseRecord, scene, c.ray,
                        hit, *instance, material);
        if (!next) return false;
        current = next;
    }
}

bool Reko::visible(const Scene& scene, const double3& a, const double3& b) {
    const double3 d = minus(b, a);
    const double length = std::sqrt(dot(d, d));
    if (length < kMinVisibleDistance) return true;
    const RayD ray{{a.x, a.y, a.z}, {d.x / length, d.y / length, d.z / length}};
    RayHitD hit;
    hit.t = length;
    hit.primId = hit.instanceId = -1;
    scene.spacePartition.intersectD(hit, ray, 0.0f, false);
    return hit.primId < 0;
}

}  // namespace hl::korvel
