/*
 * Creates, names, finds and deletes the nodes kept in host().nodes, and edits their dynamic
 * attributes. Both public creation functions end in makeNode(), which builds the entity, registers
 * it, attaches the user object and then fires callbacks, in an order the callbacks can observe.
 * deleteNode() and removeAttribute() cut the affected connections before they take anything away.
 * Function sets, selection lists and iterators hold MObjects and go through nodeOf(), which yields
 * null for a deleted node. Node names are kept unique by nameTaken(), which creation and renaming
 * both consult.
 */
#include <algorithm>
#include <functional>

#include "host_state.h"
#include "scene_state.h"
#include "rara/MFnDependencyNode.h"

using namespace rara_host::detail;

namespace {

// The except node is skipped so that a node being renamed does not clash with itself.
bool nameTaken(const std::string& name, const NodeEntity* except) {
    for (auto& n : host().nodes)
        if (n.get() != except && n->name == name) return true;
    return false;
}

/// A name ending in "#" with the lowest free number in its place; other names unchanged.
std::string resolveName(const std::string& name, const NodeEntity* except) {
    // The empty test must come first, since back() on an empty string is undefined.
    if (name.empty() || name.back() != '#') return name;
    const std::string stem = name.substr(0, name.size() - 1);
    // Counting restarts at 1 each time, so gaps are filled: with ball1 and ball3 taken, "ball#"
    // becomes ball2.
    for (unsigned n = 1;; ++n) {
        std::string candidate = stem + std::to_string(n);
        if (!nameTaken(candidate, except)) return candidate;
    }
}

/// Renames the node and tells the name-changed callbacks.
void applyName(const std::shared_ptr<NodeEntity>& node, const std::string& name) {
    // Copied before the assignment because the callbacks are given the old name.
    const std::string previous = node->name;
    node->name = name;
    fireNameChanged(node, previous);
}

std::shared_ptr<NodeEntity> findNode(const std::string& name) {
    for (auto& n : host().nodes)
        if (n->name == name) return n;
    return nullptr;
}

}  // namespace

namespace rara_host::detail {

void fireNameChanged(const std::shared_ptr<NodeEntity>& node, const std::string& previous) {
    // The ids are gathered first and looked up again one by one, because a callback may add or
    // remove callbacks and so upset a running loop over the map. One removed by an earlier
    // callback is skipped.
    std::vector<MCallbackId> ids;
    for (auto& [id, cb] : host().callbacks)
        if (cb.kind == Callback::NameChanged && cb.node.lock() == node) ids.push_back(id);
    const MString prev(previous);
    for (MCallbackId id : ids) {
        auto it = host().callbacks.find(id);
        if (it == host().callbacks.end()) continue;
        MObject obj(node);
        // The function pointer is stored without its real type; the kind test above is what makes
        // this signature the right one.
        reinterpret_cast<MNodeMessage::NameChangedFunction>(it->second.fn)(obj, prev,
                                                                           it->second.clientData);
    }
}

// Works like fireNameChanged(), but selects by node type instead of by node.
void fireNodeCallbacks(Callback::Kind kind, const std::shared_ptr<NodeEntity>& node) {
    std::vector<MCallbackId> ids;
    // The name "dependNode" matches nodes of every type; any other name must equal the node's type
    // name exactly, with no regard to base types.
    for (auto& [id, cb] : host().callbacks)
        if (cb.kind == kind && (cb.name == "dependNode" || cb.name == node->nodeType->name))
            ids.push_back(id);
    for (MCallbackId id : ids) {
        auto it = host().callbacks.find(id);
        if (it == host().callbacks.end()) continue;
        MObject obj(node);
        reinterpret_cast<MDGMessage::NodeFunction>(it->second.fn)(obj, it->second.clientData);
    }
}

}  // namespace rara_host::detail

