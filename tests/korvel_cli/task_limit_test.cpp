// A render under the user's task limit (`ulimit -u`), which counts every thread and process of
// the user: it renders on the threads the limit leaves room for, or fails with one line and
// exit 1; never an abort. The limit does not bind root, so the child runs as another user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

constexpr uid_t kOtherUser = 65534;

struct LimitedRun {
    int code = -1;    // the exit code; -1 when a signal ended it
    int signal = 0;   // the signal that ended it
    std::string log;  // standard output and error
};

// korvel_cli with `args`, as kOtherUser under a task limit of `tasks`, writing into `dir`.
LimitedRun runUnderTaskLimit(const std::string& dir, rlim_t tasks,
                             const std::vector<std::string>& args) {
    const std::string logPath = dir + "/run_" + std::to_string(tasks) + ".log";
    std::vector<std::string> argv = {KORVEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(90);
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(91);
        const rlimit limit{tasks, tasks};
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(92);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("TMPDIR", dir.c_str(), 1);
        ::setenv("KORVEL_VULKAN_LOADER", korvel_cli_test::kNoVulkanLoader, 1);
        ::execv(KORVEL_CLI, raw.data());
        ::_exit(93);
    }
    LimitedRun run;
    if (child < 0) return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.log = korvel_cli_test::slurp(logPath);
    return run;
}

// The lines of `text` that hold `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos) out.push_back(line);
        at = end + 1;
    }
    return out;
}

// Under 4 and 8 tasks no render thread fits beside the engine's own; under 12 one does. Each
// render is a small one, and a turntable of two frames, whose second frame starts its pool while
// the first frame's render threads still live. Other processes of that user (another test
// run's) leave less room, so a run may fail, but only with one line and its exit code.
TEST(CliTaskLimit, ARenderUnderATaskLimitRendersOnFewerThreadsOrFailsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own threads do not fit under these limits";
#endif
    if (::getuid() != 0) GTEST_SKIP() << "only root can run the child as another user";
    std::string dir = "/tmp/korvel_task_limit_XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    // The spheres and the library one of their materials comes from.
    for (const char* file : {"quick_spheres.ksa", "quick_library.ksa"}) {
        const std::string copy = dir + "/" + file;
        std::filesystem::copy_file(std::string(KORVEL_TEST_DATA_DIR) + "/scene/" + file, copy);
        ::chmod(copy.c_str(), 0644);
    }
    const std::string scene = dir + "/quick_spheres.ksa";
    struct Case {
        rlim_t tasks;
        bool turntable;
    };
    for (const Case c : {Case{4, false}, Case{8, false}, Case{12, false}, Case{12, true}}) {
        const std::string name = std::to_string(c.tasks) + (c.turntable ? "_turn" : "");
        std::vector<std::string> args = {"-i:" + scene, "-o:" + dir + "/out_" + name + ".png",
                                         "-res:32x32"};
        if (c.turntable) args.insert(args.end(), {"-rtt", "-tts:180"});
        const LimitedRun run = runUnderTaskLimit(dir, c.tasks, args);
        SCOPED_TRACE("ulimit -u " + name + "\n" + run.log);
        ASSERT_LT(run.code, 90) << "the child could not be set up";
        EXPECT_EQ(run.signal, 0);
        // A turntable frame that does not start ends the turntable with 2, whatever the reason.
        const int failed = c.turntable ? 2 : 1;
        EXPECT_TRUE(run.code == 0 || run.code == failed) << run.code;
        // The engine's lines ("[ERROR] [time][pass] ..."), not the closing banner.
        const std::vector<std::string> errors = linesWith(run.log, "[ERROR] [");
        const std::vector<std::string> limit =
            linesWith(run.log, "task limit (ulimit -u " + std::to_string(c.tasks) + ")");
        if (run.code == failed) {
            EXPECT_EQ(errors.size(), 1u);
        } else if (run.code == 0) {
            EXPECT_TRUE(errors.empty());
            // Fewer threads than the processors, said once, and the image is there.
            if (std::thread::hardware_concurrency() > 1) {
                EXPECT_EQ(limit.size(), 1u);
            }
            const std::string image =
                dir + "/out_" + name + (c.turntable ? "_0001.png" : ".png");
            EXPECT_TRUE(std::filesystem::exists(image)) << image;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
