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

// Asks hasInput first, so a node without such an input gives null and input() is not called for
// it.
Input* ownInput(Node* node, const char* name) {
    if (!node || !node->hasInput(hl::String(name), AttrType::Null)) return nullptr;
    return static_cast<Input*>(node->input(hl::String(name)));
}

hl::String ownString(Node* node, const char* name) {
    hl::String v;
    if (Input* in = ownInput(node, name)) in->asString(v, false, nullptr);
    return v;
}

// The quiet flag ends up false whatever it was before, so it does not stay raised across several
// calls.
void setQuietly(Node* node, const char* name, const hl::String& text) {
    Input* in = ownInput(node, name);
    if (!in) return;
    node->quiet = true;
    in->setString(text);
    node->quiet = false;
}

// Changes ASCII letters only, independent of the locale. Used for the keys of the owner maps, it
// makes "Wood.PNG" and "wood.png" compete for one name, which matters where a file system ignores
// case.
std::string lower(const hl::String& s) {
    std::string out(s.buf());
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

/// A pbr node naming a map of a set (a zipped set is packed as its archive).
bool isTextureSetNode(Node* n) {
    // The extension is compared without regard to case, so "SET.ZIP" is treated as an archive too.
    return n->isTypeOf(hl::String("pbr")) &&
           hl::Path::ext(n->asPath(), true).compareNoCase(hl::String(".zip")) != 0;
}

/// The existing files of the texture set a pbr node's file belongs to, in the set's order.
/// The node is given so that its map overrides name the files a render would use.
void appendTextureSet(Node* n, const hl::String& file, hl::StringVector& list) {
    auto* set = new PbrTextureSet();
    set->incRef();
    if (set->resolve(file, n) > 0) {
        const hl::StringVector paths = set->resolvedPaths();
        for (uint64_t k = 0; k < paths.size(); ++k) {
            // The set may name maps that are not on disk; those are left out. The others are made
            // canonical so that they compare equal to paths other nodes added to the same list.
            if (!hl::Path::isFile(paths[k], true)) continue;
            const hl::String canonical = hl::Path::canonical(paths[k]);
            if (!list.contains(canonical, false)) list.push_back(canonical);
        }
    }
    set->decRef();
}

}  // namespace

