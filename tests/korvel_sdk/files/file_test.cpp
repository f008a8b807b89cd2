/*
 * Exercises hl::File on scalars, strings, positions, errors and buffering. In binary form strings
 * carry an eight-byte length and numbers their raw bytes, while text form writes values with
 * nothing between them. Writes and reads pass through a buffer of 0x100000 bytes, so several tests
 * choose sizes and offsets around that number. Data can be relied on in the file after a close,
 * whether explicit, at the end of a scope or through opening another file.
 */
#include "hl/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files_test_util.h"

namespace {

using korvel_test::readFile;
using korvel_test::TempDir;
using korvel_test::writeFile;

std::string str(const hl::String& s) { return std::string(s.buf(), s.len()); }
hl::String hs(const std::string& s) { return hl::String(s.c_str()); }

class FileTest : public ::testing::Test {
protected:
    TempDir dir{"file"};
    std::string path = dir / "f.bin";

    // The path is the same for each call in a test, so with Append the result also contains what
    // the previous call wrote.
    template <class Fn>
    std::string written(hl::File::Mode mode, hl::File::Format format, Fn fn) {
        hl::File f;
        EXPECT_TRUE(f.open(hs(path), mode, format));
        fn(f);
        EXPECT_TRUE(f.close());
        return readFile(path);
    }
};

// A write to a full device says what it was asked to write and how much went: a spill of the
// buffer and a write too large for it.
TEST(FileErrors, FailedWritesNameTheWrite) {
    struct Case {
        uint64_t first, second;
        const char* error;
    };
    // The buffer holds 1048576 bytes. In the first row 1048570 bytes fit and the write succeeds,
    // then 16 more force a spill, so the message names the 1048570 buffered bytes and not the 16.
    // The second row is twice the buffer size and is passed on directly.
    const Case cases[] = {{1048570, 16, "Fwrite failed. Requested 1048570, wrote "},
                          {0, 2097152, "Fwrite failed. Requested 2097152, wrote "}};
    const std::vector<unsigned char> bytes(2097152, 7);
    for (const Case& c : cases) {
        hl::File f;
        // On Linux, writes to this device fail as if the disk were full, while opening it
        // succeeds.
        ASSERT_TRUE(f.openWriteBinary(hs("/dev/full")));
        if (c.first) {
            ASSERT_TRUE(f.write(bytes.data(), c.first, hl::Compression::None));
        }
        EXPECT_FALSE(f.write(bytes.data(), c.second, hl::Compression::None));
        // Compares just the start of the message, since the number after "wrote " is not fixed by
        // the test.
        EXPECT_EQ(str(f.error()).rfind(c.error, 0), 0u) << str(f.error());
        f.close();
    }
}

TEST_F(FileTest, ScalarsAndStringsInBinaryAndTextForm) {
    using B = std::string;
    EXPECT_EQ(written(hl::File::Write, hl::File::Text, [](hl::File& f) { f << 1 << 2; }), "12");
    EXPECT_EQ(written(hl::File::Write, hl::File::Binary, [](hl::File& f) { f << 1 << 2; }),
              B("\x01\0\0\0\x02\0\0\0", 8));
    EXPECT_EQ(written(hl::File::Write, hl::File::Binary,
                      [](hl::File& f) { EXPECT_TRUE(f.write("abc")); }),
              B("\x03\0\0\0\0\0\0\0abc", 11));
    EXPECT_EQ(written(hl::File::Write, hl::File::Text,
                      [](hl::File& f) { EXPECT_TRUE(f.write(hl::String("abc"))); }),
              "abc");
    // An empty string still writes its length, eight zero bytes, so that a reader stays in step.
    EXPECT_EQ(written(hl::File::Write, hl::File::Binary,
                      [](hl::File& f) { EXPECT_TRUE(f.write(hl::String())); }),
              B(8, '\0'));
    EXPECT_EQ(written(hl::File::Write, hl::File::Text,
                      [](hl::File& f) {
                          // A plain char is written as a character but a signed char as a number,
                          // so the pieces are true, x, -5, 7, 2.5, 0.1, -9 and 10.
                          f << true << 'x' << (signed char)-5 << (unsigned short)7 << 2.5 << 0.1f
                            << (int64_t)-9 << (uint64_t)10;
                      }),
              "truex-572.50.1-910");
    // Two bytes for the short, four for the float and one for the bool, with no padding between
    // them.
    EXPECT_EQ(written(hl::File::Write, hl::File::Binary,
                      [](hl::File& f) { f << (short)-2 << 1.0f << true; }),
              B("\xfe\xff\x00\x00\x80\x3f\x01", 7));
    // printLn stores its formatted text like any other string: length 4, then "n=5" and the
    // newline. The append check after it builds on this content.
    EXPECT_EQ(written(hl::File::Write, hl::File::Binary, [](hl::File& f) { f.printLn("n=%d", 5); }),
              B("\x04\0\0\0\0\0\0\0n=5\n", 12));

    // Append keeps the content and writes the binary form without length prefixes.
    EXPECT_EQ(written(hl::File::Append, hl::File::Text, [](hl::File& f) { f << "abc" << 1; }),
              B("\x04\0\0\0\0\0\0\0n=5\nabc\x01\0\0\0", 19));
}

TEST_F(FileTest, ValuesReadBackAsWritten) {
    {
        // The inner scope matters: its end destroys the stream, which brings the buffered bytes to
        // disk before the file is opened for reading.
        hl::File f;
        ASSERT_TRUE(f.openWriteBinary(hs(path)));
        f << true << 'c' << (unsigned char)200 << (short)-300 << 70000u << (int64_t)-1 << 3.25f
          << -1e300 << hl::String("hello") << hl::String();
        EXPECT_TRUE(f.eof());  // a Write stream has length 0
    }
    hl::File f;
    ASSERT_TRUE(f.openReadBinary(hs(path)));
    bool b = false;
    char c = 0;
    unsigned char uc = 0;
    short s = 0;
    unsigned int u = 0;
    int64_t i = 0;
    float x = 0;
    double d = 0;
    // t2 starts with text so that reading a stored empty string must overwrite it.
    hl::String t1, t2("keep");
    // The file holds no type information, so the reads have to repeat the order and widths of the
    // writes exactly.
    f >> b >> c >> uc >> s >> u >> i >> x >> d >> t1 >> t2;
    EXPECT_TRUE(f.ok()) << str(f.error());
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(uc, 200);
    EXPECT_EQ(s, -300);
    EXPECT_EQ(u, 70000u);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(x, 3.25f);
    EXPECT_EQ(d, -1e300);
    EXPECT_EQ(str(t1), "hello");
    EXPECT_TRUE(t2.isEmpty());
    EXPECT_TRUE(f.eof());
}

TEST_F(FileTest, ReadsAcrossTheBufferBoundary) {
    const uint64_t size = 0x100000 + 100;
    std::string bytes(size, '\0');
    for (uint64_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + (i >> 11));
    writeFile(path, bytes);

    hl::File f;
    ASSERT_TRUE(f.openReadBinary(hs(path)));
    // Six bytes before the boundary, less the two single-byte reads, leaves four, so the next
    // eight-byte value straddles it.
    EXPECT_EQ(f.seek(0x100000 - 6), 0x100000u - 6);
    char head[2];
    ASSERT_TRUE(f.read(head[0]) && f.read(head[1]));
    uint64_t across = 0;
    ASSERT_TRUE(f.read(across));  // 4 bytes before the boundary, 4 after
    EXPECT_EQ(f.pos(), 0x100000u + 4);
    uint64_t expected;
    std::memcpy(&expected, bytes.data() + 0x100000 - 4, 8);
    EXPECT_EQ(across, expected);

    // Reading the whole file value by value gives every byte in order.
    f.seek(0);
    std::string back;
    unsigned char c;
    while (!f.eof() && f.read(c)) back += char(c);
    EXPECT_TRUE(f.ok()) << str(f.error());
    EXPECT_EQ(back, bytes);

    // skip moves relative to what was handed out, not to the read-ahead.
    f.seek(0);
    // Two ints and a short consume 4 + 4 + 2 = 10 bytes, so skipping 4 lands on 14 although far
    // more has been buffered.
    int ten[2];
    unsigned short two;
    f >> ten[0] >> ten[1] >> two;
    EXPECT_EQ(f.skip(4), 14u);
    EXPECT_EQ(f.pos(), 14u);
    EXPECT_EQ(f.peek(), (unsigned char)bytes[14]);
    EXPECT_EQ(f.pos(), 14u);
}

TEST_F(FileTest, ErrorTexts) {
    writeFile(path, "abc");
    hl::File f;
    int v = 7;
    EXPECT_FALSE(f.read(v));
    EXPECT_EQ(str(f.error()), "File not successfully opened, cannot read.");
    EXPECT_FALSE(f.write(1));
    EXPECT_EQ(str(f.error()), "File not successfully opened, cannot write.");
    EXPECT_EQ(f.peek(), 0);
    EXPECT_EQ(str(f.error()), "Cannot seek, file is not opened.");
    EXPECT_EQ(f.skip(1), 0u);
    EXPECT_EQ(str(f.error()), "Cannot seek, file is not opened.");

    // A failed open returns false but leaves no error text, and the text from the earlier calls is
    // gone as well.
    EXPECT_FALSE(f.openReadBinary(hs(dir / "missing")));
    EXPECT_TRUE(f.ok());

    ASSERT_TRUE(f.openReadBinary(hs(path)));
    // The file has three bytes and an int needs four.
    EXPECT_FALSE(f.read(v));
    EXPECT_EQ(str(f.error()), "Attempted to read beyond file size.");
    EXPECT_EQ(f.pos(), 0u);
    char c = 0;
    EXPECT_TRUE(f.read(c));  // the failed read skipped nothing
    EXPECT_EQ(c, 'a');
    EXPECT_FALSE(f.write(1));
    EXPECT_EQ(str(f.error()), "Cannot write while in read mode.");
    EXPECT_TRUE(f.read().isEmpty());
    EXPECT_EQ(str(f.error()), "read() is not supported in binary mode.");
    hl::math::MatT<4, double> m{};
    EXPECT_FALSE(f.read(m));
    f.seek(3);
    EXPECT_EQ(f.peek(), 0);
    EXPECT_TRUE(f.ok());  // the restoring seek empties the text

    ASSERT_TRUE(f.openWriteText(hs(dir / "w.txt")));
    EXPECT_FALSE(f.read(v));
    EXPECT_EQ(str(f.error()), "Cannot read while in write mode.");
    EXPECT_EQ(f.peek(), 0);
    EXPECT_EQ(str(f.error()), "File::peek() only supported in read mode.");
    // The stream is in write mode, yet the message is about text: the format is checked before the
    // mode.
    EXPECT_FALSE(f.read(m));
    EXPECT_EQ(str(f.error()), "read(Mat4&) not supported in text mode.");
    f.close();
    // The format stays readable after close().
    EXPECT_EQ(f.format(), hl::File::Text);
}

TEST_F(FileTest, StoredStringLengthIsCheckedBeforeReading) {
    // A stored length of 5 followed by five bytes, one of them zero. The next length is the
    // largest signed 64-bit number, with nothing behind it.
    std::string bytes("\x05\0\0\0\0\0\0\0ab\0cd", 13);
    bytes += std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8);
    writeFile(path, bytes);
    hl::File f;
    ASSERT_TRUE(f.openReadBinary(hs(path)));
    hl::String s("old");
    EXPECT_TRUE(f.read(s));
    EXPECT_EQ(str(s), "ab");  // cut at the embedded zero, all five bytes consumed
    EXPECT_EQ(f.pos(), 13u);
    s = "old";
    EXPECT_FALSE(f.read(s));
    EXPECT_EQ(str(f.error()), "Attempted to read beyond file size.");
    // A refused read leaves the caller's string as it was.
    EXPECT_EQ(str(s), "old");
}

