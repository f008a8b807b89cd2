// The observer bridges: every SDK callback as its Qt signal, direct on the GUI thread and queued
// from others, the image copies, handles that outlive their objects, and a real render.
#include "korvel_gui/windows/observers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvel_sdk/scene.h"
#include "tests/korvel_gui/support/tiny_render.h"

namespace {

using hl::korvel_sdk::Image;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Progress;
using hl::korvel_sdk::Scene;
using korvel_gui_test::waitProcessing;

// Gives UTF-8 bytes, so an expected entry with a non-ASCII letter is written in UTF-8 too.
std::string str(const QString& s) { return s.toStdString(); }
// A null handle is printed as a marker instead of being asked for its name. The result is a copied
// string, so an entry in the record doesn't keep the node alive.
std::string str(const Node& n) { return n.isNull() ? "<null>" : n.name().buf(); }
std::string str(const Input& i) { return i.isNull() ? "<null>" : i.name().buf(); }

/// What the slots saw, each entry "signal(args)", and whether each ran on the GUI thread.
struct Record {
    std::vector<std::string> calls;
    // Once false it stays false until the whole Record is replaced. It is also true when nothing
    // arrived, so it means something only beside a check of `calls`.
    bool allOnGuiThread = true;
    void add(const std::string& call) {
        // Evaluated inside the slot, so it tells the thread the slot runs on, not the one that
        // emitted. There is no lock here: entries are expected from one thread.
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
        calls.push_back(call);
    }
};

/// Scenes are told apart as the `known` one and any other.
void connectAll(hl::gui::EngineObserver& b, QObject* ctx, Record& r, Scene known = Scene(nullptr)) {
    using B = hl::gui::EngineObserver;
    // Captured by value, so each slot below holds its own copy of the known handle. Scenes are
    // compared by their implementation pointer, so two handles to one scene get the same label.
    const auto label = [known](const Scene& s) {
        return std::string(s.impl() == known.impl() ? "known" : "other");
    };
    // Passing `ctx` makes its thread the slot's thread: an emit from that thread calls the lambda
    // directly, one from another thread posts an event to `ctx`. The lambda keeps a reference to
    // `r`, so the Record has to outlive the connection.
    QObject::connect(&b, &B::sceneUnloaded, ctx,
                     [&r, label](Scene s) { r.add("sceneUnloaded(" + label(s) + ")"); });
    QObject::connect(&b, &B::sceneLoaded, ctx,
                     [&r, label](Scene s) { r.add("sceneLoaded(" + label(s) + ")"); });
    QObject::connect(&b, &B::starting, ctx, [&r] { r.add("starting()"); });
    QObject::connect(&b, &B::started, ctx, [&r](QString p) { r.add("started(" + str(p) + ")"); });
    QObject::connect(&b, &B::status, ctx, [&r](QString p, QString m) {
        r.add("status(" + str(p) + "," + str(m) + ")");
    });
    QObject::connect(&b, &B::error, ctx,
                     [&r](QString p, QString m) { r.add("error(" + str(p) + "," + str(m) + ")"); });
    // Only the progress text goes into the entry; the fraction is not recorded.
    QObject::connect(&b, &B::progress, ctx, [&r](QString p, Progress g) {
        r.add("progress(" + str(p) + "," + g.info().buf() + ")");
    });
    // The size stands for the picture here. The pixels are compared in the test of the deep
    // copies.
    QObject::connect(&b, &B::image, ctx, [&r](QString p, QImage i) {
        r.add("image(" + str(p) + "," + std::to_string(i.width()) + "x" +
              std::to_string(i.height()) + ")");
    });
    QObject::connect(&b, &B::stopping, ctx, [&r](QString p) { r.add("stopping(" + str(p) + ")"); });
    QObject::connect(&b, &B::stopped, ctx, [&r](QString p) { r.add("stopped(" + str(p) + ")"); });
}

void connectAll(hl::gui::SceneObserver& b, QObject* ctx, Record& r) {
    using B = hl::gui::SceneObserver;
    QObject::connect(&b, &B::nodeAdded, ctx, [&r](Node n) { r.add("nodeAdded(" + str(n) + ")"); });
    QObject::connect(&b, &B::nodeRemoved, ctx,
                     [&r](Node n) { r.add("nodeRemoved(" + str(n) + ")"); });
    QObject::connect(&b, &B::nodeRenamed, ctx, [&r](Node n, QString prev) {
        r.add("nodeRenamed(" + str(n) + "," + str(prev) + ")");
    });
    // Both nodes are written in the order of the signal's parameters, so swapped arguments show as
    // a different entry.
    QObject::connect(&b, &B::nodeConverted, ctx, [&r](Node from, Node to) {
        r.add("nodeConverted(" + str(from) + "," + str(to) + ")");
    });
    QObject::connect(&b, &B::inputAdded, ctx,
                     [&r](Input i) { r.add("inputAdded(" + str(i) + ")"); });
    QObject::connect(&b, &B::inputRemoved, ctx,
                     [&r](Input i) { r.add("inputRemoved(" + str(i) + ")"); });
    QObject::connect(&b, &B::inputChanged, ctx,
                     [&r](Input i) { r.add("inputChanged(" + str(i) + ")"); });
    QObject::connect(&b, &B::inputConnected, ctx,
                     [&r](Input i) { r.add("inputConnected(" + str(i) + ")"); });
    QObject::connect(&b, &B::beginEventGroup, ctx, [&r] { r.add("beginEventGroup()"); });
    QObject::connect(&b, &B::endEventGroup, ctx, [&r] { r.add("endEventGroup()"); });
    QObject::connect(&b, &B::beginUndoGroup, ctx, [&r] { r.add("beginUndoGroup()"); });
    QObject::connect(&b, &B::endUndoGroup, ctx, [&r] { r.add("endUndoGroup()"); });
}

// The input signals are written with the same text as in the scene overload, so when a scene
// bridge and a node bridge share one Record an entry doesn't tell which of them sent it.
void connectAll(hl::gui::NodeObserver& b, QObject* ctx, Record& r) {
    using B = hl::gui::NodeObserver;
    QObject::connect(&b, &B::removed, ctx, [&r] { r.add("removed()"); });
    QObject::connect(&b, &B::renamed, ctx, [&r](QString p) { r.add("renamed(" + str(p) + ")"); });
    QObject::connect(&b, &B::converted, ctx, [&r](Node n) { r.add("converted(" + str(n) + ")"); });
    QObject::connect(&b, &B::inputChanged, ctx,
                     [&r](Input i) { r.add("inputChanged(" + str(i) + ")"); });
    QObject::connect(&b, &B::inputConnected, ctx,
                     [&r](Input i) { r.add("inputConnected(" + str(i) + ")"); });
}

/// The names of a class's own signals in declaration order, with their parameter types.
std::vector<std::string> signalsOf(const QMetaObject& meta) {
    std::vector<std::string> out;
    // methodCount() includes inherited methods and methodOffset() is the index of the first own
    // one, so starting there leaves out the signals of QObject, such as destroyed().
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Slots and invokable methods share this index range and are skipped by their type.
        if (m.methodType() == QMetaMethod::Signal) out.push_back(m.methodSignature().toStdString());
    }
    return out;
}

