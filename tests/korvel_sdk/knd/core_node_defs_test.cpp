#include "knd_test_util.h"

namespace korvel_test {
namespace {

TEST(CoreNodeDefs, LoadsIntoTheTypesOfTheBuiltInLibrary) {
    const auto& bytes = impl::coreNodeDefsText();
    EXPECT_EQ(&bytes, &impl::coreNodeDefsText());  // one cache, inflated once
    if (bytes.empty()) GTEST_SKIP() << "this build embeds no built-in document";
    const hl::String text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto* lib = new impl::LibInfo();
    lib->incRef();
    ASSERT_TRUE(lib->load(hl::String("korvel_nodes.knd"), text)) << lib->status().buf();
    EXPECT_STREQ(lib->name().buf(), "Korvel Core Nodes");
    EXPECT_STREQ(lib->author().buf(), "Harrow Labs");
    EXPECT_STREQ(lib->version().buf(), "26.4.0.0");
    EXPECT_TRUE(lib->prefix().isEmpty());
    EXPECT_TRUE(lib->kndText().isEmpty());
    EXPECT_FALSE(lib->svgIcon().isEmpty());
    EXPECT_EQ(std::string(lib->summary(nullptr).buf()).find("Prefix:"), std::string::npos);
    // The document level: 168 types besides "libInfo", 25 abstract and 29 internal.
    impl::Json doc;
    hl::String error;
    ASSERT_TRUE(impl::parseKndJson(text, doc, error)) << error.buf();
    int types = 0, abstracts = 0, internals = 0;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it.key() == "libInfo") continue;
        ++types;
        abstracts += it.value().value("abstract", false);
        internals += it.value().value("internal", false);
    }
    EXPECT_EQ(types, 168);
    EXPECT_EQ(abstracts, 25);
    EXPECT_EQ(internals, 29);
    lib->decRef();
}

TEST(CoreNodeDefs, ReadsIntoDefinitions) {
    const auto& bytes = impl::coreNodeDefsText();
    const hl::String text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto* lib = new impl::LibInfo();
    lib->incRef();
    ASSERT_TRUE(lib->load(hl::String("korvel_nodes.knd"), text)) << lib->status().buf();
    SceneHolder scene;
    LogCapture log;
    ASSERT_TRUE(impl::parseKnd(scene.scene, hl::String(), lib)) << log.text();
    EXPECT_EQ(log.text(), "");  // not a single warning
    int abstractCount = 0, internalCount = 0;
    for (impl::Node* def : scene->defList()) {
        abstractCount += def->isAbstract();
        internalCount += def->isInternal();
    }
    EXPECT_EQ(scene->defList().size(), 168u);
    EXPECT_EQ(abstractCount, 25);
    EXPECT_EQ(internalCount, 29);
    impl::Node* sun = scene->findDef(hl::String("sun"));
    ASSERT_NE(sun, nullptr);
    EXPECT_TRUE(sun->isTypeOf(hl::String("light")));
    EXPECT_TRUE(sun->isTypeOf(hl::String("solarContext")));

    // Every input and output the document gives a type or one of its ancestors is there, and
    // every type that declares a layout has one.
    impl::Json doc;
    hl::String error;
    ASSERT_TRUE(impl::parseKndJson(text, doc, error)) << error.buf();
    std::string missing;
    for (impl::Node* def : scene->defList()) {
        hl::StringVector sources = def->bases();
        sources.push_back(def->type());
        for (uint64_t k = 0; k < sources.size(); ++k) {
            const impl::Json& object = doc[sources[k].buf()];
            for (const char* kind : {"inputs", "outputs"}) {
                if (!object.contains(kind)) continue;
                for (auto it = object[kind].begin(); it != object[kind].end(); ++it) {
                    const hl::String name(it.key().c_str());
                    const bool found = kind[0] == 'i' ? def->findInputByName(name) != nullptr
                                                      : def->findOutputByName(name) != nullptr;
                    if (!found) missing += def->type().buf() + std::string(".") + it.key() + " ";
                }
            }
        }
        if (doc[def->type().buf()].contains("layout") && !def->layout())
            missing += def->type().buf() + std::string(" (layout) ");
    }
    EXPECT_EQ(missing, "");
    lib->decRef();
}

}  // namespace
}  // namespace korvel_test
