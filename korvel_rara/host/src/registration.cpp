/*
 * Keeps the host's registry of node types, drag-and-drop behaviors and draw overrides, and answers
 * questions about it. The state lives in host(), so the registering classes and the query
 * functions work on the same maps. Registering a node type runs the plug-in's initialize function
 * while host().currentType points at the half-built type; attributes and affects edges declared by
 * that function land there, and the type enters the map only if it succeeds. After that, types are
 * found by name, can gain extension attributes, and can be written out as JSON.
 */
#include <functional>
#include <nlohmann/json.hpp>

#include "host_state.h"
#include "rara/MNodeClass.h"
#include "rara/MPxDragAndDropBehavior.h"

using namespace rara_host::detail;

namespace {

// Yields null when the object holds no entity or one of another kind, so callers test the result
// before using it.
std::shared_ptr<PluginEntity> pluginOf(const MObject& o) {
    return std::dynamic_pointer_cast<PluginEntity>(o.entity());
}

// Visits a parent before its children, depth first. There is no way to stop early, so a callback
// that wants one hit must remember that it has found it.
void forEachAttr(AttrEntity* a, const std::function<void(AttrEntity*)>& fn) {
    fn(a);
    for (auto& c : a->children) forEachAttr(c.get(), fn);
}

/// Whether any attribute of the list, children included, has a long or short name of the
/// attribute or its children.
bool namesCollide(const std::vector<AttrEntity*>& existing, AttrEntity* added) {
    bool collide = false;
    forEachAttr(added, [&](AttrEntity* n) {
        for (AttrEntity* e : existing)
            forEachAttr(e, [&](AttrEntity* o) {
                // Long and short names share one namespace. With "color"/"c" in the list, a new
                // attribute whose long name is "c" collides even though its short name is
                // different.
                if (o->longName == n->longName || o->shortName == n->shortName ||
                    o->longName == n->shortName || o->shortName == n->longName)
                    collide = true;
            });
    });
    return collide;
}

// Returns top-level attributes only, the type's own before its extensions; callers walk the
// children themselves. The pointers are borrowed and stay valid only while something owns the
// attributes.
std::vector<AttrEntity*> classAttributes(const NodeType& t) {
    std::vector<AttrEntity*> out;
    for (auto& a : t.attributes) out.push_back(a.get());
    for (auto& a : t.extensions) out.push_back(a.get());
    return out;
}

/// Whether the attribute (any level) belongs to the type.
bool typeHolds(const NodeType& t, const AttrEntity* attr) {
    while (attr && attr->parent) attr = attr->parent;
    // The climb above replaced a child by its top-level ancestor, so comparing against the roots
    // is enough for every level.
    for (AttrEntity* a : classAttributes(t))
        if (a == attr) return true;
    return false;
}

// The added flag keeps an attribute from being put into two types: addAttribute and
// addExtensionAttribute refuse one that carries it. It is set on the whole tree so that children
// agree with their root.
void markAdded(AttrEntity* a, bool added) {
    forEachAttr(a, [added](AttrEntity* n) { n->added = added; });
}

// The pointer is borrowed from the map and is null for an unknown name. A type whose initialize
// function is still running is not in the map yet and so is not found here.
NodeType* findType(const std::string& name) {
    auto it = host().types.find(name);
    return it == host().types.end() ? nullptr : it->second.get();
}

}  // namespace

// MFnPlugin

MFnPlugin::MFnPlugin(const MObject& plugin, const char* vendor, const char* version,
                     const char* requiredApiVersion, MStatus* status) {
    RARA_INJECT_OUT("MFnPlugin::MFnPlugin", status, );
    auto p = pluginOf(plugin);
    if (!p) {
        RARA_SET(status, MS::kInvalidParameter);
        return;
    }
    // Stored only after the object has proved to be a plug-in; the other methods resolve it again
    // through pluginOf on each call.
    object_ = plugin;
    // The strings belong to the plug-in entity, not to this object, so constructing another
    // MFnPlugin for the same plug-in overwrites them. A null pointer is stored as empty text.
    p->vendor = vendor ? vendor : "";
    p->version = version ? version : "";
    p->apiVersion = requiredApiVersion ? requiredApiVersion : "";
    RARA_SET(status, MS::kSuccess);
}

// Empty text can mean either a failed lookup or a plug-in that gave no vendor; only the status
// tells them apart. The getters below follow the same pattern.
MString MFnPlugin::vendor(MStatus* status) const {
    auto p = pluginOf(object_);
    RARA_SET(status, p ? MS::kSuccess : MS::kInvalidParameter);
    return p ? MString(p->vendor) : MString();
}

