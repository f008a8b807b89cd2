// Sample files and images saved on a file system that fills during the write keep the old file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../korvel_sdk/small_filesystem.h"
#include "hl/string.h"
#include "korvel/core/ksi/image_file_output.h"
#include "korvel/core/ksi/ksi_old.h"

namespace hl::korvel {
namespace {

using korvel_test::fileBytes;
using korvel_test::SmallFilesystem;

TEST(KsiFullDisk, ASampleFileKeepsTheOldOne) {
    KsiOld k;
    ASSERT_TRUE(k.create({64, 64}, 30.0f, nullptr));
    for (uint32_t i = 0; i < 65 * 65; ++i) k.radiance.data[i] = {float(i), 0.5f, 3.0f};
    SmallFilesystem fs(128 * 1024);
    KORVEL_REQUIRE_SMALL_FS(fs);
    const std::string target = fs / "pass.ksi";
    ASSERT_TRUE(korvel_test::putFile(target, "OLD KSI"));
    fs.fill(4096);
    hl::String error;
    EXPECT_FALSE(k.save(korvel_sdk::Node(), hl::String(target.c_str()), &error));
    EXPECT_NE(std::string(error.buf()).find(target), std::string::npos) << error.buf();
    EXPECT_EQ(fileBytes(target), "OLD KSI");
    EXPECT_EQ(fs.names(), std::vector<std::string>{"pass.ksi"});
}

TEST(KsiFullDisk, ImagesOfEveryFormatKeepTheOldOne) {
    std::vector<float> pixels(64 * 64 * 3, 0.5f);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 97) / 97.0f;
    for (const char* name : {"a.png", "a.jpg", "a.exr", "a.tif", "a.hdr", "a.tga", "a.bmp"}) {
        SmallFilesystem fs(128 * 1024);
        KORVEL_REQUIRE_SMALL_FS(fs);
        const std::string target = fs / name;
        ASSERT_TRUE(korvel_test::putFile(target, "OLD IMAGE"));
        fs.fill(0);
        korvel_sdk::impl::ImageWriteRequest request;
        request.path = target.c_str();
        request.width = request.height = 64;
        request.channels = 3;
        request.pixels = pixels.data();
        const bool eight = std::string(name) == "a.jpg" || std::string(name) == "a.bmp" ||
                           std::string(name) == "a.png" || std::string(name) == "a.tga";
        std::vector<unsigned char> bytes;
        if (eight) {
            bytes.resize(pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i) bytes[i] = uint8_t(pixels[i] * 255);
            request.pixels = bytes.data();
            request.fileType = request.bufferType = korvel_sdk::impl::ImagePixelType::UInt8;
        }
        std::string why;
        EXPECT_NE(saveImageFile(request, why), korvel_sdk::impl::ImageWriteResult::Written) << name;
        EXPECT_EQ(fileBytes(target), "OLD IMAGE") << name;
        EXPECT_EQ(fs.names(), std::vector<std::string>{name}) << name;
    }
}

}  // namespace
}  // namespace hl::korvel
