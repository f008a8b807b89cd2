#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "korvel/core/gpu/vulkan_context.h"
#include "tests/support/vulkan_cpu_driver.h"

namespace korvel_test {

/// Empty when Mesa's CPU Vulkan driver and the loader are installed, else why not.
inline std::string missingCpuVulkan() {
    if (void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL)) {
        dlclose(loader);
    } else {
        return "no Vulkan loader (libvulkan.so.1)";
    }
    if (void* lvp = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_LOCAL)) {
        dlclose(lvp);
    } else {
        return "no Mesa CPU Vulkan driver (libvulkan_lvp.so)";
    }
    return {};
}

/// Runs `body` in a child process on Mesa's CPU device (KORVEL_VULKAN_ALLOW_CPU=1) with the
/// Khronos validation layer on. The child's output (its test failures and the layer's reports)
/// goes to a file; the test fails when the child fails or the layer reports an error, and
/// shows that output.
inline void runOnCpuVulkan(const std::function<void()>& body, int seconds = 120) {
#if defined(__SANITIZE_THREAD__)
    // The CPU driver starts threads in the forked child, where ThreadSanitizer still holds the
    // parent's threads and stops at the first id it sees again.
    GTEST_SKIP() << "ThreadSanitizer cannot follow threads started in a forked child";
#endif
    const std::string missing = missingCpuVulkan();
    if (!missing.empty()) GTEST_SKIP() << missing;
    char path[] = "/tmp/korvel_gpu_child_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const int code = runInChild([&] {
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        keepVulkanCpuDriverLoaded();
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        return ::testing::Test::HasFailure() ? 1 : 0;
    }, seconds);
    close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    const std::string output = text.str();
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
    EXPECT_EQ(output.find("VUID-"), std::string::npos) << output;
}

}  // namespace korvel_test
