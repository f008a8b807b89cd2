// The counting semaphore's timed wait, as the render loops use it between other work.
#include "korvel/core/runtime/semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace hl::korvel {
namespace {

TEST(Semaphore, TimedWaitTakesACountOrGivesUp) {
    Semaphore s;
    EXPECT_FALSE(s.acquireFor(0));
    EXPECT_FALSE(s.acquireFor(2));

    s.release();
    s.release();
    EXPECT_TRUE(s.acquireFor(0));  // at once while a count is there
    EXPECT_TRUE(s.acquireFor(1));
    EXPECT_FALSE(s.tryAcquire());  // both counts taken

    // A release while the wait is under way ends it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.release();
    });
    EXPECT_TRUE(s.acquireFor(60000));
    releaser.join();
    EXPECT_FALSE(s.tryAcquire());
}

}  // namespace
}  // namespace hl::korvel
