#include "hl/zip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../test_zip.h"
#include "files_test_util.h"
#include "hl/fs_own_folders.h"
#include "hl/path.h"

namespace {

using korvel_test::LogCapture;
using korvel_test::readFile;
using korvel_test::DeflatedEntry;
using korvel_test::deflatedZip;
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
        {"res/wood.png", 0.2},      {"Zipping wood.png", 0.4}, {"res/wood.png", 0.4},
        {"Zipping Scene.png", 0.6}, {"res/Scene.png", 0.6},
    };
    EXPECT_EQ(reports, written);
    EXPECT_TRUE(log.has(hl::LogType::Error,
                        "Cannot add non-existent file to archive: " + (dir / "none.png")));
    for (const auto& e : std::filesystem::directory_iterator(dir.path / "out"))
        EXPECT_EQ(e.path().extension(), ".ksz") << e.path();  // no temporary file left

    // A repeated resource name replaces the earlier entry in its place; a resource sharing the
    // archive's stem still goes under res, only the scene is at the top level.
    const std::vector<std::string> names = {"scene.ksx", "res/wood.png", "res/Scene.png"};
    EXPECT_EQ(entryNames(archive), names);

    reports.clear();
    ASSERT_TRUE(hl::fs::readKsz(hs(archive), record));
    const std::vector<std::pair<std::string, double>> read = {
        {"Unzipping scene.ksx", 0.0},
        {"Unzipping res/wood.png", 1.0 / 3},
        {"Unzipping res/Scene.png", 2.0 / 3},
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

// Expanded beside itself, an archive replaces nothing until every file of it has its place: one
// that cannot take it (a folder stands there) stops the set, and no part of it is left behind.
TEST(Ksz, AFileThatCannotBePlacedReplacesNothing) {
    TempDir dir("kszplace");
    const std::string archive = dir / "out/scene.ksz";
    writeFile(archive, storedZip({{"scene.ksx", "NEW SCENE"},
                                  {"res/wood.png", "NEW WOOD"},
                                  {"res/bark.png", "NEW BARK"}}));
    writeFile(dir / "out/scene.ksx", "OLD SCENE");
    writeFile(dir / "out/res/wood.png", "OLD WOOD");
    std::filesystem::create_directories(dir.path / "out/res/bark.png/inside");
    LogCapture log;
    EXPECT_FALSE(hl::fs::readKsz(hs(archive), nullptr));
    EXPECT_TRUE(log.has(hl::LogType::Error, "Failed to place " + (dir / "out/res/bark.png") +
                                                " beside the archive " + archive + "."));
    EXPECT_EQ(readFile(dir / "out/scene.ksx"), "OLD SCENE");
    EXPECT_EQ(readFile(dir / "out/res/wood.png"), "OLD WOOD");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path / "out"))
        left.push_back(std::filesystem::relative(e.path(), dir.path / "out").string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {
        "res", "res/bark.png", "res/bark.png/inside", "res/wood.png", "scene.ksx", "scene.ksz"};
    EXPECT_EQ(left, expected);

    // Once the place is free, the whole archive lands.
    std::filesystem::remove_all(dir.path / "out/res/bark.png");
    EXPECT_TRUE(hl::fs::readKsz(hs(archive), nullptr));
    EXPECT_EQ(readFile(dir / "out/scene.ksx"), "NEW SCENE");
    EXPECT_EQ(readFile(dir / "out/res/wood.png"), "NEW WOOD");
    EXPECT_EQ(readFile(dir / "out/res/bark.png"), "NEW BARK");
}

// All or nothing also when a rename fails part way: the targets renamed so far get their old
// files back, a new one goes again, the rest are not touched, and nothing is left beside the
// archive but what was there. The files are renamed from a folder of the process's own beside
// the archive, so no staged copy ever stands there.
TEST(Ksz, ARenameThatFailsPartWayPutsBackWhatItReplaced) {
    TempDir dir("kszrename");
    const std::string out = dir / "out";
    const std::string archive = out + "/scene.ksz";
    writeFile(archive, storedZip({{"scene.ksx", "NEW SCENE"},
                                  {"res/wood.png", "NEW WOOD"},
                                  {"res/bark.png", "NEW BARK"},
                                  {"res/leaf.png", "NEW LEAF"}}));
    writeFile(dir / "out/res/wood.png", "OLD WOOD");
    writeFile(dir / "out/res/leaf.png", "OLD LEAF");
    const hl::String folder = hl::fs::makeOwnFolderIn(hs(out), hs("scene.ksz"));
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(str(hl::Path::normalize(hl::Path(folder, false).dir())), out);
    hl::StringVector files = hl::fs::readKszInto(hs(archive), folder, nullptr);
    ASSERT_EQ(files.size(), 4u);
    // The third file is gone from the folder: its rename fails after two have been made.
    ASSERT_TRUE(std::filesystem::remove(str(files[2])));
    LogCapture log;
    EXPECT_FALSE(hl::fs::placeKszBeside(hs(archive), folder, files));
    EXPECT_TRUE(log.has(hl::LogType::Error, "Failed to replace " + (dir / "out/res/bark.png") +
                                                " with the archive's copy."));
    EXPECT_EQ(readFile(dir / "out/res/wood.png"), "OLD WOOD");
    EXPECT_EQ(readFile(dir / "out/res/leaf.png"), "OLD LEAF");
    hl::fs::removeOwnTempFolder(folder);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        left.push_back(std::filesystem::relative(e.path(), out).string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {"res", "res/leaf.png", "res/wood.png", "scene.ksz"};
    EXPECT_EQ(left, expected);

    // A whole set lands, and the folder it came from goes.
    ASSERT_TRUE(hl::fs::readKsz(hs(archive), nullptr));
    EXPECT_EQ(readFile(dir / "out/scene.ksx"), "NEW SCENE");
    EXPECT_EQ(readFile(dir / "out/res/wood.png"), "NEW WOOD");
    EXPECT_EQ(readFile(dir / "out/res/leaf.png"), "NEW LEAF");
    left.clear();
    for (const auto& e : std::filesystem::directory_iterator(out))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"res", "scene.ksx", "scene.ksz"}));
}

