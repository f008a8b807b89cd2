// The two subpath roots, scattering records and the sampling step at a vertex.
#include <algorithm>
#include <cmath>

#include "korvel/core/camera/camera.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/reko_local.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr double kCosLimit = 1e-6;

float sum8(const Spectral8& s) {
    float t = 0;
    for (int i = 0; i < 8; ++i) t += s[i];
    return t;
}

double3 toDouble(const float3& v) { return {v.x, v.y, v.z}; }

// The camera's share of the root throughput: its diaphragm measure over the film it exposes.
double cameraRootScale(const Camera& camera) {
    return camera.lensArea() * 112800.0 /
           (camera.filmArea() * double(camera.sensor.regionFraction));
}

// How likely a sample of glossiness g keeps the visibility class of a glossy ray.
float glossyClassChance(float g) {
    if (g <= 0.55f) return 0;
    if (g >= 0.75f) return 1;
    return (g - 0.55f) * (g - 0.55f) * 25.000006f;
}

// The medium behind a surface as a shading point describes it.
MediumRecord mediumBehind(const ShadingPoint& point) {
    MediumRecord m;
    m.extinction = point.interiorA;
    m.scattering = point.interiorB;
    m.anisotropy = point.interiorParam;
    m.chromatic = point.interiorKind == 1 ? 1 : 0;
    return m;
}

// The straight pass-through of a cut-out: the fraction 1 - a continues unchanged.
void cutOutSample(LobeSample& s, const Vertex& vertex, float a) {
    s = LobeSample();
    s.pdfForward = s.pdfReverse = 1.0 - a;
    s.weight = s.reverseWeight = Spectral8::splat(1.0f);
    s.direction = vertex.incoming.direction;
    s.wavelength = 255;
    s.glossiness = -1;
    s.behind = mediumBehind(vertex.scratch->point);
    s.interiorChange = vertex.scratch->interiorChange;
    s.lobe = &vertex.scratch->point;
}

// The material's sample at the vertex in the solver's form; false when it gave none.
bool materialSample(LobeSample& s, Vertex& vertex, const double2* pair) {
    ScratchBlock& block = *vertex.scratch;
    BidirSampleList request;
    request.sampler = block.sampler;
    request.checkCosine = block.radiance;
    request.lightPath = block.lightVertex;
    if (pair) {
        request.u1 = pair->x;
        request.u2 = pair->y;
    } else if (block.sampler) {
        double2 u;
        block.sampler->sample2D(u);
        request.u1 = u.x;
        request.u2 = u.y;
    }
    vertex.material->sampleBidirectional(request, block.point);
    if (request.count == 0) return false;
    const BidirSample& b = request.sample;
    s = LobeSample();
    s.pdfForward = b.pdfForward;
    s.pdfReverse = b.pdfReverse;
    s.weight = b.weightForward;
    s.reverseWeight = b.weightReverse;
    s.direction = {b.direction[0], b.direction[1], b.direction[2]};
    s.interiorChange = b.enteredEta;
    s.glossiness = b.smoothness;
    s.wavelength = b.wavelengthIndex;
    s.lobeKind = b.lobeFlag;
    s.lobe = b.shadingPoint ? b.shadingPoint : &block.point;
    // A blend's own point describes no medium: the entry that sampled holds the one entered.
    s.behind = mediumBehind(*s.lobe);
    return true;
}

// The lobe's local direction in world space.
double3 lobeToWorld(const ShadingPoint& lobe, const double3& d) {
    const float3 &t = lobe.tangent, &b = lobe.bitangent, &n = lobe.normal;
    return {t.x * d.x + b.x * d.y + n.x * d.z, t.y * d.x + b.y * d.y + n.y * d.z,
            t.z * d.x + b.z * d.y + n.z * d.z};
}