MString MFnPlugin::version(MStatus* status) const {
    auto p = pluginOf(object_);
    RARA_SET(status, p ? MS::kSuccess : MS::kInvalidParameter);
    return p ? MString(p->version) : MString();
}

MString MFnPlugin::apiVersion(MStatus* status) const {
    auto p = pluginOf(object_);
    RARA_SET(status, p ? MS::kSuccess : MS::kInvalidParameter);
    return p ? MString(p->apiVersion) : MString();
}

MString MFnPlugin::name(MStatus* status) const {
    auto p = pluginOf(object_);
    RARA_SET(status, p ? MS::kSuccess : MS::kInvalidParameter);
    return p ? MString(p->name) : MString();
}

MString MFnPlugin::loadPath(MStatus* status) const {
    RARA_INJECT_OUT("MFnPlugin::loadPath", status, MString());
    auto p = pluginOf(object_);
    RARA_SET(status, p ? MS::kSuccess : MS::kInvalidParameter);
    return p ? MString(p->loadPath) : MString();
}

MStatus MFnPlugin::setName(const MString& name, bool allowRename) {
    RARA_INJECT("MFnPlugin::setName");
    // Recorded ahead of the argument checks, so a call that is then refused for an empty name has
    // been recorded too.
    record("MFnPlugin::setName", name.str() + (allowRename ? "" : " (no rename)"));
    auto p = pluginOf(object_);
    if (!p || name.length() == 0) return MS::kInvalidParameter;
    p->name = name.str();
    return MS::kSuccess;
}

// The new type stays local until initialize has succeeded, so a failed registration leaves the
// type map as it was.
MStatus MFnPlugin::registerNode(const MString& typeName, const MTypeId& typeId,
                                CreatorFunction creator, InitializeFunction initialize,
                                MPxNode::Type type, const MString* classification) {
    requireMainThread("MFnPlugin::registerNode");
    RARA_INJECT("MFnPlugin::registerNode");
    record("MFnPlugin::registerNode", typeName.str());
    Host& h = host();
    auto p = pluginOf(object_);
    if (!p || !creator || !initialize || typeName.length() == 0 || type != MPxNode::kDependNode)
        return MS::kInvalidParameter;
    // The name must be free among all types, host classes included, whereas the id is compared
    // only with types that are not host classes.
    if (h.types.count(typeName.str())) return MS::kFailure;
    for (auto& [name, t] : h.types)
        if (!t->hostClass && t->id == typeId) return MS::kFailure;
    if (h.currentType) return MS::kFailure;  // initialize may not register another type

    auto t = std::make_shared<NodeType>();
    t->name = typeName.str();
    t->id = typeId;
    t->creator = creator;
    t->classification = classification ? classification->str() : "";
    t->apiType = MFn::kPluginDependNode;
    // Kept as the identity of the owner: deregisterNode compares this pointer to decide whether
    // the calling plug-in may remove the type.
    t->plugin = p.get();
    // Put in before initialize runs, so a plug-in attribute named "message" or "msg" is refused by
    // the collision check. It bypasses addAttribute, hence the added flag is set by hand.
    auto message = std::make_shared<AttrEntity>(MFn::kMessageAttribute, AttrKind::Message);
    message->longName = "message";
    message->shortName = "msg";
    message->writable = false;
    message->storable = false;
    message->added = true;
    t->attributes.push_back(message);

    // Opens the window in which addAttribute and attributeAffects have a target.
    h.currentType = t.get();
    const MStatus status = initialize();
    // Must be cleared before the status is examined. On failure the local type is released on
    // return, and a leftover pointer would dangle and also make every later registerNode fail.
    h.currentType = nullptr;
    if (!status) {
        // The attributes may be added again by a later registration of the type.
        for (auto& a : t->attributes) markAdded(a.get(), false);
        return status;
    }
    // From here on findType sees the type, so MNodeClass and schemaJson can use it.
    h.types[t->name] = t;
    return MS::kSuccess;
}

