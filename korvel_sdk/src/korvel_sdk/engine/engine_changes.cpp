// Replaying queued edits into the core copy and classifying which parts of the render they
// invalidate.

#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_sdk::impl {

namespace {

// The list is built on the first call and shared afterwards. classifyChange matches nodes against
// it to raise the materials flag, but leaves out those that are also of type "reference".
const hl::StringVector& materialSideTypes() {
    static const hl::StringVector types{"material",         "layer", "texture",  "texform",
                                        "rgbXform",         "path",  "thinFilm", "scattering",
                                        "emitterProjector", "light", "bevel"};
    return types;
}

// The dirty mark and the geometry flag are set together, so a mesh marked for rebuilding never
// goes without the flag that announces it.
void markDirty(korvel_sdk::Node node, hl::korvel::UpdateFlags& flags) {
    node.setDirty(true);
    flags.geometry = true;
}

// A mesh's displacement comes through a "displacement" input that only some meshes carry (the
// mesh type defines none): one that has it and is connected.
bool displacementConnected(const korvel_sdk::Node& mesh) {
    return mesh.hasInput("displacement") && mesh.input("displacement").connected();
}

// The output feeding a mesh's displacement, or an empty one.
korvel_sdk::Output displacementSource(const korvel_sdk::Node& mesh) {
    return displacementConnected(mesh) ? mesh.input("displacement").output() : korvel_sdk::Output();
}

// Takes every path from root that ends in a mesh. A mesh reached by several paths is marked once
// per path, which only sets the same values again.
void markMeshLeaves(const korvel_sdk::Node& root, hl::korvel::UpdateFlags& flags) {
    PathVector paths = root.paths("mesh", false);
    for (uint64_t k = 0; k < paths.size(); ++k) markDirty(paths[k].leaf(), flags);
}

// Geometry that a changed node feeds beyond the direct references: meshes the new value must
// rebuild. T still holds the old value here.
void markGeometryUsers(korvel_sdk::Scene core, korvel_sdk::Node m, const korvel_sdk::Input& changed,
                       const korvel_sdk::Input& t, hl::korvel::UpdateFlags& flags) {
    const hl::String name = t.name();
    if (m.isTypeOf("mesh")) {
        // Tangents stored with the steps belong to the old polygons, so they are emptied before
        // the new ones are written.
        if (changed.name() == "polygons") Engine::clearMeshTangents(m);
        return;
    }
    if (m.isTypeOf("settings")) {
        // These inputs act on the whole scene, so every mesh in the core copy is marked. The flag
        // is set once more after the loop, which makes it hold in a scene without meshes too.
        if (nameIs(name, {"maxSubdivLevel", "iprSubdivLevel", "subdivLevel", "displacement"})) {
            NodeVector meshes = core.nodes("mesh", false);
            for (uint64_t k = 0; k < meshes.size(); ++k) markDirty(meshes[k], flags);
            flags.geometry = true;
        }
        return;
    }
    if (m.isTypeOf("xform")) {
        if (name == "subdivision") {
            markMeshLeaves(m, flags);
            flags.geometry = true;
        }
        return;
    }
    // A subdivision node is used in two ways: as the override of a mesh's own subdivision, or
    // through an xform, in which case all meshes below that xform are marked.
    if (m.isTypeOf("subdivision")) {
        NodeVector meshes = core.nodes("mesh", false);
        for (uint64_t k = 0; k < meshes.size(); ++k) {
            if (meshes[k].input("subdivision").input("override").asNode(false) == m) {
                markDirty(meshes[k], flags);
            }
        }
        NodeVector xforms = core.nodes("xform", false);
        for (uint64_t k = 0; k < xforms.size(); ++k) {
            if (xforms[k].input("subdivision").asNode(false) == m) markMeshLeaves(xforms[k], flags);
        }
        return;
    }
    if (m.isTypeOf("displacementMap")) {
        NodeVector meshes = core.nodes("mesh", false);
        for (uint64_t k = 0; k < meshes.size(); ++k) {
            // Only a mesh whose displacement input is fed directly by an output of this node
            // matches. An unconnected mesh yields an empty output here.
            if (displacementSource(meshes[k]).node() == m) markDirty(meshes[k], flags);
        }
        return;
    }
    if (m.isTypeOf("grass")) {
        NodeVector meshes = core.nodes("mesh", false);
        for (uint64_t k = 0; k < meshes.size(); ++k) {
            if (meshes[k].input("grass").asNode(false) == m) markDirty(meshes[k], flags);
        }
        return;
    }
    if (m.isTypeOf("bevel")) {
        flags.materials = true;
        return;
    }
    if (m.isTypeOf("quickMaterial") && name == "type") {
        flags.materials = true;
        // Both values count, the new one in changed and the old one still in t: going from
        // "emitter" to another type is caught by the second test, going to "emitter" by the first.
        // Writing the target before this call would lose the first of these cases.
        if (changed.asString() == "emitter" || t.asString() == "emitter") flags.geometry = true;
        return;
    }
    // Any other node can matter to a mesh through its displacement or grass. The cheap test comes
    // first, so dependencies are gathered only for meshes that have one of the two.
    NodeVector meshes = core.nodes("mesh", false);
    for (uint64_t k = 0; k < meshes.size(); ++k) {
        korvel_sdk::Node mesh = meshes[k];
        if (!displacementConnected(mesh) && !mesh.input("grass").asNode(false)) continue;
        if (mesh.dependencies(false, false).contains(m)) markDirty(mesh, flags);
    }
}

}  // namespace

