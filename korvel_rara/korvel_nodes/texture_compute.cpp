// Rara-side evaluation of the procedural textures, the colour and UV transforms, the decimal
// time and the two materials that answer their own shaded output.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "compute_data.h"
#include "korvel_sdk/color_config.h"
#include "rara_node_types.h"

namespace hl::korvel_rara::nodes {

namespace {

// Amounts smaller than this count as zero: the hue, saturation, contrast and brightness steps and
// the UV rotation are skipped below it, so neutral settings leave the values free of rounding from
// a needless matrix.
constexpr float kTiny = 0.00001f;

bool isOdd(float x) {
    const float f = std::floor(x);
    return std::fmod(f, 2.0f) != 0.0f;
}

MFloatVector colour(const MDataHandle& h) { return h.asFloatVector(); }

}  // namespace

MStatus korvelColor::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outColor"})) return MS::kUnknownParameter;
    ComputeData data(block, attr());
    const MFloatVector c = colour(data.input("color", KORVEL_AT));
    data.output("outColor", KORVEL_AT, [&](MDataHandle& h) { h.set(c); });
    return data.status();
}

// Answers a constant mid grey and reads no input, so the result is the same whatever the node's
// attributes hold.
MStatus korvelRandomColor::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outColor"})) return MS::kUnknownParameter;
    ComputeData data(block, attr());
    data.output("outColor", KORVEL_AT, [](MDataHandle& h) { h.set3Float(0.5f, 0.5f, 0.5f); });
    return data.status();
}

MStatus korvelChecker::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outColor"})) return MS::kUnknownParameter;
    ComputeData data(block, attr());
    const Float2 uv = float2Of(data.input("uvCoord", KORVEL_AT));
    const float u = uv.x, v = uv.y;
    MFloatVector color1 = colour(data.input("color1", KORVEL_AT));
    MFloatVector color2 = colour(data.input("color2", KORVEL_AT));
    const bool invert = data.input("invert", KORVEL_AT).asBool();
    // The inputs are all read before this one test, so a failed read ends the call before an
    // output is written.
    if (!data.ok()) return data.status();

    if (invert) std::swap(color1, color2);
    // Each axis is split into halves of a unit cell, and equal halves give color2. UV (0.25, 0.25)
    // gives color2 and (0.75, 0.25) gives color1. Subtracting the floor keeps the pattern
    // continuous below zero, where -0.25 becomes 0.75.
    const bool a = u - std::floor(u) < 0.5f;
    const bool b = v - std::floor(v) < 0.5f;
    const MFloatVector result = a == b ? color2 : color1;
    data.output("outColor", KORVEL_AT, [&](MDataHandle& h) { h.set(result); });
    return data.status();
}

MStatus korvelGrid::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outColor"})) return MS::kUnknownParameter;
    ComputeData data(block, attr());
    const Float2 uv = float2Of(data.input("uvCoord", KORVEL_AT));
    const double u = uv.x, v = uv.y;
    MFloatVector line = colour(data.input("color", KORVEL_AT));
    const bool invert = data.input("invert", KORVEL_AT).asBool();
    MFloatVector background = colour(data.input("background", KORVEL_AT));
    const Float2 count = float2Of(data.input("count", KORVEL_AT));
    const double pu = 1.0 / count.x, pv = 1.0 / count.y;
    const Float2 thickness = float2Of(data.input("thickness", KORVEL_AT));
    const double tu = thickness.x * pu, tv = thickness.y * pv;
    if (!data.ok()) return data.status();

    // Lines are centred on the multiples of the cell size; fmod keeps the dividend's sign.
    const bool onLine = std::fmod(u + tu / 2, pu) < tu || std::fmod(v + tv / 2, pv) < tv;
    // Inverting swaps the two colours and leaves the line geometry as it is.
    if (invert) std::swap(line, background);
    const MFloatVector result = onLine ? line : background;
    data.output("outColor", KORVEL_AT, [&](MDataHandle& h) { h.set(result); });
    return data.status();
}

