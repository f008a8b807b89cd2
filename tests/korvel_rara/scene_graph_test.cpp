/*
 * Checks how the host's nodes hang together: walks over connections in both directions and orders,
 * membership in the render layer, the path from the render globals to the resolution, and classes
 * that a test registers itself. The walk tests share one small graph with a cycle, built by their
 * fixture, and compare the node names a walk yields with a list worked out by hand. The other
 * tests use the plain scene fixture and build the few nodes they need.
 */
#include "rara/MFnSet.h"
#include "rara/MItDependencyGraph.h"
#include "scene_fixture.h"

namespace {

/// Three unit conversions in a cycle (u1 → u2 → u3 → u1), u1 feeding a placement that feeds
/// a file texture, u2 feeding a lambert.
class GraphWalkTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        u1 = node("unitConversion", "u1");
        u2 = node("unitConversion", "u2");
        u3 = node("unitConversion", "u3");
        place = node("place2dTexture", "place1");
        file = node("file", "file1");
        lambert = node("lambert", "lambert1");
        // The walks below expect u2 before place1 and u3 before lambert1, the same order in which
        // these lines connect them. The third connection closes the cycle.
        ASSERT_EQ(connect(plug(u1, "output"), plug(u2, "input")), MS::kSuccess);
        ASSERT_EQ(connect(plug(u2, "output"), plug(u3, "input")), MS::kSuccess);
        ASSERT_EQ(connect(plug(u3, "output"), plug(u1, "input")), MS::kSuccess);
        ASSERT_EQ(connect(plug(u1, "output"), plug(place, "rotateFrame")), MS::kSuccess);
        ASSERT_EQ(connect(plug(u2, "output"), plug(lambert, "diffuse")), MS::kSuccess);
        ASSERT_EQ(connect(plug(place, "outUV"), plug(file, "uvCoord")), MS::kSuccess);
    }
    // Runs one walk at node level and collects names in the order they are yielded. The root
    // counts as part of the walk, and the default filter kInvalid lets every node through.
    static std::vector<std::string> walk(const MObject& root, MItDependencyGraph::Direction d,
                                         MItDependencyGraph::Traversal t,
                                         MFn::Type filter = MFn::kInvalid) {
        std::vector<std::string> out;
        MStatus status;
        MItDependencyGraph it(root, filter, d, t, MItDependencyGraph::kNodeLevel, &status);
        // A non-fatal check, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(status, MS::kSuccess);
        for (; !it.isDone(); it.next())
            out.push_back(MFnDependencyNode(it.currentItem()).name().str());
        return out;
    }
    using S = std::vector<std::string>;
    MObject u1, u2, u3, place, file, lambert;
};

TEST_F(GraphWalkTest, VisitsEachNodeOnceInTraversalOrder) {
    using G = MItDependencyGraph;
    // Level by level: u1, then its targets u2 and place1, then u3 and lambert1 from u2 and file1
    // from place1. The edge from u3 back to u1 adds nothing, because u1 was already visited;
    // without that rule the walk would not end.
    EXPECT_EQ(walk(u1, G::kDownstream, G::kBreadthFirst),
              (S{"u1", "u2", "place1", "u3", "lambert1", "file1"}));
    // Follows the first branch to its end before the next: u1, u2, u3, back up to lambert1, and
    // only then place1 and file1.
    EXPECT_EQ(walk(u1, G::kDownstream, G::kDepthFirst),
              (S{"u1", "u2", "u3", "lambert1", "place1", "file1"}));
    // Upstream the cycle is entered at u1 and followed against the connections, so u3 comes before
    // u2.
    EXPECT_EQ(walk(file, G::kUpstream, G::kBreadthFirst), (S{"file1", "place1", "u1", "u3", "u2"}));
    // Nothing leaves the lambert, so the walk yields its root and ends.
    EXPECT_EQ(walk(lambert, G::kDownstream, G::kBreadthFirst), (S{"lambert1"}));
}

