// reference: the contents of another scene file, loaded at render time into the reference's own
// scene. Nested references are loaded to any depth in scenes of their own and copied up one level
// at a time; a file already on the chain that led to it is refused. What every load read is kept,
// so that a Prep that finds nothing changed touches no node.
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_nodes.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/scene_clone.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/path.h"

using namespace hl::korvel_nodes;

namespace {

using S = hl::String;

const S kReference("reference");

void setBookkeeping(Node& node, const ReferenceFile& file) {
    node.createInput(S("_path"), AttrType::String).setString(file.path);
    node.createInput(S("_mtime"), AttrType::UInt).setUInt(file.mtime);
    node.createInput(S("_hash"), AttrType::UInt).setUInt(node.input("children").hash());
}

void removeNodes(Scene& scene, const NodeVector& nodes) {
    if (nodes.size() != 0) scene.removeNodes(nodes);
}

// Every node of the scene but keep (the node being prepared stays cloneable).
void clearAllBut(Scene& scene, const Node& keep) {
    const NodeVector all = scene.nodes(S(), false);
    NodeVector others;
    for (uint64_t i = 0; i < all.size(); ++i)
        if (all[i].impl() != keep.impl()) others.push_back(all[i]);
    removeNodes(scene, others);
}

bool ownSceneOf(const Node& node, Scene& scene) {
    scene = node.scene(true);
    const Node world = scene.world(false);
    return !world.isNull() && world.isTypeOf(kReference);
}

}  // namespace

Scene hl::korvel_nodes::cloneTemplateScene() {
    return Scene(static_cast<hl::korvel_sdk::interfaces::IScene*>(
        hl::korvel_sdk::impl::cloneTemplateScene()));
}

uint64_t hl::korvel_nodes::templateSceneLoads() {
    return hl::korvel_sdk::impl::templateSceneLoads();
}

namespace hl::korvel_nodes {

ReferenceFile::ReferenceFile(const hl::Path& file)
    : exists(file.isFile()),
      mtime(file.mtime()),
      path(file.isFile() ? file.canonical() : file.normalized()),
      name(hl::Path::file(path, false, true)) {}

void RefProgress::onProgress(hl::String text, double fraction) {
    hl::logProgress(fraction, "%s", text.buf());
}

hl::String describeReferenceChain(const ReferenceFileList& chain) {
    hl::String text;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (i) text += " -> ";
        text += hl::Path::file(chain[i].path, true, true);
    }
    return text;
}

NodeVector collectReferenceNodes(Node root) {
    NodeVector found;
    const PathVector paths = root.paths(kReference, true);
    for (uint64_t i = 0; i < paths.size(); ++i) {
        const Node leaf = paths[i].leaf();
        if (leaf.isNull() || leaf.asPath().isEmpty()) continue;
        bool seen = false;
        for (uint64_t k = 0; k < found.size() && !seen; ++k) seen = found[k].impl() == leaf.impl();
        if (!seen) found.push_back(leaf);
    }
    return found;
}

void stripSceneSettings(Scene scene) {
    Node settings = scene.settings(true);
    for (const char* name :
         {"camera", "environment", "sun", "groundPlane", "beautyPass", "liveLights"}) {
        if (settings.hasInput(S(name))) settings.input(name).setNode(Node());
    }
    const hl::StringVector types{S("camera"),      S("sensor"), S("lens"),
                                 S("tonemapping"), S("environment"), S("sun"),
                                 S("groundPlane"), S("pass"),   S("liveLights")};
    const hl::StringVector names = scene.nodeNames(types);
    if (names.size() != 0) scene.removeNodes(names);
}

void ensureTakeOwnership(Scene scene) {
    const S name("__take_ownership__");
    Node marker = scene.findNode(name);
    if (marker.isNull()) marker = scene.createNode(S("node"), name, S());
    marker.createInput(S("enabled"), AttrType::Bool).setBool(true);
    // While it is enabled, clones out of this scene take its buffers instead of copying them.
    if (auto* model = static_cast<korvel_sdk::impl::Scene*>(scene.impl()))
        model->setMoveBuffersOnClone(true);
}

