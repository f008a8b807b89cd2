/*
 * Checks the helpers that translate names, find nodes through connections and carry attribute
 * values from an old node to its replacement. Each fixture test registers the types it needs,
 * builds a small graph in the host and compares the answers with the objects it made. Many output
 * variables are filled with stale data or reused after a success, so that a helper which fails
 * without clearing its result is caught.
 */
#include "util/graph_lookups.h"

#include "rara/MNodeClass.h"
#include "shell_fixture.h"
#include "util/names.h"

using namespace hl::korvel_rara;

namespace {

class GraphLookupsTest : public shell_test::ShellTest {
protected:
    // ASSERT_EQ returns from the enclosing function, which therefore has to be void; a failure
    // here ends linkClass but not the test that called it. The text attribute starts as "keep",
    // which the string transfer test relies on.
    static void linkClass() {
        ASSERT_EQ(rara_host::addHostClass("linkTest", MFn::kDependencyNode, {},
                                          {{"v", "float", {0}, ""},
                                           {"w", "float", {0}, ""},
                                           {"rgb", "color", {0, 0, 0}, ""},
                                           {"uv", "float2", {0, 0}, ""},
                                           {"text", "string", {}, "keep"}}),
                  MS::kSuccess);
    }
    // Gives "node.attribute" strings such as "b.v", in the order of the plugs, so that a walk's
    // order is compared as well as its content.
    static std::vector<std::string> names(const PlugVector& plugs) {
        std::vector<std::string> out;
        for (const MPlug& p : plugs) out.push_back(p.name().asUTF8());
        return out;
    }
};

}  // namespace

TEST(EngineNames, DagPathNamesAndEngineTypeNames) {
    // Namespace colons become underscores while the separators of a full path stay. Two leading
    // bars are dropped: "||a:b:c" gives "a_b_c".
    const struct {
        const char* in;
        const char* out;
    } names[] = {{"|grp|ns:cam", "grp|ns_cam"},
                 {"ns:cam", "ns_cam"},
                 {"cam", "cam"},
                 {"||a:b:c", "a_b_c"},
                 {"", ""}};
    for (const auto& n : names) EXPECT_STREQ(dagPathName(n.in).buf(), n.out) << n.in;

    // The engine name is what follows the "korvel" prefix, with its first letter in lower case.
    // The prefix alone is refused, and its case matters, so "Korvelx" fails.
    const struct {
        const char* in;
        bool ok;
        const char* out;
    } types[] = {{"korvelSettings", true, "settings"},
                 {"korvelFileTexture", true, "fileTexture"},
                 {"korvel", false, ""},
                 {"lambert", false, ""},
                 {"Korvelx", false, ""}};
    for (const auto& t : types) {
        // Starting from "stale" shows that a refused name empties the output.
        hl::String out("stale");
        EXPECT_EQ(engineTypeName(t.in, out), t.ok) << t.in;
        EXPECT_STREQ(out.buf(), t.out) << t.in;
    }
}

TEST_F(GraphLookupsTest, NodeInfoAndEngineTypesOfARegisteredType) {
    registerType("korvelSun");
    const MObjectHandle sun(node("korvelSun", "sun1"));
    hl::korvel_rara::nodes::NodeInfo info;
    EXPECT_TRUE(getNodeInfo(sun, info));
    EXPECT_EQ(info.typeName, "korvelSun");
    // The info still holds "korvelSun" from the successful call, so the empty name afterwards
    // proves that a failed lookup clears it.
    EXPECT_FALSE(getNodeInfo(MObjectHandle(node("lambert", "plain")), info));
    EXPECT_EQ(info.typeName, "");

    hl::StringVector types;
    // The flag decides whether the type's own engine name leads the list; without it the list
    // starts at "directionalLight".
    ASSERT_TRUE(engineTypesOf("korvelSun", types, true));
    ASSERT_GE(types.size(), 3u);
    EXPECT_STREQ(types[0].buf(), "sun");
    EXPECT_STREQ(types[1].buf(), "directionalLight");
    ASSERT_TRUE(engineTypesOf("korvelSun", types, false));
    EXPECT_STREQ(types[0].buf(), "directionalLight");
    EXPECT_FALSE(engineTypesOf("lambert", types, true));
    EXPECT_TRUE(types.empty());
}

