#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hl/export.h"
#include "korvel_sdk/usd/usd_value.h"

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

/// A property that a built-in schema defines: valid on every prim of that schema whether
/// authored or not; `fallback` is empty when the schema gives no fallback value.
struct SchemaAttribute {
    std::string_view schema;
    std::string_view name;
    std::string_view typeName;
    Value fallback;
};

/// The schema attribute `name` of a prim of type `typeName` with the API schemas `apis` (the
/// type's own chain first, most derived first, then the API schemas); null when none defines it.
HL_API const SchemaAttribute* findSchemaAttribute(std::string_view typeName,
                                                  const std::vector<Token>& apis,
                                                  std::string_view name);

/// The names of every schema attribute such a prim has.
HL_API std::vector<std::string> schemaAttributeNames(std::string_view typeName,
                                                     const std::vector<Token>& apis);

/// True when the prim's schemas define the relationship `name` (valid though unauthored).
HL_API bool schemaHasRelationship(std::string_view typeName, std::string_view name);

}  // namespace hl::korvel_sdk::usd
