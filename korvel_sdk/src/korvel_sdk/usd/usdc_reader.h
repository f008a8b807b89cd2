#pragma once

// The binary (crate) layer reader: fills the same layer structure as the text reader, so that
// nothing above it learns which form a layer was stored in.

#include <memory>
#include <string>
#include <string_view>

#include "hl/export.h"
#include "korvel_sdk/usd/layer.h"

namespace hl::korvel_sdk::usd {

class AssetResolver;

/// Dictionary, prim and path nesting beyond this depth makes a crate file invalid.
constexpr int kMaxUsdcNesting = 256;

/// True when bytes start with the crate magic "PXR-USDC".
HL_API bool isUsdcCrate(std::string_view bytes);

/// Reads a crate layer. identifier names the layer in errors and is stored in it; asset paths
/// are resolved against it through resolver (left unresolved when null). On failure: null, and
/// *error is one line: "Invalid USD crate file '<identifier>': <what> at byte <offset>." for a
/// damaged file, or a sentence naming the version for a file newer than this reader.
HL_API std::unique_ptr<Layer> readUsdcCrate(std::string_view bytes, const std::string& identifier,
                                            AssetResolver* resolver, std::string* error);

}  // namespace hl::korvel_sdk::usd
