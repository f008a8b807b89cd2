// Saves on a file system that fills during the write: every format fails with one error line,
// keeps the old file as it was and leaves no temporary file; the process goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../engine/engine_test_support.h"
#include "../small_filesystem.h"
#include "../test_files.h"
#include "files_test_util.h"
#include "hl/fs.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using hl::korvel_sdk::Scene;
using korvel_test::fileBytes;
using korvel_test::LogCapture;
using korvel_test::SmallFilesystem;

/// Error lines of the capture.
std::vector<std::string> errors(const LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines)
        if (l.first == hl::LogType::Error) out.push_back(l.second);
    return out;
}

/// A scene of more than the file layer's 1 MiB buffer in every format: transforms of random
/// numbers, which neither the text nor the archive's compression makes small.
std::string bigSceneText() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1000, 1000);
    std::string text = "# korvel scene\n# version: 20260424\n";
    char number[32];
    for (int n = 0; n < 7000; ++n) {
        text += "xform x" + std::to_string(n) + ":\n  .steps[0].xform = mat4(";
        for (int k = 0; k < 16; ++k) {
            std::snprintf(number, sizeof(number), k ? " %.9g" : "%.9g", value(random));
            text += number;
        }
        text += ");\n";
    }
    return text;
}

TEST(SavesOnAFullDisk, SceneFilesKeepTheOldFile) {
    korvel_test::TempDir dir("full_disk_scenes");
    const std::string source = dir / "big.ksa";
    ASSERT_TRUE(korvel_test::writeFile(source, bigSceneText()));
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    ASSERT_TRUE(scene.read(source.c_str()));
    const std::string old = fileBytes(std::string(KORVEL_TEST_DATA_DIR) + "/scene/lit_room.ksa");

    for (const char* name : {"scene.ksa", "scene.ksx", "scene.ksz"}) {
        SmallFilesystem fs;
        KORVEL_REQUIRE_SMALL_FS(fs);
        const std::string target = fs / name;
        ASSERT_TRUE(korvel_test::writeFile(target, old));
        fs.fill(16 * 1024);
        LogCapture log;
        EXPECT_FALSE(scene.write(target.c_str())) << name;
        EXPECT_EQ(fileBytes(target), old) << name;
        EXPECT_EQ(fs.names(), std::vector<std::string>{name}) << "no temporary file is left";
        // One line names the file and the reason; the binary writer names the value it could
        // not write before it.
        const std::vector<std::string> lines = errors(log);
        const size_t expected = std::string(name) == "scene.ksx" ? 2 : 1;
        ASSERT_EQ(lines.size(), expected) << name << ": " << ::testing::PrintToString(lines);
        EXPECT_NE(lines.back().find(target), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("No space left on device"), std::string::npos) << lines.back();
    }

    // With room, the same saves succeed and read back.
    SmallFilesystem roomy(64 << 20);
    KORVEL_REQUIRE_SMALL_FS(roomy);
    for (const char* name : {"scene.ksa", "scene.ksx", "scene.ksz"}) {
        ASSERT_TRUE(scene.write((roomy / name).c_str())) << name;
        Scene back;
        ASSERT_TRUE(back.loadDefs(""));
        EXPECT_TRUE(back.read((roomy / name).c_str())) << name;
        EXPECT_TRUE(back.findNode("x6999")) << name;
    }
}

// The engine writes a pass's image through the image module; a JPEG on a full disk used to end
// the whole process from inside the JPEG library.
TEST(SavesOnAFullDisk, PassImagesFailWithoutEndingTheProcess) {
    korvel_test::TempDir dir("full_disk_images");
    korvel_engine_test::EventLog events;
    hl::korvel_sdk::Engine engine;
    engine.subscribe(&events);
    const std::string scene = dir / "scene.ksa";
    ASSERT_TRUE(
        korvel_test::writeFile(scene, korvel_engine_test::sceneText(dir.path.string(), "vantor")));
    ASSERT_TRUE(engine.loadScene(scene.c_str(), nullptr));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(korvel_engine_test::waitFor([&] { return engine.stopped(); }, 60.0));

    for (const char* name : {"out.jpg", "out.png", "out.exr", "out.tif"}) {
        SmallFilesystem fs(256 * 1024);
        KORVEL_REQUIRE_SMALL_FS(fs);
        const std::string target = fs / name;
        ASSERT_TRUE(korvel_test::writeFile(target, "OLD IMAGE"));
        fs.fill(0);
        LogCapture log;
        EXPECT_FALSE(engine.writeImage("beauty", target.c_str(), 8, "sRGB")) << name;
        EXPECT_EQ(fileBytes(target), "OLD IMAGE") << name;
        EXPECT_EQ(fs.names(), std::vector<std::string>{name}) << "no temporary file is left";
        const std::vector<std::string> lines = errors(log);
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_NE(lines[0].find(target), std::string::npos) << lines[0];
    }
    // With room the same writes succeed.
    SmallFilesystem roomy(4 << 20);
    KORVEL_REQUIRE_SMALL_FS(roomy);
    for (const char* name : {"out.jpg", "out.png", "out.exr", "out.tif"}) {
        EXPECT_TRUE(engine.writeImage("beauty", (roomy / name).c_str(), 8, "sRGB")) << name;
        EXPECT_GT(fileBytes(roomy / name).size(), 100u) << name;
    }
    engine.stop(true, false);
    engine.unsubscribeAll();
}

TEST(SavesOnAFullDisk, ReplaceFileKeepsTheOldFile) {
    SmallFilesystem fs(64 * 1024);
    KORVEL_REQUIRE_SMALL_FS(fs);
    const std::string target = fs / "data.bin";
    ASSERT_TRUE(korvel_test::writeFile(target, "OLD"));
    fs.fill(4096);
    const std::string bytes(64 * 1024, 'n');
    hl::String why;
    EXPECT_FALSE(hl::fs::replaceFile(target.c_str(), bytes.data(), bytes.size(), &why));
    EXPECT_EQ(std::string(why.buf()), "No space left on device");
    EXPECT_EQ(fileBytes(target), "OLD");
    EXPECT_EQ(fs.names(), std::vector<std::string>{"data.bin"});

    // A save given up, or never committed, leaves the target and takes its temporary file.
    {
        hl::fs::ReplacingWrite save(target.c_str());
        EXPECT_TRUE(save.write("NEW", 3));
        EXPECT_EQ(fs.names().size(), 2u);
    }
    EXPECT_EQ(fileBytes(target), "OLD");
    EXPECT_EQ(fs.names(), std::vector<std::string>{"data.bin"});
    {
        hl::fs::ReplacingWrite save(target.c_str());
        EXPECT_TRUE(save.write("NEW", 3));
        EXPECT_TRUE(save.commit());
    }
    EXPECT_EQ(fileBytes(target), "NEW");
    EXPECT_EQ(fs.names(), std::vector<std::string>{"data.bin"});
}

}  // namespace
