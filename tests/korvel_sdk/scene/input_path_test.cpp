/*
 * Tests how input paths such as "steps[0].xform" are split into elements and then resolved on a
 * node or a scene. The first test looks at the parser alone, through a text form of each element;
 * the fixture tests resolve paths against real nodes. Resolving is not a pure lookup, since some
 * indices append an array element, so the tests watch the element count as well as the returned
 * pointer.
 */
#include "graph_defs.h"

namespace korvel_test {
namespace {

using gimpl::InputPath;

struct ParseCase {
    const char* text;
    // Kinds: 1 is the first of several, 2 the last, 3 one in between, and 4 one in between that an
    // index follows. Index: -1 means none, -2 append (from "*" or a negative number), -3 invalid.
    // So "a[12]" gives a/1/-1 and [12]/2/12.
    const char* expected;  // name/kind/index per element
    bool logs;
};

std::string describe(const InputPath& p) {
    std::string s;
    for (uint64_t k = 0; k < p.count(); ++k) {
        s += std::string(p[k].name.buf()) + "/" + std::to_string(p[k].kind) + "/" +
             std::to_string(p[k].index) + " ";
    }
    return s;
}

TEST(InputPathParse, Table) {
    const ParseCase cases[] = {
        {"", "", false},
        {"a", "a/2/-1 ", false},
        {"a.b.c", "a/1/-1 b/3/-1 c/2/-1 ", false},
        {"xform.steps[0].xform", "xform/1/-1 steps/4/-1 [0]/3/0 xform/2/-1 ", false},
        {"a[12]", "a/1/-1 [12]/2/12 ", false},
        {"a[*]", "a/1/-1 [*]/2/-2 ", false},
        {"a[-1].b", "a/1/-1 [-1]/3/-2 b/2/-1 ", false},  // not taken for a name element
        {"a[-3]", "a/1/-1 [-3]/2/-2 ", false},           // nor for an invalid index
        {"a[x].b", "a/1/-1 [x]/3/-3 b/2/-1 ", true},
        {"a.", "a/1/-1 ", false},
        {"a..b", "a/1/-1 .b/2/-1 ", false},
        {"a[1][2]", "a/1/-1 [1]/2/1 ][2]/2/-3 ", true},
        {"[0]", "/2/-3 ", true},
    };
    for (const ParseCase& c : cases) {
        LogCapture log;
        const InputPath p{hl::String(c.text)};
        EXPECT_EQ(describe(p), c.expected) << c.text;
        const std::string text = log.text();
        EXPECT_EQ(
            text.find(std::string("Invalid element index in path: ") + c.text) != std::string::npos,
            c.logs)
            << c.text;
        // An empty path has no last element, and its unsigned count() - 1 would wrap. isLast()
        // goes by position and not by kind: "a." has one element of kind 1, yet that element is
        // last.
        if (p.count()) {
            EXPECT_TRUE(p.isLast(p.count() - 1));
        }
    }
}

TEST_F(GraphScene, ResolvesMembersElementsAndTypePrefixes) {
    ASSERT_TRUE(defined);
    gimpl::Node* x = make("xform", "group");
    addStep(x, 0, Mat4::identity());
    gimpl::Input* m = member(element(in(x, "steps"), 0), "xform");
    // The leading element may be the node's name, its type or a base type, or be left out. The
    // scene's own lookup further down needs it, as it has to find the node first.
    EXPECT_EQ(x->parseInputPath(str("group.steps[0].xform")), m);
    EXPECT_EQ(x->parseInputPath(str("steps[0].xform")), m);
    EXPECT_EQ(x->parseInputPath(str("xform.steps[0].xform")), m);  // by type
    EXPECT_EQ(x->parseInputPath(str("GROUP.Steps[0].Xform")), m);  // case ignored
    EXPECT_EQ(x->parseInputPath(str("steps[0].nothing")), nullptr);
    EXPECT_EQ(x->parseInputPath(str("")), nullptr);
    EXPECT_EQ(scene->parseInputPath(str("group.steps[0].xform")), m);
    EXPECT_EQ(scene->parseInputPath(str("nobody.steps[0].xform")), nullptr);
    EXPECT_EQ(scene->parseInputPath(str("")), nullptr);

    gimpl::Node* inst = make("instancer", "inst");
    ASSERT_NE(in(inst, "children"), nullptr);
    EXPECT_EQ(inst->parseInputPath(str("xform.children")), in(inst, "children"));  // base type

    EXPECT_EQ(x->findInput(str("steps[0].xform")), m);
    EXPECT_EQ(x->findInput(str("group.STEPS[0].xform")), m);
    EXPECT_EQ(x->findInput(str("steps[1]")), nullptr);
}

TEST_F(GraphScene, ResolvingAnIndexAppendsAtMostOneElement) {
    ASSERT_TRUE(defined);
    gimpl::Node* x = make("xform", "group");
    gimpl::Input* steps = in(x, "steps");
    addStep(x, 0, Mat4::identity());
    addStep(x, 1, Mat4::identity());
    // The index equal to the count, "*" and a negative index each append one element; a
    // further index or an invalid one fails, so a file cannot grow an array to an index it names.
    gimpl::Input* third = x->parseInputPath(str("steps[2]"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(steps->inputCount(), 3u);
    EXPECT_EQ(third, element(steps, 2));
    EXPECT_EQ(x->parseInputPath(str("steps[1]")), element(steps, 1));
    EXPECT_EQ(x->parseInputPath(str("steps[5]")), nullptr);
    EXPECT_EQ(x->parseInputPath(str("steps[4000000000]")), nullptr);
    EXPECT_EQ(steps->inputCount(), 3u);
    // Counting starts at 3, so round k leaves 4 + k elements and the new one sits at 3 + k. The
    // size of a negative index does not matter: "steps[-70]" adds one element like the others. In
    // round 2 the path goes on, so the result is the member and not the element.
    const char* appending[] = {"steps[*]", "steps[-1]", "steps[-3].xform", "steps[-70]"};
    for (uint64_t k = 0; k < 4; ++k) {
        gimpl::Input* got = x->parseInputPath(str(appending[k]));
        ASSERT_NE(got, nullptr) << appending[k];
        EXPECT_EQ(steps->inputCount(), 4 + k) << appending[k];
        gimpl::Input* last = element(steps, 3 + k);
        EXPECT_EQ(got, k == 2 ? member(last, "xform") : last) << appending[k];
    }
    {
        // An invalid index logs an error, which is captured here to keep the test output quiet.
        LogCapture log;
        EXPECT_EQ(x->parseInputPath(str("steps[q]")), nullptr);
    }
    EXPECT_EQ(x->parseInputPath(str("visibility[0]")), nullptr);  // not an array
    EXPECT_EQ(x->parseInputPath(str("visibility[*]")), nullptr);
    // Still 3 + 4: neither the invalid index nor indexing a string input added anything.
    EXPECT_EQ(steps->inputCount(), 7u);
}

// Output names must match exactly, whereas input paths ignore case, as "GROUP.Steps[0].Xform" does
// above. The node name in front is optional here too.
TEST_F(GraphScene, FindOutputIsCaseSensitive) {
    ASSERT_TRUE(defined);
    gimpl::Node* t = make("texture", "tex");
    auto* out = static_cast<gimpl::Output*>(t->createOutput(str("outColor"), AttrType::Rgba));
    EXPECT_EQ(t->findOutput(str("outColor")), out);
    EXPECT_EQ(t->findOutput(str("tex.outColor")), out);
    EXPECT_EQ(t->findOutput(str("outcolor")), nullptr);
}

}  // namespace
}  // namespace korvel_test