MStatus MFnPlugin::deregisterNode(const MTypeId& typeId) {
    requireMainThread("MFnPlugin::deregisterNode");
    RARA_INJECT("MFnPlugin::deregisterNode");
    record("MFnPlugin::deregisterNode", std::to_string(typeId.id()));
    Host& h = host();
    auto p = pluginOf(object_);
    // The map is keyed by type name, so an id has to be searched for. Once a type matches, every
    // path returns, either with a refusal or after the removal.
    for (auto it = h.types.begin(); it != h.types.end(); ++it) {
        NodeType& t = *it->second;
        if (t.hostClass || t.id != typeId) continue;
        // Only the plug-in that registered the type may remove it.
        if (!p || t.plugin != p.get()) return MS::kFailure;
        for (auto& n : h.nodes)
            if (n->nodeType.get() == &t) return MS::kFailure;  // nodes of the type still exist
        // Erasing invalidates the iterator and may destroy the type behind t, so neither may be
        // touched afterwards; returning at once also ends the loop.
        h.types.erase(it);
        return MS::kSuccess;
    }
    return MS::kFailure;
}

MStatus MFnPlugin::registerDragAndDropBehavior(const MString& name, BehaviorCreator creator) {
    RARA_INJECT("MFnPlugin::registerDragAndDropBehavior");
    record("MFnPlugin::registerDragAndDropBehavior", name.str());
    if (!pluginOf(object_) || !creator || name.length() == 0) return MS::kInvalidParameter;
    // emplace does not replace an entry: if the name is taken, the first creator stays and the
    // call fails.
    if (!host().behaviors.emplace(name.str(), creator).second) return MS::kFailure;
    return MS::kSuccess;
}

MStatus MFnPlugin::deregisterDragAndDropBehavior(const MString& name) {
    RARA_INJECT("MFnPlugin::deregisterDragAndDropBehavior");
    record("MFnPlugin::deregisterDragAndDropBehavior", name.str());
    // erase returns the number of entries removed, so an unknown name, or a second removal of the
    // same one, reports failure.
    return host().behaviors.erase(name.str()) ? MS::kSuccess : MS::kFailure;
}

// MPxNode

MPxNode::~MPxNode() = default;

MStatus MPxNode::compute(const MPlug&, MDataBlock&) { return MS::kUnknownParameter; }

// The base class takes no decision and leaves the bool reference unwritten. A caller has to look
// at the status before reading it; the same goes for legalDisconnection, dependsOn and shouldSave.
MStatus MPxNode::legalConnection(const MPlug&, const MPlug&, bool, bool&) const {
    return MS::kUnknownParameter;
}

MStatus MPxNode::legalDisconnection(const MPlug&, const MPlug&, bool, bool&) const {
    return MS::kUnknownParameter;
}

// Unlike its neighbours this default reports success; it adds no plugs to the array.
MStatus MPxNode::setDependentsDirty(const MPlug&, MPlugArray&) { return MS::kSuccess; }

MStatus MPxNode::connectionMade(const MPlug&, const MPlug&, bool) { return MS::kUnknownParameter; }

MStatus MPxNode::connectionBroken(const MPlug&, const MPlug&, bool) {
    return MS::kUnknownParameter;
}

bool MPxNode::isPassiveOutput(const MPlug&) const { return false; }

MStatus MPxNode::dependsOn(const MPlug&, const MPlug&, bool&) const {
    return MS::kUnknownParameter;
}

MStatus MPxNode::shouldSave(const MPlug&, bool&) { return MS::kUnknownParameter; }

MStatus MPxNode::setExistWithoutInConnections(bool flag) {
    existWithoutIn_ = flag;
    return MS::kSuccess;
}

bool MPxNode::existWithoutInConnections(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return existWithoutIn_;
}

MStatus MPxNode::setExistWithoutOutConnections(bool flag) {
    existWithoutOut_ = flag;
    return MS::kSuccess;
}

bool MPxNode::existWithoutOutConnections(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return existWithoutOut_;
}

MStatus MPxNode::setDoNotWrite(bool flag) {
    doNotWrite_ = flag;
    return MS::kSuccess;
}

bool MPxNode::doNotWrite(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return doNotWrite_;
}

MStatus MPxNode::setMPSafe(bool) { return MS::kSuccess; }

// Resolved through self_ on each call. If that leads to no node, this and the two getters below
// return a default-constructed value.
MTypeId MPxNode::typeId() const {
    auto n = nodeOf(self_);
    return n ? n->nodeType->id : MTypeId();
}

MString MPxNode::typeName() const {
    auto n = nodeOf(self_);
    return n ? MString(n->nodeType->name) : MString();
}

MString MPxNode::name() const {
    auto n = nodeOf(self_);
    return n ? MString(n->name) : MString();
}

MObject MPxNode::thisMObject() const { return self_; }

