/*
 * Exercises hl::StringIO, a growing text builder that keeps short text inside the object and
 * longer text in a separate array. The tests build their own objects, drive them through appends,
 * seeks, assignments and typed buffers, and compare the resulting C strings. Two helpers support
 * them: one tells from the buffer address where the text lives, the other describes raw memory as
 * a typed buffer. Streamed bytes come out as a compressed block, which is decompressed again to
 * show that the data survives.
 */
#include "hl/string_io.h"

#include <gtest/gtest.h>

#include <string>

#include "hl/compress.h"

namespace {

// Inline text is recognised by address: the buffer pointer then lies within the object's own
// sizeof(io) bytes. The answer holds only until the next change, since growth, seek and unescape
// can move the text.
bool isInline(const hl::StringIO& io) {
    const char* p = io.buf();
    const char* self = reinterpret_cast<const char*>(&io);
    return p >= self && p < self + sizeof(io);
}

// Describes memory that stays the caller's: takeOwnership is false, so the tests can pass arrays
// from their own stack. The const_cast is needed because ptr takes a plain void*. The tests leave
// stride at 0 for tightly packed elements; otherwise it is the distance in bytes between element
// starts.
hl::BufRef bufRef(const void* ptr, hl::DataType type, uint64_t count, uint64_t stride = 0) {
    hl::BufRef b{};
    b.ptr = const_cast<void*>(ptr);
    b.type = type;
    b.count = count;
    b.stride = stride;
    b.offset = 0;
    b.takeOwnership = false;
    return b;
}

TEST(StringIO, GrowsInlineThenByTheArrayRule) {
    hl::StringIO io;
    // 31 characters and the terminator take 32 bytes, the most that stays inline.
    io += std::string(31, 'a').c_str();
    EXPECT_EQ(io.pos(), 31u);
    EXPECT_TRUE(isInline(io));

    io += 'b';  // 32 characters: moves into an array of exactly 33
    EXPECT_FALSE(isInline(io));
    EXPECT_EQ(std::string(io.buf()), std::string(31, 'a') + "b");
    const char* first = io.buf();
    io += 'c';  // 33 + 1 > 33: regrows to 2 * 33 + 1 = 67
    const char* second = io.buf();
    EXPECT_NE(second, first);
    // The position is 33 here, so 33 more characters make 66, and the terminator then fills the
    // 67-byte array exactly.
    io += std::string(66 - 33, 'd').c_str();  // 66 + 1 still fits
    EXPECT_EQ(io.buf(), second);
    io += 'e';  // 67 + 1 does not
    EXPECT_NE(io.buf(), second);
    EXPECT_EQ(io.pos(), 67u);
    EXPECT_EQ(io[66], 'e');
    EXPECT_EQ(io[67], '\0');
    EXPECT_EQ(io.buf()[67], '\0');
}

TEST(StringIO, ConstructionAndAssignment) {
    const hl::StringIO xs('x', 40);
    EXPECT_EQ(std::string(xs.buf()), std::string(40, 'x'));
    EXPECT_TRUE(hl::StringIO('\0').isEmpty());
    EXPECT_TRUE(hl::StringIO('\0', 5).isEmpty());
    // The count is an upper bound: "abcdef" is cut at 3, while "ab" ends at its own terminator
    // before the bound is reached.
    EXPECT_STREQ(hl::StringIO("abcdef", 3).buf(), "abc");
    EXPECT_STREQ(hl::StringIO("ab", 3).buf(), "ab");
    EXPECT_TRUE(hl::StringIO(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_STREQ(hl::StringIO(true).buf(), "true");
    EXPECT_STREQ(hl::StringIO(-42).buf(), "-42");
    EXPECT_STREQ(hl::StringIO(static_cast<unsigned char>(200)).buf(), "200");
    EXPECT_STREQ(hl::StringIO(2.5).buf(), "2.5");
    EXPECT_STREQ(hl::StringIO(hl::String("text")).str().buf(), "text");

    hl::StringIO io(std::string(50, 'q').c_str());
    io = 'z';
    EXPECT_STREQ(io.buf(), "z");
    io = '\0';
    EXPECT_TRUE(io.isEmpty());

    // Copies own their characters.
    hl::StringIO a(std::string(40, 'a').c_str());
    hl::StringIO b(a);
    // Seeking to 0 drops the text, so the append writes over the start of b's buffer. If b shared
    // that buffer, a would change too.
    b.seek(0);
    b += "changed";
    EXPECT_EQ(std::string(a.buf()), std::string(40, 'a'));
    a = a;
    EXPECT_EQ(a.pos(), 40u);
    // Starting at offset 30 of 40 characters leaves 10. They must be read before the buffer
    // holding them is released or overwritten.
    a = a.buf() + 30;  // assigning a piece of its own text
    EXPECT_STREQ(a.buf(), "aaaaaaaaaa");
}

TEST(StringIO, AppendsAndStreams) {
    hl::StringIO io;
    // A plain char is appended as a character, but a signed char as its number, so 65 gives "65"
    // and not "A".
    io << 'c' << static_cast<signed char>(65) << ' ' << 7u << ' ' << int64_t(-3) << ' ' << 0.25f
       << ' ' << false << ' ' << "txt" << hl::String("S");
    EXPECT_STREQ(io.buf(), "c65 7 -3 0.25 false txtS");

    hl::StringIO self("ab");
    // The second argument adds a line feed after the text. The source is the object itself, so its
    // length has to be fixed before the append moves the end.
    self.write(self, true);
    EXPECT_STREQ(self.buf(), "abab\n");
    hl::StringIO longSelf(std::string(20, 'k').c_str());
    longSelf.write(longSelf);  // crosses into the array while reading itself
    EXPECT_EQ(std::string(longSelf.buf()), std::string(40, 'k'));

    EXPECT_STREQ((hl::StringIO("a") + 'b' + "c" + hl::String("d") + hl::StringIO("e")).buf(),
                 "abcde");

    hl::StringIO printed;
    printed.print("%d-%s", 12, "x").printLn("%.2f", 1.5);
    EXPECT_STREQ(printed.buf(), "12-x1.50\n");
    EXPECT_STREQ(hl::StringIO::format("%05d", 42).buf(), "00042");
    const char* noFormat = nullptr;
    const char* emptyFormat = "";
    EXPECT_TRUE(hl::StringIO::format(noFormat).isEmpty());
    EXPECT_TRUE(hl::StringIO::format(emptyFormat).isEmpty());
}

TEST(StringIO, ReadingAndComparing) {
    const hl::StringIO empty;
    EXPECT_EQ(empty[0], '\0');
    EXPECT_FALSE(empty.startsWith('a'));
    // The terminator is not part of the text, so an empty text does not end with NUL.
    EXPECT_FALSE(empty.endsWith('\0'));
    EXPECT_STREQ(empty.buf(), "");

    const hl::StringIO abc("abc");
    EXPECT_EQ(abc[2], 'c');
    EXPECT_EQ(abc[3], '\0');
    EXPECT_TRUE(abc.startsWith('a'));
    EXPECT_TRUE(abc.endsWith('c'));

    EXPECT_TRUE(hl::StringIO() == hl::StringIO(""));
    EXPECT_TRUE(abc == "abc");
    EXPECT_FALSE(abc == "ABC");
    EXPECT_TRUE(abc != "ABC");
    EXPECT_TRUE(hl::StringIO("a") == 'a');
    EXPECT_EQ(abc.compareNoCase(hl::StringIO("ABC")), 0);
    EXPECT_NE(abc.compare(hl::StringIO("ABC"), false), 0);
    EXPECT_TRUE(hl::StringIO("ab") < abc);
    EXPECT_TRUE(abc > hl::StringIO("ab"));
}

TEST(StringIO, SeekClearAndEscapes) {
    hl::StringIO io("hello");
    // Seeking past the end moves the position to 10, but the old terminator after "hello" still
    // ends the C string.
    EXPECT_EQ(io.seek(10), 10u);
    EXPECT_STREQ(io.buf(), "hello");

    hl::StringIO longer(std::string(40, 'm').c_str());
    EXPECT_EQ(longer.seek(35), 35u);
    EXPECT_EQ(std::string(longer.buf()), std::string(35, 'm'));
    // Going back to 3 characters also leaves the array, so a short text is inline again whatever
    // its earlier length.
    EXPECT_EQ(longer.seek(3), 3u);
    EXPECT_TRUE(isInline(longer));
    EXPECT_STREQ(longer.buf(), "mmm");
    longer += std::string(40, 'n').c_str();  // grows again from the inline text
    EXPECT_EQ(std::string(longer.buf()), "mmm" + std::string(40, 'n'));

    longer.clear();
    EXPECT_TRUE(longer.isEmpty());
    EXPECT_STREQ(longer.buf(), "");

    hl::StringIO quoted("a\"b\\");
    quoted.escape();
    EXPECT_STREQ(quoted.buf(), "a\\\"b\\\\");
    quoted.unescape();
    EXPECT_STREQ(quoted.buf(), "a\"b\\");
    // Unescaping undoes just the escaped quote and backslash; a backslash before n stays as two
    // characters.
    hl::StringIO other("a\\nb");
    other.unescape();
    EXPECT_STREQ(other.buf(), "a\\nb");

    // Unescaping a long text down to 31 characters or fewer brings it back inline.
    std::string many;
    for (int i = 0; i < 20; ++i) many += "\\\\";
    hl::StringIO slashes(many.c_str());
    slashes.unescape();
    EXPECT_EQ(std::string(slashes.buf()), std::string(20, '\\'));
    EXPECT_TRUE(isInline(slashes));
}

TEST(StringIO, TypedBuffersAsPlainNumbers) {
    const unsigned char flags[] = {1, 0, 1};
    EXPECT_STREQ(hl::StringIO(bufRef(flags, hl::DataType::Bool, 3), false).buf(),
                 "true false true");

    const float points[] = {1, 2, 3, 4, 5, 6.5f};
    EXPECT_STREQ(hl::StringIO(bufRef(points, hl::DataType::Vec3f, 2), false).buf(),
                 "1 2 3 4 5 6.5");
    hl::StringIO streamed;
    streamed << bufRef(points, hl::DataType::Float, 3);  // not one-byte: plain even when streamed
    EXPECT_STREQ(streamed.buf(), "1 2 3");

    const unsigned char rgba[] = {255, 0, 128, 7};
    EXPECT_STREQ(hl::StringIO(bufRef(rgba, hl::DataType::Rgba8, 1), false).buf(), "255 0 128 7");
    const signed char chars[] = {-5, 65};
    EXPECT_STREQ(hl::StringIO(bufRef(chars, hl::DataType::Char, 2), false).buf(), "-5 65");

    // Every other int, through the stride.
    const int ints[] = {1, -100, 2, -200, 3, -300};
    // A stride of 8 bytes steps over two 4-byte ints at a time, so the reads hit 1, 2 and 3 and
    // skip the negative values.
    EXPECT_STREQ(hl::StringIO(bufRef(ints, hl::DataType::Int32, 3, 8), false).buf(), "1 2 3");

    void* ptrs[3] = {};
    // Null pointers print as empty text, which leaves just the two separators between three
    // elements.
    EXPECT_STREQ(hl::StringIO(bufRef(ptrs, hl::DataType::Ptr, 3), false).buf(), "  ");
    EXPECT_TRUE(hl::StringIO(bufRef(points, hl::DataType::Float, 0), false).isEmpty());
    EXPECT_TRUE(hl::StringIO(bufRef(nullptr, hl::DataType::Float, 3), false).isEmpty());
    EXPECT_TRUE(hl::StringIO(bufRef(ptrs, hl::DataType::Null, 3), false).isEmpty());

    hl::ds::FloatVector values{0.5f, -1.0f};
    hl::StringIO fromVector;
    fromVector << values;
    EXPECT_STREQ(fromVector.buf(), "0.5 -1");
}

TEST(StringIO, ByteBuffersAsCompressedBlocks) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i % 10);
    hl::StringIO io;
    io << bufRef(bytes.data(), hl::DataType::Byte, bytes.size());
    const std::string text = io.buf();
    const hl::ds::Vector<unsigned char> hex = hl::compress(bytes.data(), bytes.size(), true);
    // The block starts with ".1.", then gives the raw byte count, the number of hex characters and
    // the hex text itself.
    EXPECT_EQ(text, ".1.100." + std::to_string(hex.size()) + "." +
                        std::string(reinterpret_cast<const char*>(hex.cdata()), hex.size()));

    hl::String error;
    const hl::ds::Vector<unsigned char> back = hl::decompress(io.str(), error, 100);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(back.size(), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.cdata()), back.size()), bytes);

    // Strided Rgb8 elements are gathered before they are packed.
    const unsigned char rgbx[] = {1, 2, 3, 99, 4, 5, 6, 99};
    // Elements are 3 bytes wide but 4 apart, so both 99 bytes are left out and 6 bytes remain.
    const hl::StringIO packed(bufRef(rgbx, hl::DataType::Rgb8, 2, 4), true);
    const hl::ds::Vector<unsigned char> rgb = hl::decompress(packed.str(), error, 6);
    ASSERT_EQ(rgb.size(), 6u);
    for (unsigned char k = 0; k < 6; ++k) EXPECT_EQ(rgb[k], k + 1);
}

}  // namespace
