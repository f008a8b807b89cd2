/*
 * Wraps prim attributes as shader inputs and outputs by adding or stripping the "inputs:" and
 * "outputs:" prefixes. Connectable builds the full name and looks it up on its prim; ShadeInput
 * follows a connection back to another Connectable on the same stage.
 */
#include "korvel_sdk/usd/shading.h"

#include "korvel_sdk/usd/stage.h"

namespace hl::korvel_sdk::usd {

namespace {

constexpr std::string_view kInputs = "inputs:";
constexpr std::string_view kOutputs = "outputs:";

}  // namespace

bool ShadeInput::isInput(const Attribute& attribute) {
    return attribute.name().starts_with(kInputs);
}

std::string ShadeInput::baseName() const {
    const std::string& name = attribute_.name();
    return name.starts_with(kInputs) ? name.substr(kInputs.size()) : name;
}

bool ShadeInput::hasConnectedSource() const {
    Connectable source;
    std::string name;
    ShadeAttributeKind kind;
    return connectedSource(source, name, kind);
}

// Follows one connection by a single step; a source that is itself an input is reported as such,
// not traced further. The results are reset first and filled only on success, so a failed call
// leaves an invalid source, an empty name and kind Invalid.
bool ShadeInput::connectedSource(Connectable& source, std::string& sourceName,
                                 ShadeAttributeKind& kind) const {
    source = Connectable();
    sourceName.clear();
    kind = ShadeAttributeKind::Invalid;
    if (!isValid()) return false;
    const std::vector<SdfPath> connections = attribute_.connections();
    // Only the first connection counts; later ones are ignored.
    if (connections.empty() || !connections.front().isPropertyPath()) return false;
    const SdfPath& target = connections.front();
    Connectable prim(findPrim(attribute_.prim().stageData(), target.primPath()));
    if (!prim.isValid()) return false;
    const std::string property = target.name();
    // A target property "outputs:rgb" gives kind Output and name "rgb".
    if (property.starts_with(kOutputs)) {
        kind = ShadeAttributeKind::Output;
        sourceName = property.substr(kOutputs.size());
    } else if (property.starts_with(kInputs)) {
        kind = ShadeAttributeKind::Input;
        sourceName = property.substr(kInputs.size());
    } else {
        return false;
    }
    source = prim;
    return true;
}

ShadeInput Connectable::input(std::string_view name) const {
    ShadeInput in(prim_.attribute(std::string(kInputs) + std::string(name)));
    return in.isValid() ? in : ShadeInput();
}

Attribute Connectable::output(std::string_view name) const {
    return prim_.attribute(std::string(kOutputs) + std::string(name));
}

std::vector<ShadeInput> Connectable::inputs() const {
    std::vector<ShadeInput> out;
    for (Attribute& a : prim_.attributes()) {
        // The attributes come from a temporary vector, so they can be moved out; their order is
        // kept.
        if (ShadeInput::isInput(a)) out.emplace_back(std::move(a));
    }
    return out;
}

}  // namespace hl::korvel_sdk::usd
