/*
 * Checks how hl::File stores compound values, compressed blocks and typed buffers, in binary and
 * in text form. Most tests go through one file: written() fills and closes it and returns its
 * bytes, then reader() opens the same path. A reader therefore sees whatever the latest written()
 * or writeFile() call left there. A block is a short header with the compression number, the
 * uncompressed length and the stored length, followed by the payload. BlockDecode parses such
 * headers straight from memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files_test_util.h"
#include "hl/file.h"

namespace {

using korvel_test::readFile;
using korvel_test::TempDir;
using korvel_test::writeFile;
using Bytes = hl::ds::Vector<unsigned char>;

std::string str(const hl::String& s) { return std::string(s.buf(), s.len()); }
// Goes through c_str(), so text after an embedded zero would be lost; use bytesOf for binary data.
hl::String hs(const std::string& s) { return hl::String(s.c_str()); }

Bytes bytesOf(const std::string& s) {
    Bytes b;
    for (char c : s) b.push_back((unsigned char)c);
    return b;
}

// Copies the value in memory order, which gives little-endian bytes on a little-endian host.
std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

class BlockTest : public ::testing::Test {
protected:
    TempDir dir{"blocks"};
    // Must stay below dir, since members are initialised in declaration order and this one uses
    // dir.
    std::string path = dir / "b.bin";

    // Write mode replaces earlier content. The file is closed before it is read back because
    // writes are buffered and may not have reached the disk sooner.
    template <class Fn>
    std::string written(hl::File::Format format, Fn fn) {
        hl::File f;
        EXPECT_TRUE(f.open(hs(path), hl::File::Write, format));
        fn(f);
        EXPECT_TRUE(f.close());
        return readFile(path);
    }
    hl::File reader(hl::File::Format format) {
        hl::File f;
        EXPECT_TRUE(f.open(hs(path), hl::File::Read, format));
        return f;
    }
};

TEST_F(BlockTest, CompoundValuesAreDoubles) {
    hl::math::VecT<3, double> v{1, 2, 3};
    std::string bin = written(hl::File::Binary, [&](hl::File& f) { EXPECT_TRUE(f.write(v)); });
    double expected[3] = {1, 2, 3};
    // Three doubles make 24 bytes, with no length or header in front.
    EXPECT_EQ(bin, std::string(reinterpret_cast<const char*>(expected), 24));
    hl::math::VecT<3, double> back{};
    hl::File f = reader(hl::File::Binary);
    EXPECT_TRUE(f.read(back));
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.z, 3);

    EXPECT_EQ(written(hl::File::Text, [&](hl::File& f) { f << v; }), "1 2 3");
    hl::math::MatT<4, double> m = hl::math::MatT<4, double>::identity();
    // Index 12 shows up as the thirteenth number in the text, so the matrix is written in index
    // order.
    m[12] = 0.5;
    std::string text = written(hl::File::Text, [&](hl::File& f) { f << m; });
    EXPECT_EQ(text, "1 0 0 0 0 1 0 0 0 0 1 0 0.5 0 0 1");
    hl::File t = reader(hl::File::Text);
    hl::math::MatT<4, double> none{};
    EXPECT_FALSE(t.read(none));
    EXPECT_EQ(str(t.error()), "read(Mat4&) not supported in text mode.");
    // The refusal happens before anything is consumed, so the position stays at the start.
    EXPECT_EQ(t.pos(), 0u);
}

TEST_F(BlockTest, EmptyBlockIsTheBareHeader) {
    // Binary lengths take eight bytes each and are framed by full stops: 3 + 8 + 1 + 8 + 1 = 21
    // bytes, even when there is no payload.
    const std::string header = std::string(".1.") + le64(0) + "." + le64(0) + ".";
    EXPECT_EQ(written(hl::File::Binary,
                      [](hl::File& f) { EXPECT_TRUE(f.write(nullptr, 0, hl::Compression::Zlib)); }),
              header);
    ASSERT_EQ(header.size(), 21u);
    // Starts non-empty so that reading an empty block has to clear the vector, not just leave it
    // alone.
    Bytes back = bytesOf("stale");
    hl::File f = reader(hl::File::Binary);
    EXPECT_TRUE(f.read(back, hl::Compression::Zlib));
    EXPECT_TRUE(back.empty());

    EXPECT_EQ(written(hl::File::Text, [](hl::File& f) { f.write(Bytes(), hl::Compression::Zlib); }),
              ".1.0.0.");
    hl::File t = reader(hl::File::Text);
    EXPECT_TRUE(t.read(back, hl::Compression::Zlib));
    EXPECT_TRUE(back.empty());
}

TEST_F(BlockTest, BlocksRoundTripInBothForms) {
    std::string data;
    // A pattern repeating every seven characters compresses well, so the payload differs clearly
    // from the input.
    for (int i = 0; i < 5000; ++i) data += char('a' + i % 7);
    for (hl::File::Format format : {hl::File::Binary, hl::File::Text}) {
        std::string file = written(format, [&](hl::File& f) {
            EXPECT_TRUE(f.write(bytesOf(data), hl::Compression::Zlib));
            // A value right behind the block proves that the reader stops at the stored length and
            // does not take the rest of the file as payload.
            EXPECT_TRUE(f.write(7));
        });
        if (format == hl::File::Text) {
            EXPECT_EQ(file.rfind(".1.5000.", 0), 0u);
        } else {
            // Eleven bytes cover the ".1." prefix and the eight-byte uncompressed length; the
            // stored length depends on the compressor and is not compared.
            EXPECT_EQ(file.substr(0, 11), ".1." + le64(5000));
        }
        hl::File f = reader(format);
        Bytes back;
        ASSERT_TRUE(f.read(back, hl::Compression::Zlib)) << str(f.error());
        EXPECT_EQ(std::string(back.begin(), back.end()), data);
    }
    // Uncompressed: an empty vector takes the rest of the file, a sized one its size.
    written(hl::File::Binary, [](hl::File& f) { f.write("xyz", 3, hl::Compression::None); });
    hl::File f = reader(hl::File::Binary);
    Bytes one(1, true, 0);
    EXPECT_TRUE(f.read(one, hl::Compression::None));
    // Picks up where the previous read stopped: 'x' is gone, so "yz" remains.
    Bytes rest;
    EXPECT_TRUE(f.read(rest, hl::Compression::None));
    EXPECT_EQ(one[0], 'x');
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "yz");
}

TEST_F(BlockTest, DamagedHeadersAreErrors) {
    struct Case {
        std::string bytes;
        std::string error;
    };
    // The rows follow the stages of a read. The first three break the header itself (cut short,
    // another compression number, a wrong separator), the next two promise more payload than the
    // file has, and the last two have a full payload that cannot be unpacked. 1ull << 40 is the
    // 1099511627776 in the message, claimed for just four stored bytes.
    const Case cases[] = {
        {".1", "Failed to read un/compressed length."},
        {".2." + le64(0) + "." + le64(0) + ".", "Failed to read un/compressed length."},
        {".1." + le64(3) + "X" + le64(0) + ".", "Failed to read un/compressed length."},
        {".1." + le64(3) + "." + le64(1000) + ".abc", "Failed to read compressed buffer."},
        {".1." + le64(~0ull) + "." + le64(~0ull) + ".", "Failed to read compressed buffer."},
        {".1." + le64(1ull << 40) + "." + le64(4) + ".abcd",
         "Failed to decompress data (compressed size: 4, decompressed size: 1099511627776)."},
        {".1." + le64(3) + "." + le64(4) + ".abcd",
         "Failed to decompress data (compressed size: 4, decompressed size: 3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        writeFile(path, c.bytes);
        hl::File f = reader(hl::File::Binary);
        Bytes back;
        EXPECT_FALSE(f.read(back, hl::Compression::Zlib));
        EXPECT_EQ(str(f.error()), c.error);
        EXPECT_TRUE(back.empty());
    }
    // A header whose lengths disagree with its payload's real size is not accepted either.
    hl::ds::Vector<unsigned char> packed = hl::compress("hello", 5, false, hl::Compression::Zlib);
    // "hello" unpacks to five bytes but the header claims four, so the payload is intact and the
    // length alone causes the refusal.
    writeFile(path, ".1." + le64(4) + "." + le64(packed.size()) + "." +
                        std::string(packed.begin(), packed.end()));
    hl::File f = reader(hl::File::Binary);
    Bytes back;
    EXPECT_FALSE(f.read(back, hl::Compression::Zlib));
    EXPECT_TRUE(back.empty());
}

TEST(BlockDecode, RawBlocksInMemory) {
    std::string block = std::string(".3.") + le64(9) + "." + le64(0) + ".";
    Bytes v = bytesOf(block);
    // The outputs start with values that differ from the expected ones, so a field the decoder
    // leaves unset makes the test fail.
    int32_t compression = -1;
    uint64_t stored = 1, uncompressed = 1;
    const unsigned char* payload = nullptr;
    EXPECT_TRUE(hl::File::decodeRawFileData(v, compression, stored, uncompressed, payload));
    EXPECT_EQ(compression, 3);
    EXPECT_EQ(uncompressed, 9u);
    EXPECT_EQ(stored, 0u);
    // With a stored length of zero, the payload pointer lies just past the last byte and must not
    // be dereferenced.
    EXPECT_EQ(payload, v.cdata() + 21);
    // One extra byte makes the vector longer than header plus stored length, 22 against 21. The
    // sizes have to agree exactly.
    v.push_back('x');
    EXPECT_FALSE(hl::File::decodeRawFileData(v, compression, stored, uncompressed, payload));
    // Index 11 is the separator after the first length, which occupies bytes 3 to 10.
    block[11] = '!';
    // This variant takes a bare pointer without a size, so the caller has to guarantee that the
    // header bytes are there.
    EXPECT_FALSE(hl::File::decodeRawFileBlock(reinterpret_cast<const unsigned char*>(block.data()),
                                              compression, stored, uncompressed, payload));
    EXPECT_EQ(uncompressed, 9u);  // set before the mismatch
    EXPECT_EQ(payload, nullptr);
}

TEST_F(BlockTest, StridedByteBufferIsOnePackedBlock) {
    unsigned char src[16];
    for (int i = 0; i < 16; ++i) src[i] = (unsigned char)(0x10 + i);
    // Two four-byte elements start eight bytes apart, so bytes 0-3 and 8-11 belong to the buffer
    // and the rest are gaps. Packing drops the gaps, hence the length of 8 checked below.
    hl::BufRef r{src, hl::DataType::Rgba8, 2, 8, 0, false};
    std::string file =
        written(hl::File::Binary, [&](hl::File& f) { EXPECT_TRUE(f.write(r, true)); });
    EXPECT_EQ(file.substr(0, 11), ".1." + le64(8));

    unsigned char dst[16];
    // 0xEE lies outside the source values 0x10 to 0x1f, so a write into a gap would be noticed.
    std::memset(dst, 0xEE, sizeof(dst));
    hl::BufRef out{dst, hl::DataType::Rgba8, 2, 8, 0, false};
    hl::File f = reader(hl::File::Binary);
    ASSERT_TRUE(f.read(out)) << str(f.error());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dst[i], src[i]);
        EXPECT_EQ(dst[8 + i], src[8 + i]);
        EXPECT_EQ(dst[4 + i], 0xEE);  // the gaps are not touched
    }

    // Uncompressed bytes come back into a strided description too.
    written(hl::File::Binary, [&](hl::File& f) { EXPECT_TRUE(f.write(r, false)); });
    // Cleared so that the check below cannot pass on bytes left by the first read.
    std::memset(dst, 0, sizeof(dst));
    hl::File g = reader(hl::File::Binary);
    ASSERT_TRUE(g.read(out)) << str(g.error());
    EXPECT_EQ(dst[9], src[9]);

    // A block that holds fewer elements than the description is refused.
    unsigned char big[12] = {};
    // A stride of 0 means tightly packed, which the error reports as stride 4. Three elements need
    // 12 bytes, but the block holds 8.
    hl::BufRef three{big, hl::DataType::Rgba8, 3, 0, 0, false};
    written(hl::File::Binary, [&](hl::File& f) { f << r; });
    hl::File h = reader(hl::File::Binary);
    EXPECT_FALSE(h.read(three));
    EXPECT_EQ(str(h.error()), "Decompression failed attempting to read Rgba8[3] using stride 4.");
}

TEST_F(BlockTest, FloatBufferAsText) {
    float values[3] = {1.5f, 2.0f, -3.25f};
    hl::BufRef r{values, hl::DataType::Float, 3, 0, 0, false};
    // Asking for compression changes nothing here: floats in text form become plain numbers
    // separated by spaces, with no block header.
    EXPECT_EQ(written(hl::File::Text, [&](hl::File& f) { EXPECT_TRUE(f.write(r, true)); }),
              "1.5 2 -3.25");
    float back[3] = {};
    hl::BufRef out{back, hl::DataType::Float, 3, 0, 0, false};
    hl::File f = reader(hl::File::Text);
    // Success is the return value; error() can hold text even after a good read, so it must not be
    // used as the test.
    EXPECT_TRUE(f.read(out));
    // The last token ends at the failed read past the end.
    EXPECT_EQ(str(f.error()), "Attempted to read beyond file size.");
    EXPECT_EQ(back[0], 1.5f);
    EXPECT_EQ(back[1], 2.0f);
    EXPECT_EQ(back[2], -3.25f);
}

TEST_F(BlockTest, Vec3BufferAsTextKeepsStrideAndOffset) {
    // Two Vec3f elements, 16 bytes apart, starting 4 bytes into the memory.
    float src[9] = {99, 1, 2, 3, 99, 4, 5, 6, 99};
    // The first element covers bytes 4 to 15, floats 1 to 3, and the second starts at 4 + 16 = 20,
    // floats 5 to 7. The 99s lie outside both and must not reach the file.
    hl::BufRef r{src, hl::DataType::Vec3f, 2, 16, 4, false};
    EXPECT_EQ(written(hl::File::Text, [&](hl::File& f) { EXPECT_TRUE(f.write(r, true)); }),
              "1 2 3 4 5 6");
    float dst[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    hl::BufRef out{dst, hl::DataType::Vec3f, 2, 16, 4, false};
    hl::File f = reader(hl::File::Text);
    ASSERT_TRUE(f.read(out)) << str(f.error());
    // The -1 entries at 0, 4 and 8 are the gaps, which the read has to leave as they were.
    const float expected[9] = {-1, 1, 2, 3, -1, 4, 5, 6, -1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
}

TEST_F(BlockTest, WideBuffersInBinaryAndInvalidDescriptions) {
    int32_t ints[2] = {1, -2};
    hl::BufRef r{ints, hl::DataType::Int32, 2, 0, 0, false};
    // Int32 data is written as raw bytes without a block header, although compression is
    // requested. The explicit length of 8 is needed because the literal contains zeros.
    EXPECT_EQ(written(hl::File::Binary, [&](hl::File& f) { EXPECT_TRUE(f.write(r, true)); }),
              std::string("\x01\0\0\0\xfe\xff\xff\xff", 8));
    int32_t back[2] = {};
    hl::BufRef out{back, hl::DataType::Int32, 2, 0, 0, false};
    hl::File f = reader(hl::File::Binary);
    EXPECT_TRUE(f.read(out));
    EXPECT_EQ(back[1], -2);

    struct Case {
        hl::BufRef ref;
        std::string error;
    };
    // Each row departs from a usable description in one respect, so the message shows which check
    // refused it.
    const Case cases[] = {
        {{nullptr, hl::DataType::Int32, 1, 0, 0, false}, "BufRef 'ptr' is null."},
        {{ints, hl::DataType::Int32, 0, 0, 0, false}, "BufRef 'count' is zero."},
        {{ints, hl::DataType::Null, 1, 0, 0, false}, "BufRef typeElemSize is zero."},
        {{ints, hl::DataType(60), 1, 0, 0, false}, "BufRef typeSize is zero."},
        {{ints, hl::DataType::Ptr, 1, 0, 0, false}, "Invalid typeElemType: Ptr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A new File for each row keeps an error from the previous row from satisfying the check.
        hl::File w;
        ASSERT_TRUE(w.openWriteText(hs(path)));
        EXPECT_FALSE(w.write(c.ref, true));
        EXPECT_EQ(str(w.error()), c.error);
    }

    // Raw bytes that begin with a full stop are taken for a block and fail.
    unsigned char dots[4] = {'.', 'x', 'y', 'z'};
    hl::BufRef raw{dots, hl::DataType::Byte, 4, 0, 0, false};
    written(hl::File::Binary, [&](hl::File& w) { EXPECT_TRUE(w.write(raw, false)); });
    hl::File g = reader(hl::File::Binary);
    EXPECT_FALSE(g.read(raw));
}

}  // namespace
