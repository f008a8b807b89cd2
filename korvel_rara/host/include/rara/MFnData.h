#pragma once

#include "rara/MFnBase.h"
#include "rara/MString.h"

/// Kinds of data object (numbers of this layer's own).
class RARA_API MFnData : public MFnBase {
public:
    enum Type { kInvalid = 0, kNumeric = 1, kString = 4, kLast = 5 };
    MFn::Type type() const override { return MFn::kData; }
};

/// Numeric data objects: the value of a numeric compound plug.
class RARA_API MFnNumericData : public MFnData {
public:
    enum Type {
        kInvalid = 0,
        kBoolean = 1,
        kByte = 2,
        kChar = 3,
        kShort = 4,
        k2Short = 5,
        k3Short = 6,
        kInt = 7,
        k2Int = 8,
        k3Int = 9,
        kInt64 = 10,
        kFloat = 11,
        k2Float = 12,
        k3Float = 13,
        kDouble = 14,
        k2Double = 15,
        k3Double = 16,
        k4Double = 17,
        kAddr = 18,
        kLast = 19,
    };
    MFnNumericData() = default;
    explicit MFnNumericData(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kNumericData; }

    MObject create(Type type, MStatus* status = nullptr);
    Type numericType(MStatus* status = nullptr) const;

    /// Reads or writes the components; the count and element type must match the data's type.
    MStatus getData(short& a, short& b) const;
    MStatus getData(int& a, int& b) const;
    MStatus getData(float& a, float& b) const;
    MStatus getData(double& a, double& b) const;
    MStatus getData(short& a, short& b, short& c) const;
    MStatus getData(int& a, int& b, int& c) const;
    MStatus getData(float& a, float& b, float& c) const;
    MStatus getData(double& a, double& b, double& c) const;
    /// Four doubles: k4Double data only.
    MStatus getData(double& a, double& b, double& c, double& d) const;
    MStatus setData(double a, double b, double c, double d);
    MStatus setData(short a, short b);
    MStatus setData(int a, int b);
    MStatus setData(float a, float b);
    MStatus setData(double a, double b);
    MStatus setData(short a, short b, short c);
    MStatus setData(int a, int b, int c);
    MStatus setData(float a, float b, float c);
    MStatus setData(double a, double b, double c);

private:
    template <typename T>
    MStatus get(const char* what, Type t2, Type t3, int n, T* out) const;
    template <typename T>
    MStatus set(const char* what, Type t2, Type t3, int n, const T* in);
};

/// String data objects: the value of a string plug.
class RARA_API MFnStringData : public MFnData {
public:
    MFnStringData() = default;
    explicit MFnStringData(const MObject& object, MStatus* status = nullptr);
    MFn::Type type() const override { return MFn::kStringData; }
    MObject create(const MString& text, MStatus* status = nullptr);
    MObject create(MStatus* status = nullptr) { return create(MString(), status); }
    /// The text; empty when the set is not attached.
    MString string(MStatus* status = nullptr) const;
    MStatus set(const MString& text);
};
