// Files that crashed or hung the USD import: each imports what is valid, with one warning for
// what it refuses, and within a time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "../../../../fuzz/usd_import_fuzz.h"
#include "../../os_test_support.h"
#include "hl/fs.h"
#include "korvel_sdk/importers/import_dispatch.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_usd_import_test {
namespace {

using namespace hl::korvel_sdk;
namespace fs = std::filesystem;

// Ends in a slash, so a test appends a bare file name to get the path.
const std::string kBad = std::string(KORVEL_TEST_DATA_DIR) + "/usd/bad/";

std::string str(const hl::String& s) { return s.buf(); }

/// Runs the import on a worker thread. A thread cannot be stopped, so an import that hangs
/// ends the test program with a failure after a minute instead of holding the suite forever.
int withinAMinute(const std::string& what, std::function<int()> import) {
    // A packaged task also carries an exception out of the worker: it is stored in the future and
    // thrown again by get() on the test's thread, where gtest reports it. From a plain thread
    // function it would terminate the program.
    std::packaged_task<int()> task(std::move(import));
    // Taken before the task is moved into the thread; afterwards `task` has no shared state to
    // ask.
    std::future<int> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: importing %s did not end within 60 s\n", what.c_str());
        std::fflush(nullptr);
        // _Exit runs no destructors and no exit handlers. A normal return would destroy a joinable
        // std::thread, which calls std::terminate, and exit() would tear down static objects the
        // worker may still be using. It need not flush streams either, hence the fflush before it.
        std::_Exit(1);
    }
    // Joined before get(), because get() may throw and unwinding past a joinable thread would
    // terminate the program.
    worker.join();
    return result.get();
}

// The lambda may capture by reference: withinAMinute returns only after the worker has ended, or
// else the process ends. The root node lives on the worker's stack. The result is the importer's
// own code, which the tests expect to be 0 even for files with refused parts.
int importWithinAMinute(const std::string& path, Scene& scene) {
    return withinAMinute(path, [&] {
        Node root;
        return impl::importByExtension(path.c_str(), scene, &root, nullptr, false);
    });
}

// Counts lines, not occurrences: a line holding the text twice adds 1. The tests compare with
// exact counts, so a warning repeated for the same fault fails them.
size_t countLines(const LogCapture& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.lines) n += line.find(text) != std::string::npos;
    return n;
}

// A wrong count is a non-fatal failure and yields an empty Node, so callers assert the result
// before reading its inputs.
Node onlyNode(Scene& scene, const char* type) {
    NodeVector nodes = scene.nodes(type);
    EXPECT_EQ(nodes.size(), 1u) << type;
    return nodes.size() == 1 ? nodes[0] : Node();
}

struct UsdHostileFiles : ::testing::Test {
    // A failed assertion here skips the test body. Tests with several cases import into clones of
    // this scene, which hold no nodes of an earlier case.
    void SetUp() override { ASSERT_TRUE(scene.loadDefs("")); }
    Scene scene;
};

TEST_F(UsdHostileFiles, PointInstancersThatReachThemselvesAreCutOnceAndTheRestImports) {
    struct Case {
        const char* file;
        size_t instancers;
    } const cases[] = {{"pi_self_min.usda", 1}, {"pi_cycle_min.usda", 2}};
    for (const Case& c : cases) {
        Scene s = scene.clone();
        LogCapture log;
        EXPECT_EQ(importWithinAMinute(kBad + c.file, s), 0) << c.file;
        // One warning is expected for either file, also where the cycle runs through two
        // instancers: the cut is reported once, not once per instancer on the loop.
        EXPECT_EQ(countLines(log, "Point instancer prototypes form a cycle"), 1u) << c.file;
        EXPECT_EQ(s.nodes("instancer").size(), c.instancers) << c.file;
    }
    // Through a second instancer the cycle names both.
    LogCapture log;
    Scene s = scene.clone();
    ASSERT_EQ(importWithinAMinute(kBad + "pi_cycle_min.usda", s), 0);
    EXPECT_EQ(countLines(log, "(/A -> /B -> /A)"), 1u);
}

// Instancers whose prototypes are the two instancers of the level below: 2^30 routes reach
// the last level, each instancer is read once (the 59 of two prototypes as two instancer nodes
// each, the two of the last level's one prototype as one).
TEST_F(UsdHostileFiles, InstancersSharingPrototypesAreReadOnce) {
    const std::string dir = str(hl::fs::tempDir()) + "/usd_hostile_files";
    fs::create_directories(dir);
    const std::string path = dir + "/shared_prototypes.usda";
    std::ofstream out(path);
    // P0 is the single top instancer; the loop adds two for each of the levels 1 to 30, 61 in all.
    out << "#usda 1.0\ndef PointInstancer \"P0\" { rel prototypes = [</P1a>, </P1b>] }\n";
    for (int level = 1; level <= 30; ++level) {
        for (char side : {'a', 'b'}) {
            out << "def PointInstancer \"P" << level << side << "\" { rel prototypes = [";
            // Levels 1 to 29 name both instancers of the next level, so the routes double at each
            // step; level 30 ends them at the sphere.
            if (level < 30)
                out << "</P" << level + 1 << "a>, </P" << level + 1 << "b>";
            else
                out << "</Leaf>";
            out << "] }\n";
        }
    }
    out << "def Sphere \"Leaf\" {}\n";
    // Closing flushes the text, so the importer opens a complete file.
    out.close();
    LogCapture log;
    ASSERT_EQ(importWithinAMinute(path, scene), 0);
    // P0 and the 2 * 29 instancers of levels 1 to 29 make 59 with two prototypes, giving 118
    // nodes; the two of level 30 add one each, 120 in total. Reading once per route would give a
    // count in the billions.
    EXPECT_EQ(scene.nodes("instancer").size(), 59u * 2 + 2);
    // Meeting an instancer again by another route is sharing, not a cycle, so a check for cycles
    // has to look at the current route and not at everything seen so far.
    EXPECT_EQ(countLines(log, "cycle"), 0u);
}

