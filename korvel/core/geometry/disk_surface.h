#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

struct Disk {
    float radius = 0;
};

/// The flat disk of radius r in the object xy plane, facing +z.
class DiskSurface : public AnalyticSurface, public Disk {
public:
    DiskSurface() { hasSpreadTest = 1; }
};

}  // namespace hl::korvel
