#include "korvel_sdk/preview.h"

#include <filesystem>

#include "../fs_test_util.h"
#include "hl/version.h"

namespace {

namespace fs = std::filesystem;
using fstest::s;

class PreviewPath : public fstest::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // The user folder variable counts only when it names a folder; HOME keeps the fallback
        // inside the scratch folder too.
        fs::create_directories(root / "user");
        setEnv("KORVEL_USER_DIR", path("user").c_str());
        setEnv("HOME", path("home").c_str());
        setEnv("USERPROFILE", nullptr);
        preview = root / "user" / "preview";
    }

    // An old time stamp makes a rewrite visible.
    static void age(const fs::path& p) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24));
    }

    fs::path preview;
    const std::string stem = "preview-" + s(hl::korvelSdkVersion().toString(true));
};

TEST_F(PreviewPath, FirstCallUnpacksLaterCallsReuseTheScene) {
    const fs::path ksz = preview / (stem + ".ksz");
    const fs::path ksx = preview / (stem + ".ksx");
    EXPECT_EQ(stem, "preview-26.4.0.0");

    const std::string first = s(hl::korvel_sdk::previewPath());
    ASSERT_TRUE(fs::is_regular_file(ksx)) << first;
    EXPECT_EQ(fs::canonical(first), fs::canonical(ksx));
    ASSERT_TRUE(fs::is_regular_file(ksz));
    EXPECT_GT(fs::file_size(ksz), 100u);
    EXPECT_EQ(fstest::readFile(ksz).substr(0, 2), "PK");
    ASSERT_TRUE(fs::is_regular_file(preview / "res" / "sphere.png"));
    EXPECT_EQ(fstest::readFile(preview / "res" / "sphere.png").substr(1, 3), "PNG");

    // The extracted scene is returned as it is: nothing is written again.
    age(ksz);
    age(ksx);
    const auto kszTime = fs::last_write_time(ksz);
    const auto ksxTime = fs::last_write_time(ksx);
    EXPECT_EQ(s(hl::korvel_sdk::previewPath()), first);
    EXPECT_EQ(fs::last_write_time(ksz), kszTime);
    EXPECT_EQ(fs::last_write_time(ksx), ksxTime);

    // Without the scene the archive present is read again, not rewritten.
    fs::remove(ksx);
    fs::remove_all(preview / "res");
    EXPECT_EQ(s(hl::korvel_sdk::previewPath()), first);
    EXPECT_EQ(fs::last_write_time(ksz), kszTime);
    EXPECT_TRUE(fs::is_regular_file(ksx));
    EXPECT_TRUE(fs::is_regular_file(preview / "res" / "sphere.png"));
}

TEST_F(PreviewPath, FailuresAreLoggedAndGiveAnEmptyPath) {
    // A file where the user folder should be: the preview folder cannot be made.
    setEnv("KORVEL_USER_DIR", nullptr);
    fstest::writeFile(root / "home", "not a folder");
    EXPECT_TRUE(hl::korvel_sdk::previewPath().isEmpty());
    EXPECT_TRUE(
        loggedContains(hl::LogType::Error,
                       "Unable to find preview KSZ: failed to find/create preview directory."));

    // A folder in the archive's place cannot be replaced by the written archive.
    setEnv("KORVEL_USER_DIR", path("user").c_str());
    fs::create_directories(preview / (stem + ".ksz"));
    EXPECT_TRUE(hl::korvel_sdk::previewPath().isEmpty());
    EXPECT_TRUE(loggedContains(hl::LogType::Error,
                               "Unable to find preview KSZ: failed to write data to '" +
                                   (preview / (stem + ".ksz")).string() + "' (Is a directory)."));
    EXPECT_TRUE(fs::is_directory(preview / (stem + ".ksz")));
}

}  // namespace
