#include <random>
#include <vector>

#include "graph_defs.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node_observer.h"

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

// A child added after the last one was unparented or removed takes the empty last element, so
// rounds of adding and removing keep the list as long as it was; an empty element in the
// middle stays, and the new child still comes last. Short lists and indexed long ones alike.
TEST_F(GraphScene, ParentingTakesAnEmptyLastElement) {
    ASSERT_TRUE(defined);
    for (const int kept : {1, 40}) {
        gimpl::Node* w = make("xform", ("world" + std::to_string(kept)).c_str());
        std::vector<gimpl::Node*> nodes;
        for (int i = 0; i < kept; ++i) {
            const std::string name = "m" + std::to_string(kept) + "_" + std::to_string(i);
            nodes.push_back(make("mesh", name.c_str()));
            ASSERT_TRUE(nodes.back()->parentTo(w));
        }
        gimpl::Input* kids = in(w, "children");
        for (int round = 0; round < 50; ++round) {
            gimpl::Node* extra = make("mesh", "");
            ASSERT_TRUE(extra->parentTo(w));
            ASSERT_EQ(extra->indexIn(w), kept) << kept << " round " << round;
            if (round % 2) {
                ASSERT_TRUE(extra->unparentFrom(w));
            } else {
                ASSERT_TRUE(scene->removeNode(extra));
            }
            ASSERT_EQ(kids->inputCount(), uint64_t(kept) + 1) << kept << " round " << round;
        }
        for (int i = 0; i < kept; ++i) EXPECT_EQ(nodes[i]->indexIn(w), i) << kept;
        // An empty element before the last child is left as it is.
        ASSERT_TRUE(nodes[0]->unparentFrom(w));
        gimpl::Node* late = make("mesh", "");
        ASSERT_TRUE(late->parentTo(w));
        EXPECT_EQ(late->indexIn(w), kept) << kept;
        EXPECT_EQ(nodes[0]->indexIn(w), -1) << kept;
        ASSERT_TRUE(nodes[0]->parentTo(w));
        EXPECT_EQ(nodes[0]->indexIn(w), kept + 1) << kept;
        EXPECT_EQ(kids->inputCount(), uint64_t(kept) + 2) << kept;
    }
}

// Where node first sits in parent's children, read element by element.
int64_t firstPlace(gimpl::Node* parent, const gimpl::Node* node) {
    gimpl::Input* kids = GraphScene::in(parent, "children");
    for (uint64_t k = 0; k < kids->inputCount(); ++k) {
        if (GraphScene::element(kids, k)->value()->node() == node) return int64_t(k);
    }
    return -1;
}

// Parenting, unparenting, elements set or removed directly (as files, scripts and undo do),
// against the children as they stand: every answer matches, on lists long enough to be indexed.
TEST_F(GraphScene, ParentingAgreesWithTheChildrenThroughEveryKindOfEdit) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    std::vector<gimpl::Node*> nodes;
    for (int i = 0; i < 60; ++i) nodes.push_back(make("mesh", ("m" + std::to_string(i)).c_str()));
    scene->enableUndo();  // after the nodes: undo takes back edits of the children only
    gimpl::Input* kids = in(w, "children");
    std::mt19937 random(7);
    auto pick = [&](uint64_t n) { return uint64_t(random() % n); };
    LogCapture quiet;
    for (int step = 0; step < 3000; ++step) {
        gimpl::Node* n = nodes[pick(nodes.size())];
        const bool present = firstPlace(w, n) >= 0;
        const uint64_t op = pick(100);
        if (op < 40) {
            ASSERT_EQ(n->parentTo(w), !present) << "step " << step;
        } else if (op < 55) {
            ASSERT_EQ(n->unparentFrom(w), present) << "step " << step;
        } else if (op < 63 && kids->inputCount() > 0) {
            element(kids, pick(kids->inputCount()))->setNode(pick(4) == 0 ? nullptr : n);
        } else if (op < 70 && kids->inputCount() > 0) {
            // Stored as a file reader stores it, without the setter.
            Value v(AttrType::Node);
            n->incRef();
            v.w[0] = reinterpret_cast<uint64_t>(static_cast<hl::korvel_sdk::interfaces::INode*>(n));
            element(kids, pick(kids->inputCount()))->assign(v);
        } else if (op < 78) {
            hangRaw(n, w);  // may hold a node twice
        } else if (op < 90 && kids->inputCount() > 0) {
            kids->removeInput(pick(kids->inputCount()));
        } else if (op < 99) {
            scene->undo(1 + pick(3));
        } else {
            kids->clearInputs();
        }
        for (gimpl::Node* m : nodes) ASSERT_EQ(m->indexIn(w), firstPlace(w, m)) << "step " << step;
    }
}

