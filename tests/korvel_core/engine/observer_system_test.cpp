/*
 * Exercises the observer list: order and duplicates, calls back into it from a running callback,
 * and the wait in unsubscribe. The first two tests run on one thread and compare the text lines a
 * Recorder has gathered, which take hands over and empties. The last one uses two threads, held in
 * step by a pair of atomic flags, and reads the outcome from the order of two log entries.
 */
#include "korvel/core/engine/observer_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine_test_support.h"

namespace korvel_engine_test {
namespace {

using hl::korvel::ObserverSystem;

// The lambda refers to the caller's text, so notify has to run it before returning; the tests also
// read the recorders straight after this call.
void sendStatus(ObserverSystem& system, const char* text) {
    system.notify([&](KorvelObserver* o) { o->onStatus(String("p"), String(text)); });
}

TEST(ObserverSystem, SubscriptionKeepsOneEntryInOrder) {
    ObserverSystem system;
    Recorder a, b, c;
    system.subscribe(&a);
    system.subscribe(&b);
    // A repeated subscription neither adds an entry nor moves the first one: the order below stays
    // a, b, c.
    system.subscribe(&a);
    system.subscribe(nullptr);
    system.subscribe(&c);
    EXPECT_EQ(system.observerCount(), 3u);

    Recorder stranger;
    system.unsubscribe(&stranger);
    system.unsubscribe(nullptr);
    EXPECT_EQ(system.observerCount(), 3u);

    // Calls go in subscription order; a removed observer hears nothing more.
    std::vector<KorvelObserver*> order;
    system.notify([&](KorvelObserver* o) { order.push_back(o); });
    EXPECT_EQ(order, (std::vector<KorvelObserver*>{&a, &b, &c}));
    system.unsubscribe(&b);
    sendStatus(system, "one");
    system.notifyError(String("p"), String("bad"));
    EXPECT_EQ(a.take(), (std::vector<std::string>{"status p one", "error p bad"}));
    EXPECT_TRUE(b.take().empty());
    EXPECT_EQ(c.take().size(), 2u);

    system.notify(ObserverSystem::Callback());  // no callback: nothing happens
    system.clear();
    EXPECT_EQ(system.observerCount(), 0u);
    sendStatus(system, "two");
    EXPECT_TRUE(a.take().empty());
}

// An observer may unsubscribe itself, or notify again, from inside its callback.
TEST(ObserverSystem, ObserversMayCallBackIntoTheSystem) {
    ObserverSystem system;
    Recorder a;
    // On "first" the nested notification runs to its end inside the outer one: leaver records
    // "nested" and unsubscribes, then a hears "nested". Only then does the outer round go on to a,
    // so a sees the two in reverse. The second unsubscribe finds nothing to remove, and neither
    // may wait for the notification it runs in, or the thread would block on itself.
    struct Leaver : Recorder {
        ObserverSystem* system = nullptr;
        void onStatus(const String& pass, const String& text) override {
            Recorder::onStatus(pass, text);
            if (text == "first") sendStatus(*system, "nested");
            system->unsubscribe(this);
        }
    } leaver;
    leaver.system = &system;
    system.subscribe(&leaver);
    system.subscribe(&a);
    sendStatus(system, "first");
    EXPECT_EQ(system.observerCount(), 1u);
    EXPECT_EQ(leaver.take(), (std::vector<std::string>{"status p first", "status p nested"}));
    EXPECT_EQ(a.take(), (std::vector<std::string>{"status p nested", "status p first"}));
}

// unsubscribe on another thread returns only once the notification that still holds the
// observer has finished calling it.
TEST(ObserverSystem, UnsubscribeWaitsForRunningNotifications) {
    ObserverSystem system;
    std::atomic<bool> entered{false}, release{false};
    std::mutex orderMutex;
    std::vector<std::string> order;
    // A local struct cannot use the test's local variables, hence the pointers, which must be set
    // before subscribing.
    struct Blocking : Recorder {
        std::atomic<bool>* entered;
        std::atomic<bool>* release;
        std::mutex* orderMutex;
        std::vector<std::string>* order;
        void onStatus(const String&, const String&) override {
            *entered = true;
            while (!*release) std::this_thread::yield();
            std::lock_guard<std::mutex> lock(*orderMutex);
            order->push_back("observer done");
        }
    } blocking;
    blocking.entered = &entered;
    blocking.release = &release;
    blocking.orderMutex = &orderMutex;
    blocking.order = &order;
    system.subscribe(&blocking);

    std::thread notifier([&] { sendStatus(system, "x"); });
    while (!entered) std::this_thread::yield();
    std::thread leaver([&] {
        system.unsubscribe(&blocking);
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back("unsubscribed");
    });
    // Give a faulty unsubscribe the time to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Must precede both joins: the observer spins until this is set.
    release = true;
    leaver.join();
    notifier.join();
    EXPECT_EQ(order, (std::vector<std::string>{"observer done", "unsubscribed"}));
    EXPECT_EQ(system.observerCount(), 0u);
}

}  // namespace
}  // namespace korvel_engine_test
