#pragma once

// Archives built byte by byte, so that a test controls every entry name and byte.

#include <zlib.h>

#include <algorithm>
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

/// The local entries followed by their central directory and its end record.
inline std::string withCentralDirectory(std::string out, const std::string& central,
                                        size_t count) {
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    const uint32_t cdOffset = uint32_t(out.size());
    out += central;
    out += le32(0x06054b50) + le16(0) + le16(0) + le16(uint32_t(count)) + le16(uint32_t(count)) +
           le32(uint32_t(central.size())) + le32(cdOffset) + le16(0);
    return out;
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
    return withCentralDirectory(out, central, entries.size());
}

/// One deflated entry of `size` bytes of `fill`, whose headers state `statedSize` (a header may
/// lie). Made in pieces, so that a gigabyte of data never sits in memory.
struct DeflatedEntry {
    std::string name;
    uint64_t size = 0;
    uint64_t statedSize = 0;
    char fill = 0;
};

/// A zip of deflated entries (sizes below 4 GiB).
inline std::string deflatedZip(const std::vector<DeflatedEntry>& entries) {
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::string out, central;
    for (const DeflatedEntry& e : entries) {
        const std::string piece(1 << 20, e.fill);
        std::string data;
        uLong crc = ::crc32(0, nullptr, 0);
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string buffer(1 << 16, '\0');
        for (uint64_t done = 0;;) {
            const uint64_t n = std::min<uint64_t>(piece.size(), e.size - done);
            crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), uInt(n));
            done += n;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            z.avail_in = uInt(n);
            const int flush = done == e.size ? Z_FINISH : Z_NO_FLUSH;
            int rc = Z_OK;
            do {
                z.next_out = reinterpret_cast<Bytef*>(buffer.data());
                z.avail_out = uInt(buffer.size());
                rc = deflate(&z, flush);
                data.append(buffer.data(), buffer.size() - z.avail_out);
            } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
            if (flush == Z_FINISH) break;
        }
        deflateEnd(&z);
        const uint32_t offset = uint32_t(out.size());
        // Version 2.0, no flags, deflated, time 0, date 1980-01-01, sizes, name, no extra field.
        const std::string common = le16(20) + le16(0) + le16(8) + le16(0) + le16(0x21) +
                                   le32(uint32_t(crc)) + le32(uint32_t(data.size())) +
                                   le32(uint32_t(e.statedSize)) + le16(uint32_t(e.name.size())) +
                                   le16(0);
        out += le32(0x04034b50) + common + e.name + data;
        central += le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) +
                   le32(offset) + e.name;
    }
    return withCentralDirectory(out, central, entries.size());
}

}  // namespace korvel_test
