#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/interfaces/i_path.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk {

namespace interfaces {
class IPathIterator;
}

class Node;

/// One placed instance of a node: the chain of nodes from a root down the hierarchy to a leaf.
/// A null handle answers the empty values, except `visible` (true) and `transform` (identity).
class HL_API Path : public hl::RefersTo<interfaces::IPath> {
public:
    Path() = default;
    HL_KORVEL_HANDLE_BASICS(Path, interfaces::IPath)

    /// The node names joined with "|".
    hl::String path() const;
    uint64_t hash() const;
    uint64_t count() const;
    /// Root first.
    NodeVector nodes() const;
    bool contains(const Node& node) const;
    Node root() const;
    Node leaf() const;
    /// The node i + 1 steps above the leaf; null when the path is too short.
    Node parent(uint64_t i) const;
    Node material() const;
    Node subdivision() const;
    /// The world matrix at time for one instance of the instancers on the path (all bits set:
    /// none).
    Mat4 transform(double time = 0, uint64_t instance = ~0ULL) const;
    bool visible() const;
    bool dirty() const;
};

/// Collects a path iterator into a new vector and releases the reference the caller handed over
/// with it; a null iterator gives an empty vector.
HL_API PathVector toPathVector(interfaces::IPathIterator* it);

}  // namespace hl::korvel_sdk

/// Number of live path objects.
HL_C_API int64_t impl_pathInstanceCount();
