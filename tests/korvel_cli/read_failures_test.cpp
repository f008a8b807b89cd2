// Reads that cannot finish for want of disk space, memory or threads are failed runs: exit 1
// with one line that says what ran out, never an abort and never a success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_sdk/small_filesystem.h"
#include "tests/korvel_sdk/test_zip.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::runCli;

// The lines of the run that carry `text`.
std::vector<std::string> linesWith(const CliRun& run, const std::string& text) {
    std::vector<std::string> out;
    for (const std::string* stream : {&run.out, &run.err}) {
        size_t at = 0;
        while (at < stream->size()) {
            size_t end = stream->find('\n', at);
            if (end == std::string::npos) end = stream->size();
            const std::string line = stream->substr(at, end - at);
            if (line.find(text) != std::string::npos) out.push_back(line);
            at = end + 1;
        }
    }
    return out;
}

std::string sceneText() {
    return korvel_cli_test::slurp(std::string(KORVEL_TEST_DATA_DIR) + "/scene/lit_room.ksa");
}

TEST(ReadFailures, AKszThatFillsTheDiskPartWayFailsWithOneLine) {
    // Room for the bytes but not for the files: the writes fail part way through the entries.
    korvel_test::SmallFilesystem fs(32 << 20, 64);
    KORVEL_REQUIRE_SMALL_FS(fs);
    std::vector<std::pair<std::string, std::string>> entries = {{"room.ksx", sceneText()}};
    for (int k = 0; k < 200; ++k) entries.emplace_back("res/f" + std::to_string(k) + ".txt", "x");
    ASSERT_TRUE(korvel_test::putFile(fs / "room.ksz", korvel_test::storedZip(entries)));

    const CliRun run = runCli({"-i:" + (fs / "room.ksz"), "-o:" + korvel_cli_test::freshDir("full") +
                                                              "/room.png",
                               "-res:32x32"});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    const std::vector<std::string> told = linesWith(run, "on the disk at " + fs.path());
    ASSERT_EQ(told.size(), 1u) << run.out << run.err;
    EXPECT_NE(told[0].find("No space left on device"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(" needs "), std::string::npos) << told[0];
    EXPECT_LT(linesWith(run, "ERROR").size(), 5u) << run.out << run.err;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fs.path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"room.ksz"});
}

// The scene read of a korvel_cli whose address space is limited, as `ulimit -v` does: 10^5
// spheres do not fit in 300 MB. Not in the sanitizer builds: their shadow memory alone is more.
TEST(ReadFailures, AReadOutOfMemoryExitsOneWithOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds cannot run under an address limit";
#endif
    const std::string dir = korvel_cli_test::freshDir("read_memory");
    {
        std::ofstream scene(dir + "/spheres.ksa");
        scene << sceneText();
        for (int k = 0; k < 100000; ++k) scene << "sphere s" << k << ":\n";
    }
    const std::string log = dir + "/run.log";
    const std::string input = "-i:" + dir + "/spheres.ksa", output = "-o:" + dir + "/s.png";
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(90);
        const rlimit limit{300u << 20, 300u << 20};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(91);
        ::execl(KORVEL_CLI, KORVEL_CLI, input.c_str(), output.c_str(), "-res:32x32", nullptr);
        ::_exit(92);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    CliRun run;
    run.out = korvel_cli_test::slurp(log);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << run.out;
    const std::vector<std::string> told = linesWith(run, "out of memory");
    ASSERT_EQ(told.size(), 1u) << run.out;
    EXPECT_NE(told[0].find("Cannot read " + dir + "/spheres.ksa: out of memory after "),
              std::string::npos)
        << told[0];
}

}  // namespace
