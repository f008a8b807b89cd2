// The scene's help page written to the user's help file.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hl/os.h"
#include "scene_fixture.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

/// Points a variable elsewhere for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is read before the new one is set, so the destructor has something to put
    // back. The name is kept as a bare pointer and must outlive this object, which the string
    // literals used here do.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        m_old = hl::os::getEnv(hl::String(name));
        hl::os::setEnv(hl::String(name), hl::String(value.c_str()), true);
    }
    ~ScopedEnv() { hl::os::setEnv(hl::String(m_name), m_old, true); }

private:
    const char* m_name;
    hl::String m_old;
};

/// A scratch user folder (and home, and no third-party nodes) for the test's duration.
class HelpFolders {
public:
    // m_dir is built first and the three variables take their paths from it: the name
    // "help_written" gives help_written/user, help_written/home and help_written/nodes below the
    // test's temporary folder. The folders themselves are made last, in the body.
    explicit HelpFolders(const char* name)
        : m_dir(fs::path(testing::TempDir()) / name),
          m_user("KORVEL_USER_DIR", (m_dir / "user").string()),
          m_home("HOME", (m_dir / "home").string()),
          m_nodes("KORVEL_NODES_DIR", (m_dir / "nodes").string()) {
        fs::create_directories(m_dir / "user");
        fs::create_directories(m_dir / "home");
        fs::create_directories(m_dir / "nodes");
    }
    std::string helpFile() const { return (m_dir / "user" / "nodehelp.html").string(); }

private:
    fs::path m_dir;
    // These must stay declared after m_dir, because members are initialized in declaration order
    // and their values come from that path.
    ScopedEnv m_user, m_home, m_nodes;
};

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(SceneTest, HelpFileIsWrittenWithTheDefaultDefinitions) {
    HelpFolders folders("help_written");
    // Starting from zero definitions is what lets the count of more than 50 below show that
    // writing the page loaded them.
    ASSERT_EQ(scene->defCount(), 0u);
    hl::String error;
    hl::String path;
    {
        LogCapture log;
        path = scene->writeHtmlHelp(error, hl::String());
    }
    EXPECT_EQ(std::string(path.buf()), folders.helpFile()) << error.buf();
    EXPECT_TRUE(error.isEmpty()) << error.buf();
    EXPECT_GT(scene->defCount(), 50u);
    const std::string page = readText(folders.helpFile());
    std::string again;
    {
        LogCapture log;
        again = scene->htmlHelp(hl::String("auto")).buf();
    }
    EXPECT_EQ(page, again);
    EXPECT_EQ(page.rfind("<html><head>", 0), 0u);
    // The closing text is 7 + 7 characters and a newline, 15 in all. A shorter page would make the
    // subtraction below wrap around, so the test stops here first.
    ASSERT_GT(page.size(), 15u);
    EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
}

TEST_F(SceneTest, HelpFileThatCannotBeOpenedIsAnError) {
    HelpFolders folders("help_blocked");
    // A folder in the file's place cannot be opened for writing, whoever runs the test.
    fs::create_directories(folders.helpFile());
    const std::string want = "Failed to open help file [" + folders.helpFile() + "] for writing.";
    hl::String error;
    {
        LogCapture log;
        EXPECT_TRUE(scene->writeHtmlHelp(error, hl::String()).isEmpty());
    }
    EXPECT_EQ(std::string(error.buf()), want);
    // Cleared so that the second comparison cannot pass on the message left by writeHtmlHelp.
    error = hl::String();
    {
        LogCapture log;
        EXPECT_FALSE(scene->showHtmlHelp(error, hl::String()));
    }
    EXPECT_EQ(std::string(error.buf()), want);
    EXPECT_TRUE(fs::is_directory(folders.helpFile()));
}

}  // namespace
}  // namespace korvel_test
