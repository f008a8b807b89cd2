/*
 * Drives a file watcher through real files in a temporary directory, moving their modification
 * times by hand. A check compares the watched files with their last known state and queues the
 * paths that changed; a query for a path then removes its entries from the queue and tells whether
 * to reload. The count of modifications is kept apart from that queue and is taken separately. The
 * last test runs checks on a second thread while the list is replaced and queried.
 */
#include "korvel_sdk/engine/file_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../test_files.h"

using hl::korvel_sdk::impl::FileWatcher;
using korvel_test::TempDir;
using korvel_test::writeFile;

namespace {

// File times are read in whole seconds: step them explicitly instead of sleeping.
void touch(const std::string& path, int secondsLater) {
    namespace fs = std::filesystem;
    // The step is relative to the file's present time, so calls add up: two of 5 seconds move it
    // by 10, whatever the clock says.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(secondsLater));
}

}  // namespace

TEST(FileWatcher, ModificationsCountOncePerCheckAndAreConsumedTogether) {
    TempDir dir("watch_mod");
    const std::string tex = dir / "tex.png";
    ASSERT_TRUE(writeFile(tex, "a"));
    FileWatcher w;
    w.watch({hl::String(tex.c_str())}, false);

    w.check();
    EXPECT_EQ(w.queuedCount(), 0u) << "nothing changed";
    EXPECT_FALSE(w.fileChanged(tex.c_str()));

    // Two saves between two checks are one modification.
    touch(tex, 5);
    // The check sees only the sum, one time 10 seconds later than the state it knew.
    touch(tex, 5);
    w.check();
    EXPECT_EQ(w.changeCount(), 1);
    EXPECT_EQ(w.queuedCount(), 1u);

    // A save in the next period queues the path again.
    touch(tex, 5);
    w.check();
    EXPECT_EQ(w.changeCount(), 2);
    EXPECT_EQ(w.queuedCount(), 2u);

    // The state was taken over: a check without a save finds nothing.
    w.check();
    EXPECT_EQ(w.queuedCount(), 2u);

    EXPECT_TRUE(w.fileChanged(tex.c_str()));
    EXPECT_EQ(w.queuedCount(), 0u);
    EXPECT_FALSE(w.fileChanged(tex.c_str())) << "both entries were consumed by one call";
    // Emptying the queue above left this count alone; taking it returns 2 and sets it back to
    // zero.
    EXPECT_EQ(w.takeChangeCount(), 2);
    EXPECT_EQ(w.changeCount(), 0);
}

TEST(FileWatcher, VanishedAndAppearedFiles) {
    TempDir dir("watch_gone");
    const std::string gone = dir / "gone.ies";
    // Not created yet: a path without a file is still accepted and counts as watched.
    const std::string later = dir / "later.exr";
    ASSERT_TRUE(writeFile(gone, "x"));
    FileWatcher w;
    w.watch({hl::String(gone.c_str()), hl::String(later.c_str())}, false);
    ASSERT_EQ(w.watchedCount(), 2u);

    std::filesystem::remove(gone);
    w.check();
    EXPECT_EQ(w.queuedCount(), 1u);
    EXPECT_EQ(w.watchedCount(), 1u) << "a vanished file is no longer watched";
    EXPECT_EQ(w.changeCount(), 0) << "only modifications start a file pass";
    w.check();
    EXPECT_EQ(w.queuedCount(), 1u) << "queued once";
    EXPECT_FALSE(w.fileChanged(gone.c_str())) << "consumed without a reload";
    EXPECT_EQ(w.queuedCount(), 0u);

    ASSERT_TRUE(writeFile(later, "y"));
    w.check();
    // The second check shows that the first took over the new file's state; otherwise the path
    // would be queued twice.
    w.check();
    EXPECT_EQ(w.queuedCount(), 1u) << "an appeared file is queued once";
    touch(later, 5);
    w.check();
    // The appearance itself did not count, just as the removal did not; the 1 comes from the touch
    // alone.
    EXPECT_EQ(w.changeCount(), 1) << "and watched from then on";
    EXPECT_TRUE(w.fileChanged(later.c_str()));
}