TEST_F(GraphWalkTest, FilterChoosesWhatIsYieldedNotWhereTheWalkGoes) {
    using G = MItDependencyGraph;
    // The lambert is reached through u1 and u2, which the filter rejects. A walk that stopped at
    // rejected nodes would find nothing.
    EXPECT_EQ(walk(u1, G::kDownstream, G::kBreadthFirst, MFn::kLambert), (S{"lambert1"}));
    // The placement node does not count as a 2D texture, so only the file node is left.
    EXPECT_EQ(walk(u1, G::kDownstream, G::kBreadthFirst, MFn::kTexture2d), (S{"file1"}));
    EXPECT_EQ(walk(file, G::kUpstream, G::kBreadthFirst, MFn::kUnitConversion),
              (S{"u1", "u3", "u2"}));
    MStatus status;
    // A null root gives an error status and an iterator that is already done, so a loop over it
    // runs no step even if the caller ignores the status.
    MItDependencyGraph none(MObject(), MFn::kInvalid, G::kDownstream, G::kBreadthFirst,
                            G::kNodeLevel, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    EXPECT_TRUE(none.isDone());
}

TEST_F(SceneTest, RenderLayerHoldsEveryNodeUntilOneIsTakenOut) {
    MObject group = dag("transform", "group1");
    MObject shape = dag("mesh", "meshShape1", dag("transform", "mesh1", group));
    MObject other = dag("mesh", "otherShape", dag("transform", "other1"));
    MStatus status;
    MFnRenderLayer layer(MFnRenderLayer::currentLayer(), &status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_EQ(layer.name(), "defaultRenderLayer");
    MDagPath inside, outside;
    ASSERT_EQ(MDagPath::getAPathTo(shape, inside), MS::kSuccess);
    ASSERT_EQ(MDagPath::getAPathTo(other, outside), MS::kSuccess);
    EXPECT_TRUE(layer.inCurrentRenderLayer(inside));
    // Only the group is taken out, two levels above the shape. The path test looks at the
    // ancestors too, so the mesh below leaves with it, while a shape under another root is
    // untouched.
    rara_host::setInRenderLayer(group, false);
    EXPECT_FALSE(layer.inCurrentRenderLayer(inside));  // its group is out
    EXPECT_TRUE(layer.inCurrentRenderLayer(outside));
    EXPECT_FALSE(layer.inLayer(group));
    // Putting the group back restores the shape, since the shape was not marked itself.
    rara_host::setInRenderLayer(group, true);
    EXPECT_TRUE(layer.inCurrentRenderLayer(inside));
    // The layer is no node of the scene: the node iterator does not yield it.
    for (MItDependencyNodes it; !it.isDone(); it.next())
        EXPECT_NE(MFnDependencyNode(it.thisNode()).name(), "defaultRenderLayer");
}

TEST_F(SceneTest, RenderGlobalsReachTheResolutionNode) {
    ASSERT_EQ(rara_host::createRenderGlobals(1920, 1080), MS::kSuccess);
    MSelectionList list;
    ASSERT_EQ(list.add("defaultRenderGlobals"), MS::kSuccess);
    MObject globals;
    ASSERT_EQ(list.getDependNode(0, globals), MS::kSuccess);
    MPlugArray sources;
    // Asks for the plug that feeds "resolution"; its node is the one that holds width and height.
    ASSERT_TRUE(plug(globals, "resolution").connectedTo(sources, true, false));
    MFnDependencyNode resolution(sources[0].node());
    EXPECT_EQ(resolution.name(), "defaultResolution");
    EXPECT_EQ(resolution.findPlug("width", true).asInt(), 1920);
    EXPECT_EQ(resolution.findPlug("height", true).asInt(), 1080);
    EXPECT_EQ(rara_host::createRenderGlobals(), MS::kInvalidParameter);  // names are taken
}

}  // namespace

namespace {

TEST_F(SceneTest, TestsMayAddHostClasses) {
    // A class attribute gives a name, a type, three numbers and a text as defaults. The string
    // attribute takes the text, and the float takes the first number, so "exposure" starts at 2.
    rara_host::ClassAttribute filename{"aiFilename", "string", {0, 0, 0}, "ies/a.ies"};
    rara_host::ClassAttribute exposure{"exposure", "float", {2, 0, 0}, ""};
    // The type id is a plain number cast to MFn::Type. What the node can be used as comes from the
    // list beside it, so hasFn(kLight) holds although apiType() is 1500.
    ASSERT_EQ(rara_host::addHostClass("aiAreaLight", MFn::Type(1500), {MFn::kDagNode, MFn::kLight},
                                      {filename, exposure}),
              MS::kSuccess);
    MObject light = dag("aiAreaLight", "aiAreaLightShape1", dag("transform", "aiAreaLight1"));
    EXPECT_TRUE(light.hasFn(MFn::kLight));
    EXPECT_EQ(light.apiType(), MFn::Type(1500));
    EXPECT_EQ(plug(light, "aiFilename").asString(), "ies/a.ies");
    EXPECT_FLOAT_EQ(plug(light, "exposure").asFloat(), 2);
    EXPECT_TRUE(plug(light, "visibility").asBool());  // a DAG class gets the DAG attributes
    // The name is already registered, and a second registration is refused.
    EXPECT_EQ(rara_host::addHostClass("aiAreaLight", MFn::kLight, {}, {}), MS::kInvalidParameter);
    rara_host::ClassAttribute odd{"odd", "quaternion", {0, 0, 0}, ""};
    EXPECT_EQ(rara_host::addHostClass("oddClass", MFn::kLight, {}, {odd}), MS::kInvalidParameter);
    // One attribute of an unknown type refuses the whole class; nothing of it stays registered.
    EXPECT_FALSE(rara_host::hasNodeType("oddClass"));
}

}  // namespace
