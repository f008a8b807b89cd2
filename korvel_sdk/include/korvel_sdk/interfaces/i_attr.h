/*
 * Declares an abstract, read-mostly view of a typed port on a node: its identity, a set of type
 * tests, and the texts and accepted node types that IAttrInfo offers under the same signatures. It
 * carries no value access and no reference count, so a pointer to it keeps nothing alive.
 */
#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/attr_type.h"

namespace hl::korvel_sdk::interfaces {

// Forward declarations suffice because only pointers appear here; code that calls into the results
// must include their own headers.
class IAttrInfo;
class INode;

/// What inputs and outputs have in common. Results are borrowed.
class HL_API IAttr {
public:
    virtual hl::String name() const = 0;
    virtual AttrType type() const = 0;
    virtual hl::String typeString() const = 0;
    virtual hl::String desc() const = 0;
    virtual INode* node() const = 0;
    virtual hl::String path() const = 0;
    virtual uint64_t index() const = 0;
    virtual bool isInput() const = 0;
    virtual bool isOutput() const = 0;
    virtual bool isBool() const = 0;
    virtual bool isInt() const = 0;
    virtual bool isUInt() const = 0;
    virtual bool isReal() const = 0;
    virtual bool isVec2() const = 0;
    virtual bool isVec3() const = 0;
    virtual bool isVec4() const = 0;
    virtual bool isPos2() const = 0;
    virtual bool isPos3() const = 0;
    virtual bool isQuat() const = 0;
    virtual bool isRgba() const = 0;
    virtual bool isMat3() const = 0;
    virtual bool isMat4() const = 0;
    virtual bool isString() const = 0;
    virtual bool isNode() const = 0;
    /// With Null: any buffer; otherwise a buffer of that element type.
    virtual bool isBuffer(hl::DataType type) const = 0;
    virtual IAttrInfo* attrInfo() const = 0;
    virtual bool setAttrInfo(IAttrInfo* info) = 0;
    virtual bool accepts(hl::String typeName) const = 0;
    virtual bool accepts(INode* node) const = 0;
    virtual hl::StringVector accepted() const = 0;
    virtual bool setAccepted(hl::StringVector names) = 0;
    virtual hl::String label(hl::String language) const = 0;
    virtual bool setLabel(hl::String text, hl::String language) = 0;
    virtual hl::String help(hl::String language) const = 0;
    virtual bool setHelp(hl::String text, hl::String language) = 0;

protected:
    // Protected, so code that holds only an IAttr pointer cannot delete through it; the object's
    // lifetime has to be managed through another type.
    virtual ~IAttr() = default;
};

}  // namespace hl::korvel_sdk::interfaces
