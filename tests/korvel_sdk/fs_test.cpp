/*
 * Runs the hl::fs calls on real files and checks each outcome from several sides: the returned
 * value, the state of the disk as std::filesystem sees it, and the log lines the fixture
 * collected. ScratchTest gives each test its own root folder, and path() turns a name into a full
 * path below it. Environment variables, the working folder and the last recorded error are shared
 * by the whole process, so tests restore the first two, and read the error right after the call
 * that failed.
 */
#include "hl/fs.h"

#include <sys/stat.h>

#include <algorithm>

#include "fs_test_util.h"
#include "hl/os.h"

namespace {

using fstest::readFile;
using fstest::s;
using fstest::writeFile;

// The suite name becomes part of the scratch folder's name, along with the test name and process
// id.
class Fs : public fstest::ScratchTest {};

TEST_F(Fs, MkDirCreatesNestedFolders) {
    const std::string deep = path("a/b/c");
    EXPECT_TRUE(hl::fs::mkDir(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(hl::fs::isDir(deep.c_str()));
    EXPECT_TRUE(hl::fs::mkDir(deep.c_str()));  // already there

    writeFile(root / "file.txt", "x");
    // An existing folder counts as success, but an existing file of that name does not.
    EXPECT_FALSE(hl::fs::mkDir(path("file.txt").c_str()));
    EXPECT_FALSE(hl::fs::mkDir(path("file.txt/below").c_str()));
    EXPECT_TRUE(
        loggedContains(hl::LogType::Error, "Failed to create dir: " + path("file.txt/below")));
    // Read straight after the failing mkDir, before another call can record an error of its own.
    EXPECT_EQ(s(hl::os::currentErrorCaller()), "mkDir");

    // An empty path is an error for mkDir and matches nothing in the queries; it does not stand
    // for the current folder.
    EXPECT_FALSE(hl::fs::mkDir(""));
    EXPECT_FALSE(hl::fs::isDir(""));
    EXPECT_FALSE(hl::fs::isFile(""));
    EXPECT_TRUE(hl::fs::isFile(path("file.txt").c_str()));
    EXPECT_FALSE(hl::fs::isFile(path("a").c_str()));
    EXPECT_TRUE(hl::fs::exists(path("a").c_str()));
}

// Only a regular file is one: a FIFO "is a file" but could be read forever.
TEST_F(Fs, RegularFilesAreNoFoldersFifosOrDevices) {
    writeFile(root / "file.txt", "x");
    ASSERT_TRUE(hl::fs::mkDir(path("dir").c_str()));
    // The FIFO is only queried, never opened: opening one for reading blocks until a writer
    // appears.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // In these cases isFile accepts whatever exists and is no folder, while isRegularFile accepts
    // file.txt alone.
    const struct {
        std::string path;
        bool isFile, regular;
    } cases[] = {
        {path("file.txt"), true, true},  {path("dir"), false, false},
        {path("fifo"), true, false},     {"/dev/null", true, false},
        {path("missing"), false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hl::fs::isFile(c.path.c_str()), c.isFile) << c.path;
        EXPECT_EQ(hl::fs::isRegularFile(c.path.c_str()), c.regular) << c.path;
    }
    // Relative to the working folder, as every other query.
    const std::string kept = std::filesystem::current_path().string();
    // The working folder belongs to the whole process. The checks up to its restoration are
    // EXPECTs, which carry on after a failure; an ASSERT would return early and leave later tests
    // inside a deleted folder.
    std::filesystem::current_path(root);
    EXPECT_TRUE(hl::fs::isRegularFile("file.txt"));
    EXPECT_FALSE(hl::fs::isRegularFile("fifo"));
    std::filesystem::current_path(kept);
}

TEST_F(Fs, RmDirRemovesOnlyEmptyFolders) {
    std::filesystem::create_directories(root / "full");
    writeFile(root / "full" / "keep.txt", "keep");
    EXPECT_FALSE(hl::fs::rmDir(path("full").c_str()));
    EXPECT_TRUE(loggedContains(hl::LogType::Error, "Failed to remove dir: " + path("full") +
                                                       " [err: Directory not empty]."));
    EXPECT_EQ(readFile(root / "full" / "keep.txt"), "keep");

    // A file is refused with a message of its own, and must still be there for rmFile below.
    EXPECT_FALSE(hl::fs::rmDir(path("full/keep.txt").c_str()));
    EXPECT_TRUE(loggedContains(hl::LogType::Error,
                               "rmDir called for file: " + path("full/keep.txt") + "."));

    EXPECT_TRUE(hl::fs::rmFile(path("full/keep.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(root / "full" / "keep.txt"));
    // Removing something already gone succeeds, so callers need no existence check first; an empty
    // path still fails.
    EXPECT_TRUE(hl::fs::rmFile(path("full/keep.txt").c_str()));  // nothing there
    EXPECT_TRUE(hl::fs::rmDir(path("full").c_str()));
    EXPECT_FALSE(std::filesystem::exists(root / "full"));
    EXPECT_TRUE(hl::fs::rmDir(path("full").c_str()));  // nothing there
    EXPECT_FALSE(hl::fs::rmDir(""));
}

TEST_F(Fs, CopyFileReplacesAndKeepsTargetOnFailure) {
    writeFile(root / "a.txt", "new contents");
    writeFile(root / "b.txt", "old");
    EXPECT_TRUE(hl::fs::copyFile(path("a.txt").c_str(), path("b.txt").c_str()));
    EXPECT_EQ(readFile(root / "b.txt"), "new contents");
    EXPECT_EQ(readFile(root / "a.txt"), "new contents");

    // The same file under another name is never copied onto itself.
    EXPECT_TRUE(hl::fs::copyFile(path("a.txt").c_str(), path("sub/../a.txt").c_str()));
    // The copy reports success and only warns. The folder "sub" does not exist, so the system
    // could not resolve "sub/../a.txt"; the two names match only once the path text is normalised.
    EXPECT_TRUE(loggedContains(hl::LogType::Warning, "Cannot copy '" + path("a.txt") + "'"));
    EXPECT_EQ(readFile(root / "a.txt"), "new contents");

    EXPECT_FALSE(hl::fs::copyFile(path("missing.txt").c_str(), path("b.txt").c_str()));
    EXPECT_EQ(readFile(root / "b.txt"), "new contents");

    // A source whose reads fail: the target keeps its contents and no temporary file is left.
    if (hl::Path::isFile("/proc/self/mem", true)) {
        // Opening this file works but reading from offset 0 fails, since nothing is mapped at
        // address 0. The failure thus comes after the copy has begun, when a target opened for
        // writing directly would already be truncated.
        EXPECT_FALSE(hl::fs::copyFile("/proc/self/mem", path("b.txt").c_str()));
        EXPECT_EQ(readFile(root / "b.txt"), "new contents");
        EXPECT_TRUE(loggedContains(hl::LogType::Error, "File copy failed"));
    }
    // A target that is a folder is refused and left alone.
    std::filesystem::create_directories(root / "folder" / "inner");
    EXPECT_FALSE(hl::fs::copyFile(path("a.txt").c_str(), path("folder").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root / "folder" / "inner"));

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted. The exact list then
    // reveals any temporary file left by the copies above.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "folder"}));
}

TEST_F(Fs, CopyFileKeepsPermissionBits) {
    writeFile(root / "run.sh", "#!/bin/sh\n");
    // Owner-only rwx (0700) differs from what a newly created file normally gets, so the bits can
    // match only if the copy carries them over.
    std::filesystem::permissions(root / "run.sh", std::filesystem::perms::owner_all);
    EXPECT_TRUE(hl::fs::copyFile(path("run.sh").c_str(), path("copy.sh").c_str()));
    EXPECT_EQ(std::filesystem::status(root / "copy.sh").permissions(),
              std::filesystem::perms::owner_all);
}

TEST_F(Fs, MoveFileReplacesAndNeverLosesFiles) {
    writeFile(root / "a.txt", "A");
    writeFile(root / "b.txt", "B");
    // A move that set the old target aside as b.bak would overwrite this file.
    writeFile(root / "b.bak", "unrelated");
    EXPECT_TRUE(hl::fs::moveFile(path("a.txt").c_str(), path("b.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(root / "a.txt"));
    EXPECT_EQ(readFile(root / "b.txt"), "A");
    EXPECT_EQ(readFile(root / "b.bak"), "unrelated");

    // Failed moves: into a missing folder, onto a folder, from a missing file.
    EXPECT_FALSE(hl::fs::moveFile(path("b.txt").c_str(), path("none/b.txt").c_str()));
    std::filesystem::create_directories(root / "folder" / "inner");
    EXPECT_FALSE(hl::fs::moveFile(path("b.txt").c_str(), path("folder").c_str()));
    // a.txt was moved away at the start, so the source is missing here; b.txt must not be removed
    // before that is noticed.
    EXPECT_FALSE(hl::fs::moveFile(path("a.txt").c_str(), path("b.txt").c_str()));
    EXPECT_EQ(readFile(root / "b.txt"), "A");
    EXPECT_TRUE(std::filesystem::is_directory(root / "folder" / "inner"));
}

TEST_F(Fs, MoveFileAcrossFileSystems) {
    // /dev/shm is a separate tmpfs on most systems; where it is not, this is a plain rename.
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    // The process id keeps parallel runs apart. The file lies outside root, so TearDown does not
    // cover it; the move itself takes it away.
    const std::string shm = "/dev/shm/korvel_move_" + std::to_string(::getpid());
    writeFile(shm, "across");
    writeFile(root / "target.txt", "old");
    // A rename cannot cross file systems, so here the move has to copy the contents and then
    // delete the source.
    EXPECT_TRUE(hl::fs::moveFile(shm.c_str(), path("target.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(shm));
    EXPECT_EQ(readFile(root / "target.txt"), "across");
}

TEST_F(Fs, StreamsOnUtf8Names) {
    const std::string name = path("caf\xc3\xa9 \xe2\x82\xac.bin");
    FILE* f = hl::fs::Fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const char data[] = "0123456789";
    EXPECT_EQ(hl::fs::Fwrite(data, 1, 10, f), 10u);
    EXPECT_EQ(hl::fs::Ftell(f), 10);
    EXPECT_EQ(hl::fs::Fclose(f), 0);
    f = hl::fs::Fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hl::fs::Fseek(f, 4, SEEK_SET), 0);
    char buf[8] = {};
    // Ten bytes were written and the position is 4, so a request for 8 returns the remaining 6.
    EXPECT_EQ(hl::fs::Fread(buf, 1, 8, f), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
    hl::fs::Fclose(f);
    // Frename returns 0 on success as the C function does, whereas Fremove returns true.
    EXPECT_EQ(hl::fs::Frename(name.c_str(), path("r.bin").c_str()), 0);
    EXPECT_TRUE(hl::fs::Fremove(path("r.bin").c_str()));
    EXPECT_FALSE(hl::fs::Fremove(path("r.bin").c_str()));

    EXPECT_EQ(hl::fs::Fopen(path("missing/x").c_str(), "rb"), nullptr);
    EXPECT_EQ(s(hl::os::currentErrorCaller()), "Fopen");
    EXPECT_EQ(hl::os::currentErrorCode(), ENOENT);
}

TEST_F(Fs, StandardFolders) {
    // The value is root with a trailing slash and a blank on either side; the result must have
    // lost all three.
    setEnv("TMPDIR", (" " + path("") + " ").c_str());
    hl::String tmp;
    EXPECT_TRUE(hl::fs::getTempDir(tmp));
    EXPECT_EQ(s(tmp), root.string());
    // TMPDIR names a missing folder and TMP is unset, so the search goes on to TEMP.
    setEnv("TMPDIR", path("missing").c_str());
    setEnv("TMP", nullptr);
    setEnv("TEMP", path("").c_str());
    EXPECT_EQ(s(hl::fs::tempDir()), root.string());
    setEnv("TEMP", nullptr);
    // With no variable usable the result is /tmp with symbolic links resolved.
    EXPECT_EQ(s(hl::fs::tempDir()), std::filesystem::canonical("/tmp").string());

    EXPECT_EQ(s(hl::fs::currentDir()), std::filesystem::current_path().string());
    const std::string exe = s(hl::fs::exePath());
    EXPECT_EQ(exe, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(s(hl::fs::exeDir()), std::filesystem::path(exe).parent_path().string());

    setEnv("USERPROFILE", nullptr);
    // Neither "home" nor "profile" is created, so homeDir returns the variable's value without
    // requiring the folder to exist.
    setEnv("HOME", path("home").c_str());
    EXPECT_EQ(s(hl::fs::homeDir()), path("home"));
    setEnv("USERPROFILE", path("profile").c_str());
    EXPECT_EQ(s(hl::fs::homeDir()), path("profile"));
}

}  // namespace
