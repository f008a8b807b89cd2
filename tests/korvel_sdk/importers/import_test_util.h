/*
 * Shared helpers for the import tests: they build paths to models, prepare temporary files, and
 * give each ImportTest its own scene to import into through the dispatcher.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../os_test_support.h"
#include "korvel_sdk/importers/assimp_context.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_import_test {

using namespace hl::korvel_sdk;
using hl::korvel_sdk::importers::AssimpImportContext;

inline std::string fixture(const char* name) {
    return std::string(KORVEL_TEST_DATA_DIR) + "/import/" + name;
}
// An empty name yields the folder with its trailing slash, so its length can be used to cut a full
// path down to a relative one.
inline std::string model(const char* name) {
    return std::string("/usr/share/assimp/models/") + name;
}

// Deletes what an earlier run left under this name, so tests that may run together need different
// names.
inline std::string tempFolder(const char* name) {
    std::filesystem::path p = std::filesystem::path(testing::TempDir()) / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}
inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

inline std::string str(const hl::String& s) { return s.buf(); }

/// A scene with the built-in node library.
struct ImportTest : ::testing::Test {
    Scene scene;
    // A fatal failure here makes gtest skip the test body.
    void SetUp() override { ASSERT_TRUE(scene.loadDefs("")); }

    /// Imports through the dispatcher; the result and the root.
    int import(const std::string& path, Node& root, bool merge = false) {
        return hl::korvel_sdk::impl::importByExtension(hl::String(path.c_str()), scene, &root,
                                                       nullptr, merge);
    }
    // Searches direct children only and returns the first whose id matches, or an empty Node.
    Node child(const Node& parent, const char* name) {
        const NodeVector kids = parent.children(0);
        for (uint64_t k = 0; k < kids.size(); ++k)
            if (str(kids[k].id()) == name) return kids[k];
        return Node();
    }
};

}  // namespace korvel_import_test