// Steps shared by both subpath kinds: the opacity draw and the material's sample. Returns the
// opacity a (0 when the cut-out pass-through was taken, -1 when nothing is to be followed).
float takeSample(Vertex& vertex, SampleList& list, const double2* pair) {
    list.count = 0;
    if (!vertex.scratch || !vertex.material) return -1;
    ScratchBlock& block = *vertex.scratch;
    const float a = block.point.opacity;
    if (a < 1.0f && block.sampler && block.sampler->sample1D() >= a) {
        cutOutSample(list.sample, vertex, a);
        list.count = 1;
        return 0;
    }
    if (!materialSample(list.sample, vertex, pair) || list.sample.pdfForward < kMinDensity)
        return -1;
    return a < 1.0f ? a : 1.0f;
}

// The last steps: a sample without weight is dropped, else it keeps the opacity's share.
uint32_t finishSample(SampleList& list, const double3& world, float a) {
    LobeSample& s = list.sample;
    if (sum8(s.weight) < 1e-6f || sum8(s.reverseWeight) < 1e-6f) return list.count = 0;
    s.direction = world;
    s.pdfForward *= a;
    s.pdfReverse *= a;
    return list.count = 1;
}

// What both roots start from: no incoming segment, depth 1, no lobe met yet.
void resetRoot(Vertex& root, uint8_t type, const Instance* instance, const Material* material) {
    root.type = type;
    root.instance = instance;
    root.material = material;
    root.scratch = nullptr;
    root.incoming = ScatterRecord();
    root.environment = 0;
    root.flags = 0;
    root.distance = 0;
    root.inverseSquaredDistance = 1;
    root.interiorIndex = reko::kNone;
    root.depth = 1;
    root.pathGlossiness = -1;
}

}  // namespace

bool Reko::startCameraSubpath(Vertex& root, ScatterRecord& record, Subpath& subpath,
                              const WavelengthSet& wavelengths, const Camera& camera, float2 raster,
                              const double2& lens) {
    resetRoot(root, Vertex::kCamera, nullptr, nullptr);
    root.scratch = &subpath.cameraBlock;

    double3 origin, direction;
    float weight[8];
    const double density = camera.generateRayDouble(
        &origin, &direction, weight, reinterpret_cast<const float*>(&wavelengths.wavelengths),
        raster, &lens, subpath.wavelengthIndex);
    if (!(density >= kMinDensity)) return false;

    root.position = origin;
    root.facingNormal = root.geometricNormal = camera.forward();
    root.throughput = Spectral8::splat(static_cast<float>(cameraRootScale(camera)));
    root.cumulativeDensity = ExtendedDouble(1.0);
    root.flightSurvival = 1;

    const double cosine = std::fabs(dot(root.facingNormal, direction));
    LobeSample s;
    s.pdfForward = density;
    s.pdfReverse = 1;
    for (int i = 0; i < 8; ++i) s.weight.set(i, static_cast<float>(weight[i] * cosine / density));
    s.reverseWeight = Spectral8::splat(1.0f);
    s.direction = direction;
    s.glossiness = 0;
    const float bounces[2] = {0, 0};
    makeRecord(record, root, bounces, nullptr, s, cosine, 1.0, nullptr);
    return true;
}