// Takes no type argument: the target is whichever type registerNode is initialising at the moment.
MStatus MPxNode::addAttribute(const MObject& attribute) {
    RARA_INJECT("MPxNode::addAttribute");
    NodeType* t = host().currentType;
    auto a = attrOf(attribute);
    if (!t) return MS::kFailure;  // only while a type initialises
    // An attribute already in a type is refused, and so is a child, because children come in with
    // their top-level parent.
    if (!a || a->added || a->parent) return MS::kInvalidParameter;
    // Checked before anything is stored, so a refused attribute leaves the type unchanged and can
    // be offered again.
    if (namesCollide(classAttributes(*t), a.get())) return MS::kInvalidParameter;
    t->attributes.push_back(a);
    markAdded(a.get(), true);
    return MS::kSuccess;
}

// Both attributes must have been added to the current type first, directly or as children of an
// added compound; otherwise the edge is refused.
MStatus MPxNode::attributeAffects(const MObject& whenChanges, const MObject& isAffected) {
    RARA_INJECT("MPxNode::attributeAffects");
    NodeType* t = host().currentType;
    auto from = attrOf(whenChanges), to = attrOf(isAffected);
    if (!t) return MS::kFailure;
    if (!from || !to || !typeHolds(*t, from.get()) || !typeHolds(*t, to.get()))
        return MS::kInvalidParameter;
    const std::pair<AttrEntity*, AttrEntity*> edge{from.get(), to.get()};
    // Declaring the same pair twice succeeds but stores it once. Direction counts: a to b and b to
    // a are two edges.
    for (auto& e : t->affects)
        if (e == edge) return MS::kSuccess;
    t->affects.push_back(edge);
    return MS::kSuccess;
}

// MNodeClass

MNodeClass::MNodeClass(const MString& typeName) : typeName_(typeName) {}

// An id that matches no plug-in type leaves the name unset. Host classes are skipped, so they can
// be reached only by name.
MNodeClass::MNodeClass(const MTypeId& typeId) {
    for (auto& [name, t] : host().types)
        if (!t->hostClass && t->id == typeId) typeName_ = MString(name);
}

// Looked up afresh on each call, so an object kept beyond deregisterNode reports an empty name
// instead of following a stale pointer.
MString MNodeClass::typeName() const { return findType(typeName_.str()) ? typeName_ : MString(); }

MString MNodeClass::className() const { return typeName(); }

MTypeId MNodeClass::typeId() const {
    NodeType* t = findType(typeName_.str());
    return t ? t->id : MTypeId();
}

MObject MNodeClass::attribute(const MString& name, MStatus* status) const {
    NodeType* t = findType(typeName_.str());
    if (t)
        for (AttrEntity* a : classAttributes(*t)) {
            AttrEntity* found = nullptr;
            forEachAttr(a, [&](AttrEntity* n) {
                // The walk cannot be cut short, so the !found test preserves the first match: a
                // parent wins over its children.
                if (!found && (n->longName == name.str() || n->shortName == name.str())) found = n;
            });
            if (found) {
                RARA_SET(status, MS::kSuccess);
                // The walk hands out raw pointers; shared_from_this recovers shared ownership with
                // the type's own pointer rather than starting a second, independent count.
                return MObject(found->shared_from_this());
            }
        }
    RARA_SET(status, MS::kInvalidParameter);
    return MObject();
}

// The status speaks of the type, not of the attribute. A missing attribute on a known type gives
// false with kSuccess; only an unknown type gives kInvalidParameter.
bool MNodeClass::hasAttribute(const MString& name, MStatus* status) const {
    MStatus s;
    const bool has = !attribute(name, &s).isNull();
    RARA_SET(status, findType(typeName_.str()) ? MS::kSuccess : MS::kInvalidParameter);
    return has;
}

// Works on a type that is already registered, and host classes qualify as well since findType does
// not exclude them.
MStatus MNodeClass::addExtensionAttribute(const MObject& attribute) const {
    requireMainThread("MNodeClass::addExtensionAttribute");
    RARA_INJECT("MNodeClass::addExtensionAttribute");
    record("MNodeClass::addExtensionAttribute", typeName_.str());
    NodeType* t = findType(typeName_.str());
    auto a = attrOf(attribute);
    if (!t) return MS::kFailure;
    if (!a || a->added || a->parent) return MS::kInvalidParameter;
    if (namesCollide(classAttributes(*t), a.get())) return MS::kInvalidParameter;
    // A name that is free on the type may still be taken by a dynamic attribute of one of its
    // nodes. A single such node is enough to refuse the extension for the whole type.
    for (auto& n : host().nodes)
        if (n->nodeType.get() == t) {
            std::vector<AttrEntity*> own;
            for (auto& d : n->dynamicAttributes) own.push_back(d.get());
            if (namesCollide(own, a.get())) return MS::kInvalidParameter;
        }
    t->extensions.push_back(a);
    markAdded(a.get(), true);
    return MS::kSuccess;
}