// Entry names as libzip itself lists them, apart from the program's own zip layer.
std::vector<std::string> libzipNames(const std::string& archive) {
    std::vector<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.push_back(zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW));
    zip_discard(zip);
    return names;
}

// Written entries use '/', as the zip format requires; archives written with "res\\" (and any
// mix of the two) still open, their resources under "res".
TEST(Ksz, ForwardSlashesWrittenBothRead) {
    TempDir dir("kszslash");
    LogCapture log;
    writeFile(dir / "tmp/shot.ksx", "SCENE");
    writeFile(dir / "tex/wood.png", "WOOD");
    const std::string archive = dir / "out/shot.ksz";
    std::filesystem::create_directories(dir.path / "out");
    hl::StringVector files;
    files.push_back(hs(dir / "tmp/shot.ksx"));
    files.push_back(hs(dir / "tex/wood.png"));
    ASSERT_TRUE(hl::fs::writeKsz(hs(archive), files, nullptr));
    const std::vector<std::string> expected = {"shot.ksx", "res/wood.png"};
    EXPECT_EQ(libzipNames(archive), expected);
    EXPECT_EQ(entryNames(archive), expected);

    const std::string old = dir / "old/shot.ksz";
    writeFile(old, storedZip({{"shot.ksx", "OLD SCENE"},
                              {"res\\wood.png", "OLD WOOD"},
                              {"RES\\sub/bark.png", "BARK"}}));
    ASSERT_TRUE(hl::fs::readKsz(hs(old), nullptr));
    EXPECT_EQ(readFile(dir / "old/shot.ksx"), "OLD SCENE");
    EXPECT_EQ(readFile(dir / "old/res/wood.png"), "OLD WOOD");
    EXPECT_EQ(readFile(dir / "old/RES/sub/bark.png"), "BARK");
    EXPECT_FALSE(std::filesystem::exists(dir / "old/res\\wood.png"));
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

// Every name that the join would turn into a place outside the folder, or into the folder
// itself, is refused by the path it would be written to; plain names beside them still extract.
TEST(Zip, EntriesAreCheckedByThePathTheyAreWrittenTo) {
    TempDir dir("zipslipnames");
    LogCapture log;
    const std::string archive = dir / "a/b/pack.zip";
    const std::vector<std::string> refused = {" ../space.txt",
                                              "\t../tab.txt",
                                              "../ trail.txt",
                                              "ok/ ../../lead.txt",
                                              "ok/.. /x.txt",
                                              "..\\back.txt",
                                              "ok\\..\\..\\back2.txt",
                                              "/abs.txt",
                                              "\\abs2.txt",
                                              "C:drive.txt",
                                              "c:\\drive2.txt",
                                              "//server/share/unc.txt",
                                              ".",
                                              "./",
                                              "ok/..",
                                              " ok/x.txt",
                                              "ok/x.txt\t"};
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : refused) entries.emplace_back(name, "EVIL");
    entries.emplace_back("res\\fine.txt", "fine");
    entries.emplace_back("ok/a b.txt", "blank inside");
    writeFile(archive, storedZip(entries));

    const hl::StringVector got = hl::fs::readZip(hs(archive), hs(dir / "a/b/out"), nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(readFile(dir / "a/b/out/res/fine.txt"), "fine");
    EXPECT_EQ(readFile(dir / "a/b/out/ok/a b.txt"), "blank inside");
    for (const std::string& name : refused)
        EXPECT_TRUE(
            log.has(hl::LogType::Error, "Refused archive entry outside the output folder: " + name))
            << name;
    // Nothing but the two plain entries was written anywhere under the test's folder.
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
        if (e.is_regular_file()) written.push_back(e.path().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{dir / "a/b/out/ok/a b.txt",
                                                 dir / "a/b/out/res/fine.txt", archive}));
}

