#pragma once

#include <string_view>

#include "hl/export.h"

// The built-in typed schemas with their bases, and the API schemas that some of them carry
// without authoring.
namespace hl::korvel_sdk::usd {

/// True when `typeName` is `schema` or derives from it ("Mesh" is a "Gprim", "Material" a
/// "NodeGraph"). An unknown type name is only itself.
HL_API bool schemaIsA(std::string_view typeName, std::string_view schema);

/// The base of a built-in typed schema, empty for the root "Typed" and for unknown names.
HL_API std::string_view schemaBase(std::string_view typeName);

/// True when `typeName` is a built-in schema that applies the API schema `api` by itself (every
/// light carries "LightAPI").
HL_API bool schemaHasBuiltinApi(std::string_view typeName, std::string_view api);

}  // namespace hl::korvel_sdk::usd
