#pragma once

#include <cstdint>

#include "hl/string.h"
#include "korvel_sdk/attr_type.h"

namespace hl::korvel_sdk::interfaces {

class IInput;

/// The children of a node or of an object or array input. Results are borrowed.
class HL_API IInputContainer {
public:
    virtual IInput* createInput(hl::String name, AttrType type) = 0;
    virtual IInput* createArray(hl::String name, AttrType elementType) = 0;
    /// Null as type matches any type.
    virtual bool hasInput(hl::String name, AttrType type) const = 0;
    virtual bool hasInput(uint64_t index, AttrType type) const = 0;
    virtual uint64_t inputCount() const = 0;
    virtual IInput* input(hl::String name) = 0;
    virtual IInput* input(uint64_t index) const = 0;
    virtual bool removeInput(hl::String name) = 0;
    virtual bool removeInput(uint64_t index) = 0;
    virtual bool removeLastInput() = 0;
    virtual bool clearInputs() = 0;

protected:
    virtual ~IInputContainer() = default;
};

}  // namespace hl::korvel_sdk::interfaces
