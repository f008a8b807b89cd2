// The files a scene's input-path nodes name: listing, gathering into "res", packing into a ksz.
#include <set>
#include <string>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/scene_write_detail.h"
#include "korvel_sdk/services/pbr_texture_set.h"

namespace hl::korvel_sdk::impl {

namespace {

Input* ownInput(Node* node, const char* name) {
    if (!node || !node->hasInput(hl::String(name), AttrType::Null)) return nullptr;
    return static_cast<Input*>(node->input(hl::String(name)));
}

hl::String ownString(Node* node, const char* name) {
    hl::String v;
    if (Input* in = ownInput(node, name)) in->asString(v, false, nullptr);
    return v;
}

void setQuietly(Node* node, const char* name, const hl::String& text) {
    Input* in = ownInput(node, name);
    if (!in) return;
    node->quiet = true;
    in->setString(text);
    node->quiet = false;
}

std::string lower(const hl::String& s) {
    std::string out(s.buf());
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

/// The existing files of the texture set a pbr node's file belongs to, in the set's order.
/// The node is given so that its map overrides name the files a render would use.
void appendTextureSet(Node* n, const hl::String& file, hl::StringVector& list) {
    auto* set = new PbrTextureSet();
    set->incRef();
    if (set->resolve(file, n) > 0) {
        const hl::StringVector paths = set->resolvedPaths();
        for (uint64_t k = 0; k < paths.size(); ++k) {
            if (!hl::Path::isFile(paths[k], true)) continue;
            const hl::String canonical = hl::Path::canonical(paths[k]);
            if (!list.contains(canonical, false)) list.push_back(canonical);
        }
    }
    set->decRef();
}

}  // namespace

hl::StringVector Scene::collectResources(bool referencedOnly, bool includeMissing,
                                         bool missingOnly) {
    const hl::StringVector types{hl::String("inputPath")};
    const NodeList chosen =
        referencedOnly && world(false) ? stateDependencies(types) : nodes(hl::String("inputPath"));
    hl::StringVector list;
    std::set<std::string> handled;
    for (auto& ref : chosen) {
        Node* n = const_cast<Node*>(ref.impl());
        if (!n->isTypeOf(hl::String("inputPath"))) continue;
        const hl::String p = n->asPath();
        if (hl::Path(p, false).file(true).isEmpty() || handled.count(p.buf())) continue;
        const hl::String f = resolveInputPath(n, false);
        if (!f.isEmpty() && hl::Path::isFile(f, true)) {
            const hl::String canonical = hl::Path::canonical(f);
            if (!missingOnly && !list.contains(canonical, false)) {
                if (n->isTypeOf(hl::String("pbr")) &&
                    hl::Path::ext(p, true).compareNoCase(hl::String(".zip")) != 0)
                    appendTextureSet(n, canonical, list);
                if (!list.contains(canonical, false)) list.push_back(canonical);
            }
        } else if (includeMissing || missingOnly) {
            const hl::String normalized = hl::Path::normalize(p);
            if (!list.contains(normalized, false)) list.push_back(normalized);
        }
        handled.insert(p.buf());
    }
    return list;
}

hl::StringVector Scene::allResources(bool includeMissing) {
    return collectResources(false, includeMissing, false);
}

hl::StringVector Scene::referencedResources(bool includeMissing) {
    return collectResources(true, includeMissing, false);
}

hl::StringVector Scene::missingResources(bool referencedOnly) {
    return collectResources(referencedOnly, true, true);
}

bool Scene::gatherResources(bool referencedOnly) {
    const hl::String folder = hl::Path::dir(location(true), false);
    const hl::String res = hl::Path::join(folder, "res");
    const hl::StringVector list = collectResources(referencedOnly, false, false);
    if (list.empty()) {
        hl::logInfo("There are no referenced resources to gather.");
        return true;
    }
    if (!hl::fs::mkDir(res)) {
        hl::logError("Failed to create 'res' dir: %s", res.buf());
        return false;
    }
    hl::logInfo("Gathering %llu resource%s to: %s", static_cast<unsigned long long>(list.size()),
                list.size() == 1 ? "" : "s", res.buf());
    // Files of one name from different folders would land on one target: the later ones get
    // numbered names, and their nodes are pointed at them.
    std::set<std::string> taken;
    bool ok = true;
    for (uint64_t k = 0; k < list.size(); ++k) {
        const hl::String source = hl::Path::canonical(list[k]);
        hl::String name = hl::Path::file(source, false, true);
        hl::String target = hl::Path::join(res, name);
        if (source == target) {
            taken.insert(lower(name));
            continue;
        }
        const hl::String stem = hl::Path::file(source, false, false);
        const hl::String ext = hl::Path::ext(source, true);
        for (uint64_t n = 1; taken.count(lower(name)); ++n) {
            name = stem + hl::String("_") + hl::String::format(n) + ext;
            target = hl::Path::join(res, name);
        }
        taken.insert(lower(name));
        if (!hl::fs::copyFile(source, target)) {
            hl::logError("  Failed to copy: %s", source.buf());
            ok = false;
            continue;
        }
        hl::logInfo("  Copied: %s", source.buf());
        if (name == hl::Path::file(source, false, true)) continue;
        for (auto& ref : nodes(hl::String("inputPath"))) {
            Node* n = const_cast<Node*>(ref.impl());
            const hl::String f = resolveInputPath(n, false);
            if (!f.isEmpty() && hl::Path::canonical(f) == source)
                n->setPath(hl::Path::dir(n->asPath(), false), hl::Path::file(name, false, false),
                           ownString(n, "ext"));
        }
    }
    hl::logInfo("Gather done.");
    return ok;
}

void packInputPaths(Scene* scene, KszPack& pack) {
    std::map<std::string, hl::String> owner;  // archive name (lower case) to its source
    for (auto& ref : scene->nodes(hl::String("inputPath"))) {
        Node* n = const_cast<Node*>(ref.impl());
        const hl::String f = scene->resolveInputPath(n, false);
        if (!f.isEmpty() && hl::Path::isFile(f, true)) {
            const hl::String source = hl::Path::canonical(f);
            const hl::String stem = hl::Path::file(source, false, false);
            const hl::String ext = hl::Path::ext(source, true);
            hl::String name = stem + ext;
            auto renamedAlready = pack.renamed.find(source.buf());
            if (renamedAlready != pack.renamed.end()) {
                name = hl::Path::file(renamedAlready->second, false, true);
            } else {
                for (uint64_t k = 1;; ++k) {
                    auto it = owner.find(lower(name));
                    if (it == owner.end() || it->second == source) break;
                    name = stem + hl::String("_") + hl::String::format(k) + ext;
                }
                owner[lower(name)] = source;
                if (name != stem + ext) {
                    const hl::String copy = hl::Path::join(pack.tempFolder, name);
                    if (hl::fs::copyFile(source, copy)) pack.renamed[source.buf()] = copy;
                }
            }
            const hl::String newStem = hl::Path::file(name, false, false);
            const hl::String oldFile = ownString(n, "file");
            if (newStem != stem && pack.renamed.count(source.buf())) {
                pack.files.emplace_back(n, oldFile);
                setQuietly(n, "file", newStem);
            }
        }
        pack.dirs.emplace_back(n, ownString(n, "dir"));
        setQuietly(n, "dir", hl::String());
    }
}

void restoreInputPaths(const KszPack& pack) {
    for (const auto& [node, dir] : pack.dirs) setQuietly(node, "dir", dir);
    for (const auto& [node, file] : pack.files) setQuietly(node, "file", file);
}

hl::StringVector packedResources(Scene* scene, bool minimal, const KszPack& pack) {
    const hl::StringVector found = scene->collectResources(minimal, false, false);
    hl::StringVector list;
    for (uint64_t k = 0; k < found.size(); ++k) {
        auto it = pack.renamed.find(found[k].buf());
        list.push_back(it == pack.renamed.end() ? found[k] : it->second);
    }
    return list;
}

void removeTempFolder(const KszPack& pack) {
    if (pack.tempFolder.isEmpty()) return;
    const hl::StringVector left = hl::fs::listFiles(pack.tempFolder, hl::StringVector());
    for (uint64_t k = 0; k < left.size(); ++k) hl::fs::rmFile(left[k]);
    hl::fs::rmDir(pack.tempFolder);
}

}  // namespace hl::korvel_sdk::impl
