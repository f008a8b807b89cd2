#pragma once

// Exporter tests on stand-in geometry: shapes under transforms, poly primitive creators, and
// the engine nodes above an engine node.

#include <string>
#include <vector>

#include "exporter_fixture.h"
#include "rara/MFnMesh.h"

namespace exporter_test {

class GeometryFixture : public ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        ASSERT_EQ(hl::korvel_rara::extendRaraNodes(), MS::kSuccess);
        scriptProgressBar();
        noRenderCamera();
    }

    /// A unit quad in the xy plane with one UV set.
    static rara_host::MeshArrays quad() {
        rara_host::MeshArrays m;
        m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        m.counts = {4};
        m.vertexIds = {0, 1, 2, 3};
        m.normals = {0, 0, 1};
        m.normalIds = {0, 0, 0, 0};
        m.uvSets = {{"map1", {0, 1, 1, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}}};
        return m;
    }
    /// The six faces of a unit cube, eight shared vertices.
    static rara_host::MeshArrays cube() {
        rara_host::MeshArrays m;
        m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
        m.counts = {4, 4, 4, 4, 4, 4};
        m.vertexIds = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 1, 2, 6, 5, 3, 0, 4, 7};
        return m;
    }

    /// A shape of the class under a new transform, given its geometry.
    static MObject shapeUnder(const char* type, const char* name, const char* transform,
                              const rara_host::MeshArrays& geometry) {
        const MObject xform = dag("transform", transform);
        const MObject shape = dag(type, name, xform);
        EXPECT_EQ(rara_host::setMesh(shape, geometry), MS::kSuccess);
        return shape;
    }
    /// A poly primitive creator feeding the mesh.
    static MObject creatorOf(const MObject& mesh, const char* type, const char* name) {
        const MObject creator = node(type, name);
        EXPECT_EQ(connect(plug(creator, "output"), plug(mesh, "inMesh")), MS::kSuccess);
        return creator;
    }
    /// The engine nodes directly above the node.
    std::vector<std::string> engineParents(const hl::korvel_sdk::Node& node) const {
        std::vector<std::string> out;
        for (const hl::korvel_sdk::Path& p : scene().pathsTo(node))
            out.push_back(p.parent(0).name().buf());
        return out;
    }
    hl::korvel_sdk::Node engineNode(const MObject& rara) const {
        return exporter->lookupNode(MObjectHandle(rara));
    }
    /// The vec4u polygons of a mesh node.
    static uint64_t polygonCount(const hl::korvel_sdk::Node& mesh) {
        return mesh["polygons"].asBuffer(false).count;
    }
    static std::string text(const hl::korvel_sdk::Input& input) {
        return input.asString(false).buf();
    }
};

}  // namespace exporter_test
