/*
 * Keeps track of which shape instances, or which of their faces, belong to which sets, and which
 * nodes are out of the render layer. assignShadingGroup writes the SetMember lists, and isMember
 * and getAssociatedSets read them through holds. It also mirrors a membership as a plug
 * connection, because a plug-in may follow the graph and not ask the function set. Layer
 * membership is stored the other way round, as the set of excluded nodes in the session, so a node
 * is in the layer until setInRenderLayer takes it out.
 */
#include <algorithm>

#include "rara/MFnSet.h"
#include "rara/MGlobal.h"
#include "scene_state.h"

using namespace rara_host::detail;

namespace {

// A negative instance matches any instance of the shape. A member that holds only some faces
// counts as well as a whole one.
bool holds(const NodeEntity& set, const std::shared_ptr<NodeEntity>& shape, int instance) {
    if (!set.scene) return false;
    for (const SetMember& m : set.scene->members)
        if (m.shape.lock() == shape &&
            (instance < 0 || m.instance == static_cast<unsigned>(instance)))
            return true;
    return false;
}

}  // namespace

// MFnSet

MFnSet::MFnSet(const MObject& set, MStatus* status) { RARA_SET(status, setObject(set)); }

MFnSet::Restriction MFnSet::restriction(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n && n->hasFn(MFn::kShadingEngine) ? kRenderableOnly : kNone;
}

bool MFnSet::isMember(const MDagPath& path, MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n && path.isValid() ? MS::kSuccess : MS::kInvalidParameter);
    // The last node of the path is the one looked up, and the instance number tells apart two
    // paths to the same shape.
    return n && path.isValid() && !path.nodes().empty() &&
           holds(*n, path.nodes().back(), static_cast<int>(path.instanceNumber()));
}

// MFnRenderLayer

MFnRenderLayer::MFnRenderLayer(const MObject& layer, MStatus* status) {
    RARA_SET(status, setObject(layer));
}

MObject MFnRenderLayer::currentLayer(MStatus* status) {
    RARA_INJECT_OUT("MFnRenderLayer::currentLayer", status, MObject());
    RARA_SET(status, MS::kSuccess);
    return MObject(host().renderLayer);
}

bool MFnRenderLayer::inCurrentRenderLayer(const MDagPath& path, MStatus* status) const {
    RARA_SET(status, path.isValid() ? MS::kSuccess : MS::kInvalidParameter);
    // Just one layer exists here, so any other layer object contains nothing.
    if (!path.isValid() || object_.entity() != host().renderLayer) return false;
    // An excluded ancestor takes everything below it out of the layer. inLayer, by contrast, looks
    // at the given node alone.
    for (auto& n : path.nodes())
        if (session().outOfLayer.count(n.get())) return false;
    return true;
}

bool MFnRenderLayer::inLayer(const MObject& node, MStatus* status) const {
    auto n = nodeOf(node);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n && object_.entity() == host().renderLayer && !session().outOfLayer.count(n.get());
}

// MGlobal::getAssociatedSets

MStatus MGlobal::getAssociatedSets(const MSelectionList& list, MObjectArray& sets) {
    RARA_INJECT("MGlobal::getAssociatedSets");
    sets.clear();
    std::vector<std::shared_ptr<NodeEntity>> found;
    for (unsigned int i = 0; i < list.length(); ++i) {
        MObject item;
        if (!list.getDependNode(i, item)) return MS::kInvalidParameter;
        MDagPath path;
        // An item without a DAG path gets -1, which makes holds accept any instance.
        const int instance =
            list.getDagPath(i, path) ? static_cast<int>(path.instanceNumber()) : -1;
        auto shape = nodeOf(item);
        // Sets come out in node-list order for each item, and one that several items share is
        // added once, where it was first found.
        for (auto& set : host().nodes)
            if (set->hasFn(MFn::kSet) && holds(*set, shape, instance) &&
                std::find(found.begin(), found.end(), set) == found.end())
                found.push_back(set);
    }
    for (auto& s : found) sets.append(MObject(s));
    return MS::kSuccess;
}

// Controls

