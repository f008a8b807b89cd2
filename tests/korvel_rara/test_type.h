/*
 * Gives host tests a node type whose results and callbacks can be checked from outside.
 * Registration hands the host a creator and an initialize function; initialize builds the
 * attributes and their dependencies, and compute later recognises plugs through the same static
 * handles. The overrides leave their traces in static counters, which outlive a single test, so a
 * test that counts calls has to reset them first.
 */
#pragma once

// A small plug-in type registered without a module: inputs of each kind, two computed outputs
// and an array compound, with counters of the virtual calls the host makes.

#include <string>
#include <vector>

#include "rara/MFnAttribute.h"
#include "rara/MFnPlugin.h"
#include "rara/host_control.h"

struct TestType {
    static inline MObject inFloat, inColor, inName, outValue, outColor, inArray, elemFloat, msgIn;
    static inline int computeCount = 0;
    static inline std::vector<std::string> dirtyCalls;  // "plug>affected,affected"
    static inline std::vector<std::string> legalCalls;  // "node.plug asSrc"
    static inline bool refuseAsDestination = false;

    // The attribute handles are left alone, since they belong to the registered type. The refusal
    // switch is put back too, or a later test's connections would still be vetoed.
    static void resetCounters() {
        computeCount = 0;
        dirtyCalls.clear();
        legalCalls.clear();
        refuseAsDestination = false;
    }
    static MStatus initialize();
    /// Registers "testShader" with id 0x1000 + 7 on a module-less plug-in object.
    static MStatus registerType();
};

class TestNode : public MPxNode {
public:
    static void* creator() { return new TestNode; }
    MStatus compute(const MPlug& plug, MDataBlock& block) override;
    MStatus setDependentsDirty(const MPlug& plug, MPlugArray& affected) override;
    MStatus legalConnection(const MPlug& plug, const MPlug& other, bool asSrc,
                            bool& isLegal) const override;
};

inline MStatus TestType::initialize() {
    MFnNumericAttribute num;
    MFnTypedAttribute typed;
    MFnCompoundAttribute compound;
    MFnMessageAttribute message;
    MFnStringData text;

    // A function set works on the attribute it created last, so the setters must stay directly
    // below their create call.
    inFloat = num.create("inFloat", "if", MFnNumericData::kFloat, 0.5);
    num.setKeyable(true);
    num.setMin(0.0);
    num.setMax(10.0);
    num.setSoftMin(0.0);
    num.setSoftMax(1.0);
    inColor = num.createColor("inColor", "ic");
    num.setDefault(0.25f, 0.5f, 1.0f);
    inName = typed.create("inName", "in", MFnData::kString, text.create("abc"));
    outValue = num.create("outValue", "ov", MFnNumericData::kFloat, 0.0);
    num.setWritable(false);
    num.setStorable(false);
    MObject r = num.create("outColorR", "ocr", MFnNumericData::kFloat, 0.0);
    MObject g = num.create("outColorG", "ocg", MFnNumericData::kFloat, 0.0);
    MObject b = num.create("outColorB", "ocb", MFnNumericData::kFloat, 0.0);
    // The channels are created first because the compound takes them as arguments; setWritable
    // below then applies to outColor itself, not to outColorB.
    outColor = num.create("outColor", "oc", r, g, b);
    num.setWritable(false);
    elemFloat = num.create("elemFloat", "ef", MFnNumericData::kFloat, 0.0);
    inArray = compound.create("inArray", "ia");
    compound.addChild(elemFloat);
    compound.setArray(true);
    compound.setDisconnectBehavior(MFnAttribute::kDelete);
    msgIn = message.create("msgIn", "mi");

    for (MObject* a : {&inFloat, &inColor, &inName, &outValue, &outColor, &inArray, &msgIn}) {
        MStatus s = MPxNode::addAttribute(*a);
        if (!s) return s;
    }
    // Dependencies are declared after the loop above, since both ends must already belong to the
    // type.
    for (auto [from, to] :
         {std::pair{&inFloat, &outValue}, {&inArray, &outValue}, {&inColor, &outColor}}) {
        MStatus s = MPxNode::attributeAffects(*from, *to);
        if (!s) return s;
    }
    return MS::kSuccess;
}

inline MStatus TestType::registerType() {
    MObject plugin = rara_host::pluginObject("/plugins");
    MFnPlugin fn(plugin, "Korvel tests", "1", "Any");
    const MString classification("utility/general");
    return fn.registerNode("testShader", MTypeId(0x1000, 7), TestNode::creator,
                           TestType::initialize, MPxNode::kDependNode, &classification);
}

inline MStatus TestNode::compute(const MPlug& plug, MDataBlock& block) {
    // The result is inFloat plus elemFloat of each array element: 0.5 with elements 1 and 2 gives
    // 3.5, and an empty array gives inFloat alone.
    if (plug.attribute() == TestType::outValue) {
        ++TestType::computeCount;
        float sum = block.inputValue(TestType::inFloat).asFloat();
        MArrayDataHandle elements = block.inputArrayValue(TestType::inArray);
        for (unsigned i = 0; i < elements.elementCount(); ++i, elements.next())
            sum += elements.inputValue().child(TestType::elemFloat).asFloat();
        MDataHandle out = block.outputValue(TestType::outValue);
        out.setFloat(sum);
        out.setClean();
        return MS::kSuccess;
    }
    // A request may name the compound or one of its channels, hence the parent test. All three
    // channels are written either way: the default input 0.25, 0.5, 1 gives 0.5, 1, 2.
    if (plug.attribute() == TestType::outColor || plug.parent().attribute() == TestType::outColor) {
        ++TestType::computeCount;
        const MFloatVector c = block.inputValue(TestType::inColor).asFloatVector();
        block.outputValue(TestType::outColor).set3Float(2 * c.x, 2 * c.y, 2 * c.z);
        return block.setClean(plug);
    }
    return MS::kUnknownParameter;
}

inline MStatus TestNode::setDependentsDirty(const MPlug& plug, MPlugArray& affected) {
    std::string call = plug.partialName(false, true, false, false, true, true).str() + ">";
    // The list is only read, so no dependency is added here; with nothing affected the record ends
    // at the ">".
    for (unsigned i = 0; i < affected.length(); ++i)
        call +=
            (i ? "," : "") + affected[i].partialName(false, false, false, false, false, true).str();
    TestType::dirtyCalls.push_back(call);
    return MS::kSuccess;
}

inline MStatus TestNode::legalConnection(const MPlug& plug, const MPlug&, bool asSrc,
                                         bool& isLegal) const {
    TestType::legalCalls.push_back(plug.name().str() + (asSrc ? " src" : " dst"));
    // The call is recorded before this test, so vetoed attempts show up too. The veto travels in
    // isLegal while the status stays success.
    if (!asSrc && TestType::refuseAsDestination) {
        isLegal = false;
        return MS::kSuccess;
    }
    return MPxNode::legalConnection(plug, plug, asSrc, isLegal);
}
