// Cloning, conversion, scene text, mesh checks, point clouds and entry points through the Node
// handle; public SDK headers only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hl/os.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel_sdk;

template <class T>
bool setBuffer(Input in, hl::DataType type, const std::vector<T>& data) {
    hl::BufRef b;
    b.ptr = const_cast<T*>(data.data());
    b.type = type;
    b.count = data.size();
    return in.setBuffer(b);
}

/// A mesh node with an empty "steps" array (made here when the definition lacks it; the
/// definition's object array comes with one empty step, which the tests add themselves).
Node meshNode(Scene& s, const char* name) {
    Node m = s.createNode("mesh", name);
    m.createArray("steps", AttrType::Object);
    while (m["steps"].inputCount() > 0) m["steps"].removeInput(uint64_t{0});
    return m;
}

/// The "points" buffer input of a new step of mesh m.
Input newStepPoints(Node m) {
    Input step = m["steps"].appendElement();
    step.createInput("points", AttrType::Buffer);
    return step.input("points");
}

/// A mesh of one quad over vertices 0..3 with one step per point count.
Node quad(Scene& s, const char* name, std::initializer_list<size_t> pointCounts) {
    Node m = meshNode(s, name);
    if (!m.hasInput("renderAs")) m.createInput("renderAs", AttrType::String).setString("mesh");
    setBuffer(m.createInput("polygons", AttrType::Buffer), hl::DataType::Vec4u,
              std::vector<hl::math::Vec4u>{{0, 1, 2, 3}});
    for (size_t count : pointCounts)
        setBuffer(newStepPoints(m), hl::DataType::Pos3f, std::vector<hl::math::Pos3f>(count));
    return m;
}

/// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name), m_old(hl::os::getEnv(name)) {
        hl::os::setEnv(name, value, true);
    }
    ~EnvVar() {
        if (m_old.isEmpty())
            hl::os::unsetEnv(m_name);
        else
            hl::os::setEnv(m_name, m_old, true);
    }

private:
    hl::String m_name;
    hl::String m_old;
};

TEST(NodeServices, NullHandleAnswers) {
    Node n;
    EXPECT_TRUE(n.clone(true).isNull());
    EXPECT_TRUE(n.convertTo("glass").isNull());
    EXPECT_EQ(n.serialize(true, true), "");
    EXPECT_EQ(n.checkMesh(), "");
    const hl::BufRef cloud = n.pointCloud(1.0, -1);
    EXPECT_EQ(cloud.ptr, nullptr);
    EXPECT_EQ(cloud.count, 0u);
    EXPECT_EQ(cloud.type, hl::DataType::Null);
    EXPECT_EQ(n.pointCloudCount(), 0u);
    EXPECT_FALSE(n.hasNodeInit() || n.hasNodePrep() || n.hasNodeEval() || n.hasNodeModify() ||
                 n.hasNodeChanged() || n.hasNodeFree());
    interfaces::ModifyFlags flags = 0;
    EXPECT_FALSE(n.nodePrep());
    EXPECT_FALSE(n.nodeModify(&flags, Node()));
    EXPECT_FALSE(n.nodeChanged(Input()));
}

TEST(NodeServices, CloneAndConvertInTheNodesScene) {
    Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    Node xf = s.createNode("xform", "xf");
    Node glass = s.createNode("glass", "shiny");
    ASSERT_TRUE(xf["material"].setNode(glass));

    // Shallow: a numbered copy pointing at the same material; deep: the material copied too.
    Node flat = xf.clone(false);
    ASSERT_FALSE(flat.isNull());
    EXPECT_NE(flat, xf);
    EXPECT_EQ(flat.type(), "xform");
    EXPECT_NE(flat.name(), xf.name());
    EXPECT_EQ(s.findNode(flat.name()), flat);
    EXPECT_EQ(flat["material"].asNode(false), glass);
    Node deep = xf.clone(true);
    ASSERT_FALSE(deep.isNull());
    Node copied = deep["material"].asNode(false);
    ASSERT_FALSE(copied.isNull());
    EXPECT_NE(copied, glass);
    EXPECT_EQ(copied.type(), "glass");

    // Conversion replaces the node in one undo step; references follow it.
    s.enableUndo();
    s.clearUndo();
    Node d = glass.convertTo("dielectric");
    ASSERT_FALSE(d.isNull());
    EXPECT_EQ(d.type(), "dielectric");
    EXPECT_EQ(xf["material"].asNode(false), d);
    EXPECT_EQ(flat["material"].asNode(false), d);
    ASSERT_EQ(s.undoList().size(), 1u);
    ASSERT_TRUE(s.undo(1));
    Node back = xf["material"].asNode(false);
    EXPECT_EQ(back.type(), "glass");
    EXPECT_EQ(back.name(), "shiny");

    EXPECT_TRUE(back.convertTo("noSuchType").isNull());
}

