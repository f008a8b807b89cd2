#include <atomic>
#include <chrono>
#include <thread>

#include "scene_fixture.h"

namespace korvel_test {
namespace {

using SceneStress = SceneTest;

// Eight threads edit and read one scene at once; run it under ThreadSanitizer
// (-DKORVEL_SANITIZE=thread) to check the node table, observers and undo store for races.
TEST_F(SceneStress, EightThreadsEditAndRead) {
    RecordingObserver watcher;
    scene->subscribe(&watcher);
    scene->enableUndo();
    scene->setUndoLimit(64);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> created{0};
    // Every thread goes round at least this often, however slowly the machine schedules it, so
    // the threads overlap and the checks below never depend on the load.
    constexpr uint64_t kMinRounds = 60;
    std::atomic<int> threadsAtMinimum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const hl::String type(t % 2 ? "pbr" : "mesh");
            uint64_t round = 0;
            while (!stop.load()) {
                if (++round == kMinRounds) ++threadsAtMinimum;
                switch ((t + round) % 6) {
                    case 0:
                    case 1:
                        if (scene->createNode(type, hl::String(), hl::String())) ++created;
                        break;
                    case 2: {
                        NodeList list = scene->nodes(type);
                        if (!list.empty()) scene->removeNode(list.front()->name());
                        break;
                    }
                    case 3:
                        (void)scene->nodeNames(hl::String());
                        (void)scene->nodeCount();
                        (void)scene->findNodeImpl(hl::String("pbr"));
                        break;
                    case 4:
                        if (t == 0) scene->undo(1);
                        else if (t == 1) scene->redo(1);
                        else (void)scene->undoList();
                        break;
                    default: {
                        RecordingObserver local;
                        scene->subscribe(&local);
                        scene->pushEventGroup();
                        scene->popEventGroup();
                        scene->unsubscribe(&local);
                        break;
                    }
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    while (threadsAtMinimum.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    for (auto& th : threads) th.join();
    scene->unsubscribe(&watcher);

    EXPECT_GT(created.load(), 0u);
    EXPECT_LE(scene->undoList().size(), 64u);
    // The table stayed consistent: every listed name finds its node, each name once.
    const hl::StringVector names = scene->nodeNames(hl::String());
    EXPECT_EQ(names.size(), scene->nodeCount());
    for (uint64_t k = 0; k < names.size(); ++k) {
        Node* n = scene->findNodeImpl(names[k]);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->name(), names[k]);
    }
}

// Reads the node table in every callback, as the engine's scene observer does.
class TableReader : public SceneObserver {
public:
    explicit TableReader(Scene* scene) : m_scene(scene) {}
    void onNodeAdded(NodeHandle) override { read(); }
    void onNodeRemoved(NodeHandle) override { read(); }
    void onInputChanged(InputHandle) override { read(); }
    void onBeginEventGroup() override { read(); }
    void onEndEventGroup() override { read(); }
    void onBeginUndoGroup() override { read(); }
    void onEndUndoGroup() override { read(); }
    std::atomic<uint64_t> reads{0};

private:
    void read() {
        (void)m_scene->nodes(hl::String());
        ++reads;
    }
    Scene* m_scene;
};

// One thread edits the node table while another opens and closes groups, whose callbacks read
// the table. Notifications must never take the locks in the opposite order to the edits: a
// fault here hangs, and the test's time limit ends it.
TEST_F(SceneStress, GroupCallbacksReadingTheTableNeverBlockEdits) {
    TableReader reader(scene);
    scene->subscribe(&reader);
    scene->enableUndo();
    scene->setUndoLimit(16);
    constexpr int kRounds = 1000;
    std::thread editor([&] {
        for (int k = 0; k < kRounds; ++k) {
            Node* n = scene->createNode(hl::String("pbr"), hl::String(), hl::String());
            if (n) scene->removeNode(n);
        }
    });
    std::thread grouper([&] {
        for (int k = 0; k < kRounds; ++k) {
            scene->pushUndoGroup();
            scene->pushEventGroup();
            scene->popEventGroup();
            scene->popUndoGroup(hl::String("do"), hl::String("undo"));
        }
    });
    editor.join();
    grouper.join();
    scene->unsubscribe(&reader);
    EXPECT_GE(reader.reads.load(), uint64_t(2 * kRounds));
    EXPECT_EQ(scene->nodeCount(), 0u);
}

}  // namespace
}  // namespace korvel_test
