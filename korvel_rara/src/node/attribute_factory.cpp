#include "node/attribute_factory.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "hl/log.h"
#include "node/status_check.h"
#include "rara/MFnData.h"
#include "rara/MPxNode.h"

namespace hl::korvel_rara::nodes {
namespace {

/// Whether the text holds the lower-case needle, ignoring ASCII case.
bool containsIgnoringCase(const MString& text, const char* needle) {
    std::string lower = text.str();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(needle) != std::string::npos;
}

const hl::ds::Vector<MString>& hiddenNiceNames() {
    static const hl::ds::Vector<MString> names{MString("Uv Filter Size")};
    return names;
}

/// The list recorded under the attribute in the working registry's record of the type, or
/// null when the type is not there. Emptied so that a second run of a type's initialisation
/// records each value once.
hl::StringVector* recordedList(NodeInfo& info, const MString& longName, bool labels) {
    NodeInfoRegistry& registry = nodeInfos();
    if (!findNodeInfo(registry, info.typeName)) return nullptr;
    NodeInfo& record = nodeInfo(registry, info.typeName);
    hl::StringVector& list =
        (labels ? record.enumLabels : record.enumValues)[hl::String(longName.asUTF8())];
    list.clear();
    return &list;
}

template <class Value>
void setEnumValues(NodeInfo& info, const MString& longName, const hl::ds::Vector<Value>& values) {
    hl::StringVector* list = recordedList(info, longName, false);
    if (!list) return;
    for (const Value& v : values) list->push_back(hl::String(v));
}

/// Widens [min, max] to hold every value.
template <class Value>
void widenRange(const hl::ds::Vector<Value>& values, Value& min, Value& max) {
    for (const Value& v : values) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
}

/// Reports a failed status; true when it failed.
bool failed(const MStatus& status, const char* file, int line) {
    if (!status.error()) return false;
    status.pAPIerror(file, line);
    return true;
}
#define KORVEL_RARA_FAILED(status) failed((status), __FILE__, __LINE__)

MObject createNumeric(NodeInfo& info, const MString& longName, const MString& niceName,
                      const MObject& parent, bool isInput, bool isArray, MNodeClass* nodeClass,
                      MFnNumericData::Type type, double createDefault, double defaultValue,
                      double min, double max, double softMin, double softMax) {
    MFnNumericAttribute fn;
    MStatus status;
    MObject attr = fn.create(longName, shortAttrName(longName), type, createDefault, &status);
    if (KORVEL_RARA_FAILED(status)) return attr;
    if (isInput) {
        if (KORVEL_RARA_FAILED(fn.setDefault(defaultValue)) ||
            KORVEL_RARA_FAILED(fn.setMin(min)) || KORVEL_RARA_FAILED(fn.setMax(max)) ||
            KORVEL_RARA_FAILED(fn.setSoftMin(softMin)) ||
            KORVEL_RARA_FAILED(fn.setSoftMax(softMax)))
            return attr;
    }
    setAttributeFlags(fn, niceName, isInput, isArray, false);
    addAttribute(info, attr, parent, nodeClass);
    return attr;
}

/// Integers are created with 0 and get their default and range as doubles.
template <class Int>
MObject createInt(NodeInfo& info, const MString& longName, const MString& niceName,
                  const MObject& parent, bool isInput, bool isArray, MNodeClass* nodeClass,
                  Int defaultValue, Int min, Int max, Int softMin, Int softMax) {
    return createNumeric(info, longName, niceName, parent, isInput, isArray, nodeClass,
                         MFnNumericData::kInt, 0.0, static_cast<double>(defaultValue),
                         static_cast<double>(min), static_cast<double>(max),
                         static_cast<double>(softMin), static_cast<double>(softMax));
}

/// A numeric compound of count float (k4Double for four) components with the given defaults.
MObject createVector(NodeInfo& info, const MString& longName, const MString& niceName,
                     const MObject& parent, bool isInput, bool isArray, MNodeClass* nodeClass,
                     int count, const double* v) {
    static const MFnNumericData::Type types[] = {MFnNumericData::k2Float,
                                                 MFnNumericData::k3Float,
                                                 MFnNumericData::k4Double};
    MFnNumericAttribute fn;
    MStatus status;
    MObject attr = fn.create(longName, shortAttrName(longName), types[count - 2], 0.0, &status);
    if (KORVEL_RARA_FAILED(status)) return attr;
    if (isInput) {
        const MStatus s = count == 2   ? fn.setDefault(v[0], v[1])
                          : count == 3 ? fn.setDefault(v[0], v[1], v[2])
                                       : fn.setDefault(v[0], v[1], v[2], v[3]);
        if (KORVEL_RARA_FAILED(s)) return attr;
    }
    const char* const* names;
    static const char* const uv[] = {"U", "V", "W"};
    static const char* const xyzw[] = {"X", "Y", "Z", "W"};
    if (count == 2)
        names = containsIgnoringCase(longName, "uv") ? uv : xyzw;
    else if (count == 3)
        names = containsIgnoringCase(longName, "uvw") ? uv : xyzw;
    else
        names = xyzw;
    setAttributeFlags(fn, niceName, isInput, isArray, false);
    MObject children[4];
    for (int i = 0; i < count; ++i) {
        children[i] = fn.child(static_cast<unsigned>(i), &status);
        if (KORVEL_RARA_FAILED(status)) return attr;
        MFnAttribute child(children[i]);
        if (KORVEL_RARA_FAILED(child.setConnectable(false))) return attr;
    }
    for (int i = 0; i < count; ++i) {
        MFnAttribute child(children[i]);
        if (KORVEL_RARA_FAILED(child.setNiceNameOverride(names[i]))) return attr;
    }
    for (int i = 0; i < count; ++i) {
        MFnAttribute child(children[i]);
        if (KORVEL_RARA_FAILED(child.setHidden(true))) return attr;
    }
    addAttribute(info, attr, parent, nodeClass);
    return attr;
}

}  // namespace

MString shortAttrName(MString longName) {
    if (longName == "uvCoord") return "uv";
    if (longName == "uvFilterSize") return "fs";
    return longName;
}

void setAttributeFlags(MFnAttribute& fn, MString niceName, bool isInput, bool isArray,
                       bool usedAsColor) {
    KORVEL_RARA_REPORT(fn.setKeyable(isInput));
    KORVEL_RARA_REPORT(fn.setHidden(false));
    KORVEL_RARA_REPORT(fn.setConnectable(true));
    KORVEL_RARA_REPORT(fn.setStorable(isInput));
    KORVEL_RARA_REPORT(fn.setWritable(isInput));
    KORVEL_RARA_REPORT(fn.setReadable(!isInput));
    KORVEL_RARA_REPORT(fn.setUsedAsColor(usedAsColor));
    KORVEL_RARA_REPORT(fn.setAffectsAppearance(true));
    KORVEL_RARA_REPORT(fn.setArray(isArray));
    KORVEL_RARA_REPORT(fn.setNiceNameOverride(niceName));
    KORVEL_RARA_REPORT(fn.setDisconnectBehavior(MFnAttribute::kReset));
    if (isArray) {
        KORVEL_RARA_REPORT(fn.setIndexMatters(true));
        KORVEL_RARA_REPORT(fn.setDisconnectBehavior(MFnAttribute::kDelete));
    }
    const hl::ds::Vector<MString>& hidden = hiddenNiceNames();
    const bool hide = std::find(hidden.begin(), hidden.end(), niceName) != hidden.end();
    KORVEL_RARA_REPORT(fn.setHidden(hide));
}

MStatus addAttribute(NodeInfo&, MObject attr, MObject parent, MNodeClass* nodeClass) {
    MStatus status;
    const MString name = MFnAttribute(attr).name();
    if (parent.isNull() || !parent.hasFn(MFn::kCompoundAttribute)) {
        if (nodeClass) {
            status = nodeClass->addExtensionAttribute(attr);
            if (!status)
                hl::logError(
                    "MNodeClass::addExtensionAttribute failed: could not add attr '%s' to node "
                    "class '%s'.",
                    name.asUTF8(), nodeClass->typeName().asUTF8());
        } else {
            status = MPxNode::addAttribute(attr);
            if (!status)
                hl::logError("MPxNode::addAttribute failed: could not add attr '%s'.",
                             name.asUTF8());
        }
    } else {
        MStatus attached;
        MFnCompoundAttribute compound(parent, &attached);
        if (attached) {
            status = compound.addChild(attr);
            if (!status)
                hl::logError(
                    "MFnCompoundAttribute::addChild failed: could not add child '%s' to parent "
                    "'%s'.",
                    name.asUTF8(), compound.name().asUTF8());
        } else {
            status = attached;
            hl::logError("MFnCompoundAttribute ctor failed for 'parent' attr '%s'.",
                         MFnAttribute(parent).name().asUTF8());
        }
    }
    KORVEL_RARA_REPORT(status);
    return status;
}

void setEnumLabels(NodeInfo& info, MString longName, Labels labels) {
    hl::StringVector* list = recordedList(info, longName, true);
    if (!list) return;
    for (const hl::String& label : labels) list->push_back(label);
}

MObject createBoolAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, bool defaultValue) {
    MFnNumericAttribute fn;
    MStatus status;
    MObject attr =
        fn.create(longName, shortAttrName(longName), MFnNumericData::kBoolean, 0.0, &status);
    if (KORVEL_RARA_FAILED(status)) return attr;
    if (KORVEL_RARA_FAILED(fn.setDefault(defaultValue))) return attr;
    setAttributeFlags(fn, niceName, isInput, isArray, false);
    addAttribute(info, attr, parent, nodeClass);
    return attr;
}

