#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/math.h"
#include "hl/string.h"

// Texture coordinates of one shading point for the projecting 3-D texture types.
namespace hl::korvel_sdk::impl {

enum class ProjectionMode : int32_t {
    Surface = 0,
    Cubic = 1,
    Planar = 2,
    Spherical = 3,
    Cylindrical = 4,
    Screen = 5,
    ScreenFit = 6,
};

enum class ProjectionSpace : int32_t { Object = 0, Uniform = 1, World = 2 };

/// "cubic", "planar", "spherical", "cylindrical", "screen", "screenFit" in any letter case;
/// anything else is Surface.
HL_API ProjectionMode projectionModeFromString(String text);
/// "object" and "world" in any letter case; anything else is Uniform.
HL_API ProjectionSpace projectionSpaceFromString(String text);

/// Asks the camera for the screen coordinates of a world position; false when it has none.
using ScreenUvFn = bool (*)(const void* camera, const math::Vec3& world, math::Vec2& uv);

/// What a projection reads of one shading point (filled from the evaluation context).
struct ProjectionPoint {
    math::Mat4 transform = math::Mat4::identity();  ///< object to world
    math::Vec3f position;                           ///< local position
    math::Vec3f normal;                             ///< the tangent frame's normal
    math::Vec3f boundsMin, boundsMax;               ///< the object's bounding box
    const math::Vec2f* uv = nullptr;                ///< first UV pair; null without UV sets
    const void* camera = nullptr;
    ScreenUvFn screenUv = nullptr;
    math::Vec2f imageSize;  ///< width, height of the camera's image
};

/// The texture types' projection settings.
struct ProjectionSettings {
    math::Mat4 xform = math::Mat4::identity();  ///< the texture transform, already evaluated
    ProjectionMode mode = ProjectionMode::Surface;
    ProjectionSpace space = ProjectionSpace::Uniform;
    double aspectDivisor = 0;  ///< divides the image aspect when at least 1e-12 in magnitude
};

struct ProjectionResult {
    int32_t dominantAxis = 0;  ///< 0 X, 1 Y, 2 Z
    math::Vec3 normal;         ///< the normal in the transform's axes
    math::Vec3 normalAbs;      ///< magnitudes of its normalised components
    math::Vec2 face[3];        ///< cubic coordinates of the X, Y and Z faces
    math::Vec2 uv;             ///< the final pair
    bool hasUv = false;        ///< false only for Surface on a point without UV sets
};

HL_API ProjectionResult evalProjection(const ProjectionPoint& point,
                                       const ProjectionSettings& settings);

}  // namespace hl::korvel_sdk::impl
