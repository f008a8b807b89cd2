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
    /// Base answer: -1 (the host counts the elements).
    virtual int internalArrayCount(const MPlug&) const { return -1; }
    virtual void copyInternalData(MPxNode*) {}
    virtual SchedulingType schedulingType() const { return kParallel; }
    virtual MStatus connectionMade(const MPlug& plug, const MPlug& otherPlug, bool asSrc);
    virtual MStatus connectionBroken(const MPlug& plug, const MPlug& otherPlug, bool asSrc);
    /// Base answer: kUnknownParameter (the host's own dependencies decide).
    virtual MStatus dependsOn(const MPlug& plug, const MPlug& otherPlug, bool& depends) const;
    virtual bool isPassiveOutput(const MPlug& plug) const;
    /// Base answer: kUnknownParameter (the host decides what is saved).
    virtual MStatus shouldSave(const MPlug& plug, bool& isSaving);
    virtual MPlug passThroughToOne(const MPlug&) const { return MPlug(); }
    virtual bool passThroughToMany(const MPlug&, MPlugArray&) const { return false; }
    virtual Type type() const { return kDependNode; }
    virtual bool isAbstractClass() const { return false; }
    virtual bool isTrackingTopology() const { return false; }
    virtual MTypeId typeId() const;
    virtual MString typeName() const;
    virtual MString name() const;
    virtual MObject thisMObject() const;
    virtual MStatus setExistWithoutInConnections(bool flag);
    virtual bool existWithoutInConnections(MStatus* status = nullptr) const;
    virtual MStatus setExistWithoutOutConnections(bool flag);
    virtual bool existWithoutOutConnections(MStatus* status = nullptr) const;
    virtual MStatus setDoNotWrite(bool flag);
    virtual bool doNotWrite(MStatus* status = nullptr) const;
    virtual MStatus setMPSafe(bool flag);

    /// Adds an attribute to the type being registered. Fails for a repeated long or short
    /// name and for an attribute already added anywhere.
    static MStatus addAttribute(const MObject& attribute);
    /// Records that a change of whenChanges dirties isAffected, on the type being registered.
    static MStatus attributeAffects(const MObject& whenChanges, const MObject& isAffected);

    // Layer internals: set by the host before postConstructor.
    void attach(const MObject& self) { self_ = self; }

private:
    MObject self_;
    bool existWithoutIn_ = true, existWithoutOut_ = true, doNotWrite_ = false;
};
