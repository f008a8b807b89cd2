#include "hl/compress.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using Bytes = hl::ds::Vector<unsigned char>;

Bytes bytesOf(const std::string& s) {
    Bytes v;
    for (char c : s) v.push_back(static_cast<unsigned char>(c));
    return v;
}

std::string textOf(const Bytes& v) {
    return std::string(reinterpret_cast<const char*>(v.cdata()), v.size());
}

// Mixed data that compresses somewhat, but not to nothing.
Bytes sample(size_t n) {
    Bytes v;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v.push_back(static_cast<unsigned char>(i % 7 == 0 ? (x >> 16) : 'a' + i % 5));
    }
    return v;
}

// A text block as the file and text formats write it.
std::string block(const Bytes& data) {
    const Bytes hex = hl::compress(data, true);
    return "." + std::to_string(1) + "." + std::to_string(data.size()) + "." +
           std::to_string(hex.size()) + "." + textOf(hex);
}

TEST(Hex, EncodesLowerAndDecodesEitherCase) {
    EXPECT_EQ(textOf(hl::encodeHex(bytesOf(std::string("\x00\xAB\xFF", 3)))), "00abff");
    EXPECT_EQ(textOf(hl::decodeHex(bytesOf("00ABff"))), std::string("\x00\xAB\xFF", 3));
    EXPECT_EQ(textOf(hl::decodeHex(bytesOf("abc"))), "\xAB");  // last odd digit ignored
    EXPECT_EQ(textOf(hl::decodeHex(bytesOf("zz"))), std::string(1, '\0'));
    EXPECT_TRUE(hl::decodeHex(Bytes()).empty());
    EXPECT_TRUE(hl::encodeHex(Bytes()).empty());
}

TEST(Compress, RoundTripsRawAndHex) {
    const Bytes data = sample(5000);
    const Bytes packed = hl::compress(data, false);
    ASSERT_FALSE(packed.empty());
    EXPECT_LT(packed.size(), data.size());
    EXPECT_EQ(packed.capacity(), packed.size());  // cut to zlib's length
    EXPECT_EQ(packed[0], 0x78);                   // a bare zlib stream, no header of our own
    EXPECT_EQ(textOf(hl::decompress(packed, false, data.size())), textOf(data));

    const Bytes hex = hl::compress(data, true);
    ASSERT_EQ(hex.size(), 2 * packed.size());
    for (unsigned char c : hex) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << c;
    EXPECT_EQ(textOf(hl::decompress(hex, true, data.size())), textOf(data));
}

TEST(Compress, RefusesAnythingButZlib) {
    EXPECT_TRUE(hl::compress(sample(10), false, hl::Compression::None).empty());
    EXPECT_TRUE(hl::compress(sample(10), true, static_cast<hl::Compression>(2)).empty());
}

TEST(Decompress, GrowsWithoutAKnownLength) {
    const Bytes zeros(4 << 20, true, 0);  // about a thousand times its compressed size
    const Bytes packed = hl::compress(zeros, false);
    ASSERT_LT(packed.size() * 500, zeros.size());
    const Bytes out = hl::decompress(packed, false, 0);
    ASSERT_EQ(out.size(), zeros.size());
    EXPECT_EQ(out.capacity(), out.size());
    EXPECT_EQ(std::memcmp(out.cdata(), zeros.cdata(), out.size()), 0);
    // A length hint that is too small is only where the output starts.
    EXPECT_EQ(hl::decompress(packed, false, 10).size(), zeros.size());
}

TEST(Decompress, DamagedStreamsGiveNothing) {
    const Bytes data = sample(3000);
    const Bytes packed = hl::compress(data, false);

    Bytes truncated(packed);
    truncated.resize(packed.size() / 2, false, 0);
    EXPECT_TRUE(hl::decompress(truncated, false, data.size()).empty());
    EXPECT_TRUE(hl::decompress(truncated, false, 0).empty());

    Bytes corrupt(packed);
    corrupt[packed.size() / 2] ^= 0x5A;
    corrupt[packed.size() - 2] ^= 0x01;  // and the checksum, so nothing passes by chance
    EXPECT_TRUE(hl::decompress(corrupt, false, data.size()).empty());

    EXPECT_TRUE(hl::decompress(bytesOf("not a zlib stream"), false, 0).empty());
    EXPECT_TRUE(hl::decompress(Bytes(), false, 0).empty());
    // Lengths at or beyond 2^32 - 1 are refused outright.
    EXPECT_TRUE(hl::decompress(packed, false, 0xFFFFFFFFull).empty());
}

