#include <algorithm>
#include <cmath>
#include <optional>

#include "host_state.h"
#include "rara/MDataBlock.h"
#include "rara/MPlug.h"

using namespace rara_host::detail;

namespace {

bool usable(const MPlug& p) { return p.nodeEntity() && p.nodeEntity()->alive && p.leaf(); }

bool isPrefix(const std::vector<PlugStep>& a, const std::vector<PlugStep>& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool resolved(const MPlug& p) {
    for (const PlugStep& s : p.path())
        if (s.attr->array && s.index < 0) return false;
    return true;
}

/// The connection feeding the plug or one of its ancestors, if any.
const Connection* feeding(const MPlug& p) {
    for (const Connection& c : host().connections)
        if (c.destination.nodeEntity() == p.nodeEntity() &&
            isPrefix(c.destination.path(), p.path()))
            return &c;
    return nullptr;
}

/// The source-side plug that corresponds to p below the connection's destination.
std::optional<MPlug> upstream(const MPlug& p) {
    const Connection* c = feeding(p);
    if (!c) return std::nullopt;
    std::vector<PlugStep> path = c->source.path();
    for (size_t i = c->destination.path().size(); i < p.path().size(); ++i) {
        const AttrEntity* parent = p.path()[i].attr->parent;
        size_t k = 0;
        while (k < parent->children.size() && parent->children[k].get() != p.path()[i].attr) ++k;
        AttrEntity* src = path.back().attr;
        if (k >= src->children.size()) return std::nullopt;
        path.push_back({src->children[k].get(), p.path()[i].index});
    }
    return MPlug(c->source.nodeEntity(), path);
}

bool isDirty(const MPlug& p) {
    const NodeEntity& n = *p.nodeEntity();
    if (n.dirty.empty()) return false;
    std::vector<PlugStep> prefix;
    for (const PlugStep& s : p.path()) {
        prefix.push_back(s);
        if (n.dirty.count(plugKey(prefix))) return true;
    }
    return false;
}

std::set<std::string>& computing() {
    static std::set<std::string> keys;
    return keys;
}

/// Runs the node's compute for a dirty plug. kUnknownParameter leaves the stored value.
MStatus computePlug(const MPlug& p) {
    NodeEntity& n = *p.nodeEntity();
    const std::string key = std::to_string(reinterpret_cast<uintptr_t>(&n)) + plugKey(p.path());
    if (!n.user || computing().count(key)) {
        cleanPlug(p);
        return MS::kSuccess;
    }
    computing().insert(key);
    MDataBlock block(p.nodeEntity());
    const MStatus s = n.user->compute(p, block);
    computing().erase(key);
    if (s.error() && s != MS::kUnknownParameter) return s;
    cleanPlug(p);
    return MS::kSuccess;
}

MStatus prepareRead(const MPlug& p, std::optional<MPlug>& source) {
    if (!usable(p)) return MS::kInvalidParameter;
    source = upstream(p);
    if (!source && isDirty(p)) return computePlug(p);
    return MS::kSuccess;
}

void noteElements(const MPlug& p) {
    NodeEntity& n = *p.nodeEntity();
    std::vector<PlugStep> prefix;
    for (const PlugStep& s : p.path()) {
        if (s.attr->array && s.index >= 0) {
            std::vector<PlugStep> arr = prefix;
            arr.push_back({s.attr, -1});
            n.elements[plugKey(arr)].insert(s.index);
        }
        prefix.push_back(s);
    }
}

double clampToType(const AttrEntity& a, double v) {
    if (a.limitSet[AttrEntity::kMin]) v = std::max(v, a.limits[AttrEntity::kMin]);
    if (a.limitSet[AttrEntity::kMax]) v = std::min(v, a.limits[AttrEntity::kMax]);
    switch (a.numericType) {
        case MFnNumericData::kBoolean:
            return v != 0 ? 1 : 0;
        case MFnNumericData::kByte:
        case MFnNumericData::kChar:
        case MFnNumericData::kShort:
        case MFnNumericData::kInt:
        case MFnNumericData::kInt64:
            return std::trunc(v);
        case MFnNumericData::kFloat:
            return static_cast<float>(v);
        default:
            return v;
    }
}

/// Shared checks of a user write; a connected input refuses it.
MStatus checkWrite(const MPlug& p, AttrKind kind, bool leafOnly) {
    requireMainThread("MPlug::setValue");
    if (!usable(p) || !resolved(p) || p.leaf()->kind != kind) return MS::kInvalidParameter;
    if (leafOnly && !p.leaf()->children.empty()) return MS::kInvalidParameter;
    if (feeding(p)) return MS::kFailure;
    return MS::kSuccess;
}

MStatus setNumber(const MPlug& p, double v) {
    MStatus s = checkWrite(p, AttrKind::Numeric, true);
    if (!s) return s;
    if (p.leaf()->numericType == MFnNumericData::kAddr) return MS::kInvalidParameter;
    storeNumber(p, v);
    dirtyFrom(p);
    fireAttributeChanged(MNodeMessage::kAttributeSet, p, MPlug());
    return MS::kSuccess;
}

template <typename T>
MStatus getNumber(const MPlug& p, T& out) {
    RARA_INJECT("MPlug::getValue");
    if (!usable(p) || !p.leaf()->isNumericLeaf()) return MS::kInvalidParameter;
    double v = 0;
    MStatus s = readNumber(p, v);
    if (s) out = static_cast<T>(v);
    return s;
}

bool compatible(const AttrEntity& a, const AttrEntity& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case AttrKind::Numeric:
            if ((a.numericType == MFnNumericData::kAddr) !=
                (b.numericType == MFnNumericData::kAddr))
                return false;
            return a.children.size() == b.children.size();
        case AttrKind::Typed:
            return a.dataType == b.dataType;
        case AttrKind::Compound:
        case AttrKind::LightData:
            return a.children.size() == b.children.size();
        case AttrKind::Message:
            return true;
    }
    return false;
}

/// Asks a node whether it accepts the connection; the base's kUnknownParameter leaves the
/// host's answer.
bool nodeAccepts(const MPlug& plug, const MPlug& other, bool asSrc) {
    MPxNode* user = plug.nodeEntity()->user.get();
    if (!user) return true;
    bool legal = true;
    const MStatus s = user->legalConnection(plug, other, asSrc, legal);
    if (s == MS::kUnknownParameter) return true;
    return s && legal;
}

/// Copies the values the destination shows now into its own storage (kNothing).
void keepUpstreamValues(const MPlug& p) {
    AttrEntity* a = p.leaf();
    if (a->kind == AttrKind::Numeric && a->children.empty()) {
        double v = 0;
        if (readNumber(p, v)) storeNumber(p, v);
    } else if (a->kind == AttrKind::Typed) {
        std::string t;
        if (readText(p, t)) storeText(p, t);
    } else {
        for (unsigned i = 0; i < a->children.size(); ++i) keepUpstreamValues(p.child(i));
    }
}

void applyDisconnectBehavior(const MPlug& dst) {
    NodeEntity& n = *dst.nodeEntity();
    switch (dst.leaf()->disconnectBehavior) {
        case MFnAttribute::kNothing:
            keepUpstreamValues(dst);
            break;
        case MFnAttribute::kReset:
            forgetPlug(n, plugKey(dst.path()));
            break;
        case MFnAttribute::kDelete:
            forgetPlug(n, plugKey(dst.path()));
            if (dst.isElement()) {
                n.elements[plugKey(dst.array().path())].erase(static_cast<int>(dst.logicalIndex()));
            }
            break;
    }
}

void dirtyImpl(const MPlug& p, std::set<std::string>& visited) {
    NodeEntity& n = *p.nodeEntity();
    const std::string key = std::to_string(reinterpret_cast<uintptr_t>(&n)) + plugKey(p.path());
    if (!visited.insert(key).second) return;

    MPlugArray affected;
    auto inPath = [&](AttrEntity* from) {
        for (const PlugStep& s : p.path())
            if (s.attr == from) return true;
        for (AttrEntity* up = from->parent; up; up = up->parent)
            if (up == p.leaf()) return true;  // a child of the dirtied plug
        return false;
    };
    for (auto& [from, to] : n.nodeType->affects) {
        if (!inPath(from)) continue;
        std::vector<PlugStep> path = pathTo(to);
        if (!p.path().empty() && path[0].attr == p.path()[0].attr)
            path[0].index = p.path()[0].index;
        MPlug q(p.nodeEntity(), path);
        bool seen = false;
        for (unsigned i = 0; i < affected.length(); ++i) seen = seen || affected[i] == q;
        if (!seen) affected.append(q);
    }
    if (n.user) n.user->setDependentsDirty(p, affected);

    std::vector<MPlug> sources{p};
    for (unsigned i = 0; i < affected.length(); ++i) {
        if (!usable(affected[i]) || affected[i].nodeEntity().get() != &n) continue;
        n.dirty.insert(plugKey(affected[i].path()));
        sources.push_back(affected[i]);
    }
    std::vector<MPlug> downstream;
    for (const MPlug& s : sources)
        for (const Connection& c : host().connections)
            if (c.source.nodeEntity().get() == &n &&
                (isPrefix(c.source.path(), s.path()) || isPrefix(s.path(), c.source.path())))
                downstream.push_back(c.destination);
    for (const MPlug& d : downstream)
        if (usable(d)) dirtyImpl(d, visited);
}

}  // namespace

