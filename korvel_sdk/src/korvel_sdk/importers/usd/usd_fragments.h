#pragma once

// Engine scene text carried inside USD data: the pre- and post-process carriers, the per-prim
// "korvel_ksa" attributes and the placeholders that name the scene's standard nodes.

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::importers {

/// The names of the Xform prims that carry the texts parsed before and after the prims.
inline constexpr const char* kPreProcessCarrier = "korvel_preprocess_data";
inline constexpr const char* kPostProcessCarrier = "korvel_postprocess_data";

/// The nodes a prim's text defines, sorted by kind; a later node of a kind replaces an earlier
/// one in its slot.
struct HL_API PrimKsaNodes {
    NodeVector nodes;
    NodeVector materials;
    Node areaLight;
    Node spotLight;
    Node pointLight;
    Node directionalLight;
    Node emitter;
    Node texture;
    Node emitterProjector;
    Node renderFlags;
    Node xform;
    Node subdivision;
    Node displacementMap;
    Node grass;

    /// Resets every field, then sorts the list into them.
    void assign(const NodeVector& list);
};

/// The text of the prim's first attribute whose name contains "korvel_ksa" (ignoring case),
/// with each backslash-n turned into a line break; empty when there is none or it is not a
/// string.
HL_API hl::String readKsaText(const usd::Prim& prim);

/// Replaces every occurrence of the placeholder by the node's id; false (text untouched) for an
/// empty node, a node whose id is the placeholder itself, or a text without the placeholder.
HL_API bool replacePlaceholder(hl::String& text, const hl::String& placeholder, const Node& node);

}  // namespace hl::korvel_sdk::importers
