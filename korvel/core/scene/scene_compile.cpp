// The compile of the updated render scene: instance checks, light lists and records, clip-plane
// records, bounds and bounding sphere, far placement of directional lights, then the groups,
// materials and environment roles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/materials/material_volumetric.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

namespace {

// Builds light records, clip-plane records and scene bounds out of the instance list in three
// passes. The first checks and counts, the counts size the lists, the second fills them and
// gathers the bounds, and the third, which needs the finished bounds, moves directional lights and
// refreshes sampling data. The small helpers decide what is an emitter, passive or directional,
// and the passes share them so that counts and fills agree. Instance errors are logged and
// remembered rather than ending the compile, so one run reports them all.
static_assert(sizeof(SceneChanges::flags) == sizeof(UpdateFlags), "one byte per update flag");

SceneChanges toSceneChanges(const UpdateFlags& flags) {
    SceneChanges changes;
    // A raw copy: byte i of UpdateFlags becomes changes.flags[i]. The size assertion does not
    // notice reordered members, so a change of order there also changes what each index means
    // here.
    std::memcpy(changes.flags, &flags, sizeof(flags));
    return changes;
}

// The emitter of a visible single-material instance, else null.
Emitter* visibleEmitter(const Instance& inst) {
    // An instance with per-element materials never counts as a light, whatever its own material
    // is. The cast below relies on isEmitter() being true for Emitter objects alone.
    if (!(inst.renderFlags & kPathVisible) || inst.elementMaterials.size != 0) return nullptr;
    if (!inst.material || !inst.material->isEmitter()) return nullptr;
    return static_cast<Emitter*>(inst.material);
}

bool isPassive(const Instance& inst, const Emitter& emitter) {
    return (inst.renderFlags & kEnvironmentInstance) != 0 ||
           (emitter.emitterFlags & (Emitter::kNoIlluminate | Emitter::kIlluminationOff)) != 0;
}

// The disc of a directional light, or of a sun: a "sun" node's or a sky dome's own.
bool isDirectionalShape(const Intersector& shape) {
    return shape.node.isTypeOf(hl::String("directionalLight")) ||
           shape.node.isTypeOf(hl::String("solarContext"));
}

bool isDirectional(const Emitter& emitter, const Intersector* shape) {
    return emitter.isDirectionalEmitter() || (shape && isDirectionalShape(*shape));
}

// Light sampling assumes one scale on every axis; a spread above 1e-4 (or a scale that is not
// a number) would give wrong densities.
bool isUnevenlyScaled(const Instance& inst) {
    const float* s = inst.axisScale;
    const double lo = std::min({s[0], s[1], s[2]});
    const double hi = std::max({s[0], s[1], s[2]});
    // With scales 1, 1 and 1.00005 the largest stays under 1.0001 and the instance passes as even;
    // with 1.0002 it is uneven.
    return !(hi <= lo * (1.0 + 1e-4));
}

// A flat box, with max equal to min, is valid. The inverted box that compile starts from is not,
// which is how "nothing gathered yet" is told apart.
bool isValid(const Aabbf& b) {
    return !(b.max.x < b.min.x) && !(b.max.y < b.min.y) && !(b.max.z < b.min.z);
}

void extend(Aabbf& box, const Aabbf& by) {
    for (int a = 0; a < 3; ++a) {
        box.min[a] = std::min(box.min[a], by.min[a]);
        box.max[a] = std::max(box.max[a], by.max[a]);
    }
}

// Flat boxes are widened; no geometry at all gives the unit cube around the origin.
// Rays run in single precision and the directional lights sit 1e5 times the scene's size away:
// past a half-diagonal (or focus distance) of 1e9 units their shadow rays and light paths no
// longer find the scene, and a sunlit plane renders dark (it holds at 1.1e9, fails at 1.7e9).
constexpr double kMaxSceneSize = 1e9;

void finishBounds(Aabbf& box) {
    if (isValid(box)) {
        inflateDegenerateBounds(box);
    } else {
        box = Aabbf{{-1, -1, -1}, {1, 1, 1}};
    }
}

// The radius of the sphere through the box's corners: a 2 x 3 x 6 box has a diagonal of 7 and
// gives 3.5.
float halfDiagonal(const Aabbf& b) {
    const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Zero without a camera, so that the geometry's size alone decides in compile's std::max.
float cameraDistance(const Camera* camera) {
    if (!camera) return 0;
    const float3 a = camera->position();
    const float3 b = camera->focusPoint();
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

hl::String parentName(const Instance& inst) { return inst.path.parent(0).displayName(); }

// The object-colour seed: the parent's "_objectID" text when it has one, else the path.
uint64_t objectColorSeed(const Instance& inst) {
    // Instances whose parents carry the same "_objectID" text get the same seed, wherever they sit
    // in the scene.
    const korvel_sdk::Node parent = inst.path.parent(0);
    if (parent && parent.hasInput(hl::String("_objectID"), korvel_sdk::AttrType::String)) {
        return parent.input("_objectID").asString().hash();
    }
    return inst.path.hash();
}

}  // namespace

// The test is a list of exceptions: a new material class counts as a table reader, and makes
// compile load the tables, until it is added here.
bool Scene::materialsReadBsdfTables() const {
    // Only the layered families reach the tables; these others never read them.
    for (const Material* m : materials) {
        if (!m || dynamic_cast<const MaterialLambert*>(m) || dynamic_cast<const Emitter*>(m) ||
            dynamic_cast<const MaterialBoolean*>(m) || dynamic_cast<const MaterialShadow*>(m) ||
            dynamic_cast<const MaterialVolumetric*>(m)) {
            continue;
        }
        return true;
    }
    return false;
}

bool Scene::compile(const UpdateFlags& flags, bool& changed) {
    const bool rebuild = flags.geometry || flags.xforms || flags.visibility;
    if (rebuild) spacePartition.release(*this);

    // The one early return. It comes before the light lists are remade, but after a rebuild has
    // already released the space partition.
    if (materialsReadBsdfTables() && !loadInternalBsdfData()) {
        hl::logError("Failed to initialize internal BSDF data.");
        return false;
    }

    compileEnvironment(toSceneChanges(flags));
    setDefaultMaterials();
    purgeUnusedIntersectors(changed);
    for (uint64_t i = 2; i < intersectors.size; ++i) {
        if (intersectors[i]) intersectors[i]->prepareCompile();
    }
    if (rebuild && isDebugDrawEnabled()) drawDebugMarkers(isDrawNormalsEnabled());

    // First pass: ids, object colours, the material and emitter rules, and the counts.
    bool ok = true;
    uint64_t lightCount = 0, passiveCount = 0, clipCount = 0;
    for (uint64_t i = 0; i < instances.size; ++i) {
        Instance* inst = instances[i];
        if (!inst) continue;
        // The id is the slot in the list, and empty slots keep their number: with slot 1 null, the
        // neighbours get 0 and 2.
        inst->id = static_cast<uint32_t>(i);
        // Done before the visibility test, so a light that has since been hidden does not keep
        // pointing into the previous list.
        inst->lightRecord = nullptr;  // the records are made afresh below
        Intersector* shape = inst->intersector;
        if (dynamic_cast<ClipPlane*>(shape)) {
            ++clipCount;
            // The second pass reaches its clip-plane branch only with this bit cleared. It also
            // makes visibleEmitter return null, so a clip plane with an emissive material never
            // becomes a light.
            inst->renderFlags &= ~kPathVisible;  // clips, never drawn
        }
        if (!(inst->renderFlags & kPathVisible)) continue;
        assignRandomIdColor(inst->color, objectColorSeed(*inst));

        if (inst->elementMaterials.size != 0) {
            const uint32_t n = shape ? shape->elementCount() : 0;
            for (uint32_t e = 0; e < n; ++e) {
                // Elements past the end of the list fall back to the instance's own material: with
                // 5 elements and 3 entries, elements 3 and 4 use inst->material.
                const Material* m =
                    e < inst->elementMaterials.size ? inst->elementMaterials[e] : inst->material;
                if (!m) {
                    hl::logError("Instance '%s' contains a null material.",
                                 parentName(*inst).buf());
                    ok = false;
                } else if (m->isEmitter()) {
                    hl::logError("Emitter '%s' not supported on multi-material xform '%s'.",
                                 m->node.displayName().buf(), parentName(*inst).buf());
                    ok = false;
                }
            }
            continue;
        }

        Emitter* emitter = visibleEmitter(*inst);
        if (!emitter) continue;
        if (shape) {
            if (shape->cannotEmit) {
                hl::logError("Emitter '%s' not supported on '%s'.",
                             emitter->node.displayName().buf(), shape->node.displayName().buf());
                ok = false;
            }
            shape->noteInstanceScale(inst->scale);
            if (!shape->emitsWhenNonUniform && !emitter->isDirectionalEmitter() &&
                isUnevenlyScaled(*inst)) {
                hl::logError("Emitter '%s' not supported on non-uniformly scaled xform '%s'.",
                             emitter->node.displayName().buf(), parentName(*inst).buf());
                ok = false;
            }
        }
        // Emitters that broke a rule above are counted too, since the second pass makes records
        // without looking at ok.
        ++(isPassive(*inst, *emitter) ? passiveCount : lightCount);
    }

    createLightLists(lightCount, passiveCount);
    clipPlanes.release();
    if (clipCount != 0) {
        clipPlanes.create(clipCount);
        // create() is given the full count, then size goes back to zero so that push_back starts
        // at the first slot instead of after clipCount blank ones.
        clipPlanes.size = 0;  // filled in list order below
    }
    lighting.hasRampedEmitters = 0;

    // Second pass: light records, clip-plane records and bounds.
    Aabbf geometryBounds{{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}};
    // Active lights widen bounds but not geometryBounds. The sphere and the far distance come from
    // the latter, so a huge area light does not alter them.
    Aabbf bounds = geometryBounds;
    uint64_t nextLight = 0, nextPassive = 0;
    int32_t nextDirectional = 0;
    for (Instance* inst : instances) {
        if (!inst) continue;
        Intersector* shape = inst->intersector;
        const Aabbf box = inst->worldBounds();
        bool isLight = false;
        if (Emitter* emitter = visibleEmitter(*inst)) {
            // Tested before the passive check, so a passive emitter with a source colour raises
            // the flag as well.
            if (emitter->emitterFlags & Emitter::kSourceColor) lighting.hasRampedEmitters = 1;
            if (isPassive(*inst, *emitter)) {
                if (nextPassive < lighting.passiveLights.size) {
                    LightRecord& record = lighting.passiveLights[nextPassive++];
                    record.instance = inst;
                    record.material = emitter;
                    record.isDirectional = 0;
                    record.index = -1;
                    record.liveLightGroup = -1;
                    inst->lightRecord = &record;
                }
                continue;  // lights nothing, bounds nothing
            }
            // A light that finds no room keeps the null lightRecord from the first pass, which is
            // why later steps test the pointer.
            if (nextLight < lighting.lights.size) {
                LightRecord& record = lighting.lights[nextLight];
                record.instance = inst;
                record.material = emitter;
                // Indices follow instance order, and directional lights have a second numbering of
                // their own: for an area light followed by two directional ones, index runs 0, 1,
                // 2 and directionalIndex gives the last two 0 and 1.
                record.index = static_cast<int32_t>(nextLight++);
                record.liveLightGroup = -1;
                record.isDirectional = isDirectional(*emitter, shape) ? 1 : 0;
                if (record.isDirectional) record.directionalIndex = nextDirectional++;
                record.isDome = 0;
                for (const EnvironmentSet& set : environment.sets)
                    if (set.domeInstance == inst) record.isDome = 1;
                inst->lightRecord = &record;
                if (shape) shape->prepareLightRecord(*inst);
            }
            isLight = true;
        }
        if (inst->renderFlags & kPathVisible) {
            if (!shape) continue;
            // An earlier compile may have left this disc 1e5 scene sizes away; counting its box
            // would stretch the bounds out to it.
            if (isDirectionalShape(*shape)) shape->excluded = 1;
            if (shape->excluded || !isValid(box)) continue;
            extend(bounds, box);
            if (!isLight) extend(geometryBounds, box);
        } else if (const ClipPlane* clip = dynamic_cast<const ClipPlane*>(shape)) {
            ClipPlaneRecord* record = clipPlanes.push_back();
            if (!record) continue;
            const Mat4f& m = inst->transformF;
            record->opaque = clip->opaque;
            // Column 3 holds the translation and column 2 the local z axis, so the plane passes
            // through its transform's origin and faces along local z.
            for (int a = 0; a < 3; ++a) {
                record->origin[a] = m(a, 3);
                record->normal[a] = m(a, 2);
            }
        }
    }

    // Bounds and bounding sphere.
    finishBounds(geometryBounds);
    finishBounds(bounds);
    lighting.geometryBounds = geometryBounds;
    lighting.bounds = bounds;
    for (int a = 0; a < 3; ++a) {
        lighting.sphereCenter[a] = (geometryBounds.min[a] + geometryBounds.max[a]) * 0.5f;
    }
    // The factor leaves a margin of 0.1 % around the box's corners: a half-diagonal of 3.5 gives
    // 3.5035. An empty scene still has a radius, about 1.734 from the substitute cube, so the
    // division below has a nonzero divisor.
    lighting.sphereRadius = static_cast<double>(halfDiagonal(geometryBounds)) * 1.001;
    lighting.inverseSphereRadius = 1.0 / lighting.sphereRadius;
    lighting.sdkScene = renderScene;
    lighting.liveLightGroupCount = 0;

    // Groups: every record and role unassigned, then assigned again.
    for (Instance* inst : instances) {
        if (inst && inst->lightRecord) inst->lightRecord->liveLightGroup = -1;
    }
    for (int r = 0; r < 4; ++r) {
        if (environment.roles[r]) environment.roles[r]->lightGroup = -1;
        const Instance* dome = environment.sets[r].domeInstance;
        if (dome && dome->lightRecord) dome->lightRecord->liveLightGroup = -1;
    }
    if (const Instance* sun = environment.sets[1].sunInstance) {
        if (sun->lightRecord) sun->lightRecord->liveLightGroup = -1;
    }
    assignLiveLightGroups();

    // Third pass: directional lights far outside the scene, then each light's sampling data.
    const double size = std::max(halfDiagonal(geometryBounds), cameraDistance(activeCamera));
    const double farDistance = 100000.0 * size;
    lighting.skyDistance = farDistance;
    // sizeWarned is set with the first warning and not cleared here, so recompiling the same large
    // scene does not repeat it. The compile carries on either way.
    if (size > kMaxSceneSize && !lighting.sizeWarned) {
        lighting.sizeWarned = true;
        hl::logWarning(
            "The scene's size is %.3g units (half its diagonal, or the camera's focus distance), "
            "beyond the %.3g that its ray arithmetic holds: the sun and other directional lights "
            "may not reach it.",
            size, kMaxSceneSize);
    }
    for (Instance* inst : instances) {
        if (!inst) continue;
        Emitter* emitter = visibleEmitter(*inst);
        Intersector* shape = inst->intersector;
        if (!emitter || !shape) continue;
        if (isDirectional(*emitter, shape)) {
            // Starting from baseTransform keeps repeated compiles from building on an already
            // moved light. The light's own position is dropped: it goes backwards along its z axis
            // from the origin, so z axis (0, 0, 1) and a far distance of 1e6 give (0, 0, -1e6).
            Mat4d m = inst->baseTransform;
            for (int a = 0; a < 3; ++a) m(a, 3) = -farDistance * m(a, 2);
            if (DiskSurface* disk = dynamic_cast<DiskSurface*>(shape)) {
                // The disc grows with the distance so that it keeps its angular size as seen from
                // the scene: an angle of 0.01 radians at 1e6 units needs a radius of about 5000.
                const float radius = static_cast<float>(
                    farDistance * std::tan(0.5 * directionalLightSize(*emitter)));
                if (radius != disk->radius) disk->setRadius(radius);
            }
            inst->setTransform(m, false);
        }
        // Narrower than isPassive: a light with just kIlluminationOff set is in the passive list,
        // yet still gets its radius and areas below.
        if ((inst->renderFlags & kEnvironmentInstance) ||
            (emitter->emitterFlags & Emitter::kNoIlluminate)) {
            continue;
        }
        if (inst->lightRecord) {
            inst->lightRecord->sceneRadius = static_cast<float>(lighting.sphereRadius);
        }
        // Repeats the second pass's call because the transform, the disc radius and sceneRadius
        // may have changed since. It must stay after those three.
        shape->prepareLightRecord(*inst);
        shape->computeAreas(*inst);
    }

    prepareMaterials();
    resolveEnvironmentRoles();
    if ((rebuild || changed) && isLogDevEnabled()) logCompileStatistics();
    // When this is false the records, bounds and groups have still been built; the caller learns
    // only that some instance broke a rule.
    return ok;
}

}  // namespace hl::korvel