MStatus korvelDecimalTime::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outHour", "outMinute", "outSecond"})) {
        return MS::kUnknownParameter;
    }
    ComputeData data(block, attr());
    const float t = data.input("time", KORVEL_AT).asFloat();
    if (!data.ok()) return data.status();

    // The casts cut toward zero and each remainder feeds the next unit. A time of 6.5625 gives
    // hour 6, then 0.5625 * 60 = 33.75 for minute 33, then 0.75 * 60 = 45 seconds.
    const int32_t h = static_cast<int32_t>(t);
    const float mf = (t - static_cast<float>(h)) * 60.0f;
    const int32_t m = static_cast<int32_t>(mf);
    const int32_t s = static_cast<int32_t>((static_cast<double>(mf) - m) * 60.0);
    // For a negative time the hour, minute and second parts come out negative or zero, so the
    // lower limits turn them all into 0.
    const int32_t hour = std::clamp(h, 0, 24), minute = std::clamp(m, 0, 60),
                  second = std::clamp(s, 0, 60);
    data.output("outHour", KORVEL_AT, [&](MDataHandle& o) { o.setInt(hour); });
    data.output("outMinute", KORVEL_AT, [&](MDataHandle& o) { o.setInt(minute); });
    data.output("outSecond", KORVEL_AT, [&](MDataHandle& o) { o.setInt(second); });
    return data.status();
}

MStatus korvelRgbXform::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outAlpha", "outVector", "outColor"})) return MS::kSuccess;
    ComputeData data(block, attr());
    const MFloatVector map = colour(data.input("map", KORVEL_AT));
    const bool invert = data.input("invert", KORVEL_AT).asBool();
    const float hue = data.input("hue", KORVEL_AT).asFloat();
    const float saturation = data.input("saturation", KORVEL_AT).asFloat();
    const float brightness = data.input("brightness", KORVEL_AT).asFloat();
    const float contrast = data.input("contrast", KORVEL_AT).asFloat();
    const double lo = data.input("min", KORVEL_AT).asFloat();
    const double hi = data.input("max", KORVEL_AT).asFloat();
    if (!data.ok()) return data.status();

    using hl::korvel_sdk::ColorConfig;
    // The adjustments and the min and max limits work on sRGB-encoded values; the result is
    // converted back to linear before it is written. Alpha enters as 1 and no adjustment touches
    // it.
    const hl::math::Rgbad encoded =
        ColorConfig::linearToColorSpace(hl::math::Rgbad{map.x, map.y, map.z, 1.0}, "sRGB");
    double r = encoded.r, g = encoded.g, b = encoded.b;
    if (invert) {
        r = 1 - r;
        g = 1 - g;
        b = 1 - b;
    }
    // Hue: a rotation about the grey axis, hue 1 being half a turn.
    if (std::fabs(hue) >= kTiny) {
        const double theta = hue * M_PI;
        // The three factors of each row add up to 1, so greys keep their value. With hue 1, j is
        // 2/3, k is 0 and a is -1/3, which turns red (1, 0, 0) into (-1/3, 2/3, 2/3). Values
        // outside 0 to 1 are carried on until the limits below.
        const double j = (1 - std::cos(theta)) * 0.3333333333333333;
        const double k = std::sin(theta) * 0.5773502691896257;
        const double a = std::cos(theta) + j;
        // The results go to temporaries because each row needs the old r, g and b.
        const double r2 = a * r + (j - k) * g + (j + k) * b;
        const double g2 = (j + k) * r + a * g + (j - k) * b;
        const double b2 = (j - k) * r + (j + k) * g + a * b;
        r = r2;
        g = g2;
        b = b2;
    }
    // Saturation about the luminance weights, then contrast about mid grey and brightness.
    if (std::fabs(brightness) >= kTiny || std::fabs(contrast) >= kTiny ||
        std::fabs(saturation) >= kTiny) {
        // Zero is neutral for all three settings, hence the added 1. Saturation -1 makes s zero
        // and leaves only the weighted luminance. The weights add up to 1, so saturation does not
        // alter greys.
        const double s = saturation + 1.0, k = contrast + 1.0;
        const double wr = (1 - s) * 0.3086, wg = (1 - s) * 0.6094, wb = (1 - s) * 0.082;
        // This offset holds 0.5 in place while k scales around it, then adds the brightness.
        // Contrast 1 gives k = 2 and an offset of -0.5, so 0.75 becomes 1.0 and 0.5 stays 0.5.
        const double o = (1 - k) * 0.5 + brightness;
        const double r2 = k * ((wr + s) * r + wg * g + wb * b) + o;
        const double g2 = k * (wr * r + (wg + s) * g + wb * b) + o;
        const double b2 = k * (wr * r + wg * g + (wb + s) * b) + o;
        r = r2;
        g = g2;
        b = b2;
    }
    // The upper limit wins when the two cross.
    for (double* c : {&r, &g, &b}) {
        if (*c < lo) *c = lo;
        if (*c > hi) *c = hi;
    }
    const hl::math::Rgbad result =
        ColorConfig::colorSpaceToLinear(hl::math::Rgbad{r, g, b, encoded.a}, "sRGB");
    const MFloatVector out(static_cast<float>(result.r), static_cast<float>(result.g),
                           static_cast<float>(result.b));
    data.output("outAlpha", KORVEL_AT,
                [&](MDataHandle& h) { h.setFloat(static_cast<float>(result.a)); });
    data.output("outVector", KORVEL_AT, [&](MDataHandle& h) { h.set(out); });
    data.output("outColor", KORVEL_AT, [&](MDataHandle& h) { h.set(out); });
    return data.status();
}

