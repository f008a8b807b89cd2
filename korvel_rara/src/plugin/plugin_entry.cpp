// The module's entry: what Rara calls on load and unload, in the fixed order of registration.

#include "events/scene_events.h"
#include "extensions/extend_rara_nodes.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/path.h"
#include "hl/version.h"
#include "korvel_sdk/engine.h"
#include "korvelcmd/korvel_command.h"
#include "korvelutilcmd/korvel_util_command.h"
#include "node/node_behavior.h"
#include "node/status_check.h"
#include "plugin/log_route.h"
#include "plugin/node_registration.h"
#include "rara/MFnPlugin.h"
#include "rara/MGlobal.h"
#include "renderer/preview_renderer.h"
#include "renderer/renderer.h"
#include "util/session.h"

using namespace hl::korvel_rara;

// The API version the module was built for and an unsigned signature: no signing tool exists
// here and the stand-in host checks none.
RARA_PLUGIN_EXPORT const char MApiVersion[] = "20240200";
RARA_PLUGIN_EXPORT const char ADSK_PLUGIN_SIGNATURE[] = "";

namespace {

constexpr const char* kBehaviorName = "korvelNodeBehavior";

MStatus runMel(const char* command) {
    const MStatus status = MGlobal::executeCommand(command, false, false);
    KORVEL_RARA_REPORT(status);
    return status;
}

/// A load that stops part-way takes down what it registered before the host closes the
/// module: a callback, timer, command or type left behind would run code no longer mapped.
void undoFailedLoad(MFnPlugin& plugin, bool behaviorRegistered, bool utilRegistered) {
    undoNodeTypeRegistration(plugin);
    if (utilRegistered) (void)deregisterKorvelUtilCommand(plugin);  // reports its own failure
    KorvelCommand::undoRegistration(plugin);
    if (behaviorRegistered) KORVEL_RARA_REPORT(plugin.deregisterDragAndDropBehavior(kBehaviorName));
    removeEvents();
    hl::unsubscribeLog(logSubscriptionKey());
}

}  // namespace

RARA_PLUGIN_EXPORT MStatus initializePlugin(MObject object) {
    // Later readers of KORVEL_DIR (the korvel_gui launch) see the canonical folder.
    hl::os::setEnv("KORVEL_DIR", korvelInstallDir().canonical(), true);

    setRaraMainThread();
    hl::subscribeLog(logSubscriptionKey(), &logToRara);
    hl::flushStartupMessages();

    const hl::String version = hl::korvelSdkVersion().toString(true);
    MStatus status;
    MFnPlugin plugin(object, "Harrow Labs", version.buf(), "Any", &status);
    KORVEL_RARA_REPORT(status);
    hl::logInfo("Loading Korvel %s [%s][%s]", version.buf(),
                hl::String::formatTime(hl::korvel_sdk::Engine::buildDate()).buf(),
                plugin.loadPath().asUTF8());

    KORVEL_RARA_REPORT(plugin.setName("Korvel", false));
    KORVEL_RARA_REPORT(registerEvents());
    const MStatus behavior =
        plugin.registerDragAndDropBehavior(kBehaviorName, &NodeBehavior::creator);
    KORVEL_RARA_REPORT(behavior);

    KORVEL_RARA_REPORT(KorvelCommand::registerCommand(plugin));
    status = registerKorvelUtilCommand(plugin);
    if (status.error()) {
        hl::logError("Failed to register internals.");
        status.pAPIerror(__FILE__, __LINE__);
        undoFailedLoad(plugin, !behavior.error(), false);
        return status;
    }

    if (!registerNodeTypes(plugin, status)) {
        hl::logError("Failed to load korvel_sdk nodes.");
        status.pAPIerror(__FILE__, __LINE__);
        undoFailedLoad(plugin, !behavior.error(), true);
        return MS::kFailure;
    }

    status = extendRaraNodes();
    if (status.error()) {
        hl::logError("Failed to extend one or more Rara nodes.");
        status.pAPIerror(__FILE__, __LINE__);
    }
    initRenderer();
    plugin.registerRenderer("Korvel", &PreviewRenderer::creator);

    status = MGlobal::sourceFile("korvel_rara.mel");
    KORVEL_RARA_REPORT(status);
    status = runMel("registerKorvelRara();");
    status = runMel("registerKorvelCommand();");
    if (MGlobal::raraState() == MGlobal::kInteractive) status = runMel("korvelBuildShelf();");

    hl::logInfo("Finished loading Korvel.");
    return status;
}

RARA_PLUGIN_EXPORT MStatus uninitializePlugin(MObject object) {
    MFnPlugin plugin(object, "Unknown", "Unknown", "Any");
    MStatus result = MGlobal::executeCommand("unregisterKorvelCommand();", false, false);
    result = MGlobal::executeCommand("unregisterKorvelRara();", false, false);
    plugin.deregisterRenderer("Korvel");
    shutdownRenderer();

    result = plugin.deregisterDragAndDropBehavior(kBehaviorName);
    KORVEL_RARA_REPORT(result);
    result = KorvelCommand::deregisterCommand(plugin);
    KORVEL_RARA_REPORT(result);
    result = deregisterKorvelUtilCommand(plugin);
    KORVEL_RARA_REPORT(result);

    deregisterNodeTypes(plugin, result);
    hl::unsubscribeLog(logSubscriptionKey());
    removeEvents();
    // Last: the statics that keep them go with the module, and a reload makes its own.
    endRenderer();
    return result;
}
