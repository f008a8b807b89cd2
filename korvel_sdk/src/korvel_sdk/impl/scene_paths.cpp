// Scene-graph path queries through the world, input paths by text, input-file resolution and the
// texture images a render holds.
#include <memory>

#include "attr_info.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "input.h"
#include "input_path.h"
#include "korvel/core/textures/texture_cache.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "node.h"
#include "path.h"
#include "path_iterator.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

PathIterator* Scene::paths(hl::String type, bool visibleOnly) {
    Node* w = world(false);
    return w ? w->paths(type, visibleOnly) : nullptr;
}

PathIterator* Scene::paths(hl::StringVector types, bool visibleOnly) {
    Node* w = world(false);
    return w ? w->paths(types, visibleOnly) : nullptr;
}

PathIterator* Scene::pathsTo(Node* target, bool visibleOnly) {
    Node* w = world(false);
    return w ? w->pathsTo(target, visibleOnly) : nullptr;
}

PathIterator* Scene::pathsTo(hl::String name, bool visibleOnly) {
    Node* w = world(false);
    return w ? w->pathsTo(name, visibleOnly) : nullptr;
}

Path* Scene::firstPathTo(Node* target, bool visibleOnly) {
    Node* w = world(false);
    return w ? w->firstPathTo(target, visibleOnly) : nullptr;
}

Path* Scene::firstPathTo(hl::String name, bool visibleOnly) {
    Node* w = world(false);
    return w ? w->firstPathTo(name, visibleOnly) : nullptr;
}

Input* Scene::parseInputPath(hl::String text) {
    const InputPath parts(text);
    if (parts.isEmpty()) return nullptr;
    Node* node = findNodeImpl(parts[0].name);
    return node ? node->resolveInputPath(parts) : nullptr;
}

hl::String Scene::resolveInputPath(Node* node, bool update) {
    if (!node || !node->isPath()) return hl::String();
    const hl::String combined = node->asPath();
    if (combined.isEmpty()) return hl::String();
    hl::String file;
    const Input* fileIn = node->findInputByName(hl::String("file"));
    if (!fileIn || !fileIn->asString(file, true, nullptr) || file.isEmpty()) return hl::String();
    if (hl::Path::isFile(combined, true)) return hl::Path::canonical(combined);

    hl::StringVector exts;
    if (const Input* ext = node->findInputByName(hl::String("ext"))) {
        if (const auto* info = static_cast<const AttrInfo*>(ext->attrInfo())) {
            for (uint64_t k = 0; k < info->enumItemCount(); ++k) {
                const hl::String v = info->enumItem(k)->strValue();
                if (!v.isEmpty()) exts.push_back(v);
            }
        }
    }
    const hl::String folder = hl::Path(location(true), false).dir();
    hl::StringVector dirs;
    dirs.push_back(folder);
    dirs.push_back(hl::Path::join(folder, "res"));
    // A path written on Windows still splits at its backslashes, so its file name is searched
    // in the scene's folders.
    const hl::String found = hl::fs::resolvePath(combined, dirs, exts);
    if (found.isEmpty() || !hl::Path::isFile(found, true)) return hl::String();
    if (update) {
        const hl::Path p(found, false);
        node->setPath(p.dir(), p.file(false), p.ext(true));
    }
    return hl::Path::canonical(found);
}

namespace {

// An imported texture whose file cannot be read leaves its materials, which keep their own
// colour (the inputs keep their values), and reads nothing.
void leaveOut(Node* node) {
    for (uint64_t k = 0; k < node->outputCount(); ++k) {
        interfaces::IOutput* output = node->output(k);
        while (output && output->inputCount() > 0) output->input(uint64_t(0))->disconnect();
    }
    node->setPath(hl::String(), hl::String(), hl::String());
}

bool importedTexture(Node* node) {
    hl::korvel_sdk::Node held(static_cast<interfaces::INode*>(node));
    return held.meta().hasInput(hl::String(kImportedTextureKey), AttrType::String);
}

}  // namespace

bool Scene::resolveInputPaths(bool update) {
    bool minimal = false;
    if (Node* g = global(false)) {
        if (Input* in = g->findInputByName(hl::String("writeMinimalKsz"))) {
            in->asBool(minimal, false, nullptr);
        }
    }
    hl::StringVector types;
    types.push_back(hl::String("inputPath"));
    const NodeList candidates =
        minimal && state(false) ? stateDependencies(types) : nodes(hl::String("inputPath"));
    hl::StringVector missing;
    for (const auto& ref : candidates) {
        Node* node = const_cast<Node*>(ref.impl());
        const hl::String combined = node->isPath() ? node->asPath() : hl::String();
        if (combined.isEmpty()) continue;
        const hl::String found = resolveInputPath(node, update);
        if (!found.isEmpty() && hl::Path::isFile(found, true)) {
            if (hl::fs::isRegularFile(found)) continue;
            // A FIFO or a device is as good as missing: its reader would wait for a writer.
            if (importedTexture(node)) {
                hl::logWarning("Texture %s is not a regular file: the material is made without it.",
                               found.buf());
                leaveOut(node);
                continue;
            }
            missing.push_back(hl::String::format("Path for %s is not a regular file: '%s'",
                                                 node->name().buf(), found.buf()));
            continue;
        }
        const hl::String shown = found.isEmpty() ? combined : found;
        missing.push_back(
            hl::String::format("Path not found for %s: '%s'", node->name().buf(), shown.buf()));
    }
    for (uint64_t k = 0; k < missing.size(); ++k) hl::logError("%s", missing[k].buf());
    return missing.empty();
}

bool Scene::holdTextureImages() {
    bool ok = true;
    // The images held so far stay held until the new holders have them: a file that did not
    // change is not decoded again.
    std::vector<std::shared_ptr<void>> held;
    // Files that did not decode, with why: each is read once, whatever nodes share it.
    hl::ds::HashMap<hl::String, hl::String> failed;
    for (const auto& ref : nodes(hl::String("fileTexture"))) {
        Node* node = const_cast<Node*>(ref.impl());
        const hl::String found = resolveInputPath(node, false);
        // Missing files and FIFOs are the path check's to report.
        if (found.isEmpty() || !hl::fs::isRegularFile(found)) continue;
        hl::String why;
        if (const auto* known = failed.find(found)) {
            why = known->value;
        } else {
            auto holder = std::make_shared<hl::korvel::TextureImageRef>();
            hl::korvel_sdk::impl::ImageFileSpec spec;
            hl::korvel::TextureLoadStatus status;
            if (hl::korvel::loadTextureImage(hl::korvel::textureCache, *holder, spec, status,
                                             found, false, &why)) {
                held.push_back(holder);
                continue;
            }
            // Other channel counts are the node's own to read.
            if (status == hl::korvel::TextureLoadStatus::Unsupported) continue;
            if (why.isEmpty()) why = hl::String("unreadable image");
            failed.set(found, why);
        }
        if (importedTexture(node)) {
            hl::logWarning("Texture %s does not decode (%s): the material is made without it.",
                           found.buf(), why.buf());
            leaveOut(node);
            continue;
        }
        hl::logError("Texture for %s does not decode: '%s' (%s)", node->name().buf(), found.buf(),
                     why.buf());
        ok = false;
    }
    m_heldTextures.swap(held);
    return ok;
}

}  // namespace hl::korvel_sdk::impl