void loadReferencedScene(Node top, Node loaded, const ReferenceFile& file,
                         ReferenceFileList chain, ReferenceFileList& files) {
    hl::logProgressBegin(S::format("Read referenced scene: %s", file.name.buf()));
    files.push_back(file);
    chain.push_back(file);

    const bool topLevel = top.impl() == loaded.impl();
    Scene scene = topLevel ? loaded.scene(true) : cloneTemplateScene();
    if (topLevel) {
        // The node stays for its clone below, but is no longer the world the file is read into.
        clearAllBut(scene, loaded);
        scene.state(true).input("world").setNode(Node());
    } else
        scene.clearNodes(false, hl::StringVector());

    RefProgress progress;
    Node read = scene.read(file.path, topLevel, &progress);
    Node world = scene.world(true);
    if (read.impl() != world.impl() && !read.isNull()) read.parentTo(world);
    stripSceneSettings(scene);
    scene.setLocation(file.path);
    scene.resolveInputPaths(true);

    // The reference's copy becomes the world, placed where the reference is: its first step is
    // the identity, so the reference's own transform applies once.
    Node clone = scene.cloneNode(loaded, false, false);
    if (!clone.isNull()) {
        Input steps = clone.input("steps");
        if (steps.inputCount() != 0) steps.input(uint64_t(0)).input("xform").setMat4(Mat4::identity());
        clone.input("children").clearInputs();
        if (!world.isNull()) world.parentTo(clone);
        scene.state(true).input("world").setNode(clone);
        clone.setDisplayName(S::format("cloneref for %s", file.name.buf()));
        setBookkeeping(clone, file);
    }
    if (!world.isNull()) {
        const NodeVector nested = collectReferenceNodes(world);
        for (uint64_t i = 0; i < nested.size(); ++i) {
            const hl::String path = nested[i].asPath();
            if (path.isEmpty()) continue;
            const ReferenceFile nestedFile{hl::Path(path, true)};
            if (!nestedFile.exists) {
                hl::logWarning("Reference not found: %s", describeReferenceChain(chain).buf());
                continue;
            }
            // Canonical paths compared exactly: on Linux two names that differ in case are two
            // files.
            bool cycle = false;
            for (const ReferenceFile& f : chain) cycle |= f.path == nestedFile.path;
            if (cycle) {
                hl::logWarning("Found reference cycle: %s", describeReferenceChain(chain).buf());
                continue;
            }
            loadReferencedScene(top, nested[i], nestedFile, chain, files);
        }
    }

    if (!topLevel) {
        // Copied up one level; the buffers move out of the working scene, which goes now.
        ensureTakeOwnership(scene);
        Scene parent = loaded.scene(false);
        const Node root = scene.world(false);
        if (!root.isNull()) {
            Node copy = parent.cloneNode(root, true, false);
            if (!copy.isNull()) copy.parentTo(loaded);
        }
    }
    hl::logProgressEnd();
}

}  // namespace hl::korvel_nodes

bool referenceInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<ReferenceNodeInfo>(node, userData, pathInit);
}

bool referencePrep(interfaces::INode* self, void* userData) {
    if (!getNodeInfo<ReferenceNodeInfo>(self, userData, pathPrep)) return false;
    auto* record = static_cast<ReferenceNodeInfo*>(userData);
    Node node(self);

    // Prep empties the scene it works in: only a reference's own scene, never a user's.
    Scene scene;
    if (!ownSceneOf(node, scene)) {
        hl::logWarning(
            "Reference '%s' can only be prepared in its own reference scene; nothing was "
            "changed.",
            node.name().buf());
        return false;
    }

    const ReferenceFile current{hl::Path(node.asPath(), true)};
    ReferenceFile previous;
    if (node.hasInput(S("_path")))
        previous = ReferenceFile(hl::Path(node.input("_path").asString(false), true));
    const uint64_t hash = node.input("children").hash();
    const uint64_t storedHash = node.hasInput(S("_hash"), AttrType::UInt)
                                    ? node.input("_hash").asUInt(false)
                                    : ~uint64_t(0);
    if (current.path != previous.path || hash != storedHash) {
        record->files.clear();
        previous = ReferenceFile();
    }

    hl::logProgressBegin(S::format("Prepare reference: %s", node.displayName().buf()));
    if (current.exists) {
        bool reload = current.exists != previous.exists || current.mtime != previous.mtime ||
                      current.path != previous.path;
        for (const ReferenceFile& f : record->files)
            reload |= hl::Path(f.path, true).mtime() != f.mtime;
        if (reload) {
            removeNodes(scene, node.children(0));
            record->files.clear();
            ReferenceFileList files;
            loadReferencedScene(node, node, current, ReferenceFileList(), files);
            record->files = std::move(files);
            setBookkeeping(node, current);
            const NodeVector nodes = scene.nodes(S(), false);
            hl::LogProgress progress(S::format("Prepare %s", current.name.buf()), nodes.size(),
                                     0, true);
            for (uint64_t i = 0; i < nodes.size(); ++i) {
                progress.step();
                Node n = nodes[i];
                n.setDirty(true);
                if (!n.isTypeOf(kReference)) n.nodePrep();
            }
            progress.end();
        }
    } else {
        if (!current.path.isEmpty())
            hl::logWarning("Failed to find file for %s: %s", node.name().buf(),
                           current.path.buf());
        removeNodes(scene, node.children(0));
        record->files.clear();
        for (const char* name : {"_path", "_mtime", "_hash"})
            if (node.hasInput(S(name), AttrType::Null)) node.removeInput(S(name));
    }
    hl::logProgressEnd();
    return true;
}

bool referenceFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
