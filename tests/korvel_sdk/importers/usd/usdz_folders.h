#pragma once

// Imports extract a usdz archive into a folder of their own, named like the archive with
// "korvel-" before it and six random characters after it ("korvel-car.usdz.Ab12Cd").

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace korvel_usd_import_test {

/// The text with the random characters of every extraction folder taken out ("car.usdz").
inline std::string withoutFolderSuffix(const std::string& text) {
    static const std::regex suffix(R"(korvel-([^/\[\]' ]*?\.usdz)\.[A-Za-z0-9]{6}(?=[/\]' .]|$))");
    return std::regex_replace(text, suffix, "$1");
}

/// The entries of `dir` that are extraction folders of `name` ("korvel-" + `name` + ".").
inline std::vector<std::string> foldersNamed(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("korvel-" + name + ".", 0) == 0)
            out.push_back(e.path());
    return out;
}

}  // namespace korvel_usd_import_test
