#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "import_test_util.h"

namespace korvel_import_test {
namespace {

// Every model of the test collection's folders of the formats we read imports without a crash;
// what Assimp refuses is listed, and nothing else may fail.
TEST(RealFiles, EveryModelImportsOrIsRefusedByAssimp) {
    const std::vector<std::string> exts = {".obj", ".fbx", ".dae", ".stl", ".3ds", ".blend"};
    std::vector<std::string> files;
    for (const char* folder : {"OBJ", "FBX", "Collada", "STL", "3DS", "BLEND"})
        for (const auto& entry : std::filesystem::directory_iterator(model(folder))) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (entry.is_regular_file() && std::find(exts.begin(), exts.end(), ext) != exts.end())
                files.push_back(entry.path().string());
        }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 50u);

    // One scene for all: each read clears it first, and loading the definitions takes longer
    // than most imports. The engine's mesh optimisation runs as in every import.
    Scene scene;
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    std::vector<std::string> refused, failed;
    for (const std::string& file : files) {
        LogCapture log;
        const Node root = scene.read(hl::String(file.c_str()));
        if (root) {
            EXPECT_TRUE(scene.camera()) << file;
        } else if (log.contains("Assimp failed to read")) {
            refused.push_back(file);
        } else {
            failed.push_back(file);
        }
    }
    EXPECT_TRUE(failed.empty()) << failed.front();
    std::string list;
    for (const std::string& f : refused) list += "\n  " + f;
    std::printf("Assimp refused %zu of %zu models:%s\n", refused.size(), files.size(),
                list.c_str());
    EXPECT_LT(refused.size(), files.size() / 2);
}

}  // namespace
}  // namespace korvel_import_test
