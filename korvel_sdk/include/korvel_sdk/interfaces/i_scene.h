#pragma once

#include <cstdint>

#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl::korvel_sdk::interfaces {

class INode;

/// A whole scene: nodes, definitions, file metadata and dirty state.
class HL_API IScene : public hl::IRefCounted {
public:
    /// Process-wide identity; the first scene of a process has id 0.
    virtual int64_t id() const = 0;
    /// Hash of the render-relevant content; cached until the next change.
    virtual uint64_t hash(hl::StringVector excluded) = 0;
    /// Version (yyyymmdd) of the scene file last read; a new scene carries the current one.
    virtual uint64_t fileVersion() const = 0;
    virtual hl::String fileTime() const = 0;
    /// A handle on the scene's own list of header comments.
    virtual hl::StringVector fileComments() const = 0;
    virtual INode* findNode(hl::String name) const = 0;
    /// The stored location (folder or file the scene belongs to).
    virtual hl::String location(bool resolved) const = 0;
    /// Stores a new location and returns the previous one.
    virtual hl::String setLocation(hl::String location) = 0;
    /// Whether a node that the scene's state depends on has changed.
    virtual bool isDirty() = 0;
};

}  // namespace hl::korvel_sdk::interfaces