TEST_F(GraphLookupsTest, SettingsNodePrefersItsOwnNameElseTheLast) {
    // The message attribute is added at registration because the beauty pass is looked up through
    // a connection to it further down.
    registerType("korvelSettings", [] { return addMessage("beautyPass"); });
    EXPECT_FALSE(settingsNode().isValid());
    node("korvelSettings", "korvelSettings1");
    const MObject second = node("korvelSettings", "korvelSettings2");
    // With no node of the exact name, the later of the two wins. Once "korvelSettings" exists it
    // is chosen, even though "korvelSettings3" is made after it.
    EXPECT_EQ(settingsNode().object(), second);
    const MObject named = node("korvelSettings", "korvelSettings");
    node("korvelSettings", "korvelSettings3");
    EXPECT_EQ(settingsNode().object(), named);
    EXPECT_EQ(nodeByName("korvelSettings2").object(), second);
    EXPECT_FALSE(nodeByName("nothing").isValid());

    // The pass is whatever feeds the settings node's beautyPass, so there is none until the
    // connection is made. A lambert serves as well, as its type is not checked.
    EXPECT_FALSE(beautyPassNode().isValid());
    const MObject pass = node("lambert", "pass");
    ASSERT_EQ(connect(plug(pass, "message"), plug(named, "beautyPass")), MS::kSuccess);
    EXPECT_EQ(beautyPassNode().object(), pass);
    MFnDependencyNode fn(named);
    EXPECT_EQ(getConnectedNode(fn, "beautyPass").object(), pass);
    EXPECT_FALSE(getConnectedNode(fn, "missing").isValid());
}

TEST_F(GraphLookupsTest, IesLightsFeedSpotLightsOnly) {
    registerType("korvelIesLight");
    // Both light types get an attribute of the same name and the same connection, so the differing
    // answers below can come only from the type of the light.
    MFnMessageAttribute fn;
    const MObject attribute = fn.create("korvelIesLight", "kil");
    ASSERT_EQ(MNodeClass("spotLight").addExtensionAttribute(attribute), MS::kSuccess);
    MFnMessageAttribute fn2;
    ASSERT_EQ(MNodeClass("pointLight").addExtensionAttribute(fn2.create("korvelIesLight", "kil")),
              MS::kSuccess);
    const MObject ies = node("korvelIesLight", "ies1");
    const MObject spot = dag("spotLight", "spot1");
    const MObject point = dag("pointLight", "point1");
    ASSERT_EQ(connect(plug(ies, "message"), plug(spot, "korvelIesLight")), MS::kSuccess);
    ASSERT_EQ(connect(plug(ies, "message"), plug(point, "korvelIesLight")), MS::kSuccess);
    EXPECT_EQ(getIesLightNode(spot).object(), ies);
    EXPECT_FALSE(getIesLightNode(point).isValid());
    // The last argument is an engine type the connected node must match: the IES node passes as
    // "iesLight" and is rejected as "korvelSun".
    EXPECT_EQ(getConnectedNode(MObjectHandle(spot), "korvelIesLight", "iesLight").object(), ies);
    EXPECT_FALSE(getConnectedNode(MObjectHandle(spot), "korvelIesLight", "korvelSun").isValid());
    EXPECT_FALSE(getConnectedNodeOfPlug(MPlug(), "korvelIesLight").isValid());
}