// An observer that puts another node in the parent's first child's place while parentTo
// notifies.
struct ReplacesFirstChild : hl::korvel_sdk::NodeObserver {
    gimpl::Node* parent = nullptr;
    gimpl::Node* extra = nullptr;
    void onInputChanged(hl::korvel_sdk::Input) override {
        if (!extra) return;
        gimpl::Node* n = extra;
        extra = nullptr;
        GraphScene::element(GraphScene::in(parent, "children"), 0)->setNode(n);
    }
};

TEST_F(GraphScene, AChildAnObserverPutsInPlaceDuringParentingIsFound) {
    ASSERT_TRUE(defined);
    gimpl::Node* w = make("xform", "world");
    std::vector<gimpl::Node*> nodes;
    for (int i = 0; i < 40; ++i) nodes.push_back(make("mesh", ("m" + std::to_string(i)).c_str()));
    for (gimpl::Node* n : nodes) ASSERT_TRUE(n->parentTo(w));
    gimpl::Node* late = make("mesh", "late");
    gimpl::Node* extra = make("mesh", "extra");
    ReplacesFirstChild observer;
    observer.parent = w;
    observer.extra = extra;
    ASSERT_TRUE(w->subscribe(&observer));
    EXPECT_TRUE(late->parentTo(w));
    w->unsubscribe(&observer);
    EXPECT_EQ(extra->indexIn(w), 0);
    EXPECT_FALSE(extra->parentTo(w));  // already there: not added twice
    EXPECT_EQ(nodes[0]->indexIn(w), -1);
    EXPECT_TRUE(nodes[0]->parentTo(w));
    EXPECT_EQ(late->indexIn(w), 40);
    EXPECT_EQ(in(w, "children")->inputCount(), 42u);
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

// An import as one undo group: a model with its children hung under the world. The children
// are hung either through the setters (recorded) or as a reader stores them (not recorded).
TEST_F(GraphScene, UndoAndRedoOfAnAddedGroupRestoreItExactly) {
    ASSERT_TRUE(defined);
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "recorded children" : "children stored by a reader");
        scene->clearUndo();
        scene->disableUndo();
        scene->clearNodes(false, hl::StringVector());
        gimpl::Node* world = make("xform", "world");
        hang(make("mesh", "old"), world);
        scene->enableUndo();
        scene->pushUndoGroup();
        gimpl::Node* model = make("xform", "model");
        gimpl::Node* inner = make("xform", "inner");
        for (const char* name : {"c", "a", "b"}) {
            gimpl::Node* m = make("mesh", name);
            recorded ? hang(m, model) : hangRaw(m, model);
        }
        recorded ? hang(make("mesh", "d"), inner) : hangRaw(make("mesh", "d"), inner);
        recorded ? hang(inner, model) : hangRaw(inner, model);
        ASSERT_TRUE(model->parentTo(world));
        scene->popUndoGroup(str("Restore Import"), str("Undo Import"));
        const std::string imported = names(world->children(-1));
        ASSERT_EQ(imported, "old model c a b inner d ");

        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(scene->undo(1));
            // No empty element is left where the model hung.
            EXPECT_EQ(in(world, "children")->inputCount(), 1u);
            EXPECT_EQ(names(world->children(-1)), "old ");
            ASSERT_TRUE(scene->redo(1));
            EXPECT_EQ(names(world->children(-1)), imported);
            EXPECT_EQ(in(model, "children")->inputCount(), 4u);
            EXPECT_EQ(scene->nodes(str("")).size(), 8u);
        }
    }
}

}  // namespace
}  // namespace korvel_test
