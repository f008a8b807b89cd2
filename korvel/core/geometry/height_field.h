#pragma once

#include <cstdint>

#include "hl/math.h"
#include "hl/string.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// An unnormalised two-dimensional Gaussian with covariance [[a, b], [b, c]] (a along x).
struct Gaussian2 {
    float a = 0, b = 0, c = 0;
    float x0 = 0, y0 = 0;

    /// False when the matrix is not positive definite (a·c − b² ≤ 0).
    bool set(const float2& centre, float a, float b, float c);
    float eval(float x, float y, float scale) const;
};

/// Heights on a regular grid, row 0 first, from an image or generated as smooth random terrain.
/// A field that cannot be made is flat at the minimum height (2 × 2), with one warning.
class HeightField {
public:
    HeightField() = default;

    /// Reads the first subimage through the image library and averages its first three channels (at
    /// most); with `remap` the average, clamped to [0, 1], spans [minHeight, maxHeight]. False
    /// (and a flat field) when the image cannot be read, has no or more than four channels, or
    /// is smaller than 2 × 2.
    bool load(const hl::String& path, float minHeight, float maxHeight, bool remap);
    /// Band-filtered white noise (PCG32 stream `seed`) scaled into [minHeight, maxHeight]. Other
    /// than power-of-two sizes are generated at the next power of two and cropped. False (and a
    /// flat field) below 2 × 2 or when memory runs out.
    bool generate(uint32_t width, uint32_t height, uint32_t seed, float minHeight, float maxHeight,
                  float sigma, float anisotropy);

    float at(uint32_t column, uint32_t row) const {
        return image.data[column + uint64_t(row) * image.width];
    }
    float atClamped(int32_t column, int32_t row) const;

    Vector2d<float> image;
    float2 size{100, 100};
    uint8_t generated = 0;

private:
    void makeFlat(float height);
};

/// The grid of a height field of W × H ≥ 2 × 2 heights over [−0.5, 0.5]², row 0 at y = +0.5:
/// W·H points, UVs, normals and tangents (handedness 1) and 2 (W − 1)(H − 1) triangles. False,
/// with the arrays empty, for a smaller field or when memory runs out.
bool buildHeightFieldGrid(Vector<float3>& points, Vector<float2>& uvs, Vector<float3>& normals,
                          Vector<float4>& tangents, Vector<math::Vec3u>& triangles,
                          const HeightField& field);

}  // namespace hl::korvel
