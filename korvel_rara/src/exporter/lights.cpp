/*
 * Builds engine lights from host lights and keeps them in step with later changes. exportLight
 * drops the engine node mapped to a light, picks the engine type, converts the values to scene
 * units and then adds connections, parents and an emitter material. A spot light linked to an IES
 * node takes its own route there, and updateLight sends it back through the same rebuild when that
 * link changes. Other broken connections are handled by clearing the matching engine input. The
 * map from host handles to engine nodes is the shared state, so removal has to come before
 * creation.
 */
#include <algorithm>

#include "exporter/exporter.h"
#include "exporter/plug_inputs.h"
#include "hl/log.h"
#include "korvel_sdk/path.h"
#include "node_info.h"
#include "rara/MFnDependencyNode.h"
#include "util/graph_lookups.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using Rgba = hl::math::RgbaT<double>;

namespace {

constexpr double kRadToDeg = 57.29577951308232;

/// Puts the full-export flag back on every way out.
struct SavedFlag {
    // The initialiser list stores the old value before the body clears the flag. A flag that was
    // true reads false for the object's lifetime and true again afterwards.
    explicit SavedFlag(bool& flag) : flag(flag), saved(flag) { flag = false; }
    ~SavedFlag() { flag = saved; }
    bool& flag;
    bool saved;
};

enum class LightKind { Photometric, Area, Point, Spot, Directional, None };

// The first match wins, so the order matters: the photometric and area tests come before the
// host's built-in types, and a mesh light is ruled out before the directional test can claim it.
LightKind lightKind(const MObjectHandle& light) {
    const MObject& object = light.object();
    if (isPhotometricLight(light)) return LightKind::Photometric;
    if (isAreaLight(light)) return LightKind::Area;
    if (object.hasFn(MFn::kPointLight)) return LightKind::Point;
    if (object.hasFn(MFn::kSpotLight)) return LightKind::Spot;
    if (isArnoldMeshLight(light)) return LightKind::None;
    if (object.hasFn(MFn::kDirectionalLight)) return LightKind::Directional;
    return LightKind::None;
}

// None yields a null pointer, which exportLight takes as "nothing to build". Without a default
// case, compilers can warn when a new kind has no engine type.
const char* engineLightType(LightKind kind) {
    switch (kind) {
        case LightKind::Photometric: return "iesLight";
        case LightKind::Area: return "areaLight";
        case LightKind::Point: return "pointLight";
        case LightKind::Spot: return "spotLight";
        case LightKind::Directional: return "directionalLight";
        case LightKind::None: break;
    }
    return nullptr;
}

/// The engine inputs of the light from its Rara attributes; k scales Rara's intensity to the
/// scene's units.
void setLightInputs(Node light, MFnDependencyNode& fn, LightKind kind, double k) {
    const double intensity = getValue(fn, "intensity", 1.0);
    const double multiplier = getValue(fn, "korvelMultiplier", 1.0);
    light["color"].setRgba(getColorValue(fn, "color", Rgba(1, 1, 1, 1)));
    // A photometric light carries its strength in multiplier alone, so it returns before the
    // intensity, shape and output inputs that the other kinds get.
    if (kind == LightKind::Photometric) {
        light.setPath(getStringAttr(fn, "aiFilename", ""));
        light["multiplier"].setReal(intensity * k);
        return;
    }
    light["multiplier"].setReal(multiplier);
    switch (kind) {
        case LightKind::Area:
            // With a scene scale of 0.01 on each axis k is 0.01, so an intensity of 1 becomes 1
            // here and 4 for a point light.
            light["intensity"].setReal(intensity * k * 100.0);
            light["sizeX"].setReal(2.0);
            light["sizeY"].setReal(2.0);
            light["shape"].setString(getStringAttr(fn, "korvelShape", "rectangle"));
            // Negative values are raised to 0 before the unsigned cast; -1 would otherwise turn
            // into 2^64 - 1 sides.
            light["sides"].setUInt(uint64_t(std::max(getValue(fn, "korvelSides", 4), 0)));
            break;
        case LightKind::Point: light["intensity"].setReal(intensity * k * 400.0); break;
        case LightKind::Spot:
            light["intensity"].setReal(intensity * k * 100.0);
            // The host's angles are in radians and the engine input takes degrees: 0.785398
            // becomes 45.
            light["aperture"].setReal(getValue(fn, "coneAngle", 0.0) * kRadToDeg);
            light["penumbra"].setReal(getValue(fn, "penumbraAngle", 0.0) * kRadToDeg);
            light["radius"].setReal(getValue(fn, "korvelRadius", 0.0));
            break;
        case LightKind::Directional:
            // A directional light is the one kind whose intensity ignores k, so the scene scale
            // does not change it.
            light["intensity"].setReal(intensity);
            light["size"].setReal(getValue(fn, "korvelSize", 1.0));
            break;
        default: break;
    }
    if (kind != LightKind::Point)
        light["output"].setString(getStringAttr(fn, "korvelOutput", "absolute"));
}

}  // namespace

