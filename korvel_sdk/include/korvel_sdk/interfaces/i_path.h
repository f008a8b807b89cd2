#pragma once

#include <cstdint>

#include "hl/math.h"
#include "hl/refcounted.h"
#include "hl/string.h"

namespace hl::korvel_sdk::interfaces {

class INode;

/// One chain of nodes from a start node (normally the world) down the "children" arrays of
/// xform nodes to a leaf: one placed instance of the leaf. Returned nodes are borrowed.
class HL_API IPath : public hl::IRefCounted {
public:
    /// The node names joined with "|".
    virtual hl::String path() const = 0;
    /// The hash of the text.
    virtual uint64_t hash() const = 0;
    /// Whether a node other than the root is dirty.
    virtual bool dirty() const = 0;
    virtual uint64_t count() const = 0;
    virtual bool contains(const INode* node) const = 0;
    virtual INode* root() const = 0;
    virtual INode* leaf() const = 0;
    /// The node n + 1 places above the leaf; null when the path is too short.
    virtual INode* parent(uint64_t n) const = 0;
    /// The leaf's world matrix at a time, for one instance of the instancers on the path
    /// (all bits set: no instance).
    virtual hl::math::MatT<4, double> transform(double time, uint64_t instance) const = 0;
    /// The visibility that the xform closest to the leaf decides; true when none does.
    virtual bool visible() const = 0;
    /// The material in force (the lowest xform that assigns one), or null.
    virtual INode* material() const = 0;
    /// The subdivision node in force, or null.
    virtual INode* subdivision() const = 0;
};

/// The paths found below a start node, handed out one by one. Returned paths are borrowed.
class HL_API IPathIterator : public hl::IRefCounted {
public:
    virtual uint64_t count() const = 0;
    virtual bool contains(const IPath* path) const = 0;
    virtual bool contains(const INode* node) const = 0;
    /// The first path (null when there is none).
    virtual IPath* first() = 0;
    /// The next path; null once past the last, after which it starts over.
    virtual IPath* next() = 0;
};

}  // namespace hl::korvel_sdk::interfaces