MObject createIntAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                      bool isInput, bool isArray, MNodeClass* nodeClass, int64_t defaultValue,
                      int64_t min, int64_t max, int64_t softMin, int64_t softMax) {
    return createInt(info, longName, niceName, parent, isInput, isArray, nodeClass,
                     defaultValue, min, max, softMin, softMax);
}

MObject createIntAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                      bool isInput, bool isArray, MNodeClass* nodeClass, uint64_t defaultValue,
                      uint64_t min, uint64_t max, uint64_t softMin, uint64_t softMax) {
    return createInt(info, longName, niceName, parent, isInput, isArray, nodeClass,
                     defaultValue, min, max, softMin, softMax);
}

MObject createFloatAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                        bool isInput, bool isArray, MNodeClass* nodeClass, double defaultValue,
                        double min, double max, double softMin, double softMax) {
    return createNumeric(info, longName, niceName, parent, isInput, isArray, nodeClass,
                         MFnNumericData::kFloat, defaultValue, defaultValue, min, max, softMin,
                         softMax);
}

MObject createEnumIntAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                          bool isInput, bool isArray, MNodeClass* nodeClass, int16_t defaultValue,
                          hl::ds::Vector<int16_t> values, Labels labels) {
    setEnumValues(info, longName, values);
    setEnumLabels(info, longName, labels);
    int16_t min = 0, max = 1;
    widenRange(values, min, max);
    return createIntAttr(info, longName, niceName, parent, isInput, isArray, nodeClass,
                         int64_t{defaultValue}, int64_t{min}, int64_t{max}, int64_t{0},
                         int64_t{1});
}

