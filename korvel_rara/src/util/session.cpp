/*
 * Drives Rara through script commands built as text, and handles the files around an export: the
 * scene path, the output file and the start of the Korvel GUI. RaraProgress holds no state and
 * forwards to the free progress functions, which act on Rara's one main bar, so begin comes first,
 * then update and cancelled, and end last. The path functions build on each other: the scene path
 * feeds the automatic output name and the dialog's proposal, and the install folder leads to the
 * GUI program. Status and message texts pass through melQuoted before they enter a command.
 */
#include "util/session.h"

#include <cmath>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"
#include "rara/M3dView.h"
#include "rara/MGlobal.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

namespace {

MString toM(const hl::String& text) { return MString(text.buf()); }

bool run(const hl::String& command) {
    return MGlobal::executeCommand(toM(command), false, false) == MS::kSuccess;
}

// The maximum of 100 makes the bar count in percent, which progressUpdate relies on. The status
// flag is left out when there is no text.
hl::String beginCommand(const MString& status, bool interruptible) {
    hl::String command("progressBar -e -beginProgress");
    command += " -isInterruptable ";
    command += interruptible ? "true" : "false";
    if (status.length() > 0) command += hl::String(" -status ") + melQuoted(status.asUTF8());
    command += " -max 100 $gMainProgressBar";
    return command;
}

const char* kProgressZero = "progressBar -e -progress 0 $gMainProgressBar";
const char* kProgressEnd = "progressBar -e -endProgress $gMainProgressBar";
const char* kIsCancelled = "progressBar -q -isCancelled $gMainProgressBar";

}  // namespace

bool RaraProgress::begin(const MString& status, bool interruptible) {
    return progressBegin(status, interruptible);
}
bool RaraProgress::update(double percent, const MString& status) {
    return progressUpdate(percent, status);
}
bool RaraProgress::cancelled() { return progressCancelled(); }
bool RaraProgress::end() { return progressEnd(); }

bool progressBegin(const MString& status, bool interruptible) {
    if (!isInteractive()) return true;
    const hl::String begin = beginCommand(status, interruptible);
    bool ok = run(begin);
    // The command stands left of ok, so it runs even after an earlier failure; with the operands
    // swapped, one failure would skip the rest.
    ok = run(kProgressZero) && ok;
    // Rara keeps the cancel of the previous run: start the bar again so this one is not
    // cancelled from the outset.
    if (progressCancelled()) {
        ok = run(kProgressEnd) && ok;
        ok = run(begin) && ok;
        ok = run(kProgressZero) && ok;
    }
    return ok;
}

// A failed query counts as not cancelled, so a script error does not stop the operation.
bool progressCancelled() {
    if (!isInteractive()) return false;
    int cancelled = 0;
    return MGlobal::executeCommand(kIsCancelled, cancelled, false, false) == MS::kSuccess &&
           cancelled != 0;
}

bool progressUpdate(double percent, const MString& status) {
    if (!isInteractive()) return true;
    int cancelled = 0;
    if (!MGlobal::executeCommand(kIsCancelled, cancelled, false, false)) return false;
    // After a cancel the bar is not touched, and that is no failure; callers learn of the cancel
    // from progressCancelled.
    if (cancelled != 0) return true;
    hl::String command("progressBar -e -progress ");
    // Rounds to the nearest whole percent: 41.4 gives 41 and 41.5 gives 42.
    command += hl::String(static_cast<int64_t>(std::floor(percent + 0.5)));
    if (status.length() > 0) command += hl::String(" -status ") + melQuoted(status.asUTF8());
    command += " $gMainProgressBar";
    return run(command);
}

bool progressEnd() {
    if (!isInteractive()) return true;
    return run(kProgressEnd);
}

// Works in one pass over the input, so the backslashes it adds are not escaped again: a\b becomes
// "a\\b", quotes included. Reading stops at the first NUL.
hl::String melQuoted(const hl::String& text) {
    hl::String out("\"");
    for (const char* c = text.buf(); *c; ++c) {
        switch (*c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += *c;
        }
    }
    out += '"';
    return out;
}

void showErrorBox(const hl::String& message) {
    if (isInteractive()) run(hl::String("korvelErrorBox ") + melQuoted(message) + ";\n");
    // The message goes in as an argument and not as the format, so a percent sign in it is printed
    // as it is.
    hl::logError("%s", message.buf());
}

hl::Path sceneFilePath() {
    MString name;
    if (!MGlobal::executeCommand("file -q -sn", name, false, false)) return hl::Path();
    return hl::Path(hl::String(name.asUTF8()), true);
}

