/*
 * Copies attribute values and connections from a Rara node to the inputs of an engine node.
 * copyNodeInputs walks the engine node's inputs and pairs each with the plug of the same name.
 * Matrix inputs are composed from separate rotation, scale and position plugs, while the rest go
 * through copyPlugToInput, which recurses into arrays and compounds until it reaches single
 * values. There copyValue converts by the engine input's type, and connectPlug then handles the
 * connection.
 */
#include <cmath>

#include "events/node_helpers.h"
#include "exporter/exporter.h"
#include "korvel_sdk/matrix.h"
#include "node/status_check.h"
#include "rara/MFnData.h"
#include "util/plug_readers.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

/// Rotation in degrees applied after the scale, for row vectors; the quaternion round trip
/// removes rounding drift.
hl::math::Mat3d rotationScale(const hl::math::Vec3d& rotation, const hl::math::Vec3d& scale) {
    constexpr double kDegToRad = 0.017453292519943295;
    const hl::math::Mat3d r = eulerToMatrix(rotation[0] * kDegToRad, rotation[1] * kDegToRad,
                                            rotation[2] * kDegToRad, "xyz");
    hl::math::Mat3d m = hl::math::toMat3(hl::math::toQuat(r));
    // Each row is scaled as a whole, which for row vectors puts the scale before the rotation. A
    // scale of (2, 1, 1) doubles row 0 only.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) m(row, c) *= scale[row];
    return m;
}

// Gives a null plug when the node lacks the attribute, so callers test isNull instead of handling
// an error.
MPlug plugOf(MFnDependencyNode& fn, const hl::String& name) {
    const MString attrName(name.buf());
    if (!fn.hasAttribute(attrName)) return MPlug();
    return fn.findPlug(attrName, true);
}

// The fallback is taken by value and doubles as the buffer to read into. The status is dropped, so
// the caller gets a vector in either case.
hl::math::Vec3d vectorOf(MPlug plug, hl::math::Vec3d fallback) {
    getPlugVector(plug, fallback);
    return fallback;
}

// An input called "frame" is fed by "frameRotation" and "frameScale", plus "framePosition" for a
// 4x4 matrix. If one of the needed plugs is absent, the input keeps its value.
void copyTransform(MFnDependencyNode& fn, Input input, bool withPosition) {
    const hl::String name = input.name();
    const MPlug rotation = plugOf(fn, name + "Rotation");
    const MPlug scale = plugOf(fn, name + "Scale");
    const MPlug position = withPosition ? plugOf(fn, name + "Position") : MPlug();
    if (rotation.isNull() || scale.isNull() || (withPosition && position.isNull())) return;
    const hl::math::Mat3d m =
        rotationScale(vectorOf(rotation, {0, 0, 0}), vectorOf(scale, {1, 1, 1}));
    if (!withPosition) {
        input.setMat3(m);
        return;
    }
    const hl::math::Vec3d p = vectorOf(position, {0, 0, 0});
    hl::math::Mat4d full = hl::math::Mat4d::identity();
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) full(row, c) = m(row, c);
        // With row vectors the translation belongs in the last row, so p fills full(3, 0) to
        // full(3, 2).
        full(3, row) = p[row];
    }
    input.setMat4(full);
}

// Calls set only after a successful read, so a plug that can't be read as a vector leaves the
// input alone.
template <class V, class Set>
void copyVector(MPlug plug, V value, Set&& set) {
    if (getPlugVector(plug, value) == MS::kSuccess) set(value);
}

// Reports a failed read here; callers need only the bool to decide whether to write the input.
template <class T>
bool readNumber(MPlug plug, T& value) {
    const MStatus status = plug.getValue(value);
    if (status == MS::kSuccess) return true;
    status.pAPIerror(__FILE__, __LINE__);
    return false;
}

/// The plug's value into a value input of the same kind; an unreadable plug leaves it.
void copyValue(MPlug plug, Input input) {
    switch (input.type()) {
        case AttrType::Bool: {
            bool v = input.asBool(false);
            if (readNumber(plug, v)) input.setBool(v);
            break;
        }
        case AttrType::Int:
        case AttrType::UInt: {
            // The plug is read as a plain int for both integer types, then widened to the 64-bit
            // type that the input takes.
            int v = static_cast<int>(input.asInt(false));
            if (!readNumber(plug, v)) break;
            if (input.type() == AttrType::Int)
                input.setInt(int64_t(v));
            else
                input.setUInt(static_cast<uint64_t>(int64_t(v)));
            break;
        }
        case AttrType::Real: {
            double v = input.asReal(false);
            if (readNumber(plug, v)) input.setReal(v);
            break;
        }
        case AttrType::Vec2:
            copyVector(plug, hl::math::Vec2d(input.asVec2(false)), [&](auto v) { input.setVec2(v); });
            break;
        case AttrType::Pos2: {
            const auto p = input.asPos2(false);
            copyVector(plug, hl::math::Vec2d{p[0], p[1]},
                       [&](auto v) { input.setPos2(hl::korvel_sdk::Pos2{v[0], v[1]}); });
            break;
        }
        case AttrType::Vec3:
            copyVector(plug, hl::math::Vec3d(input.asVec3(false)), [&](auto v) { input.setVec3(v); });
            break;
        case AttrType::Pos3: {
            const auto p = input.asPos3(false);
            copyVector(plug, hl::math::Vec3d{p[0], p[1], p[2]},
                       [&](auto v) { input.setPos3(hl::korvel_sdk::Pos3{v[0], v[1], v[2]}); });
            break;
        }
        case AttrType::Vec4:
            copyVector(plug, hl::math::Vec4d(input.asVec4(false)), [&](auto v) { input.setVec4(v); });
            break;
        case AttrType::Quat: {
            // Components go through the vector in the order x, y, z, w, and must be put back in
            // that same order.
            const auto q = input.asQuat(false);
            copyVector(plug, hl::math::Vec4d{q.x, q.y, q.z, q.w}, [&](auto v) {
                input.setQuat(hl::korvel_sdk::Quat{v[0], v[1], v[2], v[3]});
            });
            break;
        }
        case AttrType::Rgba: {
            const auto current = input.asRgba(false);
            float rgb[3] = {float(current.r), float(current.g), float(current.b)};
            // The plug supplies three channels only, so alpha is carried over from the input's
            // current value.
            if (plugColor(plug, rgb) == MS::kSuccess)
                input.setRgba(fromMColor(MColor(rgb[0], rgb[1], rgb[2], float(current.a))));
            break;
        }
        case AttrType::String: {
            hl::String text = input.asString(false);
            if (plugString(plug, text) == MS::kSuccess) input.setString(text);
            break;
        }
        default:
            // Inputs of other types get no value here, though copyPlugToInput still calls
            // connectPlug for them.
            break;
    }
}

}  // namespace

