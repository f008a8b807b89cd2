#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "hl/log.h"

namespace korvel_test {

// Collects the log messages sent while it lives.
struct LogCapture {
    std::vector<std::pair<hl::LogType, std::string>> lines;

    LogCapture() {
        hl::impl::logReset();
        hl::subscribeLog(this, &LogCapture::receive);
        hl::flushStartupMessages();
    }
    ~LogCapture() {
        hl::unsubscribeLog(this);
        hl::impl::logReset();
    }
    bool has(hl::LogType type, const std::string& text) const {
        for (const auto& l : lines)
            if (l.first == type && l.second == text) return true;
        return false;
    }
    static void receive(void* key, hl::LogType type, const char* text) {
        static_cast<LogCapture*>(key)->lines.emplace_back(type, text ? text : "");
    }
};

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    std::filesystem::path path;

    explicit TempDir(const std::string& name) {
        path = std::filesystem::temp_directory_path() /
               ("korvel_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace korvel_test