hl::Path autoOutputPath() {
    const hl::Path scene = sceneFilePath();
    // A scene that has a name but is no file on disk is treated like an unsaved one. For
    // /work/shot1.scn on disk the result is /work/shot1.ksx.
    if (!scene.isEmpty() && hl::fs::isFile(scene.input())) {
        const hl::String name = hl::Path::changeExt(scene.file(true), ".ksx");
        return hl::Path(hl::Path::join(scene.dir(), name), true);
    }
    hl::logWarning(
        "'auto' output path requested, but Rara returns an empty string as the current file "
        "path, so we are writing to the user dir.");
    return hl::Path(hl::Path::join(hl::fs::korvelOutputDir(true), "untitled.ksx"), true);
}

hl::Path chooseOutputFile(const hl::String& proposed) {
    const hl::StringVector extensions{".ksx", ".ksa", ".ksz"};
    hl::String proposal = proposed;
    // The caller's proposal comes first, then the scene file with its extension changed, then the
    // current folder.
    if (proposal.isEmpty()) {
        const hl::Path scene = sceneFilePath();
        if (!scene.isEmpty() && hl::fs::isFile(scene.input())) {
            proposal = hl::Path::changeExt(hl::Path::canonical(scene.input()), ".ksx");
        } else {
            hl::fs::getCurrentDir(proposal);
        }
    }
    const hl::String chosen =
        hl::fs::saveFile("Choose Output File", proposal, "Korvel Files", extensions);
    if (chosen.isEmpty()) return hl::Path();
    const hl::String dir = hl::Path::dir(chosen, false);
    // A failure here is only logged; the chosen path is still returned, so the later write has to
    // handle a missing folder.
    if (!hl::fs::mkDir(dir)) hl::logWarning("Failed to create output directory: %s.", dir.buf());
    return hl::Path(chosen, true);
}

hl::Path korvelInstallDir() {
    const MString dir = MCommonSystemUtils::getEnv("KORVEL_DIR");
    return hl::Path(hl::String(dir.asUTF8()), true);
}

hl::Path guiPath() {
    const hl::Path dir = korvelInstallDir();
    // Without this check the join below would start from an empty folder.
    if (dir.isEmpty()) return hl::Path();
    return hl::Path(hl::Path::join(hl::Path::canonical(dir.input()), "korvel_gui"), true);
}

bool launchGui(const hl::String& sceneFile) {
    const hl::Path program = guiPath();
    if (program.isEmpty() || !hl::fs::isRegularFile(program.input())) {
        showErrorBox(hl::String::format("Unable to find Korvel application: %s",
                                        hl::Path::normalize(program.input()).buf()));
        return false;
    }
    const hl::String programPath = hl::Path::canonical(program.input());
    const hl::String scenePath = hl::Path::canonical(sceneFile);
    // An argument vector is never split, so the scene path goes without quotes; the log shows
    // the command line as a shell would take it.
    const hl::StringVector args{hl::String("-i:") + scenePath, "-rw", "-r", "-ns"};
    // This text is for the log only; the program receives args.
    const hl::String shown =
        hl::String("-i:") + hl::Path::quote(scenePath) + hl::String(" -rw -r -ns");
    hl::logInfo("Opening in Korvel using cmdline: %s %s", programPath.buf(), shown.buf());
    if (hl::os::execV(programPath, args, false, hl::os::env()) != 0) {
        showErrorBox(hl::String::format("Failed to open Korvel application: %s",
                                        hl::os::currentErrorMessage().buf()));
        return false;
    }
    return true;
}

// False means either that the setting is off or that the query failed.
bool cmQueryBool(const hl::String& flag) {
    int value = 0;
    return MGlobal::executeCommand(toM(hl::String("colorManagementPrefs -query ") + flag), value,
                                   false, false) == MS::kSuccess &&
           value == 1;
}

hl::String cmQueryString(const hl::String& flag) {
    MStringArray values;
    if (!MGlobal::executeCommand(toM(hl::String("colorManagementPrefs -query ") + flag), values,
                                 false, false) ||
        values.length() == 0)
        return hl::String();
    return hl::String(values[0].asUTF8()).trim(true, true);
}

ColorManagementPrefs colorManagementPrefs() {
    ColorManagementPrefs prefs;
    prefs.cmEnabled = cmQueryBool("-cmEnabled");
    // Passing false only asks for the path and leaves the configuration in use unchanged.
    prefs.configFilePath = cmConfigFilePath(false);
    prefs.cmConfigFileEnabled = cmQueryBool("-cmConfigFileEnabled");
    prefs.outputTransformEnabled = cmQueryBool("-outputTransformEnabled");
    prefs.renderingSpaceName = cmQueryString("-renderingSpaceName");
    prefs.displayName = cmQueryString("-displayName");
    prefs.viewName = cmQueryString("-viewName");
    return prefs;
}

}  // namespace hl::korvel_rara