TEST(NodeServices, SerializeWritesDependenciesInOrderAndReadsBack) {
    Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    Node a = s.createNode("xform", "a");
    Node b = s.createNode("xform", "b");
    Node c = s.createNode("xform", "c");
    Node uvs = s.createNode("defaultUVs", "uvs");
    ASSERT_TRUE(a.createInput("link", AttrType::Node).setNode(b));
    ASSERT_TRUE(b.createInput("link", AttrType::Node).setNode(c));
    ASSERT_TRUE(a.createInput("uv", AttrType::Node).setNode(uvs));
    ASSERT_TRUE(c.createInput("size", AttrType::Real).setReal(2.5));

    const std::string alone = a.serialize(false, false).buf();
    EXPECT_EQ(alone.rfind("xform a:", 0), 0u) << alone;
    EXPECT_EQ(alone.find("xform b"), std::string::npos);

    const std::string text = a.serialize(true, false).buf();
    const size_t atA = text.find("xform a:"), atB = text.find("xform b:"),
                 atC = text.find("xform c:");
    ASSERT_NE(atB, std::string::npos) << text;
    ASSERT_NE(atC, std::string::npos) << text;
    EXPECT_EQ(atA, 0u);
    EXPECT_LT(atC, atB);  // c before b, which refers to it
    EXPECT_EQ(text.find("defaultUVs uvs"), std::string::npos) << text;

    // Values equal to their defaults appear only when asked for.
    EXPECT_GT(std::string(c.serialize(false, true).buf()).size(),
              std::string(c.serialize(false, false).buf()).size());

    Scene t;
    ASSERT_TRUE(t.loadDefs(""));
    ASSERT_TRUE(t.parse(hl::String(text.c_str())));
    Node a2 = t.findNode("a");
    ASSERT_FALSE(a2.isNull());
    Node b2 = a2["link"].asNode(false);
    ASSERT_EQ(b2, t.findNode("b"));
    ASSERT_EQ(b2["link"].asNode(false), t.findNode("c"));
    EXPECT_EQ(t.findNode("c")["size"].asReal(false), 2.5);
}

TEST(NodeServices, CheckMeshReports) {
    Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    EXPECT_EQ(quad(s, "good", {4, 4}).checkMesh(), "");
    EXPECT_EQ(quad(s, "few", {4, 3}).checkMesh(),
              "Mesh 'few': step 1 has too few points: 3 (need 4).");
    EXPECT_EQ(s.createNode("xform", "xf").checkMesh(),
              "Node 'xf': Node::checkMesh() reports this is a 'xform' node, not a mesh.");
}

TEST(NodeServices, PointCloudOfAMeshAndItsCache) {
    Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    Node m = meshNode(s, "cloud");
    std::vector<hl::math::Pos3f> pts(1000);
    for (size_t k = 0; k < pts.size(); ++k) pts[k] = {float(k), 0, 0};
    ASSERT_TRUE(setBuffer(newStepPoints(m), hl::DataType::Pos3f, pts));

    EXPECT_EQ(m.pointCloud(0, -1).count, 0u);
    EXPECT_EQ(m.pointCloudCount(), 0u);
    const hl::BufRef half = m.pointCloud(0.5, -1);
    ASSERT_EQ(half.count, 500u);
    EXPECT_EQ(half.type, hl::DataType::Pos3f);
    EXPECT_EQ(static_cast<const hl::math::Pos3f*>(half.ptr)[1].x, 2.0f);
    EXPECT_EQ(m.pointCloud(0.5, -1).ptr, half.ptr);
    EXPECT_EQ(m.pointCloudCount(), 500u);
    EXPECT_EQ(m.pointCloud(1.0, 100).count, 100u);
    EXPECT_EQ(m.pointCloudCount(), 100u);
}

TEST(NodeServices, EntryPointsOfALibraryType) {
    EnvVar nodesDir("KORVEL_NODES_DIR", KORVEL_TEST_KNL_DIR);  // modules load only from there
    Scene s;
    ASSERT_TRUE(s.loadDefs("load-core-nodes-only"));
    ASSERT_TRUE(s.loadDefs(std::string(KORVEL_TEST_KNL_DIR "/knd_testlib.knl").c_str()));
    // ktMod: Init, Free and Prep from ktBase, its own Modify; ktWatch: Changed that refuses.
    Node mod = s.createNode("ktMod", "mod");
    Node watch = s.createNode("ktWatch", "watch");
    ASSERT_FALSE(mod.isNull());
    ASSERT_FALSE(watch.isNull());
    EXPECT_TRUE(mod.hasNodeInit() && mod.hasNodeFree() && mod.hasNodePrep());
    EXPECT_TRUE(mod.hasNodeModify());
    EXPECT_FALSE(mod.hasNodeEval() || mod.hasNodeChanged());
    EXPECT_TRUE(watch.hasNodeChanged());
    EXPECT_FALSE(watch.hasNodeModify());

    EXPECT_TRUE(mod.nodePrep());  // Prep succeeds once Init made the user data
    interfaces::ModifyFlags flags = 0;
    EXPECT_TRUE(mod.nodeModify(&flags, watch));
    flags = 1;
    EXPECT_FALSE(mod.nodeModify(&flags, watch));
    EXPECT_FALSE(watch.nodeModify(&flags, mod));  // none bound

    EXPECT_FALSE(watch.nodeChanged(watch["size"]));
    EXPECT_TRUE(watch.nodeChanged(Input()));    // no input: nothing to run
    EXPECT_TRUE(mod.nodeChanged(mod["size"]));  // none bound
}

}  // namespace
