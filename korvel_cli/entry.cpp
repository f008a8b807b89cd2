/*
 * Picks one mode from the command line and returns its exit code. The order of the tests is the
 * precedence: a mode that is asked for returns at once, so switches tested further down have no
 * effect. The version answer comes before the options are declared, the rest after. What is left
 * at the end needs a scene file, whose path is checked for being a folder, for its extension and
 * for existence before a query or the render starts.
 */
#include "korvel_cli/entry.h"

#include <cstdio>

#include "hl/log.h"
#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel_cli/command_line_checks.h"
#include "korvel_cli/file_hash.h"
#include "korvel_cli/help_generation.h"
#include "korvel_cli/ksi_merge.h"
#include "korvel_cli/options.h"
#include "korvel_cli/render_command.h"
#include "korvel_cli/reports.h"
#include "korvel_cli/scalar_inputs.h"
#include "korvel_cli/scene_queries.h"
#include "korvel_cli/termination.h"
#include "korvel_cli/viewer/backend.h"
#include "korvel_cli/viewer/korvel_em.h"
#include "korvel_cli/viewer/shadebay.h"
#include "korvel_cli/viewer/toolwright.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/preview.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_cli {

namespace {

hl::String engineVersion() { return korvel_sdk::Engine::version().toString(true); }

// Case is ignored, so an extension typed in capitals matches its lower-case entry.
bool supported(korvel_sdk::Scene& scene, const hl::String& ext) {
    const hl::StringVector types = scene.supportedFileTypes();
    for (const hl::String& type : types) {
        if (type.compareNoCase(ext) == 0) return true;
    }
    return false;
}

}  // namespace

int printUsage(const hl::Args& args) {
    const hl::String text =
        args.help("Korvel CLI", "korvel_cli", engineVersion(), "[-i:path] [-o:path]", "", "");
    // Written by length and not as a printf format, so a percent sign in the help text comes out
    // as it is.
    std::fwrite(text.buf(), 1, text.len(), stdout);
    std::fflush(stdout);
    return 0;
}

int runViewer(const hl::Args& args, korvel_gui::Window& app) {
    if (args.have("opengl")) return korvel_gui::runOpenGL(app);
    hl::String error;
    // On failure the check leaves its reason in `error`, which goes both to standard output and to
    // the log.
    if (korvel_sdk::checkGlfwVulkan(error)) return korvel_gui::runVulkan(app);
    std::printf("%s (falling back to OpenGL backend)\n", error.buf());
    hl::logWarning("%s (falling back to OpenGL backend)", error.buf());
    return korvel_gui::runOpenGL(app);
}

int runCommandLine(hl::Args& args) {
    installInterruptHandler();
    installTerminationHandler();

    // Only the version: no option is declared yet. A stray argument is refused as in every
    // other mode, since whatever it was meant to do does not happen.
    if (args.versionReqested()) {
        if (const int code = checkCommandLine(args, isDevMode()); code != 0) return code;
        const hl::String version = engineVersion();
        std::fwrite(version.buf(), 1, version.len(), stdout);
        std::fflush(stdout);
        return 0;
    }

    addOptions(args, isDevMode());

    // This runs ahead of the Vulkan and help answers, so a refused switch value ends the run even
    // when help is asked for.
    if (const int code = checkSwitchValues(args, isDevMode()); code != 0) return code;
    if (args.have("vulkanInfo")) return printVulkanInfo();
    if (args.helpRequested()) return printUsage(args);
    // The two answers above precede this test, so they are still given when the parser has found
    // an error.
    if (!args.ok()) {
        args.report();
        return 1;
    }
    if (const int code = checkCommandLine(args, isDevMode()); code != 0) return code;
    if (args.have("machineInfo")) return printMachineInfo();
    if (args.have("thirdParty")) {
        const hl::String notices = korvel_sdk::Engine::thirdPartyLicenseInfo();
        if (notices.isEmpty()) {
            printErrorBanner("Failed to retrieve embedded license text.");
            return 1;
        }
        std::printf("%s", notices.buf());
        return 0;
    }
    if (args.have("toolwright")) {
        korvel_gui::tw::Toolwright app(&args);
        return runViewer(args, app);
    }
    if (args.have("shadebay")) {
        korvel_gui::sb::Shadebay app(&args);
        return runViewer(args, app);
    }
    if (args.have("korvel-em")) {
        korvel_gui::em::KorvelEM app(&args);
        return runViewer(args, app);
    }
    if (args.have("helpGen")) return generateHelp(args);
    if (args.have("merge")) return mergeKsi(args);
    if (args.have("fileHash")) return printFileHash(args);
    if (args.have("psi")) return listScalarInputs();

    hl::Path input = args.iPath();
    // The preview scene replaces whatever -i named and counts as the input of the queries below.
    // The change stays local: render() receives `args`, not this path.
    if (args.have("benchmark")) input = hl::Path(korvel_sdk::previewPath(), true);

    // A query answers from a scene: without one it fails instead of passing for done.
    for (const char* query : {"listNodes", "queryAttr"}) {
        if (input.isEmpty() && args.have(query)) {
            printErrorBanner(hl::String("--") + query + " needs a scene: -i is missing.");
            return 1;
        }
    }

    // Tested before the extension, so a folder gets this message whatever its name ends in.
    if (!input.isEmpty() && input.isDir()) {
        printErrorBanner("The input is a folder, not a scene or model file: " + input.input());
        return 1;
    }
    korvel_sdk::Scene scene;
    // Only a broken installation or a process out of memory lacks the built-in ones: said why.
    if (!scene.loadDefs("")) {
        printErrorBanner("Failed to load the node definitions.");
        return 1;
    }
    // The extension is judged before existence: a missing file of an unlisted type is reported as
    // unknown, not as not found. An empty input that matches no type means nothing was asked for,
    // so the help is printed and the exit code is 0.
    if (!supported(scene, input.ext(true))) {
        if (input.isEmpty()) return printUsage(args);
        printErrorBanner("We don't know what to do with the input file: " + input.input());
        return 1;
    }
    if (!input.isFile()) {
        printErrorBanner("Input file not found: " + input.input());
        return 1;
    }

    // When both queries are given, the node list is printed and the attribute is not.
    if (args.have("ln")) return listNodes(args, scene);
    if (args.have("qa")) return queryAttributes(args, scene);
    return render(args);
}

}  // namespace hl::korvel_cli