// The default is returned whole, with its own alpha, when the attribute is absent, unreadable or
// not three floats. A color that is read has alpha 1.
MColor getMColor(MFnDependencyNode& node, const MString& name, const MColor& defaultValue) {
    if (!node.hasAttribute(name)) return defaultValue;
    MObject data;
    if (node.findPlug(name, true).getValue(data) != MS::kSuccess) return defaultValue;
    float r = 0, g = 0, b = 0;
    if (MFnNumericData(data).getData(r, g, b) != MS::kSuccess) return defaultValue;
    return MColor(r, g, b, 1.0f);
}

MStatus plugColor(MPlug plug, float rgb[3]) {
    MObject data;
    const MStatus read = plug.getValue(data);
    if (read != MS::kSuccess) return MStatus(MS::kFailure);
    // Reads into locals, so rgb keeps the caller's values when the data can't be read.
    float r = rgb[0], g = rgb[1], b = rgb[2];
    if (MFnNumericData(data).getData(r, g, b) != MS::kSuccess) return MStatus(MS::kFailure);
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
    return MStatus(MS::kSuccess);
}

void connectInput(Input input, hl::korvel_sdk::Output output) { input |= output; }

// The engine node decides what is copied: attributes without an input of the same name are
// ignored, and inputs without a matching plug keep their values. Only an invalid handle makes this
// fail.
MStatus Exporter::copyNodeInputs(const MObjectHandle& node, Node target) {
    if (!node.isValid()) return MStatus(MS::kInvalidParameter);
    MFnDependencyNode fn(node.object());
    for (uint64_t i = 0; i < target.inputCount(); ++i) {
        Input input = target.input(i);
        switch (input.type()) {
            case AttrType::Mat3: copyTransform(fn, input, false); break;
            case AttrType::Mat4: copyTransform(fn, input, true); break;
            default: {
                const MPlug plug = plugOf(fn, input.name());
                if (!plug.isNull()) copyPlugToInput(plug, input);
            }
        }
    }
    return MStatus(MS::kSuccess);
}

// Arrays and compounds are split only if both sides have that shape; any other pairing is treated
// as a single value. The first error in a nested copy ends the recursion and is passed up.
MStatus Exporter::copyPlugToInput(MPlug plug, Input input) {
    if (plug.isArray() && input.isArray()) {
        // With no elements to visit, the array plug itself is handed to connectPlug.
        if (plug.numElements() == 0) {
            connectPlug(plug, input);
            return MStatus(MS::kSuccess);
        }
        // Sparse Rara arrays are compacted: the engine index is the physical one.
        for (unsigned i = 0; i < plug.numElements(); ++i) {
            // Logical indices 0, 5 and 9 fill engine elements 0, 1 and 2. The input grows by one
            // element when needed, so that input(i) exists before it is used.
            if (i >= input.inputCount()) input.appendElement();
            const MStatus status = copyPlugToInput(plug.elementByPhysicalIndex(i), input.input(uint64_t(i)));
            if (status.error()) {
                status.pAPIerror(__FILE__, __LINE__);
                return status;
            }
        }
        return MStatus(MS::kSuccess);
    }
    if (plug.isCompound() && input.isObject()) {
        for (unsigned i = 0; i < plug.numChildren(); ++i) {
            const MPlug child = plug.child(i);
            const hl::String childName = plugName(child);
            // The member name is what follows the last underscore: child "steps_xform" goes to
            // input "xform". Children without an underscore, or whose member the input lacks, are
            // skipped.
            if (!childName.contains('_', false)) continue;
            const hl::String member = childName.fromLast('_', false);
            if (member.isEmpty() || !input.hasInput(member)) continue;
            const MStatus status = copyPlugToInput(child, input.input(member));
            if (status.error()) {
                status.pAPIerror(__FILE__, __LINE__);
                return status;
            }
        }
        return MStatus(MS::kSuccess);
    }
    // A single value is written before its connection is handled, so the input also holds a value
    // if no connection is made.
    copyValue(plug, input);
    connectPlug(plug, input);
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
