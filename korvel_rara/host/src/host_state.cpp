/*
 * Owns the single Host object and the helpers that the rest of the host uses to look up nodes,
 * attributes and types in it. It also keeps the journal of calls, the list of violations and the
 * failures that tests can order in advance. reset() returns the state to a fresh start: nodes are
 * taken down first, tables are emptied next and the built-in classes are seeded last. The journal
 * and the violations share one lock; the other state here is accessed without one.
 */
#include "host_state.h"
#include "render_view_state.h"
#include "renderer_state.h"
#include "viewport_state.h"
#include "scene_state.h"

#include <algorithm>

namespace rara_host::detail {

namespace {

std::shared_ptr<AttrEntity> makeMessageAttr() {
    auto a = std::make_shared<AttrEntity>(MFn::kMessageAttribute, AttrKind::Message);
    a->longName = "message";
    a->shortName = "msg";
    a->writable = false;
    a->storable = false;
    // Marked as added from the start, so addAttribute() refuses to put it on a node.
    a->added = true;
    return a;
}

}  // namespace

// Registers a built-in node type with its own message attribute. A type of the same name is
// replaced in the table, while existing nodes keep the old one through their shared pointer.
void seedClass(const std::string& name, MFn::Type apiType, std::vector<MFn::Type> fns) {
    auto t = std::make_shared<NodeType>();
    t->name = name;
    t->hostClass = true;
    t->apiType = apiType;
    t->fns = std::move(fns);
    t->attributes.push_back(makeMessageAttr());
    host().types[name] = t;
}

Host& host() {
    // The host lives as long as the process, as the application it stands in for does: a node
    // and its user object refer to each other until reset() parts them, so destroying the host
    // at exit would only strand those pairs (and run plug-in destructors after their module may
    // have gone).
    static Host* h = new Host();
    return *h;
}

// A Numeric attribute with children answers to both the numeric and the compound type; one without
// children only to the numeric.
bool AttrEntity::hasFn(MFn::Type t) const {
    if (t == type || t == MFn::kBase || t == MFn::kAttribute) return true;
    switch (kind) {
        case AttrKind::Numeric:
            if (t == MFn::kNumericAttribute) return true;
            return t == MFn::kCompoundAttribute && !children.empty();
        case AttrKind::LightData:
            return t == MFn::kCompoundAttribute;
        default:
            return false;
    }
}

bool NodeEntity::hasFn(MFn::Type t) const {
    if (t == MFn::kBase || t == MFn::kDependencyNode) return true;
    // Without a type only the two general answers above are possible.
    if (!nodeType) return false;
    if (t == nodeType->apiType) return true;
    return std::find(nodeType->fns.begin(), nodeType->fns.end(), t) != nodeType->fns.end();
}

// This order defines the index used by MFnDependencyNode::attribute(), and firstTop() has to
// search in the same one.
std::vector<AttrEntity*> NodeEntity::topAttributes() const {
    std::vector<AttrEntity*> out;
    for (auto& a : nodeType->attributes) out.push_back(a.get());
    for (auto& a : nodeType->extensions) out.push_back(a.get());
    for (auto& a : dynamicAttributes) out.push_back(a.get());
    return out;
}

void seedHostClasses() {
    seedSceneClasses();
    host().world = makeSceneRoot("world", MFn::kWorld, {MFn::kDagNode});
    host().renderLayer = makeSceneRoot("defaultRenderLayer", MFn::kRenderLayer, {});
    resetScene();
}

// May be called from any thread; the entry notes the calling thread and whether it was the main
// one.
void record(const std::string& call, const std::string& text) {
    Host& h = host();
    const std::thread::id thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(h.journalLock);
    h.journal.push_back({call, text, thread == h.mainThread, thread});
}

// Only logs a violation and returns, so the caller carries on even when it is on the wrong thread.
void requireMainThread(const char* call) {
    if (std::this_thread::get_id() == host().mainThread) return;
    violation(std::string(call) + " called off the main thread");
}

void violation(const std::string& text) {
    Host& h = host();
    std::lock_guard<std::mutex> lock(h.journalLock);
    h.violations.push_back(text);
}

// Uses up one ordered failure for the named call. After failNext with a count of 2, the first call
// leaves 1, the second reaches 0 and erases the entry, and the third returns false. The status is
// written only when the result is true.
bool injected(const char* call, MStatus& status) {
    auto& failures = host().failures;
    if (failures.empty()) return false;
    auto it = failures.find(call);
    if (it == failures.end() || it->second.remaining <= 0) return false;
    status = it->second.code;
    if (--it->second.remaining == 0) failures.erase(it);
    return true;
}

std::shared_ptr<AttrEntity> attrOf(const MObject& o) {
    return std::dynamic_pointer_cast<AttrEntity>(o.entity());
}

// Filters out deleted nodes as well as objects of another kind, so a null result covers both.
// attrOf() has no such liveness test.
std::shared_ptr<NodeEntity> nodeOf(const MObject& o) {
    auto n = std::dynamic_pointer_cast<NodeEntity>(o.entity());
    return n && n->alive ? n : nullptr;
}

// Turns a path into a lookup key: attribute address 4096 with index 2, then child 5000 without an
// index, gives "4096[2]/5000/". The closing slash keeps one number from being a prefix of another.
// Since addresses are used, keys mean nothing outside this process.
std::string plugKey(const std::vector<PlugStep>& path) {
    std::string key;
    for (const PlugStep& s : path) {
        key += std::to_string(reinterpret_cast<uintptr_t>(s.attr));
        if (s.index >= 0) key += "[" + std::to_string(s.index) + "]";
        key += "/";
    }
    return key;
}

namespace {
// Searches depth first and tests the parent before its children, so the outer attribute wins when
// names repeat.
AttrEntity* findIn(AttrEntity* a, const std::string& name) {
    if (a->longName == name || a->shortName == name) return a;
    for (auto& c : a->children)
        if (AttrEntity* f = findIn(c.get(), name)) return f;
    return nullptr;
}
}  // namespace

namespace {
/// The first top-level attribute (in topAttributes' order) for which f holds, without
/// gathering them: plug lookups by name come often.
template <typename F>
AttrEntity* firstTop(const NodeEntity& node, F&& f) {
    using List = const std::vector<std::shared_ptr<AttrEntity>>*;
    for (List list : {List(&node.nodeType->attributes), List(&node.nodeType->extensions),
                      List(&node.dynamicAttributes)})
        for (auto& a : *list)
            if (AttrEntity* found = f(a.get())) return found;
    return nullptr;
}
}  // namespace

AttrEntity* findAttribute(const NodeEntity& node, const std::string& name) {
    return firstTop(node, [&](AttrEntity* a) { return findIn(a, name); });
}

bool nodeHasAttribute(const NodeEntity& node, const AttrEntity* attr) {
    while (attr && attr->parent) attr = attr->parent;
    // After the climb attr is the top of its tree, so a nested child counts as present when its
    // top attribute is on the node. A null attr gives false.
    return firstTop(node, [&](AttrEntity* a) { return a == attr ? a : nullptr; }) != nullptr;
}

// Climbs from the attribute to its top parent and inserts at the front, so the outermost step
// comes first. Index -1 means that no element is chosen; a null attribute gives an empty path.
std::vector<PlugStep> pathTo(AttrEntity* attr) {
    std::vector<PlugStep> path;
    for (AttrEntity* a = attr; a; a = a->parent) path.insert(path.begin(), PlugStep{a, -1});
    return path;
}

std::string statusText(MStatus::MStatusCode code) {
    switch (code) {
        case MS::kSuccess:
            return "Success";
        case MS::kFailure:
            return "Failure";
        case MS::kInsufficientMemory:
            return "Insufficient memory";
        case MS::kInvalidParameter:
            return "Invalid parameter";
        case MS::kLicenseFailure:
            return "License failure";
        case MS::kUnknownParameter:
            return "Unknown parameter";
        case MS::kNotImplemented:
            return "Not implemented";
        case MS::kNotFound:
            return "Not found";
        case MS::kEndOfFile:
            return "End of file";
    }
    return "Unknown status";
}

}  // namespace rara_host::detail

