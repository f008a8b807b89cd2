// A render under the user's task limit (`ulimit -u`), which counts every thread and process of
// the user, or under an address-space limit (`ulimit -v`): it renders on the threads the limit
// leaves room for, or fails with one line and exit 1; never an abort. The task limit does not
// bind root, so that child runs as another user.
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

// korvel_cli with `args` under the limit `resource` of `value`, writing into `dir`; as
// kOtherUser under a task limit.
LimitedRun runUnderLimit(const std::string& dir, int resource, rlim_t value,
                         const std::vector<std::string>& args) {
    const std::string logPath = dir + "/run_" + std::to_string(value) + ".log";
    std::vector<std::string> argv = {KORVEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(90);
        if (resource == RLIMIT_NPROC && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
            ::_exit(91);
        const rlimit limit{value, value};
        if (::setrlimit(resource, &limit) != 0) ::_exit(92);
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

// A small render of `scene` (or a turntable of two frames) under the limit `resource` of
// `value`, held to what a limit allows: no signal, and either exit 0 with no engine error line
// and the image written, or a failure (1; 2 for a turntable, whose frame that does not start
// ends it with 2 whatever the reason) with exactly one engine error line.
LimitedRun renderUnderLimit(const std::string& dir, const std::string& scene, int resource,
                            rlim_t value, bool turntable) {
    const std::string name = std::to_string(value) + (turntable ? "_turn" : "");
    std::vector<std::string> args = {"-i:" + scene, "-o:" + dir + "/out_" + name + ".png",
                                     "-res:32x32"};
    if (turntable) args.insert(args.end(), {"-rtt", "-tts:180"});
    const LimitedRun run = runUnderLimit(dir, resource, value, args);
    SCOPED_TRACE("limit " + name + "\n" + run.log);
    EXPECT_LT(run.code, 90) << "the child could not be set up";
    EXPECT_EQ(run.signal, 0);
    const int failed = turntable ? 2 : 1;
    EXPECT_TRUE(run.code == 0 || run.code == failed) << run.code;
    // The engine's lines ("[ERROR] [time][pass] ..."), not the closing banner.
    const std::vector<std::string> errors = linesWith(run.log, "[ERROR] [");
    if (run.code == failed) {
        EXPECT_EQ(errors.size(), 1u);
    } else if (run.code == 0) {
        EXPECT_TRUE(errors.empty());
        const std::string image = dir + "/out_" + name + (turntable ? "_0001.png" : ".png");
        EXPECT_TRUE(std::filesystem::exists(image)) << image;
    }
    return run;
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
        const LimitedRun run = renderUnderLimit(dir, scene, RLIMIT_NPROC, c.tasks, c.turntable);
        // Fewer threads than the processors, said once.
        if (run.code == 0 && std::thread::hardware_concurrency() > 1) {
            const std::string limit = "task limit (ulimit -u " + std::to_string(c.tasks) + ")";
            EXPECT_EQ(linesWith(run.log, limit).size(), 1u) << run.log;
        }
    }
    std::filesystem::remove_all(dir);
}

// Under 250 and 325 MiB of address space no render thread fits beside what the scene takes,
// under 400 MiB one does, under 600 MiB a few: the loop library's workers, which it launches
// from one another and which end the process when refused their stacks, are held to those too.
// A plain render, and turntables of two frames; the child runs as this user (the limit binds
// root too).
TEST(CliAddressLimit, ARenderUnderAnAddressLimitRendersOnFewerThreadsOrFailsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under these limits";
#endif
    const std::string dir = korvel_cli_test::freshDir("address_limit");
    for (const char* file : {"quick_spheres.ksa", "quick_library.ksa"}) {
        std::filesystem::copy_file(std::string(KORVEL_TEST_DATA_DIR) + "/scene/" + file,
                                   dir + "/" + file);
    }
    const std::string scene = dir + "/quick_spheres.ksa";
    struct Case {
        rlim_t kib;
        bool turntable;
    };
    for (const Case c : {Case{250000, false}, Case{250000, true}, Case{325000, true},
                         Case{400000, true}, Case{600000, true}}) {
        const LimitedRun run = renderUnderLimit(dir, scene, RLIMIT_AS, c.kib << 10, c.turntable);
        const std::string limit = "address-space limit (ulimit -v " + std::to_string(c.kib) + ")";
        EXPECT_LE(linesWith(run.log, limit).size(), 1u) << run.log;
    }
}

}  // namespace