MStatus korvelTexform::compute(const MPlug& plug, MDataBlock& block) {
    if (!answersPlug(plug, attr(), {"outUV"})) return MS::kSuccess;
    ComputeData data(block, attr());
    const Float2 uv = float2Of(data.input("uvCoord", KORVEL_AT));
    float u = uv.x, v = uv.y;
    const bool mirrorU = data.input("mirrorU", KORVEL_AT).asBool();
    const bool mirrorV = data.input("mirrorV", KORVEL_AT).asBool();
    const bool wrapU = data.input("wrapU", KORVEL_AT).asBool();
    const bool wrapV = data.input("wrapV", KORVEL_AT).asBool();
    const bool stagger = data.input("stagger", KORVEL_AT).asBool();
    const Float2 repeat = float2Of(data.input("repeat", KORVEL_AT));
    const Float2 offset = float2Of(data.input("offset", KORVEL_AT));
    const float rotate = data.input("rotate", KORVEL_AT).asFloat();
    const bool decal = data.input("mode", KORVEL_AT).asString() == MString("decal");
    const Float2 center = float2Of(data.input("center", KORVEL_AT));
    const bool flipU = data.input("flipU", KORVEL_AT).asBool();
    const bool flipV = data.input("flipV", KORVEL_AT).asBool();
    if (!data.ok()) return data.status();

    // Flipping comes before repeat, offset and rotation, so those act on the already flipped
    // coordinate.
    if (flipU) u = 1 - u;
    if (flipV) v = 1 - v;
    // Degrees to radians.
    const float phi = rotate * 0.017453292f;
    float U, V;
    if (decal) {
        // Decal mode scales about the centre. With repeat 2, no offset and centre 0.5, u = 0.25
        // gives 0 and u = 0.75 gives 1, so one copy fills the middle half. The offset is divided
        // by the repeat here because the scaling below multiplies it back. V runs against the
        // attributes' direction, hence 1 - center.y and the opposite sign of offset.y.
        float du = u - offset.x / repeat.x - center.x;
        float dv = offset.y / repeat.y + v - (1 - center.y);
        if (std::fabs(rotate) >= kTiny) {
            // Decal mode rotates before the repeat is applied and the other mode after it, so the
            // two differ when repeat.x and repeat.y are unequal.
            const float ru = std::cos(phi) * du - std::sin(phi) * dv;
            const float rv = std::sin(phi) * du + std::cos(phi) * dv;
            du = ru;
            dv = rv;
        }
        U = repeat.x * du + center.x;
        V = repeat.y * dv + (1 - center.y);
    } else {
        U = repeat.x * u + offset.x;
        // Without an offset, v = 1 lands on V = 2 for every repeat, so rows are counted from the
        // top edge. With repeat 1, v = 0.25 gives V = 1.25: one whole tile more than in decal
        // mode.
        V = repeat.y * v + (1 - offset.y) + (1 - repeat.y);
        if (std::fabs(rotate) >= kTiny) {
            // The rotation centre carries the same extra tile in V as the coordinate does.
            const float cx = center.x, cy = (1 - center.y) + 1;
            const float ru = std::cos(phi) * (U - cx) - std::sin(phi) * (V - cy) + cx;
            const float rv = std::sin(phi) * (U - cx) + std::cos(phi) * (V - cy) + cy;
            U = ru;
            V = rv;
        }
    }
    // Tiles: mirror odd columns and rows, shift staggered rows by half a tile.
    const bool oddU = isOdd(U);
    // The extra tile outside decal mode turns the parity round, so there the even rows are the
    // ones to mirror and stagger.
    const bool row = decal ? isOdd(V) : !isOdd(V);
    if (oddU || row) {
        if (mirrorU && oddU) U = 1 - U;
        if (row) {
            if (mirrorV) V = 1 - V;
            if (stagger) {
                // Without mirroring, all columns look alike and a plain half-tile shift is enough.
                // With it, the shift may cross into a neighbour of the other orientation, so the
                // two branches below fold the coordinate back at the tile border.
                if (!mirrorU) {
                    U = U + 0.5f;
                } else if (oddU) {
                    // U was mirrored above, while oddU still describes the column before that. U =
                    // 1.75 became -0.75; a shift to -1.25 would pass the floor of -1, so 0.5 - U
                    // gives 1.25, which wraps to 0.25.
                    U = U - 0.5f >= std::floor(U) ? U - 0.5f : 0.5f - U;
                } else {
                    // U = 0.25 moves to 0.75 inside its tile. U = 0.75 would reach 1.25, past the
                    // border, so it folds back to 1.5 - 0.75 = 0.75.
                    U = U + 0.5f <= std::ceil(U) ? U + 0.5f : 1.5f - U;
                }
            }
        }
    }
    // Wrapping has to come last, since the parity tests above need the whole-number part that it
    // removes.
    if (wrapU) U = U - std::floor(U);
    if (wrapV) V = V - std::floor(V);
    data.output("outUV", KORVEL_AT, [&](MDataHandle& h) { h.set2Float(U, V); });
    return data.status();
}

MStatus korvelBlendMaterial::compute(const MPlug& plug, MDataBlock& block) {
    const SurfaceShaderAttrs& shader = surfaceAttrs();
    // Accepts outColor itself or one of its child components. The null test comes first so that an
    // attribute not yet created matches no plug.
    if (shader.outColor.isNull() ||
        (plug.attribute() != shader.outColor && plug.parent().attribute() != shader.outColor)) {
        return MS::kUnknownParameter;
    }
    ComputeData data(block, attr());
    MFloatVector base(0.5f, 0.5f, 0.5f);
    // The input is read only when something is connected to it; otherwise the mid grey above
    // serves as the base colour.
    if (MPlug(thisMObject(), tableAttribute(attr(), "vpshader")).isConnected()) {
        base = colour(data.input("vpshader", KORVEL_AT));
    }
    if (!data.ok()) return data.status();
    // The plug is marked clean only once lambert has succeeded, so a failed evaluation is not
    // recorded here as finished.
    if (data.check(lambert(plug, block, base, shader), KORVEL_AT)) {
        data.check(block.setClean(plug), KORVEL_AT);
    }
    return data.status();
}

}  // namespace hl::korvel_rara::nodes
