#pragma once

// A 4 x 4 float matrix as the GPU raster preview stores it: 16 floats column after column,
// element (row r, column c) at 4c + r. Not a general matrix type: the render core's matrices
// are hl::math::Mat4f with row vectors.
namespace hl::korvel {

struct float4x4 {
    float m[16];

    float& at(int row, int column) { return m[4 * column + row]; }
    float at(int row, int column) const { return m[4 * column + row]; }

    /// destination = this x right; the destination must not be one of the inputs.
    float4x4& multiply(const float4x4& right, float4x4& destination) const;
    static float4x4& identity(float4x4& destination);
    static void zero(float4x4& destination);
    /// The four columns in order, four floats each.
    static void fromColumns(float4x4& destination, const float c0[4], const float c1[4],
                            const float c2[4], const float c3[4]);
};

/// Copies 16 floats; the two may overlap.
void copyMatrix4(float* destination, const float* source);

}  // namespace hl::korvel