TEST_F(GraphLookupsTest, ConnectionsAreCollectedUpstreamAndACycleEnds) {
    linkClass();
    const MObject a = node("linkTest", "a"), b = node("linkTest", "b"), c = node("linkTest", "c");
    ASSERT_EQ(connect(plug(b, "v"), plug(a, "v")), MS::kSuccess);
    ASSERT_EQ(connect(plug(c, "v"), plug(b, "v")), MS::kSuccess);
    // The chain returns to node a, but at a different plug. Plugs and not nodes are compared, so
    // a.w is listed, and the walk ends there because nothing feeds it.
    ASSERT_EQ(connect(plug(a, "w"), plug(c, "v")), MS::kSuccess);
    PlugVector upstream;
    collectConnectedNodes(plug(a, "v"), upstream);
    EXPECT_EQ(names(upstream), (std::vector<std::string>{"b.v", "c.v", "a.w"}));

    // a.v <- b.w <- a.v: the walk stops at a plug it already holds
    const MObject d = node("linkTest", "d"), e = node("linkTest", "e");
    ASSERT_EQ(connect(plug(e, "v"), plug(d, "v")), MS::kSuccess);
    ASSERT_EQ(connect(plug(d, "v"), plug(e, "v")), MS::kSuccess);
    PlugVector cycle;
    // The starting plug is not held at first: d.v leads to e.v, e.v back to d.v, and the next step
    // finds e.v again. That is why d.v appears once, at the end.
    collectConnectedNodes(plug(d, "v"), cycle);
    EXPECT_EQ(names(cycle), (std::vector<std::string>{"e.v", "d.v"}));

    MFnDependencyNode fa(a);
    // A name the node lacks is passed over, so the answer comes from w, which feeds c.v. When no
    // name exists the array is empty.
    const MPlugArray fed =
        destinationsOfFirstAttr(fa, {MString("missing"), MString("w"), MString("v")});
    ASSERT_EQ(fed.length(), 1u);
    EXPECT_EQ(fed[0].name(), "c.v");
    EXPECT_EQ(destinationsOfFirstAttr(fa, {MString("missing")}).length(), 0u);
}

TEST_F(GraphLookupsTest, MeshesDownstreamAndTheirPrimitiveCreator) {
    const MObject sphere = node("polySphere", "polySphere1");
    const MObject shape = dag("mesh", "sphereShape", dag("transform", "sphere"));
    ASSERT_EQ(connect(plug(sphere, "output"), plug(shape, "inMesh")), MS::kSuccess);
    HandleVector meshes;
    // The null handle put in beforehand must be gone afterwards: the vector is replaced, not
    // appended to, and the return value is the number of meshes found.
    meshes.push_back(MObjectHandle());
    EXPECT_EQ(downstreamMeshes(sphere, meshes), 1);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].object(), shape);
    EXPECT_EQ(downstreamMeshes(MObjectHandle(), meshes), 0);
    EXPECT_TRUE(meshes.empty());

    PrimitiveCreator creator;
    ASSERT_TRUE(findPrimitiveCreator(shape, creator));
    EXPECT_STREQ(creator.engineType.buf(), "sphere");
    EXPECT_EQ(creator.filter, 441);
    EXPECT_EQ(creator.node.object(), sphere);
    const MObject bare = dag("mesh", "bareShape", dag("transform", "bare"));
    // The creator still describes the sphere here, so the checks below show that a mesh without a
    // source resets it.
    EXPECT_FALSE(findPrimitiveCreator(bare, creator));
    EXPECT_TRUE(creator.raraType.isEmpty());
    EXPECT_FALSE(creator.node.isValid());
}

