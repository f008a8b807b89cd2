#pragma once

// File helpers every test folder shares: whole-file reads and writes and a scratch folder.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace korvel_test {

/// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Replaces the file with the bytes, creating missing parent folders; false when it cannot.
inline bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

/// The files of `names` and every file below the folders of `names` (paths relative to `root`),
/// each with its bytes; a folder is listed with no bytes.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& root,
                                                     const std::vector<std::string>& names) {
    std::map<std::string, std::string> out;
    const auto add = [&](const std::filesystem::path& p) {
        out[std::filesystem::relative(p, root).string()] =
            std::filesystem::is_regular_file(p) ? readFile(p) : std::string();
    };
    for (const std::string& name : names) {
        const std::filesystem::path p = root / name;
        if (!std::filesystem::exists(p)) continue;
        add(p);
        if (std::filesystem::is_directory(p))
            for (const auto& e : std::filesystem::recursive_directory_iterator(p)) add(e.path());
    }
    return out;
}

/// Every file and folder below `root`, as filesBelow lists them.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root))
        names.push_back(e.path().filename().string());
    return filesBelow(root, names);
}

/// The names that are new, gone or hold other bytes in `after`, so that a failed comparison
/// shows names rather than whole files.
inline std::vector<std::string> changedNames(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after) {
        const auto was = before.find(name);
        if (was == before.end() || was->second != bytes) changed.push_back(name);
    }
    for (const auto& entry : before)
        if (!after.count(entry.first)) changed.push_back(entry.first);
    return changed;
}

/// A fresh folder under the process's temporary folder, removed afterwards. The tag says what
/// it is for; the process id and a count keep every folder apart.
struct TempDir {
    std::filesystem::path path;

    explicit TempDir(const std::string& tag) {
        static std::atomic<int> count{0};
        path = std::filesystem::temp_directory_path() /
               ("korvel_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The path of a name inside the folder.
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

}  // namespace korvel_test
