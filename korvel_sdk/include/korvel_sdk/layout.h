#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/interfaces/i_layout.h"

namespace hl::korvel_sdk {

/// One item of a node type's editor layout. A null handle is Invalid and expanded.
class HL_API Layout : public hl::RefersTo<interfaces::ILayout> {
public:
    Layout() = default;
    HL_KORVEL_HANDLE_BASICS(Layout, interfaces::ILayout)

    LayoutType type() const;
    hl::String name() const;
    hl::String path() const;
    hl::String label(hl::String language = "auto") const;
    bool expand() const;
    AttrType attrType() const;
    AttrType arrayType() const;
    uint64_t layoutCount() const;
    /// The child at index; the index must be below `layoutCount`.
    Layout layout(uint64_t index) const;
    Layout operator[](uint64_t index) const { return layout(index); }
    LayoutVector layouts() const;
    bool isInvalid() const;
    bool isLayout() const;
    bool isHeader() const;
    bool isInput() const;
    bool isObject() const;
    bool isObjectArray() const;
    bool isSeparator() const;
};

}  // namespace hl::korvel_sdk