namespace rara_host::detail {

MStatus readNumber(const MPlug& p, double& value) {
    std::optional<MPlug> source;
    MStatus s = prepareRead(p, source);
    if (!s) return s;
    if (source) return readNumber(*source, value);
    if (!p.leaf()->isNumericLeaf()) return MS::kInvalidParameter;
    const auto& values = p.nodeEntity()->values;
    auto it = values.find(plugKey(p.path()));
    value = it != values.end() ? it->second.number : p.leaf()->defaults[0];
    return MS::kSuccess;
}

MStatus readText(const MPlug& p, std::string& value) {
    std::optional<MPlug> source;
    MStatus s = prepareRead(p, source);
    if (!s) return s;
    if (source) return readText(*source, value);
    if (p.leaf()->kind != AttrKind::Typed) return MS::kInvalidParameter;
    const auto& values = p.nodeEntity()->values;
    auto it = values.find(plugKey(p.path()));
    value = it != values.end() ? it->second.text : p.leaf()->defaultText;
    return MS::kSuccess;
}

void storeNumber(const MPlug& p, double value) {
    p.nodeEntity()->values[plugKey(p.path())].number = clampToType(*p.leaf(), value);
    noteElements(p);
}

void storeText(const MPlug& p, const std::string& value) {
    p.nodeEntity()->values[plugKey(p.path())].text = value;
    noteElements(p);
}

void cleanPlug(const MPlug& p) {
    NodeEntity& n = *p.nodeEntity();
    std::vector<PlugStep> prefix;
    for (const PlugStep& s : p.path()) {
        prefix.push_back(s);
        n.dirty.erase(plugKey(prefix));
    }
    const std::string key = plugKey(p.path());
    for (auto it = n.dirty.lower_bound(key); it != n.dirty.end() && it->rfind(key, 0) == 0;)
        it = n.dirty.erase(it);
}

void forgetPlug(NodeEntity& n, const std::string& key) {
    for (auto it = n.values.lower_bound(key); it != n.values.end() && it->first.rfind(key, 0) == 0;)
        it = n.values.erase(it);
}

std::vector<int> elementIndices(const MPlug& arrayPlug) {
    if (!usable(arrayPlug)) return {};
    const auto& elements = arrayPlug.nodeEntity()->elements;
    auto it = elements.find(plugKey(arrayPlug.path()));
    if (it == elements.end()) return {};
    return std::vector<int>(it->second.begin(), it->second.end());
}

void fireAttributeChanged(int message, const MPlug& plug, const MPlug& other) {
    std::vector<MCallbackId> ids;
    for (auto& [id, cb] : host().callbacks)
        if (cb.kind == Callback::AttributeChanged && cb.node.lock() == plug.nodeEntity())
            ids.push_back(id);
    for (MCallbackId id : ids) {
        auto it = host().callbacks.find(id);
        if (it == host().callbacks.end()) continue;
        MPlug p = plug, o = other;
        reinterpret_cast<MNodeMessage::AttributeChangedFunction>(it->second.fn)(
            static_cast<MNodeMessage::AttributeMessage>(message), p, o, it->second.clientData);
    }
}

namespace {

/// A connection's message to both its ends, the destination first unless switched.
void reportConnection(int message, const MPlug& src, const MPlug& dst) {
    const auto toDestination = [&] {
        fireAttributeChanged(message | MNodeMessage::kIncomingDirection, dst, src);
    };
    if (!host().sourceReportsFirst) toDestination();
    fireAttributeChanged(message | MNodeMessage::kOtherPlugSet, src, dst);
    if (host().sourceReportsFirst) toDestination();
}

}  // namespace

void dirtyFrom(const MPlug& plug) {
    std::set<std::string> visited;
    dirtyImpl(plug, visited);
}

MStatus connectPlugs(const MPlug& src, const MPlug& dst) {
    requireMainThread("MDGModifier::doIt");
    if (!usable(src) || !usable(dst) || !resolved(src) || !resolved(dst) || src == dst)
        return MS::kInvalidParameter;
    const AttrEntity &s = *src.leaf(), &d = *dst.leaf();
    if (!s.readable || !s.connectable || !d.writable || !d.connectable || !compatible(s, d))
        return MS::kInvalidParameter;
    for (const Connection& c : host().connections)
        if (c.destination.nodeEntity() == dst.nodeEntity() &&
            (isPrefix(c.destination.path(), dst.path()) ||
             isPrefix(dst.path(), c.destination.path())))
            return MS::kFailure;  // the destination is fed already
    if (!nodeAccepts(dst, src, false) || !nodeAccepts(src, dst, true)) return MS::kFailure;
    host().connections.push_back({src, dst});
    noteElements(src);
    noteElements(dst);
    if (dst.nodeEntity()->user) dst.nodeEntity()->user->connectionMade(dst, src, false);
    if (src.nodeEntity()->user) src.nodeEntity()->user->connectionMade(src, dst, true);
    reportConnection(MNodeMessage::kConnectionMade, src, dst);
    dirtyFrom(dst);
    return MS::kSuccess;
}

MStatus disconnectPlugs(const MPlug& src, const MPlug& dst) {
    requireMainThread("MDGModifier::doIt");
    auto& conns = host().connections;
    auto it = std::find_if(conns.begin(), conns.end(), [&](const Connection& c) {
        return c.source == src && c.destination == dst;
    });
    if (it == conns.end()) return MS::kInvalidParameter;
    if (usable(dst)) applyDisconnectBehavior(dst);
    conns.erase(it);
    if (usable(dst) && dst.nodeEntity()->user)
        dst.nodeEntity()->user->connectionBroken(dst, src, false);
    if (usable(src) && src.nodeEntity()->user)
        src.nodeEntity()->user->connectionBroken(src, dst, true);
    reportConnection(MNodeMessage::kConnectionBroken, src, dst);
    if (usable(dst)) dirtyFrom(dst);
    return MS::kSuccess;
}

}  // namespace rara_host::detail

