// The seed files of the fuzz targets go through the same harnesses as the fuzzers and are read
// as the valid files they are, so that a format change cannot leave the fuzzers starting from
// inputs the readers refuse at once.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../fuzz/knd_reader_fuzz.h"
#include "../../../fuzz/scene_formats_fuzz.h"
#include "../../../fuzz/zip_extract_fuzz.h"
#include "formats_fixture.h"

namespace korvel_formats_test {
namespace {

/// The seeds of a target: the valid files, or those named "escape_..." (archives whose entries
/// try to leave their folder).
std::vector<std::vector<uint8_t>> seeds(const char* target, bool escaping = false) {
    const std::filesystem::path dir =
        std::filesystem::path(KORVEL_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / target;
    std::vector<std::vector<uint8_t>> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if ((entry.path().filename().string().rfind("escape_", 0) == 0) != escaping) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

TEST(FuzzSeeds, EverySeedIsAValidFile) {
    FormatsLog log;
    struct Target {
        const char* name;
        bool (*accepts)(const std::vector<uint8_t>&);
    } targets[] = {
        {"ksx_reader_fuzz", [](const auto& b) { return korvel_fuzz::readKsx(b.data(), b.size()); }},
        {"ksa_parser_fuzz", [](const auto& b) { return korvel_fuzz::parseKsa(b.data(), b.size()); }},
        {"ksi_header_fuzz", [](const auto& b) { return korvel_fuzz::readKsi(b.data(), b.size()); }},
        {"knd_reader_fuzz",
         [](const auto& b) { return korvel_fuzz::parseKndDoc(b.data(), b.size()); }},
        {"zip_extract_fuzz",
         [](const auto& b) {
             const korvel_fuzz::ZipResult r = korvel_fuzz::extractZip(b.data(), b.size());
             return r.extracted > 0 && r.outside.empty();
         }},
    };
    std::vector<std::string> refused;
    for (const Target& t : targets) {
        const auto files = seeds(t.name);
        if (files.empty()) refused.push_back(std::string(t.name) + ": no seeds");
        for (const auto& bytes : files)
            if (!t.accepts(bytes)) refused.push_back(t.name);
    }
    const std::string text = log.text();
    EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused) << "\n" << text;
}

TEST(FuzzSeeds, EscapingArchivesWriteNothingOutsideTheirFolder) {
    FormatsLog log;
    const auto files = seeds("zip_extract_fuzz", true);
    std::vector<std::string> outside;
    for (const auto& bytes : files)
        outside.push_back(korvel_fuzz::extractZip(bytes.data(), bytes.size()).outside);
    const std::string text = log.text();
    EXPECT_EQ(files.size(), 6u);
    EXPECT_EQ(outside, std::vector<std::string>(files.size())) << text;
}

}  // namespace
}  // namespace korvel_formats_test
