#include "hl/zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../test_zip.h"
#include "files_test_util.h"

namespace {

using korvel_test::LogCapture;
using korvel_test::readFile;
using korvel_test::storedZip;
using korvel_test::TempDir;
using korvel_test::writeFile;

std::string str(const hl::String& s) { return std::string(s.buf(), s.len()); }
hl::String hs(const std::string& s) { return hl::String(s.c_str()); }

std::vector<std::string> entryNames(const std::string& archive) {
    std::vector<std::string> names;
    hl_mz_zip_archive zip;
    hl_mz_zip_zero_struct(&zip);
    if (!hl_mz_zip_reader_init_file(&zip, archive.c_str(), 0)) return names;
    for (hl_mz_uint i = 0; i < hl_mz_zip_reader_get_num_files(&zip); ++i) {
        char name[256];
        hl_mz_zip_reader_get_filename(&zip, i, name, sizeof(name));
        names.push_back(name);
    }
    hl_mz_zip_reader_end(&zip);
    return names;
}

TEST(Ksz, WrittenAndReadBack) {
    TempDir dir("ksz");
    LogCapture log;
    writeFile(dir / "tmp/scene.ksx", "SCENE");
    writeFile(dir / "a/wood.png", "WOOD1");
    writeFile(dir / "b/wood.png", "WOOD2");
    writeFile(dir / "tmp/Scene.png", "PNG");
    std::filesystem::create_directories(dir.path / "out");
    const std::string archive = dir / "out/scene.ksz";

    hl::StringVector files;
    for (const char* f : {"tmp/scene.ksx", "a/wood.png", "b/wood.png", "tmp/Scene.png", "none.png"})
        files.push_back(hs(dir / f));
    std::vector<std::pair<std::string, double>> reports;
    auto record = [&reports](hl::fs::KszProgress p) {
        reports.emplace_back(str(p.message), p.progress);
    };
    ASSERT_TRUE(hl::fs::writeKsz(hs(archive), files, record));
    const std::vector<std::pair<std::string, double>> written = {
        {"Zipping scene.ksx", 0.0}, {"scene.ksx", 0.0},        {"Zipping wood.png", 0.2},
        {"res\\wood.png", 0.2},     {"Zipping wood.png", 0.4}, {"res\\wood.png", 0.4},
        {"Zipping Scene.png", 0.6}, {"res\\Scene.png", 0.6},
    };
    EXPECT_EQ(reports, written);
    EXPECT_TRUE(log.has(hl::LogType::Error,
                        "Cannot add non-existent file to archive: " + (dir / "none.png")));
    EXPECT_FALSE(std::filesystem::exists(archive + ".part"));

    // A repeated resource name replaces the earlier entry in its place; a resource sharing the
    // archive's stem still goes under res, only the scene is at the top level.
    const std::vector<std::string> names = {"scene.ksx", "res\\wood.png", "res\\Scene.png"};
    EXPECT_EQ(entryNames(archive), names);

    reports.clear();
    ASSERT_TRUE(hl::fs::readKsz(hs(archive), record));
    const std::vector<std::pair<std::string, double>> read = {
        {"Unzipping scene.ksx", 0.0},
        {"Unzipping res\\wood.png", 1.0 / 3},
        {"Unzipping res\\Scene.png", 2.0 / 3},
    };
    EXPECT_EQ(reports, read);
    EXPECT_EQ(readFile(dir / "out/scene.ksx"), "SCENE");
    EXPECT_EQ(readFile(dir / "out/res/wood.png"), "WOOD2");
    EXPECT_EQ(readFile(dir / "out/res/Scene.png"), "PNG");
    EXPECT_FALSE(std::filesystem::exists(dir / "out/Scene.png"));

    // Reading again replaces what was extracted before, the scene beside the archive too.
    writeFile(dir / "out/scene.ksx", "STALE");
    writeFile(dir / "out/res/wood.png", "OLD RESOURCE");
    EXPECT_TRUE(hl::fs::readKsz(hs(archive), nullptr));
    EXPECT_EQ(readFile(dir / "out/scene.ksx"), "SCENE");
    EXPECT_EQ(readFile(dir / "out/res/wood.png"), "WOOD2");
}

TEST(Zip, EntriesOutsideTheOutputFolderAreRefused) {
    TempDir dir("zipslip");
    LogCapture log;
    const std::string archive = dir / "in/pack.zip";
    // An absolute entry naming a place this test owns (a fixed name under /tmp would be shared
    // with every other run on the machine).
    const std::string absolute = dir / "abs_evil.txt";
    writeFile(archive, storedZip({{"../evil.txt", "E1"},
                                  {absolute, "E2"},
                                  {"sub\\..\\..\\evil3.txt", "E3"},
                                  {"ok/fine.txt", "fine"},
                                  {"model.ksx", "scene"},
                                  {"res/model.ksx", "nested"}}));
    hl::StringVector got = hl::fs::readZip(hs(archive), hs(dir / "out"), nullptr);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(str(got[0]), dir / "out/ok/fine.txt");
    EXPECT_EQ(readFile(dir / "out/ok/fine.txt"), "fine");
    // The top-level scene goes beside the archive under its name.
    EXPECT_EQ(str(got[1]), dir / "in/pack.ksx");
    EXPECT_EQ(readFile(dir / "in/pack.ksx"), "scene");
    EXPECT_EQ(readFile(dir / "out/res/model.ksx"), "nested");
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "in/evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(absolute));
    EXPECT_FALSE(std::filesystem::exists(dir / "evil3.txt"));
    EXPECT_TRUE(log.has(hl::LogType::Error,
                        "Refused archive entry outside the output folder: ../evil.txt"));
}

TEST(Zip, FailedWriteLeavesTheOldArchive) {
    TempDir dir("zipfail");
    LogCapture log;
    const std::string archive = dir / "a.zip";
    writeFile(archive, "OLD ARCHIVE");
    writeFile(dir / "x.txt", "x");
    hl::StringVector files;
    files.push_back(hs(dir / "x.txt"));
    // A folder where the temporary archive would go makes the write fail.
    std::filesystem::create_directories(archive + ".part");
    EXPECT_FALSE(hl::fs::writeZip(hs(archive), files, nullptr));
    EXPECT_TRUE(log.has(hl::LogType::Error, "Failed to finalize archive: " + archive));
    EXPECT_EQ(readFile(archive), "OLD ARCHIVE");

    std::filesystem::remove(archive + ".part");
    ASSERT_TRUE(hl::fs::writeZip(hs(archive), files, nullptr));
    EXPECT_EQ(entryNames(archive), std::vector<std::string>{"res\\x.txt"});
}

TEST(Zip, EmptyAndMissingArchives) {
    TempDir dir("zipempty");
    LogCapture log;
    const std::string archive = dir / "empty.ksz";
    ASSERT_TRUE(hl::fs::writeZip(hs(archive), hl::StringVector(), nullptr));
    EXPECT_EQ(readFile(archive).size(), 22u);  // the end record alone
    EXPECT_TRUE(hl::fs::readZip(hs(archive), hl::String(), nullptr).empty());
    EXPECT_FALSE(hl::fs::readKsz(hs(archive), nullptr));

    EXPECT_TRUE(hl::fs::readZip(hs(dir / "nothing.zip"), hl::String(), nullptr).empty());
    EXPECT_TRUE(log.has(hl::LogType::Error,
                        "Cannot expand non-existent archive: " + (dir / "nothing.zip")));
    writeFile(dir / "junk.zip", "not a zip");
    EXPECT_TRUE(hl::fs::readZip(hs(dir / "junk.zip"), hl::String(), nullptr).empty());
    EXPECT_TRUE(log.has(hl::LogType::Error, "Failed to initialize archive: " + (dir / "junk.zip")));
}

}  // namespace