MObject createEnumFloatAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                            bool isInput, bool isArray, MNodeClass* nodeClass,
                            double defaultValue, hl::ds::Vector<double> values, Labels labels) {
    setEnumValues(info, longName, values);
    setEnumLabels(info, longName, labels);
    double min = 0.0, max = 0.0;
    widenRange(values, min, max);
    return createFloatAttr(info, longName, niceName, parent, isInput, isArray, nodeClass,
                           defaultValue, min, max, 0.0, 1.0);
}

MObject createEnumStringAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                             bool isInput, bool isArray, MNodeClass* nodeClass,
                             hl::String defaultValue, hl::ds::Vector<hl::String> values,
                             Labels labels) {
    setEnumValues(info, longName, values);
    setEnumLabels(info, longName, labels);
    return createStringAttr(info, longName, niceName, parent, isInput, isArray, nodeClass,
                            MString(defaultValue.buf()));
}

MObject createStringAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                         bool isInput, bool isArray, MNodeClass* nodeClass, MString defaultValue) {
    MFnTypedAttribute fn;
    MStatus status;
    MObject attr = fn.create(longName, shortAttrName(longName), MFnData::kString,
                             MObject::kNullObj, &status);
    if (KORVEL_RARA_FAILED(status)) return attr;
    MFnStringData text;
    const MObject data = text.create(defaultValue, &status);
    if (KORVEL_RARA_FAILED(status)) return attr;
    setAttributeFlags(fn, niceName, isInput, isArray, false);
    if (KORVEL_RARA_FAILED(fn.setDefault(data))) return attr;
    addAttribute(info, attr, parent, nodeClass);
    return attr;
}

