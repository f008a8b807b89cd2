#pragma once

// Archives built byte by byte, so that a test controls every entry name and byte.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvel_test {

/// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320, as zip entries and PNG chunks use it),
/// bit by bit.
inline uint32_t crc32(const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

/// A zip of stored (uncompressed) entries with exactly the names given, whatever they hold.
inline std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::string out, central;
    for (const auto& [name, data] : entries) {
        const uint32_t offset = uint32_t(out.size());
        const uint32_t c = crc32(data), n = uint32_t(data.size());
        // Version 2.0, no flags, stored, time 0, date 1980-01-01, sizes, name, no extra field.
        const std::string common = le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(c) +
                                   le32(n) + le32(n) + le16(uint32_t(name.size())) + le16(0);
        out += le32(0x04034b50) + common + name + data;
        central += le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) +
                   le32(offset) + name;
    }
    const uint32_t cdOffset = uint32_t(out.size());
    out += central;
    out += le32(0x06054b50) + le16(0) + le16(0) + le16(uint32_t(entries.size())) +
           le16(uint32_t(entries.size())) + le32(uint32_t(central.size())) + le32(cdOffset) +
           le16(0);
    return out;
}

}  // namespace korvel_test
