#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/interfaces/i_enum_item.h"

namespace hl::korvel_sdk {

/// One choice of an enumerated input. A null handle answers -1, false, -1, -1.0 and "".
class HL_API EnumItem : public hl::RefersTo<interfaces::IEnumItem> {
public:
    EnumItem() = default;
    HL_KORVEL_HANDLE_BASICS(EnumItem, interfaces::IEnumItem)

    int64_t index() const;
    /// The item's own test (index >= 0); false on a null handle.
    bool isValid() const;
    int64_t intValue() const;
    double realValue() const;
    hl::String strValue() const;
    hl::String label(hl::String language = "auto") const;
    hl::String help(hl::String language = "auto") const;
};

}  // namespace hl::korvel_sdk
