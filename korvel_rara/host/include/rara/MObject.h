#pragma once

#include <memory>

#include "rara/MFn.h"
#include "rara/MValues.h"
#include "rara/RaraExport.h"

namespace rara_host::detail {
struct Entity;
}

/// A reference to anything the host holds: a node, an attribute, a data object, a plug-in.
class RARA_API MObject {
public:
    MObject() = default;
    bool isNull() const { return !entity_; }
    /// The object's own API type (kInvalid for the null object).
    MFn::Type apiType() const;
    /// Whether the object is of the type or derives from it.
    bool hasFn(MFn::Type type) const;
    bool operator==(const MObject& o) const { return entity_ == o.entity_; }
    bool operator!=(const MObject& o) const { return entity_ != o.entity_; }

    static const MObject kNullObj;

    // Layer internals.
    explicit MObject(std::shared_ptr<rara_host::detail::Entity> e) : entity_(std::move(e)) {}
    const std::shared_ptr<rara_host::detail::Entity>& entity() const { return entity_; }

private:
    std::shared_ptr<rara_host::detail::Entity> entity_;
};

/// Watches an object: tells whether it still exists.
class RARA_API MObjectHandle {
public:
    MObjectHandle() = default;
    MObjectHandle(const MObject& o) : object_(o) {}
    /// False once the node has been deleted.
    bool isValid() const;
    bool isAlive() const { return isValid(); }
    /// A 32-bit code of the object (0 for the null object).
    unsigned int hashCode() const;
    MObject object() const { return isValid() ? object_ : MObject(); }
    const MObject& objectRef() const { return object_; }
    bool operator==(const MObjectHandle& o) const { return object_ == o.object_; }
    bool operator!=(const MObjectHandle& o) const { return object_ != o.object_; }

private:
    MObject object_;
};

using MObjectArray = MValueArray<MObject>;
