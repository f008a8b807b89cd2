#pragma once

// A ".usdz" package read in place through the zip layer: its entry names and the bytes of one
// entry at a time, never extracted to disk.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hl/export.h"

namespace hl::korvel_sdk::usd {

class HL_API UsdzPackage {
public:
    /// Opens the package at path; null with *error set when it is not a readable zip.
    static std::unique_ptr<UsdzPackage> open(const std::string& path, std::string* error);
    ~UsdzPackage();
    UsdzPackage(const UsdzPackage&) = delete;
    UsdzPackage& operator=(const UsdzPackage&) = delete;

    const std::string& path() const { return path_; }
    /// Entry names in archive order, folders left out.
    const std::vector<std::string>& entries() const { return entries_; }
    bool contains(std::string_view entry) const;
    /// The first ".usd", ".usda" or ".usdc" entry (ignoring case); empty when there is none.
    std::string rootLayerEntry() const;
    /// The bytes of an entry. Its stated size is checked against the archive before anything is
    /// allocated; false with *error set when the entry is missing, implausible or damaged.
    bool read(std::string_view entry, std::string* bytes, std::string* error);

private:
    UsdzPackage() = default;
    struct Archive;
    std::unique_ptr<Archive> archive_;
    std::string path_;
    unsigned long long archiveSize_ = 0;
    std::vector<std::string> entries_;
    std::vector<unsigned> indices_;
};

/// True when name ends with ext (".usdz", ...), ignoring case.
HL_API bool hasExtension(std::string_view name, std::string_view ext);

}  // namespace hl::korvel_sdk::usd