TEST(Decompress, HugeLengthHintAllocatesNoMoreThanTheDataCanHold) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    const Bytes data = sample(1000);
    const Bytes packed = hl::compress(data, false);
    // Run in a child whose address space cannot hold the 3 GB the hint asks for.
    EXPECT_EXIT(
        {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            std::ifstream statm("/proc/self/statm");
            unsigned long long pages = 0;
            statm >> pages;
            limit.rlim_cur =
                pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) + (512ull << 20);
            setrlimit(RLIMIT_AS, &limit);
            const Bytes good = hl::decompress(packed, false, 3000000000ull);
            Bytes damaged(packed);
            damaged[5] ^= 0xFF;
            const Bytes bad = hl::decompress(damaged, false, 3000000000ull);
            _exit(good.size() == data.size() && bad.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TextBlock, RoundTripAndLengthChecks) {
    const Bytes data = bytesOf("abc");
    const std::string text = block(data);
    hl::String error("stale");
    EXPECT_EQ(textOf(hl::decompress(hl::String(text.c_str()), error, 3)), "abc");
    EXPECT_TRUE(error.isEmpty());
    // Anything before the first dot is ignored.
    EXPECT_EQ(textOf(hl::decompress(hl::String(("prefix" + text).c_str()), error, 0)), "abc");
    EXPECT_TRUE(error.isEmpty());

    EXPECT_TRUE(hl::decompress(hl::String(text.c_str()), error, 4).empty());
    EXPECT_STREQ(error.buf(), "decompressed length mismatch, expected 4, found 3");

    // The header claims 5 bytes but the payload inflates to 3.
    const Bytes hex = hl::compress(data, true);
    const std::string lying = ".1.5." + std::to_string(hex.size()) + "." + textOf(hex);
    EXPECT_TRUE(hl::decompress(hl::String(lying.c_str()), error, 0).empty());
    EXPECT_STREQ(error.buf(), "decompressed length mismatch, expected 5, found 3");
}

TEST(TextBlock, InvalidHeadersAndPayloads) {
    const Bytes hex = hl::compress(bytesOf("abc"), true);
    const std::string payload = textOf(hex);
    const std::string h = std::to_string(hex.size());
    const std::string cases[] = {
        ".2.3." + h + "." + payload,                                // zlib is the only compression
        ".0.3." + h + "." + payload,                                // no such compression
        ".7.3." + h + "." + payload,                                //
        ".1.3." + payload,                                          // three dots only
        ".1.x." + h + "." + payload,                                // unreadable length
        "..3." + h + "." + payload,                                 // missing compression
        ".1.3." + std::to_string(hex.size() + 10) + "." + payload,  // payload runs past the end
    };
    for (const std::string& text : cases) {
        hl::String error;
        EXPECT_TRUE(hl::decompress(text.c_str(), text.size(), error, 0).empty()) << text;
        EXPECT_STREQ(error.buf(), "invalid compressed byte array") << text;
    }
    hl::String error;
    EXPECT_TRUE(hl::decompress(nullptr, 5, error, 0).empty());
    EXPECT_STREQ(error.buf(), "invalid compressed byte array");

    // A damaged payload inflates to nothing, which the length check reports.
    std::string damaged = ".1.3." + h + "." + payload;
    damaged[damaged.size() - 6] = damaged[damaged.size() - 6] == '0' ? '1' : '0';
    EXPECT_TRUE(hl::decompress(damaged.c_str(), damaged.size(), error, 0).empty());
    EXPECT_STREQ(error.buf(), "decompressed length mismatch, expected 3, found 0");
}

}  // namespace
