#pragma once

// One create function per kind of engine input: each makes the Rara attribute, applies its
// default, range and flags, and adds it to its owner (a parent compound, a host node class or
// the node type being initialised).

#include <cstdint>

#include "hl/string.h"
#include "hl/vector.h"
#include "node_info.h"
#include "rara/MFnAttribute.h"
#include "rara/MNodeClass.h"
#include "rara/MObject.h"
#include "rara/MString.h"

namespace hl::korvel_rara::nodes {

using Labels = hl::ds::Vector<hl::String>;

MObject createBoolAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, bool defaultValue);
/// Limits are 64-bit so that ranges beyond 32 bits reach the range setters unwrapped.
MObject createIntAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                      bool isInput, bool isArray, MNodeClass* nodeClass, int64_t defaultValue,
                      int64_t min, int64_t max, int64_t softMin, int64_t softMax);
MObject createIntAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                      bool isInput, bool isArray, MNodeClass* nodeClass, uint64_t defaultValue,
                      uint64_t min, uint64_t max, uint64_t softMin, uint64_t softMax);
MObject createFloatAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                        bool isInput, bool isArray, MNodeClass* nodeClass, double defaultValue,
                        double min, double max, double softMin, double softMax);
MObject createEnumIntAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                          bool isInput, bool isArray, MNodeClass* nodeClass, int16_t defaultValue,
                          hl::ds::Vector<int16_t> values, Labels labels);
MObject createEnumFloatAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                            bool isInput, bool isArray, MNodeClass* nodeClass,
                            double defaultValue, hl::ds::Vector<double> values, Labels labels);
MObject createEnumStringAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                             bool isInput, bool isArray, MNodeClass* nodeClass,
                             hl::String defaultValue, hl::ds::Vector<hl::String> values,
                             Labels labels);
MObject createStringAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                         bool isInput, bool isArray, MNodeClass* nodeClass, MString defaultValue);
/// For inputs whose values a node-library function lists; the function is not called here.
MObject createStringAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                         bool isInput, bool isArray, MNodeClass* nodeClass,
                         MString valuesFunction, MString defaultValue);
MObject createColorAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                        bool isInput, bool isArray, MNodeClass* nodeClass, double r, double g,
                        double b);
MObject createVec2Attr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, double x, double y);
MObject createVec3Attr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, double x, double y,
                       double z);
MObject createVec4Attr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                       bool isInput, bool isArray, MNodeClass* nodeClass, double x, double y,
                       double z, double w);
MObject createMessageAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                          bool isInput, bool isArray, MNodeClass* nodeClass);
/// Position, rotation and scale vectors as siblings; returns the scale.
MObject createXformAttr(NodeInfo& info, MString longName, MString niceName, MObject parent,
                        bool isInput, bool isArray, MNodeClass* nodeClass);
/// Rotation and scale vectors as siblings; returns the scale.
MObject createRotationScaleAttr(NodeInfo& info, MString longName, MString niceName,
                                MObject parent, bool isInput, bool isArray,
                                MNodeClass* nodeClass);

/// Adds the attribute to the parent compound, else to the node class, else to the node type
/// being initialised.
MStatus addAttribute(NodeInfo& info, MObject attr, MObject parent, MNodeClass* nodeClass);
void setAttributeFlags(MFnAttribute& fn, MString niceName, bool isInput, bool isArray,
                       bool usedAsColor);
MString shortAttrName(MString longName);
/// Sets the type's recorded labels of the attribute (working registry only).
void setEnumLabels(NodeInfo& info, MString longName, Labels labels);

}  // namespace hl::korvel_rara::nodes
