#pragma once

#include <cstdint>

#include "hl/refcounted.h"

namespace hl::korvel_sdk::interfaces {

class INode;

/// A snapshot list of nodes, in the order fixed when it was made. Holds a reference on each.
class HL_API INodeIterator : public hl::IRefCounted {
public:
    virtual uint64_t count() const = 0;
    virtual bool contains(INode* node) const = 0;
    /// The first node, or null when empty.
    virtual INode* first() = 0;
    /// The node after the last one returned; null after the end, then the first again.
    virtual INode* next() = 0;
};

}  // namespace hl::korvel_sdk::interfaces
