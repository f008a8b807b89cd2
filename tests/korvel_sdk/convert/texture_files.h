#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../test_files.h"
#include "../test_zip.h"

namespace korvel_test {

/// A 1 x 1 grey PNG; the bytes differ by `shade` so that two images are not the same file.
inline std::string tinyPng(unsigned char shade) {
    // Signature, IHDR (1 x 1, 8-bit grey), IDAT (stored deflate block of one row), IEND.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const char* type, const std::string& data) {
        const std::string body = std::string(type, 4) + data;
        return be32(uint32_t(data.size())) + body + be32(crc32(body));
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

/// A fresh folder of texture maps, removed afterwards.
struct TextureFolder {
    TempDir dir{"maps"};
    const std::filesystem::path& root = dir.path;

    std::string add(const std::string& name, unsigned char shade = 128) {
        EXPECT_TRUE(writeFile(root / name, tinyPng(shade))) << name;
        return path(name);
    }
    std::string path(const std::string& name) const { return (root / name).string(); }
};

/// A zip archive of stored (uncompressed) entries, names taken as given.
inline void writeStoredZip(const std::filesystem::path& path,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
    EXPECT_TRUE(writeFile(path, storedZip(entries))) << path;
}

}  // namespace korvel_test
