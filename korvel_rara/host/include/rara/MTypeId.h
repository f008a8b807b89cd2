#pragma once

#include "rara/MString.h"

/// A node type's id: a vendor prefix and an id of its own.
class RARA_API MTypeId {
public:
    MTypeId() = default;
    explicit MTypeId(unsigned int id) : id_(id) {}
    MTypeId(unsigned int prefix, unsigned int id) : id_(prefix + id) {}
    unsigned int id() const { return id_; }
    bool operator==(const MTypeId& o) const { return id_ == o.id_; }
    bool operator!=(const MTypeId& o) const { return id_ != o.id_; }

private:
    unsigned int id_ = 0;
};

/// A node's universally unique id.
class RARA_API MUuid {
public:
    MUuid() = default;
    /// From the text form; an invalid text gives an invalid id.
    explicit MUuid(const MString& text);
    MString asString() const;
    bool valid() const;
    bool operator==(const MUuid& o) const;
    bool operator!=(const MUuid& o) const { return !(*this == o); }
    /// A fresh random id.
    static MUuid generate();

private:
    unsigned char bytes_[16] = {};
};
