#include <algorithm>
#include <string>
#include <vector>

#include "knd_test_util.h"

namespace korvel_test {
namespace {

std::string join(const hl::StringVector& v) { return v.join(hl::String(",")).buf(); }

TEST(KndResolve, BasesComeFirstAndAncestorsAreOrdered) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {"abstract": true},
        "d": {"bases": ["a", "b"]}, "a": {"bases": ["c"], "abstract": true}, "b": {}, "c": {}})"));
    hl::StringVector types = scene->nodeTypes();
    // Every base is defined before the types that derive from it.
    auto at = [&](const char* t) { return types.find(hl::String(t), false); };
    EXPECT_LT(at("c"), at("a"));
    EXPECT_LT(at("a"), at("d"));
    EXPECT_LT(at("b"), at("d"));
    impl::Node* d = scene->findDef(hl::String("d"));
    EXPECT_EQ(join(d->bases()), "node,b,c,a");
    EXPECT_TRUE(scene->findDef(hl::String("a"))->isAbstract());
    EXPECT_FALSE(d->isAbstract());
    EXPECT_TRUE(scene->findDef(hl::String("node"))->isAbstract());
}

TEST(KndResolve, CycleDefinesNothing) {
    SceneHolder scene;
    EXPECT_FALSE(
        parseDoc(scene.scene, R"({"node": {}, "a": {"bases": ["b"]}, "b": {"bases": ["a"]}})"));
    EXPECT_EQ(scene->nodeTypes().size(), 0u);
}

TEST(KndResolve, OwnObjectWinsThenTheFirstNamedBase) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {},
        "a": {"inputs": {"x": {"type": "real", "value": 1}, "y": {"type": "real", "value": 1}}},
        "b": {"inputs": {"x": {"type": "real", "value": 2}, "y": {"type": "real", "value": 2},
                         "z": {"type": "real", "value": 2}}},
        "c": {"bases": ["a", "b"], "inputs": {"x": {"type": "real", "value": 3}}}})"));
    auto value = [&](const char* type, const char* name) {
        double v = -1;
        defInput(scene.scene, type, name)->asReal(v, false, nullptr);
        return v;
    };
    EXPECT_EQ(value("c", "x"), 3);
    EXPECT_EQ(value("c", "y"), 1);  // "a" is named first and wins over "b"
    EXPECT_EQ(value("c", "z"), 2);
    EXPECT_EQ(value("a", "x"), 1);  // the base keeps its own value
    // A definition's label starts as its title-cased type.
    EXPECT_STREQ(scene->findDef(hl::String("node"))->labels.lookup(hl::String("en")).buf(), "Node");
}

TEST(KndResolve, AncestorsOfAnotherDocumentLendTheirInputs) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {"inputs": {"_libID": {"type": "string"}}},
        "a": {"inputs": {"x": {"type": "real", "value": 4}}}})"));
    ASSERT_TRUE(
        parseDoc(scene.scene, R"({"b": {"bases": ["a"], "inputs": {"y": {"type": "int"}}}})"));
    impl::Node* b = scene->findDef(hl::String("b"));
    EXPECT_EQ(join(b->bases()), "node,a");
    double x = 0;
    ASSERT_NE(defInput(scene.scene, "b", "x"), nullptr);
    defInput(scene.scene, "b", "x")->asReal(x, false, nullptr);
    EXPECT_EQ(x, 4);
    EXPECT_NE(defInput(scene.scene, "b", "_libID"), nullptr);
    EXPECT_NE(defInput(scene.scene, "b", "y"), nullptr);
}

TEST(KndResolve, GraphEdges) {
    impl::DefGraph g;
    EXPECT_TRUE(g.addEdge(hl::String("a"), hl::String("b")));
    EXPECT_FALSE(g.addEdge(hl::String("a"), hl::String("b")));
    EXPECT_FALSE(g.addEdge(hl::String("a"), hl::String("a")));
    EXPECT_TRUE(g.addEdge(hl::String("b"), hl::String("c")));
    std::vector<hl::String> list;
    g.collectAncestors(*g.findVertex(hl::String("a")), list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[1].buf(), "c");
}