TEST_F(GraphLookupsTest, TransfersCopyOnlyWhatDiffersFromTheDefault) {
    linkClass();
    const MObject old = node("linkTest", "old"), target = node("linkTest", "target");
    MFnDependencyNode fn(target);
    ASSERT_EQ(plug(old, "v").setValue(100.0f), MS::kSuccess);
    ASSERT_EQ(plug(target, "w").setValue(3.0f), MS::kSuccess);
    // The last argument is the default. A value equal to it counts as success but writes nothing,
    // so w keeps 3; against a default of 1 the same 100 is copied.
    EXPECT_TRUE(transferFloat(plug(old, "v"), "v", fn, "w", 100.0));
    EXPECT_EQ(plug(target, "w").asFloat(), 3.0f);
    EXPECT_TRUE(transferFloat(plug(old, "v"), "v", fn, "w", 1.0));
    EXPECT_EQ(plug(target, "w").asFloat(), 100.0f);
    // False is kept for transfers that cannot be done: a missing target attribute, or a source
    // that holds a string where a number is needed.
    EXPECT_FALSE(transferFloat(plug(old, "v"), "v", fn, "missing", 1.0));
    EXPECT_FALSE(transferFloat(plug(old, "text"), "text", fn, "w", 1.0));
    EXPECT_EQ(apiErrors(), 1);

    const struct {
        float r;
        bool copied;
    } colours[] = {{0.5f + 5e-6f, false}, {0.6f, true}};
    for (const auto& c : colours) {
        ASSERT_EQ(plug(old, "rgbR").setValue(c.r), MS::kSuccess);
        // Set back to 0 each round, so a value left from an earlier copy cannot pass for a new
        // one.
        ASSERT_EQ(plug(target, "rgbR").setValue(0.0f), MS::kSuccess);
        EXPECT_TRUE(transferColor(plug(old, "rgb"), "rgb", fn, "rgb", 0.5, 0, 0));
        EXPECT_EQ(plug(target, "rgbR").asFloat(), c.copied ? c.r : 0.0f) << c.r;
    }
    EXPECT_FALSE(transferColor(plug(old, "rgb"), "rgb", fn, "missing", 0, 0, 0));

    ASSERT_EQ(plug(old, "uvX").setValue(0.25f), MS::kSuccess);
    EXPECT_TRUE(transferVec2(plug(old, "uv"), "uv", fn, "uv", 0.25, 0.0));
    EXPECT_EQ(plug(target, "uvX").asFloat(), 0.0f);
    EXPECT_TRUE(transferVec2(plug(old, "uv"), "uv", fn, "uv", 0.0, 0.0));
    EXPECT_EQ(plug(target, "uvX").asFloat(), 0.25f);
    EXPECT_FALSE(transferVec2(plug(old, "uv"), "uv", fn, "missing", 0.0, 0.0));

    ASSERT_EQ(plug(old, "text").setValue("new text"), MS::kSuccess);
    // The target still has its own default "keep", which shows that the first call wrote nothing
    // although it returned true.
    EXPECT_TRUE(transferString(plug(old, "text"), "text", fn, "text", "new text"));
    EXPECT_EQ(plug(target, "text").asString(), "keep");
    EXPECT_TRUE(transferString(plug(old, "text"), "text", fn, "text", "keep"));
    EXPECT_EQ(plug(target, "text").asString(), "new text");
    EXPECT_FALSE(transferString(plug(old, "v"), "v", fn, "text", ""));

    const MObject source = node("linkTest", "source");
    // Unlike the value transfers, a source plug with nothing connected gives false.
    EXPECT_FALSE(transferConnection(plug(old, "w"), "w", fn, "v"));
    ASSERT_EQ(connect(plug(source, "v"), plug(old, "w")), MS::kSuccess);
    EXPECT_TRUE(transferConnection(plug(old, "w"), "w", fn, "v"));
    MPlugArray sources;
    plug(target, "v").connectedTo(sources, true, false);
    ASSERT_EQ(sources.length(), 1u);
    EXPECT_EQ(sources[0].name(), "source.v");
    // The connection is duplicated, not moved: source.v feeds the new attribute and the old one
    // stays connected.
    EXPECT_TRUE(plug(old, "w").isConnected());
    EXPECT_FALSE(transferConnection(plug(old, "w"), "w", fn, "missing"));
}
