/*
 * Feeds damaged block headers, then one sound block, to the fuzz target's readBlocks and checks
 * the result it returns. Every damaged input must give ok false, a non-empty error and size 0. The
 * sound block at the end shows that the reader does not simply refuse everything.
 */
#include "../../../fuzz/block_reader_fuzz.h"

#include <gtest/gtest.h>

#include <string>

#include "hl/compress.h"

namespace {

std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

korvel_fuzz::BlockResult feed(const std::string& s) {
    return korvel_fuzz::readBlocks(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Damaged headers end in a failed read with its text, never in a crash or a huge allocation.
TEST(BlockReaderFuzz, TruncatedAndOversizedHeaders) {
    // The header is 1+1+1+8+1+8+1 = 21 bytes and promises 1000 payload bytes that never follow, so
    // even the uncut string has to fail.
    const std::string full = ".1." + le64(8) + "." + le64(1000) + ".";
    std::vector<std::string> inputs;
    for (size_t n = 0; n <= full.size(); ++n) inputs.push_back(full.substr(0, n));
    inputs.push_back(".1." + le64(~0ull) + "." + le64(~0ull) + ".");
    // The payload matches its stored length of 2, leaving the impossible uncompressed length as
    // the reason to fail.
    inputs.push_back(".1." + le64(~0ull >> 1) + "." + le64(2) + ".xy");
    inputs.push_back(".1." + le64(4000000000ull) + "." + le64(16) + "." + std::string(16, 'x'));
    // Decimal lengths exercise the text form, here with more digits than 64 bits can hold.
    inputs.push_back(".1.99999999999999999999999999999999999.5.");
    inputs.push_back(".1.4000000000.8.0123abcd");
    inputs.push_back(std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8));
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in.size());
        korvel_fuzz::BlockResult r = feed(in);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.size, 0u);
    }

    // The same reader accepts a sound block.
    hl::ds::Vector<unsigned char> packed =
        hl::compress("abcdefgh", 8, false, hl::Compression::Zlib);
    korvel_fuzz::BlockResult good = feed(".1." + le64(8) + "." + le64(packed.size()) + "." +
                                         std::string(packed.begin(), packed.end()));
    EXPECT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.size, 8u);
}

}  // namespace
