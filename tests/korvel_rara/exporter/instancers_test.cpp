#include <string>
#include <vector>

#include "exporter_fixture.h"
#include "hl/bufref.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;

namespace {

class InstancersTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        group = dag("transform", "grp");
        rara_host::setTranslate(group, 0, 5, 0);
        a = dag("transform", "a", group);
        rara_host::setTranslate(a, 1, 0, 0);
        rara_host::setScale(a, 2, 2, 2);
        b = dag("transform", "b");
        rara_host::setTranslate(b, 0, 0, 3);
        for (const MObject& t : {a, b})
            ASSERT_EQ(allDagPaths(*exporter, MObjectHandle(t)), MS::kSuccess);
        holder = dag("transform", "holder");
        rara_host::setTranslate(holder, 7, 0, 0);
        instancer = dag("instancer", "inst", holder);
    }
    static MDagPath pathOf(const char* fullName) {
        MSelectionList list;
        list.add(fullName);
        MDagPath path;
        list.getDagPath(0, path);
        return path;
    }
    static MMatrix moved(double x) {
        MMatrix m;
        m(3, 0) = x;
        return m;
    }
    /// One particle per entry, each placing the object of that index.
    static void place(const MObject& node, const std::vector<MDagPath>& objects,
                      const std::vector<int>& uses) {
        rara_host::InstancerArrays arrays;
        arrays.paths = objects;
        for (size_t j = 0; j < uses.size(); ++j) {
            arrays.matrices.push_back(moved(double(j + 1)));
            arrays.startIndices.push_back(static_cast<int>(j));
            arrays.pathIndices.push_back(uses[j]);
        }
        arrays.startIndices.push_back(static_cast<int>(uses.size()));
        ASSERT_EQ(rara_host::setInstancer(node, arrays), MS::kSuccess);
    }
    /// The x translations of the instance matrices.
    static std::vector<float> instanceOffsets(const Node& inst) {
        const hl::BufRef buf = firstStep(inst).input("instances").asBuffer(false);
        std::vector<float> out;
        if (buf.type != hl::DataType::Mat4f) return out;
        const uint64_t stride = buf.stride ? buf.stride : 64;
        for (uint64_t i = 0; i < buf.count; ++i) {
            const float* m = reinterpret_cast<const float*>(static_cast<const char*>(buf.ptr) +
                                                            buf.offset + i * stride);
            out.push_back(m[12]);
        }
        return out;
    }
    static void expectMatrix(const hl::math::Mat4d& m, const MMatrix& expected) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m(r, c), expected(r, c), 1e-12) << r << "," << c;
    }
    bool under(const char* child, const char* parent) const {
        return scene().findNode(child).indexIn(scene().findNode(parent)) >= 0;
    }

    MObject group, a, b, holder, instancer;
};

}  // namespace