TEST_F(FileTest, TextStreamsReadTheWholeFile) {
    writeFile(path, "one\r\n\ntwo\nthree");
    hl::File f;
    ASSERT_TRUE(f.openReadText(hs(path)));
    char c;
    // Moves the position to 1 to show that whole-file reads start from the beginning anyway and
    // then restore the position.
    f >> c;
    EXPECT_EQ(str(f.read()), "one\r\n\ntwo\nthree");
    hl::String s;
    EXPECT_TRUE(f.read(s));
    EXPECT_EQ(str(s), "one\r\n\ntwo\nthree");
    EXPECT_EQ(f.pos(), 1u);
    // Lines are split at the newline: the carriage return stays, and the empty line is dropped,
    // giving three lines and not four.
    hl::StringVector lines = f.readLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(str(lines[0]), "one\r");
    EXPECT_EQ(str(lines[2]), "three");

    writeFile(path, "");
    ASSERT_TRUE(f.openReadText(hs(path)));
    // An empty text file reads as false without an error, so ok() alone does not tell whether text
    // was obtained.
    EXPECT_FALSE(f.read(s));
    EXPECT_TRUE(f.ok());
}

TEST_F(FileTest, OpeningAgainClosesTheFirstFile) {
    hl::File f;
    ASSERT_TRUE(f.openWriteBinary(hs(path)));
    f << 42;
    // Opening through the copy therefore closes the stream that f was writing, which puts the
    // buffered 42 into the first file.
    hl::File copy = f;  // copies share the stream
    ASSERT_TRUE(copy.openWriteBinary(hs(dir / "second.bin")));
    EXPECT_EQ(readFile(path), std::string("\x2a\0\0\0", 4));
}

TEST_F(FileTest, LargeWritesGoStraightThrough) {
    std::string big(0x100000 * 2 + 3, 'q');
    {
        hl::File f;
        ASSERT_TRUE(f.openAppendBinary(hs(path)));
        // This byte is still buffered when the large write arrives and has to go out first, or the
        // order in the file would be wrong.
        f << 'a';
        EXPECT_TRUE(f.write(big.data(), big.size(), hl::Compression::None));
        EXPECT_EQ(f.pos(), big.size() + 1);
    }
    EXPECT_EQ(readFile(path), "a" + big);
}

}  // namespace
