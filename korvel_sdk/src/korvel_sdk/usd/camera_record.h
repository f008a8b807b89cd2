#pragma once

#include "hl/export.h"
#include "hl/math.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

class XformCache;

/// A camera prim's lens and film back at the earliest time, in the units the file authors
/// (apertures and focal length in tenths of a scene unit, focus distance in scene units).
struct CameraRecord {
    enum class Projection { Perspective, Orthographic };

    float focalLength = 50.0f;
    float horizontalAperture = 20.955f;
    float verticalAperture = 15.2908f;
    float horizontalApertureOffset = 0.0f;
    float verticalApertureOffset = 0.0f;
    float fStop = 0.0f;
    float focusDistance = 0.0f;
    Projection projection = Projection::Perspective;
    /// The camera's local-to-world matrix.
    hl::math::Mat4 transform = hl::math::Mat4::identity();
};

/// The record of a Camera prim: each value as authored, or the schema's fallback when not
/// authored or authored with another type. The defaults above for any other prim.
HL_API CameraRecord cameraRecord(const Prim& camera, XformCache& xformCache);

}  // namespace hl::korvel_sdk::usd
