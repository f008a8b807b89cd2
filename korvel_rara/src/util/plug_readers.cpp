/*
 * Reads typed values from node attributes and shields callers from missing or unreadable ones. The
 * scalar getValue and getPlugValue overloads share readInto, which finds the plug, reads into a
 * temporary and reports a failed read. Vectors take another path: numericComponents unpacks the
 * plug's data object by its stored type, and readVector fits the result to the size asked for.
 * Colours and strings have their own readers. In all of them the caller's variable or default
 * survives a failure.
 */
#include "util/plug_readers.h"

#include "node/status_check.h"
#include "rara/MFnData.h"

namespace hl::korvel_rara {

namespace {

template <class T>
MStatus readInto(MFnDependencyNode& node, const MString& name, T& value) {
    MStatus status;
    const MPlug plug = node.findPlug(name, true, &status);
    // A missing attribute returns here, before the report below, so probing for an optional
    // attribute stays quiet.
    if (!status) return status;
    // The read goes into a copy, so a failed getValue cannot leave a partial result in the
    // caller's variable.
    T read = value;
    const MStatus got = MPlug(plug).getValue(read);
    if (!got) {
        KORVEL_RARA_REPORT(got);
        return got;
    }
    value = read;
    return MS::kSuccess;
}

// The status can be dropped because readInto leaves the value, here the default, unchanged when it
// fails.
template <class T>
T readValue(MFnDependencyNode& node, const MString& name, T defaultValue) {
    T value = defaultValue;
    readInto(node, name, value);
    return value;
}

// Up to four components of the plug's numeric data, in the order the types are tried.
bool numericComponents(const MPlug& plug, double out[4], int& count) {
    MObject data;
    if (!plug.getValue(data)) return false;
    const MFnNumericData fn(data);
    // The type stored in the data decides which getData overload is called, since the argument
    // types must match it.
    switch (fn.numericType()) {
        case MFnNumericData::k2Double:
            count = 2;
            return fn.getData(out[0], out[1]) == MS::kSuccess;
        case MFnNumericData::k3Double:
            count = 3;
            return fn.getData(out[0], out[1], out[2]) == MS::kSuccess;
        case MFnNumericData::k4Double:
            count = 4;
            return fn.getData(out[0], out[1], out[2], out[3]) == MS::kSuccess;
        // Floats are read into float variables and then widened, because the output array holds
        // doubles.
        case MFnNumericData::k2Float: {
            float a = 0, b = 0;
            if (!fn.getData(a, b)) return false;
            out[0] = a, out[1] = b, count = 2;
            return true;
        }
        case MFnNumericData::k3Float: {
            float a = 0, b = 0, c = 0;
            if (!fn.getData(a, b, c)) return false;
            out[0] = a, out[1] = b, out[2] = c, count = 3;
            return true;
        }
        // Other numeric types, integers among them, are refused and not converted.
        default:
            return false;
    }
}

// Copies the smaller of the two sizes. Three doubles read into a Vec2d lose the third; two floats
// read into a Vec4d leave its last two components as they were.
template <class V, int N>
MStatus readVector(const MPlug& plug, V& value) {
    double components[4] = {};
    int count = 0;
    if (!numericComponents(plug, components, count)) return MS::kFailure;
    for (int i = 0; i < count && i < N; ++i) value[i] = components[i];
    return MS::kSuccess;
}

}  // namespace

int getValue(MFnDependencyNode& node, const MString& name, int defaultValue) {
    return readValue(node, name, defaultValue);
}
float getValue(MFnDependencyNode& node, const MString& name, float defaultValue) {
    return readValue(node, name, defaultValue);
}
double getValue(MFnDependencyNode& node, const MString& name, double defaultValue) {
    return readValue(node, name, defaultValue);
}
bool getValue(MFnDependencyNode& node, const MString& name, bool defaultValue) {
    return readValue(node, name, defaultValue);
}

// Goes through getPlugVector and not readInto, which is why a failed read is not reported. A plug
// with more than two components gives its first two.
hl::math::Vec2d getValue(MFnDependencyNode& node, const MString& name,
                         hl::math::Vec2d defaultValue) {
    MStatus status;
    const MPlug plug = node.findPlug(name, true, &status);
    if (!status) return defaultValue;
    hl::math::Vec2d value = defaultValue;
    return getPlugVector(plug, value) ? value : defaultValue;
}

MStatus getPlugValue(MFnDependencyNode& node, const MString& name, int& value) {
    return readInto(node, name, value);
}
MStatus getPlugValue(MFnDependencyNode& node, const MString& name, bool& value) {
    return readInto(node, name, value);
}

MStatus getPlugVector(MPlug plug, hl::math::Vec2d& value) {
    return readVector<hl::math::Vec2d, 2>(plug, value);
}
MStatus getPlugVector(MPlug plug, hl::math::Vec3d& value) {
    return readVector<hl::math::Vec3d, 3>(plug, value);
}
MStatus getPlugVector(MPlug plug, hl::math::Vec4d& value) {
    return readVector<hl::math::Vec4d, 4>(plug, value);
}

hl::math::RgbaT<double> fromMColor(const MColor& color) {
    hl::math::RgbaT<double> out{color.r, color.g, color.b, color.a};
    // The four components decide together, so the ratios between red, green and blue are kept.
    // 255, 128, 0 with alpha 1 gives 1, about 0.502, 0 with alpha 1; a colour with no component
    // above 1 passes unchanged.
    if (out.r > 1 || out.g > 1 || out.b > 1 || out.a > 1) {
        constexpr double k = 1.0 / 255.0;
        out.r *= k, out.g *= k, out.b *= k;
        if (out.a > 1) out.a *= k;
    }
    return out;
}

hl::math::RgbaT<double> getColorValue(MFnDependencyNode& node, const MString& name,
                                      hl::math::RgbaT<double> defaultValue) {
    // The default passes through float and through fromMColor as well, so a default given in 0-255
    // also comes back in 0-1, and 0.1 returns with float precision only.
    MColor color(static_cast<float>(defaultValue.r), static_cast<float>(defaultValue.g),
                 static_cast<float>(defaultValue.b), static_cast<float>(defaultValue.a));
    MStatus status;
    const MPlug plug = node.findPlug(name, true, &status);
    MObject data;
    if (status && plug.getValue(data)) {
        float r = 0, g = 0, b = 0;
        // The default's alpha is lost once three floats have been read; it survives only when the
        // read fails.
        if (MFnNumericData(data).getData(r, g, b)) color = MColor(r, g, b, 1.0f);
    }
    return fromMColor(color);
}

// Three steps can fail: reading the data, attaching to it as string data and taking the string.
// The text is assigned only after the last one succeeds.
MStatus plugString(MPlug plug, hl::String& text) {
    MObject data;
    MStatus status = plug.getValue(data);
    if (!status) return status;
    MFnStringData fn(data, &status);
    if (!status) return status;
    const MString value = fn.string(&status);
    if (status) text = hl::String(value.asUTF8());
    return status;
}

hl::String getStringAttr(MFnDependencyNode& node, const MString& name,
                         const hl::String& defaultValue) {
    MStatus status;
    const MPlug plug = node.findPlug(name, true, &status);
    if (!status) return defaultValue;
    // An attribute that exists and holds an empty text gives that empty text, not the default.
    hl::String text = defaultValue;
    return plugString(plug, text) ? text : defaultValue;
}

}  // namespace hl::korvel_rara
