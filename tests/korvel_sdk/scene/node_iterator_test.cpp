/*
 * Checks which nodes a NodeIterator hands out and in what order: as given, with dependencies
 * first, or filtered by category. Each test builds a small graph, makes iterators over hand-picked
 * nodes and mostly turns the walk into one string, so a single comparison covers both content and
 * order. The walk itself, with its wrap back to the start, is tested by calling next() directly.
 */
#include "korvel_sdk/impl/node_iterator.h"

#include "graph_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::NodeIterator;
using NodeVec = hl::ds::Vector<Node*>;

// Uses up the iterator: the final decRef drops the caller's reference, so a freshly made one can
// be passed in and must not be touched afterwards.
std::string names(NodeIterator* it) {
    std::string s;
    for (auto* n = it->first(); n; n = it->next()) s += std::string(n->name().buf()) + " ";
    it->decRef();
    return s;
}

TEST(NodeIterators, DependencyOrderAndCycles) {
    Graph g;
    Node* mat = g.add("mat", "material");
    Node* tex = g.add("tex", "texture");
    Node* uv = g.add("uv", "texform");
    // mat reads tex through a connection, tex reads uv through a Node value, uv reads itself.
    ASSERT_TRUE(
        makeInput(mat, "color", AttrType::Rgba)->connect(makeOutput(tex, "out", AttrType::Rgba)));
    ASSERT_TRUE(makeInput(tex, "xf", AttrType::Node)->setNode(uv));
    makeInput(uv, "self", AttrType::Node)->setNode(nullptr);

    EXPECT_EQ(names(new NodeIterator(NodeVec{mat, tex, uv}, true, false)), "uv tex mat ");
    // The last flag pulls in nodes that were not listed: mat alone grows to uv, tex and mat.
    // Without it, on the next line, only the listed node comes out.
    EXPECT_EQ(names(new NodeIterator(NodeVec{mat}, true, true)), "uv tex mat ");
    EXPECT_EQ(names(new NodeIterator(NodeVec{mat}, true, false)), "mat ");
    EXPECT_EQ(names(new NodeIterator(NodeVec{mat, tex, uv}, false, false)), "mat tex uv ");

    // A loop through a Node value made by assign (the setters refuse it) falls back.
    hl::korvel_sdk::impl::Value back(AttrType::Node);
    back.w[0] = reinterpret_cast<uint64_t>(mat);
    // The pointer was written into the value by hand, which counts nothing, so the reference the
    // value holds has to be added here.
    mat->incRef();
    Input* loop = makeInput(uv, "loop", AttrType::Node);
    ASSERT_TRUE(loop->assign(back));
    LogCapture log;
    const std::string order = names(new NodeIterator(NodeVec{tex, mat, uv}, true, false));
    const std::string text = log.text();
    // With the loop uv, mat, tex, uv no order can satisfy everyone, so the nodes come out exactly
    // as they were given, and the warning appears once.
    EXPECT_EQ(order, "tex mat uv ");
    EXPECT_EQ(countOf(text, "Dependency cycle detected, failure to link nodes may occur."), 1);
    // Opens the loop again, so the nodes no longer refer to each other in a circle when the graph
    // is torn down.
    loop->setNode(nullptr);
}

TEST(NodeIterators, CategoriesAndWalking) {
    Graph g;
    Node* sun = g.add("sun", "light");
    Node* lamp = g.add("lamp", "light");
    Node* both = g.add("noise", "texture");
    both->setBases(hl::StringVector{hl::String("maths")});
    NodeVec all{sun, lamp, both};
    // Category lists are sorted by name: sun was given first, yet lamp comes out first.
    EXPECT_EQ(names(new NodeIterator(all, hl::String("light"), false)), "lamp sun ");
    EXPECT_EQ(names(new NodeIterator(all, hl::String("texture"), false)), "noise ");
    // A base does not count as a category of its own here: noise has maths among its bases but is
    // listed under texture only.
    EXPECT_EQ(names(new NodeIterator(all, hl::String("maths"), false)), "");
    EXPECT_EQ(names(new NodeIterator(all, hl::String("nonsense"), false)), "");

    auto* empty = new NodeIterator(NodeVec{}, false, false);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->next(), nullptr);
    EXPECT_EQ(empty->first(), nullptr);
    empty->decRef();

    auto* it = new NodeIterator(NodeVec{sun, lamp}, false, false);
    EXPECT_TRUE(it->contains(lamp));
    EXPECT_FALSE(it->contains(both));
    EXPECT_EQ(it->next(), sun);  // a fresh iterator's next is the first
    EXPECT_EQ(it->next(), lamp);
    EXPECT_EQ(it->next(), nullptr);
    EXPECT_EQ(it->next(), sun);  // and starts again
    it->decRef();
}

}  // namespace
}  // namespace korvel_test
