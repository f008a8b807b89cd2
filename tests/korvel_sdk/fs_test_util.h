#pragma once

// A scratch folder under the test's working folder (inside the build tree), the log lines sent
// while a test runs, and environment changes that are undone at the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hl/log.h"
#include "hl/string.h"
#include "test_files.h"

namespace fstest {

inline std::string s(const hl::String& x) { return std::string(x.buf(), x.len()); }

using korvel_test::readFile;
using korvel_test::writeFile;

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::temp_directory_path() / "scratch" /
               (std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        // The start-up list ends first: it may still hold what earlier tests in the process
        // logged, which is not this test's.
        hl::flushStartupMessages();
        hl::subscribeLog(this, &ScratchTest::onLog);
    }

    void TearDown() override {
        hl::unsubscribeLog(this);
        for (auto& [name, value] : savedEnv) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(root);
    }

    static void onLog(void* key, hl::LogType type, const char* text) {
        static_cast<ScratchTest*>(key)->logged.push_back({type, text});
    }

    // Sets (or, with null, removes) a variable until the test ends.
    void setEnv(const char* name, const char* value) {
        if (!savedEnv.count(name)) {
            const char* old = std::getenv(name);
            savedEnv[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    std::string path(const std::string& rel) const { return (root / rel).string(); }

    bool loggedContains(hl::LogType type, const std::string& text) const {
        for (const auto& [t, line] : logged)
            if (t == type && line.find(text) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path root;
    std::vector<std::pair<hl::LogType, std::string>> logged;
    std::map<std::string, std::optional<std::string>> savedEnv;
};

}  // namespace fstest
