#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "hl/export.h"
#include "korvel_sdk/usd/layer.h"

namespace hl::korvel_sdk::usd {

class AssetResolver;

/// Prim, variant, dictionary and value nesting beyond this depth is an error.
constexpr int kMaxUsdaNesting = 256;

/// Reads a text layer (starting with "#usda "). identifier names the layer in errors and is
/// stored in it; asset paths are resolved against it through resolver (left unresolved when
/// null). On a syntax error: null, and *error is "<identifier>:<line>:<column>: <what>".
HL_API std::unique_ptr<Layer> readUsdaText(std::string_view text, const std::string& identifier,
                                           AssetResolver* resolver, std::string* error);

}  // namespace hl::korvel_sdk::usd