// Replays one queued edit in the core copy and raises the flags it calls for. The change's node
// and input belong to the client's scene, so each case first looks up their counterparts in core.
// The scatter and camera arguments are passed on to classifyChange unchanged.
void Engine::applyChange(const EngineChange& change, const NodeVector& scatterDeps,
                         const NodeVector& scatterSurfaces, korvel_sdk::Scene core,
                         const NodeVector& cameraDeps, const korvel_sdk::Path& cameraPath,
                         hl::korvel::UpdateFlags& flags) {
    const korvel_sdk::Node& n = change.node;
    const korvel_sdk::Input& i = change.input;
    auto classify = [&](korvel_sdk::Node node, korvel_sdk::Input input, korvel_sdk::Node source) {
        classifyChange(scatterDeps, scatterSurfaces, core, cameraDeps, cameraPath, node, input,
                       source, flags);
    };
    switch (change.kind) {
        case EngineChange::NodeAdded: {
            // A node with the same id that core still holds or can restore is preferred. Only then
            // does coreNode create one, copying the client's inputs into it.
            korvel_sdk::Node node = coreNode(core, n, false);
            if (!node && n) node = core.restoreNode(n.id());
            if (!node) node = coreNode(core, n, true);
            if (!node) return;
            classify(node, korvel_sdk::Input(), n);
            return;
        }
        case EngineChange::NodeRemoved: {
            korvel_sdk::Node node = coreNode(core, n, false);
            if (!node) return;
            core.removeNode(node);
            // The local handle outlives removeNode, so the node can still be classified by its
            // type. A node core does not have was returned on above, with no flag raised.
            classify(node, korvel_sdk::Input(), n);
            return;
        }
        case EngineChange::InputAdded: {
            korvel_sdk::Input parent = i.parent();
            // Elements of arrays and members of objects are not added here; applyInputChange
            // lengthens an array when a change to one of its elements is replayed.
            if (parent.isArray(AttrType::Null) || parent.isObject()) return;
            korvel_sdk::Node owner = coreNode(core, i.node(), false);
            if (!owner) return;
            const korvel_sdk::Input& value = change.value ? change.value : i;
            korvel_sdk::Input target = coreInput(core, i, false);
            // An input already there is reused, otherwise one is created with the type of the
            // recorded value. No flag is raised by this case.
            if (!target) target = owner.createInput(i.name(), value.type());
            target.set(value);
            return;
        }
        case EngineChange::InputRemoved: {
            korvel_sdk::Input parent = i.parent();
            // The reverse of the test for added inputs: only an array element or an object member
            // is removed, by its name in the parent. The parent is looked up without creating its
            // node, since a node core lacks has nothing to remove.
            if (!parent.isArray(AttrType::Null) && !parent.isObject()) return;
            if (korvel_sdk::Input p = coreInput(core, parent, false)) p.removeInput(i.name());
            if (i.node().isTypeOf(hl::StringVector{"material", "texture"})) flags.materials = true;
            return;
        }
        case EngineChange::InputChanged:
            applyInputChange(change, classify, core, flags);
            return;
        // Covers connecting and disconnecting: when no output can be found in core for the
        // client's input, the target is disconnected.
        case EngineChange::InputConnected: {
            korvel_sdk::Input target = coreInput(core, i, true);
            if (!target) return;
            korvel_sdk::Output output = coreOutput(core, i.output(), true);
            if (output) {
                target.connect(output);
            } else {
                target.disconnect();
            }
            classify(target.node(), target, i.node());
            // classify was given the input's node as its source, so the node named by the change
            // is tested against the scatter dependencies separately.
            if (!flags.generators && scatterDeps.contains(n)) {
                flags.generators = true;
                flags.geometry = true;
            }
            return;
        }
        default:
            return;
    }
}

