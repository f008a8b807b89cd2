#include "graph_defs.h"

namespace korvel_test {
namespace {

std::string names(const hl::ds::Vector<gimpl::Node*>& nodes) {
    std::string s;
    for (gimpl::Node* n : nodes) s += std::string(n->name().buf()) + " ";
    return s;
}

TEST_F(GraphScene, ChildrenDepthWalk) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* a = make("xform", "a");
    gimpl::Node* b = make("xform", "b");
    gimpl::Node* m = make("mesh", "m");
    gimpl::Node* n = make("mesh", "n");
    hang(a, w);
    hang(n, w);
    hang(b, a);
    hang(m, b);
    hang(n, b);  // already collected: not repeated
    EXPECT_EQ(names(w->children(0)), "a n ");
    EXPECT_EQ(names(w->children(1)), "a b n ");
    EXPECT_EQ(names(w->children(-1)), "a b m n ");
    EXPECT_EQ(names(m->children(-1)), "");  // not an xform
}

TEST_F(GraphScene, CyclicHierarchyTerminates) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* a = make("xform", "a");
    gimpl::Node* b = make("xform", "b");
    gimpl::Node* m = make("mesh", "m");
    hang(a, w);
    hang(b, a);
    hangRaw(a, b);  // cycles, as a broken scene file may hold them
    hangRaw(w, b);
    hang(m, b);
    EXPECT_EQ(names(w->children(-1)), "a b world m ");
    gimpl::PathIterator* it = w->paths(str("mesh"), false);
    ASSERT_EQ(it->count(), 1u);
    EXPECT_STREQ(it->first()->path().buf(), "world|a|b|m");
    it->decRef();
    it = w->paths(str(""), false);
    EXPECT_EQ(it->count(), 5u);  // a, a|b, a|b|a, a|b|world, a|b|m: the walk ends at repeats
    it->decRef();
    auto* first = w->firstPathTo(m, false);
    ASSERT_NE(first, nullptr);
    first->decRef();
}

TEST_F(GraphScene, ParentingCodes) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    gimpl::Node* m = make("mesh", "m");
    gimpl::Node* t = make("texture", "t");
    EXPECT_EQ(m->indexIn(nullptr), -5);
    EXPECT_EQ(w->indexIn(w), -6);
    EXPECT_EQ(m->indexIn(t), -4);
    t->createInput(str("children"), AttrType::Real);
    EXPECT_EQ(m->indexIn(t), -3);
    gimpl::Node* u = make("texture", "u");
    u->createArray(str("children"), AttrType::Real);
    EXPECT_EQ(m->indexIn(u), -2);
    EXPECT_EQ(m->indexIn(w), -1);
    EXPECT_TRUE(m->parentTo(w));
    EXPECT_EQ(m->indexIn(w), 0);
    EXPECT_FALSE(m->parentTo(w));  // already a child: nothing added
    EXPECT_EQ(in(w, "children")->inputCount(), 1u);
    EXPECT_FALSE(m->parentTo(t));
    EXPECT_TRUE(m->unparentFrom(w));
    EXPECT_EQ(in(w, "children")->inputCount(), 1u);  // the element stays, empty
    EXPECT_EQ(m->indexIn(w), -1);
    EXPECT_FALSE(m->unparentFrom(w));
}

TEST_F(GraphScene, PathNodes) {
    ASSERT_TRUE(defined);
    gimpl::Node* p = make("inputImagePath", "img");
    gimpl::Node* t = make("texture", "t");
    EXPECT_TRUE(p->isPath());
    EXPECT_FALSE(t->isPath());
    {
        LogCapture log;
        EXPECT_TRUE(t->asPath().isEmpty());
        EXPECT_NE(log.text().find("Cannot read node 't' as a path."), std::string::npos);
    }
    EXPECT_TRUE(p->asPath().isEmpty());  // no file
    EXPECT_TRUE(p->setPath(str("/data/maps/wood.jpg")));
    hl::String dir, file, ext;
    in(p, "dir")->asString(dir, false, nullptr);
    in(p, "file")->asString(file, false, nullptr);
    in(p, "ext")->asString(ext, false, nullptr);
    EXPECT_STREQ(dir.buf(), "/data/maps");
    EXPECT_STREQ(file.buf(), "wood");
    EXPECT_STREQ(ext.buf(), ".jpg");
    EXPECT_STREQ(p->asPath().buf(), "/data/maps/wood.jpg");
    EXPECT_TRUE(p->setPath(str("/data/maps"), str("stone"), str("png")));  // dot added
    EXPECT_STREQ(p->asPath().buf(), "/data/maps/stone.png");

    scene->enableUndo();
    const uint64_t before = scene->undoList().size();
    EXPECT_TRUE(p->setPath(str("/data/maps"), str("stone"), str(".png")));  // unchanged
    EXPECT_EQ(scene->undoList().size(), before);
    EXPECT_TRUE(p->setPath(str("/data/maps/brick.png")));
    ASSERT_EQ(scene->undoList().size(), before + 1);
    EXPECT_FALSE(t->setPath(str("/x/y.png")));
}

// Real path nodes are of types derived from the abstract "path": the path rules go by base type.
TEST_F(GraphScene, PathNodesShowTheirFileAndHashWithoutTheFolder) {
    ASSERT_TRUE(defined);
    gimpl::Node* p = make("inputImagePath", "img");
    EXPECT_STREQ(p->displayName().buf(), "img");  // no file yet
    ASSERT_TRUE(p->setPath(str("/a/b"), str("c"), str("png")));
    EXPECT_STREQ(p->displayName().buf(), "c.png");
    const uint64_t h = p->hash(hl::StringVector());
    ASSERT_TRUE(p->setPath(str("/elsewhere"), str("c"), str(".png")));
    EXPECT_EQ(p->hash(hl::StringVector()), h);
    ASSERT_TRUE(p->setPath(str("/elsewhere"), str("d"), str(".png")));
    EXPECT_NE(p->hash(hl::StringVector()), h);
}

}  // namespace
}  // namespace korvel_test