// Returns true only if a node really left the scene. The map entry is erased before the identity
// check, so a stale entry is gone even when the result is false.
bool Exporter::removeMappedNode(const MObjectHandle& handle) {
    if (!handle.isValid()) return false;
    const Node node = lookupNode(handle);
    if (!node) return false;
    handleNodes.erase(handle);
    // An entry can outlive its node (an unlinked IES node still names the light's old one), and
    // the scene removes by name, which may be another node's by now.
    if (scene.findNode(node.name()).impl() != node.impl()) return false;
    // Records the name under the handle while the node still exists, so that a deletion undone
    // later can be matched to it.
    removedNodes.set(handle, node.name());
    scene.removeNode(node);
    return true;
}

MStatus Exporter::exportLight(const MObjectHandle& node) {
    if (!node.isValid()) return MStatus(MS::kInvalidParameter);
    if (isIntermediateObject(node)) return MStatus(MS::kSuccess);

    const hl::korvel_sdk::Vec3 s = scene.scale();
    const double sum = s[0] + s[1] + s[2];
    // This is the square of the mean axis scale, times 100. A scale of (1, 1, 1) gives 9 * 100 / 9
    // = 100, and 0.01 on each axis gives 0.01.
    const double k = sum * sum * 100.0 / 9.0;
    const MObjectHandle ies = getIesLightNode(node);

    // The light's node is built anew on every export, also during a full one.
    removeMappedNode(node);
    // With no IES node linked the handle is invalid and nothing happens. If it was mapped to the
    // node just removed, the identity check in removeMappedNode stops a second removal by name.
    removeMappedNode(ies);

    if (ies.isValid()) {
        Node light = createNode(node, "iesLight");
        allDagPaths(*this, node);
        // The IES node's handle leads to the light's engine node too, so a later attribute change
        // on the IES node finds the light through lookupNode.
        mapHandle(ies, light);
        copyNodeInputs(ies, light);
        return MStatus(MS::kSuccess);
    }

    const LightKind kind = lightKind(node);
    const char* type = engineLightType(kind);
    // Unsupported kinds count as success, so they do not make an export fail. Any node mapped
    // earlier has already been removed above.
    if (!type) return MStatus(MS::kSuccess);
    Node light = createNode(node, type);
    if (!light) return MStatus(MS::kSuccess);
    MFnDependencyNode fn(node.object());
    setLightInputs(light, fn, kind, k);

    if (kind != LightKind::Directional && fn.hasAttribute("color"))
        connectPlug(fn.findPlug("color", true), light["color"]);
    if (kind == LightKind::Photometric) {
        if (getValue(fn, "aiUseColorTemperature", false)) {
            const hl::String name = light.name() + "_temp";
            // The temperature node has no map entry, so removing the light does not go through it.
            // Looking it up by name first reuses the one from an earlier export; a light "spot"
            // would use "spot_temp".
            Node temperature = findNode(name);
            if (!temperature) temperature = scene.createNode("temperature", name, "");
            temperature["value"].setReal(double(getValue(fn, "aiColorTemperature", 6503)));
            connectInput(light["color"], temperature.output("outColor"));
        } else {
            light["color"].disconnect();
        }
    }

    // Has to run before the emitter step, which walks the light's paths in the engine scene and
    // needs its parents in place.
    const MStatus parents = allDagPaths(*this, node);
    if ((kind == LightKind::Area || kind == LightKind::Spot) && parents == MS::kSuccess &&
        fn.hasAttribute("korvelEmitter")) {
        const MObjectHandle emitterNode = getConnectedNode(fn, "korvelEmitter");
        if (emitterNode.isValid()) {
            const Node emitter = lookupNode(emitterNode);
            if (!emitter) {
                hl::logWarning("Failed to find emitter '%s'.",
                               MFnDependencyNode(emitterNode.object()).name().asUTF8());
            } else {
                // The material goes on the parent in each path, not on the light itself, so a
                // light placed under two xforms sets it on both. The emitter has to be exported
                // already; otherwise only the warning above is given.
                for (const hl::korvel_sdk::Path& path : scene.pathsTo(light, true)) {
                    Node parent = path.parent(0);
                    if (parent) parent["material"] = emitter;
                }
            }
        }
    }
    return MStatus(MS::kSuccess);
}