TEST_F(InstancersTest, EachInstancedObjectGetsAnInstancerAndAPlacement) {
    const Node material = scene().createNode("emitter", "paint");
    exporter->pathNode(pathOf("|grp|a"))["material"] = material;
    exporter->pathNode(pathOf("|b"))["visibility"] = "hidden";
    place(instancer, {pathOf("|grp|a"), pathOf("|b")}, {0, 1, 0});
    ASSERT_EQ(exporter->exportInstancer(pathOf("|holder|inst")), MS::kSuccess);

    const Node first = scene().findNode("inst_0");
    const Node second = scene().findNode("inst_1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(instanceOffsets(first), (std::vector<float>{1.0f, 3.0f}));
    EXPECT_EQ(instanceOffsets(second), (std::vector<float>{2.0f}));
    expectMatrix(firstStep(first).input("xform").asMat4(false),
                 pathOf("|holder|inst").exclusiveMatrix());

    const Node placeA = scene().findNode("inst_0_a");
    const Node placeB = scene().findNode("inst_1_b");
    ASSERT_TRUE(placeA && placeB);
    EXPECT_STREQ(placeA.displayName().buf(), "a");
    expectMatrix(firstStep(placeA).input("xform").asMat4(false),
                 pathOf("|grp|a").inclusiveMatrix());
    EXPECT_EQ(placeA["material"].asNode(false).impl(), material.impl());
    EXPECT_STREQ(placeB["visibility"].asString(false).buf(), "hidden");
    EXPECT_TRUE(under("a", "inst_0_a"));
    EXPECT_TRUE(under("a", "grp"));  // its own parent stays
    EXPECT_TRUE(under("inst_0_a", "inst_0"));
    EXPECT_TRUE(under("inst_0", "world"));
    EXPECT_TRUE(under("b", "inst_1_b"));
}

TEST_F(InstancersTest, AReExportDropsWhatIsNoLongerInstancedAndListsEachNodeOnce) {
    place(instancer, {pathOf("|grp|a"), pathOf("|b")}, {0, 1, 0});
    ASSERT_EQ(exporter->exportInstancer(pathOf("|holder|inst")), MS::kSuccess);
    ASSERT_TRUE(scene().findNode("inst_1_b"));
    for (int i = 0; i < 3; ++i) {
        place(instancer, {pathOf("|grp|a"), pathOf("|b")}, {0, 0});
        ASSERT_EQ(exporter->exportInstancer(pathOf("|holder|inst")), MS::kSuccess);
    }
    EXPECT_FALSE(scene().findNode("inst_1_b"));
    EXPECT_FALSE(scene().findNode("inst_1"));
    EXPECT_EQ(instanceOffsets(scene().findNode("inst_0")), (std::vector<float>{1.0f, 2.0f}));
    const auto* listed = exporter->instancerNodes.find(hl::String("|holder|inst"));
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const Node& n : listed->value) names.push_back(n.name().buf());
    EXPECT_EQ(names, (std::vector<std::string>{"inst_0_a", "inst_0", "inst_1_b", "inst_1"}));

    // no particles: nothing changes
    rara_host::setInstancer(instancer, rara_host::InstancerArrays{{}, {}, {0}, {}});
    const uint64_t count = scene().nodeCount();
    ASSERT_EQ(exporter->exportInstancer(pathOf("|holder|inst")), MS::kSuccess);
    EXPECT_EQ(scene().nodeCount(), count);
    EXPECT_TRUE(scene().findNode("inst_0_a"));
}

TEST_F(InstancersTest, NamesObjectsWithoutEngineNodesAndFailures) {
    const MObject spaced = dag("instancer", "ns:inst1");
    const MObject stray = dag("transform", "stray");  // never exported
    place(spaced, {pathOf("|stray"), pathOf("|b")}, {0, 1});
    ASSERT_EQ(exporter->exportInstancer(pathOf("|ns:inst1")), MS::kSuccess);
    EXPECT_FALSE(scene().findNode("ns_inst1_0"));
    ASSERT_TRUE(scene().findNode("ns_inst1_1"));
    EXPECT_TRUE(scene().findNode("ns_inst1_1_b"));
    (void)stray;

    lines.clear();
    EXPECT_EQ(exporter->exportInstancer(pathOf("|b")), MS::kInvalidParameter);
    EXPECT_EQ(logged(hl::LogType::Error, "Cannot export non-Instancer object in exportInstancer."),
              1);
    EXPECT_EQ(exporter->exportInstancer(MDagPath()), MS::kInvalidParameter);
    rara_host::failNext("MFnInstancer::allInstances", 1);
    EXPECT_EQ(exporter->exportInstancer(pathOf("|ns:inst1")), MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error, "Path '|ns:inst1': MFnInstancer::allInstances failed."),
              1);
    EXPECT_TRUE(scene().findNode("ns_inst1_1"));  // an export that failed removes nothing
    EXPECT_STREQ(toEngineName("|ns:a", true).buf(), "ns_a");
    EXPECT_STREQ(toEngineName("|ns:a", false).buf(), "|ns:a");
}

TEST_F(InstancersTest, TheRenderLayerExportCanClearAnInstancersNodesFirst) {
    place(instancer, {pathOf("|grp|a")}, {0});
    ASSERT_EQ(exporter->exportRenderLayer(false), MS::kSuccess);
    ASSERT_TRUE(scene().findNode("inst_0"));
    // without particles a plain export keeps the nodes; clearing first removes them
    rara_host::setInstancer(instancer, rara_host::InstancerArrays{{}, {}, {0}, {}});
    ASSERT_EQ(exporter->exportRenderLayer(false), MS::kSuccess);
    EXPECT_TRUE(scene().findNode("inst_0"));
    ASSERT_EQ(exporter->exportRenderLayer(true), MS::kSuccess);
    EXPECT_FALSE(scene().findNode("inst_0"));
    EXPECT_FALSE(scene().findNode("inst_0_a"));
    EXPECT_FALSE(exporter->instancerNodes.contains(hl::String("|holder|inst")));
    EXPECT_TRUE(scene().findNode("a"));  // the instanced object itself stays
}