/// A scene with definitions and a few nodes for the callbacks' arguments.
struct Bridges : ::testing::Test {
    Scene scene;
    // Three nodes of different types and names, so that an entry shows which one a signal carried.
    // The callbacks are mostly called by hand with them, whatever state the nodes have in the
    // scene.
    Node ball, grey, lens;
    Input radius;
    QObject context;  // slots' context object, on the GUI thread
    Record record;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // nodes and on `radius`.
        ASSERT_TRUE(scene.loadDefs(hl::String()));
        ball = scene.createNode("sphere", "ball", "");
        grey = scene.createNode("lambert", "grey", "");
        lens = scene.createNode("thinLens", "lens", "");
        radius = ball.input("radius");
        // A null input would be printed as "<null>" and fail every input comparison later; it is
        // better stopped here.
        ASSERT_FALSE(radius.isNull());
    }

    /// Runs `calls` on this thread (each one's slot must have run when it returns) or on a
    /// std::thread (nothing may arrive before the queue is served); the slots' record.
    std::vector<std::string> deliver(bool fromThread,
                                     const std::vector<std::function<void()>>& calls) {
        // Assigned in place, because the connected slots hold a reference to this very member. It
        // lets one bridge and one set of connections serve several deliveries.
        record = Record();
        if (!fromThread) {
            for (size_t i = 0; i < calls.size(); ++i) {
                calls[i]();
                // Counts after each call, so a signal that is queued, missing or sent twice shows
                // at its own call: after the third call the record must hold exactly 3 entries.
                EXPECT_EQ(record.calls.size(), i + 1) << "call " << i << " arrives at once";
            }
        } else {
            std::thread worker([&] {
                for (const auto& call : calls) call();
            });
            // Joining first means all the emits are done, and join() serves no Qt events. An entry
            // found on the next line could only come from a slot run directly on the worker.
            worker.join();
            EXPECT_TRUE(record.calls.empty()) << "queued to the GUI thread";
            // Serves the queue until there are as many entries as calls. Events posted to one
            // receiver keep their order, so the same expected list fits both ways of delivery.
            EXPECT_TRUE(waitProcessing([&] { return record.calls.size() >= calls.size(); }));
        }
        EXPECT_TRUE(record.allOnGuiThread);
        return record.calls;
    }
};

