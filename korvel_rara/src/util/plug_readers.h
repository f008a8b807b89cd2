#pragma once

#include "hl/math.h"
#include "hl/string.h"
#include "hl/vector.h"
#include "node/plug_value.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MPlug.h"
#include "rara/MValues.h"

namespace hl::korvel_rara {

// Rara's arrays and handles held in the engine's vectors: a vector made with n elements, or
// copied, has a capacity equal to its size; appending to a full one gives 2, then doubles.
using FloatArrayVector = hl::ds::Vector<MFloatArray>;
using FloatVectorArrayVector = hl::ds::Vector<MFloatVectorArray>;
using IntArrayVector = hl::ds::Vector<MIntArray>;
using HandleVector = hl::ds::Vector<MObjectHandle>;
using PlugVector = hl::ds::Vector<MPlug>;

// Reads of a named attribute: a missing attribute gives the default without a report; one that
// exists but cannot be read is reported and gives the default.
int getValue(MFnDependencyNode& node, const MString& name, int defaultValue);
float getValue(MFnDependencyNode& node, const MString& name, float defaultValue);
double getValue(MFnDependencyNode& node, const MString& name, double defaultValue);
bool getValue(MFnDependencyNode& node, const MString& name, bool defaultValue);
/// A failed vector read gives the default without a report.
hl::math::Vec2d getValue(MFnDependencyNode& node, const MString& name,
                         hl::math::Vec2d defaultValue);

/// The variable changes only when the read succeeds; a missing attribute gives findPlug's
/// status, a failed read is reported and returned.
MStatus getPlugValue(MFnDependencyNode& node, const MString& name, int& value);
MStatus getPlugValue(MFnDependencyNode& node, const MString& name, bool& value);

/// A numeric compound of two to four doubles or two or three floats into the vector; missing
/// components keep their values, extra ones are dropped. kFailure leaves the vector as it was.
MStatus getPlugVector(MPlug plug, hl::math::Vec2d& value);
MStatus getPlugVector(MPlug plug, hl::math::Vec3d& value);
MStatus getPlugVector(MPlug plug, hl::math::Vec4d& value);

/// A colour read as three floats with alpha 1, else the default; 0-255 colours brought to 0-1.
hl::math::RgbaT<double> getColorValue(MFnDependencyNode& node, const MString& name,
                                      hl::math::RgbaT<double> defaultValue);
/// Widened to doubles. When any of the four exceeds 1, red, green and blue are divided by 255;
/// the alpha only when it is itself above 1, so an opaque 0-255 colour stays opaque.
hl::math::RgbaT<double> fromMColor(const MColor& color);

/// The text of a string plug into text; the read's status.
MStatus plugString(MPlug plug, hl::String& text);
/// The text of the node's string attribute, else the default.
hl::String getStringAttr(MFnDependencyNode& node, const MString& name,
                         const hl::String& defaultValue);

}  // namespace hl::korvel_rara
