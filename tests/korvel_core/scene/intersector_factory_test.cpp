/*
 * Drives Scene::createIntersector with SDK nodes and checks which shape list the new intersector
 * lands in. The result has two parts: the returned pointer and the ok flag. A null pointer with ok
 * still true means there is nothing to build, while ok false means the node type is not supported.
 * The fixture holds the SDK scene, the render scene and the list of already built node identities
 * that the factory consults.
 */
#include <gtest/gtest.h>

#include <string>

#include "../runtime/log_capture.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/polygonal_surface.h"
#include "korvel/core/scene/scene.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using korvel_test::Node;

class Factory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        // No built-in type is a fractal or a grid surface; the factory still knows them.
        ASSERT_TRUE(sdk.parseDefs(R"({"fractal": {"bases": ["procedural"]},
                                      "gridSurface": {"bases": ["procedural"]}})"));
    }
    Intersector* make(const Node& node) {
        // The flag is reset before every call, so a failure reported by an earlier call cannot
        // leak into the next check.
        ok = true;
        return scene.createIntersector(node, built, ok);
    }
    hl::korvel_sdk::Scene sdk;
    Scene scene;
    hl::ds::Vector<uint64_t> built;
    bool ok = true;
};

TEST_F(Factory, TypeTable) {
    struct Case {
        const char* type;
        ShapeList list;  // Count: no intersector
    } cases[] = {
        {"mesh", ShapeList::Meshes},
        {"gridSurface", ShapeList::Meshes},
        {"terrain", ShapeList::Meshes},
        {"spheres", ShapeList::SphereSets},
        {"disk", ShapeList::DiskSurfaces},
        {"polygon", ShapeList::PolygonalSurfaces},
        {"cylinder", ShapeList::CylinderSurfaces},
        {"sphere", ShapeList::SphereSurfaces},
        {"box", ShapeList::BevelBoxSurfaces},
        {"plane", ShapeList::QuadSurfaces},
        {"fractal", ShapeList::FractalSurfaces},
        {"clipPlane", ShapeList::ClipPlaneSurfaces},
        {"areaLight", ShapeList::QuadSurfaces},
        {"pointLight", ShapeList::PointSurfaces},
        {"spotLight", ShapeList::DiskSurfaces},
        {"directionalLight", ShapeList::DiskSurfaces},
        {"sun", ShapeList::Count},
        {"iesLight", ShapeList::PointSurfaces},
        {"blobSystem", ShapeList::Count},
    };
    // Each node stays in the same scene as the ones before it, so several types can share a list.
    // The new shape is therefore looked for at the end of its list.
    for (const Case& c : cases) {
        const Node node = sdk.createNode(c.type, std::string("n_").append(c.type).c_str());
        ASSERT_FALSE(node.isNull()) << c.type;
        // A fresh capture per type also covers the types without an intersector: they must be
        // passed over silently, unlike an unsupported one.
        korvel_test::LogCapture log;
        Intersector* shape = make(node);
        EXPECT_TRUE(ok) << c.type;
        EXPECT_TRUE(log.messages().empty()) << c.type;
        if (c.list == ShapeList::Count) {
            EXPECT_EQ(shape, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(shape, nullptr) << c.type;
        const Vector<Intersector*>& list = scene.list(c.list);
        EXPECT_EQ(list[list.size - 1], shape) << c.type;
        EXPECT_EQ(make(node), shape) << c.type;  // recorded: the same object next time
    }
}

TEST_F(Factory, UnsupportedTypeWarns) {
    const Node node = sdk.createNode("lambert", "paint");
    korvel_test::LogCapture log;
    EXPECT_EQ(make(node), nullptr);
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].type, hl::LogType::Warning);
    EXPECT_EQ(log.messages()[0].text, "Unsupported lambert (geometry) node: paint");
}

TEST_F(Factory, AreaLightShapeSwitch) {
    const Node light = sdk.createNode("areaLight", "panel");
    ASSERT_TRUE(light["shape"].setString("DISK"));  // compared without case
    Intersector* disk = make(light);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(scene.list(ShapeList::DiskSurfaces).size, 1u);
    EXPECT_EQ(make(light), disk);

    // Changing the shape on the same node makes the recorded disk unusable. The factory has to
    // remove it from its list, build a polygon and repoint the node's entry; otherwise the next
    // lookup would return the old shape.
    ASSERT_TRUE(light["shape"].setString("polygon"));
    Intersector* polygon = make(light);
    ASSERT_NE(polygon, nullptr);
    EXPECT_NE(dynamic_cast<PolygonalSurface*>(polygon), nullptr);
    EXPECT_EQ(scene.list(ShapeList::DiskSurfaces).size, 0u);
    EXPECT_EQ(scene.list(ShapeList::PolygonalSurfaces).size, 1u);
    EXPECT_EQ(scene.intersectors.size, 3u);  // the disk was taken out, not left beside it
    EXPECT_EQ(scene.intersectorsByNode.find(light)->value, polygon);
}

TEST_F(Factory, MeshOnTwoPathsIsBuiltOnce) {
    const Node mesh = sdk.createNode("mesh", "m");
    Intersector* first = make(mesh);
    ASSERT_NE(first, nullptr);
    // The caller, not the factory, notes the mesh as built. From then on a second path to it
    // yields null with ok still true, which means skip it, and the mesh list does not grow. While
    // the identity is not noted, as in the type table, a repeated call returns the existing
    // object.
    built.push_back(nodeIdentity(mesh));
    EXPECT_EQ(make(mesh), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(scene.list(ShapeList::Meshes).size, 1u);
}

}  // namespace
