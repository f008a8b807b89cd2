// Keeping the render scene in step with the SDK scene: binding it to a scene, and the update
// driver that runs, for a set of change flags, only the steps that depend on them.
#include <algorithm>
#include <vector>

#include "hl/log.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/scene/scene_preprocess.h"
#include "korvel_sdk/interfaces/i_node.h"

namespace hl::korvel {

namespace {

using korvel_sdk::Node;

// The fields that a modifier's report word sets, bit by bit.
struct ModifyBit {
    korvel_sdk::interfaces::ModifyFlags bit;
    bool UpdateFlags::*field;
};
// One report word can raise several fields: 0x42 sets `materials` and `geometry`. Bits without an
// entry set none.
constexpr ModifyBit kModifyBits[] = {
    {0x2, &UpdateFlags::materials},      {0x4, &UpdateFlags::materialAssignment},
    {0x8, &UpdateFlags::environment},    {0x10, &UpdateFlags::sun},
    {0x20, &UpdateFlags::groundPlane},   {0x40, &UpdateFlags::geometry},
    {0x80, &UpdateFlags::xforms},        {0x100, &UpdateFlags::visibility},
    {0x200, &UpdateFlags::references},   {0x400, &UpdateFlags::camera},
    {0x800, &UpdateFlags::cameraXform},  {0x2000, &UpdateFlags::generators},
    {0x4000, &UpdateFlags::modifiers},   {0x8000, &UpdateFlags::lights},
    {0x10000, &UpdateFlags::liveLights}, {0x20000, &UpdateFlags::passes},
};

// Writes the byte 1 over the whole struct, which works only as long as UpdateFlags consists of
// plain bool fields.
void setAll(UpdateFlags& flags) { std::memset(static_cast<void*>(&flags), 1, sizeof flags); }

// Only the camera or its transform changed.
bool onlyCamera(const UpdateFlags& flags) {
    // Clears the two camera fields in a copy and compares the rest with a default object. With
    // `camera` and `sun` set, `sun` remains and the answer is false. The byte comparison needs a
    // struct without padding.
    UpdateFlags rest = flags;
    rest.camera = rest.cameraXform = false;
    const UpdateFlags none;
    return (flags.camera || flags.cameraXform) && std::memcmp(&rest, &none, sizeof rest) == 0;
}

// The scene's modifiers, highest priority first, report what they changed in one word.
void runModifiers(korvel_sdk::Scene& scene, UpdateFlags& flags) {
    const korvel_sdk::NodeVector found = scene.nodes(hl::String("modifier"), false);
    std::vector<std::pair<int64_t, Node>> ordered;
    for (const Node& n : found) ordered.emplace_back(n.input("priority").asInt(), n);
    // The stable sort keeps scene order among equal priorities: 1, 5, 5 runs as the first 5, the
    // second 5, then 1.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    korvel_sdk::interfaces::ModifyFlags word = 0;
    for (auto& [priority, n] : ordered) {
        if (n.hasNodeModify()) n.nodeModify(&word, Node());
    }
    if (word == 0) {
        // Nothing was changed, so the flag is dropped and does not by itself make applyUpdates
        // collect the geometry paths.
        flags.modifiers = false;
        return;
    }
    for (const ModifyBit& b : kModifyBits) {
        if (word & b.bit) flags.*b.field = true;
    }
}

}  // namespace

bool Scene::update(const korvel_sdk::Scene& sdkScene) {
    reset(false);
    korvel_sdk::Scene caller = sdkScene;
    // A front end that leaves the scene alone while it renders marks it for sharing.
    renderScene = caller.findDef(hl::String("__cli__shared__scene__")) ? caller : caller.clone();
    renderScene.disableUndo();
    renderScene.disableEvents();
    return true;
}

// `flags` is both input and output: a step may raise flags that later steps test, so their order
// matters. A failed preparation ends the update at once, whereas failures after it are gathered by
// name and the remaining steps still run.
bool Scene::applyUpdates(UpdateFlags& flags, bool force) {
    if (force) setAll(flags);

    if (onlyCamera(flags)) {
        const bool ok = updateCamera(flags);
        if (!ok && !interactive) hl::logError("Scene-update failure(s): camera xform");
        return ok;
    }
    if (onlySet(flags, &UpdateFlags::liveLights)) return true;

    if (flags.geometry && isDebugDrawEnabled()) {
        for (Node& n : renderScene.nodes(hl::String("xform"), false)) n.setDirty(true);
        flags.materials = flags.geometry = true;
    }

    // Moved objects alone need no rebuild. If the quick refresh fails, the raised flags send the
    // same call through the full geometry path below.
    if (onlySet(flags, &UpdateFlags::xforms)) {
        if (refreshTransforms()) return true;
        flags.lights = flags.geometry = true;
    }

    // Comes before the tests below, since a modifier may raise any of the flags they read.
    if (flags.modifiers) runModifiers(renderScene, flags);

    korvel_sdk::PathVector paths;
    const bool collected = flags.modifiers || flags.environment || flags.materialAssignment ||
                           flags.geometry || flags.sun || flags.lights || flags.visibility ||
                           flags.generators;
    if (collected) paths = renderScene.paths(hl::String("geometry"), true);
    if (flags.references || flags.visibility || flags.geometry) updateReferences(flags);
    // The flags are tested again because updateReferences may have raised `geometry` after
    // `collected` was computed.
    if (collected || flags.geometry || flags.visibility) appendReferenceGeometryPaths(paths);

    // Must come before the `materials` test, as running smart nodes raises that flag.
    if (!korvel_sdk::prepReferencedNodes(renderScene, flags, paths)) return false;

    hl::StringVector failures;
    // The debug marker below writes to a fixed slot, so the reserved slots are set up first.
    initReservedSlots();
    if ((flags.camera || flags.geometry) && !updateCamera(flags)) {
        failures.push_back(hl::String("camera"));
    }
    if (flags.materials && !updateMaterials()) failures.push_back(hl::String("materials"));
    if ((flags.environment || flags.sun) && !refreshEnvironment(flags, paths)) {
        failures.push_back(hl::String("environment"));
    }
    if (flags.groundPlane && !updateGroundPlane()) failures.push_back(hl::String("groundPlane"));
    if (flags.geometry) updateDebugMarkerShape();
    if ((flags.geometry || flags.sun || flags.materialAssignment || flags.visibility ||
         flags.generators) &&
        !updateGeometries(flags, paths)) {
        failures.push_back(hl::String("geometry"));
    }

    if (failures.empty()) return true;
    // An interactive session gets no log line here, but the result is still false.
    if (!interactive) {
        hl::logError("Scene-update failure(s): %s", failures.join(", ").buf());
    }
    return false;
}

void Scene::updateDebugMarkerShape() {
    if (!isDebugDrawEnabled()) {
        // Slot 1 belongs to the marker and is emptied rather than removed, so the other shapes
        // keep their slots. Deleting a null pointer does nothing, so repeated calls are fine.
        delete intersectors[1];
        intersectors[1] = nullptr;
        return;
    }
    if (!intersectors[1]) {
        auto* marker = new CylinderSurface();
        // The index has to be set by hand, because the renumbering in removeIntersectors starts at
        // slot 2.
        marker->index = 1;
        intersectors[1] = marker;
    }
    static_cast<CylinderSurface*>(intersectors[1])->set(0.03f, 1.0f);
}

}  // namespace hl::korvel
