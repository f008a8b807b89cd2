#pragma once

// Feeds arbitrary bytes to the USD crate (binary) reader. Shared by the libFuzzer target and the
// unit test that replays damaged crate files.

#include <cstdint>
#include <string>
#include <string_view>

#include "korvel_sdk/usd/usdc_reader.h"

namespace korvel_fuzz {

/// The crate reader on the bytes, with no asset resolution; true when a layer came out, else
/// *error (when given) holds the reader's line.
inline bool readUsdc(const uint8_t* data, size_t size, std::string* error = nullptr) {
    std::string message;
    auto layer = hl::korvel_sdk::usd::readUsdcCrate(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.usdc", nullptr,
        &message);
    if (error) *error = message;
    return layer != nullptr;
}

}  // namespace korvel_fuzz
