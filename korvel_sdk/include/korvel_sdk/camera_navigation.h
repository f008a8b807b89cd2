#pragma once

#include "hl/export.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/value_types.h"

// Moving a scene's camera. Each function reads the camera at the path's leaf, writes the new
// matrix to the transform node directly above it (an ordinary, undoable edit) together with the
// transform's "pos", "rot" and "sca" meta values, and returns that local matrix. The camera looks
// along +Z of its world matrix; world up is +Z.
namespace hl::korvel_sdk {

/// Turns the camera about its pivot: delta.x degrees of yaw about world Z, delta.y of pitch.
HL_API Mat4 orbitCamera(Path cameraPath, Vec2 delta);
/// Moves the camera in its plane by fractions of the view at the pivot distance; full picks the
/// full-size image when the film follows a blown-up render region.
HL_API Mat4 panCamera(Path cameraPath, Vec2 delta, bool full);
/// Moves the camera along its view axis in 1/190 steps, keeping the pivot; moveFocus keeps the
/// lens focused on the pivot.
HL_API Mat4 zoomCamera(Path cameraPath, Vec2 delta, bool moveFocus);
/// Places the camera so that the sphere fills the smaller film side and focuses on its centre
/// (a radius of 1e24 or more keeps the current focus distance).
HL_API Mat4 zoomExtents(Path cameraPath, Vec3 center, double radius);

}  // namespace hl::korvel_sdk