// The archives that escaped by a blank or a tab before "..": nothing lands beside the folder.
TEST(Zip, ReproducersWithABlankBeforeTheClimbStayInside) {
    for (const char* name : {"zs_space1.ksz", "zs_tab.ksz"}) {
        TempDir dir("zipslipksz");
        LogCapture log;
        const std::string archive = dir / "downloads/scene.ksz";
        std::filesystem::create_directories(dir.path / "downloads");
        std::filesystem::copy_file(std::string(KORVEL_TEST_DATA_DIR) + "/bad_inputs/" + name,
                                   archive);
        EXPECT_FALSE(hl::fs::readKsz(hs(archive), nullptr)) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt")) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "escaped_tab.txt")) << name;
        ASSERT_EQ(log.lines.size(), 1u) << name;
        EXPECT_EQ(log.lines[0].first, hl::LogType::Error);
        EXPECT_EQ(log.lines[0].second.rfind("Refused archive entry outside the output folder: ", 0),
                  0u);
        EXPECT_NE(log.lines[0].second.find("../escaped"), std::string::npos) << name;
    }
}

TEST(Zip, FailedWriteLeavesWhatWasThere) {
    TempDir dir("zipfail");
    LogCapture log;
    const std::string archive = dir / "a.zip";
    writeFile(dir / "x.txt", "x");
    hl::StringVector files;
    files.push_back(hs(dir / "x.txt"));
    // A folder in the archive's place cannot be replaced: it stays, and no temporary file does.
    writeFile(archive + "/inside.txt", "kept");
    EXPECT_FALSE(hl::fs::writeZip(hs(archive), files, nullptr));
    EXPECT_TRUE(log.has(hl::LogType::Error, "Failed to finalize archive: " + archive +
                                                " (Write error: Is a directory)"));
    EXPECT_EQ(readFile(archive + "/inside.txt"), "kept");
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 2);  // x.txt and the folder

    std::filesystem::remove_all(archive);
    ASSERT_TRUE(hl::fs::writeZip(hs(archive), files, nullptr));
    EXPECT_EQ(entryNames(archive), std::vector<std::string>{"res/x.txt"});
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

// The resident set in kilobytes now (not the peak); -1 when it cannot be read.
long residentKilobytes() {
    long pages = -1, resident = -1;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
        std::fclose(f);
    }
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// An archive cannot fill a disk: a gigabyte of zeros in a one-megabyte ksz is refused by its
// stated size before anything is inflated, and nothing of it stays beside the archive.
TEST(Zip, AnEntryBeyondTheExpansionLimitIsRefusedAndNothingStays) {
    TempDir dir("zipbomb");
    LogCapture log;
    const std::string archive = dir / "bomb.ksz";
    const uint64_t gib = uint64_t(1) << 30;
    writeFile(archive, deflatedZip({{"res\\small.txt", 5, 5, 'a'}, {"bomb.ksx", gib, gib, 0}}));
    const uint64_t archiveSize = std::filesystem::file_size(archive);
    ASSERT_LT(archiveSize, uint64_t(2) << 20);

    const long residentBefore = residentKilobytes();
    EXPECT_TRUE(hl::fs::readZip(hs(archive), hl::String(), nullptr).empty());
    EXPECT_FALSE(hl::fs::readKsz(hs(archive), nullptr));
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // The peak of the whole process: the program's own start-up is most of it.
    EXPECT_LT(usage.ru_maxrss, 100 * 1024 + std::max(residentBefore, 0L)) << "peak resident kB";
    const uint64_t limit = std::min<uint64_t>(64 * archiveSize, hl::fs::kMaxExpansionBytes) - 5;
    EXPECT_TRUE(log.has(hl::LogType::Error, "Refused archive '" + archive +
                                                "': entry 'bomb.ksx' would expand to " +
                                                std::to_string(gib) + " bytes (limit " +
                                                std::to_string(limit) + ")."));
    // The entry extracted before the refusal, and its folder, are gone again.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"bomb.ksz"});
}

// A header may lie: the inflated bytes are counted, so an entry stated as 10 bytes that
// inflates to 10 MB is stopped at the limit; an honest archive beside it extracts as before.
TEST(Zip, AnEntryThatInflatesBeyondItsHeaderIsStopped) {
    TempDir dir("ziplie");
    LogCapture log;
    const std::string archive = dir / "in/liar.zip";
    writeFile(archive, deflatedZip({{"liar.bin", 10 << 20, 10, 'x'}}));
    EXPECT_TRUE(hl::fs::readZip(hs(archive), hs(dir / "out"), nullptr).empty());
    const std::string limit = std::to_string(64 * std::filesystem::file_size(archive));
    bool told = false;
    for (const auto& [type, text] : log.lines) {
        told = told || (type == hl::LogType::Error &&
                        text.rfind("Refused archive '" + archive + "': entry 'liar.bin'", 0) == 0 &&
                        text.find("(limit " + limit + ").") != std::string::npos);
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "out"));

    // The project's own archive extracts whole.
    const std::string preview = dir / "in/preview.ksz";
    std::filesystem::copy_file(KORVEL_TEST_DATA_DIR "/../../korvel_sdk/data/preview/preview.ksz",
                               preview);
    const hl::StringVector got = hl::fs::readZip(hs(preview), hs(dir / "out"), nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::filesystem::file_size(str(got[0])), 8024u);
}

}  // namespace
