#pragma once

#include <cstdio>
#include <string>

namespace korvel_test {

/// "<needed libvulkan entries>\n<undefined vk* symbols>\n" of an ELF binary: "0\n0\n" when it
/// does not link against the Vulkan loader.
inline std::string vulkanLinkCounts(const std::string& binary) {
    const std::string command = "readelf -d '" + binary + "' | grep -c libvulkan; nm -D " +
                                "--undefined-only '" + binary + "' | grep -c ' vk'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buffer[64] = {};
    std::string output;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    return output;
}

}  // namespace korvel_test
