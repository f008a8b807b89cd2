#include "korvel/core/reko/reko.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/solver_levels.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// A setting's integer, saturated to 32 bits.
int32_t leadingInt32(const String& text) {
    const int64_t v = leadingInteger(text);
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

const char* modeSuffix(uint32_t mode) {
    switch (mode) {
        case Reko::kModePpt:
            return "_ppt";
        case Reko::kModePtdl:
            return "_ptdl";
        case Reko::kModePtmis:
            return "_ptmis";
        case Reko::kModeLt:
            return "_lt";
        default:
            return "_bpt";
    }
}

// Whether a material of the instance lets light through its surface.
bool letsLightThrough(const Instance& inst) {
    if (inst.material && (inst.material->sides & Material::kTransmits)) return true;
    for (const Material* m : inst.elementMaterials) {
        if (m && (m->sides & Material::kTransmits)) return true;
    }
    return false;
}

// Whether some object's material is a volume, inside which a light may lie.
bool holdsVolumes(const Scene& scene) {
    for (const Instance* inst : scene.instances) {
        if (!inst) continue;
        if (inst->material && inst->material->isVolumetric()) return true;
        for (const Material* m : inst->elementMaterials)
            if (m && m->isVolumetric()) return true;
    }
    return false;
}

// Marks the objects whose bounds, widened by how near two faces must lie to meet a ray at one
// point, meet another's where one of the two lets light through: only their faces may be
// crossed together with another object's. The bounds are swept along x.
void markNearClearObjects(Scene& scene) {
    struct Box {
        Aabbf b;
        Instance* inst;
        bool clear;
    };
    const uint64_t n = scene.instances.size;
    std::unique_ptr<Box[]> boxes(new (std::nothrow) Box[n ? n : 1]);
    uint64_t count = 0;
    bool anyClear = false;
    for (Instance* inst : scene.instances) {
        if (!inst) continue;
        // Short of memory every object keeps the crossing.
        inst->nearClearObject = boxes ? 0 : 1;
        if (!boxes || !inst->intersector || inst->intersector->excluded ||
            inst->intersector->unbounded)
            continue;
        Aabbf b = inst->worldBounds();
        if (!(b.min[0] <= b.max[0] && b.min[1] <= b.max[1] && b.min[2] <= b.max[2])) continue;
        float m = 0;
        for (int a = 0; a < 3; ++a) m = std::max({m, std::fabs(b.min[a]), std::fabs(b.max[a])});
        const float w = static_cast<float>(reko::coincidence({m, 0, 0}));
        for (int a = 0; a < 3; ++a) {
            b.min[a] -= w;
            b.max[a] += w;
        }
        const bool clear = letsLightThrough(*inst);
        anyClear = anyClear || clear;
        boxes[count++] = {b, inst, clear};
    }
    if (!anyClear) return;
    std::sort(boxes.get(), boxes.get() + count,
              [](const Box& p, const Box& q) { return p.b.min[0] < q.b.min[0]; });
    for (uint64_t i = 0; i < count; ++i) {
        for (uint64_t j = i + 1; j < count && boxes[j].b.min[0] <= boxes[i].b.max[0]; ++j) {
            const Aabbf &p = boxes[i].b, &q = boxes[j].b;
            if ((boxes[i].clear || boxes[j].clear) && p.min[1] <= q.max[1] &&
                q.min[1] <= p.max[1] && p.min[2] <= q.max[2] && q.min[2] <= p.max[2]) {
                boxes[i].inst->nearClearObject = boxes[j].inst->nearClearObject = 1;
            }
        }
    }
}

}  // namespace

Reko::Reko(korvel_sdk::Node pass) : SolverOld(std::move(pass)) {}

// A render still running is aborted and its driver joined before the workers end; the
// driver reads every part of the solver.
Reko::~Reko() {
    if (thread.joinable()) abortRequested = true;
    joinThread(thread);
    pool.stopAndJoin();
}

void Reko::prepareSampling() {
    if (camera) {
        imageWidth = camera->sensor.resolution.x;
        imageHeight = camera->sensor.resolution.y;
    }
    String why;
    if (!fillEmitterGuidingFlags()) {
        failed = true;
        error("Insufficient memory: could not allocate the emitter guiding flags.");
        return;
    }
    const uint32_t emitters = static_cast<uint32_t>(emitterGuidingFlags.size);
    if (!samplerTable.buildTable(imageWidth, imageHeight, hostId, why) ||
        !guiding.createGuiding({imageWidth, imageHeight}, emitterGuidingFlags.data, emitters,
                               settings.directionalGuiding, settings.dlGuiding, settings.daGuiding,
                               settings.rrGuiding, why)) {
        failed = true;
        error(why);
        return;
    }
    aimStartMaps();
    if (coreScene) markNearClearObjects(*coreScene);
    volumesInScene = coreScene && holdsVolumes(*coreScene);
    findClearBodies();
    findCameraVolumes();
}

