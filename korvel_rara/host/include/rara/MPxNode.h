#pragma once

#include "rara/MDataBlock.h"
#include "rara/MPlug.h"
#include "rara/MTypeId.h"

/// Base of every plug-in node. The host makes the object through the type's creator, then
/// attaches it to its node and calls postConstructor.
class RARA_API MPxNode {
public:
    enum Type { kDependNode = 0 };
    enum SchedulingType { kParallel = 0, kSerial = 1, kGloballySerial = 2, kUntrusted = 3 };

    MPxNode() = default;
    virtual ~MPxNode();

    virtual void postConstructor() {}
    /// Base answer: kUnknownParameter (no plug is computed).
    virtual MStatus compute(const MPlug& plug, MDataBlock& block);
    /// Base answer: kUnknownParameter, which leaves the decision to the host.
    virtual MStatus legalConnection(const MPlug& plug, const MPlug& otherPlug, bool asSrc,
                                    bool& isLegal) const;
    virtual MStatus legalDisconnection(const MPlug& plug, const MPlug& otherPlug, bool asSrc,
                                       bool& isLegal) const;
    /// Base answer: success, the affected plugs unchanged.
    virtual MStatus setDependentsDirty(const MPlug& plug, MPlugArray& affected);
    virtual SchedulingType schedulingType() const { return kParallel; }
    virtual MStatus connectionMade(const MPlug& plug, const MPlug& otherPlug, bool asSrc);
    virtual MStatus connectionBroken(const MPlug& plug, const MPlug& otherPlug, bool asSrc);
    virtual bool isPassiveOutput(const MPlug& plug) const;
    virtual bool isAbstractClass() const { return false; }
    virtual MTypeId typeId() const;
    virtual MString typeName() const;
    virtual MString name() const;
    virtual MObject thisMObject() const;

    /// Adds an attribute to the type being registered. Fails for a repeated long or short
    /// name and for an attribute already added anywhere.
    static MStatus addAttribute(const MObject& attribute);
    /// Records that a change of whenChanges dirties isAffected, on the type being registered.
    static MStatus attributeAffects(const MObject& whenChanges, const MObject& isAffected);

    // Layer internals: set by the host before postConstructor.
    void attach(const MObject& self) { self_ = self; }

private:
    MObject self_;
};
