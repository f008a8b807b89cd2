#include "korvel/core/util/disk_sampling.h"

#include <cmath>

namespace hl::korvel {

math::Vec2f concentricSampleDisk(math::Vec2f u) {
    constexpr float kQuarterPi = 0.7853982f;
    constexpr float kPi = 3.1415927f;
    const float a = 2.0f * u.x - 1.0f;
    const float b = 2.0f * u.y - 1.0f;
    float r = 0.0f, phi = 0.0f;
    if (a > -b) {
        if (a > b) {
            r = a;
            phi = kQuarterPi * (b / a);
        } else {
            r = b;
            phi = kQuarterPi * (2.0f - a / b);
        }
    } else if (a < b) {
        r = -a;
        phi = kQuarterPi * (b / a) + kPi;
    } else if (b != 0.0f) {
        r = -b;
        phi = kQuarterPi * (6.0f - a / b);
    }
    return {r * std::cos(phi), r * std::sin(phi)};
}

}  // namespace hl::korvel
