/*
 * Splits a cone-based tone curve into a costly setup and a cheap evaluation. configure derives the
 * sRGB space and has build fold white adaptation, vibrance and the way back to RGB into two
 * matrices, response and output; map then needs only those, the exposure and the contrast for each
 * colour. configure replaces the model that map reads, so the two must not overlap.
 */
#include "korvel/core/tonemap/vision_tone.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "hl/log.h"
#include "korvel/core/color/color_conversions.h"

namespace hl::korvel {

Checked<VisionToneModel> VisionToneModel::build(const RgbColorSpace& space, float exposure,
                                                float contrast, float vibrance) {
    Checked<VisionToneModel> result;
    VisionToneModel& v = result.value;
    v.colorSpace = space;
    v.exposure = exposure;
    v.contrast = contrast;
    v.vibrance = vibrance;
    // Each column of the adaptation is the white-normalised cone response of X, Y or Z.
    for (int c = 0; c < 3; ++c) {
        const float3 cone{kConeFromXyz[0][c], kConeFromXyz[1][c], kConeFromXyz[2][c]};
        const Checked<float3> n = whiteNormalizedLms(cone, space.white);
        if (!n.ok()) {
            result.error = n.error;
            return result;
        }
        v.adaptation.m[0][c] = n.value.x;
        v.adaptation.m[1][c] = n.value.y;
        v.adaptation.m[2][c] = n.value.z;
    }
    // Applied to (3, 0, 0) this gives (2, -1, -1): the mean 1 is gone.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v.centring.m[i][j] = i == j ? 2.0f / 3.0f : -1.0f / 3.0f;
    }
    const Matrix3 chroma = multiply3x3(v.centring, v.adaptation);
    // Vibrance 1 leaves the plain adaptation, while 0 replaces each cone by the mean of the three,
    // which removes the colour.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            v.response.m[i][j] = v.adaptation.m[i][j] + (vibrance - 1.0f) * chroma.m[i][j];
        }
    }
    const Checked<Matrix3> inverse = invert3x3(v.adaptation);
    if (!inverse.ok()) {
        result.error = inverse.error;
        return result;
    }
    // Inverts the adaptation and not the response; undoing the response would cancel the vibrance
    // as well.
    v.output = multiply3x3(space.xyzToRgb, inverse.value);
    return result;
}

void VisionTone::configure(float exposure, float contrast, float vibrance) {
    // Dropped first, so that each early return below leaves map on its pass-through path.
    model_.reset();
    const Checked<RgbColorSpace> srgb = RgbColorSpace::fromPrimaries(
        {0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f});
    if (!srgb.ok()) {
        logError("%s", srgb.error);
        return;
    }
    Checked<VisionToneModel> built =
        VisionToneModel::build(srgb.value, exposure, contrast, vibrance);
    if (!built.ok()) {
        logError("%s", built.error);
        return;
    }
    model_.reset(new (std::nothrow) VisionToneModel(built.value));
}

float3 VisionTone::map(float3& out, const float3& in) const {
    if (!model_) {
        out = in;
        return out;
    }
    const VisionToneModel& v = *model_;
    // Halved because the response is squared below: for small signals r is close to the signal to
    // the power of the contrast.
    const float n = v.contrast * 0.5f;
    const float3 cone = v.response * in;
    float r[3];
    const float c[3] = {cone.x, cone.y, cone.z};
    for (int k = 0; k < 3; ++k) {
        // Negative cone values are cut to 0 because pow of a negative base with a fractional
        // exponent is NaN.
        const float p = std::pow(std::max(v.exposure * c[k], 0.0f), n);
        const float s = p / (1.0f + p);
        r[k] = s * s;
    }
    const float g = (r[0] + r[1] + r[2]) / 3.0f;
    const float3 rgb = v.output * float3{r[0], r[1], r[2]};
    out = xyzFromLinearSrgb(clipTowardsGrey(float3{g, g, g}, rgb));
    return out;
}

}  // namespace hl::korvel
