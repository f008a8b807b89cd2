// Replays truncated and oversized inputs through the fuzz harnesses of the scene readers.
#include <string>
#include <vector>

#include "../../../fuzz/scene_formats_fuzz.h"
#include "formats_fixture.h"
#include "korvel_sdk/formats/ksa_writer.h"
#include "korvel_sdk/formats/ksx_writer.h"

namespace korvel_formats_test {
namespace {

// Writes a small scene with a Real and two buffers to a temporary file and returns its bytes. The
// arrays behind the buffers are locals that stay alive until the scene has been written and
// released.
std::vector<unsigned char> sampleKsx() {
    Scene* s = newScene();
    Node* n = s->createNode(hl::String("thing"), hl::String("n"), hl::String());
    static_cast<Input*>(n->createInput(hl::String("x"), AttrType::Real))->setReal(2);
    float pts[3] = {1, 2, 3};
    static_cast<Input*>(n->createInput(hl::String("p"), AttrType::Buffer))
        ->setBuffer(hl::BufRef{pts, hl::DataType::Vec3f, 1, 0, 0, false});
    unsigned char bytes[4] = {1, 2, 3, 4};
    static_cast<Input*>(n->createInput(hl::String("b"), AttrType::Buffer))
        ->setBuffer(hl::BufRef{bytes, hl::DataType::Rgba8, 1, 0, 0, false});
    const std::string path = testing::TempDir() + "/fuzz_sample.ksx";
    hl::File f;
    f.openWriteBinary(hl::String(path.c_str()));
    hl::korvel_sdk::impl::ksx::write(s, f, false);
    s->decRef();
    std::vector<unsigned char> out;
    FILE* in = std::fopen(path.c_str(), "rb");
    for (int c; (c = std::fgetc(in)) != EOF;) out.push_back(static_cast<unsigned char>(c));
    std::fclose(in);
    return out;
}

TEST(SceneFuzzReplay, TruncatedAndOversizedInputsFailCleanly) {
    FormatsLog log;
    const std::vector<unsigned char> ksx = sampleKsx();
    // The whole sample must be accepted first; otherwise the failures counted below would prove
    // nothing about truncation.
    ASSERT_TRUE(korvel_fuzz::readKsx(ksx.data(), ksx.size()));
    // Every prefix that cuts a record fails; none crashes.
    int failures = 0;
    // Not every prefix has to fail: one that ends between two records is a shorter but complete
    // file, so the check below asks for more than zero failures.
    for (size_t n = 0; n < ksx.size(); ++n) failures += !korvel_fuzz::readKsx(ksx.data(), n);
    EXPECT_GT(failures, 0);
    // Every length field set to its maximum.
    for (size_t at = 0; at + 8 <= ksx.size(); ++at) {
        // A fresh copy keeps it to one patch at a time. The 8-byte window slides over every
        // offset, so it meets the length fields without knowing where they are. Results are not
        // checked, because a patch that lands inside plain data can leave a readable file.
        std::vector<unsigned char> big = ksx;
        for (int k = 0; k < 8; ++k) big[at + size_t(k)] = 0xFF;
        korvel_fuzz::readKsx(big.data(), big.size());
    }

    const std::string text =
        "# korvel scene\nthing a:\n  .x = 1f;\n  .b = float[3]{1 2 3};\n"
        "  .c = byte[3]{.1.3.22.789c6364620600000d0007};\n  .v = vec3(1 2 3);\n";
    const auto* t = reinterpret_cast<const uint8_t*>(text.data());
    ASSERT_TRUE(korvel_fuzz::parseKsa(t, text.size()));
    for (size_t n = 0; n < text.size(); ++n) korvel_fuzz::parseKsa(t, n);
    // The first count is 2^64 - 1, the largest 64-bit value, with a single number given for it.
    const std::string huge = "thing a:\n .b = vec4d[18446744073709551615]{1};\n"
                             " .c = byte[99999999999]{.1.99999999999.2.00};\n";
    EXPECT_FALSE(korvel_fuzz::parseKsa(reinterpret_cast<const uint8_t*>(huge.data()), huge.size()));

    std::vector<unsigned char> ksi = {'K', 'S', 'I', 7, 0, 0, 0, 0, 0, 0, 0};
    ksi.resize(ksi.size() + 16, 0);
    ksi.insert(ksi.end(), {1, 0, 0, 0, 1, 0, 0, 0, '.', '1', '.'});
    // Both 8-byte fields between the dots become 2^64 - 1, and the input ends right behind them,
    // so the preview buffer cannot be filled.
    ksi.insert(ksi.end(), 8, 0xFF);
    ksi.push_back('.');
    ksi.insert(ksi.end(), 8, 0xFF);
    ksi.push_back('.');
    hl::String error;
    EXPECT_FALSE(korvel_fuzz::readKsi(ksi.data(), ksi.size(), &error));
    EXPECT_EQ(std::string(error.buf()), "failed to read preview buffer.");
    // The complete input already fails, so every shorter one must fail too.
    for (size_t n = 0; n < ksi.size(); ++n) EXPECT_FALSE(korvel_fuzz::readKsi(ksi.data(), n));
}

}  // namespace
}  // namespace korvel_formats_test
