#pragma once

// Feeds arbitrary bytes to the USD text reader. Shared by the libFuzzer target and the unit test
// that replays truncated and oversized inputs.

#include <cstdint>
#include <string>
#include <string_view>

#include "korvel_sdk/usd/usda_reader.h"

namespace korvel_fuzz {

/// The text reader on the bytes, with no asset resolution; true when a layer came out.
inline bool readUsda(const uint8_t* data, size_t size) {
    std::string error;
    auto layer = hl::korvel_sdk::usd::readUsdaText(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.usda", nullptr, &error);
    return layer != nullptr;
}

}  // namespace korvel_fuzz
