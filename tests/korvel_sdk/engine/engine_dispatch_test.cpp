// How the engine passes the render core's events on: subscription, forwarding of each event and
// the pending-image store with its delivery on the image thread.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "engine_test_support.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace korvel_engine_test {
namespace {

using hl::String;
using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Image;
using hl::korvel_sdk::Progress;

/// An engine and the side of it that the render core talks to.
struct Core {
    Engine engine;
    // Members are initialised in the order they are declared, so engine has to stay above the two
    // pointers taken from it. They own nothing and are valid only as long as the engine lives.
    hl::korvel_sdk::impl::Engine* object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    hl::korvel::KorvelObserver* events = object;
};

/// Pixels of one colour; the image refers to them.
struct Picture {
    // Both buffers must be declared before image, whose constructor takes their data pointers.
    // Resizing them later would leave the image pointing at freed memory.
    std::vector<hl::math::RgbaT<unsigned char>> rgba8;
    std::vector<hl::math::RgbT<float>> rgbf;
    Image image;

    // Each channel gets value, with alpha fixed at 255. The float pixels hold the same number
    // unscaled, so 20 becomes 20.0f and not a fraction of 255.
    Picture(uint64_t width, uint64_t height, unsigned char value,
            hl::math::RegionT<int> region = {})
        : rgba8(width * height, {value, value, value, 255}),
          rgbf(width * height, {float(value), float(value), float(value)}),
          image(width, height, region, rgba8.data(), rgbf.data()) {}
};

TEST(EngineDispatch, SubscriptionKeepsEachObserverOnce) {
    // The logs are declared before the engine, so they are destroyed after it and its threads
    // cannot call a log that is gone. The other tests using EventLog keep this order too.
    EventLog a, b;
    Core core;
    EXPECT_FALSE(core.engine.unsubscribeAll()) << "nobody to unsubscribe";
    EXPECT_FALSE(core.engine.subscribe(nullptr));
    EXPECT_TRUE(core.engine.subscribe(&a));
    EXPECT_FALSE(core.engine.subscribe(&a));
    EXPECT_TRUE(core.engine.subscribe(&b));

    core.events->onStarted("beauty");
    EXPECT_EQ(a.eventList(), std::vector<std::string>{"started beauty"});

    EXPECT_TRUE(core.engine.unsubscribe(&a));
    EXPECT_FALSE(core.engine.unsubscribe(&a));
    core.events->onStarted("beauty");
    EXPECT_EQ(a.count("started beauty"), 1u);
    // b heard both starts so far, while a missed the one sent after it left.
    EXPECT_EQ(b.count("started beauty"), 2u);

    EXPECT_TRUE(core.engine.unsubscribeAll());
    core.events->onStarted("beauty");
    EXPECT_EQ(b.count("started beauty"), 2u);
}

TEST(EngineDispatch, RenderEventsReachTheObserversAtOnce) {
    EventLog log;
    Core core;
    core.engine.subscribe(&log);
    core.events->onStarted("beauty");
    core.events->onStatus("beauty", "Rendering");
    core.events->onError("beauty", "Out of samples");
    // The pass is empty here, which is why the expected entry has two spaces between "progress"
    // and the text.
    core.events->onProgress("", Progress("Space Partition", 0.5));
    core.events->onStopping("beauty");
    core.events->onAbort("beauty");
    core.events->onStopped("beauty");
    core.events->doEvents();
    // Read without waiting: these events are delivered on the calling thread before each call
    // returns, unlike images.
    EXPECT_EQ(log.eventList(),
              (std::vector<std::string>{"started beauty", "status beauty Rendering",
                                        "error beauty Out of samples",
                                        "progress  Space Partition", "stopping beauty",
                                        "stopped beauty", "doEvents"}))
        << "an abort is not passed on";
}

TEST(EngineDispatch, TwoImagesOfOnePassInOnePeriodDeliverOnlyTheSecond) {
    EventLog log;
    Core core;
    core.engine.subscribe(&log);
    Picture first(2, 2, 10), second(2, 2, 20, {2, 2, 0, 0});
    {
        // Holding the store keeps the image thread from delivering in between.
        std::lock_guard<std::recursive_mutex> lock(core.object->imageMutex);
        // The mutex is recursive, so this thread may lock it again inside onImage while already
        // holding it.
        core.events->onImage("beauty", first.image);
        core.events->onImage("beauty", second.image);
    }
    ASSERT_TRUE(waitFor([&] { return log.imageList().size() == 1; }));
    // Leaves the image thread time for a repeated delivery, which the count below would then show.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto images = log.imageList();
    ASSERT_EQ(images.size(), 1u) << "nothing new, nothing delivered again";
    EXPECT_EQ(images[0].rgba8[0], 20);
    // Four pixels of three floats make 12 values, so index 11 is the last channel of the last
    // pixel and shows that the whole buffer was taken over.
    EXPECT_EQ(images[0].rgbf[11], 20.0f);
}

TEST(EngineDispatch, ANewImageOfOnePassDeliversEveryPassAgain) {
    EventLog log;
    Core core;
    core.engine.subscribe(&log);
    Picture beauty(1, 1, 1), albedo(1, 1, 2), beauty2(1, 1, 3);
    {
        // Both passes are stored before the image thread can look, so the first delivery brings
        // exactly two images.
        std::lock_guard<std::recursive_mutex> lock(core.object->imageMutex);
        core.events->onImage("beauty", beauty.image);
        core.events->onImage("albedo", albedo.image);
    }
    // Both first images must be out before the next one is posted; otherwise beauty2 could replace
    // the stored beauty and the total would stay below four.
    ASSERT_TRUE(waitFor([&] { return log.imageList().size() == 2; }));
    core.events->onImage("beauty", beauty2.image);
    ASSERT_TRUE(waitFor([&] { return log.imageList().size() == 4; }));

    std::map<std::string, unsigned char> latest;
    // Later images overwrite earlier ones of the same pass, so the map ends with the last image
    // each pass delivered.
    for (const auto& image : log.imageList()) latest[image.pass] = image.rgba8[0];
    EXPECT_EQ(latest["beauty"], 3);
    EXPECT_EQ(latest["albedo"], 2) << "the unchanged pass comes again with its stored image";
}

TEST(EngineDispatch, ASizeChangeReplacesThePassBuffers) {
    EventLog log;
    Core core;
    core.engine.subscribe(&log);
    Picture small(2, 2, 5), wide(3, 1, 7);
    core.events->onImage("beauty", small.image);
    // Without this wait the second image could replace the first in the store, and only one
    // delivery would come.
    ASSERT_TRUE(waitFor([&] { return log.imageList().size() == 1; }));
    core.events->onImage("beauty", wide.image);
    ASSERT_TRUE(waitFor([&] { return log.imageList().size() == 2; }));
    const auto image = log.imageList().back();
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 1u);
    // Three pixels of four bytes: 12 values and not the 16 of the earlier 2 x 2 image, so nothing
    // of the old buffer is left over.
    EXPECT_EQ(image.rgba8, std::vector<unsigned char>({7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 255}));
}