// MPlug

MPlug::MPlug(const MObject& node, const MObject& attribute) {
    auto n = nodeOf(node);
    auto a = attrOf(attribute);
    if (n && a && nodeHasAttribute(*n, a.get())) {
        node_ = n;
        path_ = pathTo(a.get());
    }
}

bool MPlug::isNull(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return !usable(*this);
}

MObject MPlug::attribute(MStatus* status) const {
    RARA_SET(status, usable(*this) ? MS::kSuccess : MS::kInvalidParameter);
    return usable(*this) ? MObject(leaf()->shared_from_this()) : MObject();
}

MObject MPlug::node(MStatus* status) const {
    RARA_SET(status, usable(*this) ? MS::kSuccess : MS::kInvalidParameter);
    return usable(*this) ? MObject(node_) : MObject();
}

MString MPlug::name(MStatus* status) const {
    RARA_SET(status, usable(*this) ? MS::kSuccess : MS::kInvalidParameter);
    if (!usable(*this)) return MString();
    std::string out = node_->name;
    for (size_t i = 0; i < path_.size(); ++i) {
        const PlugStep& s = path_[i];
        if (i + 1 < path_.size() && !s.attr->array) continue;  // a plain compound parent
        out += "." + s.attr->longName;
        if (s.attr->array) out += "[" + std::to_string(s.index) + "]";
    }
    return MString(out);
}

