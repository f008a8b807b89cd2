#pragma once

#include "hl/export.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

class Stage;

/// What render settings and render products share: resolution, pixel aspect, aperture
/// conforming, depth of field and the camera.
class HL_API RenderSettingsBase {
public:
    RenderSettingsBase() = default;
    explicit RenderSettingsBase(Prim prim) : prim_(std::move(prim)) {}

    const Prim& prim() const { return prim_; }
    Attribute resolutionAttr() const { return prim_.attribute("resolution"); }
    Attribute pixelAspectRatioAttr() const { return prim_.attribute("pixelAspectRatio"); }
    Attribute aspectRatioConformPolicyAttr() const {
        return prim_.attribute("aspectRatioConformPolicy");
    }
    Attribute disableDepthOfFieldAttr() const { return prim_.attribute("disableDepthOfField"); }
    Relationship cameraRel() const { return prim_.relationship("camera"); }

protected:
    Prim prim_;
};

/// A RenderSettings prim.
class HL_API RenderSettings : public RenderSettingsBase {
public:
    using RenderSettingsBase::RenderSettingsBase;

    bool isValid() const { return prim_.isA("RenderSettings"); }
    Attribute materialBindingPurposesAttr() const {
        return prim_.attribute("materialBindingPurposes");
    }
    Relationship productsRel() const { return prim_.relationship("products"); }

    /// The settings prim that the stage's root layer names; invalid when it names none or the
    /// prim is not a RenderSettings.
    static RenderSettings stageRenderSettings(const Stage& stage);
};

/// A RenderProduct prim.
class HL_API RenderProduct : public RenderSettingsBase {
public:
    using RenderSettingsBase::RenderSettingsBase;

    bool isValid() const { return prim_.isA("RenderProduct"); }
    Attribute productNameAttr() const { return prim_.attribute("productName"); }
};

}  // namespace hl::korvel_sdk::usd
