#include "korvel_cli/ksi_merge.h"

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel/core/ksi/ksi_old.h"

namespace hl::korvel_cli {

namespace {

hl::String withKsiExt(const hl::String& path) {
    return hl::Path(path, false).hasExt("ksi") ? path : hl::Path::changeExt(path, ".ksi");
}

// As for a render's image, a trailing separator or an existing folder names the folder the
// merged file goes into (made when missing), under the name "-o:<folder>" would give it there.
hl::String mergedFilePath(const hl::String& given, hl::String output) {
    const bool namesFolder = given.endsWith("/") || given.endsWith("\\");
    while (output.len() > 1 && output.endsWith("/")) output = output.left(output.len() - 1);
    if (!namesFolder && !hl::fs::isDir(output)) return withKsiExt(output);
    return hl::Path::join(output, withKsiExt(hl::Path::file(output, false, true)));
}

struct MergeInputs {
    hl::StringVector files;  // canonical paths, each once
    uint64_t missing = 0;    // plain arguments that name no file
};

// A file is read by the name given; a name that is no file gets the extension ".ksi".
hl::Path inputPath(const hl::String& argument) {
    const hl::Path given(argument, true);
    if (given.isFile()) return given;
    return hl::Path(withKsiExt(argument), true);
}

// The plain arguments that name ksi files.
MergeInputs mergeInputs(const hl::Args& args) {
    MergeInputs result;
    hl::StringVector& inputs = result.files;
    const hl::StringVector raw = args.sArgs();
    for (uint64_t i = 1; i < raw.size(); ++i) {
        const hl::Path path = inputPath(raw[i]);
        if (!path.isFile()) {
            // Options are not inputs.
            if (!raw[i].trim().startsWith("-")) {
                hl::logWarning("Cannot merge non-existent KSI file: %s", path.input().buf());
                ++result.missing;
            }
            continue;
        }
        // Linux names are case-sensitive: only the same canonical text is the same file.
        const hl::String canonical = path.canonical();
        bool known = false;
        for (const hl::String& input : inputs) known = known || input == canonical;
        if (known) {
            // Its samples count once; a script that named it twice learns that here.
            hl::logWarning("KSI file named more than once: %s; its samples are merged once.",
                           canonical.buf());
            continue;
        }
        inputs.push_back(canonical);
    }
    return result;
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
    output = mergedFilePath(args.oPath().input(), output);
    if (hl::Path::isFile(output, true) && !forceOverwrite) {
        hl::logError("Cannot merge over existing file: %s (use --forceOverwrite to override)",
                     hl::Path::canonical(output).buf());
        return 2;
    }

    const MergeInputs inputs = mergeInputs(args);
    if (inputs.files.empty()) {
        hl::logError("Cannot merge, no valid input KSI files specified.");
        return 3;
    }
    // A merge that leaves out a named input would pass for the whole set.
    if (inputs.missing) {
        hl::logError("Cannot merge, %llu input KSI file(s) not found.",
                     static_cast<unsigned long long>(inputs.missing));
        return 3;
    }

    hl::korvel::KsiOld merged;
    hl::String error;
    uint64_t mergedFiles = 0;
    if (!merged.merge(inputs.files, forceMerge, verbose, &error, &mergedFiles)) {
        if (error.isEmpty()) {
            hl::logError("Merge failed (error unspecified).");
        } else {
            hl::logError("Merge failed: %s", error.buf());
        }
        return 4;
    }
    if (mergedFiles != inputs.files.size()) {
        hl::logError("Merge failed: %llu of %llu input KSI files could not be merged.",
                     static_cast<unsigned long long>(inputs.files.size() - mergedFiles),
                     static_cast<unsigned long long>(inputs.files.size()));
        return 4;
    }
    // As a render does, the merge makes the output's folder.
    const hl::String folder = hl::Path::dir(output, false);
    if (!folder.isEmpty() && !hl::fs::isDir(folder) && !hl::fs::mkDir(folder)) {
        hl::logError("Failed to save %s: cannot create the folder %s", output.buf(), folder.buf());
        return 5;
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