MObject createStringAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                         bool isInput, bool isArray, MNodeClass* nodeClass, MString,
                         MString defaultValue) {
    return createStringAttr(info, longName, niceName, parent, isInput, isArray, nodeClass,
                            defaultValue);
}

MObject createColorAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                        bool isInput, bool isArray, MNodeClass* nodeClass, double r, double g,
                        double b) {
    MFnNumericAttribute fn;
    MStatus status;
    MObject attr = fn.createColor(longName, longName, &status);
    if (!status) {
        hl::logError("Failed to create attribute '%s': %s", longName.asUTF8(),
                     status.errorString().asUTF8());
        return attr;
    }
    if (isInput) {
        status = fn.setDefault(r, g, b);
        if (!status)
            hl::logError("Failed to set default for '%s': %s", longName.asUTF8(),
                         status.errorString().asUTF8());
    }
    MObject children[3];
    for (unsigned i = 0; i < 3; ++i) children[i] = fn.child(i);
    setAttributeFlags(fn, niceName, isInput, isArray, true);
    static const char* const names[] = {"R", "G", "B"};
    for (unsigned i = 0; i < 3; ++i) {
        MFnAttribute child(children[i]);
        setAttributeFlags(child, names[i], isInput, false, false);
    }
    status = addAttribute(info, attr, parent, nodeClass);
    if (!status)
        hl::logError("Failed to add attribute '%s': %s", longName.asUTF8(),
                     status.errorString().asUTF8());
    return attr;
}

MObject createVec2Attr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, double x, double y) {
    const double v[] = {x, y};
    return createVector(info, longName, niceName, parent, isInput, isArray, nodeClass, 2, v);
}

MObject createVec3Attr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, double x, double y,
                       double z) {
    const double v[] = {x, y, z};
    return createVector(info, longName, niceName, parent, isInput, isArray, nodeClass, 3, v);
}

MObject createVec4Attr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, double x, double y,
                       double z, double w) {
    const double v[] = {x, y, z, w};
    return createVector(info, longName, niceName, parent, isInput, isArray, nodeClass, 4, v);
}

MObject createMessageAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                          bool isInput, bool isArray, MNodeClass* nodeClass) {
    MFnMessageAttribute fn;
    MStatus status;
    MObject attr = fn.create(longName, shortAttrName(longName), &status);
    if (KORVEL_RARA_FAILED(status)) return attr;
    setAttributeFlags(fn, niceName, isInput, isArray, false);
    addAttribute(info, attr, parent, nodeClass);
    return attr;
}

MObject createXformAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                        bool isInput, bool isArray, MNodeClass* nodeClass) {
    createVec3Attr(info, longName + "Position", niceName + " Position", parent, isInput, isArray,
                   nodeClass, 0.0, 0.0, 0.0);
    return createRotationScaleAttr(info, longName, niceName, parent, isInput, isArray,
                                   nodeClass);
}

MObject createRotationScaleAttr(NodeInfo& info, MString longName, MString niceName,
                                MObject parent, bool isInput, bool isArray,
                                MNodeClass* nodeClass) {
    createVec3Attr(info, longName + "Rotation", niceName + " Rotation", parent, isInput, isArray,
                   nodeClass, 0.0, 0.0, 0.0);
    return createVec3Attr(info, longName + "Scale", niceName + " Scale", parent, isInput,
                          isArray, nodeClass, 1.0, 1.0, 1.0);
}

}  // namespace hl::korvel_rara::nodes
