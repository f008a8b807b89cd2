/*
 * Unpacks a vector for the scalar template and packs its result.
 */
#include "korvel/core/util/disk_sampling.h"

namespace hl::korvel {

math::Vec2f concentricSampleDisk(math::Vec2f u) {
    math::Vec2f p;
    concentricSampleDisk(u.x, u.y, p.x, p.y);
    return p;
}

}  // namespace hl::korvel