TEST_F(Bridges, EngineSignalsArriveInOrderWithTheirArguments) {
    // The signals are compared as text and in order, so adding, moving or retyping one fails here.
    // events() belongs to the list although none of the callbacks below leads to it.
    EXPECT_EQ(signalsOf(hl::gui::EngineObserver::staticMetaObject),
              (std::vector<std::string>{
                  "sceneUnloaded(hl::korvel_sdk::Scene)", "sceneLoaded(hl::korvel_sdk::Scene)",
                  "starting()", "started(QString)", "status(QString,QString)",
                  "error(QString,QString)", "progress(QString,hl::korvel_sdk::Progress)",
                  "image(QString,QImage)", "stopping(QString)", "stopped(QString)", "events()"}));
    hl::gui::EngineObserver bridge;
    connectAll(bridge, &context, record, scene);
    // A second scene, so that the two scene signals carry different handles and the labels differ.
    Scene other;
    // Sized for 3 x 2 pixels: 4 bytes each makes 24 bytes here, and 3 floats each makes 18 floats
    // below.
    std::vector<unsigned char> pixels(4 * 3 * 2, 7);
    std::vector<float> floats(3 * 3 * 2, 0.f);
    const Image image(3, 2, reinterpret_cast<hl::math::RgbaT<unsigned char>*>(pixels.data()),
                      reinterpret_cast<hl::math::RgbT<float>*>(floats.data()));
    // One call for each callback, in the order of the signals above. deliver() counts one entry
    // per call, so a callback that emitted nothing or twice would upset its counts.
    const std::vector<std::function<void()>> calls = {
        [&] { bridge.onSceneUnloaded(other); },
        [&] { bridge.onSceneLoaded(scene); },
        [&] { bridge.onStarting(); },
        [&] { bridge.onStarted("beauty"); },
        [&] { bridge.onStatus("beauty", "Building \xc3\xa9"); },
        [&] { bridge.onError("beauty", "failed"); },
        [&] { bridge.onProgress("beauty", Progress("Rendering", 0.5)); },
        [&] { bridge.onImage("beauty", image); },
        [&] { bridge.onStopping("beauty"); },
        [&] { bridge.onStopped("beauty"); },
    };
    // The accented letter is two bytes in UTF-8. If the bridge read the message as Latin-1 it
    // would become two letters, and four bytes when written back, so this entry checks the
    // decoding.
    const std::vector<std::string> expected = {"sceneUnloaded(other)",
                                               "sceneLoaded(known)",
                                               "starting()",
                                               "started(beauty)",
                                               "status(beauty,Building \xc3\xa9)",
                                               "error(beauty,failed)",
                                               "progress(beauty,Rendering)",
                                               "image(beauty,3x2)",
                                               "stopping(beauty)",
                                               "stopped(beauty)"};
    EXPECT_EQ(deliver(false, calls), expected);
    // The second run reuses the bridge and its connections; only the emitting thread differs.
    EXPECT_EQ(deliver(true, calls), expected);
}