namespace rara_host {

MStatus assignShadingGroup(const MObject& shapeObject, const MObject& group, unsigned int instance,
                           std::vector<int> faces) {
    requireMainThread("rara_host::assignShadingGroup");
    auto shape = nodeOf(shapeObject);
    auto set = nodeOf(group);
    // Instance 2 needs at least three paths, so the count may stop at 3; a heavily instanced shape
    // need not be counted in full.
    if (!shape || !set || !set->hasFn(MFn::kSet) || !isDagNode(*shape) ||
        instance >= pathCount(shape, size_t(instance) + 1))
        return MS::kInvalidParameter;
    // The binary_search below needs sorted faces, and the stored lists should hold no duplicates.
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    // The instance (or the given faces) leaves every other group.
    for (auto& other : host().nodes) {
        // The target set is not skipped. Its old entry for the instance is cleared or trimmed like
        // the others, so the merge further down cannot bring in a face twice.
        if (!other->scene || !other->hasFn(MFn::kSet)) continue;
        auto& members = other->scene->members;
        for (SetMember& m : members) {
            // A whole-instance member stays as it is when only faces are assigned, since its empty
            // list has nothing to trim.
            if (m.shape.lock() != shape || m.instance != instance) continue;
            if (faces.empty()) {
                // An empty list would mean the whole instance, so a member that has lost
                // everything needs the marker -1, which is not a face number.
                m.faces = {-1};  // marked for removal
            } else if (!m.faces.empty()) {
                // With {1, 2, 3} stored and {2, 3} assigned, {1} remains; with {1, 2, 3} assigned,
                // nothing remains and the member is marked.
                m.faces.erase(
                    std::remove_if(
                        m.faces.begin(), m.faces.end(),
                        [&](int f) { return std::binary_search(faces.begin(), faces.end(), f); }),
                    m.faces.end());
                if (m.faces.empty()) m.faces = {-1};
            }
        }
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [](const SetMember& m) {
                                         return m.faces.size() == 1 && m.faces[0] == -1;
                                     }),
                      members.end());
    }
    SceneData& scene = sceneOf(*set);
    // Looked up only after the removals above, which would have invalidated an iterator into this
    // vector.
    auto mine = std::find_if(scene.members.begin(), scene.members.end(), [&](const SetMember& m) {
        return m.shape.lock() == shape && m.instance == instance && !m.faces.empty();
    });
    if (!faces.empty() && mine != scene.members.end()) {
        // Extends the entry for this instance instead of adding a second one: {1, 4} and {2}
        // become {1, 2, 4}.
        mine->faces.insert(mine->faces.end(), faces.begin(), faces.end());
        std::sort(mine->faces.begin(), mine->faces.end());
    } else if (!faces.empty() || !holds(*set, shape, static_cast<int>(instance))) {
        scene.members.push_back({shape, instance, faces});
        sceneOf(*shape).inSets = true;
    }
    // The connection that a plug-in follows from the group to its members.
    MPlug source = MFnDependencyNode(shapeObject).findPlug("instObjGroups", true);
    MPlug members = MFnDependencyNode(group).findPlug("dagSetMembers", true);
    // The membership is already stored at this point, so nodes that lack these attributes still
    // count as assigned.
    if (source.isNull() || members.isNull()) return MS::kSuccess;
    source = source.elementByLogicalIndex(instance);
    MPlugArray fed;
    source.connectedTo(fed, false, true);
    // A group that this instance already feeds keeps its one connection, and no member index is
    // used up by assigning again.
    for (unsigned int i = 0; i < fed.length(); ++i)
        if (fed[i].node() == group) return MS::kSuccess;
    MDGModifier mod;
    // The index only counts up, so each new connection gets an element of its own.
    mod.connect(source, members.elementByLogicalIndex(scene.nextMemberIndex++));
    return mod.doIt();
}

void setInRenderLayer(const MObject& node, bool inLayer) {
    auto n = nodeOf(node);
    if (!n) return;
    // The session keeps plain addresses, which are compared here and not dereferenced.
    if (inLayer)
        session().outOfLayer.erase(n.get());
    else
        session().outOfLayer.insert(n.get());
}

MStatus createRenderGlobals(int width, int height) {
    requireMainThread("rara_host::createRenderGlobals");
    MStatus status;
    MObject resolution = createNode("resolution", "defaultResolution", &status);
    if (!status) return status;
    MObject globals = createNode("renderGlobals", "defaultRenderGlobals", &status);
    if (!status) return status;
    MFnDependencyNode res(resolution);
    res.findPlug("width", true).setValue(width);
    res.findPlug("height", true).setValue(height);
    MDGModifier mod;
    // The message connection carries no value; it lets a reader get from the globals node to the
    // resolution node.
    mod.connect(res.findPlug("message", true),
                MFnDependencyNode(globals).findPlug("resolution", true));
    return mod.doIt();
}

}  // namespace rara_host
