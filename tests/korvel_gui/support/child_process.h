#pragma once

// Runs one test of this program again in a child process with extra environment variables, for
// what a process reads once (developer switches, the system locale). The child test runs only
// when the variable KORVEL_GUI_TEST_CHILD names it; elsewhere it skips.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace korvel_gui_test {

/// True inside the child run of `test` ("Suite.Name").
inline bool isChildRun(const std::string& test) {
    const char* name = std::getenv("KORVEL_GUI_TEST_CHILD");
    return name && test == name;
}

/// Runs test ("Suite.Name") of this program with `env` added to the environment (Qt's offscreen
/// platform unless `env` names another); the child's exit code (-1 when it did not run or end normally).
inline int runChildTest(const std::string& test, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    vars["QT_QPA_PLATFORM"] = "offscreen";  // unless asked, what children check needs no display
    for (const auto& [k, v] : env) vars[k] = v;
    vars["KORVEL_GUI_TEST_CHILD"] = test;
    std::vector<std::string> entries;
    for (const auto& [k, v] : vars) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& s : entries) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace korvel_gui_test
