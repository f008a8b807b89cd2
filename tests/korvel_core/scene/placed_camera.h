#pragma once

#include "../camera/camera_rig.h"
#include "korvel/core/camera/camera.h"

namespace korvel_test {

/// The camera rig's thin-lens set-up given to a render camera: at (1, 2, 3) looking along +Y,
/// focused 5 away.
struct PlacedCamera : korvel_core_test::CameraRig {
    void TestBody() override {}
    void place(hl::korvel::Camera& camera) {
        setUpRig("thinLens");
        camera.update(path, false, false);
    }
};

}  // namespace korvel_test
