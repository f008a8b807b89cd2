#pragma once

#include <cstdint>
#include <vector>

#include "hl/export.h"
#include "hl/math.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

/// What a point instancer holds at one time, as read from its attributes.
struct InstancerData {
    std::vector<int32_t> protoIndices;
    std::vector<hl::math::Vec3> positions;
    std::vector<hl::math::Quat> orientations;  // empty when not authored
    std::vector<hl::math::Vec3> scales;        // empty when not authored
    std::vector<int64_t> ids;                  // empty: the instance's index is its id
    std::vector<int64_t> invisibleIds;
    std::vector<int64_t> inactiveIds;
    /// The local transform of each prototype's root prim, in the prototypes relationship's order.
    std::vector<hl::math::Mat4> protoXforms;
};

/// One matrix per instance that the mask keeps: the prototype root's transform, then the
/// instance's scale, orientation and position. False (and `out` empty) when the arrays disagree
/// in length or a prototype index is out of range. `prototypes`, when given, receives the
/// prototype index of each matrix of `out`.
HL_API bool composeInstanceTransforms(const InstancerData& data, std::vector<hl::math::Mat4>& out,
                                      std::vector<int32_t>* prototypes = nullptr);

/// The instance transforms of a PointInstancer prim at the earliest time, prototype transforms
/// included and masked instances (invisible or inactive ids) left out. False, with `out`
/// empty, when the prim is not an instancer or its arrays do not fit together. `prototypes`,
/// when given, receives the prototype index of each matrix.
HL_API bool instanceTransforms(const Prim& instancer, std::vector<hl::math::Mat4>& out,
                               std::vector<int32_t>* prototypes = nullptr);

}  // namespace hl::korvel_sdk::usd
