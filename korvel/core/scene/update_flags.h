#pragma once

#include <cstring>

namespace hl::korvel {

/// What changed in the SDK scene since the last update: one byte each, in this order (the
/// engine passes the record by value, so the order is part of the interface).
struct UpdateFlags {
    bool camera = false;
    bool cameraXform = false;
    bool materials = false;
    bool environment = false;
    bool groundPlane = false;
    bool materialAssignment = false;
    bool geometry = false;
    bool lights = false;
    bool liveLights = false;
    bool sun = false;
    bool passes = false;
    bool references = false;
    bool xforms = false;
    bool visibility = false;
    bool generators = false;
    bool modifiers = false;
};

static_assert(sizeof(UpdateFlags) == 16, "sixteen one-byte flags");

/// True when `field` is set and no other field is.
inline bool onlySet(const UpdateFlags& flags, bool UpdateFlags::*field) {
    if (!(flags.*field)) return false;
    UpdateFlags rest = flags;
    rest.*field = false;
    const UpdateFlags none;
    return std::memcmp(&rest, &none, sizeof rest) == 0;
}

}  // namespace hl::korvel
