#pragma once

#include <cstdint>
#include <utility>

#include "hl/hashmap.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/vector.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/vector2d.h"

// Records the engine keeps between the editing, update and image threads.
namespace hl::korvel {

/// One pending scene edit, replayed into the render's copy of the scene.
struct EngineChange {
    enum Kind : int32_t {
        NodeAdded = 1,
        NodeRemoved = 2,
        InputAdded = 4,
        InputRemoved = 5,
        InputChanged = 6,
        InputConnected = 7,
    };

    EngineChange() = default;
    EngineChange(int32_t k, korvel_sdk::Node n, korvel_sdk::Input i)
        : kind(k), node(std::move(n)), input(std::move(i)) {}

    int32_t kind = 0;
    korvel_sdk::Node node;
    korvel_sdk::Input input;  ///< empty for node changes
    /// A copy of `input` made on the editing thread when the edit was told, owned by no node:
    /// the merge reads values from it, not from the client's scene, which may be changing
    /// meanwhile. Empty: the merge reads `input` itself.
    korvel_sdk::Input value;
    /// The element count of `input`'s parent array at that moment; -1: not copied.
    int64_t parentElements = -1;
};

using EngineChangeList = ds::Vector<EngineChange>;

/// Appends `change` to `queue`, keeping one record per input: an input edit takes the place of
/// the queue's edit of the same input, with the newer value, unless a node was removed after
/// that edit: moved before the removal, a new node put in place of a removed one of the same
/// name would be taken for the old one, and then removed with it. True when it took a place.
bool pushChange(EngineChangeList& queue, EngineChange&& change);

/// The newest image of one render pass, waiting for delivery. Move-only: the pixels move
/// between entries without being copied.
struct PendingImage {
    Vector2d<Rgba8> rgba8;
    Vector2d<float3> rgbf;
    math::RegionT<int> region{};
};

/// Pending images by pass name.
using PendingImageMap = ds::HashMap<String, PendingImage>;

/// The scene's beauty pass; empty for an empty scene handle or a scene without nodes.
korvel_sdk::Node beautyPassOf(korvel_sdk::Scene scene);
/// The name of beautyPassOf(scene), empty when there is none.
String beautyPassId(korvel_sdk::Scene scene);

}  // namespace hl::korvel
