#include "korvelcmd/korvel_command.h"

#include "exporter/exporter.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/scene.h"
#include "korvelcmd/korvel_command_flags.h"
#include "rara/MGlobal.h"
#include "util/session.h"

namespace hl::korvel_rara {

namespace {

MStatus openSceneInGui(const KorvelCommandFlags& flags) {
    hl::String path;
    if (!resolveOutputPath("auto", path)) {
        showErrorBox("Failed to generate output path.");
        return MS::kFailure;
    }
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
    KorvelCommandFlags& flags = korvelCommandFlags();
    const MStatus parsed = parseKorvelFlags(syntax(), args, flags);
    if (parsed.error()) return parsed;

    if (flags.htmlHelp) {
        hl::korvel_sdk::Scene scene;
        hl::String error;
        if (!scene.showHtmlHelp(error, "auto")) {
            hl::logError("%s", error.buf());
            return MS::kFailure;
        }
        return MS::kSuccess;
    }
    if (flags.renderInGui) return openSceneInGui(flags);

    const bool renders = flags.iprChangeRegion || flags.iprStart || flags.iprPause ||
                         flags.iprResume || flags.iprRefresh || flags.iprQuit || flags.render;
    if (renders) {
        // The shared renderer that file renders and IPR run on is not part of this build.
        hl::logError("Rendering from Rara is not available in this build.");
        return MS::kFailure;
    }
    return MS::kSuccess;
}

MStatus KorvelCommand::registerCommand(MFnPlugin& plugin) {
    const MStatus status = plugin.registerCommand("korvel", &creator, &newSyntax);
    if (status.error()) status.perror("registerKorvelCommand");
    return status;
}

MStatus KorvelCommand::deregisterCommand(MFnPlugin& plugin) {
    const MStatus status = plugin.deregisterCommand("korvel");
    if (status.error()) status.perror("deregisterKorvelCommand");
    return status;
}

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
    if (batch && name.contains('_')) name = name.toLast('_').trimCharsEnd("_");
    if (name.endsWith(".ma")) name = name.left(name.len() - 3);
    return name;
}

}  // namespace hl::korvel_rara
