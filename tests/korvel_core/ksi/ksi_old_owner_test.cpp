/*
 * Checks what a sample buffer takes from the solver that owns it: the host id and seconds it keeps
 * and saves, the abort flag it obeys, and the progress it reports. A stub solver is passed to
 * create or set as owner, and the tests change its fields between calls. The first test follows
 * the host list through save, load and resume. The second subscribes an observer and compares the
 * XYZ path with the tile path, which treat an abort differently.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvel/core/engine/korvel_observer.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/ksi/ksi_old.h"

namespace hl::korvel {
namespace {

namespace fs = std::filesystem;

// The smallest solver: the buffer only reads its host id, time, stop flag and progress calls.
struct TestSolver : SolverOld {
    TestSolver() : SolverOld(korvel_sdk::Node()) {}
    bool canSaveKsi() const override { return true; }
    bool readSetting(const SolverSetting&) override { return false; }
    void createThreads(uint32_t) override {}
    void start() override {}
    void renderThread(ThreadImageOld&) override {}
};

// Only the label of each progress call is recorded, in order of arrival; the other callbacks are
// there because the interface needs them.
struct ProgressLabels : KorvelObserver {
    std::vector<std::string> labels;
    void onStarted(const String&) override {}
    void onStatus(const String&, const String&) override {}
    void onError(const String&, const String&) override {}
    void onProgress(const String&, const korvel_sdk::Progress& p) override {
        labels.push_back(p.info().buf());
    }
    void onImage(const String&, const korvel_sdk::Image&) override {}
    void onStopping(const String&) override {}
    void onAbort(const String&) override {}
    void onStopped(const String&) override {}
    void doEvents() override {}
};

struct IdentityTonemapping : Tonemapping {
    float3 map(float3& out, const float3& in) const override { return out = in; }
};

hl::String tempPath(const char* name) {
    return hl::String((fs::path(::testing::TempDir()) / name).string().c_str());
}

std::vector<uint64_t> ids(const KsiOld& k) { return {k.hostIds.begin(), k.hostIds.end()}; }
std::vector<uint64_t> seconds(const KsiOld& k) {
    return {k.hostSeconds.begin(), k.hostSeconds.end()};
}

TEST(KsiOldOwner, HostListFollowsTheOwnerAcrossLoadAndSave) {
    TestSolver solver;
    solver.hostId = 5;
    KsiOld fresh;
    ASSERT_TRUE(fresh.create({3, 2}, 0.0f, &solver));
    // Creating with an owner enters its host id at once, with 0 seconds until a save fills them
    // in.
    EXPECT_EQ(ids(fresh), (std::vector<uint64_t>{5}));
    EXPECT_EQ(seconds(fresh), (std::vector<uint64_t>{0}));

    // A file of hosts 3 and 8, resumed by host 5: the file's hosts stay and 5 joins in order.
    KsiOld file;
    // Without an owner no id is added, so the file holds just the two hosts pushed below, in
    // ascending order.
    ASSERT_TRUE(file.create({3, 2}, 0.0f, nullptr));
    file.hostIds.push_back(uint64_t(3));
    file.hostSeconds.push_back(uint64_t(30));
    file.hostIds.push_back(uint64_t(8));
    file.hostSeconds.push_back(uint64_t(80));
    file.radiance.data[4] = {2, 2, 2};
    const hl::String path = tempPath("owner.ksi");
    ASSERT_TRUE(file.save(korvel_sdk::Node(), path, nullptr));

    KsiOld resumed;
    ksi::KsiHeader header;
    ASSERT_TRUE(resumed.loadFile(header, path, nullptr));
    // The size equals that of the loaded file, so the sums survive. Host 5 goes between 3 and 8,
    // and its 0 has to land at the same index in the seconds, since the two lists are matched by
    // position.
    ASSERT_TRUE(resumed.create({3, 2}, 0.0f, &solver));
    EXPECT_EQ(resumed.radiance.data[4].y, 2.0f);
    EXPECT_EQ(ids(resumed), (std::vector<uint64_t>{3, 5, 8}));
    EXPECT_EQ(seconds(resumed), (std::vector<uint64_t>{30, 0, 80}));

    // Saving twice in one render replaces this host's seconds.
    solver.loadedOwnSeconds = 7;
    ASSERT_TRUE(resumed.save(korvel_sdk::Node(), path, nullptr));
    // The second save has to end at 9. Adding to the stored value would give 7 + 9 = 16, and the
    // total would no longer be 30 + 9 + 80 = 119.
    solver.loadedOwnSeconds = 9;
    ASSERT_TRUE(resumed.save(korvel_sdk::Node(), path, nullptr));
    EXPECT_EQ(ids(resumed), (std::vector<uint64_t>{3, 5, 8}));
    EXPECT_EQ(seconds(resumed), (std::vector<uint64_t>{30, 9, 80}));
    uint64_t own = 0;
    // The total is returned, and the owner's share of it comes back through the argument.
    EXPECT_EQ(resumed.totalHostSeconds(own), 119u);
    EXPECT_EQ(own, 9u);

    KsiOld reread;
    ASSERT_TRUE(reread.loadFile(header, path, nullptr));
    EXPECT_EQ(header.numHosts, 3u);
    EXPECT_EQ(seconds(reread), (std::vector<uint64_t>{30, 9, 80}));
}

// An abort ends the XYZ path; a stop does not, since a stopped render still writes the image
// of its samples.
TEST(KsiOldOwner, AbortRequestEndsTheXyzPathAndProgressIsReported) {
    TestSolver solver;
    IdentityTonemapping identity;
    ProgressLabels observer;
    solver.subscribe(&observer);

    KsiOld xyz;
    ASSERT_TRUE(xyz.resize({4, 4}));
    // The owner is set after resize, which takes no solver. Resizing again to the same size would
    // drop it.
    xyz.owner = &solver;
    EXPECT_TRUE(xyz.postProcess(false, "linear", identity, true, false));
    EXPECT_EQ(observer.labels.front(), "Post-process");
    solver.stopRequested = true;
    EXPECT_FALSE(xyz.isAborting());
    EXPECT_TRUE(xyz.postProcess(false, "linear", identity, true, false));
    solver.abortRequested = true;
    // The stop flag is still set here, so it is the abort flag that makes the difference.
    EXPECT_TRUE(xyz.isAborting());
    EXPECT_FALSE(xyz.postProcess(false, "linear", identity, true, false));

    // The tile path goes on after an abort and reports its tiles only with the full flag.
    solver.stopRequested = false;
    solver.abortRequested = false;
    KsiOld tiles;
    // At 970 pixels the width takes more than one tile, so at least two labels can be expected
    // below.
    ASSERT_TRUE(tiles.create({970, 4}, 50.0f, &solver));
    // The labels of the XYZ runs are removed, so that the checks below see those of the tile path
    // alone.
    observer.labels.clear();
    EXPECT_TRUE(tiles.postProcess(false, "linear", identity, false, true));
    EXPECT_TRUE(observer.labels.empty());
    EXPECT_TRUE(tiles.postProcess(false, "linear", identity, true, true));
    ASSERT_GE(observer.labels.size(), 2u);  // one per tile, then the solver's own record
    EXPECT_EQ(observer.labels[0], "Post-process");
    EXPECT_EQ(observer.labels[1], "Post-process");
    solver.abortRequested = true;
    EXPECT_TRUE(tiles.postProcess(false, "linear", identity, true, false));
    // The observer is declared after the solver and so is destroyed before it; unsubscribing keeps
    // the solver from holding a dangling pointer.
    solver.unsubscribe(&observer);
}

}  // namespace
}  // namespace hl::korvel
