#pragma once

#include <cstdint>

#include "hl/refcounted.h"
#include "hl/string.h"

namespace hl::korvel_sdk::interfaces {

/// One choice of an enumerated input.
class HL_API IEnumItem : public hl::IRefCounted {
public:
    virtual int64_t index() const = 0;
    /// True when the item has a position in a definition (index >= 0).
    virtual bool isValid() const = 0;
    virtual int64_t intValue() const = 0;
    virtual double realValue() const = 0;
    virtual hl::String strValue() const = 0;
    /// Label for the language ("auto" or empty: the current locale), sentence-cased.
    virtual hl::String label(hl::String language) const = 0;
    virtual hl::String help(hl::String language) const = 0;
};

}  // namespace hl::korvel_sdk::interfaces
