#pragma once

// Imports extract a usdz archive into a folder of their own, named like the archive with six
// random characters after it ("car.usdz.Ab12Cd").

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace korvel_usd_import_test {

/// The text with the random characters of every extraction folder taken out ("car.usdz").
inline std::string withoutFolderSuffix(const std::string& text) {
    static const std::regex suffix(R"(\.usdz\.[A-Za-z0-9]{6}(?=[/\]' .]|$))");
    return std::regex_replace(text, suffix, ".usdz");
}

/// The entries of `dir` whose names start with `name` + ".".
inline std::vector<std::string> foldersNamed(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(name + ".", 0) == 0) out.push_back(e.path());
    return out;
}

}  // namespace korvel_usd_import_test
