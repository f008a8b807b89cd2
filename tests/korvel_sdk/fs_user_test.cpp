/*
 * Checks where the korvel user folder and its subfolders are looked for, and when they are
 * created. Each lookup takes a flag: with false it only searches, with true it also makes what is
 * missing. The fixture points HOME into the scratch folder and clears the overriding variables, so
 * a test sets just the one it is about and then compares the path, the disk and the collected log.
 */
#include "fs_test_util.h"
#include "hl/fs.h"

namespace {

using fstest::s;

// Every test runs with HOME in its scratch folder and no other variable that moves the folders.
class UserDirs : public fstest::ScratchTest {
protected:
    void SetUp() override {
        // The base class goes first: it sets root, on which path() depends, and starts the log
        // capture.
        ScratchTest::SetUp();
        // Only "home" is made; "home/korvel" is left out so that tests can see whether a call
        // creates it.
        std::filesystem::create_directories(root / "home");
        setEnv("HOME", path("home").c_str());
        setEnv("USERPROFILE", nullptr);
        setEnv("KORVEL_USER_DIR", nullptr);
        setEnv("KORVEL_NODES_DIR", nullptr);
    }
};

TEST_F(UserDirs, FindWithoutCreatingFallsBackToCurrentFolder) {
    hl::String dir;
    EXPECT_FALSE(hl::fs::getKorvelConfigDir(dir, false));
    // Only the user folder's warning, none of the config folder's.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, hl::LogType::Warning);
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this text.
    EXPECT_EQ(logged[0].second.rfind("Failed to find korvel user dir: " + path("home/korvel"), 0),
              0u);
    // The variant that returns the path has no failure flag, so it falls back to the current
    // folder.
    EXPECT_EQ(s(hl::fs::korvelConfigDir(false)), s(hl::fs::currentDir()));
    EXPECT_FALSE(std::filesystem::exists(root / "home" / "korvel"));
}

TEST_F(UserDirs, CreateMakesUserFolderAndSubfolder) {
    hl::String dir;
    // One call makes two levels, home/korvel and then output below it.
    EXPECT_TRUE(hl::fs::getKorvelOutputDir(dir, true));
    EXPECT_EQ(s(dir), path("home/korvel/output"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "home" / "korvel" / "output"));
    EXPECT_EQ(s(hl::fs::korvelPreviewDir(true)), path("home/korvel/preview"));
    EXPECT_EQ(s(hl::fs::korvelConfigDir(true)), path("home/korvel/config"));
    EXPECT_EQ(s(hl::fs::korvelUserDir(false)), path("home/korvel"));
    EXPECT_EQ(s(hl::fs::korvelNodeHelpPath(false)), path("home/korvel/nodehelp.html"));
    EXPECT_EQ(s(hl::fs::korvelNodeHelpPath(true)), "file://" + path("home/korvel/nodehelp.html"));
    EXPECT_TRUE(logged.empty());

    // USERPROFILE, when set, comes before HOME.
    std::filesystem::create_directories(root / "profile");
    setEnv("USERPROFILE", path("profile").c_str());
    EXPECT_EQ(s(hl::fs::korvelUserDir(true)), path("profile/korvel"));
}

TEST_F(UserDirs, UserDirFromEnvironment) {
    std::filesystem::create_directories(root / "custom");
    const std::string custom = path("custom") + "//";  // kept exactly as set
    setEnv("KORVEL_USER_DIR", custom.c_str());
    hl::String dir;
    EXPECT_TRUE(hl::fs::getKorvelUserDir(dir, true));
    EXPECT_EQ(s(dir), custom);
    EXPECT_TRUE(hl::fs::getKorvelConfigDir(dir, true));
    // The doubled slash survives in the user folder itself, but joining a subfolder leaves a
    // single one.
    EXPECT_EQ(s(dir), path("custom/config"));
    EXPECT_FALSE(std::filesystem::exists(root / "home" / "korvel"));

    // A folder that does not exist is passed over.
    setEnv("KORVEL_USER_DIR", path("missing").c_str());
    // Even with creation allowed, a missing override is not made; the folder below HOME is used
    // and created instead.
    EXPECT_TRUE(hl::fs::getKorvelUserDir(dir, true));
    EXPECT_EQ(s(dir), path("home/korvel"));
    EXPECT_FALSE(std::filesystem::exists(root / "missing"));
}

TEST_F(UserDirs, NodesDir) {
    hl::String dir;
    EXPECT_FALSE(hl::fs::getKorvelNodesDir(dir, false));
    EXPECT_TRUE(std::filesystem::exists(root / "home"));

    std::filesystem::create_directories(root / "knl");
    setEnv("KORVEL_NODES_DIR", path("knl").c_str());
    EXPECT_TRUE(hl::fs::getKorvelNodesDir(dir, false));
    // The override is the nodes folder itself: no "nodes" is appended and no user folder is made.
    EXPECT_EQ(s(dir), path("knl"));
    EXPECT_FALSE(std::filesystem::exists(root / "home" / "korvel"));

    setEnv("KORVEL_NODES_DIR", nullptr);
    std::filesystem::create_directories(root / "home" / "korvel");
    // Drops what the earlier lookups logged, so the emptiness check covers the next call alone.
    logged.clear();
    EXPECT_FALSE(hl::fs::getKorvelNodesDir(dir, false));
    EXPECT_TRUE(logged.empty());  // no nodes folder and none asked for: silent
    EXPECT_TRUE(hl::fs::getKorvelNodesDir(dir, true));
    EXPECT_EQ(s(dir), path("home/korvel/nodes"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "home" / "korvel" / "nodes"));
}

TEST_F(UserDirs, CreateFailureIsReported) {
    // HOME names a file: nothing can be made below it.
    fstest::writeFile(root / "plain", "x");
    setEnv("HOME", path("plain").c_str());
    hl::String dir;
    EXPECT_FALSE(hl::fs::getKorvelOutputDir(dir, true));
    EXPECT_TRUE(loggedContains(hl::LogType::Warning,
                               "Failed to create korvel user dir: " + path("plain/korvel")));
    // The failure is reported once, for the user folder; the subfolder adds no error of its own.
    EXPECT_FALSE(loggedContains(hl::LogType::Error, "korvel output dir"));
}

}  // namespace
