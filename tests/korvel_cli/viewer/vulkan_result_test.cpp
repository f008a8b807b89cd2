/*
 * Checks two helpers of the Vulkan backend: one turns a result code into a bool and, for the
 * listed codes, an error message; the other picks the first swapchain size. The message test
 * watches two outlets at once, stderr through gtest's capture and the hl log through collect(),
 * which fills g_errors. Both start empty for each code, so a message can only belong to the call
 * just made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hl/log.h"
#include "korvel_cli/viewer/backend.h"
#include "korvel_cli/viewer/vulkan_calls.h"

namespace kg = hl::korvel_gui;

namespace {

// Filled by collect(). Its address is also the key under which the test subscribes and later
// unsubscribes.
std::vector<std::string> g_errors;

// Other message types are dropped, so ordinary log traffic cannot upset the exact comparisons.
void collect(void*, hl::LogType type, const char* text) {
    if (type == hl::LogType::Error) g_errors.push_back(text);
}

}  // namespace

TEST(ViewerVulkanResult, EveryListedCodeIsPrintedAndLoggedOthersAreSilent) {
    hl::impl::logReset();
    hl::subscribeLog(&g_errors, collect);
    hl::flushStartupMessages();
    const std::vector<std::pair<VkResult, const char*>> codes = {
        {VK_NOT_READY, "VK_NOT_READY"},
        {VK_TIMEOUT, "VK_TIMEOUT"},
        {VK_EVENT_SET, "VK_EVENT_SET"},
        {VK_EVENT_RESET, "VK_EVENT_RESET"},
        {VK_INCOMPLETE, "VK_INCOMPLETE"},
        {VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
        {VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY"},
        {VK_ERROR_OUT_OF_DEVICE_MEMORY, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
        {VK_ERROR_INITIALIZATION_FAILED, "VK_ERROR_INITIALIZATION_FAILED"},
        {VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
        {VK_ERROR_MEMORY_MAP_FAILED, "VK_ERROR_MEMORY_MAP_FAILED"},
        {VK_ERROR_LAYER_NOT_PRESENT, "VK_ERROR_LAYER_NOT_PRESENT"},
        {VK_ERROR_EXTENSION_NOT_PRESENT, "VK_ERROR_EXTENSION_NOT_PRESENT"},
        {VK_ERROR_FEATURE_NOT_PRESENT, "VK_ERROR_FEATURE_NOT_PRESENT"},
        {VK_ERROR_INCOMPATIBLE_DRIVER, "VK_ERROR_INCOMPATIBLE_DRIVER"},
        {VK_ERROR_TOO_MANY_OBJECTS, "VK_ERROR_TOO_MANY_OBJECTS"},
        {VK_ERROR_FORMAT_NOT_SUPPORTED, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
        {VK_ERROR_SURFACE_LOST_KHR, "VK_ERROR_SURFACE_LOST_KHR"},
        {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
        {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
        {VK_ERROR_INCOMPATIBLE_DISPLAY_KHR, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
        {VK_ERROR_VALIDATION_FAILED_EXT, "VK_ERROR_VALIDATION_FAILED_EXT"},
    };
    for (const auto& [code, name] : codes) {
        g_errors.clear();
        // The capture spans this one call. GetCapturedStderr() ends it, which has to happen before
        // the next round starts another.
        testing::internal::CaptureStderr();
        // False also for status codes that Vulkan does not class as errors, such as VK_NOT_READY
        // with its positive value.
        EXPECT_FALSE(kg::checkVkResult(code)) << name;
        // VK_NOT_READY has the value 1 and gives "Vulkan error: VK_NOT_READY (1)". The log
        // receives this bare text, while stderr adds the prefix and the newline.
        const std::string text = "Vulkan error: " + std::string(name) + " (" +
                                 std::to_string(int(code)) + ")";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] " + text + "\n");
        EXPECT_EQ(g_errors, std::vector<std::string>{text});
    }
    g_errors.clear();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(kg::checkVkResult(VK_SUCCESS));
    // A code outside the table still returns false but leaves no message, so only the return value
    // tells the caller.
    EXPECT_FALSE(kg::checkVkResult(VK_ERROR_FRAGMENTED_POOL));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(g_errors.empty());
    // Keeps collect() from adding to g_errors during later tests of the process.
    hl::unsubscribeLog(&g_errors);
    hl::impl::logReset();
}

TEST(ViewerVulkanResult, FirstSwapchainSizeFollowsTheWorkArea) {
    struct Case {
        kg::Short2 window;
        int workW, workH;
        kg::Short2 expected;
    };
    // Each side is held between 1280 x 720 and the work area: 1000 x 600 is raised, 2500 x 1200 is
    // cut to 1920 x 1080 and 1500 x 900 passes unchanged. A work area of 0 x 0 sets no upper
    // limit.
    const Case cases[] = {
        {{1000, 600}, 1920, 1080, {1280, 720}},
        {{2500, 1200}, 1920, 1080, {1920, 1080}},
        {{1500, 900}, 1920, 1080, {1500, 900}},
        // No primary monitor: the window's size with the floor.
        {{1000, 600}, 0, 0, {1280, 720}},
        {{2500, 1200}, 0, 0, {2500, 1200}},
    };
    for (const Case& c : cases) {
        const kg::Short2 got = kg::firstSwapchainSize(c.window, c.workW, c.workH);
        EXPECT_EQ(got, c.expected) << c.window.x << " on " << c.workW << ": " << got.x << " x "
                                   << got.y;
    }
}
