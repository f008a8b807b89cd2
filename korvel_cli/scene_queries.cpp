/*
 * Answers command-line questions about a scene file on standard output: which nodes of given types
 * it holds, and what its inputs and scene paths read as. Both commands load the file through the
 * same reader and give up with 1 if that fails. An attribute query is resolved by helpers that
 * return text, where an empty text means failure and is turned into an ERROR line by the caller.
 * Output goes through stdio and is flushed before a command returns.
 */
#include "korvel_cli/scene_queries.h"

#include <cstdio>
#include <string>

#include "hl/log.h"
#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel_cli/options.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"

namespace hl::korvel_cli {

using korvel_sdk::Scene;

namespace {

void printLine(const hl::String& text) {
    // Written by length, not as a format string, so a percent sign in a name or value prints as it
    // stands.
    std::fwrite(text.buf(), 1, text.len(), stdout);
    std::fputc('\n', stdout);
}

hl::String matrixText(const korvel_sdk::Mat4& m) {
    hl::String text("mat4(");
    for (int i = 0; i < 16; ++i) {
        if (i > 0) text += " ";
        text += hl::String::format(m[i]);
    }
    return text + ")";
}

// One attribute of a scene path; empty when the attribute names nothing.
hl::String pathAttribute(const korvel_sdk::Path& path, const hl::String& attribute) {
    if (attribute.compareNoCase("hash") == 0) return hl::String::format(path.hash());
    if (attribute.compareNoCase("leaf") == 0) return path.leaf().name();
    if (attribute.compareNoCase("transform") == 0) return matrixText(path.transform(0, ~0ULL));
    if (attribute.compareNoCase("material") == 0) return path.material().name();
    if (attribute.compareNoCase("visible") == 0) return path.visible() ? "true" : "false";
    // A leading dot steps past the built-in names above: "material" gives the name of the path's
    // material, ".material" the leaf's input called material.
    const hl::String name = attribute.trimCharsStart(".");
    korvel_sdk::Node leaf = path.leaf();
    const korvel_sdk::Input input = leaf ? leaf.parseInputPath(name) : korvel_sdk::Input();
    // The marker fills this attribute's place in the joined answer, so the others asked for with
    // it are still printed.
    if (!input) return "<" + attribute + " not found>";
    return input.valueToString();
}

hl::String answer(Scene& scene, const korvel_sdk::PathVector& paths, const hl::String& query) {
    // The whole query is tried as an input path first; the bar is looked for only when that finds
    // nothing.
    if (const korvel_sdk::Input input = scene.parseInputPath(query)) return input.valueToString();
    const int bar = query.rfind('|');
    if (bar < 0) return hl::String();
    // Split at the last bar, so the path itself may contain some: "a|b|hash,leaf" gives the path
    // "a|b" and the attributes "hash,leaf".
    const hl::String pathText = query.left(uint64_t(bar));
    const hl::String attributes = query.substring(uint64_t(bar) + 1);
    // When several paths read the same, the last one counts.
    korvel_sdk::Path found;
    for (const korvel_sdk::Path& path : paths) {
        if (path.path() == pathText) found = path;
    }
    if (!found) return hl::String();
    hl::String result;
    bool first = true;
    for (const hl::String& attribute : attributes.split(',')) {
        if (!first) result += "|";
        result += pathAttribute(found, attribute);
        first = false;
    }
    return result;
}

}  // namespace

bool readQueryScene(const hl::Args& args, Scene& scene) {
    const hl::String path = args.iPath().canonical();
    if (!scene.read(path, false, nullptr)) {
        printErrorBanner("Failed to read input file: " + path);
        return false;
    }
    return true;
}

int listNodes(const hl::Args& args, Scene& scene) {
    if (!readQueryScene(args, scene)) return 1;
    const hl::StringVector types = args.value("listNodes").removeAny(" \t").split(',');
    // Gathered as plain text: a String hashes its whole text at every append.
    std::string names;
    bool first = true;
    for (const korvel_sdk::Node& node : scene.nodes(types, true)) {
        if (!first) names += ',';
        names += node.name().buf();
        first = false;
    }
    printLine(hl::String(names.c_str()));
    std::fflush(stdout);
    return 0;
}

int queryAttributes(const hl::Args& args, Scene& scene) {
    if (!readQueryScene(args, scene)) return 1;
    const hl::String value = args.value("queryAttr");
    // Only the last -qa is read: the earlier ones would be dropped without a word.
    const hl::StringVector given = args.values("queryAttr");
    if (given.size() > 1) {
        hl::logWarning(
            "-qa is given %llu times: only the last, '%s', is answered (several "
            "queries go in one -qa, separated by ';').",
            static_cast<unsigned long long>(given.size()), value.buf());
    }
    korvel_sdk::PathVector paths;
    // Gathered once for all queries, and only when a bar is present: without one, answer() returns
    // before it looks at the paths.
    if (value.contains('|')) paths = scene.paths(hl::String(), false);
    int status = 0;
    for (const hl::String& query : value.split(';')) {
        hl::String result = answer(scene, paths, query);
        if (result.isEmpty()) {
            result = "ERROR: attr not found: " + query;
            // A failed query sets the exit code without ending the loop, so the remaining queries
            // still get their lines in the order given.
            status = 1;
        }
        printLine(result);
    }
    std::fflush(stdout);
    return status;
}

}  // namespace hl::korvel_cli