namespace rara_host {

// A DAG type is accepted here as well; with no parent given, makeNode() places it under the world.
MObject createNode(const MString& typeName, const MString& name, MStatus* status) {
    requireMainThread("rara_host::createNode");
    return detail::makeNode(typeName, name, MObject(), status);
}

MObject createDagNode(const MString& typeName, const MString& name, const MObject& parent,
                      MStatus* status) {
    requireMainThread("rara_host::createDagNode");
    auto it = host().types.find(typeName.str());
    // Rejects unknown types and types without kDagNode before makeNode() runs, so this function
    // never creates a plain dependency node.
    if (it == host().types.end() ||
        std::find(it->second->fns.begin(), it->second->fns.end(), MFn::kDagNode) ==
            it->second->fns.end()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    return detail::makeNode(typeName, name, parent, status);
}

}  // namespace rara_host

namespace rara_host::detail {

// Shared by createNode() and createDagNode(). Everything that can fail comes before the node
// enters h.nodes, so an early return leaves no half-registered node behind.
MObject makeNode(const MString& typeName, const MString& name, const MObject& parentObject,
                 MStatus* status) {
    Host& h = host();
    auto it = h.types.find(typeName.str());
    // Without a name the type name plus "#" is used, so the result is never empty and back() below
    // is valid.
    const std::string wanted = name.length() ? name.str() : typeName.str() + "#";
    // Names ending in "#" skip the clash test because they are given a free number further down.
    if (it == h.types.end() || (wanted.back() != '#' && nameTaken(wanted, nullptr))) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    const bool dag = std::find(it->second->fns.begin(), it->second->fns.end(), MFn::kDagNode) !=
                     it->second->fns.end();
    std::shared_ptr<NodeEntity> parent = parentObject.isNull() ? h.world : nodeOf(parentObject);
    // A plain node must not be given a parent. A DAG node needs a live DAG parent; a deleted one
    // comes back from nodeOf() as null and fails here.
    if ((!dag && !parentObject.isNull()) || (dag && (!parent || !isDagNode(*parent)))) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto node = std::make_shared<NodeEntity>();
    node->nodeType = it->second;
    node->uuid = MUuid::generate();
    node->hashCode = h.nextHash;
    h.nextHash = h.nextHash * 2654435761u + 0x7f4a7c15u;
    if (node->nodeType->creator) {
        // The node takes ownership of the object the creator returns. The cast is unchecked, so
        // the creator must return something that really is an MPxNode.
        node->user.reset(static_cast<MPxNode*>(node->nodeType->creator()));
        if (!node->user) {
            RARA_SET(status, MS::kFailure);
            return MObject();
        }
    }
    // Outputs start dirty, so their first read computes.
    for (auto& [from, to] : node->nodeType->affects) node->dirty.insert(plugKey(pathTo(to)));
    // For a "#" name the raw text is stored first and replaced after the first name callback.
    node->name = wanted;
    h.nodes.push_back(node);
    if (dag) linkDag(node, parent);
    if (node->user) {
        // Attaching comes before postConstructor() so that the user object already knows its node
        // when that runs.
        node->user->attach(MObject(node));
        node->user->postConstructor();
    }
    // Reaches callbacks bound to this node already, such as one registered in postConstructor().
    // For "ball#" they see a change from "" to "ball#" and then from "ball#" to ball1, if that is
    // free.
    fireNameChanged(node, "");
    if (wanted.back() == '#') applyName(node, resolveName(wanted, node.get()));
    // Fired after the final name is set, so NodeAdded callbacks never see the "#" form unless an
    // earlier callback restored it.
    fireNodeCallbacks(Callback::NodeAdded, node);
    RARA_SET(status, MS::kSuccess);
    return MObject(node);
}

}  // namespace rara_host::detail

namespace rara_host {

// Takes down children, connections, scene entries and the user object in that order. The node
// stays alive and listed until its NodeRemoved callbacks have run, so they can still query it.
MStatus deleteNode(const MObject& object) {
    requireMainThread("rara_host::deleteNode");
    auto node = nodeOf(object);
    if (!node) return MS::kInvalidParameter;
    Host& h = host();
    // DAG children that hang only below this node go with it, as in the host.
    for (auto& child : childrenOf(*node))
        if (parentsOf(*child).size() == 1) deleteNode(MObject(child));
    // The search starts over after each removal because disconnecting changes the list and
    // invalidates iterators into it.
    for (;;) {
        auto c = std::find_if(h.connections.begin(), h.connections.end(), [&](const Connection& c) {
            return c.source.nodeEntity() == node || c.destination.nodeEntity() == node;
        });
        if (c == h.connections.end()) break;
        // A copy is needed, as the entry itself may vanish while disconnectPlugs() still uses its
        // plugs.
        const Connection copy = *c;
        // If the disconnect is refused the entry is erased directly; otherwise the same one would
        // be found again and the loop would not end.
        if (!disconnectPlugs(copy.source, copy.destination)) h.connections.erase(c);
    }
    fireNodeCallbacks(Callback::NodeRemoved, node);
    forgetSceneNode(*node);
    // From here on nodeOf() gives null for every MObject that still refers to this node.
    node->alive = false;
    h.nodes.erase(std::remove(h.nodes.begin(), h.nodes.end(), node), h.nodes.end());
    // Besides destroying the user object, this breaks the reference loop between it and the node.
    node->user.reset();
    return MS::kSuccess;
}

// The pointer stays owned by the node and dangles once the node is deleted or the host is reset.
MPxNode* userNode(const MObject& object) {
    auto node = nodeOf(object);
    return node ? node->user.get() : nullptr;
}

}  // namespace rara_host

// MFnDependencyNode

MFnDependencyNode::MFnDependencyNode(const MObject& node, MStatus* status) {
    RARA_SET(status, setObject(node));
    // An object that is not a live node is dropped, so later calls on this function set fail with
    // kInvalidParameter instead of working on something else.
    if (!nodeOf(object_)) {
        object_ = MObject();
        RARA_SET(status, MS::kInvalidParameter);
    }
}

MString MFnDependencyNode::name(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n ? MString(n->name) : MString();
}

// Returns the name the node has after the call, so on failure the caller gets the unchanged name.
// The unnamed bool has no effect.
MString MFnDependencyNode::setName(const MString& name, bool, MStatus* status) {
    requireMainThread("MFnDependencyNode::setName");
    RARA_INJECT_OUT("MFnDependencyNode::setName", status, MString());
    auto n = nodeOf(object_);
    // The node itself is excluded from the search: if ball1 asks for "ball#" and is the lowest
    // match, it resolves to ball1 again.
    const std::string resolved = n ? resolveName(name.str(), n.get()) : "";
    if (!n || resolved.empty() || nameTaken(resolved, n.get())) {
        RARA_SET(status, MS::kInvalidParameter);
        return n ? MString(n->name) : MString();
    }
    // Setting the present name succeeds without firing callbacks.
    if (resolved != n->name) applyName(n, resolved);
    RARA_SET(status, MS::kSuccess);
    return MString(n->name);
}

MString MFnDependencyNode::typeName(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n ? MString(n->nodeType->name) : MString();
}

MTypeId MFnDependencyNode::typeId(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n ? n->nodeType->id : MTypeId();
}

MUuid MFnDependencyNode::uuid(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n ? n->uuid : MUuid();
}

MPxNode* MFnDependencyNode::userNode(MStatus* status) const {
    auto n = nodeOf(object_);
    // A node without a user object reports kInvalidParameter, the same as a dead node.
    RARA_SET(status, n && n->user ? MS::kSuccess : MS::kInvalidParameter);
    return n ? n->user.get() : nullptr;
}

// The name may be long or short and may belong to a nested child; pathTo() then supplies the steps
// from the top attribute down.
MPlug MFnDependencyNode::findPlug(const MString& name, bool, MStatus* status) const {
    RARA_INJECT_OUT("MFnDependencyNode::findPlug", status, MPlug());
    auto n = nodeOf(object_);
    AttrEntity* a = n ? findAttribute(*n, name.str()) : nullptr;
    if (!a) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    RARA_SET(status, MS::kSuccess);
    return MPlug(n, pathTo(a));
}

MPlug MFnDependencyNode::findPlug(const MObject& attribute, bool, MStatus* status) const {
    RARA_INJECT_OUT("MFnDependencyNode::findPlug", status, MPlug());
    auto n = nodeOf(object_);
    auto a = attrOf(attribute);
    if (!n || !a || !nodeHasAttribute(*n, a.get())) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    RARA_SET(status, MS::kSuccess);
    return MPlug(n, pathTo(a.get()));
}

MObject MFnDependencyNode::attribute(const MString& name, MStatus* status) const {
    RARA_INJECT_OUT("MFnDependencyNode::attribute", status, MObject());
    auto n = nodeOf(object_);
    AttrEntity* a = n ? findAttribute(*n, name.str()) : nullptr;
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    // shared_from_this() lets the MObject share ownership with the node, where a new shared_ptr
    // would delete the attribute twice.
    return a ? MObject(a->shared_from_this()) : MObject();
}

unsigned int MFnDependencyNode::attributeCount(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n ? static_cast<unsigned int>(n->topAttributes().size()) : 0;
}

// Indexes run through type attributes, extensions and then dynamic attributes, so removing a
// dynamic attribute shifts the ones after it.
MObject MFnDependencyNode::attribute(unsigned int index, MStatus* status) const {
    auto n = nodeOf(object_);
    if (!n || index >= n->topAttributes().size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    RARA_SET(status, MS::kSuccess);
    return MObject(n->topAttributes()[index]->shared_from_this());
}

bool MFnDependencyNode::hasAttribute(const MString& name, MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n && findAttribute(*n, name.str());
}

// Adds a whole attribute tree by its top. An attribute already in use, or one with a parent, is
// refused.
MStatus MFnDependencyNode::addAttribute(const MObject& attribute) {
    RARA_INJECT("MFnDependencyNode::addAttribute");
    auto n = nodeOf(object_);
    auto a = attrOf(attribute);
    if (!n || !a || a->added || a->parent) return MS::kInvalidParameter;
    bool clash = false;
    // Each long and short name in the tree is tested before anything is marked, so a clash leaves
    // the node and the attribute untouched.
    std::function<void(AttrEntity*)> check = [&](AttrEntity* x) {
        if (findAttribute(*n, x->longName) || findAttribute(*n, x->shortName)) clash = true;
        for (auto& c : x->children) check(c.get());
    };
    check(a.get());
    if (clash) return MS::kInvalidParameter;
    std::function<void(AttrEntity*)> mark = [&](AttrEntity* x) {
        // Children are marked too, so that no part of the tree can be added a second time.
        x->added = true;
        for (auto& c : x->children) mark(c.get());
    };
    mark(a.get());
    n->dynamicAttributes.push_back(a);
    return MS::kSuccess;
}

MStatus MFnDependencyNode::removeAttribute(const MObject& attribute) {
    RARA_INJECT("MFnDependencyNode::removeAttribute");
    requireMainThread("MFnDependencyNode::removeAttribute");
    auto n = nodeOf(object_);
    auto a = attrOf(attribute);
    if (!n || !a) return MS::kInvalidParameter;
    auto& own = n->dynamicAttributes;
    const auto at = std::find(own.begin(), own.end(), a);
    // Only dynamic attributes of this very node can be removed; those from its type or extensions
    // end here.
    if (at == own.end()) return MS::kInvalidParameter;
    Host& h = host();
    // Comparing the first path step also catches plugs on children and elements, since their paths
    // all start at the top attribute.
    const auto touches = [&](const MPlug& plug) {
        return plug.nodeEntity() == n && !plug.path().empty() && plug.path().front().attr == a.get();
    };
    for (;;) {
        auto c = std::find_if(h.connections.begin(), h.connections.end(), [&](const Connection& c) {
            return touches(c.source) || touches(c.destination);
        });
        if (c == h.connections.end()) break;
        const Connection copy = *c;
        if (!disconnectPlugs(copy.source, copy.destination)) h.connections.erase(c);
    }
    // Stored values and elements go with it, so a later attribute of that name starts fresh.
    const std::string root = std::to_string(reinterpret_cast<uintptr_t>(a.get()));
    // Keys begin with the attribute's address as a decimal number. The tail ends that number: root
    // 4096 matches "4096/" and "4096[2]/" but not "40961/".
    for (const char* tail : {"/", "["}) {
        forgetPlug(*n, root + tail);
        // In an ordered map all keys with one prefix lie side by side, so the loop starts at the
        // first and stops at the first that differs. erase() returns the next valid iterator.
        for (auto it = n->elements.lower_bound(root + tail);
             it != n->elements.end() && it->first.rfind(root + tail, 0) == 0;)
            it = n->elements.erase(it);
    }
    // Clearing the marks lets the same attribute be added again later.
    std::function<void(AttrEntity*)> unmark = [&](AttrEntity* x) {
        x->added = false;
        for (auto& c : x->children) unmark(c.get());
    };
    unmark(a.get());
    // The node keeps the attribute alive, because plug paths refer to it by raw pointer and keys
    // are made from its address, which must not be reused.
    n->removedAttributes.push_back(std::move(*at));
    own.erase(at);
    return MS::kSuccess;
}

MStatus MFnDependencyNode::setIcon(const MString& filename) {
    RARA_INJECT("MFnDependencyNode::setIcon");
    auto n = nodeOf(object_);
    // An empty filename is refused, so an icon can be replaced but not cleared this way.
    if (!n || filename.length() == 0) return MS::kInvalidParameter;
    n->icon = filename.str();
    return MS::kSuccess;
}

MString MFnDependencyNode::icon(MStatus* status) const {
    auto n = nodeOf(object_);
    RARA_SET(status, n ? MS::kSuccess : MS::kInvalidParameter);
    return n ? MString(n->icon) : MString();
}

// MSelectionList

MStatus MSelectionList::add(const MString& name) {
    RARA_INJECT("MSelectionList::add");
    // A DAG node may be named by its node name (its first path is meant) or a full path.
    std::vector<std::shared_ptr<NodeEntity>> path;
    std::shared_ptr<NodeEntity> n;
    // Text with a "|" is treated only as a DAG path and is never tried as a node name.
    if (name.str().find('|') != std::string::npos) {
        path = resolveDagPath(name.str());
        if (!path.empty()) n = path.back();
    } else if ((n = findNode(name.str())) && isDagNode(*n)) {
        const auto all = pathsTo(n);
        if (!all.empty()) path = all.front();
    }
    if (!n) return MS::kInvalidParameter;
    items_.push_back(MObject(n));
    // Must run before the move in the next statement, which leaves path without its contents.
    isPath_.push_back(!path.empty());
    paths_.push_back(std::move(path));
    return MS::kSuccess;
}

// The entry is stored without a path, even for a DAG node. The same holds for the overload taking
// an MObject.
MStatus MSelectionList::add(const MUuid& uuid) {
    RARA_INJECT("MSelectionList::add");
    for (auto& n : host().nodes)
        if (n->uuid == uuid) {
            items_.push_back(MObject(n));
            paths_.emplace_back();
            isPath_.push_back(false);
            return MS::kSuccess;
        }
    return MS::kInvalidParameter;
}

MStatus MSelectionList::add(const MObject& node) {
    RARA_INJECT("MSelectionList::add");
    if (!nodeOf(node)) return MS::kInvalidParameter;
    items_.push_back(node);
    paths_.emplace_back();
    isPath_.push_back(false);
    return MS::kSuccess;
}

MStatus MSelectionList::getDependNode(unsigned int index, MObject& node) const {
    RARA_INJECT("MSelectionList::getDependNode");
    // A node deleted after it was added keeps its slot, so other indexes stay valid, but asking
    // for it fails and leaves the output alone.
    if (index >= items_.size() || !nodeOf(items_[index])) return MS::kInvalidParameter;
    node = items_[index];
    return MS::kSuccess;
}

// MItDependencyNodes

MItDependencyNodes::MItDependencyNodes(MFn::Type filter, MStatus* status) : filter_(filter) {
    RARA_SET(status, MS::kSuccess);
    reset();
}

// Takes a snapshot: nodes created later do not appear until the next reset(). The filter kInvalid
// lets every node through.
MStatus MItDependencyNodes::reset() {
    nodes_.clear();
    position_ = 0;
    for (auto& n : host().nodes)
        if (filter_ == MFn::kInvalid || n->hasFn(filter_)) nodes_.push_back(MObject(n));
    return MS::kSuccess;
}

MStatus MItDependencyNodes::next() {
    // At the end position_ stays put, so repeated calls keep failing without running past the
    // list.
    if (isDone()) return MS::kFailure;
    ++position_;
    return MS::kSuccess;
}

MObject MItDependencyNodes::thisNode(MStatus* status) const {
    if (isDone()) {
        RARA_SET(status, MS::kFailure);
        return MObject();
    }
    RARA_SET(status, MS::kSuccess);
    return nodes_[position_];
}
