#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hl/export.h"
#include "korvel_sdk/usd/prim.h"

namespace hl::korvel_sdk::usd {

/// What a connection points at: nothing, an input or an output.
enum class ShadeAttributeKind { Invalid = 0, Input = 1, Output = 2 };

class Connectable;

/// An "inputs:" attribute of a shader, node graph or material.
class HL_API ShadeInput {
public:
    ShadeInput() = default;
    explicit ShadeInput(Attribute attribute) : attribute_(std::move(attribute)) {}

    static bool isInput(const Attribute& attribute);
    bool isValid() const { return attribute_.isValid() && isInput(attribute_); }
    const Attribute& attribute() const { return attribute_; }
    /// The name without "inputs:".
    std::string baseName() const;

    bool hasConnectedSource() const;
    /// The first connection's prim as a connectable, the connected property's name without
    /// its namespace and its kind. False (source invalid, name empty, kind Invalid) when the
    /// input is not connected to an input or output of a connectable prim.
    bool connectedSource(Connectable& source, std::string& sourceName,
                         ShadeAttributeKind& kind) const;

private:
    Attribute attribute_;
};

/// A prim that takes part in a shading network: a Shader, a NodeGraph or a Material.
class HL_API Connectable {
public:
    Connectable() = default;
    explicit Connectable(Prim prim) : prim_(std::move(prim)) {}

    bool isValid() const { return prim_.isA("Shader") || prim_.isA("NodeGraph"); }
    const Prim& prim() const { return prim_; }
    /// The input "inputs:<name>"; invalid when the prim has no such attribute.
    ShadeInput input(std::string_view name) const;
    /// The output attribute "outputs:<name>".
    Attribute output(std::string_view name) const;
    std::vector<ShadeInput> inputs() const;

private:
    Prim prim_;
};

}  // namespace hl::korvel_sdk::usd
