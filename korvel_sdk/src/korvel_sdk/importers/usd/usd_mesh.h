#pragma once

// The pieces of the USD mesh reader that tests and benchmarks reach: how faces split into the
// engine's triangles and quads, and how a primvar's values map onto the corners.

#include <cstdint>
#include <vector>

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/usd/usd_value.h"

namespace hl::korvel_sdk::importers {

/// How a corner finds its value: none, by its point index, or by its face-vertex position.
enum class UvUsage { None, PerPoint, PerFaceVertex };

/// One accepted UV primvar.
struct UvSet {
    hl::String name;
    hl::String interpolation = hl::String("vertex");
    UvUsage usage = UvUsage::PerFaceVertex;
    usd::Array<usd::Vec2f> values;
    bool valid = false;
};

/// The sizes the counting pass fixes before anything is allocated.
struct MeshCounts {
    uint32_t faceVertices = 0;  ///< F: the sum of the face sizes
    uint32_t pointsUsed = 0;    ///< V: 1 + the largest point index a corner uses, 0 for none
    uint32_t polygons = 0;      ///< P
    uint32_t corners = 0;       ///< K
};

/// Per face-vertex when every used point and every face-vertex has a value and V <= F, else per
/// point when the values reach V, else per face-vertex when they reach F, else none.
HL_API UvUsage uvUsage(uint64_t values, uint64_t pointsUsed, uint64_t faceVertices);

/// Calls piece(faceVertexPositions, size) for each output polygon in order: a face of n corners
/// gives (n - 1) / 2 pieces, quads fanned around its first corner with a closing triangle when n
/// is odd; a left-handed mesh walks each face backwards. Faces of fewer than three corners give
/// none but still take their face-vertex positions.
template <class Piece>
void forEachPiece(const usd::Array<int32_t>& counts, bool leftHanded, Piece piece) {
    uint32_t s = 0;
    uint32_t fv[4];
    for (int32_t count : counts) {
        const uint32_t n = uint32_t(count);
        const uint32_t pieces = n >= 3 ? (n - 1) / 2 : 0;
        for (uint32_t j = 0; j < pieces; ++j) {
            const uint32_t size = (j + 1 == pieces && (n & 1u)) ? 3 : 4;
            fv[0] = s;
            for (uint32_t c = 1; c < size; ++c)
                fv[c] = leftHanded ? s + n - c - 2 * j : s + c + 2 * j;
            piece(static_cast<const uint32_t*>(fv), size);
        }
        s += n;
    }
}

/// F, V, P and K of a mesh whose topology was validated.
HL_API MeshCounts countPieces(const usd::Array<int32_t>& faceVertexIndices,
                              const usd::Array<int32_t>& faceVertexCounts);

}  // namespace hl::korvel_sdk::importers
