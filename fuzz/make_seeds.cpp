// Writes the seed files of fuzz/corpus/<target>/ with the library's own writers:
//   korvel_fuzz_seeds <corpus folder>
// A ksx, a ksa, a ksi header with a preview block, whole ksi sample files, a knd document, a ksz
// archive, an IES file and EULUMDAT files of each symmetry, each small; and the archives whose
// entries once escaped their folder, copied from the test data.
#include <cstdio>
#include <string>
#include <vector>

#include "hl/file.h"
#include "hl/fs.h"
#include "hl/string_io.h"
#include "hl/zip.h"
#include "korvel/core/ksi/ksi_old.h"
#include "korvel_sdk/formats/ksa_writer.h"
#include "korvel_sdk/formats/ksx_writer.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"

namespace {

namespace impl = hl::korvel_sdk::impl;
using hl::korvel_sdk::AttrType;

const char* const kKnd = R"({
  "node": {"inputs": {"name": {"type": "string"}}},
  "texture": {"bases": ["node"], "abstract": true,
    "inputs": {"scale": {"type": "real", "value": 1, "min": 0, "max": 10},
               "tint": {"type": "rgba", "value": {"r": 1, "g": 0.5, "b": 0.25}}}},
  "checker": {"bases": ["texture"],
    "inputs": {"size": {"type": "vec2", "value": {"x": 4, "y": 4}},
               "mode": {"type": "int", "value": 0,
                        "enum": {"values": ["flat", "bump"], "labels": {"en": ["Flat", "Bump"]}}},
               "pts": {"type": "float[]"},
               "input": {"type": "node", "accepts": ["texture"]}}}
})";

// A scene of two connected nodes with numbers, text, a node reference and buffers.
impl::Scene* sampleScene() {
    auto* scene = new impl::Scene();
    scene->incRef();
    impl::Node* a = scene->createNode(hl::String("thing"), hl::String("a"), hl::String());
    impl::Node* b = scene->createNode(hl::String("thing"), hl::String("b"), hl::String());
    auto in = [](impl::Node* n, const char* name, AttrType t) {
        return static_cast<impl::Input*>(n->createInput(hl::String(name), t));
    };
    in(a, "x", AttrType::Real)->setReal(2.5);
    in(a, "n", AttrType::Int)->setInt(-7);
    in(a, "s", AttrType::String)->setString(hl::String("hello"));
    in(a, "v", AttrType::Vec3)->setVec3(hl::korvel_sdk::Vec3{1, 2, 3});
    in(b, "ref", AttrType::Node)->setNode(a);
    float pts[6] = {0, 1, 2, 3, 4, 5};
    in(b, "p", AttrType::Buffer)->setBuffer(hl::BufRef{pts, hl::DataType::Vec3f, 2, 0, 0, false});
    unsigned char rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    in(b, "c", AttrType::Buffer)->setBuffer(hl::BufRef{rgba, hl::DataType::Rgba8, 2, 0, 0, false});
    return scene;
}

