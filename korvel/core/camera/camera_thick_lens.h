#pragma once

#include "korvel/core/camera/camera.h"

namespace hl::korvel {

/// Camera with a thick lens of two spherical surfaces.
class CameraThickLens : public Camera {
public:
    CameraThickLens() = default;
};

}  // namespace hl::korvel
