#include "korvel_cli/ksi_merge.h"

#include "hl/log.h"
#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel/core/ksi/ksi_old.h"

namespace hl::korvel_cli {

namespace {

hl::String withKsiExt(const hl::String& path) {
    return hl::Path(path, false).hasExt("ksi") ? path : hl::Path::changeExt(path, ".ksi");
}

// The canonical paths of the plain arguments that name ksi files, each once.
hl::StringVector mergeInputs(const hl::Args& args) {
    hl::StringVector inputs;
    const hl::StringVector raw = args.sArgs();
    for (uint64_t i = 1; i < raw.size(); ++i) {
        const hl::Path path(withKsiExt(raw[i]), true);
        if (!path.isFile()) {
            // Options are not inputs; a name that is no file only earns a warning.
            if (!raw[i].trim().startsWith("-")) {
                hl::logWarning("Cannot merge non-existent KSI file: %s", path.input().buf());
            }
            continue;
        }
        // Linux names are case-sensitive: only the same canonical text is the same file.
        const hl::String canonical = path.canonical();
        bool known = false;
        for (const hl::String& input : inputs) known = known || input == canonical;
        if (!known) inputs.push_back(canonical);
    }
    return inputs;
}

}  // namespace

int mergeKsi(const hl::Args& args) {
    const bool forceOverwrite = args.have("forceOverwrite");
    const bool forceMerge = args.have("forceMerge");
    const bool verbose = args.have("verboseOutput");

    hl::String output = args.oPath().normalized();
    if (output.isEmpty()) {
        hl::logError("Cannot merge, no output KSI specified.");
        return 1;
    }
    output = withKsiExt(output);
    if (hl::Path::isFile(output, true) && !forceOverwrite) {
        hl::logError("Cannot merge over existing file: %s (use --forceOverwrite to override)",
                     hl::Path::canonical(output).buf());
        return 2;
    }

    const hl::StringVector inputs = mergeInputs(args);
    if (inputs.empty()) {
        hl::logError("Cannot merge, no valid input KSI files specified.");
        return 3;
    }

    hl::korvel::KsiOld merged;
    hl::String error;
    if (!merged.merge(inputs, forceMerge, verbose, &error)) {
        if (error.isEmpty()) {
            hl::logError("Merge failed (error unspecified).");
        } else {
            hl::logError("Merge failed: %s", error.buf());
        }
        return 4;
    }
    // The save goes through a temporary file: a failed one leaves an existing output as it was.
    if (!merged.save(korvel_sdk::Node(), output, &error)) {
        if (error.isEmpty()) {
            hl::logError("Failed to save %s (error unspecified).", output.buf());
        } else {
            hl::logError("Failed to save %s: %s", output.buf(), error.buf());
        }
        return 5;
    }
    hl::logInfo("KSIs merged to %s", hl::Path::canonical(output).buf());
    return 0;
}

}  // namespace hl::korvel_cli
