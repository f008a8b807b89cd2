/*
 * Gives an input back its own value when a connection into it breaks, and tells the script layer
 * once when a new node gets its final name. postConstructor registers two callbacks that carry the
 * node's pointer. legalConnection has savePlugValue store the value under the plug's key while a
 * connection is considered, and the attribute callback has restorePlugValue look up that key and
 * write the value back. Saving and restoring choose the union member by the same kind or unit
 * type, so the switches in the read and write helpers must stay in step.
 */
#include "node/node.h"

#include "node/status_check.h"
#include "rara/MFnAttribute.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MGlobal.h"

namespace hl::korvel_rara::nodes {

namespace {

/// The key of a plug in savedValues: its partial name, short names, no indices.
hl::String plugKey(const MPlug& plug) {
    return hl::String(plug.partialName(false, false, false, false, false, false).asUTF8());
}

/// Element type of a numeric compound kind; its component count is returned through count.
MFnNumericData::Type compoundElement(int32_t kind, int& count) {
    // kInvalid with a count of 0 marks a kind that is not a numeric compound; savePlugValue relies
    // on it to choose between its two paths.
    switch (kind) {
        case MFn::kAttribute2Short:
            count = 2;
            return MFnNumericData::kShort;
        case MFn::kAttribute3Short:
            count = 3;
            return MFnNumericData::kShort;
        case MFn::kAttribute2Int:
            count = 2;
            return MFnNumericData::kInt;
        case MFn::kAttribute3Int:
            count = 3;
            return MFnNumericData::kInt;
        case MFn::kAttribute2Float:
            count = 2;
            return MFnNumericData::kFloat;
        case MFn::kAttribute3Float:
            count = 3;
            return MFnNumericData::kFloat;
        case MFn::kAttribute2Double:
            count = 2;
            return MFnNumericData::kDouble;
        case MFn::kAttribute3Double:
            count = 3;
            return MFnNumericData::kDouble;
        default:
            count = 0;
            return MFnNumericData::kInvalid;
    }
}

template <class T>
MStatus getComponents(const MFnNumericData& fn, int count, T* v) {
    // The type of v picks the getData overload. A count other than 2 is read as 3, so callers must
    // rule out 0 first.
    return count == 2 ? fn.getData(v[0], v[1]) : fn.getData(v[0], v[1], v[2]);
}

template <class T>
MStatus setComponents(MFnNumericData& fn, int count, const T* v) {
    return count == 2 ? fn.setData(v[0], v[1]) : fn.setData(v[0], v[1], v[2]);
}

/// Reads a numeric compound's components from its value object; false when it cannot.
bool readCompound(const MObject& data, int32_t kind, SavedPlugValue& out) {
    int count = 0;
    const MFnNumericData::Type element = compoundElement(kind, count);
    MFnNumericData fn(data);
    short s[3] = {};
    int i[3] = {};
    float f[3] = {};
    double d[3] = {};
    MStatus status;
    switch (element) {
        case MFnNumericData::kShort:
            status = getComponents(fn, count, s);
            break;
        case MFnNumericData::kInt:
            status = getComponents(fn, count, i);
            break;
        case MFnNumericData::kFloat:
            status = getComponents(fn, count, f);
            break;
        case MFnNumericData::kDouble:
            status = getComponents(fn, count, d);
            break;
        default:
            return false;
    }
    // Nothing has been written to out up to here, so a failed read leaves no half-filled value.
    if (status.error()) return false;
    for (int k = 0; k < count; ++k) {
        switch (element) {
            case MFnNumericData::kShort:
                out.components[k].s = s[k];
                break;
            case MFnNumericData::kInt:
                out.components[k].i = i[k];
                break;
            case MFnNumericData::kFloat:
                out.components[k].f = f[k];
                break;
            default:
                out.components[k].d = d[k];
                break;
        }
    }
    out.compoundKind = kind;
    out.unitType = 0;
    return true;
}

/// Writes saved compound components into the plug's value object.
void writeCompound(MObject& data, const SavedPlugValue& saved) {
    int count = 0;
    const MFnNumericData::Type element = compoundElement(saved.compoundKind, count);
    MFnNumericData fn(data);
    short s[3] = {};
    int i[3] = {};
    float f[3] = {};
    double d[3] = {};
    // Fills the arrays for all four element types, but the switch below passes on just the one
    // that readCompound stored.
    for (int k = 0; k < count; ++k) {
        s[k] = saved.components[k].s;
        i[k] = saved.components[k].i;
        f[k] = saved.components[k].f;
        d[k] = saved.components[k].d;
    }
    switch (element) {
        case MFnNumericData::kShort:
            setComponents(fn, count, s);
            break;
        case MFnNumericData::kInt:
            setComponents(fn, count, i);
            break;
        case MFnNumericData::kFloat:
            setComponents(fn, count, f);
            break;
        case MFnNumericData::kDouble:
            setComponents(fn, count, d);
            break;
        default:
            break;
    }
}

/// Reads a single number through the data handle accessor of its unit type.
bool readSingle(const MDataHandle& h, int32_t unitType, SavedPlugValue::Component& out) {
    // False means the unit type has no member here, and savePlugValue then stores nothing. kByte
    // and kChar share c, so a value goes out through setChar as it came in through asChar.
    switch (unitType) {
        case MFnNumericData::kBoolean:
            out.b = h.asBool();
            return true;
        case MFnNumericData::kByte:
        case MFnNumericData::kChar:
            out.c = static_cast<int8_t>(h.asChar());
            return true;
        case MFnNumericData::kShort:
            out.s = h.asShort();
            return true;
        case MFnNumericData::kInt:
            out.i = h.asInt();
            return true;
        case MFnNumericData::kInt64:
            out.l = h.asInt64();
            return true;
        case MFnNumericData::kFloat:
            out.f = h.asFloat();
            return true;
        case MFnNumericData::kDouble:
            out.d = h.asDouble();
            return true;
        default:
            return false;
    }
}

// Needs the unit type that readSingle was given: it selects the union member to read as well as
// the setter.
void writeSingle(MDataHandle& h, int32_t unitType, const SavedPlugValue::Component& v) {
    switch (unitType) {
        case MFnNumericData::kBoolean:
            h.setBool(v.b);
            break;
        case MFnNumericData::kByte:
        case MFnNumericData::kChar:
            h.setChar(static_cast<char>(v.c));
            break;
        case MFnNumericData::kShort:
            h.setShort(v.s);
            break;
        case MFnNumericData::kInt:
            h.setInt(v.i);
            break;
        case MFnNumericData::kInt64:
            h.setInt64(v.l);
            break;
        case MFnNumericData::kFloat:
            h.setFloat(v.f);
            break;
        case MFnNumericData::kDouble:
            h.setDouble(v.d);
            break;
        default:
            break;
    }
}

}  // namespace

// Both callbacks hold this node's raw pointer, so they are removed before it is gone; an id of 0
// means none was registered.
Node::~Node() {
    // The statuses are not examined: a node going away has no one to report to.
    if (nameChangedCallbackId != 0) MMessage::removeCallback(nameChangedCallbackId);
    if (attributeChangedCallbackId != 0) MMessage::removeCallback(attributeChangedCallbackId);
}

void Node::postConstructor() {
    const MObject self = thisMObject();
    nameChangedCallbackId = MNodeMessage::addNameChangedCallback(self, onNodeNameChanged, this);
    attributeChangedCallbackId =
        MNodeMessage::addAttributeChangedCallback(self, onNodeAttributeChanged, this);
    // fullName() is pure virtual in Node, so this step needs the complete derived object and could
    // not run in Node's constructor. A type named "abc" gets the icon "abc.svg".
    MFnDependencyNode fn(self);
    KORVEL_RARA_REPORT(fn.setIcon(MString((fullName() + ".svg").buf())));
}

MStatus Node::compute(const MPlug& plug, MDataBlock& block) {
    return MPxNode::compute(plug, block);
}

MStatus Node::legalConnection(const MPlug& plug, const MPlug& otherPlug, bool asSrc,
                              bool& isLegal) const {
    // Remember what the input held so that breaking the connection can give it back.
    if (!asSrc) savePlugValue(const_cast<Node&>(*this), plug);
    // The base class gives its verdict after the save, so a refused connection also leaves a saved
    // value behind.
    return MPxNode::legalConnection(plug, otherPlug, asSrc, isLegal);
}

void Node::onNodeAttributeChanged(MNodeMessage::AttributeMessage msg, MPlug& plug, MPlug&,
                                  void* node) {
    if (msg & MNodeMessage::kConnectionBroken) restorePlugValue(*static_cast<Node*>(node), plug);
}

// Backslashes must be doubled before quotes are escaped. For a"b the result is a\"b; in the
// opposite order the backslash added for the quote would itself be doubled and the quote would end
// the literal.
hl::String Node::addedToModelCommand(const hl::String& name) {
    // The name becomes a script string literal: escape what would end or bend it.
    const hl::String quoted = name.replace(hl::String("\\"), hl::String("\\\\"))
                                  .replace(hl::String("\""), hl::String("\\\""));
    return hl::String::format("korvelOnNodeAddedToModel \"%s\"", quoted.buf());
}

// A node first named "abc#" sets hadPlaceholderName; its rename to "abc1" calls onNameChanged and
// queues the command; a later rename to "xyz" calls onNameChanged alone. A node never seen with a
// trailing "#" sends no command.
void Node::onNodeNameChanged(MObject& nodeObject, const MString&, void* clientData) {
    Node& node = *static_cast<Node*>(clientData);
    MFnDependencyNode fn(nodeObject);
    const hl::String name(fn.name().asUTF8());
    if (name.endsWith(hl::String("#"))) {
        node.hadPlaceholderName = true;
        return;
    }
    node.onNameChanged();
    if (node.addedToModelSent || !node.hadPlaceholderName) return;
    // Set before the command is queued, so a failure is reported but not retried on the next
    // rename.
    node.addedToModelSent = true;
    KORVEL_RARA_REPORT(
        MGlobal::executeCommandOnIdle(MString(addedToModelCommand(name).buf()), false));
}

// Stores nothing for a plug that is neither a numeric compound nor a single number, or whose value
// cannot be read; a later restore then finds no new entry.
void Node::savePlugValue(Node& node, const MPlug& plug) {
    const hl::String key = plugKey(plug);
    const MObject attribute = plug.attribute();
    const MFn::Type kind = attribute.apiType();
    int count = 0;
    if (compoundElement(kind, count) != MFnNumericData::kInvalid) {
        MObject data;
        SavedPlugValue saved;
        if (plug.getValue(data) && readCompound(data, kind, saved))
            node.savedValues.set(key, saved);
        return;
    }
    if (kind != MFn::kNumericAttribute) return;
    const MDataHandle handle = plug.asMDataHandle();
    SavedPlugValue saved;
    saved.unitType = MFnNumericAttribute(attribute).unitType();
    if (readSingle(handle, saved.unitType, saved.components[0])) node.savedValues.set(key, saved);
}

void Node::restorePlugValue(Node& node, const MPlug& plug) {
    // The entry is not removed here, so it can serve a later break as well.
    const auto* entry = node.savedValues.find(plugKey(plug));
    if (!entry) return;
    const SavedPlugValue& saved = entry->value;
    MPlug target(plug);
    if (saved.compoundKind != 0) {
        MObject data;
        // The plug's current value object is fetched first so that its components can be
        // overwritten and the object set back.
        if (!plug.getValue(data)) return;
        writeCompound(data, saved);
        target.setValue(data);
        return;
    }
    MDataHandle handle = plug.asMDataHandle();
    writeSingle(handle, saved.unitType, saved.components[0]);
    target.setMDataHandle(handle);
}

}  // namespace hl::korvel_rara::nodes
