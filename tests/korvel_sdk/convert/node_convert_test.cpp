/*
 * Checks what convertNode keeps when a node changes type: its values, its incoming and outgoing
 * connections, the references other nodes hold to it, and a single undo step for the whole change.
 * The tests build small graphs, convert one node and then look the results up by name, since the
 * converted node is a new object with a new name. The last test covers findOrCreateNode, which
 * looks up a helper node by name and type.
 */
#include "../../../korvel_sdk/src/korvel_sdk/impl/material_convert.h"
#include "convert_fixture.h"
#include "korvel_sdk/scene_observer.h"

namespace korvel_test {
namespace {

// Additions and removals share one counter, because the test that reads it needs to know just that
// neither happened.
class CountingObserver : public hl::korvel_sdk::SceneObserver {
public:
    void onNodeAdded(hl::korvel_sdk::NodeHandle) override { ++events; }
    void onNodeRemoved(hl::korvel_sdk::NodeHandle) override { ++events; }
    void onNodeConverted(hl::korvel_sdk::NodeHandle, hl::korvel_sdk::NodeHandle) override {
        ++converted;
    }
    void onBeginEventGroup() override { ++groups; }
    int events = 0;
    int converted = 0;
    int groups = 0;
};

using NodeConvertTest = ConvertTest;

TEST_F(NodeConvertTest, SameTypeUnknownTypeAndNullChangeNothing) {
    cimpl::Node* glass = make("glass");
    scene->enableUndo();
    CountingObserver obs;
    scene->subscribe(&obs);
    // Converting to the type it already has returns the very same node, with no event group opened
    // and no undo entry made.
    EXPECT_EQ(scene->convertNode(glass, hl::String("glass")), glass);
    EXPECT_EQ(obs.events + obs.groups, 0);
    EXPECT_TRUE(scene->undoList().empty());
    EXPECT_EQ(scene->convertNode(glass, hl::String("noSuchType")), nullptr);
    EXPECT_EQ(scene->convertNode(nullptr, hl::String("glass")), nullptr);
    EXPECT_EQ(scene->findDef(hl::String("noSuchType")), nullptr);
    // Just the glass node: the failed conversions leave no half-made node behind.
    EXPECT_EQ(scene->nodeCount(), 1u);
    // The observer is a local variable, so it is taken off the scene before it goes out of scope.
    scene->unsubscribe(&obs);
}

TEST_F(NodeConvertTest, KeepsConnectionsReferencesAndIsOneUndoStep) {
    cimpl::Node* tex = make("fileTexture", "tex");
    cimpl::Node* glass = make("glass");
    cimpl::Node* xf = make("xform", "xf");
    cimpl::Node* blend = make("blendMaterial", "blend");
    // The input gets a value and then a connection on top, because both have to survive the move
    // to another input name.
    ASSERT_TRUE(in(glass, "color")->setRgba(hl::korvel_sdk::Rgba{0.2, 0.3, 0.4, 1.0}));
    ASSERT_TRUE(in(glass, "color")->connect(out(tex, "outColor")));
    ASSERT_TRUE(in(xf, "material")->setNode(glass));
    // The second kind of reference: a node input inside an array element, where the first sits
    // directly on the xform.
    auto* element = static_cast<cimpl::Input*>(in(blend, "materials")->appendElement());
    ASSERT_NE(element, nullptr);
    static_cast<cimpl::Input*>(element->input(hl::String("material")))->setNode(glass);
    // userNote is added to this one node and is carried over as an extra input. The preview.xres
    // value set next is not carried over: it reads 0 after the conversion.
    glass->createInput(hl::String("userNote"), AttrType::Real)->setReal(7.0);
    in(glass, "preview.xres")->setUInt(64);

    scene->enableUndo();
    CountingObserver obs;
    scene->subscribe(&obs);
    cimpl::Node* d = scene->convertNode(glass, hl::String("dielectric"));
    // Done before the ASSERT, which would leave the test at once with the scene still holding a
    // local's address. It also keeps the later undo out of the counts.
    scene->unsubscribe(&obs);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name().buf(), "dielectric");
    EXPECT_EQ(find("glass"), nullptr);
    EXPECT_EQ(obs.converted, 1);
    EXPECT_EQ(obs.groups, 1);

