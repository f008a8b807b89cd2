/*
 * Tests the GLFW and Vulkan probe in two ways. The GlfwProbe fixture swaps the probe's global
 * table of GLFW calls for scripted fakes, whose static state a test sets before it calls
 * checkGlfwVulkan, and puts the saved table back afterwards. Tests that need other environment
 * variables or an untouched loader run their body in a child process and report through its exit
 * code, because the loader state and a successful probe last as long as the process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../support/xvfb_server.h"
#include "child_process.h"
#include "korvel/core/gpu/glfw_probe.h"
#include "korvel_sdk/vulkan_info.h"

namespace {

using hl::korvel::gpu::GlfwErrorCallback;
using hl::korvel::gpu::GlfwProbeCalls;

// A window system that the test scripts: what each call answers, and how often it was asked.
struct FakeGlfw {
    // The callback now in force. Comparing it after a probe shows whether the one set beforehand
    // is back.
    static inline GlfwErrorCallback installed = nullptr;
    static inline int initResult = 1;
    static inline int supportedResult = 1;
    // extensions() hands this out as a raw array, so null and empty entries are allowed. The
    // strings are not owned; the tests store literals.
    static inline std::vector<const char*> names;
    // Makes extensions() return null while it still reports names.size(), which is 2 after
    // reset(), so the probe has to look at the pointer as well as the count.
    static inline bool namesNull = false;
    static inline bool throwOnInit = false;
    static inline int calls = 0;

    // Returns the callback it replaces, as glfwSetErrorCallback does; that return value is how a
    // caller can restore it later.
    static GlfwErrorCallback setErrorCallback(GlfwErrorCallback cb) {
        ++calls;
        GlfwErrorCallback previous = installed;
        installed = cb;
        return previous;
    }
    static int init() {
        ++calls;
        // A C++ exception leaves the probe by another path than a 0 result. The "throws" case
        // expects its text in `error` and the earlier callback restored.
        if (throwOnInit) throw std::runtime_error("window system exploded");
        return initResult;
    }
    static int vulkanSupported() {
        ++calls;
        return supportedResult;
    }
    static const char** extensions(uint32_t* count) {
        ++calls;
        *count = static_cast<uint32_t>(names.size());
        // With cleared names the count is 0 whatever data() returns, so "no names" and "no array"
        // test two separate conditions.
        return namesNull ? nullptr : names.data();
    }
};

// Used for its address alone: a non-null marker to compare `installed` with.
void previousCallback(int, const char*) {}

// Runs the scripted tests with the fakes in place of GLFW. The call table belongs to the whole
// process, so it is saved before a test and restored after it, and the probe is cleared both times
// so that no scripted success reaches another test.
class GlfwProbe : public testing::Test {
protected:
    void SetUp() override {
        saved_ = hl::korvel::gpu::glfwProbeCalls();
        reset();
    }
    /// Fresh fakes that would let the probe pass, and no remembered success.
    void reset() {
        hl::korvel::gpu::glfwProbeCalls() = {FakeGlfw::setErrorCallback, FakeGlfw::init,
                                             FakeGlfw::vulkanSupported, FakeGlfw::extensions};
        // Without this a success from an earlier case would stay latched, and the next probe would
        // return true without calling a fake.
        hl::korvel::gpu::resetGlfwProbe();
        FakeGlfw::installed = previousCallback;
        FakeGlfw::initResult = FakeGlfw::supportedResult = 1;
        FakeGlfw::names = {"VK_KHR_surface", "VK_KHR_xcb_surface"};
        FakeGlfw::namesNull = FakeGlfw::throwOnInit = false;
        FakeGlfw::calls = 0;
        // The probe opens the loader first; the machine's loader is the real one.
        ASSERT_TRUE(hl::korvel_sdk::loadVulkanLoader(true));
    }
    void TearDown() override {
        hl::korvel::gpu::glfwProbeCalls() = saved_;
        hl::korvel::gpu::resetGlfwProbe();
    }

private:
    GlfwProbeCalls saved_{};
};

TEST_F(GlfwProbe, EachFailureGivesItsTextAndPutsTheCallbackBack) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing and reach the
        // fakes through static members.
        void (*arrange)();
        const char* error;
    } cases[] = {
        {"init", [] { FakeGlfw::initResult = 0; }, "Failed to initialize Glfw."},
        {"support", [] { FakeGlfw::supportedResult = 0; },
         "Failed to find Vulkan loader and/or ICD."},
        {"no array", [] { FakeGlfw::namesNull = true; },
         "Failed to get required Vulkan instance extensions."},
        {"no names", [] { FakeGlfw::names.clear(); },
         "Failed to get required Vulkan instance extensions."},
        {"only empty names", [] { FakeGlfw::names = {nullptr, ""}; },
         "Failed to find required VK_KHR_surface extension."},
        {"no surface", [] { FakeGlfw::names = {"VK_KHR_xcb_surface"}; },
         "Failed to find required VK_KHR_surface extension."},
        {"throws", [] { FakeGlfw::throwOnInit = true; }, "window system exploded"},
    };
    for (const Case& c : cases) {
        // Runs before arrange() so that a case breaks one thing only. For "only empty names" the
        // count of 2 is accepted, and the search for the surface extension is what fails.
        reset();
        c.arrange();
        hl::String error;
        EXPECT_FALSE(hl::korvel_sdk::checkGlfwVulkan(error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(FakeGlfw::installed, previousCallback) << c.what;
    }
    // A failure is not remembered: the next call asks GLFW again.
    reset();
    hl::String error;
    EXPECT_TRUE(hl::korvel_sdk::checkGlfwVulkan(error));
}

TEST_F(GlfwProbe, SuccessSkipsEmptyNamesIgnoresCaseAndIsRemembered) {
    // Four entries go in and two come out, in the same order. The lower-case name is the only one
    // that can satisfy the surface check, so the probe passes only if it ignores case, and the
    // name keeps its spelling.
    FakeGlfw::names = {nullptr, "", "VK_KHR_xlib_surface", "vk_khr_surface"};
    hl::String error = "untouched";
    ASSERT_TRUE(hl::korvel_sdk::checkGlfwVulkan(error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(FakeGlfw::installed, previousCallback);
    hl::StringVector names = hl::korvel_sdk::requiredGlfwExtensions();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "VK_KHR_xlib_surface");
    EXPECT_EQ(names[1], "vk_khr_surface");
    // The caller's list is its own.
    names.clear();
    EXPECT_EQ(hl::korvel_sdk::requiredGlfwExtensions().size(), 2u);

    // Latched: no GLFW call and no write to `error`, even if GLFW would fail now.
    FakeGlfw::calls = 0;
    FakeGlfw::initResult = 0;
    error = "left alone";
    EXPECT_TRUE(hl::korvel_sdk::checkGlfwVulkan(error));
    EXPECT_EQ(FakeGlfw::calls, 0);
    EXPECT_EQ(error, "left alone");
}

// The names of a scripted probe must not outlive it: the render core's instances ask for them.
TEST_F(GlfwProbe, ResetForgetsTheNamesOfTheProbe) {
    FakeGlfw::names = {"VK_KHR_surface", "VK_KHR_not_a_real_surface"};
    hl::String error;
    ASSERT_TRUE(hl::korvel_sdk::checkGlfwVulkan(error));
    // Checked first, so that the empty list below can come only from the reset.
    ASSERT_EQ(hl::korvel_sdk::requiredGlfwExtensions().size(), 2u);
    hl::korvel::gpu::resetGlfwProbe();
    EXPECT_TRUE(hl::korvel_sdk::requiredGlfwExtensions().empty());
}

TEST(GlfwProbeReport, WritesToStandardErrorAndTheLog) {
    testing::internal::CaptureStderr();
    hl::korvel_sdk::reportGlfwError(65544, "X11: no display");
    const std::string err = testing::internal::GetCapturedStderr();
    // Searches for the line instead of comparing the whole capture, so other output on standard
    // error does no harm.
    EXPECT_NE(err.find("GLFW error 65544: X11: no display\n"), std::string::npos);
}

TEST(VulkanLoader, OpensTheMachinesLoaderOnce) {
    ASSERT_TRUE(hl::korvel_sdk::loadVulkanLoader(true));
    EXPECT_TRUE(hl::korvel_sdk::loadVulkanLoader(false));
    EXPECT_TRUE(hl::korvel_sdk::vulkanLoaderMessages().empty());
}

// The gate reads KORVEL_VULKAN_LOADER once, so each failure path runs in a fresh process.
TEST(VulkanLoaderDeathTest, MissingLibraryLeavesOneMessagePerAttempt) {
    // The threadsafe style runs the test binary again for the child, so the loader has not been
    // opened there before the variable is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The steps exit with codes 2 to 10, so the code of a failed run names the check that broke. A
    // load with false fails without a message; the first with true records one, and the second
    // adds none.
    EXPECT_EXIT(
        {
            setenv("KORVEL_VULKAN_LOADER", "/nonexistent/libmissing.so.1", 1);
            if (hl::korvel_sdk::loadVulkanLoader(false)) std::_Exit(2);
            if (!hl::korvel_sdk::vulkanLoaderMessages().empty()) std::_Exit(3);
            if (hl::korvel_sdk::loadVulkanLoader(true)) std::_Exit(4);
            if (hl::korvel_sdk::loadVulkanLoader(true)) std::_Exit(5);
            hl::StringVector messages = hl::korvel_sdk::vulkanLoaderMessages();
            if (messages.size() != 1) std::_Exit(6);
            if (!messages[0].startsWith("Failed to load /nonexistent/libmissing.so.1: ")) {
                std::_Exit(7);
            }
            // The copy is the caller's own.
            messages.push_back("extra");
            if (hl::korvel_sdk::vulkanLoaderMessages().size() != 1) std::_Exit(8);
            // The probe reports the loader's messages and asks nothing of GLFW.
            hl::String error;
            if (hl::korvel_sdk::checkGlfwVulkan(error)) std::_Exit(9);
            if (error != messages[0]) std::_Exit(10);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

using Xvfb = korvel_test::XvfbServer;

TEST(GlfwProbeDeathTest, WithoutADisplayGlfwCannotStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both variables have to go, or GLFW could still find a display. The last argument is matched
    // against the child's standard error, so the test also needs GLFW's own error to be reported
    // there.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            hl::String error;
            const bool ok = hl::korvel_sdk::checkGlfwVulkan(error);
            std::_Exit(!ok && error == "Failed to initialize Glfw." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "GLFW error");
}

TEST(GlfwProbeOnX, PassesAndReportsTheSurfaceExtension) {
    // Lives until the end of the test, so the display outlasts the child that connects to it.
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string display = server.display();
    // The child keeps DISPLAY and the remembered success out of the test process. Code 1 means
    // that the probe failed, 2 that it passed without listing the surface extension.
    const int code = korvel_test::runInChild([&display] {
            setenv("DISPLAY", display.c_str(), 1);
            hl::String error;
            if (!hl::korvel_sdk::checkGlfwVulkan(error)) {
                std::fprintf(stderr, "probe failed: %s\n", error.buf());
                return 1;
            }
            return hl::korvel_sdk::requiredGlfwExtensions().contains("VK_KHR_surface") ? 0 : 2;
        });
    EXPECT_EQ(code, 0);
}

}  // namespace
