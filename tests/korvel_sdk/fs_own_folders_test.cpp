// What the sweep before each extraction removes from the temporary folder: only folders that a
// process of this kind marked when it made them, once that process has ended; never a folder of
// the user's, one of a live process, one that is locked, or what a link points at.
#include "hl/fs_own_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/korvel_sdk.h"
#include "own_folders_support.h"
#include "test_files.h"
#include "test_zip.h"

namespace {

namespace fs = std::filesystem;
using korvel_test::folderOfAKilledImport;
using korvel_test::FolderOwner;
using korvel_test::foldersOfKilledImports;
using korvel_test::readFile;
using korvel_test::writeFile;

std::string temp() { return hl::fs::tempDir().buf(); }

// The warnings logged while it lives.
struct Warnings {
    Warnings() {
        hl::logNewLine();
        hl::subscribeLog(this, &Warnings::receive);
        hl::flushStartupMessages();
        lines.clear();
    }
    ~Warnings() { hl::unsubscribeLog(this); }
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : lines) n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;

private:
    static void receive(void* key, hl::LogType type, const char* text) {
        if (type == hl::LogType::Warning) static_cast<Warnings*>(key)->lines.push_back(text);
    }
};

std::string removalOf(const std::string& folder) {
    return "Removing the extraction folder " + folder + " that the ended process ";
}

// Names of the extraction kind, with files: the user's own, which no archive read may touch.
bool readKsz(const std::string& path) {
    hl::korvel_sdk::Scene scene;
    return scene.loadDefs("") && scene.read(path.c_str());
}

const char* const kUserFolders[] = {"korvel-scenes.backup", "korvel-26.4.source"};

TEST(OwnTempFolders, ArchiveReadsRemoveWhatKilledImportsLeftAndNothingOfTheUsers) {
    const std::string dir = temp() + "/own_folders_reads";
    fs::remove_all(dir);
    for (const char* name : kUserFolders) writeFile(temp() + "/" + name + "/notes.txt", name);

    hl::korvel_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    const std::string usdz = dir + "/model.usdz";
    writeFile(usdz, korvel_test::storedZip({{"scene.usda", "#usda 1.0\ndef Xform \"W\" {}\n"}}));
    const std::string ksz = dir + "/pack.ksz";
    ASSERT_TRUE(scene.write(ksz.c_str()));
    const std::string besideKsz = dir + "/beside/pack.ksz";
    fs::create_directories(dir + "/beside");
    fs::copy_file(ksz, besideKsz);
    writeFile(dir + "/beside/pack.ksx", "the user's scene");

    struct Case {
        const char* what;
        std::function<bool()> read;
    } const cases[] = {
        {"usdz import",
         [&] {
             hl::korvel_sdk::Node root;
             return hl::korvel_sdk::impl::importByExtension(usdz.c_str(), scene, &root, nullptr,
                                                            true) == 0;
         }},
        {"ksz read", [&] { return readKsz(ksz); }},
        {"ksz read from a folder of its own", [&] { return readKsz(besideKsz); }},
    };
    for (const Case& c : cases) {
        const std::string left = folderOfAKilledImport("model.usdz");
        ASSERT_TRUE(fs::exists(left + "/extracted.txt")) << c.what;
        Warnings warnings;
        EXPECT_TRUE(c.read()) << c.what;
        EXPECT_FALSE(fs::exists(left)) << c.what;
        EXPECT_EQ(warnings.count(removalOf(left)), 1u) << c.what;
        for (const char* name : kUserFolders)
            EXPECT_EQ(readFile(temp() + "/" + name + "/notes.txt"), name) << c.what;
    }
    EXPECT_EQ(readFile(dir + "/beside/pack.ksx"), "the user's scene");
    for (const char* name : kUserFolders) fs::remove_all(temp() + "/" + name);
}

