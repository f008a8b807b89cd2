// Replays truncated and oversized inputs through the text and crate readers' fuzz harnesses: each
// either reads or fails with its error, never crashes, hangs or overflows the stack.

#include <gtest/gtest.h>

#include <string>

#include "../../../fuzz/usda_reader_fuzz.h"
#include "../../../fuzz/usdc_reader_fuzz.h"
#include "../test_files.h"

namespace {

bool read(const std::string& text) {
    return korvel_fuzz::readUsda(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

TEST(UsdaFuzzReplay, TruncatedFixturesFailCleanly) {
    for (const char* name : {"values.usda", "structure.usda"}) {
        const std::string text =
            korvel_test::readFile(std::string(KORVEL_TEST_DATA_DIR) + "/usd/layers/" + name);
        ASSERT_FALSE(text.empty()) << name;
        ASSERT_TRUE(read(text)) << name;
        // Prefixes that end inside a prim can never form a complete layer.
        const size_t firstPrim = text.find("\ndef ");
        int failures = 0;
        for (size_t n = 0; n < text.size(); ++n) {
            const bool ok = read(text.substr(0, n));
            if (n > firstPrim && n + 2 < text.size()) failures += !ok;
        }
        EXPECT_GT(failures, 0) << name;
    }
}

TEST(UsdaFuzzReplay, OversizedInputsFailOrReadCleanly) {
    const std::string header = "#usda 1.0\n";
    struct Case {
        const char* what;
        std::string text;
        bool reads;
    };
    const std::string manyNumbers = [] {
        std::string t = "#usda 1.0\ndef \"A\" {\n  float[] f = [";
        for (int i = 0; i < 200000; ++i) t += "1.5, ";
        return t + "]\n}\n";
    }();
    const Case cases[] = {
        {"unclosed array", manyNumbers.substr(0, manyNumbers.size() - 6), false},
        {"long array", manyNumbers, true},
        {"long string", header + "def \"A\" {\n  string s = \"" + std::string(1 << 22, 'x') + "\"\n}\n",
         true},
        {"deep tuples", header + "def \"A\" (\n  x = " + std::string(100000, '[') + "\n) {}\n",
         false},
        {"deep variants", [] {
             std::string t = "#usda 1.0\ndef \"A\" {\n";
             for (int i = 0; i < 5000; ++i) t += "variantSet \"s\" = { \"v\" {\n";
             return t;
         }(), false},
        {"unterminated comment", header + "/* " + std::string(1 << 20, '*'), false},
        {"long number", header + "def \"A\" {\n  double d = 1" + std::string(100000, '0') + "\n}\n",
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.reads) << c.what;
}

namespace {

bool readCrate(const std::string& bytes, std::string* error) {
    return korvel_fuzz::readUsdc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 error);
}

bool isInvalidLine(const std::string& error) {
    const std::string head = "Invalid USD crate file 'fuzz.usdc': ";
    const size_t at = error.rfind(" at byte ");
    // The offset as the file holds it, which may be negative.
    const size_t digits = at + 9 + (at + 9 < error.size() && error[at + 9] == '-');
    return error.rfind(head, 0) == 0 && at != std::string::npos && error.back() == '.' &&
           error.find_first_not_of("0123456789", digits) == error.size() - 1;
}

}  // namespace

// Every prefix of a crate file, and the file with each byte in turn made 0xff: each reads or
// gives the one invalid-file line; none crashes, hangs or runs out of memory.
TEST(UsdcFuzzReplay, TruncatedAndFlippedCratesFailCleanly) {
    for (const char* name : {"format/value_types.usdc", "format/timesamples.usdc",
                             "writers/testHasDefiningSpecifier.usdc"}) {
        SCOPED_TRACE(name);
        const std::string bytes =
            korvel_test::readFile(std::string(KORVEL_TEST_DATA_DIR) + "/usd_crate/" + name);
        std::string error;
        ASSERT_TRUE(readCrate(bytes, &error)) << error;
        for (size_t n = 0; n < bytes.size(); ++n) {
            // The table of contents is at the end: no prefix holds a whole file.
            ASSERT_FALSE(readCrate(bytes.substr(0, n), &error)) << n;
            ASSERT_TRUE(isInvalidLine(error)) << n << ": " << error;
        }
        int failures = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::string flipped = bytes;
            flipped[i] = char(0xff);
            if (readCrate(flipped, &error)) continue;
            ++failures;
            // The version bytes name a newer version instead.
            if (i != 8 && i != 9) {
                ASSERT_TRUE(isInvalidLine(error)) << i << ": " << error;
            }
        }
        EXPECT_GT(failures, 0);
    }
}
