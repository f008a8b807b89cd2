// Saving a scene carries the sample files of its beauty pass to the saved name when they still
// match the scene, and clears the stale ones.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graph_defs.h"
#include "korvel_sdk/formats/ksi_header.h"
#include "scene_fixture.h"

namespace korvel_test {
namespace {

namespace fs = std::filesystem;

/// A version-7 sample-file header; xRes carries a marker that tells the files apart (the scene
/// has no camera, so the resolution is not compared).
void writeKsi(const std::string& path, uint64_t hash, uint64_t iterations, uint32_t marker) {
    std::vector<unsigned char> b = {'K', 'S', 'I'};
    auto put = [&b](auto v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        b.insert(b.end(), p, p + sizeof v);
    };
    put(uint64_t(7));
    put(hash);
    put(iterations);
    put(uint32_t(0));  // no preview
    put(uint32_t(0));
    put(marker);
    put(uint32_t(1));
    put(1.0f);
    put(0.5f);
    put(uint32_t(0));
    put(uint32_t(1));
    put(uint64_t(0));  // any solver
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

/// The marker of the file at path, "-" when it is missing.
std::string markerOf(const std::string& path) {
    if (!fs::exists(path)) return "-";
    hl::korvel::ksi::KsiHeader h;
    if (!h.readFile(hl::String(path.c_str()))) return "unreadable";
    return std::to_string(h.xRes);
}

/// One sample file put in place before the save: which of the four, its iterations, its
/// marker, and whether its scene hash matches.
struct Placed {
    const char* file;  // "a.ksi", "a.ksi.tmp", "b.ksi", "b.ksi.tmp"
    uint64_t iterations;
    uint32_t marker;
    bool matches;
};

struct CarryCase {
    const char* what;
    const char* saveAs;  // the scene's location is a.ksx
    std::vector<Placed> placed;
    // Markers afterwards of a.ksi, a.ksi.tmp, b.ksi, b.ksi.tmp.
    std::vector<std::string> after;
};

class KsiCarry : public SceneTest {
public:
    KsiCarry() {
        LogCapture quiet;
        defined = hl::korvel_sdk::impl::parseKnd(scene, hl::String(kGraphDefs), nullptr) &&
                  scene->parse(hl::String("beautyPass beauty;\nsettings settings:\n"
                                          "  .beautyPass = beauty;\nstate state:\n"
                                          "  .settings = settings;\nglobal global:\n"
                                          "  .states[*] = state;\n"));
    }
    bool defined = false;
};

TEST_F(KsiCarry, SampleFilesFollowTheSavedScene) {
    ASSERT_TRUE(defined);
    const std::vector<CarryCase> cases = {
        {"new name: the old sample file beats a smaller new temporary file",
         "b.ksx",
         {{"a.ksi", 100, 1, true}, {"b.ksi.tmp", 50, 4, true}},
         {"1", "-", "1", "-"}},
        {"new name: the most iterations win, a later file only when it has more",
         "b.ksx",
         {{"a.ksi.tmp", 100, 2, true}, {"b.ksi", 300, 3, true}},
         {"-", "-", "3", "-"}},
        {"new name: equal counts keep the earlier candidate",
         "b.ksx",
         {{"a.ksi", 100, 1, true}, {"b.ksi", 100, 3, true}},
         {"1", "-", "1", "-"}},
        {"new name: the old temporary file is copied, not the stale ones",
         "b.ksx",
         {{"a.ksi", 500, 1, false}, {"a.ksi.tmp", 20, 2, true}, {"b.ksi", 900, 3, false}},
         {"1", "-", "2", "-"}},
        {"new name: after the first candidate, a file without iterations is not chosen",
         "b.ksx",
         {{"a.ksi", 100, 1, false}, {"b.ksi", 0, 3, true}},
         {"1", "-", "-", "-"}},
        {"new name: nothing matches, stale files at the new name go",
         "b.ksx",
         {{"a.ksi", 100, 1, false}, {"b.ksi", 100, 3, false}, {"b.ksi.tmp", 100, 4, false}},
         {"1", "-", "-", "-"}},
        {"in place: a temporary file with more iterations replaces the sample file",
         "a.ksx",
         {{"a.ksi", 100, 1, true}, {"a.ksi.tmp", 200, 2, true}},
         {"2", "-", "-", "-"}},
        {"in place: a temporary file with fewer iterations is dropped",
         "a.ksx",
         {{"a.ksi", 100, 1, true}, {"a.ksi.tmp", 50, 2, true}},
         {"1", "-", "-", "-"}},
        {"in place: a usable temporary file replaces a stale sample file",
         "a.ksx",
         {{"a.ksi", 100, 1, false}, {"a.ksi.tmp", 10, 2, true}},
         {"2", "-", "-", "-"}},
        {"an archive leaves the sample files alone",
         "b.ksz",
         {{"a.ksi", 100, 1, true}, {"a.ksi.tmp", 200, 2, true}, {"b.ksi", 5, 3, false}},
         {"1", "2", "3", "-"}},
    };
    int n = 0;
    for (const CarryCase& c : cases) {
        const fs::path dir = fs::path(testing::TempDir()) / ("ksi_carry_" + std::to_string(n++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        scene->setLocation(hl::String((dir / "a.ksx").string().c_str()));
        const uint64_t hash = scene->renderHash(hl::StringVector());
        for (const Placed& p : c.placed)
            writeKsi((dir / p.file).string(), p.matches ? hash : hash + 1, p.iterations, p.marker);
        {
            LogCapture log;
            ASSERT_TRUE(scene->write(hl::String((dir / c.saveAs).string().c_str()), nullptr))
                << c.what << "\n"
                << log.text();
        }
        const char* names[] = {"a.ksi", "a.ksi.tmp", "b.ksi", "b.ksi.tmp"};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(markerOf((dir / names[k]).string()), c.after[size_t(k)])
                << c.what << ": " << names[k];
    }
}

}  // namespace
}  // namespace korvel_test
