// Gives every test process a temporary folder of its own. ctest runs test cases as parallel
// processes, and several suites write fixed names under testing::TempDir(); sharing one folder
// let them overwrite each other's files.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct ProcessTempDir {
    std::string path;

    ProcessTempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel_test_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;  // keep gtest's default folder
        path = pattern;
        setenv("TEST_TMPDIR", path.c_str(), 1);
    }

    ~ProcessTempDir() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

ProcessTempDir g_processTempDir;

}  // namespace
