#pragma once

#include <cstdint>
#include <set>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"
#include "korvel_sdk/euler.h"

namespace hl::korvel_sdk::impl {

class Node;
class Scene;

/// Rewrites what a file of an older scene version left in the scene, then stamps the scene
/// with the current version. Kept nodes (already in the scene before a merge) are left alone
/// except where a step says otherwise.
HL_API void applyVersionFixups(Scene* scene, uint64_t fileVersion,
                               const std::set<const Node*>& kept);

/// The orientation groups (image-dome angles up to 20191122, axis system up to 20200325).
HL_API void fixImageDomeAngles(Scene* scene, const std::set<const Node*>& kept);
HL_API void fixAxisSystem(Scene* scene, const std::set<const Node*>& kept);

/// Adjugate over determinant; a determinant below 1e-12 in magnitude is taken as 1e-12.
HL_API hl::math::MatT<3, double> inverse3(const hl::math::MatT<3, double>& m);

}  // namespace hl::korvel_sdk::impl
