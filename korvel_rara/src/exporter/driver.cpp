/*
 * Runs a full export from start to end and supplies what the engine scene needs besides the DAG
 * objects. exportScene translates the korvel nodes first, then the DAG, then live lights and
 * environment, with each phase depending on the success of the one before; colour management runs
 * in any case. The fullExport flag is set for the whole run and tells exportKorvelNode to leave
 * nodes made earlier in the run alone. ensureSettings and exportEnvironment fill gaps and keep
 * what the scene already defines.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "hl/time.h"
#include "korvel_sdk/path.h"
#include "node_info.h"
#include "rara/MFnDependencyNode.h"
#include "util/graph_lookups.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;

namespace {

/// Clears the full-export flag on every way out of the export.
struct FullExportFlag {
    // Holds a reference to the exporter's own flag, so the flag must outlive this object.
    explicit FullExportFlag(bool& flag) : flag(flag) { flag = true; }
    ~FullExportFlag() { flag = false; }
    bool& flag;
};

}  // namespace

MStatus Exporter::exportScene(RaraProgress* progress) {
    const FullExportFlag running(fullExport);
    const hl::korvel_sdk::Scene::EventScope events(scene);
    const hl::sys::Time timer = hl::sys::Time::now();
    hl::logInfo("Exporting model...");
    RaraProgress own;
    // Just a progress bar begun here is ended here; one passed in stays under the caller's
    // control.
    const bool ownProgress = progress == nullptr;
    if (ownProgress) {
        own.begin(MString(""), true);
        progress = &own;
    }

    MStatus status = exportAllNodes();
    if (status.error()) status.pAPIerror(__FILE__, __LINE__);
    if (status == MS::kSuccess) {
        // A cancelled walk returns failure, so live lights and environment are skipped as after an
        // error.
        status = exportDag(progress);
        if (status.error()) status.pAPIerror(__FILE__, __LINE__);
    }
    if (status == MS::kSuccess) {
        // The live lights' own status does not stop the export.
        exportLiveLights();
        status = exportEnvironment(true);
        if (status.error()) status.pAPIerror(__FILE__, __LINE__);
    }
    exportColorManagement();

    if (ownProgress) {
        if (own.cancelled()) hl::logInfo("Export cancelled.");
        own.end();
    }
    hl::logInfo("Export time: %s", timer.elapsedToString().buf());
    return status;
}

// Stops at the first korvel node that fails, and then no settings node is ensured either. Nodes of
// other kinds are passed over.
MStatus Exporter::exportAllNodes() {
    for (MItDependencyNodes it; !it.isDone(); it.next()) {
        const MObjectHandle node(it.thisNode());
        if (!isKorvelNode(node)) continue;
        const MStatus status = exportKorvelNode(node);
        if (status == MS::kSuccess) continue;
        hl::logError("Failed to export node: %s", MFnDependencyNode(node.object()).name().asUTF8());
        if (status.error()) status.pAPIerror(__FILE__, __LINE__);
        return MStatus(MS::kFailure);
    }
    return ensureSettings();
}

MStatus Exporter::exportKorvelNode(const MObjectHandle& node) {
    if (!node.isValid()) return MStatus(MS::kFailure);
    MFnDependencyNode fn(node.object());
    const MString typeName = fn.typeName();
    hl::String engineType;
    // Both the node info and an engine type name are required before anything is created, so an
    // unknown type leaves no half-made node behind.
    if (!nodes::findNodeInfo(nodes::nodeInfos(), typeName) ||
        !engineTypeName(hl::String(typeName.asUTF8()), engineType)) {
        hl::logError("Failed to find Korvel node info for '%s' of type '%s'.", fn.name().asUTF8(),
                     typeName.asUTF8());
        return MStatus(MS::kFailure);
    }
    // A node may be mapped already, for example because a connection asked for it earlier. A full
    // export then keeps it, while an update outside one copies its inputs again.
    Node engine = lookupNode(node);
    if (!engine) {
        engine = createNode(node, engineType);
    } else if (fullExport) {
        return MStatus(MS::kSuccess);
    }
    return copyNodeInputs(node, engine);
}

MStatus Exporter::ensureSettings() {
    // "korvelSettings" takes precedence over "settings" when both exist. Just a newly created node
    // gets its navigation mode set.
    Node settings = scene.findNode("korvelSettings");
    if (!settings) settings = scene.findNode("settings");
    if (!settings) {
        hl::logInfo("No settings node found in scene, creating one.");
        settings = scene.createNode("settings", "", "");
        settings["iprNavigation"] = "rara";
    }
    scene.state(true)["settings"] = settings;
    return MStatus(MS::kSuccess);
}

namespace {

/// Whether a visible geometry path ends in a light or carries an emitter material.
bool hasEmitter(hl::korvel_sdk::Scene scene) {
    // Hidden paths do not count. A light at the end of a visible path is enough whatever its
    // material, and other geometry needs an emitter material.
    for (const hl::korvel_sdk::Path& path : scene.paths("geometry")) {
        if (!path.visible()) continue;
        if (path.leaf().isTypeOf("light")) return true;
        const Node material = path.material();
        if (material && material.isTypeOf("emitter")) return true;
    }
    return false;
}

}  // namespace

MStatus Exporter::exportEnvironment(bool logging) {
    Node beauty = scene.findNode("korvelBeautyPass");
    Node dome = scene.findNode("korvelColorDome");
    Node settings = scene.settings(true);

    // Each of the three settings is written just when it is empty, so a beauty pass, environment
    // or default material chosen by the user is kept.
    if (!settings["beautyPass"].asNode(false)) {
        if (!beauty) beauty = scene.createNode("beautyPass", "", "");
        settings["beautyPass"] = beauty;
    }
    // The test reads the geometry paths already in the scene, so it has to come after the DAG and
    // light exports; run earlier, it would find no emitters and add a dome.
    if (!settings["environment"].asNode(false) && !hasEmitter(scene)) {
        if (logging) hl::logInfo("No active emitters found in the scene, rendering with colorDome.");
        if (!dome) {
            if (logging) hl::logInfo("No colorDome node found in the scene, creating one.");
            dome = scene.createNode("colorDome", "", "");
        }
        settings["environment"] = dome;
    }
    if (!settings["defaultMaterial"].asNode(false)) {
        // Without a node of this name the default material simply stays empty.
        const Node lambert = scene.findNode("lambert1");
        if (lambert) settings["defaultMaterial"] = lambert;
    }
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
