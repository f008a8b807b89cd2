// Which light a path connects to: uniform over every emitter of a large scene, else over the
// emitters of the selection mask that can light the vertex; the densities are divided by the
// number of choices.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/reko/light_choice.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::LightChoice;
using reko::Vertex;

// Above this many emitters the mask and the per-emitter tests are not used.
constexpr uint32_t kMaxMasked = 64;

float3 toFloat(const double3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// A bare random-walk subsurface reached from inside: its diffuse transmission out takes the
// light outside, though its surface has no reflecting side. Without a connection there a lamp
// the paths cannot hit (a point light, the sun) lit the material by its rare entry paths alone.
bool subsurfaceExit(const Vertex& vertex) {
    if (!vertex.scratch) return false;
    const ShadingPoint& sp = vertex.scratch->point;
    return sp.interiorKind == 1 && !(sp.flags & ShadingPoint::kNoEtaTo);
}

// The lobes the vertex can receive light with, and the normal its sides are told by; false
// when it receives none.
struct Receiver {
    float3 point;
    float3 normal;
    bool reflect = true;
    bool transmit = true;
};

bool receiverOf(Receiver& r, const Vertex& vertex, const double3& position, bool flip) {
    r.point = toFloat(position);
    r.normal = flip ? -vertex.facingNormal : vertex.facingNormal;
    if (vertex.type == Vertex::kMedium) return true;
    const uint8_t sides = vertex.material ? vertex.material->sides : 0;
    r.reflect = (sides & Material::kReflects) != 0;
    r.transmit = (sides & Material::kTransmits) != 0;
    const bool backSide = ((vertex.flags & Vertex::kFront) == 0) != flip;
    return !(backSide && !r.reflect && !(sides & Material::kBothLayered) &&
             !subsurfaceExit(vertex));
}

// An emitter that can light the receiver, with its connection record.
struct Candidate {
    uint32_t index = 0;
    ConeFootprint cone;
};

bool isCandidate(Candidate& c, const LightRecord& light, uint32_t index, const Receiver& r) {
    const Instance* instance = light.instance;
    const auto* emitter = static_cast<const Emitter*>(light.material);
    if (!instance || !instance->intersector || !emitter) return false;
    if (!instance->intersector->canIlluminate(r.point, r.normal, *instance, r.reflect, r.transmit))
        return false;
    c.index = index;
    return emitter->prepareLightSample(c.cone, r.point, *instance);
}

bool inMask(uint64_t mask, uint32_t i) { return (mask >> i) & 1u; }

// The parts of a light sample a sampled surface point gives.
void fillSample(LightSample& s, const LightRecord& light, const SurfaceSample& point,
                double choices) {
    s.instance = light.instance;
    s.emitter = static_cast<const Emitter*>(light.material);
    s.lightRecord = &light;
    s.position = {static_cast<float>(point.position[0]), static_cast<float>(point.position[1]),
                  static_cast<float>(point.position[2])};
    s.lightNormal = point.normal;
    s.uv[0] = point.params[0];
    s.uv[1] = point.params[1];
    s.element = point.element;
    s.pdf = static_cast<float>(point.pdf / choices);
    s.flags = LightSample::kAreaPdf;
    // The dome's shadow segment runs to infinity too: ended at the scene sphere's radius from
    // the receiver, it stopped short of the far side of the scene's own objects, so a light
    // connection through a coated body reached the dome through the body's far wall.
    if (light.isDome || light.instance->intersector->unbounded)
        s.flags |= LightSample::kAtInfinity;
    s.direction = float3{0, 0, 0};
    s.distance = 0;
    s.geometryFactor = 0;
}

}  // namespace

const LightRecord* Reko::sampleLight(LightSample& sample, double& remainder, double u,
                                     const double uv[2]) const {
    if (!coreScene) return nullptr;
    const LightRecordList& lights = coreScene->lighting.lights;
    const auto n = static_cast<uint32_t>(lights.size);
    if (n == 0) return nullptr;
    const LightChoice choice = reko::chooseUniform(u, n, true);
    remainder = n * u - choice.index;
    const LightRecord& light = lights[choice.index];
    if (!light.instance || !light.instance->intersector || !light.material) return nullptr;
    const float h[2] = {std::min(static_cast<float>(uv[0]), reko::kBelowOne),
                        std::min(static_cast<float>(uv[1]), reko::kBelowOne)};
    SurfaceSample point;
    if (!light.instance->intersector->samplePoint(point, *light.instance, choice.remainder, h))
        return nullptr;
    fillSample(sample, light, point, n);
    return &light;
}

