// The cached scene hash and the dirty verdict.
#include "graph_defs.h"

namespace korvel_test {
namespace {

using SceneHash = GraphScene;

/// A camera under the settings and a mesh under the world, with a radius the test changes.
struct Staged {
    gimpl::Node* world;
    gimpl::Node* mesh;
    gimpl::Input* radius;
};

Staged stage(GraphScene& t, gimpl::Scene* scene) {
    gimpl::Node* settings = scene->settings(true);
    gimpl::Node* cam = t.make("camera", "cam");
    GraphScene::in(settings, "camera")->setNode(cam);
    gimpl::Node* world = scene->world(true);
    gimpl::Node* mesh = t.make("mesh", "ball");
    GraphScene::hang(mesh, world);
    auto* radius =
        static_cast<gimpl::Input*>(mesh->createInput(hl::String("radius"), AttrType::Real));
    radius->setReal(1);
    return {world, mesh, radius};
}

TEST_F(SceneHash, CachedUntilAChangeOrAnotherList) {
    ASSERT_TRUE(defined);
    EXPECT_EQ(scene->hash(hl::StringVector()), 0u);  // no state, no settings
    Staged s = stage(*this, scene);
    const uint64_t h = scene->hash(hl::StringVector());
    EXPECT_NE(h, 0u);

    // Written behind the scene's back: the cached value stands, no node is visited.
    s.radius->value()->d[0] = 2;
    EXPECT_EQ(scene->hash(hl::StringVector()), h);
    // Another list recomputes and sees the new radius; so does going back to the empty list.
    hl::StringVector other;
    other.push_back(hl::String("unrelated"));
    const uint64_t h2 = scene->hash(other);
    EXPECT_NE(h2, h);
    EXPECT_EQ(scene->hash(hl::StringVector()), h2);
    // Marking the scene dirty drops the cache.
    s.radius->value()->d[0] = 1;
    EXPECT_EQ(scene->hash(hl::StringVector()), h2);
    scene->setDirty();
    EXPECT_EQ(scene->hash(hl::StringVector()), h);
    // An ordinary edit marks the scene dirty on its own.
    s.radius->setReal(2);
    EXPECT_EQ(scene->hash(hl::StringVector()), h2);
    EXPECT_EQ(scene->renderHash(hl::StringVector()), h2);

    // Excluded names leave the hash alone; a connection into the scene changes it.
    hl::StringVector without;
    without.push_back(hl::String("radius"));
    const uint64_t noRadius = scene->hash(without);
    s.radius->setReal(3);
    EXPECT_EQ(scene->hash(without), noRadius);

    // An input's hash takes in what feeds it.
    gimpl::Node* tex = make("texture", "tex");
    auto* out = static_cast<gimpl::Output*>(tex->createOutput(hl::String("out"), AttrType::Real));
    auto* rough =
        static_cast<gimpl::Input*>(s.mesh->createInput(hl::String("roughness"), AttrType::Real));
    const uint64_t unconnected = rough->hash(hl::StringVector());
    ASSERT_TRUE(rough->connect(out));
    EXPECT_NE(rough->hash(hl::StringVector()), unconnected);
}

TEST_F(SceneHash, CompletesTheCallersListOnce) {
    ASSERT_TRUE(defined);
    stage(*this, scene);
    hl::StringVector list;
    list.push_back(hl::String("Bloom"));
    const uint64_t first = scene->hash(list);
    EXPECT_EQ(list.size(), 16u);  // bloom is there already, whatever its case
    EXPECT_TRUE(list.contains(hl::String("settings"), false));
    EXPECT_TRUE(list.contains(hl::String("filters"), false));
    // The completed list hashes otherwise: one recomputation, with the same result.
    EXPECT_EQ(scene->hash(list), first);
    EXPECT_EQ(list.size(), 16u);
}

TEST_F(SceneHash, DirtyVerdictIsCachedUntilTheNextChange) {
    ASSERT_TRUE(defined);
    EXPECT_FALSE(scene->isDirty());  // no state: nothing to be dirty
    Staged s = stage(*this, scene);
    EXPECT_TRUE(scene->isDirty());  // new nodes are dirty

    for (const auto& n : scene->nodes(hl::StringVector()))
        const_cast<gimpl::Node*>(n.impl())->setDirty(false);
    scene->setDirty();
    EXPECT_FALSE(scene->isDirty());
    EXPECT_TRUE(scene->dirtyStateValid());
    EXPECT_FALSE(scene->isDirty());

    s.radius->setReal(5);
    EXPECT_FALSE(scene->dirtyStateValid());
    EXPECT_TRUE(scene->isDirty());
    // The deep question reached the world through its child and marked it.
    EXPECT_TRUE(s.world->dirty(false));
}

TEST_F(SceneHash, NodeCyclesFromAFileTerminate) {
    ASSERT_TRUE(defined);
    Staged s = stage(*this, scene);
    gimpl::Node* a = make("xform", "a");
    gimpl::Node* b = make("xform", "b");
    hangRaw(a, s.world);
    hangRaw(b, a);
    hangRaw(a, b);  // as a broken scene file may hold it
    LogCapture log;
    const uint64_t h = scene->hash(hl::StringVector());
    scene->setDirty();
    EXPECT_EQ(scene->hash(hl::StringVector()), h);
}

}  // namespace
}  // namespace korvel_test
