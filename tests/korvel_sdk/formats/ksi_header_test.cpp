/*
 * Builds KSI headers byte by byte and checks how KsiHeader reads, compares and writes them and
 * decides whether a render can resume. header() lays out the fields for a given version,
 * writeTemp() puts the bytes on disk, and readError() turns the outcome into one string to
 * compare. written() goes the other way, from a KsiHeader back to bytes. The layout in header() is
 * kept apart from the class's own writer, so a mistake shared by reader and writer still shows up.
 */
#include <cstring>
#include <string>
#include <vector>

#include "formats_fixture.h"
#include "hl/compress.h"
#include "hl/file.h"
#include "korvel_sdk/formats/ksi_header.h"

namespace korvel_formats_test {
namespace {

using hl::korvel::ksi::KsiHeader;

struct KsiBytes {
    std::vector<unsigned char> b;
    template <class T>
    KsiBytes& put(T v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        // Appends the value exactly as it lies in memory, so the argument's type sets the field's
        // width. This is why callers cast plain numbers, as in uint64_t(99).
        b.insert(b.end(), p, p + sizeof v);
        return *this;
    }
};

/// A header of the given version; the preview block holds `pixels` bytes.
std::vector<unsigned char> header(uint64_t version, uint32_t px, uint32_t py, float sampling,
                                  uint64_t pixels = 0) {
    KsiBytes k;
    k.b = {'K', 'S', 'I'};
    // With the 3 ID bytes these fields take 3 + 8 + 8 + 8 + 4 + 4 = 35 bytes, the offset the tests
    // below rely on.
    k.put(version).put(uint64_t(99)).put(uint64_t(5)).put(px).put(py);
    // The preview block is present only if both sizes are nonzero; otherwise the next field
    // follows directly.
    if (px && py) {
        std::vector<unsigned char> raw(pixels, 7);
        const auto z = hl::compress(raw.data(), raw.size(), false);
        k.b.insert(k.b.end(), {'.', '1', '.'});
        k.put(uint64_t(raw.size()));
        k.b.push_back('.');
        k.put(uint64_t(z.size()));
        k.b.push_back('.');
        k.b.insert(k.b.end(), z.cdata(), z.cdata() + z.size());
    }
    k.put(uint32_t(1920)).put(uint32_t(1080)).put(sampling).put(0.5f).put(uint32_t(3));
    // Version 5 added the host count and version 6 the solver hash. Older headers simply end
    // earlier, and the reader must leave those fields at 0.
    if (version >= 5) k.put(uint32_t(2));
    if (version >= 6) k.put(hl::String("cpu").hash());
    return k.b;
}

// Every call overwrites the same file, so it must be read before the next call. An empty vector
// still creates a file, which the truncation test needs for length 0.
std::string writeTemp(const std::vector<unsigned char>& bytes) {
    const std::string path = testing::TempDir() + "/header.ksi";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::string readError(const std::vector<unsigned char>& bytes, KsiHeader* out = nullptr) {
    KsiHeader h;
    hl::String error;
    const bool ok = h.readFile(hl::String(writeTemp(bytes).c_str()), &error);
    // The header is copied out even when reading failed, so callers must look at the returned text
    // first.
    if (out) *out = h;
    return ok ? "ok" : error.buf();
}

TEST(KsiHeader, ReadsVersionsAndRefusesBadFields) {
    KsiHeader h;
    // A 2 x 2 preview needs 12 bytes, 3 for each pixel.
    EXPECT_EQ(readError(header(7, 2, 2, 1, 12), &h), "ok");
    EXPECT_EQ(h.preview.size(), 12u);
    EXPECT_EQ(h.numHosts, 2u);
    EXPECT_EQ(h.idSolver, hl::String("cpu").hash());
    EXPECT_EQ(readError(header(4, 0, 0, 0), &h), "ok");
    EXPECT_EQ(h.numHosts, 0u);
    EXPECT_EQ(h.idSolver, 0u);
    EXPECT_EQ(readError(header(5, 0, 0, 0), &h), "ok");
    EXPECT_EQ(h.numHosts, 2u);
    EXPECT_EQ(h.idSolver, 0u);
    EXPECT_EQ(readError(header(3, 0, 0, 0)), "deprecated version invalid.");
    // A sampling factor of 0.5 is refused, while 0, 1 and 2.5 are accepted in this test.
    EXPECT_EQ(readError(header(7, 0, 0, 0.5f)), "failed to read samplingFactor.");
    EXPECT_EQ(readError(header(7, 0, 0, 2.5f)), "ok");
    std::vector<unsigned char> wrong = header(7, 0, 0, 0);
    wrong[2] = 'X';
    EXPECT_EQ(readError(wrong), "wrong file ID.");
    EXPECT_EQ(readError({'K', 'S'}), "failed to read file ID.");
    // No preview block when one size is zero: xRes follows at offset 35.
    const std::vector<unsigned char> noPreview = header(7, 0, 100, 0);
    uint32_t x = 0;
    std::memcpy(&x, noPreview.data() + 35, 4);
    EXPECT_EQ(x, 1920u);
    EXPECT_EQ(readError(noPreview), "ok");
    KsiHeader missing;
    hl::String error;
    EXPECT_FALSE(missing.readFile(hl::String("/nonexistent/x.ksi"), &error));
    EXPECT_EQ(std::string(error.buf()), "failed to open file.");
}

TEST(KsiHeader, TruncationsAndDamagedPreviewsFailCleanly) {
    const std::vector<unsigned char> full = header(7, 2, 2, 1, 12);
    // Tries every length from 0 to one byte short. The last field is required in version 7, so
    // even the longest cut must fail.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<unsigned char> cut(full.begin(), full.begin() + long(n));
        EXPECT_NE(readError(cut), "ok") << n;
    }
    // A preview whose size does not match its resolution counts as none.
    KsiHeader h;
    EXPECT_EQ(readError(header(7, 2, 2, 1, 10), &h), "ok");
    EXPECT_TRUE(h.preview.empty());
    // A block claiming a huge length is refused before anything is allocated.
    std::vector<unsigned char> huge = header(7, 2, 2, 1, 12);
    // The block starts at 35, its ".1." takes 3 bytes, and 7 more lead to the last byte of the
    // 64-bit length. In little-endian order that is the highest one, so the length becomes 2^62 +
    // 12.
    huge[35 + 3 + 7] = 0x40;
    EXPECT_EQ(readError(huge), "failed to read preview buffer.");
}

TEST(KsiHeader, ComparisonToleratesTinyFloatDifferences) {
    KsiHeader a, b;
    readError(header(7, 2, 2, 1, 12), &a);
    b = a;
    b.sharpness += 0.000005f;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Starts again from a's value so that the two changes do not add up. The tolerance lies
    // between 0.000005 and 0.00002.
    b.sharpness = a.sharpness + 0.00002f;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    b = a;
    b.fileId[0] = 'Z';
    // The file ID takes no part in the comparison, but a single changed bit in the preview does.
    EXPECT_TRUE(a == b);
    b.preview.data()[0] ^= 1;
    EXPECT_FALSE(a == b);
}

std::vector<unsigned char> written(const KsiHeader& h, std::string* error = nullptr) {
    const std::string path = testing::TempDir() + "/written.ksi";
    hl::File f;
    hl::String message;
    if (!f.openWriteBinary(hl::String(path.c_str())) || !h.write(f, &message)) {
        if (error) *error = message.buf();
        return {};
    }
    // Closing comes first, so that buffered bytes are on disk when the file is read back.
    f.close();
    // Room for the small headers of these tests; anything beyond 4096 bytes would be cut off.
    std::vector<unsigned char> bytes(4096);
    FILE* in = std::fopen(path.c_str(), "rb");
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes;
}

TEST(KsiHeader, WriterEmitsTheReadersLayout) {
    // Written back, a version-7 header (with its preview) is the same bytes.
    for (const auto& bytes : {header(7, 0, 0, 1), header(7, 2, 2, 0, 12)}) {
        KsiHeader h;
        ASSERT_EQ(readError(bytes, &h), "ok");
        EXPECT_EQ(written(h), bytes);
    }
    // Any version is written as 7; a preview of the wrong size is left out.
    KsiHeader h;
    ASSERT_EQ(readError(header(6, 0, 0, 1), &h), "ok");
    // A 3 x 3 preview would need 27 bytes, not 5. The writer then stores both sizes as 0 as well,
    // so the reader does not look for a block.
    h.previewXRes = h.previewYRes = 3;
    h.preview.resize(5);
    KsiHeader back;
    ASSERT_EQ(readError(written(h), &back), "ok");
    EXPECT_EQ(back.version, 7u);
    EXPECT_EQ(back.previewXRes, 0u);
    EXPECT_TRUE(back.preview.empty());
    EXPECT_EQ(back.numHosts, 2u);
    EXPECT_EQ(back.idSolver, hl::String("cpu").hash());

    hl::File closed;
    hl::String error;
    EXPECT_FALSE(h.write(closed, &error));
    EXPECT_EQ(std::string(error.buf()), "failed to write KSI ID.");
}

class KsiResume : public FormatsTest {};

TEST_F(KsiResume, ModesSolverAndResolution) {
    KsiHeader h;
    readError(header(7, 0, 0, 1), &h);
    Node* pass = make("beautyPass", "beauty");
    auto* resume = static_cast<Input*>(pass->createInput(hl::String("resume"), AttrType::String));
    static_cast<Input*>(pass->createInput(hl::String("solver"), AttrType::String))
        ->setString(hl::String("cpu"));
    Node* camera = make("camera", "cam");
    auto* res = static_cast<Input*>(camera->createInput(hl::String("resolution"), AttrType::Vec2));
    // Rounds to the header's 1920 x 1080; truncating would give 1919 and a mismatch.
    res->setVec2(hl::korvel_sdk::Vec2{1919.6, 1080.2});
    FormatsLog log;
    EXPECT_TRUE(h.checkResume(pass, 99, camera));
    EXPECT_FALSE(h.checkResume(pass, 98, camera));
    resume->setString(hl::String("BYNAME"));
    // In this mode the differing value 98 no longer prevents resuming, whereas "Disabled" below
    // refuses even the matching 99.
    EXPECT_TRUE(h.checkResume(pass, 98, camera));
    resume->setString(hl::String("Disabled"));
    EXPECT_FALSE(h.checkResume(pass, 99, camera));
    resume->setString(hl::String(""));
    res->setVec2(hl::korvel_sdk::Vec2{1280, 720});
    EXPECT_FALSE(h.checkResume(pass, 99, camera));
    static_cast<Input*>(pass->findInputByName(hl::String("solver")))->setString(hl::String("gpu"));
    // Without a camera the resolution is not compared, so this refusal comes from the solver
    // alone.
    EXPECT_FALSE(h.checkResume(pass, 99, nullptr));
    const std::string text = log.text();
    EXPECT_NE(text.find("Cannot resume beauty due to resolution mismatch (expected 1280 x "
                        "720 found 1920 x 1080)."),
              std::string::npos);
    EXPECT_NE(text.find("due to solver mismatch"), std::string::npos);
    // A solver id of 0, as read from versions before 6, means unknown and skips the solver check.
    h.idSolver = 0;
    EXPECT_TRUE(h.checkResume(pass, 99, nullptr));
    // Version 6 can be read but not resumed from, even though everything else still matches.
    h.version = 6;
    EXPECT_FALSE(h.checkResume(pass, 99, nullptr));
}

}  // namespace
}  // namespace korvel_formats_test
