#pragma once

#include <cstdint>
#include <tuple>

#include "hl/string.h"
#include "korvel_sdk/projection.h"
#include "korvel_sdk/value_types.h"
#include "node_info.h"

namespace hl::korvel_sdk {
struct EvalCtx;
}

namespace hl::korvel_sdk::impl {

class Input;
class Node;

/// The record of a "texture" node and the leading part of every texture record: the UV input
/// and the sixteen standard outputs.
struct HL_API TextureOutputs {
    using S = TextureOutputs;
    NodeInfoInput<Vec2> uvCoord{"uvCoord"};
    NodeInfoOutput outColor{"outColor"};
    NodeInfoOutput outColorInv{"outColorInv"};
    NodeInfoOutput outAlpha{"outAlpha"};
    NodeInfoOutput outAlphaInv{"outAlphaInv"};
    NodeInfoOutput outAverage{"outAverage"};
    NodeInfoOutput outAverageInv{"outAverageInv"};
    NodeInfoOutput outMin{"outMin"};
    NodeInfoOutput outMax{"outMax"};
    NodeInfoOutput outR{"outR"};
    NodeInfoOutput outG{"outG"};
    NodeInfoOutput outB{"outB"};
    NodeInfoOutput outA{"outA"};
    NodeInfoOutput outRInv{"outRInv"};
    NodeInfoOutput outGInv{"outGInv"};
    NodeInfoOutput outBInv{"outBInv"};
    NodeInfoOutput outAInv{"outAInv"};

    static constexpr auto entries() {
        return std::tuple{&S::uvCoord,     &S::outColor,   &S::outColorInv,   &S::outAlpha,
                          &S::outAlphaInv, &S::outAverage, &S::outAverageInv, &S::outMin,
                          &S::outMax,      &S::outR,       &S::outG,          &S::outB,
                          &S::outA,        &S::outRInv,    &S::outGInv,       &S::outBInv,
                          &S::outAInv};
    }
};

/// The record of a "texture3d" node and the leading part of every 3-D texture record: the
/// bound "projection", "space" and "xform" inputs and the modes derived from them. A texture3d
/// node also keeps one as its own copy, which the node model binds and refreshes itself.
struct HL_API TextureState {
    using S = TextureState;
    TextureOutputs texture;
    NodeInfoInput<hl::String> projection{"projection"};
    NodeInfoInput<hl::String> space{"space"};
    NodeInfoInput<Mat4> xform{"xform"};
    int32_t projectionMode = 0;  ///< 0 surface, 1 cubic, 2 planar, 3 spherical, 4 cylindrical,
                                 ///< 5 screen, 6 screenFit
    int32_t spaceMode = 0;       ///< 0 object, 1 uniform (any other text), 2 world
    double outRes[2] = {0, 0};
    double outAspect = 1.0;

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::projection, &S::space, &S::xform};
    }

    /// The node's own copy: binds the three projection entries (logs those that are missing or
    /// mistyped and goes on with the others).
    void bind(Node* node);
    bool bound() const { return projection.input && space.input && xform.input; }
    /// Reads the bound projection inputs (before a render) and derives the modes.
    void refresh();
    void prepProjection();
    /// Caches "outRes" and "outAspect" from the node's outputs after its Prep.
    void cacheOutputs(Node* node);
    /// Calls eval with the context's UVs replaced by the projected coordinate when projecting;
    /// the context's UV pointer is the same afterwards.
    bool evalProjected(EvalCtx* ctx, bool (*eval)(EvalCtx*, void*), void* result) const;
};

/// The projection of the context's shading point under the state's modes. The "xform" input is
/// evaluated at the context unless it is constant; the matrix cached by refresh serves then and
/// when that evaluation fails. The triplanar texture blends the three face coordinates itself.
HL_API ProjectionResult evalProjection(EvalCtx* ctx, const TextureState& state);

}  // namespace hl::korvel_sdk::impl