bool writeBytes(const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// A ksi header of the current version with a 2 x 2 preview.
bool writeKsi(const std::string& path) {
    hl::File f;
    if (!f.openWriteBinary(hl::String(path.c_str()))) return false;
    bool ok = f.write('K') && f.write('S') && f.write('I') && f.write(uint64_t(7)) &&
              f.write(uint64_t(0x1234)) && f.write(uint64_t(16)) && f.write(2u) && f.write(2u);
    const unsigned char preview[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    ok = ok && f.write(preview, sizeof preview, hl::Compression::Zlib);
    ok = ok && f.write(64u) && f.write(48u) && f.write(1.0f) && f.write(0.5f) && f.write(0u) &&
         f.write(1u) && f.write(uint64_t(0));
    return f.close() && ok;
}

// A whole 3 x 2 sample file of the sample buffer's own writer, with one host. `counts` gives the
// samples of the six pixels: all equal (not stored), uneven, or above 16 bits (stored scaled).
bool writeKsiBody(const std::string& path, const uint32_t (&counts)[6]) {
    hl::korvel::KsiOld k;
    if (!k.create({3, 2}, 30.0f, nullptr)) return false;
    for (uint32_t i = 0; i < 12; ++i) k.radiance.data[i] = {1.0f + i, 2.0f, 3.0f};
    for (uint32_t i = 0; i < 7 * 5; ++i) k.intensity2x.data[i] = 0.5f * i;
    // Halves: 0.25, 1, -1, 4 and 0.
    for (uint32_t i = 0; i < 24; ++i) {
        k.albedo2x.data[i] = {0x3400, 0x3C00, 0};
        k.normal2x.data[i] = {0x3C00, 0, 0xBC00, 0x4400};
    }
    for (uint32_t i = 0; i < 6; ++i) k.counts.data[i] = counts[i];
    k.hostIds.push_back(uint64_t(5));
    k.hostSeconds.push_back(uint64_t(60));
    k.header.sceneHash = 77;
    k.header.iterations = 12;
    return k.save(hl::korvel_sdk::Node(), hl::String(path.c_str()), nullptr);
}

// An IES file with uneven vertical and horizontal angles over the whole circle.
const char* const kIes =
    "IESNA:LM-63-2002\n[TEST] seed\n[MANUFAC] Korvel\nTILT=NONE\n"
    "1 1000 1 5 4 1 1 0.1 0.1 0\n1 1 40\n"
    "0 10 45 90 180\n0 30 200 360\n"
    "100 90 50 10 0\n110 95 55 12 0\n90 80 40 8 0\n100 90 50 10 0\n";

// An EULUMDAT file of symmetry `isym` with 12 C-planes and vertical angles 0 to 180 in 45
// degree steps, holding the planes the symmetry stores.
std::string ldtText(int isym) {
    std::string t = "Korvel\n1\n" + std::to_string(isym) + "\n12\n30\n5\n45\n";
    for (const char* line : {"R1", "Seed", "S-1", "seed.ldt", "2026"})
        t += std::string(line) + "\n";
    for (const char* line : {"100", "50", "20", "90", "40", "0",   "0",    "0",   "0",  "100",
                             "80",  "1",  "0",  "1",  "2",  "LED", "3000", "830", "1B", "25.5"})
        t += std::string(line) + "\n";
    for (int k = 0; k < 10; ++k) t += "0.5\n";
    for (int c = 0; c < 360; c += 30) t += std::to_string(c) + "\n";
    for (int g = 0; g <= 180; g += 45) t += std::to_string(g) + "\n";
    const int planes[] = {12, 1, 7, 7, 4};
    for (int p = 0; p < planes[isym]; ++p)
        for (int g = 0; g < 5; ++g) t += std::to_string(200 - 40 * g + 3 * p) + "\n";
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const char* t :
         {"block_reader_fuzz", "ksx_reader_fuzz", "ksa_parser_fuzz", "ksi_header_fuzz",
          "ksi_body_fuzz", "knd_reader_fuzz", "zip_extract_fuzz", "ies_reader_fuzz",
          "ldt_reader_fuzz"})
        hl::fs::mkDir(hl::String((dir + "/" + t).c_str()));
    bool ok = true;

    impl::Scene* scene = sampleScene();
    const std::string ksx = dir + "/ksx_reader_fuzz/two_nodes.ksx";
    {
        hl::File f;
        ok &= f.openWriteBinary(hl::String(ksx.c_str())) && impl::ksx::write(scene, f, false);
    }
    {
        hl::StringIO text;
        ok &= impl::ksa::writeString(scene, text, false);
        const hl::String s = text.str();
        ok &= writeBytes(dir + "/ksa_parser_fuzz/two_nodes.ksa", s.buf(), s.len());
    }
    scene->decRef();

    // The block reader reads the ksx's blocks and a ksi's preview block.
    ok &= writeKsi(dir + "/ksi_header_fuzz/preview.ksi");
    ok &= hl::fs::copyFile(hl::String(ksx.c_str()),
                           hl::String((dir + "/block_reader_fuzz/two_nodes.ksx").c_str()));
    ok &= hl::fs::copyFile(hl::String((dir + "/ksi_header_fuzz/preview.ksi").c_str()),
                           hl::String((dir + "/block_reader_fuzz/preview.ksi").c_str()));
    ok &= writeKsiBody(dir + "/ksi_body_fuzz/equal_counts.ksi", {12, 12, 12, 12, 12, 12});
    ok &= writeKsiBody(dir + "/ksi_body_fuzz/uneven_counts.ksi", {10, 11, 12, 13, 14, 15});
    ok &= writeKsiBody(dir + "/ksi_body_fuzz/scaled_counts.ksi", {0, 5, 70000, 5, 5, 5});
    ok &= writeBytes(dir + "/knd_reader_fuzz/small.knd", kKnd, std::string(kKnd).size());

    // A ksz: the scene and one resource.
    const std::string res = dir + "/zip_extract_fuzz/notes.txt";
    ok &= writeBytes(res, "resource\n", 9);
    const std::string ksz = dir + "/zip_extract_fuzz/two_nodes.ksz";
    hl::StringVector files;
    files.push_back(hl::String(ksx.c_str()));
    files.push_back(hl::String(res.c_str()));
    ok &= hl::fs::writeKsz(hl::String(ksz.c_str()), files, {});
    std::remove(res.c_str());

    // Archives with an entry that climbs out behind a blank or a tab: they must write nothing
    // outside the extraction folder.
    for (const char* name : {"zs_space1.ksz", "zs_tab.ksz", "evil.usdz"}) {
        const std::string from = std::string(KORVEL_BAD_INPUTS_DIR) + "/" + name;
        ok &= hl::fs::copyFile(hl::String(from.c_str()),
                               hl::String((dir + "/zip_extract_fuzz/escape_" + name).c_str()));
    }

    ok &= writeBytes(dir + "/ies_reader_fuzz/uneven.ies", kIes, std::string(kIes).size());
    for (int isym = 0; isym <= 4; ++isym) {
        const std::string text = ldtText(isym);
        ok &= writeBytes(dir + "/ldt_reader_fuzz/isym" + std::to_string(isym) + ".ldt", text.data(),
                         text.size());
    }

    if (!ok) std::fprintf(stderr, "some seeds could not be written\n");
    return ok ? 0 : 1;
}
