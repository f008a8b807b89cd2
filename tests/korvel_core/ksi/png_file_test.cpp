/*
 * Writes the same pixels and attributes once with writePngFile and once with the library's writer
 * behind imageIo(), then compares the two files. parse takes a PNG apart by hand into its chunks
 * and inflated rows, while readPixels goes through OpenImageIO and gives what a reader of the file
 * sees. The pixels come from a fixed formula and each test has a folder of its own, so a run
 * repeats exactly and tests do not meet each other's files.
 */
#include "korvel/core/ksi/png_file.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hl::korvel {
namespace {

namespace fs = std::filesystem;
using korvel_sdk::impl::ImagePixelType;
using korvel_sdk::impl::ImageWriteRequest;
using korvel_sdk::impl::ImageWriteResult;
using Bytes = std::vector<uint8_t>;

// Image data is kept apart from the other chunks because two encoders can split and compress the
// same rows differently. The other chunks stay in file order, so comparing two vectors checks
// order as well as content.
struct Png {
    std::vector<std::string> chunks;  // every chunk but IDAT, type and data
    Bytes rows;                       // the inflated image data: filter bytes and rows
    bool crcsHold = true;
};

// A file that cannot be opened gives no chunks and empty rows but leaves crcsHold true, so that
// flag alone does not show that anything was read.
Png parse(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The inner parentheses matter: without them this would declare a function named file.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Png png;
    Bytes stream;
    // The first 8 bytes are the PNG signature. Beside its data a chunk takes 12 bytes, 4 each for
    // length, type and CRC, so one with 13 bytes of data moves `at` on by 25.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint8_t* p = file.data() + at;
        const size_t size = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        const std::string type(reinterpret_cast<const char*>(p + 4), 4);
        const uint8_t* c = p + 8 + size;
        const uint32_t crc =
            uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
        // The CRC covers type and data but not the length, hence p + 4 and size + 4. One mismatch
        // keeps the flag false for all later chunks.
        png.crcsHold = png.crcsHold && crc == crc32(0, p + 4, uInt(size + 4));
        if (type == "IDAT") {
            // The IDAT chunks form a single zlib stream that may be cut at any byte, so they are
            // joined before inflating.
            stream.insert(stream.end(), p + 8, p + 8 + size);
        } else {
            png.chunks.push_back(type + std::string(reinterpret_cast<const char*>(p + 8), size));
        }
        at += size + 12;
    }
    // Zeroed fields make zlib use its own allocator.
    z_stream z{};
    inflateInit(&z);
    Bytes out(1 << 16);
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    for (int r = Z_OK; r == Z_OK;) {
        // 300 x 200 RGBA inflates to 200 * (1 + 1200) = 240200 bytes, so the 65536-byte buffer
        // doubles twice, to 262144.
        if (z.total_out == out.size()) out.resize(2 * out.size());
        // Set again on each pass, since the resize may have moved the buffer.
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(out.size() - z.total_out);
        r = inflate(&z, Z_NO_FLUSH);
        // Bad or cut-off data ends the loop with an empty buffer, and the resize below then keeps
        // it empty, so half-decoded rows are never returned.
        if (r != Z_OK && r != Z_STREAM_END) out.clear();
    }
    out.resize(std::min<size_t>(out.size(), z.total_out));
    inflateEnd(&z);
    png.rows = std::move(out);
    return png;
}

// Returns an empty vector on failure, which cannot equal a real image; `channels` is set only once
// the file has opened.
Bytes readPixels(const fs::path& path, int& channels) {
    auto in = OIIO::ImageInput::open(path.string());
    if (!in) return {};
    const OIIO::ImageSpec& spec = in->spec();
    channels = spec.nchannels;
    Bytes pixels(size_t(spec.width) * spec.height * spec.nchannels);
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data())) return {};
    return pixels;
}

// Smooth ramps with noise over them, so that every filter type wins some rows.
Bytes testPixels(int width, int height, int channels, uint8_t alpha) {
    Bytes p(size_t(width) * height * channels);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                // One row in seven gets noise over the full byte, the others only 0 to 7. The sum
                // with the ramp wraps: x = 299 without noise gives 43.
                const int noise = y % 7 == 3 ? int(state >> 24) : int(state >> 29);
                const int ramp = c == 0 ? x : c == 1 ? y : (x + y) / 2;
                p[(size_t(y) * width + x) * channels + c] =
                    c == 3 ? alpha : uint8_t((ramp + noise) & 255);
            }
        }
    }
    return p;
}

