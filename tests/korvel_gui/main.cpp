// The GUI suites' entry: one QApplication for the whole process. Qt's offscreen platform unless
// the run asks for "xcb", which gets an X server of its own (Xvfb) for real windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/xvfb_server.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt's settings and runtime files follow these; a developer's own must not leak in.
    unsetenv("XDG_CONFIG_HOME");
    if (const char* tmp = std::getenv("TMPDIR")) {
        const std::string runtime = std::string(tmp) + "/xdg-runtime";
        std::error_code ec;
        std::filesystem::create_directories(runtime, ec);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<korvel_test::XvfbServer> xvfb;
    if (std::string(std::getenv("QT_QPA_PLATFORM")) == "xcb") {
        xvfb = std::make_unique<korvel_test::XvfbServer>("1280x1024x24");
        if (xvfb->display().empty()) {
            std::fprintf(stderr, "korvel_gui_tests: Xvfb did not start\n");
            return 1;
        }
        xvfb->exportDisplay();
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
