/*
 * Implements the korvelUtil command: one call either exports the scene or answers a query with a
 * string array. doIt first parses the arguments into the flag table shared through utilFlags, and
 * the utilFlag lookups after that read this call's values from it. Export is checked first, so
 * query flags given along with -ex are ignored. Registering and deregistering must use the same
 * command name.
 */
#include "korvelutilcmd/korvel_util_command.h"

#include "korvelutilcmd/scene_export.h"
#include "korvelutilcmd/util_flags.h"
#include "korvelutilcmd/util_queries.h"

namespace hl::korvel_rara {

namespace {

using Query = bool (*)(const MString&, hl::StringVector&);

MStringArray toArray(const hl::StringVector& texts) {
    MStringArray out;
    for (const hl::String& t : texts) out.append(MString(t.buf()));
    return out;
}

}  // namespace

void* KorvelUtilCommand::creator() { return new KorvelUtilCommand; }

MSyntax KorvelUtilCommand::newSyntax() {
    MSyntax syntax;
    addFlags(utilFlags(), syntax);
    return syntax;
}

MStatus KorvelUtilCommand::doIt(const MArgList& args) {
    const MStatus parsed = parseFlags(utilFlags(), syntax(), args);
    if (parsed.error()) return parsed;

    if (utilFlag("ex").isSet) {
        ExportOptions options;
        options.sequence = utilFlag("s").isSet;
        options.renderCamera = utilFlag("rc").stringValue.asUTF8();
        // When both are given, ksz wins over ksa; with neither, the type is ksx.
        options.fileType = utilFlag("ksz").isSet ? "ksz" : utilFlag("ksa").isSet ? "ksa" : "ksx";
        return exportScene(options);
    }

    const struct {
        const char* key;
        Query query;
    } queries[] = {{"ev", &enumValuesQuery},
                   {"el", &enumLabelsQuery},
                   {"ae", &acceptedTypesQuery},
                   {"pp", &pbrPathsQuery}};
    // Tried in table order, and a query that finds nothing lets the next set flag have its turn:
    // with -ev and -el both set, -el is answered only if -ev fails.
    for (const auto& q : queries) {
        const CommandFlag& f = utilFlag(q.key);
        if (!f.isSet) continue;
        hl::StringVector result;
        const bool answered = q.query(f.stringValue, result);
        // An unresolved PBR set still answers an empty array.
        if (answered || q.query == &pbrPathsQuery) setResult(toArray(result));
        if (answered) return MS::kSuccess;
    }
    // Reached when no query flag was set or none of the set ones was answered.
    return MS::kUnknownParameter;
}

MStatus registerKorvelUtilCommand(MFnPlugin& plugin) {
    const MStatus status = plugin.registerCommand("korvelUtil", &KorvelUtilCommand::creator,
                                                  &KorvelUtilCommand::newSyntax);
    if (status.error()) status.perror("registerKorvelUtilCommand");
    return status;
}

MStatus deregisterKorvelUtilCommand(MFnPlugin& plugin) {
    const MStatus status = plugin.deregisterCommand("korvelUtil");
    if (status.error()) status.perror("deregisterKorvelUtilCommand");
    return status;
}

}  // namespace hl::korvel_rara