TEST(EngineDispatch, InvalidImagesAreDropped) {
    EventLog log;
    Core core;
    core.engine.subscribe(&log);
    Picture pixels(1, 1, 9);
    // Three ways to be invalid: an image built from nothing, one without float pixels, and one
    // with a width of 0.
    core.events->onImage("beauty", Image());
    core.events->onImage("beauty", Image(1, 1, pixels.rgba8.data(), nullptr));
    core.events->onImage("beauty", Image(0, 1, pixels.rgba8.data(), pixels.rgbf.data()));
    // A missing delivery can only be seen by giving the image thread time to make one.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(log.imageList().empty());
}

TEST(EngineDispatch, NobodyIsCalledOnceDestructionHasBegun) {
    EventLog log;
    Core core;
    core.engine.subscribe(&log);
    Picture pixels(1, 1, 9);
    // Set by hand while the engine still exists, so late events can be sent without calling into a
    // destroyed object.
    core.object->closing = true;  // the destructor's first step
    core.events->onStarted("beauty");
    core.events->onError("beauty", "late");
    core.events->onProgress("beauty", Progress("late", 1.0));
    core.events->onImage("beauty", pixels.image);
    core.events->onStopped("beauty");
    core.events->doEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(log.eventList().empty());
}

// An observer that a render thread is still calling must not be destroyed under it: the
// unsubscribe returns only once that call has left the observer.
TEST(EngineDispatch, UnsubscribeWaitsForTheCallsInFlight) {
    struct Slow : hl::korvel_sdk::EngineObserver {
        // entered tells the test that the call is inside the observer, release lets it go on, and
        // left marks its last step. They are atomic because the sending thread, the unsubscribing
        // thread and the test thread share them.
        std::atomic<bool> entered{false}, release{false}, left{false};
        void onStatus(hl::String, hl::String) override {
            entered = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            left = true;
        }
    };
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "unsubscribeAll" : "unsubscribe");
        Core core;
        Slow slow;
        core.engine.subscribe(&slow);
        // The call needs a thread of its own, since onStatus runs on the caller and stays there
        // until release is set.
        std::thread sender([&] { core.events->onStatus("beauty", "busy"); });
        while (!slow.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::atomic<bool> returned{false}, leftFirst{false};
        std::thread leaving([&] {
            EXPECT_TRUE(all ? core.engine.unsubscribeAll() : core.engine.unsubscribe(&slow));
            // Read right after the unsubscribe returns and before returned is set, so it records
            // whether the observer had finished by then.
            leftFirst = slow.left.load();
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // This has to be an EXPECT: an ASSERT would return while both threads are still joinable,
        // and destroying a joinable std::thread ends the program.
        EXPECT_FALSE(returned) << "the call is still inside the observer";
        slow.release = true;
        // Both threads use the locals of this round by reference, so they are joined before slow
        // and core are destroyed.
        sender.join();
        leaving.join();
        EXPECT_TRUE(leftFirst);
    }
}

// An observer may leave from inside its own call: that call runs on the unsubscribing thread and
// is not waited for. The delivery under way still reaches the observers after it.
TEST(EngineDispatch, AnObserverLeavesFromInsideItsOwnCall) {
    struct Leaving : EventLog {
        Engine* engine = nullptr;
        bool all = false;
        void onStatus(String pass, String text) override {
            // Logged before leaving, so the call that unsubscribes is itself on record.
            EventLog::onStatus(pass, text);
            EXPECT_TRUE(all ? engine->unsubscribeAll() : engine->unsubscribe(this));
        }
    };
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "unsubscribeAll" : "unsubscribe");
        Leaving leaving;
        EventLog after;
        Core core;
        leaving.engine = &core.engine;
        leaving.all = all;
        core.engine.subscribe(&leaving);
        // Subscribed second, so its turn in the first delivery comes once leaving has already
        // unsubscribed.
        core.engine.subscribe(&after);
        core.events->onStatus("beauty", "first");
        core.events->onStatus("beauty", "second");
        EXPECT_EQ(leaving.eventList(), std::vector<std::string>{"status beauty first"});
        EXPECT_EQ(after.count("status beauty first"), 1u);
        // Both variants let the first status reach this log. The second arrives only when leaving
        // took off just itself; unsubscribeAll removed this log too, so its count is then 0.
        EXPECT_EQ(after.count("status beauty second"), all ? 0u : 1u);
    }
}

