#pragma once

namespace hl::korvel {

/// The film a camera exposes.
class Sensor {
public:
    Sensor() = default;
};

}  // namespace hl::korvel
