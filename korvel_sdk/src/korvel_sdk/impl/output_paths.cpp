// Names of a render's output images and sample (ksi) files.
#include <string>
#include <unordered_map>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/formats/ksi_header.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"

namespace hl::korvel_sdk::impl {

namespace {

// Null covers both a missing node and a missing input, so callers need only one test.
Input* ownInput(Node* node, const char* name) {
    if (!node || !node->hasInput(hl::String(name), AttrType::Null)) return nullptr;
    return static_cast<Input*>(node->input(hl::String(name)));
}

// An empty result stands for "not set": a missing node or input ends up the same as an empty
// value, and the callers then go on to their next fallback.
hl::String evaluatedString(Node* node, const char* name) {
    hl::String v;
    if (Input* in = ownInput(node, name)) in->asString(v, true, nullptr);
    return v;
}

hl::String userOutputDir() {
    hl::String dir;
    hl::fs::getKorvelOutputDir(dir, true);
    return dir;
}

/// Text from scene data placed into a path: it may name a file, never a folder.
hl::String pathSafe(const hl::String& text) {
    std::string out;
    for (const char* p = text.buf(); *p; ++p) {
        // Traced for "a/../b": the slashes become '_', the first dot stays and the second turns
        // into '_', which gives "a_.__b".
        const char c = (*p == '/' || *p == '\\') ? '_' : *p;
        // A dot after a dot would make "..": it becomes '_'.
        out.push_back(c == '.' && !out.empty() && out.back() == '.' ? '_' : c);
    }
    return hl::String(out.c_str());
}

}  // namespace

hl::String Scene::expandMacros(hl::String text) {
    Node* cam = camera();
    // Without a camera the macros stay in the text unexpanded.
    if (!cam) return text;
    const hl::String name = pathSafe(cam->displayName());
    // "$camera" must be replaced before "$cam", its own prefix; the other way round, a camera
    // named "main" would turn "$camera" into "mainera".
    return text.replace(hl::String("$camera"), name).replace(hl::String("$cam"), name);
}

hl::String Scene::outputName(bool resolve) {
    hl::String name = evaluatedString(settings(false), "outputName");
    // The scene's own file name is the first fallback and "untitled" the last, so the name is not
    // empty before macros are expanded.
    if (name.isEmpty()) name = hl::Path::file(location(false), false, false);
    if (name.isEmpty()) name = hl::String("untitled");
    return resolve ? expandMacros(name) : name;
}

hl::String Scene::outputDir(bool resolve) {
    hl::String dir = evaluatedString(settings(false), "outputDir");
    // Unresolved, the setting comes back as written, even if it is empty or names no existing
    // folder.
    if (!resolve) return dir;
    if (!hl::Path::isDir(dir, true)) {
        hl::String sceneDir = hl::Path::dir(location(true), false);
        // A ksz opened from a folder of its own renders beside the archive, not into that folder.
        if (!kszFolder.isEmpty() && hl::Path::normalize(sceneDir) == hl::Path::normalize(kszFolder))
            sceneDir = hl::Path::dir(kszArchive, false);
        if (!sceneDir.isEmpty() && hl::Path::isDir(sceneDir, true)) dir = sceneDir;
    }
    // Reached with a bad folder only if both the setting and the scene's folder failed the test.
    if (!hl::Path::isDir(dir, true)) dir = userOutputDir();
    return dir;
}

// Folder, name and extension fall back separately: the path node first, then the pass's own inputs
// for name and extension, then the scene's values or ".png". A path node that sets only the folder
// thus still gets the usual file name. Macros are left for outputPath to expand.
hl::String Scene::passOutputPath(Node* pass) {
    Scene* owner = pass->ownerScene() ? pass->ownerScene() : this;
    hl::String dir, name, ext;
    if (Input* override = ownInput(pass, "overridePath")) {
        interfaces::INode* held = nullptr;
        override->asNode(held, false, nullptr);
        // A held node of another type is reported and then ignored, and the path is built from the
        // fallbacks.
        if (auto* p = static_cast<Node*>(held)) {
            if (p->isTypeOf(hl::String("path"))) {
                dir = evaluatedString(p, "dir");
                name = evaluatedString(p, "file");
                ext = evaluatedString(p, "ext");
            } else {
                hl::logError(
                    "Found node of type '%s' at %s:overridePath, expected outputImagePath.",
                    p->type().buf(), pass->name().buf());
            }
        }
    }
    if (dir.isEmpty()) dir = owner->outputDir(true);
    if (name.isEmpty()) name = evaluatedString(pass, "outputName");
    if (name.isEmpty()) {
        name = owner->outputName(true);
        if (name.isEmpty()) name = hl::String("untitled");
        // The suffix separates other passes from the beauty pass: with the scene name "shot", a
        // type that title-cases to "Depth Pass" gives "shot_depth".
        if (pass != owner->beautyPass()) {
            const hl::StringVector words = pass->type().titleCased().split(' ');
            if (!words.empty()) name = name + hl::String("_") + words[0].toLower(true);
        }
    }
    if (ext.isEmpty()) ext = evaluatedString(pass, "outputExt");
    if (ext.isEmpty()) ext = hl::String(".png");
    // No dot is put between name and extension, so the extension has to bring its own.
    return hl::Path::join(dir, name + ext);
}

hl::String Scene::outputPath(Node* node) {
    if (!node || !node->isTypeOf(hl::String("renderPass"))) {
        hl::logError("Cannot compute output path for %s node '%s'.", node ? node->type().buf() : "",
                     node ? node->name().buf() : "");
        return hl::String();
    }
    // A pass of another scene gets no collision number, and its macros take this scene's camera.
    if (node->ownerScene() && node->ownerScene() != this) return expandMacros(passOutputPath(node));

    const hl::ds::Vector<Node*> passes = allPasses();
    std::vector<hl::String> paths;
    std::unordered_map<std::string, int64_t> counts;
    bool collisions = false;
    for (Node* pass : passes) {
        const hl::String p = expandMacros(passOutputPath(pass));
        paths.push_back(p);
        // Holds the number of repeats beyond the first, so a path used once stays at 0. Comparison
        // comes after macro expansion, since that can make two paths equal.
        auto [it, fresh] = counts.emplace(p.buf(), 0);
        if (!fresh) {
            ++it->second;
            collisions = true;
        }
    }
    if (collisions) {
        // Walking backwards hands the highest number to the last pass of a name.
        for (size_t k = paths.size(); k-- > 0;) {
            int64_t& count = counts[paths[k].buf()];
            // Three passes sharing "a.png" start with a count of 2: the third becomes "a2.png",
            // the second "a1.png", and the first finds 0 and keeps "a.png". The numbers therefore
            // depend on the order of allPasses.
            if (count <= 0) continue;
            const hl::String& p = paths[k];
            const hl::String numbered = hl::Path::join(
                hl::Path::dir(p, false), hl::Path::file(p, false, false) +
                                             hl::String::format(count) + hl::Path::ext(p, true));
            --count;
            paths[k] = numbered;
        }
    }
    for (size_t k = 0; k < passes.size(); ++k)
        if (passes[k] == node) return paths[k];
    // A render pass that is not in the scene's list has no path.
    return hl::String();
}

hl::String Scene::ksiPath(Node* pass) {
    if (!pass) return hl::Path::join(hl::fs::korvelOutputDir(true), "temp.ksi");
    // Only a report: a path is still returned for other passes.
    if (!pass->isTypeOf(hl::String("beautyPass")))
        hl::logError("Computing KSI path for non-beauty pass %s.", pass->name().buf());
    // Derived from the final image path, so it carries the same collision number as the image.
    return hl::Path::changeExt(outputPath(pass), hl::String(".ksi"));
}

hl::String Scene::ksiTempPath(Node* pass) {
    return hl::Path::changeExt(ksiPath(pass), hl::String(".ksi.tmp"));
}

bool Scene::canResumeKsi(Node* pass) {
    if (!pass || !pass->isTypeOf(hl::String("beautyPass"))) return false;
    // The final file is tried before the temporary one, both with the scene's current render hash.
    if (hl::korvel::ksi::canResume(ksiPath(pass), pass, renderHash(hl::StringVector())))
        return true;
    return hl::korvel::ksi::canResume(ksiTempPath(pass), pass, renderHash(hl::StringVector()));
}

}  // namespace hl::korvel_sdk::impl
