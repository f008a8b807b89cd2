#pragma once

// The quick material's Prep in two halves: the common part (quick_material_node.cpp) reads and
// limits the inputs once, the network of the chosen kind (quick_material_networks.cpp) writes
// the hidden nodes from them.
#include "../korvel_nodes.h"

namespace hl::korvel_nodes {

/// What every quick network reads: the quick node, where its hidden nodes go and its inputs.
struct QuickNetworkInputs {
    Node node;
    Scene scene;
    hl::String base;  ///< node name, "_", kind
    hl::String kind;
    Input color;
    Input roughness;
    Input specularity;
    Input translucence;
    Input topcoat;
    double rough = 0;   ///< roughness in [0, 100]
    double spec = 0;    ///< specularity in [0, 1]
    double transl = 0;  ///< translucence in [0, 1]

    /// The hidden node base + suffix, found or created.
    Node hidden(const char* suffix, const char* type) const {
        return findOrCreateNode(scene, base + suffix, hl::String(type));
    }
};

/// Builds or refreshes the network of q.kind and gives its top node (empty when it could not be
/// made; every write to it then does nothing).
Node buildQuickNetwork(const QuickNetworkInputs& q);

}  // namespace hl::korvel_nodes
