#pragma once

// Runs the korvel_cli program as a child process, the way a user does.
#include <string>
#include <vector>

namespace korvel_cli_test {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

/// Runs korvel_cli with `args` (and `env`, "NAME=value" texts, added to the environment) in the
/// test's temporary folder; standard output and error are captured apart. Without a
/// KORVEL_VULKAN_ variable in `env` the run finds no Vulkan loader.
CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

/// A loader path that does not exist: every render sets Vulkan up, and Mesa's CPU driver leaves
/// a block behind when the loader unloads it at exit, which the sanitizer build's leak check
/// would blame on the run. Runs that do not test Vulkan see no loader.
inline constexpr const char* kNoVulkanLoader = "/nonexistent/libvulkan.so.1";

/// A fresh, empty folder under the test's temporary folder.
std::string freshDir(const std::string& name);

/// Writes `text` to `path`.
void writeFile(const std::string& path, const std::string& text);

/// The file's bytes; empty when it cannot be read.
std::string slurp(const std::string& path);

size_t countOf(const std::string& text, const std::string& what);

/// A mean colour of 8-bit pixels.
struct Mean {
    double r = 0, g = 0, b = 0;
    double sum() const { return r + g + b; }
};

}  // namespace korvel_cli_test
