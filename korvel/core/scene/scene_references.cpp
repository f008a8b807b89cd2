/*
 * Loads the file behind each reference node into an SDK scene of its own and offers the geometry
 * in it as paths of the rendered scene. updateReferences indexes the reference paths, forgets
 * references that are gone, has loadReference load new or changed ones, and lets
 * updateReferencePaths join each visible placement with the geometry paths inside. The results
 * stay in maps keyed by the reference node, from which appendReferenceGeometryPaths later reads,
 * so it must run after updateReferences. The flags raised on the way make the later update steps
 * run.
 */
#include "hl/log.h"
#include "hl/path.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/path.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;
using korvel_sdk::Path;
using korvel_sdk::PathVector;

namespace {

// A path through the nodes of `head` and then those of `tail`.
Path joinPaths(const Path& head, const Path& tail) {
    // Nodes are appended as they come and none are merged: a head of a, b and a tail of c, d give
    // a, b, c, d.
    auto* joined = new korvel_sdk::impl::Path();
    for (const Path* part : {&head, &tail}) {
        const korvel_sdk::NodeVector nodes = part->nodes();
        for (uint64_t i = 0; i < nodes.size(); ++i) {
            Node n = nodes[i];
            joined->append(static_cast<korvel_sdk::impl::Node*>(n.impl()));
        }
    }
    Path handle(joined);
    joined->decRef();  // the handle holds the only reference now
    return handle;
}

}  // namespace

Node Scene::referenceWorld(const Node& reference, korvel_sdk::Scene referenced) {
    // loadReference makes the copy of the reference the world of the loaded scene. Any other type
    // is logged and gives a null node, which both callers test for.
    Node world = referenced.world(false);
    if (world.isTypeOf(hl::String("reference"))) return world;
    hl::logError("Expected reference for %s, found %s %s.", reference.name().buf(),
                 world.type().buf(), world.name().buf());
    return Node();
}

void Scene::updateReferences(UpdateFlags& flags) {
    if (!flags.references && !flags.visibility && !flags.geometry) return;

    // Every path that ends at a reference node, and the visible ones among them.
    referencePaths.clear();
    visibleReferencePaths.clear();
    const PathVector paths = renderScene.paths(hl::String("reference"), false);
    for (uint64_t i = 0; i < paths.size(); ++i) {
        const Path p = paths[i];
        // A reference placed twice has two paths under one key, so its file is loaded once and
        // shared by both placements.
        const NodeKey key(p.leaf());
        referencePaths[key].push_back(p);
        if (p.visible()) visibleReferencePaths[key].push_back(p);
    }

    // References no longer in the scene lose their scene and entries.
    const hl::ds::Vector<NodeKey> loaded = referenceScenes.keys();
    // The loop runs over a separate list of keys, so erasing from the map does not disturb it.
    for (const NodeKey& r : loaded) {
        if (referencePaths.contains(r)) continue;
        referenceScenes.erase(r);
        referencePaths.erase(r);
        visibleReferencePaths.erase(r);
        referenceGeometryPaths.erase(r);
    }

    const hl::ds::Vector<NodeKey> references = referencePaths.keys();
    for (const NodeKey& key : references) {
        Node reference = key.node;
        bool changed = false;
        bool visible = visibleReferencePaths.contains(key);
        bool hadScene = false;
        if (const auto* entry = referenceScenes.find(key)) {
            const Node world = referenceWorld(reference, entry->value);
            if (world) {
                // Reload when the file's time changed, or its path now names another file.
                const hl::String storedPath =
                    world.hasInput(hl::String("_path")) ? world.input("_path").asString(false)
                                                        : hl::String();
                const uint64_t storedTime =
                    world.hasInput(hl::String("_mtime")) ? world.input("_mtime").asUInt(false)
                                                         : 0;
                // Canonical paths on both sides: Prep records the canonical one, and a path
                // through a symbolic link names the same file.
                const hl::Path file(reference.asPath(), true);
                // Either difference is enough to reload. A world without "_mtime" counts as time
                // 0, so a file with any other time is loaded again.
                changed = file.mtime() != storedTime ||
                          hl::Path::canonical(file.input()) != hl::Path::canonical(storedPath);
            } else {
                // Without a usable world there are no paths to join, so the path update is
                // skipped.
                visible = false;
            }
        } else {
            // A reference without a scene is loaded even if all its placements are hidden.
            changed = true;
        }
        if (changed) {
            // Must be read before loadReference stores the new scene. It is true only for a
            // reload: a first load gives false, and so does a reference whose scene is kept.
            hadScene = referenceScenes.contains(key);
            loadReference(reference, flags);
            visible = true;
        }
        if (visible) updateReferencePaths(reference, hadScene);
        if (changed || visible || reference.dirty(true)) flags.geometry = true;
    }
}