// Each base is walked once: a library whose types each name two types of the level before
// (2^30 paths to the bottom) and one long chain resolve, with every ancestor once in the order
// of the first-named base's line.
TEST(KndResolve, DeepDiamondsAndLongChainsResolveEveryAncestorOnce) {
    auto type = [](const char* stem, int k) { return stem + std::to_string(k); };
    auto joinNames = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    };
    constexpr int kLevels = 30, kChain = 800;
    std::string diamond = R"({"node": {}, "L0a": {}, "L0b": {})";
    for (int k = 1; k < kLevels; ++k)
        for (const char* side : {"a", "b"})
            diamond += ", \"L" + std::to_string(k) + side + "\": {\"bases\": [\"L" +
                       std::to_string(k - 1) + "a\", \"L" + std::to_string(k - 1) + "b\"]}";
    diamond += "}";
    std::string chain = R"({"node": {}, "T0": {})";
    for (int k = 1; k < kChain; ++k)
        chain +=
            ", \"T" + std::to_string(k) + "\": {\"bases\": [\"T" + std::to_string(k - 1) + "\"]}";
    chain += "}";

    // Collected: the "a" line down to "node", then the "b" types upwards as each level's second
    // base is met; reversed behind "node". The chain: every earlier type, oldest first.
    std::vector<std::string> diamondBases{"node"};
    for (int k = kLevels - 2; k >= 0; --k) diamondBases.push_back("L" + std::to_string(k) + "b");
    for (int k = 0; k <= kLevels - 2; ++k) diamondBases.push_back("L" + std::to_string(k) + "a");
    std::vector<std::string> chainBases{"node"};
    for (int k = 0; k < kChain - 1; ++k) chainBases.push_back(type("T", k));

    struct Case {
        const char* name;
        const std::string& document;
        std::string top;
        const std::vector<std::string>& bases;
    } const cases[] = {
        {"diamond", diamond, "L" + std::to_string(kLevels - 1) + "a", diamondBases},
        {"chain", chain, type("T", kChain - 1), chainBases},
    };
    for (const Case& c : cases) {
        SceneHolder scene;
        std::string log;
        ASSERT_TRUE(parseDoc(scene.scene, c.document, &log)) << c.name << "\n" << log;
        const impl::Node* top = scene->findDef(hl::String(c.top.c_str()));
        ASSERT_NE(top, nullptr) << c.name;
        EXPECT_EQ(join(top->bases()), joinNames(c.bases)) << c.name;
    }
}

// Types that each add an input of their own, in a chain (each type's one base the one before)
// and in a wide library (each type takes the three before it as bases, the nearest first, so
// that its other bases add nothing to its first). A derived type holds its own input first, then
// the inherited ones in the order of its bases; each keeps its value, and a label text of the
// root type in another language reaches every type. At two sizes.
TEST(KndResolve, InheritedInputsComeInTheOrderOfTheBases) {
    for (int count : {5, 300}) {
        for (int width : {1, 3}) {
            std::string doc = R"({"node": {}, "T0": {"label": {"en": "Root", "de": "Wurzel"},)"
                              R"( "inputs": {"v0": {"type": "real", "value": 0}}})";
            for (int k = 1; k < count; ++k) {
                doc += ", \"T" + std::to_string(k) + "\": {\"bases\": [";
                for (int b = k - 1; b >= std::max(0, k - width); --b)
                    doc += (b == k - 1 ? "\"T" : ", \"T") + std::to_string(b) + "\"";
                doc += "], \"inputs\": {\"v" + std::to_string(k) +
                       "\": {\"type\": \"real\", \"value\": " + std::to_string(k) + "}}}";
            }
            doc += "}";
            SCOPED_TRACE(std::to_string(count) + " types, " + std::to_string(width) + " bases");
            SceneHolder scene;
            std::string log;
            ASSERT_TRUE(parseDoc(scene.scene, doc, &log)) << log;
            const int topIndex = count - 1;
            impl::Node* top = scene->findDef(hl::String(("T" + std::to_string(topIndex)).c_str()));
            ASSERT_NE(top, nullptr);
            std::string expected = "node";
            for (int k = 0; k < topIndex; ++k) expected += ",T" + std::to_string(k);
            EXPECT_EQ(join(top->bases()), expected);
            EXPECT_TRUE(top->isTypeOf(hl::String("t0")));
            EXPECT_FALSE(top->isTypeOf(hl::String(("T" + std::to_string(count)).c_str())));
            ASSERT_EQ(top->inputCount(), uint64_t(count) + 1);
            std::vector<std::string> names;
            for (uint64_t k = 0; k < top->inputCount(); ++k)
                names.push_back(
                    static_cast<impl::Input*>(static_cast<const impl::Node*>(top)->input(k))
                        ->name()
                        .buf());
            EXPECT_EQ(names[0], "name");
            EXPECT_EQ(names[1], "v" + std::to_string(topIndex));
            for (int k = 0; k < topIndex; ++k) {
                ASSERT_EQ(names[size_t(k) + 2], "v" + std::to_string(k));
                double v = -1;
                top->findInputByName(hl::String(names[size_t(k) + 2].c_str()))
                    ->asReal(v, false, nullptr);
                ASSERT_EQ(v, k);
            }
            EXPECT_STREQ(top->labels.lookup(hl::String("de")).buf(), "Wurzel");
            EXPECT_STREQ(top->labels.lookup(hl::String("en")).buf(),
                         ("T" + std::to_string(topIndex)).c_str());
        }
    }
}

// A library whose types would list more bases in all than the process should hold (a chain of
// 5,700 types lists 16 million) is refused with one error that names it, at once.
TEST(KndResolve, ALibraryListingTooManyBasesIsRefusedWithOneError) {
    std::string doc = R"({"node": {}, "T0": {})";
    for (int k = 1; k < 5700; ++k)
        doc += ", \"T" + std::to_string(k) + "\": {\"bases\": [\"T" + std::to_string(k - 1) + "\"]}";
    doc += "}";
    SceneHolder scene;
    std::string log;
    EXPECT_FALSE(parseDoc(scene.scene, doc, &log));
    size_t lines = 0;
    for (size_t at = log.find("KND:"); at != std::string::npos; at = log.find("KND:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("node library the document is too large: its types would list a base "
                       "more than 16000000 times in all; refused"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace korvel_test