// A live owner's folder stays, also a copy of it (same mark, no lock); a locked one stays
// whatever its mark says; a link is never followed. Once the owner is gone and the lock ends,
// the next sweep takes the folder and the locked one, never the copy: its mark names another
// folder.
TEST(OwnTempFolders, FoldersOfLiveProcessesLockedFoldersAndLinksStay) {
    FolderOwner live("live.usdz");
    ASSERT_FALSE(live.folder.empty());
    const std::string copy = temp() + "/korvel-copy.usdz.Copy01";
    fs::copy(live.folder, copy);
    const std::vector<std::string> killed = foldersOfKilledImports({"locked.ksz", "target.usdz"});
    const std::string locked = killed[0];
    const int lock = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // A link of the extraction kind to a folder a killed import left elsewhere.
    const std::string target = temp() + "/own_folders_links/target";
    fs::remove_all(fs::path(target).parent_path());
    fs::create_directories(fs::path(target).parent_path());
    fs::rename(killed[1], target);
    const std::string link = temp() + "/korvel-link.usdz.Link01";
    fs::create_directory_symlink(target, link);

    hl::fs::removeLeftTempFolders();
    EXPECT_TRUE(fs::exists(live.folder + "/extracted.txt"));
    EXPECT_TRUE(fs::exists(copy + "/extracted.txt"));
    EXPECT_TRUE(fs::exists(locked + "/extracted.txt"));
    EXPECT_TRUE(fs::exists(target + "/extracted.txt"));
    EXPECT_TRUE(fs::is_symlink(link));

    live.kill();
    ::close(lock);
    Warnings warnings;
    hl::fs::removeLeftTempFolders();
    for (const std::string& folder : {live.folder, locked}) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_EQ(warnings.count(removalOf(folder)), 1u) << folder;
    }
    EXPECT_TRUE(fs::exists(copy + "/extracted.txt"));
    EXPECT_EQ(warnings.count(removalOf(copy)), 0u);
    fs::remove_all(copy);
    EXPECT_TRUE(fs::exists(target + "/extracted.txt"));
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
    fs::remove_all(fs::path(target).parent_path());
}

// A mark is trusted only in the folder it was made for: a copy (new inode, another path), the
// folder renamed (same inode, another path), or a copy put back in the folder's place after it
// went (same path, new inode) all stay, as does a folder whose mark predates naming its folder.
TEST(OwnTempFolders, OnlyTheFolderAMarkWasMadeForIsSwept) {
    const std::vector<std::string> left =
        foldersOfKilledImports({"scene.usdz", "moved.usdz", "replaced.usdz", "old.usdz"});
    const std::string copied = temp() + "/korvel-scene.usdz.backup";
    fs::remove_all(copied);
    fs::copy(left[0], copied, fs::copy_options::recursive);
    const std::string moved = temp() + "/korvel-moved.usdz.Moved1";
    fs::remove_all(moved);
    fs::rename(left[1], moved);
    const std::string aside = temp() + "/own_folders_aside";
    fs::remove_all(aside);
    fs::copy(left[2], aside, fs::copy_options::recursive);
    fs::remove_all(left[2]);
    fs::rename(aside, left[2]);
    // The mark as it was written before it named its folder: the first four lines.
    std::string old = readFile(left[3] + "/.korvel-owner");
    for (int lines = 0, at = 0; at < int(old.size()); ++at)
        if (old[at] == '\n' && ++lines == 4) {
            old.resize(at + 1);
            break;
        }
    ASSERT_EQ(old.find("folder="), std::string::npos);
    fs::remove(left[3] + "/.korvel-owner");
    writeFile(left[3] + "/.korvel-owner", old);

    Warnings warnings;
    hl::fs::removeLeftTempFolders();
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_EQ(warnings.count(removalOf(left[0])), 1u);
    for (const std::string& folder : {copied, moved, left[2], left[3]}) {
        EXPECT_TRUE(fs::exists(folder + "/extracted.txt")) << folder;
        EXPECT_EQ(warnings.count(removalOf(folder)), 0u) << folder;
        fs::remove_all(folder);
    }
}

// The signal-safe removal reads a table of 64 folders: the folders beyond are still made and
// removed as usual, and a warning says once that a signal would leave them.
TEST(OwnTempFolders, AFullSignalTableIsToldOnce) {
    constexpr int kTable = 64, kMore = 3;
    std::vector<std::string> made;
    Warnings warnings;
    for (int k = 0; k < kTable + kMore; ++k) {
        const hl::String folder = hl::fs::makeOwnTempFolder(hl::String("many.usdz"));
        ASSERT_FALSE(folder.isEmpty());
        made.push_back(folder.buf());
    }
    EXPECT_EQ(warnings.count("More than 64 extraction folders at once: " + made[kTable] +
                             " and later ones are not removed on a signal."),
              1u);
    EXPECT_EQ(warnings.count("More than 64 extraction folders"), 1u);

    hl::fs::removeOwnTempFoldersInSignal();
    for (int k = 0; k < kTable + kMore; ++k) EXPECT_EQ(fs::exists(made[k]), k >= kTable) << k;
    for (const std::string& folder : made) EXPECT_TRUE(hl::fs::removeOwnTempFolder(folder.c_str()));
    for (const std::string& folder : made) EXPECT_FALSE(fs::exists(folder)) << folder;
}

}  // namespace
