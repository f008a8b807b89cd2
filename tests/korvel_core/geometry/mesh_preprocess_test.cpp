/*
 * Checks that preprocessing gives each step of a mesh tangents that fit its UVs, and that unusable
 * input is refused. The fixture builds a unit square whose tangents are known in advance, with a
 * chosen number of UV entries per step. Tests then preprocess the node and read the tangents back
 * from the same steps. Existing tangents are kept when their count fits, so the result of one pass
 * affects the next.
 */
#include "korvel/core/geometry/mesh_preprocess.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../runtime/log_capture.h"
#include "sdk_meshes.h"

namespace {

using namespace korvel_test;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::preprocessMesh;
using hl::korvel_sdk::preprocessMeshes;

class MeshPreprocess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scene.loadDefs("")); }

    /// The unit square in z = 0 as one quad, u along x and v along y, in `steps` steps whose
    /// UVs hold `uvCounts[s]` entries (the quad's UVs repeated).
    Node quad(const char* name, std::vector<size_t> uvCounts) {
        Node mesh = newMesh(scene, name);
        setArray(mesh.input("polygons"), hl::DataType::Vec4u, std::vector<Index4>{{0, 1, 2, 3}});
        const std::vector<Floats2> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (size_t s = 0; s < uvCounts.size(); ++s) {
            Input step = meshStep(mesh, s);
            setArray(stepBuffer(step, "points"), hl::DataType::Pos3f,
                     std::vector<Floats3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
            // Vertex v, channel c at v * K + c: every channel gets the vertex's corner.
            const size_t k = uvCounts[s] / 4;
            // Entries start as {9, 9}, and those beyond the last full channel keep that value: 9
            // entries give k = 2, which fills 0 to 7 and leaves entry 8. With no entries k is 0
            // and the loop does not run, so i / k cannot divide by zero.
            std::vector<Floats2> uvs(uvCounts[s], Floats2{9, 9});
            for (size_t i = 0; i < 4 * k; ++i) uvs[i] = corners[i / k];
            setArray(stepBuffer(step, "uvs"), hl::DataType::Vec2f, uvs);
        }
        return mesh;
    }
    static std::vector<Floats4> tangents(const Node& mesh, uint64_t step) {
        return readArray<Floats4>(meshStep(mesh, step).input("tangents"));
    }
    hl::korvel_sdk::Scene scene;
};

TEST_F(MeshPreprocess, TangentsSizedPerStepAndKept) {
    // Step 1 holds 9 UV entries for 4 vertices: two channels, the stray entry ignored.
    Node mesh = quad("quad", {4, 9});
    ASSERT_TRUE(preprocessMesh(mesh, false));
    // The count is vertices times channels for each step separately: 4 * 1 here and 4 * 2 in step
    // 1.
    ASSERT_EQ(tangents(mesh, 0).size(), 4u);
    ASSERT_EQ(tangents(mesh, 1).size(), 8u);
    for (uint64_t s = 0; s < 2; ++s)
        for (const Floats4& t : tangents(mesh, s)) {
            // u grows along x, so the tangent is +x. v grows along y, which matches normal z
            // crossed with tangent x, hence the sign 1 in the last component.
            EXPECT_NEAR(t[0], 1, 1e-6);
            EXPECT_NEAR(t[1], 0, 1e-6);
            EXPECT_NEAR(t[2], 0, 1e-6);
            EXPECT_EQ(t[3], 1);
        }

    // Tangents of the right size survive a second pass; the modifier switch recomputes them.
    const hl::BufRef kept = meshStep(mesh, 0).input("tangents").asBuffer();
    // Plants a value that the computation would not give for this square. If it is still there
    // after the second pass, at the same address, the buffer was neither replaced nor refilled.
    static_cast<float*>(kept.ptr)[0] = 5;
    ASSERT_TRUE(preprocessMesh(mesh, false));
    EXPECT_EQ(meshStep(mesh, 0).input("tangents").asBuffer().ptr, kept.ptr);
    EXPECT_EQ(tangents(mesh, 0)[0][0], 5);
    ASSERT_TRUE(preprocessMesh(mesh, true));
    EXPECT_NEAR(tangents(mesh, 0)[0][0], 1, 1e-6);
    EXPECT_EQ(tangents(mesh, 1).size(), 8u);
}

TEST_F(MeshPreprocess, WithoutUvsTangentsAreEmpty) {
    Node mesh = quad("bare", {0, 0});
    // Four tangents would suit one channel, but without UVs the right count is 0, so they must go.
    // Step 0 starts with none, and both must end up empty yet typed.
    setArray(stepBuffer(meshStep(mesh, 1), "tangents"), hl::DataType::Vec4f,
             std::vector<Floats4>(4));
    ASSERT_TRUE(preprocessMesh(mesh, false));
    for (uint64_t s = 0; s < 2; ++s) {
        const hl::BufRef b = meshStep(mesh, s).input("tangents").asBuffer();
        EXPECT_EQ(b.count, 0u);
        EXPECT_EQ(b.type, hl::DataType::Vec4f);
    }
}

TEST_F(MeshPreprocess, RefusalsAreLogged) {
    Node texture = scene.createNode("texture", "tex");
    Node broken = newMesh(scene, "broken");
    meshStep(broken, 0);
    // Capturing starts after the nodes are made, so the exact count below covers the two calls
    // alone.
    LogCapture log;
    EXPECT_FALSE(preprocessMesh(texture, false));
    EXPECT_FALSE(preprocessMesh(broken, false));
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_EQ(log.messages()[0].text, "Node 'tex': cannot preprocess texture as mesh.");
    EXPECT_EQ(log.messages()[1].text, "Mesh 'broken': polygons buffer is empty.");
}

TEST_F(MeshPreprocess, ListSkipsOtherNodesAndFailsOnABadMesh) {
    hl::korvel::UpdateFlags flags;
    Node mesh = quad("quad", {4});
    Node texture = scene.createNode("texture", "tex");
    // In a list a node of another type is passed over, whereas the call for a single node refuses
    // it.
    EXPECT_TRUE(preprocessMeshes({mesh, texture}, flags));
    EXPECT_EQ(tangents(mesh, 0).size(), 4u);
    EXPECT_TRUE(preprocessMeshes({}, flags));

    hl::korvel_sdk::NodeVector list;
    for (int i = 0; i < 6; ++i) list.push_back(quad(("q" + std::to_string(i)).c_str(), {8}));
    Node broken = newMesh(scene, "broken");
    meshStep(broken, 0);
    // One mesh without polygons is enough to make the whole call return false, although six good
    // ones precede it.
    list.push_back(broken);
    LogCapture log;
    EXPECT_FALSE(preprocessMeshes(list, flags));
}

}  // namespace
