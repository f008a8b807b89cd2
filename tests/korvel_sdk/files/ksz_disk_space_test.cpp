// Ksz reads on a disk with little room: an archive that fits is read, one that does not is
// refused by its size before anything is written, and one whose writes fail part way (here the
// disk runs out of files) fails whole and leaves the archive's folder as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../small_filesystem.h"
#include "../test_zip.h"
#include "files_test_util.h"
#include "hl/zip.h"

namespace {

using korvel_test::fileBytes;
using korvel_test::LogCapture;
using korvel_test::SmallFilesystem;
using korvel_test::storedZip;

std::vector<std::string> errorLines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& [type, text] : log.lines)
        if (type == hl::LogType::Error) out.push_back(text);
    return out;
}

// Everything below `top` but the filler, as relative paths, sorted.
std::vector<std::string> tree(const std::string& top) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
        const std::string name = std::filesystem::relative(e.path(), top).string();
        if (name != ".filler") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A scene and `count` resources of `size` random bytes each (stored: the archive is as large
// as what it expands to).
std::string archiveOf(int count, size_t size) {
    std::mt19937 random(11);
    std::vector<std::pair<std::string, std::string>> entries = {{"scene.ksx", "NEW SCENE"}};
    char name[32];
    for (int k = 0; k < count; ++k) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = char(random());
        std::snprintf(name, sizeof name, "res/f%04d.txt", k);
        entries.emplace_back(name, bytes);
    }
    return storedZip(entries);
}

TEST(KszOnASmallDisk, AnArchiveIsReadWhenItFitsAndRefusedByNameWhenItDoesNot) {
    const std::string archive = archiveOf(40, 100000);  // 4 MB
    for (const size_t freeBytes : {size_t(6) << 20, size_t(3) << 20}) {
        SmallFilesystem fs(16 << 20);
        KORVEL_REQUIRE_SMALL_FS(fs);
        ASSERT_TRUE(korvel_test::putFile(fs / "scene.ksz", archive));
        fs.fill(freeBytes);
        LogCapture log;
        const bool read = hl::fs::readKsz(hl::String((fs / "scene.ksz").c_str()), nullptr);
        const std::vector<std::string> errors = errorLines(log);
        if (freeBytes > archive.size()) {
            EXPECT_TRUE(read) << ::testing::PrintToString(errors);
            EXPECT_EQ(fileBytes(fs / "scene.ksx"), "NEW SCENE");
            EXPECT_EQ(std::filesystem::file_size(fs / "res/f0039.txt"), 100000u);
            EXPECT_EQ(tree(fs.path()).size(), 43u) << "the scene, res and its 40 files";
            continue;
        }
        EXPECT_FALSE(read);
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        // The line names the disk, what the archive needs there (its bytes in whole blocks) and
        // what it has free.
        const size_t at = errors[0].find("it needs ");
        ASSERT_NE(at, std::string::npos) << errors[0];
        const unsigned long long needed = std::stoull(errors[0].substr(at + 9));
        EXPECT_GE(needed, 40u * 100000u + 9u) << errors[0];
        EXPECT_LT(needed, 40u * 110000u) << errors[0];
        EXPECT_NE(errors[0].find("on the disk at " + fs.path() + " "), std::string::npos)
            << errors[0];
        EXPECT_NE(errors[0].find("bytes free"), std::string::npos) << errors[0];
        EXPECT_EQ(tree(fs.path()), std::vector<std::string>{"scene.ksz"});
    }
}

TEST(KszOnASmallDisk, AReadThatFillsTheDiskPartWayFailsAndLeavesTheFolderAsItWas) {
    // Room for the bytes, not for the files: the writes fail part way through the entries.
    SmallFilesystem fs(32 << 20, 64);
    KORVEL_REQUIRE_SMALL_FS(fs);
    ASSERT_TRUE(korvel_test::putFile(fs / "scene.ksz", archiveOf(200, 10)));
    ASSERT_TRUE(korvel_test::putFile(fs / "scene.ksx", "OLD SCENE"));
    std::filesystem::create_directory(fs / "res");
    ASSERT_TRUE(korvel_test::putFile(fs / "res/f0000.txt", "OLD"));
    const std::vector<std::string> before = tree(fs.path());

    LogCapture log;
    EXPECT_FALSE(hl::fs::readKsz(hl::String((fs / "scene.ksz").c_str()), nullptr));
    const std::vector<std::string> errors = errorLines(log);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("No space left on device"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("on the disk at " + fs.path() + ","), std::string::npos) << errors[0];
    EXPECT_EQ(fileBytes(fs / "scene.ksx"), "OLD SCENE");
    EXPECT_EQ(fileBytes(fs / "res/f0000.txt"), "OLD");
    EXPECT_EQ(tree(fs.path()), before);
}

}  // namespace
