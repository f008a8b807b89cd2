#pragma once

#include <array>
#include <vector>

#include "rara/MDagPath.h"
#include "rara/MMessage.h"
#include "rara/MObject.h"

namespace hl::korvel_rara {

/// The attribute-changed callbacks of the watched nodes: 256 buckets by the low 8 bits of the
/// handle's hash code. Entries are matched on the handle, so two nodes sharing a hash code
/// keep callbacks of their own.
class NodeCallbackTable {
public:
    struct Entry {
        unsigned int hash = 0;
        MObjectHandle node;
        std::vector<MCallbackId> ids;
    };
    bool contains(const MObjectHandle& node) const;
    void add(const MObjectHandle& node, std::vector<MCallbackId> ids);
    /// The node's ids, its entry erased; empty when it had none.
    std::vector<MCallbackId> take(const MObjectHandle& node);
    /// Every id, bucket by bucket; the table is left empty.
    std::vector<MCallbackId> takeAll();
    size_t size() const;

private:
    std::array<std::vector<Entry>, 256> buckets;
};

/// Whether an interactive render follows the node's edits: one test for the nodes of an
/// opened scene and for those added later. Shapes, transforms, cameras, instancers, lights,
/// Rara's materials, textures, placements and shading groups, our own nodes and MASH nodes.
bool followedByIpr(const MObject& node);
/// The watched nodes: korvel nodes and Rara materials, then the DAG paths of the current
/// render layer that an interactive render follows.
void collectWatchedNodes(std::vector<MObjectHandle>& nodes, std::vector<MDagPath>& paths);
void addNodeCallbacks(const MObjectHandle& node);
void removeNodeCallbacks(const MObjectHandle& node);
void addIprCallbacks();
void removeIprCallbacks();
/// How many nodes have callbacks (for tests).
size_t watchedNodeCount();

}  // namespace hl::korvel_rara