MStatus Exporter::exportLiveLights() {
    // The object needs a name: an unnamed temporary would restore the flag at the end of this
    // statement. It is destroyed after the return value is computed, so ensureSettings still sees
    // the flag cleared.
    const SavedFlag cleared(fullExport);
    for (MItDependencyNodes it; !it.isDone(); it.next()) {
        const MObjectHandle node(it.thisNode());
        // Most nodes are the host's own: skip them before building their info.
        if (!isKorvelNode(node)) continue;
        nodes::NodeInfo info;
        if (!getNodeInfo(node, info) || info.shortName != MString("liveLights")) continue;
        const MStatus status = exportKorvelNode(node);
        // The first failure ends the scan, leaving later live lights and the settings untouched.
        if (status == MS::kSuccess) continue;
        hl::logError("Failed to export node: %s", MFnDependencyNode(node.object()).name().asUTF8());
        status.pAPIerror(__FILE__, __LINE__);
        return MStatus(MS::kFailure);
    }
    return ensureSettings();
}

namespace {

/// The node part of a plug name: the text before its first dot.
hl::String nodePart(const hl::String& plugName) {
    // "spot1.color" gives "spot1", and a name without a dot is returned whole.
    const int dot = plugName.find('.');
    return dot < 0 ? plugName : plugName.left(uint64_t(dot));
}

/// Points a node input at no node; connects any other input to no output.
void clearInput(hl::korvel_sdk::Input input) {
    // Assigning a Node writes through to the engine input, as the emitter assignment in
    // exportLight does, so taking the Input by value is enough.
    if (input.isNode())
        input = Node();
    else
        input.disconnect();
}

}  // namespace

// Returns the spot light's handle whichever end it is on, or an invalid handle if the change is no
// such link. "spot1.korvelIesLight" paired with "ies1.message" matches in either order.
MObjectHandle iesLinkedSpotLight(const PlugChange& change) {
    // the host reports a connection to both ends, in no promised order
    const auto linked = [](const MObjectHandle& light, const hl::String& lightPlug,
                           const hl::String& otherPlug) {
        return isSpotLight(light) && lightPlug.endsWith(".korvelIesLight") &&
               otherPlug.endsWith(".message");
    };
    if (linked(change.node, change.plugName, change.otherPlugName)) return change.node;
    if (linked(change.otherNode, change.otherPlugName, change.plugName)) return change.otherNode;
    return MObjectHandle();
}

// Handles a connection that was taken apart. Both ends must be named; the engine nodes are looked
// up by the node part of each plug name rather than through the handle map.
MStatus Exporter::updateLight(const PlugChange& change) {
    if (!change.node.isValid() || !change.otherNode.isValid() || change.plugName.isEmpty() ||
        change.otherPlugName.isEmpty())
        return MStatus(MS::kFailure);
    const Node a = findNode(nodePart(change.plugName));
    const Node b = findNode(nodePart(change.otherPlugName));

    const MObjectHandle spot = iesLinkedSpotLight(change);
    // Comes before the test of a and b because an IES node's inputs are copied into the light, so
    // the engine may hold no node under its name. exportLight then chooses the engine type afresh.
    if (spot.isValid()) return exportLight(spot);
    if (!a || !b) return MStatus(MS::kFailure);

    hl::korvel_sdk::Input input = findInputForPlug(a, change.plugName);
    if (!input) input = findInputForPlug(b, change.otherPlugName);
    if (input) {
        clearInput(input);
        return MStatus(MS::kSuccess);
    }
    // No engine input matched the plug, so a camera at either end is exported again as a whole.
    for (const MObjectHandle& end : {change.node, change.otherNode}) {
        if (end.object().hasFn(MFn::kCamera)) return exportCamera(end);
    }

    // A texture unplugged from a lambert-family colour leaves the material's colour input.
    const struct {
        const MObjectHandle& handle;
        const Node& engine;
        const hl::String& plug;
    } ends[] = {{change.node, a, change.plugName}, {change.otherNode, b, change.otherPlugName}};
    for (const auto& end : ends) {
        if (!hasLambertAttributes(end.handle) || !end.plug.endsWith(".color")) continue;
        // Only the first of these inputs that the material has is cleared: one with both
        // "reflectance" and "color" loses the connection on "reflectance" and keeps "color" as it
        // is.
        for (const char* name : {"reflectance", "transmittance", "color"}) {
            if (!end.engine.hasInput(name)) continue;
            clearInput(end.engine.input(name));
            break;
        }
        break;
    }
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
