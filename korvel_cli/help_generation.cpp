#include "korvel_cli/help_generation.h"

#include <iostream>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_cli/options.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_cli {

namespace {

// The built-in definitions' page, as the SDK names it in the user folder.
constexpr const char* kBuiltInPageName = "nodehelp.html";

// A failed write never leaves a torn page in place of a good one.
bool savePage(const hl::String& target, const hl::String& page) {
    return hl::fs::replaceFile(target, page.buf(), page.len(), nullptr);
}

}  // namespace

int generateHelp(const hl::Args& args) {
    const hl::Path input = args.iPath();
    const hl::Path output = args.oPath();
    const bool haveInput = input.isFile();
    // A missing input counts as none, but a mistyped library path must not pass unseen: the
    // built-in library's page would stand in for it.
    const hl::String given = input.input();
    hl::String missingInput;  // why a given input is not used, for the lines below
    if (!haveInput && !given.isEmpty()) {
        missingInput = hl::fs::isDir(input.normalized())
                           ? "the input '" + given + "' is a folder, not a .knd file"
                           : "the input '" + given + "' does not exist";
        hl::logWarning("-hg: %s; it counts as no input.", missingInput.buf());
    }
    hl::String defsPath;
    if (haveInput) {
        if (input.ext(false).compareNoCase("knd") != 0) {
            printErrorBanner("Expected .knd input file, got " + input.input());
            return 1;
        }
        defsPath = input.canonical();
    }

    korvel_sdk::Scene scene;
    if (!scene.loadDefs(defsPath)) {
        printErrorBanner("Failed to load definitions from " +
                         (defsPath.isEmpty() ? hl::String("<default knd>") : defsPath));
        return 2;
    }

    hl::String target;
    if (output.input().isEmpty()) {
        if (!haveInput) {
            const hl::String text = "Neither .knd input file nor .html output file specified.";
            printErrorBanner(missingInput.isEmpty()
                                 ? text
                                 : text + " (" + missingInput + ", and no -o names the page.)");
            return 3;
        }
        target = hl::Path::changeExt(input.canonical(), ".html");
    } else {
        target = output.normalized();
        // As for a render's image, a trailing separator or an existing folder names the folder
        // the page goes into, under the knd's name or the built-in page's.
        const hl::String named = output.input();
        if (named.endsWith("/") || named.endsWith("\\") || hl::fs::isDir(target)) {
            const hl::String name =
                haveInput ? input.file(false) + ".html" : hl::String(kBuiltInPageName);
            target = hl::Path::join(target, name);
        }
    }

    if (hl::Path::isFile(target, true))
        std::cout << "Overwriting existing file: " << target << '\n';
    std::cout << std::flush;

    // As a render does, the page's folder is made when missing.
    const hl::String folder = hl::Path::dir(target, false);
    if (!folder.isEmpty() && !hl::fs::isDir(folder)) hl::fs::mkDir(folder);
    if (!savePage(target, scene.htmlHelp("auto"))) {
        printErrorBanner("Failed to open output file for writing: " + target);
        return 4;
    }
    return 0;
}

}  // namespace hl::korvel_cli