// Writes a changed value into core. The target is classified, and the meshes depending on it are
// marked, before the write, because markGeometryUsers compares the old value with the new one.
void Engine::applyInputChange(
    const EngineChange& change,
    const std::function<void(korvel_sdk::Node, korvel_sdk::Input, korvel_sdk::Node)>& classify,
    korvel_sdk::Scene core, hl::korvel::UpdateFlags& flags) {
    const korvel_sdk::Input& i = change.input;
    // Values come from the copy made when the edit was told; the client's input only names
    // the place.
    const korvel_sdk::Input& value = change.value ? change.value : i;
    korvel_sdk::Input parent = i.parent();
    if (parent.isArray(AttrType::Null)) {
        // The array's length is the one recorded with the edit; a negative count means none was
        // recorded and the live array is asked. With 5 recorded and 3 in core, two elements are
        // appended, so the path of element 4 can be resolved below.
        const uint64_t elements =
            change.parentElements >= 0 ? uint64_t(change.parentElements) : parent.inputCount();
        if (korvel_sdk::Input p = coreInput(core, parent, true)) {
            while (p.inputCount() < elements) {
                // A failed append must end the loop, or the count would never reach the goal.
                if (!p.appendElement()) break;
            }
        }
    }
    korvel_sdk::Input target = coreInput(core, i, true);
    if (!target) return;
    target.disableOutput(i.outputDisabled());
    // The output's disabled state has been carried over by now, even when differing types keep the
    // value itself from being written.
    if (value.type() != target.type()) return;
    classify(target.node(), target, change.node);
    if (value.isNode()) {
        // The value refers to a node of the client's scene, so its counterpart is stored instead,
        // created if need be. An empty reference gives an empty counterpart, which clears the
        // target. The referred node is classified as well, since its type can raise flags that the
        // referring node does not.
        korvel_sdk::Node referred = coreNode(core, value.asNode(false), true);
        target.setNode(referred);
        if (referred) classify(referred, target, change.node);
        return;
    }
    markGeometryUsers(core, target.node(), value, target, flags);
    target.set(value);
}

