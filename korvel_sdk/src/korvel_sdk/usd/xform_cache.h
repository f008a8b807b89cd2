#pragma once

#include <unordered_map>

#include "hl/export.h"
#include "hl/math.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

/// The local transform of a prim from its xformOpOrder; the identity for a prim that is not
/// Xformable or has no ops. `resetsXformStack` (when given) reports "!resetXformStack!", which
/// also drops every op before it. An op without a value of a transform type is skipped.
HL_API hl::math::Mat4 localTransformation(const Prim& prim, bool* resetsXformStack = nullptr);

/// World transforms of one stage's prims, each computed once. Row-vector matrices: a child's
/// world matrix is its local matrix times its parent's.
class HL_API XformCache {
public:
    hl::math::Mat4 localTransformation(const Prim& prim, bool* resetsXformStack = nullptr) const;
    hl::math::Mat4 parentToWorldTransform(const Prim& prim);
    hl::math::Mat4 localToWorldTransform(const Prim& prim);

private:
    std::unordered_map<const PrimData*, hl::math::Mat4> world_;
};

}  // namespace hl::korvel_sdk::usd
