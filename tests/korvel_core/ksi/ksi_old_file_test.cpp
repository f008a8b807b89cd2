/*
 * Exercises saving, loading and merging of KSI sample files, using a temporary directory per test.
 * Most tests fill a small buffer with sums that can be told apart by index, save it, and then
 * inspect the bytes, load them into another buffer, or damage them first. Files of versions 4 to 6
 * are written field by field, since save produces version 7. Merging is checked by the sums, the
 * sorted host list and the log messages. The byte offsets used here follow from the header layout,
 * so a change to that layout has to be carried through them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "hl/file.h"
#include "korvel/core/ksi/ksi_old.h"
#include "korvel/core/runtime/half_float.h"

namespace hl::korvel {
namespace {

namespace fs = std::filesystem;
using ksi::KsiHeader;

class KsiOldFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory carries the test's name and is emptied first, so that files left by an
        // earlier run cannot be loaded or counted.
        dir =
            fs::path(::testing::TempDir()) /
            ("ksi_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    hl::String path(const char* name) const { return hl::String((dir / name).string().c_str()); }

    // A 3 x 2 buffer with recognisable sums.
    static void fill(KsiOld& k, float base) {
        // The images differ in size. For 3 x 2 pixels radiance is 4 x 3 = 12, intensity2x is 7 x 5
        // = 35, albedo2x and normal2x are 6 x 4 = 24, and counts is 6. A failed assertion here
        // ends fill only, and the calling test goes on.
        ASSERT_TRUE(k.create({3, 2}, 30.0f, nullptr));
        // The index is part of the value, so a shifted or swapped element shows: with base 1 the
        // last radiance x is 1 + 11 = 12 and the last intensity is 1 + 0.5 * 34 = 18.
        for (uint32_t i = 0; i < 12; ++i) k.radiance.data[i] = {base + i, 2 * base, 3.0f};
        for (uint32_t i = 0; i < 7 * 5; ++i) k.intensity2x.data[i] = base + 0.5f * i;
        for (uint32_t i = 0; i < 24; ++i) {
            k.albedo2x.data[i] = {floatToHalf(0.25f), floatToHalf(base), 0};
            k.normal2x.data[i] = {floatToHalf(1.0f), 0, floatToHalf(-1.0f), floatToHalf(4.0f)};
        }
        for (uint32_t i = 0; i < 6; ++i) k.counts.data[i] = 10 + i;
        k.header.sceneHash = 77;
        k.header.iterations = 12;
    }

    fs::path dir;
};

std::vector<unsigned char> bytesOf(const hl::String& p) {
    std::ifstream in(p.buf(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(KsiOldFile, SaveWritesTheLayoutAndLoadFileRestoresIt) {
    KsiOld k;
    fill(k, 1.0f);
    k.hostIds.push_back(uint64_t(5));
    k.hostSeconds.push_back(uint64_t(60));
    // The old text has to be gone after a successful save, which shows that success clears the
    // error.
    hl::String error("stale");
    ASSERT_TRUE(k.save(korvel_sdk::Node(), path("a.ksi"), &error)) << error.buf();
    EXPECT_TRUE(error.isEmpty());

    const std::vector<unsigned char> b = bytesOf(path("a.ksi"));
    ASSERT_GT(b.size(), 70u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "KSI");
    // The version is a 64-bit field after the three letters, lowest byte first, so its low byte
    // sits at offset 3.
    EXPECT_EQ(b[3], 7);
    uint32_t u[2];
    // Offsets add up from the field sizes: 3 letters, then version, hash and iterations of 8 bytes
    // each, give 3 + 24 = 27. The two preview sizes of 4 bytes follow, which puts the resolution
    // at 35.
    std::memcpy(u, &b[27], 8);
    EXPECT_EQ(u[0], 0u);  // no preview
    EXPECT_EQ(u[1], 0u);
    std::memcpy(u, &b[35], 8);
    EXPECT_EQ(u[0], 3u);
    EXPECT_EQ(u[1], 2u);
    float sharpness;
    // The sampling factor takes bytes 43 to 46, right after the resolution, and the sharpness
    // follows it.
    std::memcpy(&sharpness, &b[47], 4);
    EXPECT_EQ(sharpness, 30.0f);
    std::memcpy(u, &b[55], 4);
    EXPECT_EQ(u[0], 1u);                                            // hosts
    // The header is 67 bytes long: the host count at 55 takes 4 bytes and another 8-byte field
    // follows it.
    EXPECT_EQ(std::string(b.begin() + 67, b.begin() + 70), ".1.");  // the body's first block

    KsiOld r;
    KsiHeader h;
    ASSERT_TRUE(r.loadFile(h, path("a.ksi"), &error)) << error.buf();
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(h.sceneHash, 77u);
    EXPECT_EQ(h.iterations, 12u);
    // The largest count is 15, which fits in 16 bits, so the counts are stored unscaled with a
    // factor of 1.
    EXPECT_EQ(h.samplingFactor, 1.0f);
    EXPECT_EQ(r.sharpness(), 30.0f);
    ASSERT_EQ(r.hostIds.size, 1u);
    EXPECT_EQ(r.hostSeconds[0], 60u);
    EXPECT_EQ(r.radiance.data[11].x, 12.0f);
    EXPECT_EQ(r.intensity2x.data[34], 18.0f);
    EXPECT_EQ(halfToFloat(r.albedo2x.data[23].x), 0.25f);
    EXPECT_EQ(halfToFloat(r.normal2x.data[23].w), 4.0f);
    EXPECT_EQ(r.counts.data[5], 15u);

    // A resumed render keeps the file's sums and hosts when its buffer is created.
    ASSERT_TRUE(r.create({3, 2}, 30.0f, nullptr));
    EXPECT_EQ(r.radiance.data[11].x, 12.0f);
    EXPECT_EQ(r.counts.data[5], 15u);
    EXPECT_EQ(r.hostIds.size, 1u);
}

TEST_F(KsiOldFile, SampleCountsRoundTripThroughTheFactor) {
    KsiOld k;
    fill(k, 1.0f);
    // One count above 65535 forces scaling for the whole image. The factor is 70000 / 65535, about
    // 1.068, so 5 becomes 4.68 and is stored as 5, and comes back from 5.34 as 5. A count of 0 is
    // stored as 1 and therefore reads back as 1.
    const uint32_t counts[6] = {0, 5, 70000, 5, 5, 5};
    std::copy(counts, counts + 6, k.counts.data);
    ASSERT_TRUE(k.save(korvel_sdk::Node(), path("c.ksi"), nullptr));

    // The stored rows: read past the four data blocks.
    hl::File f;
    KsiHeader h;
    // Reading the header leaves the file positioned at the body. This buffer has no hosts, so no
    // host blocks come before the sums.
    ASSERT_TRUE(h.read(path("c.ksi"), f));
    EXPECT_FLOAT_EQ(h.samplingFactor, float(70000.0 / 65535.0));
    hl::ds::Vector<unsigned char> block;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(f.read(block, hl::Compression::Zlib));
    std::vector<uint16_t> stored;
    for (int row = 0; row < 2; ++row) {
        // Each image row of counts is a block of its own: three 16-bit values, low byte first,
        // make 6 bytes.
        ASSERT_TRUE(f.read(block, hl::Compression::Zlib));
        ASSERT_EQ(block.size(), 6u);
        for (int x = 0; x < 3; ++x)
            stored.push_back(uint16_t(block[2 * x] | block[2 * x + 1] << 8));
    }
    EXPECT_EQ(stored, (std::vector<uint16_t>{1, 5, 65535, 5, 5, 5}));
    f.close();

    KsiOld r;
    ASSERT_TRUE(r.loadFile(h, path("c.ksi"), nullptr));
    const std::vector<uint32_t> back(r.counts.data, r.counts.data + 6);
    EXPECT_EQ(back, (std::vector<uint32_t>{1, 5, 70000, 5, 5, 5}));

    // At most 65535: stored as they are, 0 included.
    std::fill(k.counts.data, k.counts.data + 6, 9u);
    k.counts.data[0] = 0;
    ASSERT_TRUE(k.save(korvel_sdk::Node(), path("c.ksi"), nullptr));
    ASSERT_TRUE(r.loadFile(h, path("c.ksi"), nullptr));
    EXPECT_EQ(h.samplingFactor, 1.0f);
    EXPECT_EQ(r.counts.data[0], 0u);
    EXPECT_EQ(r.counts.data[1], 9u);
}

TEST_F(KsiOldFile, EqualCountsAreNotStoredAndReadBackAsIterations) {
    KsiOld k;
    fill(k, 1.0f);
    // The counts equal the 12 iterations that fill put in the header, so the header alone is
    // enough to rebuild them. A factor of 0 marks a file without count rows.
    std::fill(k.counts.data, k.counts.data + 6, 12u);
    ASSERT_TRUE(k.save(korvel_sdk::Node(), path("e.ksi"), nullptr));
    KsiOld r;
    KsiHeader h;
    ASSERT_TRUE(r.loadFile(h, path("e.ksi"), nullptr));
    EXPECT_EQ(h.samplingFactor, 0.0f);
    EXPECT_EQ(r.totalSamples(), 6u * 12u);
}

// Writes a file of an older version by hand: header fields of that version and its blocks.
void writeOldVersion(const hl::String& p, uint64_t version, bool aux8) {
    // The argument's type sets the width of a field on disk: a char is 1 byte, a uint64_t 8, and
    // an unsigned int or a float 4. Dropping a cast or a suffix would move the fields after it.
    hl::File f;
    ASSERT_TRUE(f.openWriteBinary(p));
    f.write('K');
    f.write('S');
    f.write('I');
    f.write(version);
    f.write(uint64_t(42));  // scene hash
    f.write(uint64_t(3));   // iterations
    f.write(0u);
    f.write(0u);
    f.write(2u);  // 2 x 1 pixels
    f.write(1u);
    f.write(0.0f);  // no count rows
    f.write(25.0f);
    f.write(aux8 ? 1u : 0u);
    const uint64_t ids[2] = {3, 8}, secs[2] = {30, 80};
    // Version 5 brought the host count and the block of ids, version 6 the extra 8-byte field and
    // the block of seconds. Each block is two 8-byte values, hence 16 bytes.
    if (version >= 5) f.write(2u);
    if (version >= 6) f.write(uint64_t(0));
    if (version >= 5) f.write(ids, 16, hl::Compression::Zlib);
    if (version >= 6) f.write(secs, 16, hl::Compression::Zlib);
    // For 2 x 1 pixels radiance is 3 x 2 with three floats each, and intensity is 5 x 3.
    std::vector<float> radiance(3 * 2 * 3, 0.5f), intensity(5 * 3, 2.0f);
    f.write(radiance.data(), radiance.size() * 4, hl::Compression::Zlib);
    f.write(intensity.data(), intensity.size() * 4, hl::Compression::Zlib);
    if (aux8) {
        // The 8-bit auxiliaries are at twice the resolution, 4 x 2, with three bytes per pixel.
        std::vector<unsigned char> a(4 * 2 * 3, 200), n(4 * 2 * 3, 100);
        f.write(a.data(), a.size(), hl::Compression::Zlib);
        f.write(n.data(), n.size(), hl::Compression::Zlib);
    }
    ASSERT_TRUE(f.close());
}

TEST_F(KsiOldFile, OlderVersionsLoadWithTheirDefaults) {
    struct Case {
        uint64_t version;
        std::vector<uint64_t> ids, seconds;
    };
    // Version 4 knows no hosts, version 5 has ids whose seconds default to 0, and version 6 has
    // both. Only the version 6 file carries the 8-bit auxiliaries.
    for (const Case& c : {Case{4, {}, {}}, Case{5, {3, 8}, {0, 0}}, Case{6, {3, 8}, {30, 80}}}) {
        SCOPED_TRACE(c.version);
        writeOldVersion(path("old.ksi"), c.version, c.version == 6);
        KsiOld r;
        KsiHeader h;
        hl::String error;
        ASSERT_TRUE(r.loadFile(h, path("old.ksi"), &error)) << error.buf();
        EXPECT_EQ(std::vector<uint64_t>(r.hostIds.begin(), r.hostIds.end()), c.ids);
        EXPECT_EQ(std::vector<uint64_t>(r.hostSeconds.begin(), r.hostSeconds.end()), c.seconds);
        // The highest index of each image is read, so a block that was loaded short would show.
        EXPECT_EQ(r.radiance.data[5].z, 0.5f);
        EXPECT_EQ(r.intensity2x.data[14], 2.0f);
        EXPECT_EQ(r.albedo2x.data[3].y, 0);  // no albedo block before version 7
        EXPECT_EQ(r.counts.data[1], 3u);     // from the iterations
        if (c.version == 6) {
            ASSERT_NE(r.denoiser.albedo8.data, nullptr);
            EXPECT_EQ(r.denoiser.albedo8.data[7].r, 200);
            EXPECT_EQ(r.denoiser.normal8.data[7].g, 100);
        }
    }
}

TEST_F(KsiOldFile, DamagedFilesAreRefusedCleanly) {
    KsiOld k;
    fill(k, 1.0f);
    k.counts.data[0] = 1;
    ASSERT_TRUE(k.save(korvel_sdk::Node(), path("good.ksi"), nullptr));
    const std::vector<unsigned char> good = bytesOf(path("good.ksi"));

    // Every truncation fails without crashing and leaves the buffer unloaded.
    for (size_t len = 0; len < good.size(); len += 7) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before loadFile opens the file.
        std::ofstream(path("cut.ksi").buf(), std::ios::binary)
            .write(reinterpret_cast<const char*>(good.data()), std::streamsize(len));
        KsiOld r;
        KsiHeader h;
        hl::String error;
        EXPECT_FALSE(r.loadFile(h, path("cut.ksi"), &error)) << len;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(r.loaded);
    }

    // A huge resolution over a small body is refused before anything is allocated.
    struct Res {
        uint32_t w, h;
    };
    // 100000 x 100000 is 1e10 pixels, too many for a 32-bit product. At 0xFFFFFFFF even the extra
    // column of the radiance image wraps a 32-bit width to 0. The last case has no pixels at all.
    for (const Res res : {Res{100000, 100000}, Res{0xFFFFFFFFu, 0xFFFFFFFFu}, Res{0, 5}}) {
        std::vector<unsigned char> bad = good;
        // Width and height are neighbours at offset 35, so one copy of 8 bytes replaces both.
        std::memcpy(&bad[35], &res, 8);
        std::ofstream(path("big.ksi").buf(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
        KsiOld r;
        KsiHeader h;
        hl::String error;
        EXPECT_FALSE(r.loadFile(h, path("big.ksi"), &error));
        EXPECT_EQ(std::string(error.buf()), "Failed to read KSI data.");
        EXPECT_EQ(r.radiance.data, nullptr);
    }

    // A host count beyond the data, and a block of the wrong length.
    std::vector<unsigned char> hosts = good;
    // 0x10000000 hosts of 8 bytes would need 2 GiB for the ids alone, far more than the file
    // holds.
    const uint32_t many = 0x10000000;
    std::memcpy(&hosts[55], &many, 4);
    std::ofstream(path("hosts.ksi").buf(), std::ios::binary)
        .write(reinterpret_cast<const char*>(hosts.data()), std::streamsize(hosts.size()));
    KsiOld r;
    KsiHeader h;
    EXPECT_FALSE(r.loadFile(h, path("hosts.ksi"), nullptr));

    // A file of another resolution does not go into a buffer made for the render.
    KsiOld other;
    ASSERT_TRUE(other.create({4, 2}, 0.0f, nullptr));
    hl::String error;
    // The hash given, 77, is the file's own, so the resolution is the one thing that does not fit.
    EXPECT_FALSE(other.load(h, path("good.ksi"), 77, false, &error));
    EXPECT_EQ(std::string(error.buf()), "Failed to read KSI data.");
}

TEST_F(KsiOldFile, LoadChecksTheSceneHash) {
    KsiOld k;
    fill(k, 1.0f);
    ASSERT_TRUE(k.save(korvel_sdk::Node(), path("h.ksi"), nullptr));
    KsiOld r;
    ASSERT_TRUE(r.create({3, 2}, 0.0f, nullptr));
    KsiHeader h;
    hl::String error;
    // The arguments after the path are the hash of the scene and whether to force. The message
    // names the file's hash first and the scene's second.
    EXPECT_FALSE(r.load(h, path("h.ksi"), 78, false, &error));
    EXPECT_EQ(std::string(error.buf()), "KSI/scene hash mismatch: 77/78.");
    korvel_test::LogCapture log;
    // The same buffer is used again: the refused load must not keep a forced one from working.
    // Forcing turns the error into a log message.
    EXPECT_TRUE(r.load(h, path("h.ksi"), 78, true, &error));
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages()[0].text, "Forcing-loading KSI hash 77 with scene hash 78.");
    EXPECT_EQ(r.radiance.data[11].x, 12.0f);
}

TEST_F(KsiOldFile, AFailedSaveLeavesThePreviousFile) {
    KsiOld k;
    fill(k, 1.0f);
    ASSERT_TRUE(k.save(korvel_sdk::Node(), path("keep.ksi"), nullptr));
    const std::vector<unsigned char> before = bytesOf(path("keep.ksi"));
    // The header goes out, then the body cannot: the albedo sums are missing.
    k.albedo2x.release();
    // With another iteration count the new header would differ from the old one, so a file
    // overwritten in part would not compare equal.
    k.header.iterations = 99;
    hl::String error;
    EXPECT_FALSE(k.save(korvel_sdk::Node(), path("keep.ksi"), &error));
    EXPECT_EQ(std::string(error.buf()), "failed to write KSI data.");
    EXPECT_EQ(bytesOf(path("keep.ksi")), before);
    // One entry in the directory means that the failed save left no second file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // The directory does not exist, and save reports that it cannot open the file instead of
    // creating the path.
    EXPECT_FALSE(k.save(korvel_sdk::Node(), path("missing/x.ksi"), &error));
    EXPECT_EQ(std::string(error.buf()),
              "failed to open KSI for writing: " + (dir / "missing/x.ksi").string());
}

bool logged(const korvel_test::LogCapture& log, const std::string& text) {
    // The whole text has to match, so a change to the wording or the spacing of a message fails
    // the tests that use this.
    for (const auto& m : log.messages()) {
        if (m.text == text) return true;
    }
    return false;
}

TEST_F(KsiOldFile, MergeAddsHostsSumsAndSkipsWhatItCannotUse) {
    auto save = [&](const char* name, uint64_t host, uint64_t hash, uint32_t w, float base) {
        KsiOld k;
        fill(k, base);
        // Creating at another width replaces the sums of fill. Their values do not matter, because
        // such a file is meant to be refused for its resolution.
        if (w != 3) {
            ASSERT_TRUE(k.create({w, 2}, 30.0f, nullptr));
        }
        k.header.sceneHash = hash;
        k.hostIds.push_back(host);
        k.hostSeconds.push_back(host * 10);
        ASSERT_TRUE(k.save(korvel_sdk::Node(), path(name), nullptr));
    };
    save("a.ksi", 5, 77, 3, 1.0f);
    save("b.ksi", 2, 77, 3, 2.0f);
    save("same_host.ksi", 5, 77, 3, 3.0f);
    save("other_scene.ksi", 9, 78, 3, 3.0f);
    save("small.ksi", 11, 77, 2, 3.0f);

    KsiOld m;
    hl::String error;
    korvel_test::LogCapture log;
    // The first entry sets the expected hash and resolution. It is named a.exr and same_host has
    // no extension, yet the .ksi files are the ones looked up.
    const hl::StringVector list = {path("a.exr"),     path("b.ksi"),           path("a.ksi"),
                                   path("same_host"), path("other_scene.ksi"), path("small.ksi"),
                                   path("none.ksi")};
    ASSERT_TRUE(m.merge(list, false, false, &error)) << error.buf();
    const std::string d = dir.string() + "/";
    EXPECT_TRUE(logged(log, "  Skipping KSI: duplicate host ID, we already have this data."));
    EXPECT_TRUE(logged(log, "Skipping " + d +
                                "other_scene.ksi: hash mismatch (expected 77, found 78) (use "
                                "--forceMerge to override)."));
    EXPECT_TRUE(logged(
        log, "Skipping " + d + "small.ksi: resolution mismatch (expected 3 x 2, found 2 x 2)."));
    EXPECT_TRUE(logged(log, "Skipping " + d + "none.ksi: file not found"));
    EXPECT_TRUE(logged(log, "Loading " + d + "a.ksi"));

    // a.ksi and b.ksi only: a.ksi listed again and same_host share host 5.
    EXPECT_EQ(std::vector<uint64_t>(m.hostIds.begin(), m.hostIds.end()),
              (std::vector<uint64_t>{2, 5}));
    EXPECT_EQ(std::vector<uint64_t>(m.hostSeconds.begin(), m.hostSeconds.end()),
              (std::vector<uint64_t>{20, 50}));
    // Both files hold 12 iterations. In radiance, element 4 is 1 + 4 = 5 in a.ksi and 2 + 4 = 6 in
    // b.ksi, which makes 11; the count of pixel 1 is 11 + 11 = 22.
    EXPECT_EQ(m.header.iterations, 24u);
    EXPECT_EQ(m.radiance.data[4].x, 5.0f + 6.0f);
    EXPECT_EQ(m.intensity2x.data[9], (1.0f + 4.5f) + (2.0f + 4.5f));
    EXPECT_EQ(halfToFloat(m.albedo2x.data[2].y), 3.0f);
    EXPECT_EQ(halfToFloat(m.normal2x.data[2].w), 8.0f);
    EXPECT_EQ(m.counts.data[1], 22u);
    // The border is the prototype's.
    EXPECT_EQ(m.radiance.data[3].x, 4.0f);

    // Forced: the other scene's file goes in, with the forcing warning.
    KsiOld forced;
    korvel_test::LogCapture log2;
    // The third argument of this merge is the forcing flag's neighbour and stays false; only the
    // first flag lifts the hash check.
    ASSERT_TRUE(forced.merge({path("a.ksi"), path("other_scene.ksi")}, true, false, nullptr));
    EXPECT_TRUE(logged(log2, "Forcing-loading KSI hash 78 with scene hash 77."));
    EXPECT_EQ(forced.hostIds.size, 2u);

    // Nothing usable.
    KsiOld none;
    // A list whose files were all skipped and an empty list are both failures, each with a message
    // of its own.
    EXPECT_FALSE(none.merge({path("none.ksi")}, false, false, &error));
    EXPECT_EQ(std::string(error.buf()), "No valid KSIs found for merging.");
    EXPECT_FALSE(none.merge({}, false, false, &error));
    EXPECT_EQ(std::string(error.buf()), "no KSI files specified for merge.");
}

TEST_F(KsiOldFile, MergeSkipsOlderVersions) {
    // loadFile accepts a version 6 file, but merge demands version 7. As this is the only file
    // listed, skipping it makes the merge fail.
    writeOldVersion(path("v6.ksi"), 6, false);
    KsiOld m;
    korvel_test::LogCapture log;
    hl::String error;
    EXPECT_FALSE(m.merge({path("v6.ksi")}, false, false, &error));
    EXPECT_TRUE(logged(log, "Skipping " + dir.string() +
                                "/v6.ksi: version mismatch ( minimum expected 7, found 6)."));
}

}  // namespace
}  // namespace hl::korvel
