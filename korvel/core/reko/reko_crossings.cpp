// A shadow segment's crossing of one transparent boundary: the interior list decides whether
// the boundary counts, the surface's material how much light passes, and the crossing gives the
// medium that holds behind it.
#include <cmath>
#include <cstdint>

#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/reko_local.h"
#include "korvel/core/reko/single_hit.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

using reko::MediumRecord;
using reko::VisitedList;

// The index of the medium outside every object: vacuum.
const Spectral8 kVacuum = Spectral8::splat(1.0f);

// A describeInterior flag: the medium absorbs (it has extinction coefficients).
constexpr uint16_t kAbsorbingMedium = 0x80;

// Writes the record a crossing creates.
void fillRecord(MediumRecord& out, const Material* material, const void* interior,
                const Spectral8* extinction) {
    out = MediumRecord();
    out.material = material;
    out.interior = interior;
    out.extinction = extinction;
}

// A face between two media of one index passes a path straight (its sample is a pass-through,
// drawn for certain where nothing is reflected), so a segment leaving the body through it does
// too: the hits the path dropped for the connection behind it were lost otherwise. Entering,
// the body's own index is not at hand here: the segment stops, as it did. Null where it bends
// or blocks.
const MediumEntry* passStraight(const Material& material, bool leaving,
                                const VisitedList::Query& query, const MediumEntry& inside,
                                const MediumEntry& outside) {
    if (!leaving || !mayPassStraight(material)) return nullptr;
    const Spectral8 beyond = query.exitEta ? *query.exitEta : kVacuum;
    for (int i = 0; i < 8; ++i)
        if (!(std::fabs(beyond[i] - inside.eta[i]) <= 1e-6f)) return nullptr;
    return query.exitInterior ? &outside : &inside;
}

}  // namespace

const MediumRecord* Reko::connectPath(MediumRecord& out, ConnectionState& state,
                                      const void* context, const MediumRecord* previous,
                                      const MediumRecord* base, const Scene& scene, const RayD& ray,
                                      const RayHitD& hit, const Instance& instance,
                                      const Material* material) {
    // The hit material: the primitive's when the instance lists one, else the default.
    const uint32_t primitive = static_cast<uint32_t>(hit.primId);
    const Material* m =
        primitive < instance.elementMaterials.size && instance.elementMaterials[primitive]
            ? instance.elementMaterials[primitive]
            : instance.material;
    if (!m || !material) return nullptr;

    VisitedList::Query query;
    query.material = m;
    query.index = VisitedList::kNone;
    // Outside every object the segment ranks lowest.
    query.priority = previous && previous->material ? previous->material->priority : INT32_MAX;
    if (base) {
        query.baseInterior = base->interior;
        query.baseExtinction = base->extinction;
        query.baseEta = base->eta;
    }
    // Whether the path leaves the object it is in; read before the check may change the list.
    const bool leaving = static_cast<uint32_t>(instance.id) == state.visited.marker;
    if (!state.visited.check(query, instance)) return nullptr;

    // Normals, turned to the side the segment arrives from.
    const Intersector* shape = instance.intersector;
    if (!shape) return nullptr;
    const RayHit rh = reko::singleHit(ray, hit);
    float3 ng;
    shape->worldNormal(ng, ray, hit, instance.inverse);
    UvSet scratchUvs;
    float3 ns = ng;
    shape->shadingNormal(ns, scratchUvs, rh, instance, false);
    const double d =
        double(ng.x) * ray.dir[0] + double(ng.y) * ray.dir[1] + double(ng.z) * ray.dir[2];
    const float3 g = d > 0 ? -ng : ng;
    const float e = (ns.x * g.x + ns.y * g.y) + ns.z * g.z;
    if (!(e >= 0.0f)) ns = -ns;

    // The shading frame: with the material's tangent when the surface has one.
    float4 tangent;
    shape->shadingQuery(tangent, rh, instance, material->uvChannel, material->uvNode);
    Frame frame;
    if (!(tangent.x != 0.0f) && !(tangent.y != 0.0f) && !(tangent.z != 0.0f)) {
        frame.setFromNormal(ns);
    } else {
        frame.fromNormalTangent(ns, tangent);
    }

    // A surface whose UV sets write nothing keeps the hit's (u, v) in all of them.
    UvSet uvs;
    fillUvs(uvs, hit.u, hit.v);
    shape->hitUvs(uvs, float3{hit.normal[0], hit.normal[1], hit.normal[2]}, hit.u, hit.v,
                  primitive);

    // The material sees the two sides as media with their indices; what it gives back names
    // one of them.
    double p[3];
    shape->hitPoint(p, hit, ray, instance);
    HitGeometry geometry;
    geometry.position = {float(p[0]), float(p[1]), float(p[2])};
    geometry.above = geometry.below = geometry.position;
    geometry.shadingNormal = ns;
    geometry.geometricNormal = g;
    const void* previousInterior = previous ? previous->interior : nullptr;
    MediumEntry inside, outside;
    inside.eta = previous && previous->eta ? *previous->eta : kVacuum;
    outside.eta = query.exitEta ? *query.exitEta : kVacuum;
    Spectral8 weights;
    double unusedDistance = 0;
    const double3 back = {-ray.dir[0], -ray.dir[1], -ray.dir[2]};
    const MediumEntry* passed = material->transmit(
        weights, const_cast<void*>(context), unusedDistance, &instance, back, geometry, frame, &uvs,
        &inside, query.exitInterior ? &outside : nullptr, query.exitExtinction, -1.0f);
    if (!passed) {
        passed = passStraight(*material, leaving, query, inside, outside);
        weights = Spectral8::splat(1.0f);
    }
    if (!passed) return nullptr;
    const void* interior = passed == &outside ? query.exitInterior : previousInterior;
    const Spectral8* extinction = nullptr;

    // Entering an object whose material fills it with an absorbing medium: the medium is the
    // crossing's own, named by its slot in the state.
    const auto slot = static_cast<uint64_t>(&out - state.records);
    if (!leaving && query.index == VisitedList::kNone && interior == previousInterior && context &&
        slot < ConnectionState::kMaxRecords) {
        MediumEntry medium;
        medium.flags = 0;
        m->describeInterior(medium, nullptr, *static_cast<const WavelengthSet*>(context));
        if (medium.flags & kAbsorbingMedium) {
            state.extinctions[slot] = medium.coefficientA;
            interior = extinction = &state.extinctions[slot];
        }
    }

    state.throughput *= weights;
    const MediumRecord* x = state.visited.update(scene, previous, base, query.index,
                                                 static_cast<uint32_t>(hit.instanceId), interior);
    if (x) {
        out = *x;
        return x;
    }
    fillRecord(out, m, interior, extinction);
    return &out;
}

}  // namespace hl::korvel
