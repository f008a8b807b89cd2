// Gives every test process a temporary folder and a home of its own, and an environment that
// does not depend on who runs the suite. ctest runs test cases as parallel processes, and several
// suites write fixed names under testing::TempDir() or hl::fs::tempDir(); sharing one folder let
// them overwrite each other's files. The library also reads the user's folders and a few
// variables (KORVEL_USER_DIR, OCIO, ...): a developer's settings must not change what a test
// sees, and no test may write into the real home folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/vulkan_cpu_driver.h"

namespace {

// Variables the library reads that a test sets itself when it needs them.
const char* const kClearedVariables[] = {
    "KORVEL_USER_DIR",
    "KORVEL_NODES_DIR",
    "KORVEL_DEV",
    "KORVEL_LOG_DEV",
    "KORVEL_A",
    "KORVEL_O",
    "KORVEL_DRAW_NORMALS",
    "KORVEL_DRAW_TANGENT_FRAMES",
    "KORVEL_DEBUG_NODE_LOADING",
    "USERPROFILE",
    "OCIO",
    "TMP",
    "TEMP",
    "DISPLAY",
    "WAYLAND_DISPLAY",
};

struct ProcessTempDir {
    std::string path;

    ProcessTempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel_test_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;  // keep gtest's default folder
        path = pattern;
        setenv("TEST_TMPDIR", path.c_str(), 1);

        const std::string temp = path + "/tmp";
        const std::string home = path + "/home";
        std::error_code ec;
        std::filesystem::create_directories(temp, ec);
        std::filesystem::create_directories(home, ec);
        setenv("TMPDIR", temp.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        for (const char* name : kClearedVariables) unsetenv(name);
        // Vulkan contexts and the device inventory load and unload the machine's drivers.
        korvel_test::keepVulkanCpuDriverLoaded();
    }

    ~ProcessTempDir() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

ProcessTempDir g_processTempDir;

}  // namespace