namespace {

// The box of the visible objects that scatter near-specularly: the glossy chains of the
// caustics that photons carry start there. False when there are none.
bool specularBox(const Scene& scene, double3& low, double3& high) {
    bool any = false;
    for (const Instance* inst : scene.instances) {
        if (!inst || !inst->intersector || inst->intersector->excluded || !inst->material) continue;
        if (!(inst->renderFlags & kPathVisible) || inst->lightRecord) continue;
        if (inst->material->isEmitter() || inst->material->maxSmoothness < 0.85f) continue;
        const Aabbf b = inst->worldBounds();
        if (!(b.min[0] <= b.max[0] && b.min[1] <= b.max[1] && b.min[2] <= b.max[2])) continue;
        const double3 l{b.min[0], b.min[1], b.min[2]}, h{b.max[0], b.max[1], b.max[2]};
        low = any ? double3{std::min(low.x, l.x), std::min(low.y, l.y), std::min(low.z, l.z)} : l;
        high = any ? double3{std::max(high.x, h.x), std::max(high.y, h.y), std::max(high.z, h.z)}
                   : h;
        any = true;
    }
    return any && std::isfinite(low.x + low.y + low.z + high.x + high.y + high.z);
}

// Whether the line through `p` along `d` meets the box [low, high].
bool lineMeetsBox(const double3& p, const double3& d, const double3& low, const double3& high) {
    double near = -1e300, far = 1e300;
    const double pa[3] = {p.x, p.y, p.z}, da[3] = {d.x, d.y, d.z};
    const double la[3] = {low.x, low.y, low.z}, ha[3] = {high.x, high.y, high.z};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(da[a]) < 1e-12) {
            if (pa[a] < la[a] || pa[a] > ha[a]) return false;
            continue;
        }
        double t0 = (la[a] - pa[a]) / da[a], t1 = (ha[a] - pa[a]) / da[a];
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    return near <= far;
}

// The share of a directional light's paths that start over the specular objects.
constexpr double kAimedShare = 0.9;

}  // namespace

void Reko::aimStartMaps() {
    // A directional light's paths spread over the scene's whole disk, and in a large scene few
    // pass the specular objects, so the photons of their caustics stay few. The start maps send
    // most of the paths through the part of the disk those objects cover; the density factor of
    // the map weighs every path and every strategy's weight alike, so nothing is biased.
    if (!coreScene || guiding.mapCount == 0) return;
    double3 low, high;
    if (!specularBox(*coreScene, low, high)) return;
    const char* const shortOfMemory =
        "Insufficient memory: the light paths start without their aim at the specular objects.";
    std::unique_ptr<double[]> cells(new (std::nothrow) double[reko::EmitterMap::kCells]);
    if (!cells) {
        hl::logWarning("%s", shortOfMemory);  // the maps learn alone
        return;
    }
    const LightRecordList& lights = coreScene->lighting.lights;
    constexpr uint32_t side = reko::EmitterMap::kSide;
    for (uint32_t k = 0; k < guiding.mapCount; ++k) {
        if (guiding.maps[k].emitter >= lights.size) continue;
        const LightRecord& light = lights[guiding.maps[k].emitter];
        const auto* emitter = static_cast<const Emitter*>(light.material);
        if (!emitter || !light.instance || !light.instance->intersector) continue;
        SurfaceSample point;
        const float middle[2] = {0.5f, 0.5f};
        if (!light.instance->intersector->samplePoint(point, *light.instance, 0.5f, middle))
            continue;
        const double3 m{emitter->sceneCenter[0], emitter->sceneCenter[1], emitter->sceneCenter[2]};
        const double r = emitter->sceneRadius;
        double3 n{m.x - point.position[0], m.y - point.position[1], m.z - point.position[2]};
        const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!(len > 0.0) || !(r > 0.0)) continue;
        const Frame frame(float3{float(n.x / len), float(n.y / len), float(n.z / len)});
        const double3 axis{n.x / len, n.y / len, n.z / len};
        // Margins: a few cells, and the spread of the light's own directions over the scene.
        const double pad = r * (4.0 / side + 2.0 * std::tan(0.5 * directionalLightSize(*emitter)));
        const double3 lo{low.x - pad, low.y - pad, low.z - pad};
        const double3 hi{high.x + pad, high.y + pad, high.z + pad};
        uint32_t inside = 0;
        for (uint32_t row = 0; row < side; ++row) {
            for (uint32_t column = 0; column < side; ++column) {
                const double2 st = concentricDiskD((column + 0.5) / side, (row + 0.5) / side);
                const double3 q{m.x + r * (st.x * frame.tangent.x + st.y * frame.bitangent.x),
                                m.y + r * (st.x * frame.tangent.y + st.y * frame.bitangent.y),
                                m.z + r * (st.x * frame.tangent.z + st.y * frame.bitangent.z)};
                const bool in = lineMeetsBox(q, axis, lo, hi);
                cells[row * side + column] = in ? 1.0 : 0.0;
                inside += in;
            }
        }
        // The disk's cells are of equal area: the covered share f takes kAimedShare of the
        // paths, the cells inside being 1 + boost times as likely as the others.
        const double f = double(inside) / reko::EmitterMap::kCells;
        if (inside == 0 || f >= kAimedShare) continue;
        const double boost = (kAimedShare - f) / (f * (1 - kAimedShare));
        for (uint32_t i = 0; i < reko::EmitterMap::kCells; ++i) cells[i] = 1 + boost * cells[i];
        if (!guiding.setPrior(k, cells.get())) hl::logWarning("%s", shortOfMemory);
    }
}

