#pragma once

#include <cstdint>
#include <vector>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "hl/vector.h"

namespace hl::korvel_sdk::impl {

class Input;
class Node;

/// The working record of one mesh check.
struct MeshCheckReport {
    hl::String text;  ///< empty when the mesh passed
    uint32_t vertexCount = 0;
    std::vector<uint32_t> uvChannels;  ///< per step examined
};

/// The node's cached point cloud and the key it was made for.
struct PointCloudCache {
    std::vector<uint8_t> block;
    hl::BufRef points;
    uint64_t hash = 0;
    double density = 0;
    int64_t maximum = 0;
    bool valid = false;
};

/// An input's buffer viewed as Vec4u (nothing converted, never owned).
HL_API hl::BufRef asVec4uView(const hl::BufRef& buffer);
HL_API hl::BufRef asPos3fView(const hl::BufRef& buffer);
HL_API hl::BufRef asVec3fView(const hl::BufRef& buffer);
HL_API hl::BufRef asVec2fView(const hl::BufRef& buffer);
HL_API hl::BufRef asVec4fView(const hl::BufRef& buffer);
HL_API hl::BufRef asVec3uView(const hl::BufRef& buffer);
/// A buffer's element count in units of s-byte elements of 4-byte components.
HL_API uint64_t countIn(const hl::BufRef& buffer, hl::DataType expected, uint64_t bytes);

/// 1 + the largest polygon index (32-bit), 0 for a node that is not a mesh.
HL_API uint32_t polygonVertexCount(Node* node);
/// True when the mesh passes; the report holds the first problem otherwise.
HL_API bool checkMeshInto(Node* node, MeshCheckReport& report);
HL_API hl::String checkMeshReport(Node* node);
/// The non-empty reports of the nodes, in order.
HL_API hl::StringVector checkMeshes(const hl::ds::Vector<Node*>& nodes);

}  // namespace hl::korvel_sdk::impl
