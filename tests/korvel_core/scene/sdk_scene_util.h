#pragma once

#include "korvel_sdk/korvel_sdk.h"

namespace korvel_test {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;

/// The first element of a node's "steps" array (the definitions give one), member `name`.
inline Input stepMember(const Node& n, const char* name, AttrType type) {
    Input steps = n["steps"];
    Input e = steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    return e.hasInput(name) ? e.input(name) : e.createInput(name, type);
}

/// A row-vector matrix: three axes and a translation.
inline Mat4 frameMatrix(hl::korvel_sdk::Vec3 x, hl::korvel_sdk::Vec3 y, hl::korvel_sdk::Vec3 z,
                        hl::korvel_sdk::Vec3 t) {
    Mat4 m;
    const hl::korvel_sdk::Vec3 rows[4] = {x, y, z, t};
    for (int r = 0; r < 4; ++r) {
        m(r, 0) = rows[r].x;
        m(r, 1) = rows[r].y;
        m(r, 2) = rows[r].z;
        m(r, 3) = r == 3 ? 1 : 0;
    }
    return m;
}

}  // namespace korvel_test