// MHWRender

namespace MHWRender {

// Returns the first match, or null. The pointer refers to an element inside the list, so it must
// not be kept longer than the list.
const MAttributeParameterMapping* MAttributeParameterMappingList::findByParameterName(
    const MString& name) const {
    for (auto& m : items_)
        if (m.parameterName() == name) return &m;
    return nullptr;
}

void MPxShadingNodeOverride::getCustomMappings(MAttributeParameterMappingList&) {}

MString MPxShadingNodeOverride::outputForConnection(const MPlug&, const MPlug&) {
    return MString();
}

bool MPxShadingNodeOverride::valueChangeRequiresFragmentRebuild(const MPlug*) const {
    return false;
}

namespace {
// Shading and surface overrides share one map keyed by the pair of cls and id. If "a"/"b" is
// registered as a shading override, registering "a"/"b" as a surface override fails. The void
// pointer carries no signature, so code that calls the creator must cast it back to the type it
// was registered with.
MStatus registerOverride(const char* call, const MString& cls, const MString& id, void* creator) {
    RARA_INJECT(call);
    record(call, cls.str() + " " + id.str());
    if (!creator || cls.length() == 0 || id.length() == 0) return MS::kInvalidParameter;
    if (!host().drawOverrides.emplace(std::make_pair(cls.str(), id.str()), creator).second)
        return MS::kFailure;
    return MS::kSuccess;
}

MStatus deregisterOverride(const char* call, const MString& cls, const MString& id) {
    RARA_INJECT(call);
    record(call, cls.str() + " " + id.str());
    return host().drawOverrides.erase({cls.str(), id.str()}) ? MS::kSuccess : MS::kFailure;
}
}  // namespace

MStatus MDrawRegistry::registerShadingNodeOverrideCreator(const MString& cls, const MString& id,
                                                          ShadingNodeOverrideCreator creator) {
    return registerOverride("MHWRender::MDrawRegistry::registerShadingNodeOverrideCreator", cls, id,
                            reinterpret_cast<void*>(creator));
}

MStatus MDrawRegistry::deregisterShadingNodeOverrideCreator(const MString& cls, const MString& id) {
    return deregisterOverride("MHWRender::MDrawRegistry::deregisterShadingNodeOverrideCreator", cls,
                              id);
}

MStatus MDrawRegistry::registerSurfaceShadingNodeOverrideCreator(
    const MString& cls, const MString& id, SurfaceShadingNodeOverrideCreator creator) {
    return registerOverride("MHWRender::MDrawRegistry::registerSurfaceShadingNodeOverrideCreator",
                            cls, id, reinterpret_cast<void*>(creator));
}

MStatus MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator(const MString& cls,
                                                                   const MString& id) {
    return deregisterOverride(
        "MHWRender::MDrawRegistry::deregisterSurfaceShadingNodeOverrideCreator", cls, id);
}

}  // namespace MHWRender

// MPxDragAndDropBehavior

bool MPxDragAndDropBehavior::shouldBeUsedFor(MObject&, MObject&, MPlug&, MPlug&) { return false; }
// Together with shouldBeUsedFor returning false, these defaults make a behavior inert; a subclass
// overrides the calls for the drops it handles.
MStatus MPxDragAndDropBehavior::connectAttrToAttr(MPlug&, MPlug&, bool) { return MS::kFailure; }
MStatus MPxDragAndDropBehavior::connectAttrToNode(MPlug&, MObject&, bool) { return MS::kFailure; }
MStatus MPxDragAndDropBehavior::connectNodeToAttr(MObject&, MPlug&, bool) { return MS::kFailure; }
MStatus MPxDragAndDropBehavior::connectNodeToNode(MObject&, MObject&, bool) { return MS::kFailure; }

// Controls