// Only ever raises flags, so the results of a series of edits add up in f. Here n and i are core's
// node and input, with i empty for an added or removed node, while u is the client's node behind
// the edit. Most tests are skipped once their flag is up.
void Engine::classifyChange(const NodeVector& scatterDeps, const NodeVector& scatterSurfaces,
                            korvel_sdk::Scene core, const NodeVector& cameraDeps,
                            const korvel_sdk::Path& cameraPath, korvel_sdk::Node n,
                            korvel_sdk::Input i, korvel_sdk::Node u, hl::korvel::UpdateFlags& f) {
    const hl::String name = i ? i.name() : hl::String();
    const korvel_sdk::Node inputNode = i.node();
    korvel_sdk::Node settings = core.settings(false);

    if (!f.modifiers && n.isTypeOf("modifier")) {
        f.modifiers = true;
        return;
    }
    if (!f.visibility && name == "visibility" && n.isTypeOf("xform")) f.visibility = true;
    if (!f.passes && i.parent().name() == "extraPasses") {
        f.passes = true;
        return;
    }
    if (!f.liveLights) {
        korvel_sdk::Node created = core.settings(true);
        // Compared with the settings node's own input rather than by name, so an input called
        // liveLights elsewhere does not count.
        if (i && i == created.input("liveLights")) {
            f.liveLights = true;
            return;
        }
    }

    // Placement of the camera: looked at whatever the byte holds.
    korvel_sdk::Node camera = core.camera();
    PathVector paths;
    bool havePaths = false;
    if (camera && name == "xform" && n.isTypeOf("xform") && camera.indexIn(n) >= 0) {
        f.cameraXform = true;
        // With the camera as the only child, nothing else moves: returning here keeps the geometry
        // and xforms flags down for a plain camera move.
        if (n.children(-1).size() == 1) return;
        paths = n.paths(hl::String(), true);
        havePaths = true;
        for (uint64_t k = 0; k < paths.size(); ++k) {
            korvel_sdk::Node leaf = paths[k].leaf();
            if (leaf == camera) continue;
            // Anything else moved along with the camera is geometry, except an xform leaf on an
            // invisible path. A light beside the camera raises the flag; a hidden empty xform
            // beside it does not, and the change ends below as a camera move alone.
            if (!leaf.isTypeOf("xform") || paths[k].visible()) f.geometry = true;
        }
        if (!f.geometry) return;
    }

    if (!f.camera) {
        if (cameraDeps.contains(inputNode)) {
            f.camera = true;
        } else {
            auto isCameraPart = [&](const korvel_sdk::Node& x) {
                return x == camera || x == camera.input("sensor").asNode(false) ||
                       x == camera.input("lens").asNode(false) ||
                       x == camera.input("region").asNode(false);
            };
            // A change counts for the camera when it touches the camera, its sensor, lens or
            // region, a node on the path to it, the settings' choice of camera or iprScale, or a
            // lens filter.
            f.camera = isCameraPart(n) || isCameraPart(inputNode) || cameraPath.contains(n) ||
                       i == settings.input("camera") ||
                       (n == settings && settings && name == "iprScale") ||
                       n.isTypeOf("lensFilter");
        }
    }

    if (!f.references && n.isTypeOf("reference")) {
        // A different file replaces what the reference brings in, so geometry goes with it. A new
        // placement needs only the xforms flag, and any other input counts as geometry.
        if (nameIs(name, {"dir", "file", "ext"})) {
            f.references = true;
            f.geometry = true;
            return;
        }
        if (name == "xform") {
            f.xforms = true;
            return;
        }
        f.geometry = true;
    }

    if (!f.generators) {
        bool hit;
        if (n.isTypeOf("generator")) {
            // Moving a generator, or a node the scatter depends on, is no hit and is left to the
            // later tests. A node found only among the scatter surfaces is a hit for any input,
            // its xform included.
            hit = name != "xform";
        } else if (scatterDeps.contains(u)) {
            hit = name != "xform";
        } else {
            hit = scatterSurfaces.contains(u);
        }
        if (hit) {
            f.generators = true;
            f.geometry = true;
        }
    }

    korvel_sdk::Node world = core.world(false);
    if (!f.materials) {
        // The world must exist before it is compared, so that an empty n cannot match an empty
        // world. A change to the world raises both the materials and the environment flag.
        if (world && n == world) {
            f.materials = true;
        } else if (nameIs(name, {"defaultMaterial", "overrideMaterial"}) ||
                   (n.isTypeOf(materialSideTypes()) && !n.isTypeOf("reference"))) {
            f.materials = true;
        }
    }

    if (!f.environment) {
        korvel_sdk::Node environment = core.environment();
        f.environment = n == environment || inputNode == environment || (world && n == world) ||
                        i == settings.input("environment");
    }

    if (!f.groundPlane) {
        korvel_sdk::Node ground = core.groundPlane();
        f.groundPlane = (ground && n == ground) || name == "groundPlane";
    }

    if (!f.materialAssignment) {
        if (n.isTypeOf("refMaterial") && nameIs(name, {"node", "dir", "file", "ext"})) {
            f.materialAssignment = true;
        } else {
            // Choosing another material is an assignment, while editing a material's inputs is
            // not, apart from the two quickMaterial inputs tested next.
            f.materialAssignment =
                nameIs(name, {"material", "defaultMaterial", "overrideMaterial"});
            if (n.isTypeOf("quickMaterial") && nameIs(name, {"type", "archGlassFilmWeight"})) {
                f.materialAssignment = true;
            }
        }
    }

    if (!f.xforms && n.isTypeOf("xform") && name == "xform") f.xforms = true;

    if (!f.geometry) {
        if (n.isTypeOf("xform")) {
            // The paths gathered for the camera are reused when there are any. An xform on no path
            // at all raises no geometry.
            if (!havePaths || paths.size() == 0) paths = n.paths(hl::String(), true);
            if (paths.size() > 0) {
                // An xform whose single path ends in a camera carries nothing to rebuild. With two
                // paths, one to the camera and one to a mesh, the flag is raised.
                if (!(paths.size() == 1 && paths[0].leaf().isTypeOf("camera"))) f.geometry = true;
                // An edit to an entry of an xform's children can attach the sun to the scene or
                // change where it hangs, so the leaves are searched for it.
                if (i.isArrayElement(AttrType::Null) && i.parent().name() == "children" && !f.sun) {
                    korvel_sdk::Node sun = core.sun();
                    for (uint64_t k = 0; k < paths.size() && sun; ++k) {
                        if (paths[k].leaf() == sun) f.sun = true;
                    }
                }
            }
        } else if (n.isTypeOf("solarContext")) {
            f.sun = true;
        } else if (n.isTypeOf(hl::StringVector{"geometry", "modifier", "renderFlags",
                                               "displacementMap"})) {
            // The other subdivision levels in the settings reach the geometry flag through
            // markGeometryUsers.
            f.geometry = true;
        } else if (n.isTypeOf("settings") && nameIs(name, {"maxSubdivLevel", "displacement"})) {
            f.geometry = true;
        }
    }

    if (!f.lights) f.lights = n.isTypeOf("light");

    if (!f.sun) {
        if (n.isTypeOf("settings") && name == "sun") {
            f.sun = true;
        } else if (korvel_sdk::Node solar = core.solarContext()) {
            // The sun follows from the solar context and from the direction, date and location
            // nodes it refers to, so an edit to an input of any of these counts.
            f.sun = inputNode == solar || inputNode == solar.input("direction").asNode(false) ||
                    inputNode == solar.input("dateTime").asNode(false) ||
                    inputNode == solar.input("location").asNode(false);
        }
    }
}

}  // namespace hl::korvel_sdk::impl
