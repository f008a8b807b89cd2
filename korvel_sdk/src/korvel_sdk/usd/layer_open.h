#pragma once

// Opening a layer by path: the format is decided by content, not name ("PXR-USDC" selects the
// binary crate reader, anything else the text reader), ".usdz" packages are read in place,
// Alembic files are refused. Every failure is exactly one error diagnostic.

#include <memory>
#include <string>

#include "hl/export.h"
#include "korvel_sdk/usd/layer.h"

namespace hl::korvel_sdk::usd {

class AssetResolver;

/// Opens the layer at path: a file path (made absolute), or "archive.usdz[inner/layer.usda]"
/// for a layer inside a package, which is what a resolved asset path holds. A ".usdz" path
/// opens the package's first layer. Assets the layer authors are resolved through resolver,
/// which keeps the packages it opened. Null after one error diagnostic on failure.
HL_API std::shared_ptr<const Layer> openLayer(const std::string& path, AssetResolver& resolver);
/// The same with a resolver of its own.
HL_API std::shared_ptr<const Layer> openLayer(const std::string& path);

}  // namespace hl::korvel_sdk::usd