bool Reko::fillEmitterGuidingFlags() {
    const uint64_t n = coreScene ? coreScene->lighting.lights.size : 0;
    if (!emitterGuidingFlags.create(n)) return false;
    for (uint64_t e = 0; e < n; ++e) {
        // The maps cover the disk through which light paths enter the scene's bounding sphere,
        // which is where a directional light's paths start; the other emitters draw their
        // directions otherwise, and a map of theirs would not match its own density.
        const LightRecord& light = coreScene->lighting.lights[e];
        const bool mapped = settings.directionalGuiding && e < reko::BlockRecord::kMaxEmitters &&
                            light.isDirectional;
        emitterGuidingFlags[e] = mapped ? kHasStartMap : 0u;
    }
    return true;
}

void Reko::createThreads(uint32_t count) {
    String why;
    if (!pool.createWorkers(count, imageWidth, imageHeight)) {
        failed = true;
        error(String::format("Insufficient memory: could not allocate %u render threads.", count));
        return;
    }
    if (!guiding.createThreadTable(count, why)) {
        pool.stopAndJoin();
        failed = true;
        error(why);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        RekoThread& w = pool.worker(i);
        // Extension and hit resolution of a ptmis render keep the diffuseness of each hit.
        w.cameraPath.modeTwo = mode == kModePtmis ? 1 : 0;
        w.sampler.initStream(samplerTable, i);
        if (!guiding.createThreadMaps(i, why)) {
            pool.stopAndJoin();
            failed = true;
            error(why);
            return;
        }
        w.startMaps = guiding.threadMaps(i);
    }
}

bool Reko::readSetting(const SolverSetting& setting) {
    const String& name = setting.name;
    const String& value = setting.value;
    if (name == "rekoMode") {
        if (value == "ppt") {
            mode = kModePpt;
        } else if (value == "ptdl") {
            mode = kModePtdl;
        } else if (value == "pt" || value == "ptmis") {
            mode = kModePtmis;
        } else if (value == "lt") {
            mode = kModeLt;
        } else if (value == "bpt") {
            mode = kModeBpt;
        } else {
            return false;
        }
    } else if (name == "maxPathDepth") {
        const int32_t depth = leadingInt32(value);
        // A negative depth is kept as a huge unsigned one: no limit.
        maxPathDepth = depth >= 0 && depth < 4 ? 3u : static_cast<uint32_t>(depth);
    } else if (name == "useImportonsBSDF") {
        useImportonsBSDF = value == "true";
    } else if (name == "useImportonsDL") {
        useImportonsDL = value == "true";
    } else if (name == "disableMis") {
        disableMis = value == "true";
    } else if (name == "usePureRandoms") {
        usePureRandoms = value == "true";
    } else if (name == "uniqueUnion") {
        uniqueUnion = value == "true";
    } else if (name == "depthImportanceContribution") {
        depthImportanceContribution = static_cast<uint32_t>(leadingInt32(value));
    } else if (name == "depthRadianceContribution") {
        depthRadianceContribution = static_cast<uint32_t>(leadingInt32(value));
    } else {
        return false;
    }
    return true;
}

String Reko::nameSuffix(int denoised) const {
    String s("_KorvelId");
    s += String::format(settings.renderId);
    s += modeSuffix(mode);
    if (maxPathDepth <= 8) {
        s += "_depth";
        s += String::format(maxPathDepth);
    }
    if (uniqueUnion) {
        s += "_IR( ";
        s += String::format(depthImportanceContribution);
        s += "-";
        s += String::format(depthRadianceContribution);
        s += " )";
    }
    if (usePureRandoms) s += "_purernd";
    s += "_Level";
    s += String::format(static_cast<float>(levelFromSamples(samplesPerPixel)), 2);
    s += "_sec";
    const float seconds = elapsedSeconds();
    s += String::format(static_cast<uint64_t>(seconds > 0 ? seconds : 0));
    if (denoised) s += "_Denoised";
    return s;
}

}  // namespace hl::korvel
