/*
 * Checks the SHA-256 and MD5 helpers against known digests and against each other. The pointer
 * form of sha256 hashes exactly the bytes it is given and serves as the reference for the String
 * form, which hashes a file's content when the text names a regular file and the text itself
 * otherwise. The file tests therefore compare the String form with a digest of either the content
 * or the path.
 */
#include "hl/digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

// FIPS 180-4 and RFC 1321 test vectors.
constexpr char kSha256Empty[] = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
constexpr char kSha256Abc[] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
constexpr char kSha256TwoBlocks[] =
    "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1";

TEST(Sha256, PublishedVectorsInUpperCase) {
    // The comparison is case-sensitive: sha256 must give upper-case digits, while md5Hex below is
    // expected in lower case.
    EXPECT_STREQ(hl::sha256("", 0).buf(), kSha256Empty);
    EXPECT_STREQ(hl::sha256(nullptr, 0).buf(), kSha256Empty);
    EXPECT_STREQ(hl::sha256("abc", 3).buf(), kSha256Abc);
    const char* twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // 56 bytes plus the 0x80 marker and the 8-byte length make 65, one more than a 64-byte block,
    // so the padding spills into a second block.
    EXPECT_STREQ(hl::sha256(twoBlocks, 56).buf(), kSha256TwoBlocks);
    EXPECT_STREQ(hl::sha256(hl::String("abc")).buf(), kSha256Abc);
    // An empty String gives an empty result, unlike the pointer form with length 0, which gives
    // the digest of the empty message.
    EXPECT_TRUE(hl::sha256(hl::String()).isEmpty());
}

TEST(Sha256, TextNamingAFileHashesTheFile) {
    const std::string path = ::testing::TempDir() + "korvel_digest_abc.txt";
    {
        // The inner scope closes the stream, so the content is on disk before the path is hashed.
        std::ofstream f(path, std::ios::binary);
        f << "abc";
    }
    EXPECT_STREQ(hl::sha256(hl::String(path.c_str())).buf(), kSha256Abc);

    // Larger than one read piece, so the running digest sees several.
    const std::string big = ::testing::TempDir() + "korvel_digest_big.txt";
    std::string content;
    for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
    {
        std::ofstream f(big, std::ios::binary);
        f << content;
    }
    EXPECT_STREQ(hl::sha256(hl::String(big.c_str())).buf(),
                 hl::sha256(content.data(), content.size()).buf());

    std::remove(path.c_str());
    std::remove(big.c_str());
    // Gone now: the same text is hashed as text.
    EXPECT_STREQ(hl::sha256(hl::String(path.c_str())).buf(),
                 hl::sha256(path.data(), path.size()).buf());
    // A folder is not a file either.
    const std::string dir = ::testing::TempDir();
    EXPECT_STREQ(hl::sha256(hl::String(dir.c_str())).buf(),
                 hl::sha256(dir.data(), dir.size()).buf());
}

TEST(Sha256, PipeIsHashedAsTextNotRead) {
    // Opening a pipe for reading would block until a writer comes; only regular files are read.
    const std::string fifo = ::testing::TempDir() + "korvel_digest_fifo";
    // A pipe left by an earlier run would make mkfifo fail because the name exists.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_STREQ(hl::sha256(hl::String(fifo.c_str())).buf(),
                 hl::sha256(fifo.data(), fifo.size()).buf());
    std::remove(fifo.c_str());
}

TEST(Md5, PublishedVectors) {
    EXPECT_STREQ(hl::md5Hex(hl::String("abc")).buf(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_STREQ(hl::md5Hex(hl::String("message digest")).buf(),
                 "f96b697d7cb7938d525a2f31aaf161d0");
    const hl::ds::Vector<unsigned char> raw = hl::md5(hl::String("abc"));
    // Stops the test before the indexing below if the digest has the wrong length.
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(raw.capacity(), 16u);
    // The raw bytes agree with the hex form above: its first pair is 90 and its last is 72.
    EXPECT_EQ(raw[0], 0x90);
    EXPECT_EQ(raw[15], 0x72);
    EXPECT_TRUE(hl::md5(hl::String()).empty());
    EXPECT_TRUE(hl::md5Hex(hl::String()).isEmpty());
}

}  // namespace