void Scene::loadReference(const Node& reference, UpdateFlags& flags) {
    // The definitions are loaded once, and each referenced scene starts as a clone of them.
    if (definitionsScene.defCount() == 0) definitionsScene.loadDefs(hl::String());
    korvel_sdk::Scene refScene = definitionsScene.clone();

    // The copy of the reference, stripped of its children and connections, is the world.
    Node copy = refScene.cloneNode(reference, true, false);
    copy.input("children").clearInputs();
    const korvel_sdk::NodeVector deps = copy.dependencies(true, false);
    for (uint64_t i = 0; i < deps.size(); ++i) refScene.removeNode(deps[i]);
    const korvel_sdk::InputVector inputs = copy.inputs();
    for (uint64_t i = 0; i < inputs.size(); ++i) {
        korvel_sdk::Input in = inputs[i];
        in.disconnect();
        // An input can also hold a node as its value, which disconnecting does not cover, so it is
        // set to a null node.
        if (in.isNode()) in.set(Node());
    }
    refScene.world(true).parentTo(copy);
    // From here on the copy is the world that referenceWorld expects to find.
    refScene.state(true).input("world").set(copy);

    referenceScenes.set(reference, refScene);
    // Raised while applyUpdates is still ahead of its material and geometry steps, so the same
    // update picks up the loaded nodes.
    flags.materials = true;
    flags.geometry = true;
    flags.materialAssignment = true;

    // The path must be in place before the prep, which loads from it. The nodes are listed only
    // after that, so the loaded ones are included.
    copy.setPath(reference.asPath());
    copy.nodePrep();

    // The loaded nodes answer to the rendered scene and come from the referenced one.
    const korvel_sdk::NodeVector nodes = refScene.nodes(hl::String(), false);
    hl::LogProgress progress(hl::String("Prepare reference nodes"), nodes.size());
    for (uint64_t i = 0; i < nodes.size(); ++i) {
        progress.step();
        Node n = nodes[i];
        n.setScenes(renderScene, refScene);
        // Geometry nodes keep their dirty flag, because prepReferencedNodes preprocesses only the
        // dirty leaves of the paths it gets.
        if (!n.isTypeOf(hl::String("geometry"))) n.setDirty(false);
    }
}

void Scene::updateReferencePaths(const Node& reference, bool hadScene) {
    const NodeKey key(reference);
    korvel_sdk::Scene& refScene = referenceScenes[key];
    Node world = referenceWorld(reference, refScene);
    if (!world) return;

    const PathVector placements = visibleReferencePaths[key];
    // Replaces the list of the previous update with an empty one, so old paths do not pile up.
    PathVector& combined = referenceGeometryPaths.set(key, PathVector());

    // Copied before the visible geometry paths are collected, so that the query goes by the
    // reference's current visibility.
    world.input("visibility").set(reference.input("visibility"));

    const PathVector geometryPaths = refScene.paths(hl::String("geometry"), true);
    hl::LogProgress progress(hl::String("Find visible paths"), geometryPaths.size());
    for (uint64_t i = 0; i < placements.size(); ++i) {
        progress.step();
        // Every placement is paired with every geometry path: 2 placements and 3 paths give 6
        // joined ones.
        for (uint64_t g = 0; g < geometryPaths.size(); ++g) {
            const Path joined = joinPaths(placements[i], geometryPaths[g]);
            combined.push_back(joined);
            // After a reload, instances from before are found by path hash and given the new path,
            // whose nodes belong to the new scene.
            if (!hadScene || instancesByKey.empty()) continue;
            if (auto* entry = instancesByKey.find(joined.hash())) {
                if (entry->value) entry->value->setPath(joined);
            }
        }
    }
}

void Scene::appendReferenceGeometryPaths(PathVector& paths) const {
    for (const auto& entry : visibleReferencePaths) {
        // A hidden reference that was just loaded has an empty entry here, made by the lookup in
        // updateReferencePaths.
        if (entry.value.size() == 0) continue;
        const auto* combined = referenceGeometryPaths.find(entry.key);
        if (!combined) continue;
        for (uint64_t i = 0; i < combined->value.size(); ++i) paths.push_back(combined->value[i]);
    }
}

}  // namespace hl::korvel
