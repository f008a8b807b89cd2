/*
 * Implements the korvel command and its registration with Rara. doIt parses the arguments into the
 * shared flags, then shows the help, opens the scene in the GUI, or hands over to renderOrIpr for
 * the IPR and file render steps. The flags outlive the call, and the file render reads them again
 * for size and region. Registration also installs a timer that runs between commands, and two
 * variables record what was installed so that undoRegistration can take down just that.
 */
#include "korvelcmd/korvel_command.h"

#include "exporter/exporter.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/scene.h"
#include "korvelcmd/file_render.h"
#include "korvelcmd/ipr_steps.h"
#include "korvelcmd/korvel_command_flags.h"
#include "korvelcmd/render_view_transfer.h"
#include "plugin/log_route.h"
#include "rara/MGlobal.h"
#include "rara/MMessage.h"
#include "util/session.h"

namespace hl::korvel_rara {

namespace {

/// The Render View timer, installed with the command; 0 when adding it failed.
MCallbackId renderViewTimer = 0;
bool commandRegistered = false;

/// Every 0.033 s on Rara's main thread: log lines from engine threads reach Rara's display,
/// and the newest image reaches the Render View.
void onRenderViewTimer(float elapsedTime, float lastTime, void* clientData) {
    flushRaraLog();
    renderViewTick(elapsedTime, lastTime, clientData);
}

/// The IPR and render steps; a region change runs before the first other flag that is set.
MStatus renderOrIpr(const KorvelCommandFlags& flags) {
    // This step does not return, so a region change can be combined with another flag. Of the
    // others only the first one set is carried out: iprPause together with render just pauses.
    // With no flag set the command succeeds without doing anything.
    if (flags.iprChangeRegion) changeIprRegion(flags);
    if (flags.iprStart) {
        startIpr(flags);
        return MS::kSuccess;
    }
    if (flags.iprPause) {
        pauseIpr();
        return MS::kSuccess;
    }
    if (flags.iprResume) return resumeIpr();
    if (flags.iprRefresh) return refreshIpr();
    if (flags.iprQuit) {
        quitIpr();
        return MS::kSuccess;
    }
    if (flags.render) return renderFiles(flags);
    return MS::kSuccess;
}

// Works with an exporter of its own, so the camera and region kept on the shared one for IPR stay
// untouched.
MStatus openSceneInGui(const KorvelCommandFlags& flags) {
    hl::String path;
    if (!resolveOutputPath("auto", path)) {
        showErrorBox("Failed to generate output path.");
        return MS::kFailure;
    }
    // Only the extension changes, "shot.ksx" to "shot.ksa", so the folder check made by
    // resolveOutputPath still holds.
    if (flags.exportKsa) path = hl::Path::changeExt(path, ".ksa");
    Exporter exporter;
    const MStatus status = openInGui(exporter, path.buf());
    if (status.error()) status.pAPIerror(__FILE__, __LINE__);
    return status.error() ? MStatus(MS::kFailure) : MStatus(MS::kSuccess);
}

}  // namespace

void* KorvelCommand::creator() { return new KorvelCommand; }

MSyntax KorvelCommand::newSyntax() { return korvelCommandSyntax(); }

MStatus KorvelCommand::doIt(const MArgList& args) {
    // A reference to the shared flags, not a copy: what is parsed here is what renderToFile and
    // prepareRenderScene read later.
    KorvelCommandFlags& flags = korvelCommandFlags();
    const MStatus parsed = parseKorvelFlags(syntax(), args, flags);
    if (parsed.error()) return parsed;

    if (flags.htmlHelp) {
        // The help needs no exported data, so a new scene serves and the shared one is left alone.
        hl::korvel_sdk::Scene scene;
        hl::String error;
        if (!scene.showHtmlHelp(error, "auto")) {
            hl::logError("%s", error.buf());
            return MS::kFailure;
        }
        return MS::kSuccess;
    }
    if (flags.renderInGui) return openSceneInGui(flags);
    return renderOrIpr(flags);
}

MStatus KorvelCommand::registerCommand(MFnPlugin& plugin) {
    const MStatus registered = plugin.registerCommand("korvel", &creator, &newSyntax);
    if (registered.error()) registered.perror("registerKorvelCommand");
    commandRegistered = !registered.error();
    MStatus status;
    // Added even when the command could not be registered; commandRegistered keeps that outcome.
    // 0.033 s gives about 30 ticks a second.
    renderViewTimer = MTimerMessage::addTimerCallback(0.033f, onRenderViewTimer, nullptr, &status);
    // undoRegistration takes any id other than 0 for an installed timer.
    if (!status) renderViewTimer = 0;
    return status;
}

MStatus KorvelCommand::deregisterCommand(MFnPlugin& plugin) {
    const MStatus deregistered = plugin.deregisterCommand("korvel");
    if (deregistered.error()) deregistered.perror("deregisterKorvelCommand");
    commandRegistered = false;
    // The timer is removed even if the command could not be deregistered, as it would otherwise go
    // on calling into this module.
    const MStatus status = MMessage::removeCallback(renderViewTimer);
    if (status.error()) status.perror("deregisterKorvelCommand (remove timer callback)");
    renderViewTimer = 0;
    return status;
}

// Tests the command and the timer separately, since either may have failed to register, and clears
// each record so that a second call does nothing.
void KorvelCommand::undoRegistration(MFnPlugin& plugin) {
    if (commandRegistered) {
        const MStatus status = plugin.deregisterCommand("korvel");
        if (status.error()) status.pAPIerror(__FILE__, __LINE__);
        commandRegistered = false;
    }
    if (renderViewTimer != 0) {
        const MStatus status = MMessage::removeCallback(renderViewTimer);
        if (status.error()) status.pAPIerror(__FILE__, __LINE__);
        renderViewTimer = 0;
    }
}

// Any word but "auto" is refused and leaves out unchanged. When the folder is missing, out has
// been written already although the answer is false.
bool resolveOutputPath(const MString& which, hl::String& out) {
    if (!(which == "auto")) return false;
    out = autoOutputPath().normalized();
    return hl::fs::isDir(hl::Path(out, false).dir());
}

hl::String renderSceneName(bool batch) {
    MString shortName;
    MGlobal::executeCommand("file -q -sn -shn", shortName, false, false);
    hl::String name = shortName.asUTF8();
    if (name.isEmpty()) return "untitled";
    // Batch cuts from the last underscore on, which takes the extension with it: "shot_010.ma"
    // gives "shot" in batch and "shot_010" otherwise. A name without an underscore, such as
    // "plain.ma", loses only its ".ma", in the next step.
    if (batch && name.contains('_')) name = name.toLast('_').trimCharsEnd("_");
    if (name.endsWith(".ma")) name = name.left(name.len() - 3);
    return name;
}

}  // namespace hl::korvel_rara