TEST_F(Bridges, SceneSignalsArriveInOrderWithTheirArguments) {
    EXPECT_EQ(signalsOf(hl::gui::SceneObserver::staticMetaObject),
              (std::vector<std::string>{
                  "nodeAdded(hl::korvel_sdk::Node)", "nodeRemoved(hl::korvel_sdk::Node)",
                  "nodeRenamed(hl::korvel_sdk::Node,QString)",
                  "nodeConverted(hl::korvel_sdk::Node,hl::korvel_sdk::Node)",
                  "inputAdded(hl::korvel_sdk::Input)", "inputRemoved(hl::korvel_sdk::Input)",
                  "inputChanged(hl::korvel_sdk::Input)", "inputConnected(hl::korvel_sdk::Input)",
                  "beginEventGroup()", "endEventGroup()", "beginUndoGroup()", "endUndoGroup()"}));
    // The bridge is not subscribed to the scene, so the record holds just what the calls below
    // send. Passing `grey` to onNodeRemoved() removes nothing.
    hl::gui::SceneObserver bridge;
    connectAll(bridge, &context, record);
    const std::vector<std::function<void()>> calls = {
        [&] { bridge.onNodeAdded(ball); },
        [&] { bridge.onNodeRemoved(grey); },
        [&] { bridge.onNodeRenamed(ball, "oldBall"); },
        [&] { bridge.onNodeConverted(grey, lens); },
        [&] { bridge.onInputAdded(radius); },
        [&] { bridge.onInputRemoved(radius); },
        [&] { bridge.onInputChanged(radius); },
        [&] { bridge.onInputConnected(radius); },
        [&] { bridge.onBeginEventGroup(); },
        [&] { bridge.onEndEventGroup(); },
        [&] { bridge.onBeginUndoGroup(); },
        [&] { bridge.onEndUndoGroup(); },
    };
    // For a rename the node comes first, under its present name, and the previous name follows:
    // "nodeRenamed(ball,oldBall)".
    const std::vector<std::string> expected = {
        "nodeAdded(ball)",          "nodeRemoved(grey)",      "nodeRenamed(ball,oldBall)",
        "nodeConverted(grey,lens)", "inputAdded(radius)",     "inputRemoved(radius)",
        "inputChanged(radius)",     "inputConnected(radius)", "beginEventGroup()",
        "endEventGroup()",          "beginUndoGroup()",       "endUndoGroup()"};
    EXPECT_EQ(deliver(false, calls), expected);
    EXPECT_EQ(deliver(true, calls), expected);
}

TEST_F(Bridges, NodeSignalsArriveInOrderWithTheirArguments) {
    EXPECT_EQ(signalsOf(hl::gui::NodeObserver::staticMetaObject),
              (std::vector<std::string>{
                  "removed()", "renamed(QString)", "converted(hl::korvel_sdk::Node)",
                  "inputChanged(hl::korvel_sdk::Input)", "inputConnected(hl::korvel_sdk::Input)"}));
    hl::gui::NodeObserver bridge;
    connectAll(bridge, &context, record);
    // These callbacks carry no handle of the observed node itself, only what changed: the previous
    // name, the node converted to, or the input.
    const std::vector<std::function<void()>> calls = {
        [&] { bridge.onRemoved(); },
        [&] { bridge.onRenamed("oldBall"); },
        [&] { bridge.onConverted(lens); },
        [&] { bridge.onInputChanged(radius); },
        [&] { bridge.onInputConnected(radius); },
    };
    const std::vector<std::string> expected = {"removed()", "renamed(oldBall)", "converted(lens)",
                                               "inputChanged(radius)", "inputConnected(radius)"};
    EXPECT_EQ(deliver(false, calls), expected);
    EXPECT_EQ(deliver(true, calls), expected);
}

