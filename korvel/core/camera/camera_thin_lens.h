#pragma once

#include "korvel/core/camera/camera.h"

namespace hl::korvel {

/// Pinhole and thin-lens camera.
class CameraThinLens : public Camera {
public:
    CameraThinLens() = default;
};

}  // namespace hl::korvel
