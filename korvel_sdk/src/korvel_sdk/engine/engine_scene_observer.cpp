// The engine as an observer of the scene it renders: every edit is mirrored into the core copy,
// applied in place, or queued for the next merge.

#include "korvel/core/engine/korvel.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/impl/input.h"

namespace hl::korvel_sdk::impl {

namespace {

// Inputs of these parents only feed front ends.
bool isIgnoredParent(const hl::String& parent) {
    return parent == "preview" || parent == "nodeLibs";
}

// A copy of the input's value and members that belongs to no node; Node values keep their
// nodes alive.
korvel_sdk::Input detachedCopy(const korvel_sdk::Input& input) {
    // The cast gives null for an empty handle, which comes back as an empty Input.
    const auto* source = static_cast<const impl::Input*>(input.impl());
    if (!source) return korvel_sdk::Input();
    impl::Input* copy = impl::Input::cloneInto(source, nullptr, nullptr);
    copy->rebindNodes();
    korvel_sdk::Input handle(copy);
    // The handle has to take hold of the clone before this reference is given up, or the clone
    // would be destroyed before it is returned.
    copy->decRef();
    return handle;
}

// The record of an edit, with the copies the merge reads in place of the client's scene. Made
// on the editing thread while the scene tells its observers, so nothing edits it meanwhile.
EngineChange recordOf(int32_t kind, const korvel_sdk::Node& node, const korvel_sdk::Input& input) {
    EngineChange change{kind, node, input};
    // Only an added or changed input carries a value for the merge to read; the other kinds are
    // described by their node and input handles alone.
    if (!input || (kind != EngineChange::InputAdded && kind != EngineChange::InputChanged)) {
        return change;
    }
    change.value = detachedCopy(input);
    const korvel_sdk::Input parent = input.parent();
    // The element count is noted at the time of the edit, since the client may have grown or
    // shrunk the array again by the time the merge runs.
    if (parent.isArray(AttrType::Null)) change.parentElements = int64_t(parent.inputCount());
    return change;
}

}  // namespace

// Returns a handle to the core's own render scene, not a fresh duplicate, so what a caller sets
// through it changes what is rendered. The handle is empty until the core and its scene exist.
korvel_sdk::Scene Engine::coreCopy() {
    return core && core->coreScene ? core->coreScene->renderScene : korvel_sdk::Scene(nullptr);
}

uint64_t Engine::coreSolverCount() const { return core ? core->solverCount() : 0; }

bool Engine::hasCpuCoreSolver() const { return core && usesCpuCore(*core); }

// Drops the edit unless an interactive render is running, because start() hands the whole scene to
// the core anyway. A paused render still counts as running, so its edits pile up here until
// resume() lets the update thread merge them. The record is built before the lock is taken, which
// keeps the copying out of the time the merge could be kept waiting.
void Engine::queueChange(int32_t kind, const korvel_sdk::Node& node,
                         const korvel_sdk::Input& input) {
    if (coreSolverCount() == 0 || !running.load() || !interactiveModeEnabled()) return;
    EngineChange change = recordOf(kind, node, input);
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingChanges.push_back(std::move(change));
}

void Engine::onNodeAdded(NodeHandle node) {
    {
        std::lock_guard<std::recursive_mutex> lock(watcher.mutex());
        // The watcher's mutex guards this list as well as the watching, and the test keeps a node
        // that is announced twice from being listed twice.
        if (node.isTypeOf("inputPath") && !inputPathNodes.contains(node)) {
            inputPathNodes.push_back(node);
        }
        watchInputPaths();
    }
    if (node.isTypeOf("environment"))
        queueChange(EngineChange::NodeAdded, node, korvel_sdk::Input());
}

void Engine::onNodeRemoved(NodeHandle node) {
    {
        std::lock_guard<std::recursive_mutex> lock(watcher.mutex());
        inputPathNodes.erase(node);
        watchInputPaths();
    }
    // Every node: a counterpart that an earlier merge made in the core copy goes with it.
    queueChange(EngineChange::NodeRemoved, node, korvel_sdk::Input());
    // The scatter index must not keep the node alive through its paths.
    std::lock_guard<std::mutex> lock(pendingMutex);
    // One hit is enough, as the rebuild replaces scenePaths as a whole; going on would walk the
    // new list with an old index. The lock above is taken only after queueChange has returned,
    // since that method locks the same non-recursive mutex.
    for (uint64_t p = 0; p < scenePaths.size(); ++p) {
        if (scenePaths[p].contains(node)) {
            rebuildScatterIndex();
            break;
        }
    }
}

void Engine::onInputAdded(InputHandle input) {
    queueChange(EngineChange::InputAdded, input.node(), input);
}

void Engine::onInputRemoved(InputHandle input) {
    queueChange(EngineChange::InputRemoved, input.node(), input);
}

void Engine::onInputConnected(InputHandle input) {
    queueChange(EngineChange::InputConnected, input.node(), input);
}

// Groups are counted instead of flagged so that they may nest: with two open, the first end leaves
// the depth at 1.
void Engine::onBeginEventGroup() { eventGroupDepth.fetch_add(1); }

void Engine::onEndEventGroup() { eventGroupDepth.fetch_sub(1); }

// Sorts an edit into one of four outcomes: ignored, copied into the core scene and nothing more,
// copied and counted as scene work for the running render, or queued for the next merge. The tests
// run in that order, so a later one may rely on the earlier ones having failed.
void Engine::onInputChanged(InputHandle input) {
    if (coreSolverCount() == 0 || input.isMeta()) return;
    korvel_sdk::Node node = input.node();
    const hl::String name = input.name();
    if (name.startsWith("_") || input == node.input("name")) return;
    // The sub-inputs of an object-array element count as under the array.
    const korvel_sdk::Input owner = input.parent();
    if (isIgnoredParent(owner.name()) ||
        (owner.isArrayElement() && isIgnoredParent(owner.parent().name())))
        return;
    {
        std::lock_guard<std::mutex> lock(filterMutex);
        // An empty filter follows every node; otherwise edits of nodes that setFilter did not list
        // stop here.
        if (!filterNodes.empty()) {
            bool followed = false;
            for (const korvel_sdk::Node& f : filterNodes) followed = followed || f == node;
            if (!followed) return;
        }
    }

    korvel_sdk::Scene scene = node.scene();
    korvel_sdk::Node settings = scene.settings();
    korvel_sdk::Node camera = settings.input("camera").asNode();
    korvel_sdk::Node beautyPass = settings.input("beautyPass").asNode();
    korvel_sdk::Node liveLights = settings.input("liveLights").asNode();
    korvel_sdk::Node sensor = camera.input("sensor").asNode();
    korvel_sdk::Node lens = camera.input("lens").asNode();
    korvel_sdk::Scene coreScene = coreCopy();
    // If the core renders the client's scene itself, copying would write an input onto itself; if
    // its copy has no nodes yet, there is nothing to write to.
    const bool mirror = coreScene && !(coreScene == scene) && coreScene.nodeCount() > 0;

    // Returns true only if the value reached the core scene. It takes renderSceneMutex before
    // mirroredInputsMutex, as reRender does; taking them the other way round in one place could
    // deadlock the two.
    auto copyIntoCore = [&](bool prepare) {
        if (!mirror) return false;
        std::lock_guard<std::mutex> lock(renderSceneMutex);
        // A running solver reads these inputs as it makes its images.
        std::lock_guard<std::recursive_mutex> inputsLock(core->coreScene->mirroredInputsMutex);
        korvel_sdk::Input target = coreInput(coreScene, input, true);
        if (!target) return false;
        // A node value points into the client's scene, so it is exchanged for its counterpart in
        // the core scene; set as it is, it would tie the render to nodes the client is editing. An
        // empty reference is written as an empty node, which clears the target.
        if (input.isNode()) {
            korvel_sdk::Node referred = input.asNode(false);
            target.set(referred ? coreNode(coreScene, referred, true) : korvel_sdk::Node());
        } else {
            target.set(input);
        }
        if (prepare) target.node().nodePrep();
        return true;
    };

    // These edits keep the core copy up to date without disturbing the running render. Inactive
    // nodes belong here too: a change to a camera that is not in use is stored for later but
    // restarts nothing.
    const bool mirrorOnly =
        (node.isTypeOf("settings") &&
         nameIs(name, {"outputName", "outputDir", "threads", "priority", "iprNavigation"})) ||
        (node.isTypeOf("beautyPass") &&
         nameIs(name, {"solver", "targetLevel", "resume", "outputName", "outputExt", "outputDepth",
                       "colorSpace", "overridePath", "saveImage", "saveKsi"})) ||
        !isNodeActive(node);
    if (mirrorOnly) {
        copyIntoCore(false);
        return;
    }

    const hl::String parent = input.parent().name();
    bool inPlace;
    if (node == settings) {
        inPlace = nameIs(name, {"colorSpace", "displayImage", "falseColor", "noiseAndGrain",
                                "iprDenoise", "useGpu"}) ||
                  (name == "liveLights" && liveLightGroupsUnchanged(coreScene, scene));
    } else if (node == beautyPass) {
        inPlace = nameIs(
            name, {"denoiseImage", "denoiserTextureStrength", "targetNoise", "filterOutliers",
                   "real1", "real2", "real3", "real4", "string1", "string2", "string3", "string4"});
    } else if (node == camera) {
        // An edit of "ev" is applied in place while exposureMode is "both"; in any other mode the
        // same edit is queued and merged.
        inPlace = name == "exposureMode" ||
                  (name == "ev" && camera.input("exposureMode").asString() == "both");
    } else if (node == sensor) {
        inPlace = nameIs(name, {"iso", "sharpness", "tonemapping"}) ||
                  (parent == "bloom" && !hasCpuCoreSolver());
    } else if (node.isTypeOf("postEffect") || node.isTypeOf("tonemapping")) {
        inPlace = true;
    } else if (node == liveLights && name == "multiplier") {
        inPlace = true;
    } else if (node == lens) {
        inPlace = name == "diffraction" || parent == "filters";
    } else {
        inPlace = node.isTypeOf("lensFilter");
    }

    if (inPlace) {
        // The counter is raised after the locks are released, and only if something was copied.
        if (copyIntoCore(true)) sceneWorkPending.fetch_add(1);
        return;
    }

    if (!running.load() || !interactiveModeEnabled()) return;
    EngineChange change = recordOf(EngineChange::InputChanged, node, input);
    std::lock_guard<std::mutex> lock(pendingMutex);
    recordedChanges.fetch_add(1);
    if (hl::korvel::pushChange(pendingChanges, std::move(change))) return;
    // The index is built at the first queued edit that finds it empty, and again when an xform
    // gains, loses or swaps a child, since that alters the paths through the scene.
    if (scenePaths.size() == 0 || (node.isTypeOf("xform") && parent == "children")) {
        rebuildScatterIndex();
    }
}

InputVector Engine::liveLightGroups(const korvel_sdk::Node& node) {
    InputVector groups;
    if (!node.isTypeOf("liveLights")) return groups;
    korvel_sdk::Input list = node.input("groups");
    for (uint64_t k = 0; k < list.inputCount(); ++k) {
        korvel_sdk::Input group = list.input(k);
        // Groups without elements are left out, so adding an empty group does not count as a
        // change.
        if (group.input("elements").inputCount() > 0) groups.push_back(group);
    }
    return groups;
}

// Compares by node id, because the two scenes hold separate node objects. Order matters: lights 1,
// 2 against 2, 1 count as changed.
bool Engine::liveLightGroupsUnchanged(korvel_sdk::Scene coreScene, korvel_sdk::Scene scene) {
    if (!coreScene || coreScene == scene) return true;
    InputVector a = liveLightGroups(coreScene.settings(true).input("liveLights").asNode());
    InputVector b = liveLightGroups(scene.settings(true).input("liveLights").asNode());
    const uint64_t groups = std::max(a.size(), b.size());
    for (uint64_t g = 0; g < groups; ++g) {
        korvel_sdk::Input ea = g < a.size() ? a[g].input("elements") : korvel_sdk::Input();
        korvel_sdk::Input eb = g < b.size() ? b[g].input("elements") : korvel_sdk::Input();
        // Running to the longer count sets surplus lights against an empty node: with 2 elements
        // against 3, the last round compares an empty node's id with the third light's.
        const uint64_t count = std::max(ea.inputCount(), eb.inputCount());
        for (uint64_t k = 0; k < count; ++k) {
            korvel_sdk::Node na = k < ea.inputCount() ? ea.input(k).asNode() : korvel_sdk::Node();
            korvel_sdk::Node nb = k < eb.inputCount() ? eb.input(k).asNode() : korvel_sdk::Node();
            if (!(na.id() == nb.id())) return false;
        }
    }
    return true;
}

// Rebuilds the paths and both scatter lists from the client's scene. The callers here hold
// pendingMutex, which this method does not take itself.
void Engine::rebuildScatterIndex() {
    scenePaths = scene.paths(hl::String(), false);
    scatterDependencies = NodeVector();
    scatterSurfaceNodes = NodeVector();
    auto addAll = [](NodeVector& list, const NodeVector& nodes) {
        for (uint64_t k = 0; k < nodes.size(); ++k) {
            if (!list.contains(nodes[k])) list.push_back(nodes[k]);
        }
    };
    for (uint64_t p = 0; p < scenePaths.size(); ++p) {
        NodeVector nodes = scenePaths[p].nodes();
        korvel_sdk::Node scatter;
        // Stops at the first scatter on the path. One that lies on several paths is handled for
        // each, and addAll keeps the lists free of duplicates.
        for (uint64_t k = 0; k < nodes.size() && !scatter; ++k) {
            if (nodes[k].isTypeOf("scatter")) scatter = nodes[k];
        }
        if (!scatter) continue;
        addAll(scatterDependencies, scatter.dependencies(false, false));
        korvel_sdk::Input children = scatter.input("children");
        for (uint64_t k = 0; k < children.inputCount(); ++k) {
            if (korvel_sdk::Node child = children.input(k).asNode()) {
                addAll(scatterDependencies, child.dependencies(false, false));
            }
        }
        korvel_sdk::Input surfaces = scatter.input("surfaces");
        for (uint64_t k = 0; k < surfaces.inputCount(); ++k) {
            korvel_sdk::Node surface = surfaces.input(k).asNode();
            if (!surface) continue;
            // Takes in whole paths, so the nodes above a surface, such as an xform that moves it,
            // are listed along with it.
            for (uint64_t q = 0; q < scenePaths.size(); ++q) {
                if (scenePaths[q].contains(surface))
                    addAll(scatterSurfaceNodes, scenePaths[q].nodes());
            }
        }
    }
}

bool Engine::isNodeActive(const korvel_sdk::Node& node) {
    korvel_sdk::Scene s = node.scene();
    korvel_sdk::Node settings = s.settings();
    korvel_sdk::Node camera = settings.input("camera").asNode();
    korvel_sdk::Node sun = settings.input("sun").asNode();
    const struct {
        const char* type;
        korvel_sdk::Node active;
    } roles[] = {{"camera", camera},
                 {"sensor", camera.input("sensor").asNode()},
                 {"lens", camera.input("lens").asNode()},
                 {"region", camera.input("region").asNode()},
                 {"sun", sun}};
    for (const auto& role : roles) {
        // Identity is tested before type: the camera in use returns true here, and any other
        // camera falls to the next line and returns false.
        if (node == role.active) return true;
        if (node.isTypeOf(role.type)) return false;
    }
    if (!node.isTypeOf("xform")) return true;
    if (node == s.solarContext().input("direction").asNode()) return true;
    NodeVector children = node.children(0);
    // An xform is inactive only if its single child is a camera not in use. With no children, or
    // with that camera and a mesh, it stays active.
    return !(children.size() == 1 && children[0].isTypeOf("camera") && !(children[0] == camera));
}

}  // namespace hl::korvel_sdk::impl
