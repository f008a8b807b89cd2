#include "korvel/core/color/cam16.h"

#include <cmath>

namespace hl::korvel {

namespace {

// Everything but `aw`, which needs the compression of the white and is filled on first use.
constexpr ViewingConditions kDefaultConstants = {
    95.04706f,  100.0f,     108.88287f,  // white
    20.0f,                               // backgroundY
    50.0f,                               // adaptingLuminance
    1.0f,                                // surroundF
    0.8908987f,                          // flRoot
    0.69f,                               // surroundC
    1.0f,                                // nc
    1.0224986f, 0.9854537f, 0.9298415f,  // adaptation per channel
    0.6299605f,                          // fl
    0.2f,                                // backgroundN
    1.9272137f,                          // exponentZ
    1.000304f,                           // nbb
    1.000304f,                           // ncb
    0.0f,                                // aw
};

// The adopted white in the CAM16 cone space.
constexpr float3 kConeWhite = {97.55533f, 101.64687f, 108.47681f};

float compressChannel(float x, float adapt, float fl) {
    const float v = adapt * x;
    const float y = std::pow(fl * std::fabs(v) / 100.0f, 0.42f);
    const float s = v >= 0.0f ? 1.0f : -1.0f;
    return s * 400.0f * y / (y + 27.13f) + 0.1f;
}

ViewingConditions completeDefault() {
    ViewingConditions vc = kDefaultConstants;
    const float3 w = ciecam02Compress(kConeWhite, &vc);
    vc.aw = (2.0f * w.x + w.y + 0.05f * w.z - 0.305f) * vc.nbb;
    return vc;
}

// (1.64 - 0.29^n)^0.73 of the conditions; folded once for the default record.
float backgroundFactor(const ViewingConditions& c) {
    return std::pow(1.64f - std::pow(0.29f, c.backgroundN), 0.73f);
}

}  // namespace

const ViewingConditions& defaultViewingConditions() {
    static const ViewingConditions vc = completeDefault();
    return vc;
}

namespace {

float defaultBackgroundFactor() {
    static const float f = backgroundFactor(defaultViewingConditions());
    return f;
}

}  // namespace

float3 ciecam02Compress(const float3& rgb, const ViewingConditions* vc) {
    const ViewingConditions& c = vc ? *vc : defaultViewingConditions();
    return {compressChannel(rgb.x, c.adaptR, c.fl), compressChannel(rgb.y, c.adaptG, c.fl),
            compressChannel(rgb.z, c.adaptB, c.fl)};
}

float3 xyzToCam16Ucs(const float3& xyz, const ViewingConditions* vc) {
    const ViewingConditions& c = vc ? *vc : defaultViewingConditions();
    const float X = xyz.x * 100.0f, Y = xyz.y * 100.0f, Z = xyz.z * 100.0f;

    // Into the CAM16 cone space (M16), then the post-adaptation compression.
    const float3 cone = {0.401288f * X + 0.650173f * Y - 0.051461f * Z,
                         -0.250268f * X + 1.204414f * Y + 0.045854f * Z,
                         -0.002079f * X + 0.048952f * Y + 0.953127f * Z};
    const float3 r = ciecam02Compress(cone, &c);
    const float ra = r.x, ga = r.y, ba = r.z;

    // Opponent dimensions and hue.
    const float a = (ba - 12.0f * ga) * 0.09090909f + ra;
    const float b = (ra + ga - 2.0f * ba) / 9.0f;
    const float h = std::atan2(b, a);

    // Lightness: q² is J / 100. The sample's achromatic response has no -0.305 term.
    const float q =
        std::pow((2.0f * ra + ga + 0.05f * ba) * c.nbb / c.aw, c.surroundC * c.exponentZ / 2.0f);
    const float q2 = q * q;

    // Colourfulness from the eccentricity-weighted chroma.
    const float ncncb = c.nc * c.ncb;
    const float t = std::sqrt(a * a + b * b) *
                    (961.53845f * ncncb * std::cos(h + 2.0f) + 3653.8462f * ncncb) /
                    (ra + ga + 1.05f * ba + 0.305f);
    const float nFactor =
        &c == &defaultViewingConditions() ? defaultBackgroundFactor() : backgroundFactor(c);
    const float m = std::pow(t, 0.9f) * nFactor * q * c.flRoot;
    const float mPrime = std::log(1.0f + 0.0228f * m) * 43.85965f;

    const float jPrime = 170.0f * q2 / (1.0f + 0.70000005f * q2);
    return {jPrime, mPrime * std::cos(h), mPrime * std::sin(h)};
}

}  // namespace hl::korvel
