#pragma once

#include <cstdint>

#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/interfaces/i_input_container.h"

namespace hl::korvel_sdk::interfaces {

class IInput;
class IScene;

/// A node of a scene, or the prototype of a node type. Results are borrowed.
class HL_API INode : public hl::IRefCounted {
public:
    /// The node's "_meta" object input, created on first use.
    virtual IInput* meta() = 0;
    /// The owning scene; with source set, the scene a render copy came from when recorded.
    virtual IScene* scene(bool source) const = 0;
    /// Content hash; 0 when the node is of a type in the ignore list.
    virtual uint64_t hash(hl::StringVector ignore) const = 0;
    virtual bool dirty(bool deep) = 0;
    virtual void setDirty(bool dirty) = 0;
    virtual hl::String type() const = 0;
    virtual hl::String typeDesc() const = 0;
    virtual hl::StringVector bases() const = 0;
    virtual bool isAbstract() const = 0;
    virtual bool isInternal() const = 0;
    virtual bool isTypeOf(hl::String type) const = 0;
    virtual bool isTypeOf(hl::StringVector types) const = 0;
    virtual hl::String id() const = 0;
    virtual hl::String name() const = 0;
    virtual hl::String label(hl::String language) const = 0;
    virtual hl::String help(hl::String language) const = 0;
    virtual hl::String displayName() const = 0;
    virtual bool setDisplayName(hl::String name) = 0;
    /// The user data that the node type's Init made.
    virtual void* data() const = 0;
};

}  // namespace hl::korvel_sdk::interfaces