// Existing files are listed by canonical path, missing ones by the normalized path their node
// gives. missingOnly leaves out the existing files and lists the missing ones whatever
// includeMissing says.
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
        // A path without a file part names nothing to collect. Nodes sharing one path text are
        // looked up once.
        if (hl::Path(p, false).file(true).isEmpty() || handled.count(p.buf())) continue;
        const hl::String f = resolveInputPath(n, false);
        if (!f.isEmpty() && hl::Path::isFile(f, true)) {
            const hl::String canonical = hl::Path::canonical(f);
            if (!missingOnly && !list.contains(canonical, false)) {
                if (isTextureSetNode(n)) appendTextureSet(n, canonical, list);
                // The node's own file is added here unless its texture set has already brought it
                // in.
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

namespace {

/// The node's file first, then the other files of its texture set.
hl::StringVector nodeFiles(Node* n, const hl::String& source) {
    // The callers rely on index 0 being the node's own file, since its name decides what the node
    // is pointed at. The source has to be canonical, or the set would add the same file a second
    // time.
    hl::StringVector files;
    files.push_back(source);
    if (isTextureSetNode(n)) appendTextureSet(n, source, files);
    return files;
}

/// Whether another file already holds the name (in the archive, or in "res").
bool nameTaken(const std::map<std::string, hl::String>& owner, const hl::String& name,
               const hl::String& source) {
    auto it = owner.find(lower(name));
    // A name held by the same source is no clash, so two nodes naming one file share one name.
    return it != owner.end() && it->second != source;
}

/// The archive (or "res") name of every file of one node. Names stay as they are unless one is
/// taken by another file; then a single file becomes "stem_N.ext", and a texture set "N_name" as a
/// whole, so that its maps still share the base the set is found by.
hl::StringVector archiveNames(const hl::StringVector& files,
                              const std::map<std::string, hl::String>& owner) {
    // Proposes names without reserving them; the caller has to enter them in owner before asking
    // for the next node's.
    hl::StringVector names;
    bool clash = false;
    for (uint64_t k = 0; k < files.size(); ++k) {
        names.push_back(hl::Path::file(files[k], false, true));
        clash = clash || nameTaken(owner, names[k], files[k]);
    }
    if (!clash) return names;
    // With "wood.png" taken by another folder's file, a single file becomes "wood_1.png", or
    // "wood_2.png" if that is taken too. A set of "wood_diff.png" and "wood_nrm.png" becomes
    // "1_wood_diff.png" and "1_wood_nrm.png", even if only one of them clashed.
    for (uint64_t n = 1;; ++n) {
        const hl::String number = hl::String::format(n);
        // The number has to be free for every file of the node; one clash moves the whole group on
        // to the next number.
        bool free = true;
        for (uint64_t k = 0; k < files.size() && free; ++k) {
            const hl::String name = hl::Path::file(files[k], false, true);
            names[k] = files.size() == 1
                           ? hl::Path::file(files[k], false, false) + hl::String("_") + number +
                                 hl::Path::ext(files[k], true)
                           : number + hl::String("_") + name;
            free = !nameTaken(owner, names[k], files[k]);
        }
        if (free) return names;
    }
}

/// Points a pbr node's map overrides at the archive names of the files they resolve to.
void renameOverrides(Node* n, const hl::StringVector& files, const hl::StringVector& names,
                     KszPack& pack) {
    Input* overrides = ownInput(n, "overrides");
    if (!overrides || !overrides->isObject()) return;
    const hl::String dir = hl::Path::dir(n->asPath(), false);
    for (uint64_t m = 0; m < overrides->inputCount(); ++m) {
        auto* member = static_cast<Input*>(static_cast<const Input*>(overrides)->input(m));
        hl::String value;
        if (!member || member->type() != AttrType::String ||
            !member->asString(value, false, nullptr) || value.isEmpty())
            continue;
        // An override may be a path of its own or relative to the node's folder. That folder is
        // read from the node, so packInputPaths has to call this before it clears the dir input.
        const hl::String file = hl::Path::isFile(value, true) ? value : hl::Path::join(dir, value);
        if (!hl::Path::isFile(file, true)) continue;
        const hl::String canonical = hl::Path::canonical(file);
        for (uint64_t k = 0; k < files.size(); ++k) {
            if (files[k] != canonical || names[k] == value) continue;
            // The old value is recorded before the change, since restoreInputPaths has nothing
            // else to put back.
            pack.overrides.emplace_back(member, value);
            n->quiet = true;
            member->setString(names[k]);
            n->quiet = false;
            break;
        }
    }
}

void addEntry(KszPack& pack, const hl::String& source, const hl::String& entry) {
    // One source can have several entries: a file packed as "x.png" for one node is packed again
    // as "1_x.png" if it also belongs to a set that had to be numbered.
    std::vector<hl::String>& list = pack.entries[source.buf()];
    for (const hl::String& e : list)
        if (e == entry) return;
    list.push_back(entry);
}

}  // namespace

// Works in three steps: give each source one name in "res", copy the files, then point nodes at
// changed names. A failed copy makes the result false but does not stop the others. An empty list
// counts as success and creates no folder.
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
    const hl::String resCanonical = hl::Path::canonical(res);

    // Files of one name from different folders would land on one target: the later ones get
    // numbered names (a texture set as a whole, so that its maps still find each other), and
    // their nodes are pointed at them. Files already in "res" keep their names.
    std::map<std::string, hl::String> owner;   // name in "res" (lower case) to its source
    std::map<std::string, hl::String> nameOf;  // source to its name in "res"
    // Files already in "res" enter their names first, so a file from elsewhere gets a number
    // instead of overwriting one of them.
    for (uint64_t k = 0; k < list.size(); ++k) {
        const hl::String source = hl::Path::canonical(list[k]);
        if (hl::Path::dir(source, false) != resCanonical) continue;
        const hl::String name = hl::Path::file(source, false, true);
        owner[lower(name)] = source;
        nameOf[source.buf()] = name;
    }
    std::vector<std::pair<Node*, hl::String>> repoint;  // node, new file name
    const NodeList chosen = referencedOnly && world(false)
                                ? stateDependencies(hl::StringVector{hl::String("inputPath")})
                                : nodes(hl::String("inputPath"));
    for (auto& ref : chosen) {
        Node* n = const_cast<Node*>(ref.impl());
        if (!n->isTypeOf(hl::String("inputPath"))) continue;
        const hl::String f = resolveInputPath(n, false);
        if (f.isEmpty() || !hl::Path::isFile(f, true)) continue;
        const hl::StringVector files = nodeFiles(n, hl::Path::canonical(f));
        hl::StringVector names = archiveNames(files, owner);
        for (uint64_t k = 0; k < files.size(); ++k) {
            auto placed = nameOf.find(files[k].buf());
            if (placed != nameOf.end()) {
                // A source placed earlier keeps its first name, so each file is copied once even
                // if several nodes use it.
                names[k] = placed->second;
                continue;
            }
            nameOf[files[k].buf()] = names[k];
            owner[lower(names[k])] = files[k];
        }
        // Only a changed name for the node's own file calls for repointing; renamed maps of its
        // set do not by themselves.
        if (names[0] != hl::Path::file(files[0], false, true)) repoint.emplace_back(n, names[0]);
    }

    bool ok = true;
    for (uint64_t k = 0; k < list.size(); ++k) {
        const hl::String source = hl::Path::canonical(list[k]);
        auto placed = nameOf.find(source.buf());
        const hl::String name =
            placed != nameOf.end() ? placed->second : hl::Path::file(source, false, true);
        // The file already sits at its target, and copying it would mean copying it onto itself.
        if (hl::Path::join(resCanonical, name) == source) continue;
        if (!hl::fs::copyFile(source, hl::Path::join(res, name))) {
            hl::logError("  Failed to copy: %s", source.buf());
            ok = false;
            continue;
        }
        hl::logInfo("  Copied: %s", source.buf());
    }
    // Changes the file stem and passes the current folder and ext back in. It runs after the
    // naming loop, which resolves nodes by the paths they had before.
    for (const auto& [n, name] : repoint)
        n->setPath(hl::Path::dir(n->asPath(), false), hl::Path::file(name, false, false),
                   ownString(n, "ext"));
    hl::logInfo("Gather done.");
    return ok;
}

// Temporarily rewrites the scene's nodes to name files as the archive will hold them, noting each
// old value in pack. restoreInputPaths has to be called with the same pack to bring the paths
// back.
void packInputPaths(Scene* scene, KszPack& pack) {
    std::map<std::string, hl::String> owner;  // archive name (lower case) to its source
    for (auto& ref : scene->nodes(hl::String("inputPath"))) {
        Node* n = const_cast<Node*>(ref.impl());
        const hl::String f = scene->resolveInputPath(n, false);
        if (!f.isEmpty() && hl::Path::isFile(f, true)) {
            const hl::StringVector files = nodeFiles(n, hl::Path::canonical(f));
            const hl::StringVector names = archiveNames(files, owner);
            for (uint64_t k = 0; k < files.size(); ++k) {
                owner[lower(names[k])] = files[k];
                hl::String entry = files[k];
                if (names[k] != hl::Path::file(files[k], false, true)) {
                    // A renamed file is copied into the temp folder under its new name, and that
                    // copy becomes the entry; a copy already there is reused. If copying fails, no
                    // entry is added for that name.
                    entry = hl::Path::join(pack.tempFolder, names[k]);
                    if (!hl::fs::isFile(entry) && !hl::fs::copyFile(files[k], entry)) continue;
                }
                addEntry(pack, files[k], entry);
            }
            const hl::String stem = hl::Path::file(names[0], false, false);
            // The old value is read before setQuietly replaces it. The file input takes the stem
            // alone, such as "wood_1" for "wood_1.png".
            const hl::String oldFile = ownString(n, "file");
            if (stem != hl::Path::file(files[0], false, false)) {
                pack.files.emplace_back(n, oldFile);
                setQuietly(n, "file", stem);
            }
            if (isTextureSetNode(n)) renameOverrides(n, files, names, pack);
        }
        // Applies to every input-path node, including those whose file was not found, so each has
        // exactly one old dir to restore.
        pack.dirs.emplace_back(n, ownString(n, "dir"));
        setQuietly(n, "dir", hl::String());
    }
}

// Has to run while the nodes and override members noted in pack still exist, because it writes
// straight to them.
void restoreInputPaths(const KszPack& pack) {
    for (const auto& [node, dir] : pack.dirs) setQuietly(node, "dir", dir);
    for (const auto& [node, file] : pack.files) setQuietly(node, "file", file);
    for (const auto& [member, value] : pack.overrides) {
        Node* n = static_cast<Node*>(member->node());
        if (n) n->quiet = true;
        member->setString(value);
        if (n) n->quiet = false;
    }
}

hl::StringVector packedResources(Scene* scene, bool minimal, const KszPack& pack) {
    const hl::StringVector found = scene->collectResources(minimal, false, false);
    hl::StringVector list;
    for (uint64_t k = 0; k < found.size(); ++k) {
        // Both sides use canonical paths, so a collected file finds its entries directly. A file
        // without an entry is listed under its own path; one packed under two names contributes
        // both.
        auto it = pack.entries.find(found[k].buf());
        if (it == pack.entries.end()) {
            if (!list.contains(found[k], false)) list.push_back(found[k]);
            continue;
        }
        for (const hl::String& entry : it->second)
            if (!list.contains(entry, false)) list.push_back(entry);
    }
    return list;
}

void removeTempFolder(const KszPack& pack) {
    // Without a temp folder it stops here, before any listing or deleting.
    if (pack.tempFolder.isEmpty()) return;
    const hl::StringVector left = hl::fs::listFiles(pack.tempFolder, hl::StringVector());
    for (uint64_t k = 0; k < left.size(); ++k) hl::fs::rmFile(left[k]);
    // The folder goes last, after the files listed in it have been deleted.
    hl::fs::rmDir(pack.tempFolder);
}

}  // namespace hl::korvel_sdk::impl