namespace {

const char* kindName(const AttrEntity& a) {
    switch (a.kind) {
        case AttrKind::Numeric:
            // Addresses are numeric attributes too, but get their own kind name; attrJson also
            // writes no default for them.
            return a.numericType == MFnNumericData::kAddr ? "address" : "numeric";
        case AttrKind::Typed:
            return "string";
        case AttrKind::Message:
            return "message";
        case AttrKind::Compound:
            return "compound";
        case AttrKind::LightData:
            return "lightData";
    }
    return "";
}

// ordered_json keeps insertion order, so the order of the statements here is the order of keys in
// the output. Children are written by recursion.
nlohmann::ordered_json attrJson(const AttrEntity& a) {
    nlohmann::ordered_json j;
    j["longName"] = a.longName;
    j["shortName"] = a.shortName;
    j["niceName"] = a.niceNameOverride;
    j["kind"] = kindName(a);
    if (a.kind == AttrKind::Numeric) j["numericType"] = static_cast<int>(a.numericType);
    nlohmann::ordered_json flags;
    flags["keyable"] = a.keyable;
    flags["hidden"] = a.hidden;
    flags["connectable"] = a.connectable;
    flags["storable"] = a.storable;
    flags["writable"] = a.writable;
    flags["readable"] = a.readable;
    flags["usedAsColor"] = a.usedAsColor;
    flags["affectsAppearance"] = a.affectsAppearance;
    flags["array"] = a.array;
    flags["indexMatters"] = a.indexMatters;
    static const char* const behaviors[] = {"delete", "reset", "nothing"};
    // The enum value is the index, so 1 gives "reset". The names must stay in the enum's order,
    // and a new enumerator would need an entry here.
    flags["disconnectBehavior"] = behaviors[a.disconnectBehavior];
    j["flags"] = flags;
    if (a.kind == AttrKind::Typed) j["default"] = a.defaultText;
    if (a.kind == AttrKind::Numeric && a.numericType != MFnNumericData::kAddr) {
        nlohmann::ordered_json d = nlohmann::ordered_json::array();
        // Only the first defaultCount slots are meaningful. The result is an array even for a
        // single value: a count of 1 holding 0.5 gives [0.5].
        for (int i = 0; i < a.defaultCount; ++i) d.push_back(a.defaults[i]);
        j["default"] = d;
    }
    static const char* const limitNames[] = {"min", "max", "softMin", "softMax"};
    // Names and slots go by position. A key appears only when its slot is set, so an absent "min"
    // means no limit and not zero: with slots 0 and 2 set, only "min" and "softMin" are written.
    for (int i = 0; i < 4; ++i)
        if (a.limitSet[i]) j[limitNames[i]] = a.limits[i];
    if (!a.children.empty()) {
        nlohmann::ordered_json kids = nlohmann::ordered_json::array();
        for (auto& c : a.children) kids.push_back(attrJson(*c));
        j["children"] = kids;
    }
    return j;
}

}  // namespace

namespace rara_host {

// An unknown type gives an empty string, while a known one gives JSON indented by two spaces and
// ending in a newline.
std::string schemaJson(const MString& typeName) {
    NodeType* t = findType(typeName.str());
    if (!t) return "";
    nlohmann::ordered_json j;
    j["typeName"] = t->name;
    j["typeId"] = t->id.id();
    j["classification"] = t->classification;
    nlohmann::ordered_json attrs = nlohmann::ordered_json::array();
    for (auto& a : t->attributes) attrs.push_back(attrJson(*a));
    j["attributes"] = attrs;
    nlohmann::ordered_json ext = nlohmann::ordered_json::array();
    for (auto& a : t->extensions) ext.push_back(attrJson(*a));
    j["extensionAttributes"] = ext;
    // Created explicitly as an array so that a type without edges prints [] and not null. It also
    // makes the braced pair below one nested array, such as ["input", "output"].
    nlohmann::ordered_json affects = nlohmann::ordered_json::array();
    for (auto& [from, to] : t->affects) affects.push_back({from->longName, to->longName});
    j["affects"] = affects;
    return j.dump(2) + "\n";
}

// Each call runs the registered creator again; an unknown name gives null.
MPxDragAndDropBehavior* createBehavior(const MString& name) {
    auto it = host().behaviors.find(name.str());
    return it == host().behaviors.end() ? nullptr
                                        : static_cast<MPxDragAndDropBehavior*>(it->second());
}

bool hasBehavior(const MString& name) { return host().behaviors.count(name.str()) != 0; }

bool hasNodeType(const MString& typeName) { return findType(typeName.str()) != nullptr; }

// True whichever of the two register functions stored the pair.
bool hasDrawOverride(const MString& cls, const MString& id) {
    return host().drawOverrides.count({cls.str(), id.str()}) != 0;
}

}  // namespace rara_host
