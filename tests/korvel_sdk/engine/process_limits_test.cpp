// A scene read or an engine made in a process that runs out of memory or may have no more
// threads: a failed result with one line that says what ran out, never an abort. Each runs in
// a child process of its own, under its limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hl/log.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine_observer.h"
#include "korvel_sdk/korvel_sdk.h"
#include "tests/support/process_memory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;  // their shadow memory alone is more than any such limit
#else
constexpr bool kSanitizer = false;
#endif

/// The error lines logged while it lives.
struct Errors {
    Errors() {
        hl::flushStartupMessages();  // the messages kept from the start are not this capture's
        hl::subscribeLog(this, &Errors::receive);
    }
    ~Errors() { hl::unsubscribeLog(this); }
    static void receive(void* key, hl::LogType type, const char* text) {
        if (type == hl::LogType::Error && text && *text)
            static_cast<Errors*>(key)->lines.push_back(text);
    }
    std::vector<std::string> lines;
};

class ErrorWatch : public hl::korvel_sdk::EngineObserver {
public:
    void onError(hl::String /*pass*/, hl::String message) override {
        errors.push_back(message.buf());
    }
    std::vector<std::string> errors;
};

// The child's verdict: 0 when `ok`, else the reason on standard error and 1.
[[noreturn]] void verdict(bool ok, const std::string& why) {
    if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// 10^5 spheres do not fit in 48 MB more than the child maps; the read fails with one line and
// the scene reads a small file afterwards.
void readUnderAnAddressLimit(const std::string& big, const std::string& small) {
    hl::korvel_sdk::Scene scene;
    if (!scene.loadDefs("")) verdict(false, "no node definitions");
    const uint64_t now = korvel_test::mappedBytes();
    const rlimit limit{now + (48u << 20), now + (48u << 20)};
    if (now == 0 || setrlimit(RLIMIT_AS, &limit) != 0) verdict(false, "no address limit");
    bool read = true;
    std::vector<std::string> lines;
    {
        Errors errors;
        read = bool(scene.read(big.c_str()));
        lines = errors.lines;
    }
    if (read) verdict(false, "10^5 spheres were read under the limit");
    if (lines.size() != 1 || lines[0].rfind("Cannot read " + big + ": out of memory after ", 0) != 0)
        verdict(false, "not one line:\n" + joined(lines));
    verdict(bool(scene.read(small.c_str())) && scene.nodeCount() < 100,
            "the small scene did not read after the failure");
}

TEST(ProcessLimits, AKsaReadThatRunsOutOfMemoryFailsWithOneLine) {
    if (kSanitizer) GTEST_SKIP() << "sanitizer builds cannot run under an address limit";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvel_limits_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string big = (dir / "spheres.ksa").string(), small = (dir / "one.ksa").string();
    {
        std::ofstream out(big);
        out << "# korvel scene\n# version: 20260424\n";
        for (int k = 0; k < 100000; ++k) out << "sphere s" << k << ":\n";
        std::ofstream(small) << "# korvel scene\n# version: 20260424\nsphere one:\n";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readUnderAnAddressLimit(big, small), testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(dir);
}

// With one task allowed to the child's user (the child drops to another user when it runs as
// root, whom the limit does not bind), the engine can make no thread: it is made all the same and
// refuses to render, with one line.
void engineWithoutThreads() {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        verdict(false, "cannot drop to another user");
    const rlimit limit{1, 1};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) verdict(false, "no thread limit");
    hl::korvel_sdk::Engine engine;
    ErrorWatch watch;
    engine.subscribe(&watch);
    const bool started = engine.start();
    engine.unsubscribe(&watch);
    verdict(!started && engine.failed() && watch.errors.size() == 1 &&
                watch.errors[0].find("the engine could not start a thread of its own") !=
                    std::string::npos,
            "the start did not fail with one line:\n" + joined(watch.errors));
}

TEST(ProcessLimits, AnEngineMadeUnderAThreadLimitFailsItsRenderWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(engineWithoutThreads(), testing::ExitedWithCode(0), "");
}

}  // namespace
