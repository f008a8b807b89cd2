#pragma once

#include <memory>

#include "korvel/core/tonemap/color_space.h"
#include "korvel/core/tonemap/tonemapping.h"

namespace hl::korvel {

/// The vision tone's fixed state, rebuilt at every configuration.
struct VisionToneModel {
    RgbColorSpace colorSpace;
    float exposure = 0;
    float contrast = 0;
    float vibrance = 0;
    /// XYZ to cone responses divided by the white's cone responses.
    Matrix3 adaptation;
    /// 2/3 on the diagonal, -1/3 elsewhere: removes the mean of three values.
    Matrix3 centring;
    /// adaptation + (vibrance - 1) * centring * adaptation.
    Matrix3 response;
    /// The colour space's XYZ to RGB times the inverse adaptation.
    Matrix3 output;

    /// Fills a model; fails with the toolkit's message.
    static Checked<VisionToneModel> build(const RgbColorSpace& space, float exposure,
                                          float contrast, float vibrance);
};

/// Models the eye rather than film: adapts the colour to the output white in cone space,
/// compresses each cone with a saturating response whose steepness is the contrast, and brings
/// the RGB result into gamut by moving it towards its own grey.
class VisionTone final : public Tonemapping {
public:
    float3 map(float3& out, const float3& in) const override;

    /// Rebuilds the model for the sRGB primaries and D65 white. On a failure the operator is left
    /// without a model (and maps colours unchanged) and the message is logged.
    void configure(float exposure, float contrast, float vibrance);
    const VisionToneModel* model() const { return model_.get(); }

private:
    std::unique_ptr<VisionToneModel> model_;
};

}  // namespace hl::korvel
