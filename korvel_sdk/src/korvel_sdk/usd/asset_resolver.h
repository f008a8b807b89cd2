#pragma once

// Asset paths resolved against the layer that authored them: "./", "../" and bare relative paths
// against the layer's folder (or its folder inside a package), absolute paths as they are. The
// result is the file's absolute path, "archive.usdz[inner/path]" for a package entry, or empty
// when nothing is there.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hl/export.h"

namespace hl::korvel_sdk::usd {

class UsdzPackage;

/// Lexical normalisation of a '/' path: "." elements go, ".." removes the element before it.
/// False when ".." climbs above the start of a relative path.
HL_API bool normalizeSlashPath(std::string_view path, std::string* out);

/// Splits "archive.usdz[inner/path]" into its archive and inner path; false for other texts.
HL_API bool splitPackagePath(std::string_view identifier, std::string* archive,
                             std::string* inner);

/// Resolves asset paths; keeps the packages it looked into open for later lookups. Not shared
/// between threads.
class HL_API AssetResolver {
public:
    AssetResolver();
    ~AssetResolver();
    AssetResolver(const AssetResolver&) = delete;
    AssetResolver& operator=(const AssetResolver&) = delete;

    /// The resolved text of authored, written in the layer named layerIdentifier (an absolute
    /// file path or "archive.usdz[inner/layer.usda]").
    std::string resolve(std::string_view authored, std::string_view layerIdentifier);

    /// The package at an absolute path, opened once; null when it cannot be opened.
    UsdzPackage* package(const std::string& archivePath);

private:
    std::map<std::string, std::unique_ptr<UsdzPackage>> packages_;
};

}  // namespace hl::korvel_sdk::usd
