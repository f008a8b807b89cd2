#pragma once

#include "hl/string.h"
#include "korvel/core/camera/sensor.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"

namespace hl::korvel {

/// Base of the render core's cameras: the camera node, its path and its own sensor.
class Camera {
public:
    Camera() = default;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    virtual ~Camera() = default;

    Sensor sensor;
    korvel_sdk::Node node;
    korvel_sdk::Path path;
    hl::String name;
};

}  // namespace hl::korvel
