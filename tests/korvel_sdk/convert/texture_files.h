#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvel_test {

/// A 1 x 1 grey PNG; the bytes differ by `shade` so that two images are not the same file.
inline std::string tinyPng(unsigned char shade) {
    // Signature, IHDR (1 x 1, 8-bit grey), IDAT (stored deflate block of one row), IEND.
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const char* type, const std::string& data) {
        const std::string body = std::string(type, 4) + data;
        return be32(uint32_t(data.size())) + body + be32(crc(body));
    };
    const std::string ihdr = be32(1) + be32(1) + std::string{8, 0, 0, 0, 0};
    // zlib header, one final stored block of 2 bytes (filter 0, pixel), Adler-32.
    const uint32_t a = (1u + shade) % 65521u, b = (1u + (1u + shade)) % 65521u;
    const std::string idat =
        std::string{0x78, 0x01, 0x01, 0x02, 0x00, char(0xFD), char(0xFF), 0, char(shade)} +
        be32((b << 16) | a);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

/// A zip archive of stored (uncompressed) entries, names taken as given.
inline void writeStoredZip(const std::filesystem::path& path,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::string out, central;
    for (const auto& [name, data] : entries) {
        const uint32_t offset = uint32_t(out.size());
        const uint32_t c = crc(data), n = uint32_t(data.size());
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
    writeFile(path, out);
}

}  // namespace korvel_test
