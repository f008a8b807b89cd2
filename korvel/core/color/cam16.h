#pragma once

#include "korvel_sdk/vector2d.h"

// The CAM16 colour-appearance model's viewing conditions and the transform from CIE XYZ to its
// uniform colour space CAM16-UCS, in which adaptive sampling measures perceptual differences.
namespace hl::korvel {

struct ViewingConditions {
    float whiteX, whiteY, whiteZ;  ///< adopted white, Y scaled to 100
    float backgroundY;             ///< relative luminance of the background
    float adaptingLuminance;       ///< cd/m²
    float surroundF;
    float flRoot;  ///< fl^(1/4)
    float surroundC;
    float nc;
    float adaptR, adaptG, adaptB;  ///< D * Yw / RGBw + 1 - D per channel
    float fl;                      ///< luminance adaptation factor
    float backgroundN;             ///< backgroundY / whiteY
    float exponentZ;               ///< 1.48 + sqrt(n)
    float nbb;
    float ncb;
    float aw;  ///< achromatic response of the white
};

static_assert(sizeof(ViewingConditions) == 18 * sizeof(float));

/// The one record the system uses: D65 white, background 20, 50 cd/m², average surround. Its
/// `aw` is computed on the first call (thread-safe); the other fields are constants.
const ViewingConditions& defaultViewingConditions();

/// Post-adaptation response of the three channels of a colour in the CAM16 cone space; the
/// default conditions when `vc` is null. 0 gives 0.1; the response to -v is 0.2 minus that to v.
float3 ciecam02Compress(const float3& rgb, const ViewingConditions* vc = nullptr);

/// CIE XYZ (white Y of 1) to CAM16-UCS (J', a', b'); the default conditions when `vc` is null.
/// Single precision, no per-call set-up; safe on any number of threads.
float3 xyzToCam16Ucs(const float3& xyz, const ViewingConditions* vc = nullptr);

}  // namespace hl::korvel
