/*
 * Checks loadTextureImage and the shared textureCache with real image files that OpenImageIO
 * writes into a temporary folder. A load fills a reference-counted holder, a file spec and a
 * status, and the tests compare all three for fresh, cached, reloaded and failed loads. Because
 * the cache is shared by the tests of the process, entry counts are compared with a count taken
 * earlier in the same test and not with fixed numbers. The last two tests look at the pixel
 * storage of a lone TextureImage and at the settings libInit gives the shared OpenImageIO cache.
 */
#include "korvel/core/textures/texture_cache.h"

#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"

// Declared by hand with C linkage, so the linker matches it by name alone: a changed return type
// or parameter list in the definition would not be reported here.
extern "C" int libInit();

namespace hl::korvel {
namespace {

// Writes a width x height image of `channels` channels whose every value is `value` (stored as
// `type`); empty text when writing failed.
std::string writeImage(const std::string& name, int width, int height, int channels, float value,
                       OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT) {
    // Runs once per process, at the first call, so later calls write into the same folder and a
    // repeated name overwrites the earlier file. The reload test relies on that to change
    // touched.exr in place. mkdtemp replaces the six X characters inside the buffer, hence the
    // writable string.
    static const std::string dir = [] {
        std::string tmpl = testing::TempDir() + "/texcacheXXXXXX";
        return std::string(mkdtemp(tmpl.data()));
    }();
    const std::string path = dir + "/" + name;
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return std::string();
    OIIO::ImageSpec spec(width, height, channels, type);
    if (!out->open(path, spec)) return std::string();
    // The cast comes first so that the whole product is computed in size_t. The 4 x 2 image with 3
    // channels needs 24 floats.
    std::vector<float> pixels(size_t(width) * height * channels, value);
    // The buffer is float whatever `type` says; OpenImageIO converts to the stored type while
    // writing, so a UINT8 file gets 0.5 as a byte value.
    out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    out->close();
    return path;
}

// Sets access and modification time together, in whole seconds. Fixed times keep the reload test
// independent of the clock, where two quick writes could carry the same second. A failing ASSERT
// leaves just this helper: the calling test is marked failed but runs on.
void setMtime(const std::string& path, time_t t) {
    struct utimbuf times {
        t, t
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST(TextureCache, SecondLoadSharesTheImageAndLastReleaseUnlistsIt) {
    const std::string path = writeImage("shared.exr", 4, 2, 3, 0.25f);
    ASSERT_FALSE(path.empty());
    TextureImageRef a, b;
    korvel_sdk::impl::ImageFileSpec spec;
    TextureLoadStatus status;
    ASSERT_TRUE(loadTextureImage(textureCache, a, spec, status, String(path.c_str()), false));
    EXPECT_EQ(status, TextureLoadStatus::Loaded);
    EXPECT_EQ(a->format, TextureImageFormat::Rgb32f);
    EXPECT_EQ(a->width, 4u);
    EXPECT_EQ(a->height, 2u);
    // Index 23 is the last of the 4 * 2 * 3 = 24 values, so this also shows that the load filled
    // the image to its end.
    EXPECT_EQ(a->floats()[23], 0.25f);
    ASSERT_TRUE(loadTextureImage(textureCache, b, spec, status, String(path.c_str()), false));
    EXPECT_EQ(status, TextureLoadStatus::Cached);
    EXPECT_EQ(a.get(), b.get());
    // Two holders give a count of two: the listing in the cache adds no reference of its own,
    // which is what lets the last release unlist the image.
    EXPECT_EQ(a->refCount.load(), 2);
    EXPECT_EQ(spec.width, 4);
    // Bucket and count are read while the image is still held, since a released holder can no
    // longer be asked for them. Counting one bucket keeps images listed in other buckets out of
    // the comparison.
    const uint32_t bucket = a->bucket;
    const uint64_t listed = textureCache.entryCount(bucket);
    a.release();
    EXPECT_EQ(textureCache.entryCount(bucket), listed);
    b.release();
    EXPECT_EQ(textureCache.entryCount(bucket), listed - 1);
    EXPECT_FALSE(b);
}

TEST(TextureCache, NewModificationTimeReloadsWhileOldHoldersKeepTheirPixels) {
    const std::string path = writeImage("touched.exr", 2, 2, 1, 1.0f);
    ASSERT_FALSE(path.empty());
    // An explicit old time, so that the 2000000 set after the rewrite is certain to differ from
    // it.
    setMtime(path, 1000000);
    TextureImageRef first, second;
    korvel_sdk::impl::ImageFileSpec spec;
    TextureLoadStatus status;
    ASSERT_TRUE(loadTextureImage(textureCache, first, spec, status, String(path.c_str()), false));
    // Same path, size and format as before; what tells the two versions apart is the modification
    // time and the pixel value.
    ASSERT_FALSE(writeImage("touched.exr", 2, 2, 1, 3.0f).empty());
    setMtime(path, 2000000);
    ASSERT_TRUE(loadTextureImage(textureCache, second, spec, status, String(path.c_str()), false));
    EXPECT_EQ(status, TextureLoadStatus::Loaded);
    EXPECT_NE(first.get(), second.get());
    // The first holder still owns the old image, so its pixels must survive the reload unchanged.
    EXPECT_EQ(first->floats()[0], 1.0f);
    EXPECT_EQ(second->floats()[0], 3.0f);
    // The stale entry was taken over: releasing the old image leaves the new one listed.
    const uint32_t bucket = second->bucket;
    const uint64_t listed = textureCache.entryCount(bucket);
    first.release();
    EXPECT_EQ(textureCache.entryCount(bucket), listed);
    TextureImageRef third;
    ASSERT_TRUE(loadTextureImage(textureCache, third, spec, status, String(path.c_str()), false));
    EXPECT_EQ(status, TextureLoadStatus::Cached);
    EXPECT_EQ(third.get(), second.get());
}

TEST(TextureCache, MissingFileOrFolderEmptiesTheHolder) {
    const std::string path = writeImage("held.exr", 1, 1, 4, 0.5f);
    ASSERT_FALSE(path.empty());
    TextureImageRef holder;
    korvel_sdk::impl::ImageFileSpec spec;
    TextureLoadStatus status;
    ASSERT_TRUE(loadTextureImage(textureCache, holder, spec, status, String(path.c_str()), false));
    EXPECT_EQ(holder->format, TextureImageFormat::Rgba32f);
    // A FIFO counts as missing: opening it would wait for a writer.
    const std::string fifo = path + ".fifo.png";
    // mkfifo fails if the name exists already; the folder newly made by writeImage keeps a
    // repeated run from meeting an earlier FIFO.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Just the first path meets a filled holder and spec, and so shows that a failed load clears
    // them. The folder and the FIFO then show that an existing path which is no regular file gets
    // the same status.
    for (const std::string& missing : {path + ".none", testing::TempDir(), fifo}) {
        EXPECT_FALSE(
            loadTextureImage(textureCache, holder, spec, status, String(missing.c_str()), false));
        EXPECT_EQ(status, TextureLoadStatus::NotFound);
        EXPECT_FALSE(holder);
        EXPECT_EQ(spec.width, 0);
        EXPECT_EQ(spec.nchannels, 0);
    }
}

TEST(TextureCache, UnsupportedAndUnreadableFilesAreLoggedOncePerFile) {
    struct Case {
        std::string path;
        TextureLoadStatus status;
        std::string message;  // part of the logged text
    };
    // These two names are fixed and lie directly in the temporary folder; opening with "wb"
    // truncates whatever an earlier run left there.
    const std::string garbage = testing::TempDir() + "/texcache_garbage.exr";
    {
        FILE* f = fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("not an image at all", f);
        fclose(f);
    }
    // A PNG whose second half is gone: its header reads, its last rows do not.
    const std::string cut = testing::TempDir() + "/texcache_cut.png";
    {
        const std::string whole = writeImage("whole.png", 64, 64, 3, 0.5f, OIIO::TypeDesc::UINT8);
        ASSERT_FALSE(whole.empty());
        FILE* in = fopen(whole.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // 64 KiB is ample: the raw pixels are 64 * 64 * 3 = 12288 bytes. The resize trims the
        // buffer to what fread returned, so the half written below is half of the real file
        // length.
        std::vector<char> bytes(1 << 16);
        bytes.resize(fread(bytes.data(), 1, bytes.size(), in));
        fclose(in);
        FILE* out = fopen(cut.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(bytes.data(), 1, bytes.size() / 2, out);
        fclose(out);
    }
    const std::vector<Case> cases = {
        {writeImage("two.tif", 2, 2, 2, 0.5f), TextureLoadStatus::Unsupported,
         "OIIO error: Unsupported 2-channel image. ["},
        {writeImage("five.exr", 2, 2, 5, 0.5f), TextureLoadStatus::Unsupported,
         "OIIO error: Unsupported 5-channel image. ["},
        {garbage, TextureLoadStatus::ReadFailed, "OIIO error: "},
        {cut, TextureLoadStatus::ReadFailed, "OIIO error: "},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.path.empty());
        // A new capture for each case, so the count of one message below belongs to this file
        // alone.
        korvel_test::LogCapture log;
        TextureImageRef holder;
        korvel_sdk::impl::ImageFileSpec spec;
        TextureLoadStatus status;
        // The second attempt must fail with the same status but add no second message.
        for (int attempt = 0; attempt < 2; ++attempt) {
#if defined(__SANITIZE_ADDRESS__)
            // OpenImageIO's PNG reader leaks its error text when libpng jumps out of the cut
            // file's rows: the library's leak, not the cache's.
            __lsan::ScopedDisabler libraryLeaks;
#endif
            EXPECT_FALSE(loadTextureImage(textureCache, holder, spec, status,
                                          String(c.path.c_str()), false));
            EXPECT_EQ(status, c.status) << c.path;
            EXPECT_FALSE(holder);
        }
        ASSERT_EQ(log.messages().size(), 1u) << c.path;
        EXPECT_EQ(log.messages()[0].type, LogType::Error);
        // rfind with position 0 can match just at the start, so this is a starts-with test. For
        // the unreadable files the prefix is all that is compared, as the rest is the library's
        // own wording.
        EXPECT_EQ(log.messages()[0].text.rfind(c.message, 0), 0u) << log.messages()[0].text;
        // The message names the canonical path, which can differ from the one passed in, for
        // example when the temporary folder is reached through a symbolic link.
        EXPECT_NE(log.messages()[0].text.find(Path::canonical(String(c.path.c_str())).buf()),
                  std::string::npos);
    }
}

TEST(TextureCache, ConvertsToLinearUnlessTheFileIsLinear) {
    // 8-bit PNG: sRGB unless told otherwise; EXR: linear.
    const std::string png = writeImage("gray.png", 2, 2, 3, 128.0f / 255.0f, OIIO::TypeDesc::UINT8);
    const std::string exr = writeImage("gray.exr", 2, 2, 3, 0.5f);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(exr.empty());
    korvel_sdk::impl::ImageFileSpec spec;
    TextureLoadStatus status;
    {
        // The inner scope ends this holder before the same file is requested with conversion, so
        // the second load does not run while unconverted pixels are held for that path.
        TextureImageRef raw;
        ASSERT_TRUE(loadTextureImage(textureCache, raw, spec, status, String(png.c_str()), false));
        EXPECT_NEAR(raw->floats()[0], 128.0f / 255.0f, 1e-6f);
    }
    TextureImageRef linear;
    ASSERT_TRUE(loadTextureImage(textureCache, linear, spec, status, String(png.c_str()), true));
    const float srgb = 128.0f / 255.0f;
    // The upper branch of the sRGB decoding curve: (0.50196 + 0.055) / 1.055 = 0.5279, and to the
    // power 2.4 about 0.216. That is far enough from 0.502 for the 2e-3 tolerance to tell
    // converted from raw.
    const float expected = std::pow((srgb + 0.055f) / 1.055f, 2.4f);
    EXPECT_NEAR(linear->floats()[0], expected, 2e-3f);
    TextureImageRef exrHolder;
    ASSERT_TRUE(loadTextureImage(textureCache, exrHolder, spec, status, String(exr.c_str()), true));
    EXPECT_EQ(exrHolder->floats()[0], 0.5f);
}

TEST(TextureImage, AllocateAndFreePixels) {
    TextureImage image;
    // The size is one 64-bit number with the width in the low half and the height in the high
    // half. 2 * 3 texels of 3 bytes make the 18 bytes expected below.
    image.allocate(uint64_t(2) | (uint64_t(3) << 32), TextureImageFormat::Rgb8);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 3u);
    EXPECT_EQ(image.pixels.size, 18u);
    // A number cast to the format gets no storage: the 18 bytes from before are gone, while
    // `format` still reads Rgb8.
    image.allocate(uint64_t(2) | (uint64_t(3) << 32), static_cast<TextureImageFormat>(9));
    EXPECT_EQ(image.pixels.data, nullptr);
    EXPECT_EQ(image.format, TextureImageFormat::Rgb8);
    // 2^31 texels of four channels would wrap a 32-bit size: no storage rather than too little.
    image.allocate(uint64_t(1u << 16) | (uint64_t(1u << 15) << 32), TextureImageFormat::Rgba8);
    EXPECT_EQ(image.pixels.data, nullptr);

    uint8_t borrowed[12] = {7};
    // Attached memory stays the caller's. This array is on the stack, so freePixels must forget
    // the pointer without freeing it; the last check shows that the bytes were left alone.
    image.pixels.attach(borrowed, sizeof borrowed);
    image.freePixels();
    EXPECT_EQ(image.pixels.data, nullptr);
    EXPECT_EQ(image.pixels.size, 0u);
    EXPECT_EQ(image.pixels.borrowed, 0);
    EXPECT_EQ(borrowed[0], 7);
}

TEST(TextureCache, LibInitConfiguresTheSharedImageCache) {
    EXPECT_EQ(libInit(), 0);
    // The settings reach the cache once the image library is open (at once when it already is).
    ASSERT_NE(korvel_sdk::impl::imageIo(), nullptr);
    // Passing true asks for the process-wide shared cache, so the attributes read here are the
    // ones libInit configured and not those of a private cache.
    OIIO::ImageCache* shared = OIIO::ImageCache::create(true);
    int maxMemory = 0, maxErrors = 0;
    ASSERT_TRUE(shared->getattribute("max_memory_MB", maxMemory));
    ASSERT_TRUE(shared->getattribute("max_errors_per_file", maxErrors));
    EXPECT_EQ(maxMemory, 4096);
    EXPECT_EQ(maxErrors, 1);
    // 5 is a marker that differs from the configured 1: if the next libInit applied its settings
    // again, the marker would be lost.
    shared->attribute("max_errors_per_file", 5);
    EXPECT_EQ(libInit(), 0);  // later calls leave the settings alone
    ASSERT_TRUE(shared->getattribute("max_errors_per_file", maxErrors));
    EXPECT_EQ(maxErrors, 5);
    // Puts the configured value back, because the shared cache outlives this test.
    shared->attribute("max_errors_per_file", 1);
}

}  // namespace
}  // namespace hl::korvel
