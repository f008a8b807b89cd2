#pragma once

#include <cstdint>

#include "hl/string.h"
#include "korvel_sdk/projection.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk {
struct EvalCtx;
}

namespace hl::korvel_sdk::impl {

class Input;
class Node;

/// One input of a texture node bound by name, with its value cached while it is constant.
struct HL_API TextureAttr {
    hl::String name;
    Input* input = nullptr;  ///< not counted
    hl::String text;         ///< String entries
    Mat4 matrix;             ///< the "xform" entry (all zero until read)
    uint8_t uvCoord[16] = {};
    bool constant = true;
    bool isUvCoord = false;

    TextureAttr() = default;
    explicit TextureAttr(const char* entryName) : name(entryName) {}
    /// The current text: the cached one while constant, else read now.
    hl::String currentText() const;
};

/// The outputs a texture function caches, by name.
struct HL_API TextureOutputs {
    static constexpr int kCount = 16;
    TextureAttr uvCoord{"uvCoord"};
    hl::String names[kCount];
    void* outputs[kCount] = {};
    TextureOutputs();
};

/// The projection state of a texture3d node: the bound "projection", "space" and "xform"
/// inputs and the modes derived from them.
struct HL_API TextureState {
    TextureOutputs outputs;
    TextureAttr projection{"projection"};
    TextureAttr space{"space"};
    TextureAttr xform{"xform"};
    int32_t projectionMode = 0;  ///< 0 surface, 1 cubic, 2 planar, 3 spherical, 4 cylindrical,
                                 ///< 5 screen, 6 screenFit
    int32_t spaceMode = 0;       ///< 0 object, 1 uniform (any other text), 2 world
    double outRes[2] = {0, 0};
    double outAspect = 1.0;

    /// Binds the three entries to the node's inputs (logs those that are missing or mistyped).
    void bind(Node* node);
    bool bound() const { return projection.input && space.input && xform.input; }
    /// Reads the bound inputs (before a render) and derives the modes.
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