    // The main colour moved from color to transmittance with its value and connection.
    EXPECT_EQ(feed(d, "transmittance"), "tex.outColor");
    hl::korvel_sdk::Rgba c{};
    in(d, "transmittance")->asRgba(c, false, nullptr);
    EXPECT_DOUBLE_EQ(c.g, 0.3);
    EXPECT_DOUBLE_EQ(real(d, "userNote"), 7.0);
    // Starts at 99, which is neither the source's 64 nor the expected 0, so a read that wrote
    // nothing would show.
    uint64_t xres = 99;
    in(d, "preview.xres")->asUInt(xres, false, nullptr);
    EXPECT_EQ(xres, 0u);
    EXPECT_EQ(nodeValue(xf, "material"), "dielectric");
    hl::korvel_sdk::interfaces::INode* held = nullptr;
    static_cast<cimpl::Input*>(element->input(hl::String("material")))
        ->asNode(held, false, nullptr);
    EXPECT_EQ(held, d);

    hl::StringVector undo = scene->undoList();
    ASSERT_EQ(undo.size(), 1u);
    // The labels come from the type definitions, so the test does not depend on their wording.
    const std::string glassLabel =
        scene->findDef(hl::String("glass"))->label(hl::String("auto")).buf();
    const std::string dielLabel =
        scene->findDef(hl::String("dielectric"))->label(hl::String("auto")).buf();
    // The undo entry names what undoing will do, hence the reverse direction: the node called
    // dielectric goes back to the glass type. The redo entry below reads forwards.
    EXPECT_EQ(std::string(undo[0].buf()), "Convert dielectric to " + glassLabel);
    ASSERT_TRUE(scene->undo(1));
    // Fetched again by name; the old glass pointer is not used after the conversion.
    cimpl::Node* back = find("glass");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(find("dielectric"), nullptr);
    EXPECT_EQ(feed(back, "color"), "tex.outColor");
    EXPECT_EQ(nodeValue(xf, "material"), "glass");
    EXPECT_EQ(std::string(scene->redoList()[0].buf()), "Convert glass to " + dielLabel);
}

TEST_F(NodeConvertTest, DownstreamConnectionsFollowOrDrop) {
    cimpl::Node* tex = make("fileTexture", "tex");
    cimpl::Node* a = make("glass", "a");
    cimpl::Node* b = make("glass", "b");
    cimpl::Node* c = make("principled", "c");
    ASSERT_TRUE(in(a, "color")->connect(out(tex, "outColor")));
    ASSERT_TRUE(in(b, "color")->connect(out(tex, "outColor")));
    ASSERT_TRUE(in(c, "base.color")->connect(out(tex, "outColor")));
    // Both types have an outColor output, so the three readers are reconnected to the new node by
    // output name. The name is read from the node instead of being assumed.
    cimpl::Node* checker = scene->convertNode(tex, hl::String("checker"));
    ASSERT_NE(checker, nullptr);
    for (cimpl::Node* n : {a, b})
        EXPECT_EQ(feed(n, "color"), std::string(checker->name().buf()) + ".outColor");
    EXPECT_EQ(feed(c, "base.color"), std::string(checker->name().buf()) + ".outColor");
    // A path node has no outColor: the readers end disconnected.
    cimpl::Node* path = scene->convertNode(checker, hl::String("path"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->findOutputByName(hl::String("outColor")), nullptr);
    EXPECT_EQ(feed(a, "color"), "");
    EXPECT_EQ(feed(c, "base.color"), "");
}

TEST_F(NodeConvertTest, FindOrCreateNodeReusesOnlyTheSameType) {
    cimpl::Node* tex = make("fileTexture", "m_colorTex");
    EXPECT_EQ(cimpl::findOrCreateNode(scene, hl::String("m_colorTex"), hl::String("fileTexture")),
              tex);
    // The name is taken by a node of another type, which must be neither returned nor replaced.
    cimpl::Node* other =
        cimpl::findOrCreateNode(scene, hl::String("m_colorTex"), hl::String("bumpMap"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, tex);
    EXPECT_STREQ(other->type().buf(), "bumpMap");
    // The other type's helper takes the typed name, and is found there again.
    EXPECT_STREQ(other->name().buf(), "m_colorTex_bumpMap");
    EXPECT_EQ(cimpl::findOrCreateNode(scene, hl::String("m_colorTex"), hl::String("bumpMap")),
              other);
}

}  // namespace
}  // namespace korvel_test