bool Reko::startLightSubpath(Vertex& root, ScatterRecord& record, RandomManager& sampler,
                             LobeSample& sample, const WavelengthSet& wavelengths,
                             const LightSample& light, const double2& start, double densityFactor,
                             EvalRecord* lightShading, double3* emissionOrigin) {
    (void)sampler;  // the emitters draw their directions from `start` alone
    const Emitter* emitter = light.emitter;
    if (!emitter) return false;
    resetRoot(root, Vertex::kEmitter, light.instance, emitter);
    root.position = toDouble(light.position);
    root.primitive = light.element;
    root.barycentric[0] = light.uv[0];
    root.barycentric[1] = light.uv[1];
    const double positionDensity = std::max(double(light.pdf), 1e-24);
    root.cumulativeDensity = ExtendedDouble(positionDensity);
    root.flightSurvival = 1;
    root.geometricNormal = root.facingNormal = light.lightNormal;
    root.shading.frame.setFromNormal(light.lightNormal);

    Spectral8 values;
    double3 origin, direction;
    const Frame emissionFrame = emitter->emissionFrame(light.lightNormal, light.instance);
    const double directionDensity = emitter->sampleEmission(
        values, origin, root.position, direction, emissionFrame, start.x, start.y);
    if (!(directionDensity >= kMinDensity)) return false;
    if (emissionOrigin) *emissionOrigin = origin;
    // A point's normal is the direction it emits: one that draws its own faces that one.
    float3 normal = light.lightNormal;
    if (light.instance && light.instance->intersector && light.instance->intersector->isPoint()) {
        normal = {float(direction.x), float(direction.y), float(direction.z)};
        root.geometricNormal = root.facingNormal = normal;
        root.shading.frame.setFromNormal(normal);
    }

    UvSet uvs;
    const EmitterVertex ev = emitterVertexOf(light, &uvs, lightShading);
    emitter->emittedRadiance(root.throughput, wavelengths, ev, direction);
    root.throughput *= static_cast<float>(1.0 / positionDensity);

    sample = LobeSample();
    sample.pdfForward = directionDensity * densityFactor;
    sample.pdfReverse = 1;
    sample.weight = values * static_cast<float>(1.0 / densityFactor);
    sample.reverseWeight = Spectral8::splat(1.0f);
    sample.direction = direction;
    // A directional light emits along one direction; the others spread over the hemisphere.
    sample.glossiness = emitter->isDirectionalEmitter() ? 1.0f : 0.0f;
    const double cosine = std::fabs(dot(normal, direction));
    const float bounces[2] = {0, 0};
    makeRecord(record, root, bounces, nullptr, sample, cosine, 1.0, nullptr);
    return true;
}

ScatterRecord& Reko::makeRecord(ScatterRecord& out, Vertex& vertex, const float bounces[2],
                                const MediumRecord* interiorEntry, const LobeSample& sample,
                                double cosine, double f, RandomManager* random) {
    const ScatterRecord& parent = vertex.incoming;
    out.direction = sample.direction;
    out.cosine = cosine;
    out.scatteringVertex = &vertex;
    out.interiorEntry = interiorEntry;
    out.bounces[0] = bounces[0];
    out.bounces[1] = bounces[1];
    out.glossiness = sample.glossiness;
    out.causticDistance = 0;
    out.causticRamp = 0;
    out.causticGlossiness = 0;
    out.causticState = 0;

    out.weight = sample.weight * static_cast<float>(1.0 / f);
    out.reverseWeight = sample.reverseWeight;
    if (std::fabs(sample.glossiness) > 0.995f) {
        out.pdfForward = f;
        out.pdfReverse = 1;
    } else {
        out.pdfForward = f * sample.pdfForward;
        out.pdfReverse = sample.pdfReverse;
    }

    if (interiorEntry) {
        out.medium = *interiorEntry;
    } else if (!sample.interiorChange) {
        // A sample that crosses no boundary (a reflection) stays in the medium the path is in:
        // the surface's interior is behind it only for a transmission.
        out.medium = parent.medium;
    } else {
        out.medium = sample.behind;
        out.medium.material = vertex.material;
        out.medium.interior = sample.interiorChange;
        out.medium.eta = sample.interiorChange;
    }

    uint16_t flags = 0;
    if (!sample.interiorChange) flags |= ScatterRecord::kNoInteriorChange;
    if (sample.irreversible) flags |= ScatterRecord::kIrreversible;
    if (parent.flags & ScatterRecord::kSingleWavelength) {
        flags |= ScatterRecord::kSingleWavelength;
    } else if (sample.wavelength < 8) {
        // A dispersive lobe keeps one wavelength, which then stands for all eight.
        flags |= ScatterRecord::kSingleWavelength;
        const float kept = out.weight[sample.wavelength] * 8.0f;
        out.weight = Spectral8::splat(0.0f);
        out.weight.set(sample.wavelength, kept);
    }
    if ((parent.flags & ScatterRecord::kScattering) || out.medium.scattering)
        flags |= ScatterRecord::kScattering;
    if (vertex.scratch && vertex.scratch->fixedWalk && (sample.lobeKind & kLobeDirectionDensities))
        flags |= ScatterRecord::kDirectionDensities;

    uint32_t cls = parent.flags & ScatterRecord::kClassMask;
    if (!sample.isPassThroughGlossiness()) {
        if (random && cls != 1) {
            const double u = random->sample1D();
            if (u >= glossyClassChance(sample.glossiness)) {
                cls = 1;
            } else if (cls == 0) {
                cls = sample.interiorChange ? 3 : 2;
            }
        }
        out.effective = nullptr;
    } else {
        out.effective = parent.effective ? parent.effective : &parent;
    }
    out.flags = static_cast<uint16_t>(flags | cls);
    return out;
}

