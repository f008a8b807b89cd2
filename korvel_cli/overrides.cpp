#include "korvel_cli/overrides.h"

#include <cmath>
#include <cstring>

#include "hl/file.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel_cli/options.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/ksa_declarations.h"
#include "korvel_sdk/path.h"

namespace hl::korvel_cli {

using korvel_sdk::Node;
using korvel_sdk::Scene;

namespace {

/// The fragment's nicknames in replacement order: "nncameraXform" must go before "nncamera",
/// whose text it contains.
int replaceNicknames(hl::String& text, Scene& scene) {
    const Node camera = scene.camera();
    const Node nodes[] = {
        scene.state(true),
        scene.world(true),
        scene.settings(true),
        scene.beautyPass(),
        scene.cameraPath().parent(0),
        camera,
        camera ? camera.input("lens").asNode() : Node(),
        camera ? camera.input("sensor").asNode() : Node(),
        camera ? camera.input("region").asNode() : Node(),
        scene.environment(),
        scene.sun(),
        scene.groundPlane(),
    };
    static const char* const kNicknames[] = {
        "nnstate",  "nnworld",  "nnsettings", "nnbeautyPass",  "nncameraXform", "nncamera",
        "nnlens",   "nnsensor", "nnregion",   "nnenvironment", "nnsun",         "nngroundPlane",
    };
    int replaced = 0;
    for (size_t i = 0; i < std::size(kNicknames); ++i) {
        replaced += replaceNickname(text, kNicknames[i], nodes[i]);
    }
    return replaced;
}

// What the log shows of a fragment: its first line, cut short, with the whole size when that
// is not all of it. A fragment may be a file of many megabytes.
hl::String fragmentEcho(const hl::String& text) {
    constexpr uint64_t kMaxEcho = 120;
    const char* begin = text.buf();
    const char* newline = static_cast<const char*>(std::memchr(begin, '\n', text.len()));
    uint64_t length = newline ? uint64_t(newline - begin) : text.len();
    if (length == text.len() && length <= kMaxEcho) return text;
    if (length > kMaxEcho) {
        length = kMaxEcho;
        while (length > 0 && (uint8_t(begin[length]) & 0xC0) == 0x80) --length;  // whole chars
    }
    const hl::String head = length ? hl::String(begin, length) : hl::String();
    return head + " ... (" +
           hl::String::format(int64_t(text.len())) + " bytes)";
}

// A fragment's text, nicknames replaced, parsed against the scene's own nodes; `source` names
// where it came from in the log.
bool parseFragment(hl::String text, Scene& scene, const hl::String& source) {
    const int replaced = replaceNicknames(text, scene);
    if (replaced > 0) {
        hl::logInfo("-pf: replaced %d reference%s, parsing '%s'", replaced,
                    replaced == 1 ? "" : "s",
                    (source.isEmpty() ? fragmentEcho(text) : source).buf());
    }
    return scene.parse(text);
}

// A fragment file that declares a scene's global or state node is a whole scene: refused, with
// an error banner. Nodes it declares that the scene already has are changed in place, lists
// appended to: said in a warning, since a file written as a scene of its own does that.
bool acceptFragmentFile(const hl::String& path, const hl::String& text, Scene& scene) {
    hl::StringVector existing;
    for (const korvel_sdk::KsaDeclaration& node : korvel_sdk::ksaDeclarations(text)) {
        if (node.type == "global" || node.type == "state") {
            printErrorBanner("-pf: " + path + " holds a whole scene (its " + node.type + " node '" +
                             node.name +
                             "'): add a file's contents with -imp, or give -pf a fragment "
                             "that changes this scene's nodes.");
            return false;
        }
        if (scene.findNode(node.name) && !existing.contains(node.name))
            existing.push_back(node.name);
    }
    if (!existing.empty()) {
        hl::logWarning("-pf: %s declares nodes that the scene already has (%s): it changes them.",
                       path.buf(), existing.join(", ").buf());
    }
    return true;
}

// A value with a scene file's extension, or a path without a statement in it.
bool looksLikeFileName(const hl::String& value, Scene& scene) {
    const hl::String ext = hl::Path::ext(value, true);
    for (const hl::String& type : scene.supportedFileTypes())
        if (!ext.isEmpty() && ext.compareNoCase(type) == 0) return true;
    const bool statement = value.contains("=") || value.contains(";") || value.contains("{");
    return !statement && (value.contains("/") || value.contains("\\"));
}

int applyFragments(const hl::Args& args, Scene& scene) {
    int status = 0;
    for (const hl::String& value : args.values("parseFragment")) {
        if (hl::Path::isFile(value, true)) {
            hl::logInfo("-pf: reading ksa as fragment: %s", value.buf());
            // A ksa file is a fragment like one given as text, so that it can change the
            // scene's nodes; a read would merge it in as new nodes under free names. Other
            // scene files are merged in.
            bool ok = false;
            if (hl::Path::ext(value, true).compareNoCase(".ksa") == 0) {
                hl::File file;
                if (!file.openReadText(value)) {
                    hl::logError("-pf: failed to parse '%s'.", value.buf());
                    status = 1;
                    continue;
                }
                const hl::String text = file.read();
                if (!acceptFragmentFile(value, text, scene)) return kFragmentRefused;
                ok = parseFragment(text, scene,
                                   value + " (" + hl::String::format(int64_t(text.len())) +
                                       " bytes)");
            } else {
                ok = static_cast<bool>(scene.read(value, true, nullptr));
            }
            if (!ok) {
                hl::logError("-pf: failed to parse '%s'.", value.buf());
                status = 1;
            }
            continue;
        }
        // A mistyped file name would otherwise only show as a parse error of its text.
        if (looksLikeFileName(value, scene))
            hl::logWarning("-pf: no file '%s' exists; the value is parsed as ksa text.",
                           value.buf());
        hl::logInfo("-pf: parsing input fragment '%s'", fragmentEcho(value).buf());
        if (!parseFragment(value, scene, hl::String())) {
            hl::logError("-pf: failed to parse fragment.");
            status = 1;
        }
    }
    return status;
}

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// A failed resolution override is only logged: it never changes the status.
void applyResolution(const hl::String& value, Scene& scene) {
    const Node camera = scene.camera();
    if (!camera) {
        hl::logError("No camera found in scene, cannot override resolution.");
        return;
    }
    const hl::StringVector parts = value.split('x', true, false);
    if (parts.size() != 2) {
        hl::logError("Invalid resolution override: %s", value.buf());
        return;
    }
    int width = 0;
    int height = 0;
    if (!hl::String::parse(parts[0], width) || !hl::String::parse(parts[1], height) ||
        width == 0 || height == 0) {
        hl::logError("Failed to parse resolution override: %s", value.buf());
        return;
    }
    korvel_sdk::Input resolution = camera.input("resolution");
    const korvel_sdk::Vec2 old = resolution.asVec2();
    resolution.set(korvel_sdk::Vec2{static_cast<double>(width), static_cast<double>(height)});
    hl::logInfo("Overriding 'resolution' with: %d x %d (was %d x %d)", width, height,
                roundHalfAway(old.x), roundHalfAway(old.y));
}

// -o names a file, but each pass writes the format its "outputExt" gives: say so when the
// named extension is not the one the beauty pass writes.
void warnIgnoredExtension(Scene& scene, const hl::String& path) {
    const hl::String ext = hl::Path::ext(path, true);
    const Node pass = scene.beautyPass();
    if (ext.isEmpty() || !pass) return;
    const korvel_sdk::Input format = pass.input("outputExt");
    hl::String written = format.asString();
    // An unknown format is refused before the render, with its own line.
    if (!written.isEmpty() && format.isEnum() && !format.findEnumItem(written)) return;
    if (written.isEmpty()) written = ".png";
    if (written.compareNoCase(ext) == 0) return;
    hl::logWarning(
        "-o: the extension '%s' is not used; the beauty pass writes '%s' (its outputExt).",
        ext.buf(), written.buf());
}

/// The node behind a render pass's "overridePath" when it is a path node.
Node pathOverride(const Node& pass) {
    const Node path = pass.input("overridePath").asNode();
    return path && path.isTypeOf("path") ? path : Node();
}

}  // namespace

int replaceNickname(hl::String& text, const hl::String& nickname, const Node& node) {
    if (!node) return 0;
    const hl::String name = node.name();
    if (name == nickname) return 0;
    if (!text.contains(nickname)) return 0;
    text = text.replace(nickname, name);
    hl::logInfo("-pf: replaced '%s' with '%s'", nickname.buf(), name.buf());
    return 1;
}

int overrideOutputDir(Scene& scene, const hl::String& dir, const hl::String& label) {
    if (dir.isEmpty()) return 0;
    if (!hl::fs::mkDir(dir)) {
        printErrorBanner(hl::String::format("Failed to create explicit %s: %s", label.buf(),
                                            dir.buf()));
        return 1;
    }
    hl::logInfo("Using %s for settings:outputDir: %s", label.buf(), dir.buf());
    scene.settings(true).input("outputDir").set(dir);
    for (const Node& pass : scene.nodes("renderPass", false)) {
        const Node path = pathOverride(pass);
        if (!path || path.input("dir").asString().isEmpty()) continue;
        hl::logInfo("Explicit output dir will be overridden for %s.", pass.name().buf());
        path.input("dir").set(dir);
    }
    return 0;
}

int overrideOutputName(Scene& scene, const hl::String& name, const hl::String& label) {
    if (name.isEmpty()) return 0;
    hl::logInfo("Using %s for settings:outputName: %s", label.buf(), name.buf());
    scene.settings(true).input("outputName").set(name);
    for (const Node& pass : scene.nodes("renderPass", false)) {
        if (!pass.input("outputName").asString().isEmpty()) pass.input("outputName").set(name);
        const Node path = pathOverride(pass);
        if (!path || path.input("file").asString().isEmpty()) continue;
        hl::logInfo("Explicit output name will be overridden for %s.", pass.name().buf());
        path.input("file").set(name);
    }
    return 0;
}

int applyOverrides(const hl::Args& args, Scene& scene) {
    int status = applyFragments(args, scene);
    if (status == kFragmentRefused) return status;

    if (args.have("res")) applyResolution(args.value("res"), scene);

    const hl::String output = args.value("output");
    const hl::String outputDir = args.value("outputDir");
    const hl::String outputName = args.value("outputName");

    if (!output.isEmpty()) {
        hl::String path = hl::Path(output, false).normalized();
        // A trailing separator names a folder, made when missing, never a file of that name.
        const bool namesFolder =
            output.endsWith(hl::String("/")) || output.endsWith(hl::String("\\"));
        while (namesFolder && path.len() > 1 && path.endsWith(hl::String("/")))
            path = path.left(path.len() - 1);
        if (namesFolder || hl::fs::isDir(path)) {
            if (outputDir.isEmpty() && overrideOutputDir(scene, path, "-o") != 0)
                return kOutputFolderFailed;
        } else {
            if (outputDir.isEmpty() &&
                overrideOutputDir(scene, hl::Path::dir(path, false), "-o") != 0)
                return kOutputFolderFailed;
            if (outputName.isEmpty()) {
                overrideOutputName(scene, hl::Path::file(path, false, false), "-o");
            }
            warnIgnoredExtension(scene, path);
        }
    }
    if (!outputDir.isEmpty() && overrideOutputDir(scene, outputDir, "-od") != 0)
        return kOutputFolderFailed;
    if (!outputName.isEmpty()) overrideOutputName(scene, outputName, "-on");

    const Node settings = scene.settings(false);
    if (settings && settings.input("outputName").asString().isEmpty()) {
        settings.input("outputName").set(args.iPath().file(false));
    }
    return status;
}

}  // namespace hl::korvel_cli