TEST_F(UsdHostileFiles, ApertureThatIsNotASizeTakesTheDefaultWithAWarning) {
    LogCapture log;
    ASSERT_EQ(importWithinAMinute(kBad + "camera_negative_vertical_aperture.usda", scene), 0);
    EXPECT_EQ(countLines(log, "has a vertical aperture of -1; the default is used."), 1u);
    // Node ids start with the file name, its dot turned into an underscore, followed by the prim's
    // name.
    Node camera = scene.findNode("camera_negative_vertical_aperture_usda_C");
    ASSERT_TRUE(camera);
    const Vec2 size = camera.input("sensor").asNode().input("size").asVec2();
    EXPECT_EQ(size.y, 36.0);
}

TEST_F(UsdHostileFiles, InfiniteLightIntensityIsRefusedWithAWarning) {
    struct Case {
        const char* file;
        const char* type;
        // The same refusal is checked on two light types, whose intensity ends up in differently
        // named inputs.
        const char* input;
    } const cases[] = {{"dome_inf.usda", "colorDome", "multiplier"},
                       {"distant_inf.usda", "directionalLight", "intensity"}};
    for (const Case& c : cases) {
        LogCapture log;
        Scene s = scene.clone();
        ASSERT_EQ(importWithinAMinute(kBad + c.file, s), 0) << c.file;
        EXPECT_EQ(countLines(log, "has an intensity of inf; the default 1 is used."), 1u)
            << c.file;
        Node light = onlyNode(s, c.type);
        ASSERT_TRUE(light) << c.file;
        // The refused value becomes 1 for the distant light too, not the 50 that one without an
        // authored intensity gets.
        EXPECT_EQ(light.input(c.input).asReal(), 1.0) << c.file;
    }
}

// Values at the ends of the float range still come into range, in a bounded number of steps.
TEST_F(UsdHostileFiles, HugeAndTinyValuesComeIntoRange) {
    const std::string dir = str(hl::fs::tempDir()) + "/usd_hostile_files";
    fs::create_directories(dir);
    const std::string path = dir + "/huge.usda";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before the import. 3.4e38 lies just below the largest float, about 3.403e38, so
    // it is finite and must be scaled rather than refused.
    std::ofstream(path) << "#usda 1.0\n"
                           "def Camera \"Big\" { float verticalAperture = 3.4e38\n"
                           "  float horizontalAperture = 3.4e38 }\n"
                           "def Camera \"Small\" { float verticalAperture = 2e-5\n"
                           "  float horizontalAperture = 2e-5 }\n"
                           "def DistantLight \"Sun\" { float inputs:intensity = 3.4e38 }\n"
                           "def DomeLight \"Sky\" { float inputs:intensity = 3.4e38 }\n";
    LogCapture log;
    ASSERT_EQ(importWithinAMinute(path, scene), 0);
    // Both refusal warnings tested above contain these words; none may appear for values that are
    // merely extreme.
    EXPECT_EQ(countLines(log, "the default"), 0u);
    for (const char* camera : {"huge_usda_Big", "huge_usda_Small"}) {
        Node node = scene.findNode(camera);
        ASSERT_TRUE(node) << camera;
        const Vec2 size = node.input("sensor").asNode().input("size").asVec2();
        EXPECT_GE(size.y, 5.0) << camera;
        EXPECT_LE(size.y, 500.0) << camera;
    }
    Node sun = onlyNode(scene, "directionalLight");
    ASSERT_TRUE(sun);
    // Distant lights come down by tens until below 100: 3.4e38 divided by ten 37 times is about
    // 34.
    EXPECT_GE(sun.input("intensity").asReal(), 10.0);
    EXPECT_LT(sun.input("intensity").asReal(), 100.0);
    Node sky = onlyNode(scene, "colorDome");
    ASSERT_TRUE(sky);
    EXPECT_GE(sky.input("multiplier").asReal(), 1.0);
    EXPECT_LT(sky.input("multiplier").asReal(), 100.0);
}

// A class or layer reached along several arcs must still compose into one prim. A sphere count
// above 1 would mean that a route was imported as geometry of its own.
TEST_F(UsdHostileFiles, DiamondsOfClassesAndReferencesImportTheirGeometry) {
    for (const char* file : {"diamond_inherits_16.usda", "diamond_refs_14.usda"}) {
        Scene s = scene.clone();
        EXPECT_EQ(importWithinAMinute(kBad + file, s), 0) << file;
        // The sphere of the deepest level reaches /A/S once.
        EXPECT_EQ(s.nodes("sphere").size(), 1u) << file;
    }
}

// The import fuzzer's seeds, through its own harness, all import.
TEST(UsdImportFuzzSeeds, EverySeedImports) {
    const fs::path dir = fs::path(KORVEL_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" /
                         "usd_import_fuzz";
    size_t seeds = 0;
    // Throws when the directory does not exist, which fails the test.
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The empty braces make the end-of-stream iterator, so the whole file is read; binary mode
        // keeps its bytes unchanged. The string outlives the worker that reads it, as
        // withinAMinute joins first.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(withinAMinute(entry.path().string(),
                                [&] {
                                    return korvel_fuzz::importUsd(
                                        reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size());
                                }),
                  0)
            << entry.path();
        ++seeds;
    }
    // Without a lower bound an empty directory would pass, as the loop would check nothing.
    EXPECT_GE(seeds, 7u);
}

}  // namespace
}  // namespace korvel_usd_import_test