MString MPlug::partialName(bool includeNodeName, bool, bool, bool, bool useFullAttributePath,
                           bool useLongNames, MStatus* status) const {
    RARA_SET(status, usable(*this) ? MS::kSuccess : MS::kInvalidParameter);
    if (!usable(*this)) return MString();
    std::string out = includeNodeName ? node_->name + "." : "";
    // An element's index is mandatory, so a plug below an element keeps that element in its
    // name ("uvSet[0].uvSetName"); compound parents above it appear with the full path only.
    size_t first = path_.size() - 1;
    if (useFullAttributePath) {
        first = 0;
    } else {
        for (size_t i = path_.size() - 1; i-- > 0;) {
            if (path_[i].index >= 0) {
                first = i;
                break;
            }
        }
    }
    for (size_t i = first; i < path_.size(); ++i) {
        const PlugStep& s = path_[i];
        if (i > first) out += ".";
        out += useLongNames ? s.attr->longName : s.attr->shortName;
        if (s.attr->array && s.index >= 0) out += "[" + std::to_string(s.index) + "]";
    }
    return MString(out);
}

bool MPlug::isArray(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return usable(*this) && leaf()->array && path_.back().index < 0;
}

bool MPlug::isElement(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return usable(*this) && leaf()->array && path_.back().index >= 0;
}

