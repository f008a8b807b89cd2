#pragma once

#include <cstdint>

#include "hl/refcounted.h"
#include "hl/string.h"
#include "korvel_sdk/attr_type.h"

namespace hl::korvel_sdk {

/// The kind of an item of a node type's editor layout.
enum class LayoutType : uint32_t {
    Invalid = 0,
    Layout = 1,  ///< a group, also the root
    Header = 2,
    Input = 3,
    Object = 4,
    ObjectArray = 5,
    Separator = 6,
};

}  // namespace hl::korvel_sdk

namespace hl::korvel_sdk::interfaces {

/// One item of a node type's editor layout tree. Read-only after the definition reader built it.
/// Results are borrowed.
class HL_API ILayout : public hl::IRefCounted {
public:
    virtual LayoutType type() const = 0;
    virtual hl::String name() const = 0;
    /// The input's path with every "[0]" written "[*]"; empty for groups, headers, separators.
    virtual hl::String path() const = 0;
    virtual hl::String label(hl::String language) const = 0;
    virtual bool expand() const = 0;
    virtual AttrType attrType() const = 0;
    virtual AttrType arrayType() const = 0;
    virtual uint64_t layoutCount() const = 0;
    /// The child at index; null beyond the count.
    virtual ILayout* layout(uint64_t index) const = 0;
    virtual bool isInvalid() const = 0;
    virtual bool isLayout() const = 0;
    virtual bool isHeader() const = 0;
    virtual bool isInput() const = 0;
    virtual bool isObject() const = 0;
    virtual bool isObjectArray() const = 0;
    virtual bool isSeparator() const = 0;
};

}  // namespace hl::korvel_sdk::interfaces
