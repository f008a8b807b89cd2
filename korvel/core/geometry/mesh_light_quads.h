#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"

// The light samples of small polygon mesh lights, whose face normals their light records keep.
// Inline so that the render core's light selection samples such a light without a call.
namespace hl::korvel {

/// World normals of the two halves of each face of a small polygon mesh light, as its light
/// samples take them: the half (p0, p1, p3) and the half (p2, p3, p1); a face whose last two
/// points coincide is the triangle (p0, p1, p2), with its normal first.
struct MeshLightQuad {
    float3 low, high;
    uint32_t triangle;
    uint32_t unused;
};
/// Polygon meshes of up to this many faces keep their face normals in the light record.
constexpr uint32_t kMeshLightCacheQuads = 64;
static_assert(sizeof(MeshLightQuad) * kMeshLightCacheQuads <= sizeof(LightRecord::SamplingData));

inline MeshLightQuad* meshLightQuads(const LightRecord* record) {
    return reinterpret_cast<MeshLightQuad*>(
        const_cast<LightRecord::SamplingData*>(&record->sampling));
}

/// Whether `mesh` is sampled from its light record's face normals: a plain polygon mesh of at
/// most `kMeshLightCacheQuads` faces.
inline bool keepsLightQuads(const Mesh& mesh) {
    return !mesh.delegate && !mesh.triangles.size && mesh.polygons.size <= kMeshLightCacheQuads;
}

/// `Mesh::sampleEmission` for a mesh that `keepsLightQuads`: face ⌊faces · choice⌋, uniform in
/// its area, with (u[0], u[1]) picking the point; false without a light record and areas.
/// `choice` is the number or what gives it on demand: a mesh of one face never asks for it.
template <class Choice>
inline bool sampleLightQuad(const Mesh& mesh, LightSample& sample, const Instance& instance,
                            const HitGeometry& shadingPoint, const Choice& choice,
                            const float u[2]) {
    const LightRecord* record = instance.lightRecord;
    const uint32_t faces = uint32_t(mesh.polygons.size);
    if (!record || faces == 0 || record->elementAreas.size < faces) return false;
    const float u1 = u[0], u2 = u[1];
    uint32_t k = 0;
    if (faces > 1) {
        float c;
        if constexpr (std::is_arithmetic_v<Choice>)
            c = choice;
        else
            c = choice();
        k = std::min(static_cast<uint32_t>(float(faces) * c), faces - 1);
    }
    const float area = record->elementAreas[k];
    if (area < 1e-24f) return false;
    const math::Vec4u& q = mesh.polygons[k];
    const Vector<float3>& points = mesh.points;
    const float3 &p0 = points[q.x], &p1 = points[q.y], &p2 = points[q.z], &p3 = points[q.w];
    const MeshLightQuad& cached = meshLightQuads(record)[k];
    const float pdf = 1.0f / (float(faces) * area);
    float3 point;
    float uv[2];
    if (cached.triangle != 0) {
        const float r = std::sqrt(u1);
        const float b1 = (1.0f - u2) * r, b2 = u2 * r;
        point = p0 * (1.0f - b1 - b2) + p1 * b1 + p2 * b2;
        uv[0] = b1, uv[1] = b2;
    } else if (u1 + u2 <= 1.0f) {
        point = p0 * (1.0f - u1 - u2) + p1 * u1 + p3 * u2;
        uv[0] = u1, uv[1] = u2;
    } else {
        point = p2 * (u1 + u2 - 1.0f) + p3 * (1.0f - u1) + p1 * (1.0f - u2);
        uv[0] = u1, uv[1] = u2;
    }
    const float3& normal = cached.triangle != 0 || u1 + u2 <= 1.0f ? cached.low : cached.high;
    sample.flags |= LightSample::kAreaPdf;
    return sample.setFromPoint(shadingPoint, transformPoint(instance.transformF, point), normal, uv,
                               pdf, k);
}

}  // namespace hl::korvel
