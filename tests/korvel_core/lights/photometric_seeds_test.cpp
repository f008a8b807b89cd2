// The seed files of the IES and EULUMDAT fuzz targets go through the fuzzers' harness and load
// as the valid profiles they are, so that the fuzzers never start from inputs refused at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../fuzz/photometric_fuzz.h"

namespace hl::korvel {
namespace {

TEST(PhotometricFuzzSeeds, EverySeedLoads) {
    for (const char* target : {"ies_reader_fuzz", "ldt_reader_fuzz"}) {
        const std::filesystem::path dir =
            std::filesystem::path(KORVEL_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / target;
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_TRUE(korvel_fuzz::loadPhotometric(bytes.data(), bytes.size(),
                                                     entry.path().extension().string()))
                << entry.path();
            ++count;
        }
        EXPECT_GT(count, 0u) << target;
    }
}

}  // namespace
}  // namespace hl::korvel