TEST(FileWatcher, TwoEntriesForOneFileAndCaseSensitiveNames) {
    TempDir dir("watch_dup");
    const std::string tex = dir / "Wood.png";
    const std::string other = dir / "wood.png";
    ASSERT_TRUE(writeFile(tex, "a"));
    ASSERT_TRUE(writeFile(other, "b"));
    FileWatcher w;
    // The second spelling ends with a backslash separator: the same file after normalisation.
    const std::string backslashed = dir.path.string() + "\\Wood.png";
    w.watch({hl::String(tex.c_str()), hl::String(backslashed.c_str()), hl::String(other.c_str())},
            false);

    touch(tex, 5);
    w.check();
    EXPECT_EQ(w.queuedCount(), 2u) << "one fresh path per entry";
    // The queue grows per entry, but the count grows by one for the check, so two entries for one
    // file still make 1.
    EXPECT_EQ(w.changeCount(), 1);
    w.check();
    EXPECT_EQ(w.queuedCount(), 2u) << "both entries took the new state";

    EXPECT_FALSE(w.fileChanged(other.c_str())) << "names differing in case are other files";
    EXPECT_EQ(w.queuedCount(), 2u);
    // Asking with one spelling also consumes the entry queued under the other, since both
    // normalise to the same path.
    EXPECT_TRUE(w.fileChanged(backslashed.c_str()));
    EXPECT_EQ(w.queuedCount(), 0u);
}

TEST(FileWatcher, RewatchingQueuesChangesOfTheOldListFirst) {
    TempDir dir("watch_rewatch");
    const std::string a = dir / "a.png";
    const std::string b = dir / "b.png";
    ASSERT_TRUE(writeFile(a, "a"));
    ASSERT_TRUE(writeFile(b, "b"));
    FileWatcher w;
    w.watch({hl::String(a.c_str())}, false);
    // No check runs between this touch and the new list, so the change can only be found by the
    // watch call itself, which its second argument asks for.
    touch(a, 5);
    w.watch({hl::String(b.c_str())}, true);
    EXPECT_EQ(w.watchedCount(), 1u);
    EXPECT_TRUE(w.fileChanged(a.c_str())) << "the old list's change survived the rebuild";

    touch(a, 5);
    // With false the pending change of the old list is dropped, and the check that follows looks
    // at b alone.
    w.watch({hl::String(b.c_str())}, false);
    w.check();
    EXPECT_FALSE(w.fileChanged(a.c_str())) << "a is no longer watched";

    w.clear();
    EXPECT_EQ(w.watchedCount(), 0u);
}

TEST(FileWatcher, ChecksRaceWithRewatchesAndQueries) {
    TempDir dir("watch_race");
    std::vector<std::string> files;
    std::vector<hl::String> paths;
    for (int i = 0; i < 8; ++i) {
        files.push_back(dir / ("f" + std::to_string(i) + ".png"));
        ASSERT_TRUE(writeFile(files.back(), "x"));
        paths.emplace_back(files.back().c_str());
    }
    FileWatcher w;
    w.watch(paths, false);
    std::atomic<bool> done{false};
    std::thread checker([&] {
        while (!done) w.check();
    });
    for (int round = 0; round < 200; ++round) {
        touch(files[round % 8], 1);
        w.watch(paths, round % 2 == 0);
        // Asks for another file than the one just touched: round 0 touches f0 and queries f3. The
        // answer depends on how the threads interleave, so it is not tested.
        w.fileChanged(paths[(round + 3) % 8]);
    }
    done = true;
    // The thread uses the watcher and the flag by reference, so it has to end before either goes
    // out of scope.
    checker.join();
    // No file was removed, so however the checks fell between the rewatches, none of the eight
    // entries may be lost or doubled.
    EXPECT_EQ(w.watchedCount(), 8u);
}
