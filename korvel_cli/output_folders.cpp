#include "korvel_cli/output_folders.h"

#include "hl/fs.h"
#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel_cli/options.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/input.h"

namespace hl::korvel_cli {

namespace {

// A temporary file beside the target is what every save makes first; one that cannot be made
// is the save that would fail at the end.
bool canWriteBeside(const hl::String& target, hl::String& why) {
    hl::fs::ReplacingWrite probe(target);
    const bool ok = !probe.tempPath().isEmpty() && !probe.failed();
    why = probe.error();
    probe.abandon();
    return ok;
}

}  // namespace

bool outputFoldersWritable(korvel_sdk::Scene& scene) {
    hl::StringVector checked;
    for (const korvel_sdk::Node& pass : scene.beautyPasses()) {
        hl::StringVector targets;
        targets.push_back(scene.outputPath(pass));
        // "saveKsi" -1 is "Never".
        if (pass.input("saveKsi").asInt() >= 0) targets.push_back(scene.ksiPath(pass));
        for (const hl::String& target : targets) {
            const hl::String folder = hl::Path::dir(target, false);
            // A missing folder is the existing checks' to report, or the save's to make.
            if (target.isEmpty() || checked.contains(folder) || !hl::fs::isDir(folder)) continue;
            checked.push_back(folder);
            hl::String why;
            if (canWriteBeside(target, why)) continue;
            printErrorBanner("Cannot write into the output folder: " + folder +
                             (why.isEmpty() ? hl::String() : " (" + why + ")"));
            return false;
        }
    }
    return true;
}

bool outputFormatsKnown(korvel_sdk::Scene& scene) {
    for (const korvel_sdk::Node& pass : scene.nodes("renderPass", false)) {
        const korvel_sdk::Input ext = pass.input("outputExt");
        const hl::String value = ext.asString();
        if (!ext || value.isEmpty() || !ext.isEnum() || ext.findEnumItem(value)) continue;
        hl::StringVector accepted;
        for (const korvel_sdk::EnumItem& item : ext.enumItems()) accepted.push_back(item.strValue());
        printErrorBanner("Unknown output format '" + value + "' in " + pass.name() +
                         ":outputExt; accepted are " + accepted.join(", ") + ".");
        return false;
    }
    return true;
}

}  // namespace hl::korvel_cli