TEST_F(Bridges, RealSceneEditsReachTheBridges) {
    hl::gui::SceneObserver sceneBridge;
    hl::gui::NodeObserver nodeBridge;
    connectAll(sceneBridge, &context, record);
    connectAll(nodeBridge, &context, record);
    // The slots are connected before the bridges subscribe, so no edit made below can be missed.
    ASSERT_TRUE(scene.subscribe(&sceneBridge));
    ASSERT_TRUE(ball.subscribe(&nodeBridge));
    ASSERT_TRUE(radius.setReal(2.0));
    // The handle returned is used to build the expected entry, so the test doesn't assume what
    // name the converted node gets.
    const Node converted = scene.convertNode(grey, "orenNayar");
    ASSERT_FALSE(converted.isNull());
    // Looks for one entry anywhere in the record. A real edit may send further signals, such as
    // event groups, and those don't matter here.
    const auto has = [&](const std::string& call) {
        return std::find(record.calls.begin(), record.calls.end(), call) != record.calls.end();
    };
    EXPECT_TRUE(has("inputChanged(radius)"));
    EXPECT_TRUE(has("nodeConverted(grey," + str(converted) + ")")) << "from, then to";
    // The scene and the node were given plain pointers to bridges that are locals of this test, so
    // both are unsubscribed before the bridges are destroyed.
    ball.unsubscribe(&nodeBridge);
    scene.unsubscribe(&sceneBridge);
}

TEST_F(Bridges, ImagesAreIndependentDeepCopiesAndInvalidOnesAreDropped) {
    hl::gui::EngineObserver bridge;
    std::vector<QImage> images;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, &context,
                     [&](QString, QImage image) { images.push_back(image); });

    // Sent from the GUI thread, where slots run directly, so the empty list below is conclusive
    // without serving any events. Both a default image and one of zero width are tried.
    bridge.onImage("beauty", Image());
    std::vector<unsigned char> none;
    bridge.onImage("beauty", Image(0, 2, nullptr, nullptr));
    EXPECT_TRUE(images.empty()) << "invalid images emit nothing";

    std::vector<unsigned char> pixels(4 * 4 * 2);
    // Each byte holds its own index, so pixel (x, y) of this 4 pixel wide image starts at 4 * (4 *
    // y + x): pixel (3, 1) is bytes 28 to 31.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i);
    std::vector<float> floats(3 * 4 * 2, 0.f);
    const Image image(4, 2, reinterpret_cast<hl::math::RgbaT<unsigned char>*>(pixels.data()),
                      reinterpret_cast<hl::math::RgbT<float>*>(floats.data()));
    std::thread worker([&] {
        bridge.onImage("beauty", image);
        // Assigning the same number of bytes keeps the vector's storage, so `image` still points
        // at valid memory with new contents. The first signal is still waiting in the queue at
        // this moment, which is when a shallow copy would change.
        pixels.assign(pixels.size(), 255);  // the engine reuses its buffer
        bridge.onImage("beauty", image);
        pixels.assign(pixels.size(), 0);
    });
    worker.join();
    // Both deliveries must be there before images[0] and images[1] are read.
    ASSERT_TRUE(waitProcessing([&] { return images.size() == 2; }));
    for (const QImage& delivered : images) {
        // In this format the bytes in memory are red, green, blue, alpha, the order the colours
        // below are read in.
        EXPECT_EQ(delivered.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(delivered.size(), QSize(4, 2));
        // constBits() is used because bits() on a shared QImage would first make a copy of its
        // own, and the addresses would then differ anyway.
        EXPECT_NE(delivered.constBits(), pixels.data());
    }
    EXPECT_EQ(images[0].pixelColor(1, 0), QColor(4, 5, 6, 7));
    EXPECT_EQ(images[0].pixelColor(3, 1), QColor(28, 29, 30, 31));
    // The value at the time of the second call, neither the first contents nor the zeros written
    // afterwards.
    EXPECT_EQ(images[1].pixelColor(3, 1), QColor(255, 255, 255, 255));
    EXPECT_NE(images[0].constBits(), images[1].constBits());
}