bool MPlug::isCompound(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return usable(*this) && !leaf()->children.empty();
}

bool MPlug::isChild(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    return usable(*this) && path_.size() > 1;
}

MPlug MPlug::parent(MStatus* status) const {
    if (!usable(*this) || path_.size() < 2) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    RARA_SET(status, MS::kSuccess);
    return MPlug(node_, std::vector<PlugStep>(path_.begin(), path_.end() - 1));
}

MPlug MPlug::child(unsigned int index, MStatus* status) const {
    if (!usable(*this) || index >= leaf()->children.size() || isArray()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    std::vector<PlugStep> path = path_;
    path.push_back({leaf()->children[index].get(), -1});
    RARA_SET(status, MS::kSuccess);
    return MPlug(node_, path);
}

MPlug MPlug::child(const MObject& attribute, MStatus* status) const {
    auto a = attrOf(attribute);
    if (usable(*this))
        for (unsigned i = 0; i < leaf()->children.size(); ++i)
            if (leaf()->children[i] == a) return child(i, status);
    RARA_SET(status, MS::kInvalidParameter);
    return MPlug();
}

unsigned int MPlug::numChildren(MStatus* status) const {
    RARA_SET(status, usable(*this) ? MS::kSuccess : MS::kInvalidParameter);
    return usable(*this) ? static_cast<unsigned int>(leaf()->children.size()) : 0;
}

MPlug MPlug::array(MStatus* status) const {
    if (!isElement()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    std::vector<PlugStep> path = path_;
    path.back().index = -1;
    RARA_SET(status, MS::kSuccess);
    return MPlug(node_, path);
}

unsigned int MPlug::logicalIndex(MStatus* status) const {
    if (!isElement()) {
        RARA_SET(status, MS::kInvalidParameter);
        return 0;
    }
    RARA_SET(status, MS::kSuccess);
    return static_cast<unsigned int>(path_.back().index);
}

MPlug MPlug::elementByLogicalIndex(unsigned int index, MStatus* status) const {
    if (!isArray() || index > 0x7fffffffu) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    std::vector<PlugStep> path = path_;
    path.back().index = static_cast<int>(index);
    RARA_SET(status, MS::kSuccess);
    return MPlug(node_, path);
}

MPlug MPlug::elementByPhysicalIndex(unsigned int index, MStatus* status) const {
    const std::vector<int> indices = elementIndices(*this);
    if (!isArray() || index >= indices.size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    return elementByLogicalIndex(static_cast<unsigned int>(indices[index]), status);
}

unsigned int MPlug::numElements(MStatus* status) const {
    RARA_SET(status, isArray() ? MS::kSuccess : MS::kInvalidParameter);
    return isArray() ? static_cast<unsigned int>(elementIndices(*this).size()) : 0;
}

namespace {
std::vector<MPlug> connectedElements(const MPlug& array) {
    std::vector<MPlug> out;
    for (int i : elementIndices(array)) {
        MPlug e = array.elementByLogicalIndex(static_cast<unsigned int>(i));
        for (const Connection& c : host().connections) {
            const bool touches =
                (c.destination.nodeEntity() == e.nodeEntity() &&
                 isPrefix(e.path(), c.destination.path())) ||
                (c.source.nodeEntity() == e.nodeEntity() && isPrefix(e.path(), c.source.path()));
            if (touches) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}
}  // namespace

unsigned int MPlug::numConnectedElements(MStatus* status) const {
    RARA_SET(status, isArray() ? MS::kSuccess : MS::kInvalidParameter);
    return isArray() ? static_cast<unsigned int>(connectedElements(*this).size()) : 0;
}

MPlug MPlug::connectionByPhysicalIndex(unsigned int index, MStatus* status) const {
    const std::vector<MPlug> elements = isArray() ? connectedElements(*this) : std::vector<MPlug>();
    if (index >= elements.size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MPlug();
    }
    RARA_SET(status, MS::kSuccess);
    return elements[index];
}

bool MPlug::isDestination(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    for (const Connection& c : host().connections)
        if (c.destination == *this) return true;
    return false;
}

bool MPlug::isSource(MStatus* status) const {
    RARA_SET(status, MS::kSuccess);
    for (const Connection& c : host().connections)
        if (c.source == *this) return true;
    return false;
}

bool MPlug::isConnected(MStatus* status) const { return isDestination(status) || isSource(status); }

bool MPlug::connectedTo(MPlugArray& plugs, bool asDst, bool asSrc, MStatus* status) const {
    plugs.clear();
    RARA_SET(status, usable(*this) ? MS::kSuccess : MS::kInvalidParameter);
    for (const Connection& c : host().connections) {
        if (asDst && c.destination == *this) plugs.append(c.source);
        if (asSrc && c.source == *this) plugs.append(c.destination);
    }
    return plugs.length() > 0;
}

MStatus MPlug::getValue(bool& v) const { return getNumber(*this, v); }
MStatus MPlug::getValue(char& v) const { return getNumber(*this, v); }
MStatus MPlug::getValue(short& v) const { return getNumber(*this, v); }
MStatus MPlug::getValue(int& v) const { return getNumber(*this, v); }
MStatus MPlug::getValue(float& v) const { return getNumber(*this, v); }
MStatus MPlug::getValue(double& v) const { return getNumber(*this, v); }

MStatus MPlug::getValue(MString& v) const {
    RARA_INJECT("MPlug::getValue");
    if (!usable(*this) || leaf()->kind != AttrKind::Typed) return MS::kInvalidParameter;
    std::string text;
    MStatus s = readText(*this, text);
    if (s) v = MString(text);
    return s;
}

MStatus MPlug::getValue(MObject& v) const {
    RARA_INJECT("MPlug::getValue");
    if (!usable(*this)) return MS::kInvalidParameter;
    AttrEntity* a = leaf();
    if (a->kind == AttrKind::Typed) {
        std::string text;
        MStatus s = readText(*this, text);
        if (!s) return s;
        MFnStringData fn;
        v = fn.create(MString(text));
        return MS::kSuccess;
    }
    if (a->kind == AttrKind::Numeric && !a->children.empty()) {
        auto data = std::make_shared<NumericDataEntity>(a->numericType);
        for (unsigned i = 0; i < a->children.size(); ++i) {
            MStatus s = readNumber(child(i), data->values[i]);
            if (!s) return s;
        }
        v = MObject(data);
        return MS::kSuccess;
    }
    return MS::kInvalidParameter;
}

namespace {
// Each public setter checks the injected failures once; the writes behind it do not.
MStatus setScalar(const MPlug& p, double v) {
    RARA_INJECT("MPlug::setValue");
    return setNumber(p, v);
}
}  // namespace

MStatus MPlug::setValue(bool v) { return setScalar(*this, v ? 1.0 : 0.0); }
MStatus MPlug::setValue(char v) { return setScalar(*this, v); }
MStatus MPlug::setValue(short v) { return setScalar(*this, v); }
MStatus MPlug::setValue(int v) { return setScalar(*this, v); }
MStatus MPlug::setValue(float v) { return setScalar(*this, v); }
MStatus MPlug::setValue(double v) { return setScalar(*this, v); }

namespace {
MStatus setText(const MPlug& p, const std::string& v) {
    MStatus s = checkWrite(p, AttrKind::Typed, true);
    if (!s) return s;
    storeText(p, v);
    dirtyFrom(p);
    fireAttributeChanged(MNodeMessage::kAttributeSet, p, MPlug());
    return MS::kSuccess;
}
}  // namespace

MStatus MPlug::setValue(const MString& v) {
    RARA_INJECT("MPlug::setValue");
    return setText(*this, v.str());
}

MStatus MPlug::setValue(const MObject& v) {
    RARA_INJECT("MPlug::setValue");
    if (auto text = std::dynamic_pointer_cast<StringDataEntity>(v.entity()))
        return setText(*this, text->text);
    auto data = std::dynamic_pointer_cast<NumericDataEntity>(v.entity());
    MStatus s = checkWrite(*this, AttrKind::Numeric, false);
    if (!s) return s;
    if (!data || data->numericType != leaf()->numericType || leaf()->children.empty())
        return MS::kInvalidParameter;
    for (unsigned i = 0; i < leaf()->children.size(); ++i) storeNumber(child(i), data->values[i]);
    dirtyFrom(*this);
    fireAttributeChanged(MNodeMessage::kAttributeSet, *this, MPlug());
    return MS::kSuccess;
}

bool MPlug::asBool(MStatus* status) const {
    bool v = false;
    RARA_SET(status, getValue(v));
    return v;
}

int MPlug::asInt(MStatus* status) const {
    int v = 0;
    RARA_SET(status, getValue(v));
    return v;
}

float MPlug::asFloat(MStatus* status) const {
    float v = 0;
    RARA_SET(status, getValue(v));
    return v;
}

double MPlug::asDouble(MStatus* status) const {
    double v = 0;
    RARA_SET(status, getValue(v));
    return v;
}

MString MPlug::asString(MStatus* status) const {
    MString v;
    RARA_SET(status, getValue(v));
    return v;
}

MDataHandle MPlug::asMDataHandle(MStatus* status) const {
    RARA_INJECT_OUT("MPlug::asMDataHandle", status, MDataHandle());
    if (!usable(*this) || !resolved(*this)) {
        RARA_SET(status, MS::kInvalidParameter);
        return MDataHandle();
    }
    RARA_SET(status, MS::kSuccess);
    return MDataHandle(*this, true);
}

MStatus MPlug::setMDataHandle(const MDataHandle& handle) {
    RARA_INJECT("MPlug::setMDataHandle");
    if (!handle.detached() || handle.plug() != *this) return MS::kInvalidParameter;
    AttrEntity* a = leaf();
    if (a->kind == AttrKind::Typed) return setText(*this, handle.text());
    if (a->kind != AttrKind::Numeric) return MS::kInvalidParameter;
    if (a->children.empty()) return setNumber(*this, handle.component(0));
    MStatus s = checkWrite(*this, AttrKind::Numeric, false);
    if (!s) return s;
    for (unsigned i = 0; i < a->children.size(); ++i)
        storeNumber(child(i), handle.component(static_cast<int>(i)));
    dirtyFrom(*this);
    fireAttributeChanged(MNodeMessage::kAttributeSet, *this, MPlug());
    return MS::kSuccess;
}

bool MPlug::operator==(const MPlug& o) const { return node_ == o.node_ && path_ == o.path_; }

// MDGModifier

MStatus MDGModifier::connect(const MPlug& source, const MPlug& destination) {
    RARA_INJECT("MDGModifier::connect");
    if (source.isNull() || destination.isNull()) return MS::kInvalidParameter;
    edits_.push_back({true, source, destination});
    return MS::kSuccess;
}

MStatus MDGModifier::disconnect(const MPlug& source, const MPlug& destination) {
    RARA_INJECT("MDGModifier::disconnect");
    if (source.isNull() || destination.isNull()) return MS::kInvalidParameter;
    edits_.push_back({false, source, destination});
    return MS::kSuccess;
}

MStatus MDGModifier::doIt() {
    RARA_INJECT("MDGModifier::doIt");
    std::vector<Edit> edits;
    edits.swap(edits_);
    for (const Edit& e : edits) {
        const MStatus s = e.connect ? connectPlugs(e.source, e.destination)
                                    : disconnectPlugs(e.source, e.destination);
        if (!s) return s;
    }
    return MS::kSuccess;
}

bool rara_host::plugIsDirty(const MPlug& plug) { return !plug.isNull() && isDirty(plug); }