namespace rara_host {

using namespace detail;

void reset() {
    Host& h = host();
    // Nodes go first: their destructors may remove callbacks.
    std::vector<std::shared_ptr<NodeEntity>> nodes;
    // Swapping empties the host's list first, so destructors that look there find no nodes and
    // cannot disturb the loop below.
    nodes.swap(h.nodes);
    for (auto& n : nodes) {
        // Cleared before the user object goes, so nodeOf() already yields null for this node
        // inside the destructor.
        n->alive = false;
        n->user.reset();
    }
    // Whichever thread calls reset() counts as the main thread from now on.
    h.mainThread = std::this_thread::get_id();
    h.types.clear();
    h.currentType = nullptr;
    h.connections.clear();
    h.callbacks.clear();
    h.nextCallbackId = 1;
    h.behaviors.clear();
    h.renderers.clear();
    h.commands.clear();
    h.commandResult = CommandAnswer();
    h.drawOverrides.clear();
    h.failures.clear();
    h.sourceReportsFirst = false;
    h.idleQueue.clear();
    h.state = MGlobal::kInteractive;
    h.clock = 0;
    h.time = 0;
    {
        // The braces release the lock before the resets below; std::mutex is not recursive, so a
        // call to record() or violation() under it would deadlock.
        std::lock_guard<std::mutex> lock(h.journalLock);
        h.journal.clear();
        h.violations.clear();
    }
    resetViewport();
    resetRenderView();
    resetRenderers();
    // Has to follow types.clear(), which would otherwise wipe the classes seeded here.
    seedHostClasses();
}

// Returns a copy made under the lock, so the caller can read it while other threads go on
// recording.
std::vector<JournalEntry> journal() {
    std::lock_guard<std::mutex> lock(host().journalLock);
    return host().journal;
}

// Violations are kept; only reset() here clears them.
void clearJournal() {
    std::lock_guard<std::mutex> lock(host().journalLock);
    host().journal.clear();
}

std::vector<std::string> violations() {
    std::lock_guard<std::mutex> lock(host().journalLock);
    return host().violations;
}

// A new order for the same call replaces the old count instead of adding to it, and a count of
// zero or less cancels it.
void failNext(const std::string& call, int count, MStatus::MStatusCode code) {
    if (count <= 0) {
        host().failures.erase(call);
        return;
    }
    host().failures[call] = Failure{count, code};
}

void clearFailures() { host().failures.clear(); }

void setRaraState(MGlobal::RaraState state) { host().state = state; }

void enablePhotometricLight() {
    Host& h = host();
    // Does nothing if the type is already registered, so repeated calls do not replace it.
    if (h.types.count("aiPhotometricLight")) return;
    seedPhotometricLight();
}

void setSourceReportsFirst(bool first) { host().sourceReportsFirst = first; }

// Copies the hash code of a to b, so two distinct nodes then carry the same one. If either is not
// a live node, nothing changes.
void shareHashCode(const MObject& a, const MObject& b) {
    auto na = nodeOf(a), nb = nodeOf(b);
    if (na && nb) nb->hashCode = na->hashCode;
}

}  // namespace rara_host