float Reko::shadingNormalCorrection(const double3& in, const double3& out, const float3& lobeNormal,
                                    const float3& geometricNormal, double cosine, bool clamped) {
    const double denominator =
        std::fabs(dot(lobeNormal, out)) * std::fabs(dot(geometricNormal, in));
    const double numerator = std::fabs(dot(lobeNormal, in)) * cosine;
    if (!clamped) return denominator >= 1e-12 ? static_cast<float>(numerator / denominator) : 0.0f;
    if (denominator < 1e-6) return 64.0f;
    return static_cast<float>(std::clamp(numerator / denominator, 1.0 / 64.0, 64.0));
}

uint32_t Reko::sampleCameraPath(Vertex& vertex, SampleList& list, const double2* pair) {
    const float a = takeSample(vertex, list, pair);
    if (a < 0) return list.count = 0;
    if (a == 0) return list.count;
    LobeSample& s = list.sample;
    if (s.isPassThroughGlossiness()) return finishSample(list, vertex.incoming.direction, a);

    double3 world = lobeToWorld(*s.lobe, s.direction);
    const float3& n = vertex.facingNormal;
    double c = dot(n, world);
    if (s.interiorChange) {
        c = -c;
        if (s.lobeKind == 1 || s.lobeKind == 2) s.irreversible = 1;
    }
    if (c < kCosLimit) {
        // Below the surface: a glossy sample is mirrored back above it at a loss, a rough one
        // dropped.
        if (c > -kCosLimit || s.glossiness < 0.55f) return list.count = 0;
        const double dn = dot(n, world);
        world = {world.x - 2 * dn * n.x, world.y - 2 * dn * n.y, world.z - 2 * dn * n.z};
        const float3& ln = s.lobe->normal;
        if (dot(ln, world) < kCosLimit || dot(ln, n) < kCosLimit) return list.count = 0;
        if (s.glossiness < 0.85f) s.weight *= 1.0f - (0.85f - s.glossiness) * 3.3333335f;
        s.irreversible = 1;
    }
    return finishSample(list, world, a);
}

uint32_t Reko::sampleLightPath(Vertex& vertex, SampleList& list, const double2* pair) {
    const float a = takeSample(vertex, list, pair);
    if (a < 0) return list.count = 0;
    if (a == 0) return list.count;
    LobeSample& s = list.sample;
    if (s.isPassThroughGlossiness()) return finishSample(list, vertex.incoming.direction, a);

    const double3 world = lobeToWorld(*s.lobe, s.direction);
    double c = dot(vertex.facingNormal, world);
    if (s.interiorChange) c = -c;
    if (c < kCosLimit) return list.count = 0;
    s.weight *= shadingNormalCorrection(vertex.incoming.direction, world, s.lobe->normal,
                                        vertex.geometricNormal, c);
    return finishSample(list, world, a);
}

}  // namespace hl::korvel