class PngFile : public ::testing::Test {
protected:
    void SetUp() override {
        io = korvel_sdk::impl::imageIo();
        ASSERT_NE(io, nullptr);
        // Named after the running test and emptied first, so files left by an interrupted run
        // cannot pass for new output.
        dir =
            fs::path(::testing::TempDir()) /
            ("png_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // `path` must outlive the request.
    static ImageWriteRequest request(const std::string& path, int width, int height, int channels,
                                     const Bytes& pixels, const char* colourSpace) {
        ImageWriteRequest r;
        r.path = path.c_str();
        r.width = width;
        r.height = height;
        r.channels = channels;
        r.fileType = r.bufferType = ImagePixelType::UInt8;
        // A bare pointer: `pixels` too must outlive the request.
        r.pixels = pixels.data();
        r.attributes = {{"Software", "Korvel"},
                        {"DocumentName", "room.png"},
                        {"DateTime", "2026-12-20T07:29:00+0000"},
                        {"oiio:ColorSpace", colourSpace}};
        return r;
    }

    const korvel_sdk::impl::ImageIoApi* io = nullptr;
    fs::path dir;
};

// Several strips, the last one short, single rows and columns, RGB and RGBA, colour spaces the
// library marks differently: the file holds the library's chunks and the source pixels.
TEST_F(PngFile, StripsKeepTheLibrarysChunksRowFiltersAndPixels) {
    struct Case {
        int width, height, channels;
        const char* space;
    };
    const Case cases[] = {
        {300, 200, 4, "sRGB"}, {257, 131, 3, "linear"}, {1, 40, 4, "ACEScg"},
        {90, 1, 3, "sRGB"},    {1, 1, 4, "Gamma2.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                     std::to_string(c.channels) + " " + c.space);
        const Bytes pixels = testPixels(c.width, c.height, c.channels, 255);
        const std::string ours = (dir / "ours.png").string(),
                          theirs = (dir / "theirs.png").string();
        std::string error;
        ASSERT_EQ(
            writePngFile(request(ours, c.width, c.height, c.channels, pixels, c.space), error),
            ImageWriteResult::Written)
            << error;
        ASSERT_EQ(
            io->writeImage(request(theirs, c.width, c.height, c.channels, pixels, c.space), error),
            ImageWriteResult::Written)
            << error;
        const Png a = parse(ours), b = parse(theirs);
        EXPECT_TRUE(a.crcsHold);
        EXPECT_EQ(a.chunks, b.chunks);
        // The same filter on every row: the files compress the same bytes.
        ASSERT_FALSE(a.rows.empty());
        EXPECT_EQ(a.rows, b.rows);
        int channels = 0;
        // Alpha is 255 in these cases, so a reader that multiplies colour by alpha still returns
        // the source bytes exactly.
        EXPECT_EQ(readPixels(ours, channels), pixels);
        EXPECT_EQ(channels, c.channels);
    }
}

// The chunks this writer makes itself, and those it takes from the library for attributes it
// does not know, are the library's.
TEST_F(PngFile, ChunksAreTheLibrarysForEveryKindOfAttribute) {
    using korvel_sdk::impl::ImageAttribute;
    struct Case {
        const char* what;
        std::vector<ImageAttribute> attributes;
    };
    const Case cases[] = {
        {"none", {}},
        {"the writers' set in sRGB",
         {{"Software", "Korvel"},
          {"DocumentName", "r\xc3\xbcm \xc3\xa9.png"},
          {"DateTime", "2026-01-01T23:59:59-0500"},
          {"oiio:ColorSpace", "sRGB"}}},
        {"in another order, linear",
         {{"oiio:ColorSpace", "linear"}, {"DocumentName", ""}, {"Software", "Korvel"}}},
        {"a name with a line break", {{"DocumentName", "a\nb.png"}}},
        {"a time the library reads", {{"DateTime", "2026:12:20 07:29:00"}}},
        {"an attribute given twice", {{"Software", "Korvel"}, {"Software", "K2"}}},
        {"another attribute", {{"Artist", "someone"}, {"oiio:ColorSpace", "sRGB"}}},
        {"a colour space by another spelling", {{"oiio:ColorSpace", "srgb"}}},
    };
    const Bytes pixels = testPixels(40, 30, 3, 255);
    const std::string ours = (dir / "ours.png").string(), theirs = (dir / "theirs.png").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageWriteRequest r = request(ours, 40, 30, 3, pixels, "sRGB");
        // Replaces the whole default set from request(), so the first case really has no
        // attributes.
        r.attributes = c.attributes;
        std::string error;
        ASSERT_EQ(writePngFile(r, error), ImageWriteResult::Written) << error;
        // The same request goes to the second writer with only the path changed, so any difference
        // comes from the writers.
        r.path = theirs.c_str();
        ASSERT_EQ(io->writeImage(r, error), ImageWriteResult::Written) << error;
        const Png a = parse(ours), b = parse(theirs);
        EXPECT_TRUE(a.crcsHold);
        EXPECT_EQ(a.chunks, b.chunks);
        EXPECT_EQ(a.rows, b.rows);
    }
}

// Alpha 128 in every pixel. Here whole files are compared, compressed data included, which is
// stricter than comparing inflated rows.
TEST_F(PngFile, TranslucentRowsAreLeftToTheLibrary) {
    const Bytes pixels = testPixels(64, 48, 4, 128);
    const std::string ours = (dir / "ours.png").string(), theirs = (dir / "theirs.png").string();
    std::string error;
    ASSERT_EQ(writePngFile(request(ours, 64, 48, 4, pixels, "sRGB"), error),
              ImageWriteResult::Written);
    ASSERT_EQ(io->writeImage(request(theirs, 64, 48, 4, pixels, "sRGB"), error),
              ImageWriteResult::Written);
    std::ifstream a(ours, std::ios::binary), b(theirs, std::ios::binary);
    const std::string bytesA((std::istreambuf_iterator<char>(a)), {});
    const std::string bytesB((std::istreambuf_iterator<char>(b)), {});
    // Two unreadable files would also compare equal, as empty strings.
    EXPECT_FALSE(bytesA.empty());
    EXPECT_EQ(bytesA, bytesB);
}

TEST_F(PngFile, AFolderThatIsMissingFailsTheOpen) {
    const Bytes pixels = testPixels(8, 8, 3, 255);
    std::string error;
    // SetUp creates only `dir`, so the parent folder of this path does not exist.
    const std::string path = (dir / "missing" / "out.png").string();
    EXPECT_EQ(writePngFile(request(path, 8, 8, 3, pixels, "sRGB"), error),
              ImageWriteResult::OpenFailed);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace hl::korvel