TEST_F(Bridges, ANodeRemovedWhileItsSignalIsQueuedIsStillValidInTheSlot) {
    hl::gui::SceneObserver bridge;
    ASSERT_TRUE(scene.subscribe(&bridge));
    std::string seen;
    QObject::connect(&bridge, &hl::gui::SceneObserver::nodeRemoved, &context, [&](Node node) {
        seen = node.isNull() ? "<null>" : std::string(node.name().buf()) + ":" + node.type().buf();
    });
    // Removing the node on a worker thread makes the signal wait in the GUI thread's queue. The
    // ASSERT in the lambda only leaves the lambda; the test goes on and is marked as failed.
    std::thread worker([&] { ASSERT_TRUE(scene.removeNode(lens)); });
    worker.join();
    lens = Node();  // the test's own handle goes too
    // With the undo history and the test's handle dropped before the queue is served, the slot has
    // to rely on the handle that travels in the queued signal.
    scene.clearUndo();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(waitProcessing([&] { return !seen.empty(); }));
    // Name and type are both read inside the slot, after the removal has finished.
    EXPECT_EQ(seen, "lens:thinLens");
    scene.unsubscribe(&bridge);
}

TEST(ObserverTypes, QtKnowsTheFourHandleTypesByName) {
    // The lookup by name works at run time and finds only types already registered, so a bridge is
    // constructed first.
    hl::gui::EngineObserver bridge;
    for (const char* name : {"hl::korvel_sdk::Scene", "hl::korvel_sdk::Progress",
                             "hl::korvel_sdk::Node", "hl::korvel_sdk::Input"}) {
        const QMetaType type = QMetaType::fromName(name);
        EXPECT_TRUE(type.isValid()) << name;
        // A name registered as an alias would resolve to a type that reports another name, so
        // validity alone is not enough.
        EXPECT_STREQ(type.name(), name);
    }
}

TEST(ObserverTypes, DoEventsServesPendingEventsAndEmitsNothing) {
    hl::gui::EngineObserver bridge;
    bool served = false;
    int emitted = 0;
    QObject::connect(&bridge, &hl::gui::EngineObserver::events, [&] { ++emitted; });
    // The queued call only posts an event, so `served` stays false until someone processes the
    // queue, here doEvents().
    QMetaObject::invokeMethod(
        qApp, [&] { served = true; }, Qt::QueuedConnection);
    bridge.doEvents();
    EXPECT_TRUE(served);
    EXPECT_EQ(emitted, 0);
}

TEST(EngineBridge, ARealRenderReachesAGuiThreadSlot) {
    korvel_gui_test::TinyRender render;
    ASSERT_TRUE(render.loaded);
    hl::gui::EngineObserver bridge;
    QObject context;
    Record record;
    connectAll(bridge, &context, record);
    QImage last;
    QObject::connect(&bridge, &hl::gui::EngineObserver::image, &context,
                     [&](QString, QImage image) { last = image; });
    // Subscribed before the start, so that the first signal, starting(), is caught as well.
    ASSERT_TRUE(render.engine.subscribe(&bridge));
    ASSERT_TRUE(render.engine.start());
    const auto count = [&](const std::string& prefix) {
        // rfind() with position 0 can match only at the beginning, so "progress(beauty" counts
        // "progress(beauty,Rendering)" whatever the text after it.
        return std::count_if(record.calls.begin(), record.calls.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    // An EXPECT, so that after a timeout the engine is still stopped and the bridge unsubscribed
    // before it goes out of scope.
    EXPECT_TRUE(waitProcessing([&] { return count("stopped(") > 0 && count("image(") > 0; }));
    render.engine.stop(true, false);
    render.engine.unsubscribe(&bridge);
    // Runs the slots of signals that were queued before the engine stopped, so they are counted
    // below.
    QCoreApplication::processEvents();
    // Only presence is asked for, since the number of progress and image signals depends on how
    // the render goes.
    for (const char* signal :
         {"starting(", "started(beauty", "progress(beauty", "image(beauty", "stopped("})
        EXPECT_GT(count(signal), 0) << signal;
    EXPECT_TRUE(record.allOnGuiThread);
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(last.size(), QSize(32, 32));
}

}  // namespace
