#pragma once

#include "hl/export.h"
#include "hl/math.h"

// The matrix work of camera navigation. The camera looks along the +Z axis of its world matrix;
// world up is +Z. Matrices follow hl/math.h (axes in rows 0-2, translation in 12-14).
namespace hl::korvel_sdk::impl {

/// What navigation reads of a camera.
struct CameraNavState {
    math::Mat4 world = math::Mat4::identity();  ///< the camera's world matrix at time 0
    math::Mat4 local = math::Mat4::identity();  ///< the transform step's matrix
    double zoom = 1;                            ///< clamped to 1e-5 ... 1e5
    double focusDist = 1;                       ///< at least 1e-5
    double focalLength = 35;                    ///< millimetres
    math::Vec2 film;                            ///< fitted film width and height, metres
};

/// A navigation step's outcome: the new local matrix, and the focus distance to store when
/// `setFocus` is true.
struct CameraNavResult {
    math::Mat4 local;
    double focusDist = 0;
    bool setFocus = false;
};

/// Turns the camera about its pivot: delta.x degrees of yaw about world Z, delta.y of pitch.
HL_API CameraNavResult orbitCameraStep(const CameraNavState& cam, const math::Vec2& delta);
/// Moves the camera in its plane by fractions of the view at the pivot distance.
HL_API CameraNavResult panCameraStep(const CameraNavState& cam, const math::Vec2& delta);
/// Moves the camera along its view axis in 1/190 steps; the pivot stays.
HL_API CameraNavResult zoomCameraStep(const CameraNavState& cam, const math::Vec2& delta,
                                      bool moveFocus);
/// Places the camera so that the sphere fills the smaller film side.
HL_API CameraNavResult zoomExtentsStep(const CameraNavState& cam, const math::Vec3& center,
                                       double radius);

/// The transform's meta values: translation, Euler angles (the rows are Rx * Ry * Rz in
/// row-vector order, radians) and per-axis scale: the row lengths, the x one negative for a
/// mirror, all times m33. A scale below 1e-12 in magnitude gives the angles (0, 0, 0).
HL_API void xformMeta(const math::Mat4& local, math::Vec3& pos, math::Vec3& rot, math::Vec3& sca);
/// The same split of a 3x3 matrix (weight 1).
HL_API void xformMeta3(const math::Mat3& m, math::Vec3& rot, math::Vec3& sca);

}  // namespace hl::korvel_sdk::impl
