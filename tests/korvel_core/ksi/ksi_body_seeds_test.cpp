// The seed files of the ksi body fuzz target go through the fuzzer's harness and load, so that
// the fuzzer never starts from inputs refused at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../../fuzz/ksi_body_fuzz.h"

namespace hl::korvel {
namespace {

TEST(KsiBodyFuzzSeeds, EverySeedLoads) {
    const std::filesystem::path dir = std::filesystem::path(KORVEL_TEST_DATA_DIR) / ".." / ".." /
                                      "fuzz" / "corpus" / "ksi_body_fuzz";
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(korvel_fuzz::loadKsiBody(bytes.data(), bytes.size())) << entry.path();
        ++count;
    }
    EXPECT_GE(count, 3u);
}

}  // namespace
}  // namespace hl::korvel
