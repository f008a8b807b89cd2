#pragma once

#include "rara/MFnBase.h"
#include "rara/MFnData.h"
#include "rara/MString.h"

/// The settings every attribute has. Every setter returns a status.
class RARA_API MFnAttribute : public MFnBase {
public:
    enum DisconnectBehavior { kDelete = 0, kReset = 1, kNothing = 2 };

    MFnAttribute() = default;
    explicit MFnAttribute(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kAttribute; }

    MString name(MStatus* status = nullptr) const;
    MString shortName(MStatus* status = nullptr) const;
    /// The nice name override, empty when none was set.
    MString niceNameOverride(MStatus* status = nullptr) const;
    MObject parent(MStatus* status = nullptr) const;

    bool isKeyable(MStatus* status = nullptr) const;
    bool isHidden(MStatus* status = nullptr) const;
    bool isConnectable(MStatus* status = nullptr) const;
    bool isStorable(MStatus* status = nullptr) const;
    bool isWritable(MStatus* status = nullptr) const;
    bool isReadable(MStatus* status = nullptr) const;
    bool isUsedAsColor(MStatus* status = nullptr) const;
    bool isAffectsAppearance(MStatus* status = nullptr) const;
    bool isArray(MStatus* status = nullptr) const;
    bool indexMatters(MStatus* status = nullptr) const;
    bool internal(MStatus* status = nullptr) const;
    DisconnectBehavior disconnectBehavior(MStatus* status = nullptr) const;

    MStatus setKeyable(bool v);
    MStatus setHidden(bool v);
    MStatus setConnectable(bool v);
    MStatus setStorable(bool v);
    MStatus setWritable(bool v);
    MStatus setReadable(bool v);
    MStatus setUsedAsColor(bool v);
    MStatus setAffectsAppearance(bool v);
    MStatus setArray(bool v);
    MStatus setIndexMatters(bool v);
    MStatus setInternal(bool v);
    MStatus setNiceNameOverride(const MString& name);
    MStatus setDisconnectBehavior(DisconnectBehavior behavior);
};

/// Numeric attributes: single numbers, numeric compounds (two to four components), colours
/// and addresses.
class RARA_API MFnNumericAttribute : public MFnAttribute {
public:
    MFnNumericAttribute() = default;
    explicit MFnNumericAttribute(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kNumericAttribute; }

    /// A compound type (k2Float, k3Double, ...) gets children named after the attribute with
    /// "X", "Y", "Z", "W" appended.
    MObject create(const MString& longName, const MString& shortName, MFnNumericData::Type type,
                   double defaultValue = 0.0, MStatus* status = nullptr);
    /// A numeric compound of three existing numeric attributes of one type.
    MObject create(const MString& longName, const MString& shortName, const MObject& child1,
                   const MObject& child2, const MObject& child3, MStatus* status = nullptr);
    /// Three floats used as a colour, children named with "R", "G", "B" appended.
    MObject createColor(const MString& longName, const MString& shortName,
                        MStatus* status = nullptr);
    MObject createAddr(const MString& longName, const MString& shortName,
                       void* defaultValue = nullptr, MStatus* status = nullptr);

    MFnNumericData::Type unitType(MStatus* status = nullptr) const;
    MObject child(unsigned int index, MStatus* status = nullptr) const;

    /// Defaults of one to four components; the count must match the attribute's.
    MStatus setDefault(bool v);
    MStatus setDefault(int v);
    MStatus setDefault(float v);
    MStatus setDefault(double v);
    MStatus setDefault(float a, float b);
    MStatus setDefault(double a, double b);
    MStatus setDefault(float a, float b, float c);
    MStatus setDefault(double a, double b, double c);
    MStatus setDefault(double a, double b, double c, double d);
    MStatus setDefault(void* address);
    MStatus getDefault(double& v) const;
    MStatus getDefault(double& a, double& b, double& c) const;

    MStatus setMin(double v);
    MStatus setMax(double v);
    MStatus setSoftMin(double v);
    MStatus setSoftMax(double v);
    bool hasMin() const;
    bool hasMax() const;
    bool hasSoftMin() const;
    bool hasSoftMax() const;
    MStatus getMin(double& v) const;
    MStatus getMax(double& v) const;
    MStatus getSoftMin(double& v) const;
    MStatus getSoftMax(double& v) const;

private:
    MStatus setDefaults(const char* what, int count, const double* values);
    MStatus setLimit(const char* what, int which, double v);
    MStatus getLimit(const char* what, int which, double& v) const;
};

/// Typed attributes (string data here).
class RARA_API MFnTypedAttribute : public MFnAttribute {
public:
    MFnTypedAttribute() = default;
    explicit MFnTypedAttribute(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kTypedAttribute; }
    MObject create(const MString& longName, const MString& shortName, MFnData::Type dataType,
                   const MObject& defaultValue = MObject::kNullObj, MStatus* status = nullptr);
    MFnData::Type attrType(MStatus* status = nullptr) const;
    /// The default as a data object of the attribute's type.
    MStatus setDefault(const MObject& data);
    MStatus getDefault(MObject& data) const;
};

/// Message attributes: carry connections only.
class RARA_API MFnMessageAttribute : public MFnAttribute {
public:
    MFnMessageAttribute() = default;
    explicit MFnMessageAttribute(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kMessageAttribute; }
    MObject create(const MString& longName, const MString& shortName, MStatus* status = nullptr);
};

/// Compound attributes: a parent of other attributes.
class RARA_API MFnCompoundAttribute : public MFnAttribute {
public:
    MFnCompoundAttribute() = default;
    explicit MFnCompoundAttribute(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kCompoundAttribute; }
    MObject create(const MString& longName, const MString& shortName, MStatus* status = nullptr);
    /// Adds a child; fails for an attribute that already has a parent or is already added to
    /// a node type, and for a repeated name among the children.
    MStatus addChild(const MObject& child);
    unsigned int numChildren(MStatus* status = nullptr) const;
    MObject child(unsigned int index, MStatus* status = nullptr) const;
};

/// The light data compound of surface shaders.
class RARA_API MFnLightDataAttribute : public MFnAttribute {
public:
    MFnLightDataAttribute() = default;
    explicit MFnLightDataAttribute(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kLightDataAttribute; }
    MObject create(const MString& longName, const MString& shortName, const MObject& direction,
                   const MObject& intensity, const MObject& ambient, const MObject& diffuse,
                   const MObject& specular, const MObject& shadowFraction,
                   const MObject& preShadowIntensity, const MObject& blindData,
                   MStatus* status = nullptr);
    MObject child(unsigned int index, MStatus* status = nullptr) const;
    MStatus setDefault(float dirX, float dirY, float dirZ, float intR, float intG, float intB,
                       bool ambient, bool diffuse, bool specular, float shadowFraction,
                       float preShadowIntensity, void* blindData);
};
