#pragma once

// Runs the korvel_cli program as a child process, the way a user does.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvel_sdk/scene.h"

namespace korvel_cli_test {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

/// Runs korvel_cli with `args` (and `env`, "NAME=value" texts, added to the environment) in the
/// test's temporary folder; standard output and error are captured apart. Without a
/// KORVEL_VULKAN_ variable in `env` the run finds no Vulkan loader; without KORVEL_TEST_SEED
/// there (or in the test program's environment) a legacy render takes the fixed seed of
/// seedSetting(0), the same on every run.
CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

/// The setting "KORVEL_TEST_SEED=n" of the legacy solver's `k`th seed for runCli's `env`: the
/// seeds are fixed, so that a render repeats value for value, and KORVEL_TEST_SEED_OFFSET (unset
/// in every test run) moves them all, to measure the spread of the tests' figures over other
/// seeds (scripts/stress_statistical_tests.sh -m). Renders that must differ take different k.
std::string seedSetting(uint64_t k);

/// Starts korvel_cli with `args` as a child process that writes its standard output to `out`
/// and its standard error to `out` + ".err", with `tmp` as its temporary folder when given; the
/// child's pid (negative when it cannot be started); `env` ("NAME=value" texts) is added to the
/// child's environment.
pid_t startCli(const std::vector<std::string>& args, const std::string& out,
               const std::string& tmp = {}, const std::vector<std::string>& env = {});

/// Waits for `text` in the file `out` of the running child `pid` (at most 60 s, longer under the
/// race checker); when it does not come, the child is killed and reaped and the result is false.
bool awaitOutput(pid_t pid, const std::string& out, const std::string& text);

/// A loader path that does not exist: Mesa's CPU driver leaves a block behind when the loader
/// unloads it at exit, which the sanitizer build's leak check would blame on the run. Runs that
/// do not test Vulkan see no loader.
inline constexpr const char* kNoVulkanLoader = "/nonexistent/libvulkan.so.1";

/// A fresh, empty folder under the test's temporary folder.
std::string freshDir(const std::string& name);

/// The room scene written by the room program into `dir` (made when missing), `size` pixels
/// square at `samples` per pixel; the path of its "room.ksx", or empty when the program failed.
std::string writeRoom(const std::string& dir, int size, int samples);

/// Reads the scene file `from` with the core node definitions, lets `change` edit it and writes
/// it to `to` (which may be `from`); false when any of the three fails.
bool rewriteScene(const std::string& from, const std::string& to,
                  const std::function<bool(hl::korvel_sdk::Scene&)>& change);

/// A USD material </World/Looks/`material`> (a block inside the Scope "Looks" of "World") whose
/// preview surface takes its diffuse colour from the image `file` at the primvar "st";
/// `surfaceInputs` are more lines of the surface shader.
std::string usdTexturedMaterial(const std::string& material, const std::string& file,
                                const std::string& surfaceInputs = {});

/// A FIFO at `path` that a run must never open: after `seconds` a thread opens it for writing
/// whenever a reader waits on it and closes it again, so that a reader blocked in it reads an
/// end of file and the run ends (late) instead of hanging. Removes the FIFO when destroyed.
class FifoWatchdog {
public:
    FifoWatchdog(const std::string& path, double seconds);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;
    bool made() const { return m_made; }
    /// Whether a reader was found waiting on the FIFO, so that the thread had to let it go.
    bool readerSeen() const { return m_readerSeen; }

private:
    std::string m_path;
    bool m_made = false;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_readerSeen{false};
    std::thread m_thread;
};

/// The bytes of two image files whose pixels do not decode: 2000 random bytes, and a PNG of
/// noise cut in half (its header reads, its rows do not), written whole to `png` first. Both
/// empty when the PNG cannot be written.
struct UndecodableFiles {
    std::string random, cut;
};
UndecodableFiles undecodableFiles(const std::string& png);

/// Writes `text` to `path`.
void writeFile(const std::string& path, const std::string& text);

/// The file's bytes; empty when it cannot be read.
std::string slurp(const std::string& path);

size_t countOf(const std::string& text, const std::string& what);

/// An image read back as 8-bit channels, rows from the top.
struct Image8 {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
    int at(int x, int y, int c) const { return pixels[(size_t(y) * width + x) * channels + c]; }
};

/// The image file at `path` with all its channels, or its first `channels`. When it cannot be
/// read, a test failure names the file and `context` (a run's output) and the image is empty
/// (width 0).
Image8 readImage(const std::string& path, const std::string& context = {}, int channels = 0);

/// Eight probes along row `y`, one on the centre of each `cell`-pixel square from `left` on, in
/// `channel` must alternate: each more than 40 levels from the other squares' and less than 20
/// from its own kind's.
void expectAlternatingCells(const Image8& image, double left, int y, double cell, int channel);

/// A mean colour of 8-bit pixels.
struct Mean {
    double r = 0, g = 0, b = 0;
    double sum() const { return r + g + b; }
};

}  // namespace korvel_cli_test
