#pragma once

// A shell test with an exporter made once the standard session answers Rara's unit.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exporter/exporter.h"
#include "extensions/extend_rara_nodes.h"
#include "rara/host_control.h"
#include "util/shell_fixture.h"

namespace exporter_test {

/// One attribute of a host class a test adds.
inline rara_host::ClassAttribute attr(const char* name, const char* kind, double a = 0,
                                      double b = 0, double c = 0) {
    rara_host::ClassAttribute out;
    out.name = name;
    out.kind = kind;
    out.defaults[0] = a;
    out.defaults[1] = b;
    out.defaults[2] = c;
    return out;
}

class ExporterFixture : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        exporter = std::make_unique<hl::korvel_rara::Exporter>();
    }
    hl::korvel_sdk::Scene scene() const { return exporter->scene; }

    static constexpr const char* kCancelQuery = "progressBar -q -isCancelled $gMainProgressBar";

    /// Every progress-bar edit succeeds; the cancel query answers the sequence (its last
    /// answer repeats).
    static void scriptProgressBar(std::vector<rara_host::CommandAnswer> cancels = {
                                      rara_host::CommandAnswer::ofInt(0)}) {
        rara_host::answerMatching(
            [](const std::string& c) { return c.rfind("progressBar -e ", 0) == 0; },
            rara_host::CommandAnswer::ok());
        rara_host::answerSequence(kCancelQuery, cancels);
    }
    /// The status texts the progress bar was given, in order.
    static std::vector<std::string> progressTexts() {
        std::vector<std::string> out;
        for (const std::string& c : commandTexts()) {
            if (c.rfind("progressBar -e -progress ", 0) != 0) continue;
            const size_t at = c.find(" -status \"");
            if (at == std::string::npos) continue;
            const size_t from = at + 10;
            out.push_back(c.substr(from, c.rfind("\" $gMainProgressBar") - from));
        }
        return out;
    }
    /// A new empty folder named after the prefix, the process and the running test.
    static std::filesystem::path testFolder(const std::string& prefix) {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            (prefix + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }
    /// Every error box the plug-in shows is answered.
    static void answerErrorBoxes() {
        rara_host::answerMatching(
            [](const std::string& c) { return c.rfind("korvelErrorBox ", 0) == 0; },
            rara_host::CommandAnswer::ok());
    }
    /// The render camera the script layer names: none.
    static void noRenderCamera() {
        rara_host::answer("korvelGetCurrentRenderCamera", rara_host::CommandAnswer::ofString(""));
    }

    /// The DAG path of a full path name, or an invalid path.
    static MDagPath dagPath(const char* fullName) {
        MSelectionList list;
        list.add(fullName);
        MDagPath path;
        list.getDagPath(0, path);
        return path;
    }

    std::unique_ptr<hl::korvel_rara::Exporter> exporter;
};

}  // namespace exporter_test
