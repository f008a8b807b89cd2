#pragma once

#include <cstdint>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "rara/MMessage.h"
#include "rara/MPxNode.h"

namespace hl::korvel_rara::nodes {

/// The value an input plug held before its last incoming connection.
struct SavedPlugValue {
    /// The attribute's MFn::Type for a numeric compound, 0 for a single number.
    int32_t compoundKind = 0;
    /// The MFnNumericData::Type of a single number, 0 for a compound.
    int32_t unitType = 0;
    union Component {
        bool b;
        int8_t c;
        int16_t s;
        int32_t i;
        int64_t l;
        float f;
        double d;
    };
    Component components[3] = {};
};

/// Base of every plug-in node: the type's names, its icon, the node-added notice to the script
/// layer and the restore of an input's value when a connection into it is broken.
class Node : public MPxNode {
public:
    Node() = default;
    ~Node() override;

    void postConstructor() override;
    MStatus compute(const MPlug& plug, MDataBlock& block) override;
    /// Saves the plug's value when a connection into it is considered; Rara's rules decide.
    MStatus legalConnection(const MPlug& plug, const MPlug& otherPlug, bool asSrc,
                            bool& isLegal) const override;
    SchedulingType schedulingType() const override { return kSerial; }

    /// The engine node type name.
    virtual hl::String shortName() const = 0;
    /// The Rara type name.
    virtual hl::String fullName() const = 0;
    /// Called on every rename to a final name (one not ending in "#").
    virtual void onNameChanged() {}

    static void onNodeNameChanged(MObject& nodeObject, const MString& previousName, void* node);
    static void onNodeAttributeChanged(MNodeMessage::AttributeMessage msg, MPlug& plug,
                                       MPlug& otherPlug, void* node);
    static void savePlugValue(Node& node, const MPlug& plug);
    static void restorePlugValue(Node& node, const MPlug& plug);

    /// The text of the idle command that tells the script layer a node got its final name.
    static hl::String addedToModelCommand(const hl::String& name);

protected:
    hl::ds::HashMap<String, SavedPlugValue> savedValues;
    bool hadPlaceholderName = false;
    bool addedToModelSent = false;
    MCallbackId nameChangedCallbackId = 0;
    MCallbackId attributeChangedCallbackId = 0;
};

/// Base of the shading-node types; adds nothing to Node.
class ShadingNode : public Node {};

}  // namespace hl::korvel_rara::nodes