// Two threads, each inside a delivery, each take a different observer off at the same moment:
// neither waits for the other for ever, and neither delivery calls an observer that left.
TEST(EngineDispatch, TwoDeliveriesThatUnsubscribeEachOtherDoNotWaitForEachOther) {
    struct Remover : hl::korvel_sdk::EngineObserver {
        Engine* engine = nullptr;
        hl::korvel_sdk::EngineObserver* first = nullptr;
        hl::korvel_sdk::EngineObserver* second = nullptr;
        std::atomic<int> inside{0};
        void onStatus(String, String text) override {
            // Works as a barrier: each thread counts itself in and spins until both are inside, so
            // the two unsubscribes overlap instead of running one after the other.
            inside.fetch_add(1);
            while (inside.load() < 2) std::this_thread::yield();
            // The text tells the deliveries apart: "one" takes off q and "two" takes off r.
            engine->unsubscribe(text == "one" ? first : second);
        }
    };
    Core core;
    Remover remover;
    EventLog q, r;
    remover.engine = &core.engine;
    remover.first = &q;
    remover.second = &r;
    // Has to be subscribed before q and r, so that both deliveries stop in it before reaching
    // either log.
    core.engine.subscribe(&remover);
    core.engine.subscribe(&q);
    core.engine.subscribe(&r);
    std::atomic<int> returned{0};
    std::thread one([&] {
        core.events->onStatus("beauty", "one");
        returned.fetch_add(1);
    });
    std::thread two([&] {
        core.events->onStatus("beauty", "two");
        returned.fetch_add(1);
    });
    // The wait is limited to 20 seconds, so a deadlock shows up as a failure and not as a test
    // that hangs.
    const bool ended = waitFor([&] { return returned.load() == 2; }, 20.0);
    if (!ended) {
        ADD_FAILURE() << "the two unsubscribes wait for each other";
        // Threads that wait for each other cannot be joined, and returning would destroy them
        // while still joinable, so the process ends here after recording the failure.
        std::abort();
    }
    one.join();
    two.join();
    // The sum covers both deliveries: a log taken off by one thread must not be called by the
    // other thread's delivery either.
    EXPECT_EQ(q.count("status beauty one") + q.count("status beauty two"), 0u);
    EXPECT_EQ(r.count("status beauty one") + r.count("status beauty two"), 0u);
}

}  // namespace
}  // namespace korvel_engine_test