bool Reko::connectToLights(LightSample& sample, const double3& position, double u,
                           const double uv[2], const Vertex& vertex, uint64_t mask) const {
    if (!coreScene) return false;
    const LightRecordList& lights = coreScene->lighting.lights;
    const auto n = static_cast<uint32_t>(lights.size);
    if (n == 0) return false;
    Receiver r;
    if (!receiverOf(r, vertex, position, false)) return false;

    LightChoice choice;
    uint32_t choices = n;
    Candidate candidates[kMaxMasked];
    const ConeFootprint* cone = nullptr;
    float h[2];
    if (n > kMaxMasked) {
        choice = reko::chooseUniform(u, n, false);
        h[0] = static_cast<float>(uv[0]);
        h[1] = static_cast<float>(uv[1]);
    } else {
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (inMask(mask, i) && isCandidate(candidates[count], lights[i], i, r)) ++count;
        }
        if (count == 0) return false;
        choices = count;
        choice = reko::chooseUniform(u, count, true);
        const Candidate& picked = candidates[choice.index];
        if (picked.cone.valid) cone = &picked.cone;
        choice.index = picked.index;
        h[0] = std::min(static_cast<float>(uv[0]), reko::kBelowOne);
        h[1] = std::min(static_cast<float>(uv[1]), reko::kBelowOne);
    }
    const LightRecord& light = lights[choice.index];
    if (!light.instance || !light.instance->intersector || !light.material) return false;
    SurfaceSample point;
    if (!light.instance->intersector->samplePointFrom(point, *light.instance, r.point, cone,
                                                      choice.remainder, h) ||
        !(point.pdf > 0))
        return false;
    fillSample(sample, light, point, choices);
    // The connection from the vertex to the point.
    const double3 v = {point.position[0] - position.x, point.position[1] - position.y,
                       point.position[2] - position.z};
    const double d = std::sqrt(dot(v, v));
    if (d > 0) {
        sample.direction = {static_cast<float>(v.x / d), static_cast<float>(v.y / d),
                            static_cast<float>(v.z / d)};
        sample.distance = static_cast<float>(d);
        sample.geometryFactor =
            static_cast<float>(std::fabs(dot(sample.lightNormal, v)) / (d * d * d));
    }
    return true;
}

double Reko::emitterPdf(const LightRecord& light, uint32_t element) const {
    if (!coreScene || !light.instance || !light.instance->intersector) return 0;
    const uint64_t n = coreScene->lighting.lights.size;
    if (n == 0) return 0;
    return light.instance->intersector->areaPdf(element, *light.instance) / double(n);
}

double Reko::lightPdf(const Vertex& vertex, const Vertex& emitterVertex, const double3& point,
                      bool flip, uint64_t mask) const {
    if (!coreScene) return 0;
    const LightRecordList& lights = coreScene->lighting.lights;
    const auto n = static_cast<uint32_t>(lights.size);
    const Instance* hitInstance = emitterVertex.instance;
    if (n == 0 || !hitInstance || !hitInstance->lightRecord || !hitInstance->intersector) return 0;
    const int32_t hitIndex = hitInstance->lightRecord->index;
    if (hitIndex < 0 || uint32_t(hitIndex) >= n) return 0;
    Receiver r;
    if (!receiverOf(r, vertex, vertex.position, flip)) return 0;
    const float3 at = toFloat(point);
    const Intersector& shape = *hitInstance->intersector;
    if (n > kMaxMasked)
        return shape.pdfFrom(*hitInstance, r.point, at, emitterVertex.primitive, nullptr) / n;

    uint32_t count = 0;
    bool found = false;
    Candidate hit;
    for (uint32_t i = 0; i < n; ++i) {
        Candidate c;
        if (!inMask(mask, i) || !isCandidate(c, lights[i], i, r)) continue;
        ++count;
        if (i == uint32_t(hitIndex)) {
            hit = c;
            found = true;
        }
    }
    if (!found) return 0;
    return shape.pdfFrom(*hitInstance, r.point, at, emitterVertex.primitive,
                         hit.cone.valid ? &hit.cone : nullptr) /
           count;
}

}  // namespace hl::korvel
