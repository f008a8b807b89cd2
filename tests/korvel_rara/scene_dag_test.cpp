/*
 * Checks the host's DAG: walks, paths, instance numbers, matrices, selection and deletion. Each
 * test starts from the scene that SetUp builds anew, changes it through rara_host and reads the
 * result with MItDag, MDagPath and MFnDagNode. Much of it turns on one shape with two parents,
 * which is a single node reached by several paths. Steps that later checks rest on use ASSERT, so
 * a broken setup ends the test early.
 */
#include "rara/MFnDependencyNode.h"
#include "scene_fixture.h"

namespace {

// A quarter turn in radians, the unit in which the rotations are given to setRotate.
constexpr double kQuarter = M_PI / 2;

/// group1 holding a cube shape instanced under two transforms (with an intermediate shape
/// beside the first instance), then a camera and a point light at the top; the cube is shaded
/// by a lambert whose colour is a file texture placed by a place2dTexture.
class DagTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The order of creation matters: the walks expect siblings and top-level nodes in the
        // order in which they are made here.
        group = dag("transform", "group1");
        cube1 = dag("transform", "cube1", group);
        shape = dag("mesh", "cubeShape1", cube1);
        orig = dag("mesh", "cubeShapeOrig", cube1);
        cube2 = dag("transform", "cube2", group);
        // Makes no new node: the same shape gets a second parent and so a second path. cube1
        // remains instance 0 and cube2 becomes instance 1.
        ASSERT_EQ(rara_host::addParent(shape, cube2), MS::kSuccess);
        ASSERT_EQ(rara_host::setIntermediate(orig, true), MS::kSuccess);
        camera = dag("transform", "camera1");
        dag("camera", "cameraShape1", camera);
        light = dag("transform", "light1");
        dag("pointLight", "lightShape1", light);

        MObject place = node("place2dTexture", "place2dTexture1");
        MObject file = node("file", "file1");
        MObject lambert = node("lambert", "lambert1");
        group1 = node("shadingEngine", "lambert1SG");
        // Connections run from source to destination: placement to file, file to lambert, lambert
        // to shading group.
        ASSERT_EQ(connect(plug(place, "outUV"), plug(file, "uvCoord")), MS::kSuccess);
        ASSERT_EQ(connect(plug(file, "outColor"), plug(lambert, "color")), MS::kSuccess);
        ASSERT_EQ(connect(plug(lambert, "outColor"), plug(group1, "surfaceShader")), MS::kSuccess);
        // The last argument is the instance number. Each instance is assigned on its own, which
        // gives the group two member connections for one shape node.
        ASSERT_EQ(rara_host::assignShadingGroup(shape, group1, 0), MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(shape, group1, 1), MS::kSuccess);
    }
    // Returns the full path names in visiting order; the default filter kInvalid lets every node
    // through. getPath is checked with EXPECT because ASSERT needs a function that returns void.
    static std::vector<std::string> walk(MItDag::TraversalType traversal,
                                         MFn::Type filter = MFn::kInvalid) {
        std::vector<std::string> out;
        for (MItDag it(traversal, filter); !it.isDone(); it.next()) {
            MDagPath p;
            EXPECT_EQ(it.getPath(p), MS::kSuccess);
            out.push_back(p.fullPathName().str());
        }
        return out;
    }
    // Mind the names: group is the transform called "group1", while group1 is the shading engine
    // "lambert1SG".
    MObject group, cube1, cube2, shape, orig, camera, light, group1;
};

TEST_F(DagTest, WalksDepthAndBreadthFirstVisitingEveryInstancePath) {
    // The shading nodes are dependency nodes only: the walk does not meet them.
    EXPECT_EQ(walk(MItDag::kDepthFirst),
              (std::vector<std::string>{
                  "|group1", "|group1|cube1", "|group1|cube1|cubeShape1",
                  "|group1|cube1|cubeShapeOrig", "|group1|cube2", "|group1|cube2|cubeShape1",
                  "|camera1", "|camera1|cameraShape1", "|light1", "|light1|lightShape1"}));
    // Goes level by level: the three top nodes, then their children, then the shapes below the
    // cubes.
    EXPECT_EQ(walk(MItDag::kBreadthFirst),
              (std::vector<std::string>{
                  "|group1", "|camera1", "|light1", "|group1|cube1", "|group1|cube2",
                  "|camera1|cameraShape1", "|light1|lightShape1", "|group1|cube1|cubeShape1",
                  "|group1|cube1|cubeShapeOrig", "|group1|cube2|cubeShape1"}));
    // The filter limits what is reported, not how far the walk goes: the meshes are found although
    // the transforms above them do not match. The intermediate shape is reported too.
    EXPECT_EQ(walk(MItDag::kDepthFirst, MFn::kMesh),
              (std::vector<std::string>{"|group1|cube1|cubeShape1", "|group1|cube1|cubeShapeOrig",
                                        "|group1|cube2|cubeShape1"}));
    // kLight is a base type, and the point light matches it.
    EXPECT_EQ(walk(MItDag::kDepthFirst, MFn::kLight),
              (std::vector<std::string>{"|light1|lightShape1"}));
    EXPECT_EQ(plug(group1, "dagSetMembers").numConnectedElements(), 2u);
}

// With group1 instanced at the top as well, the shape has four paths: each path's instance
// number is its place in the host's path order.
TEST_F(DagTest, NestedInstancesNumberPathsInPathOrder) {
    const MObject top = dag("transform", "top");
    // Two parents of the group times two parents of the shape give four paths. Those through top
    // come last, so index 3 is top's path through cube2.
    ASSERT_EQ(rara_host::addParent(group, top), MS::kSuccess);
    MDagPathArray paths;
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    ASSERT_EQ(paths.length(), 4u);
    EXPECT_EQ(paths[3].fullPathName(), "|top|group1|cube2|cubeShape1");
    for (unsigned int i = 0; i < paths.length(); ++i) {
        EXPECT_EQ(paths[i].instanceNumber(), i) << paths[i].fullPathName().asUTF8();
        EXPECT_TRUE(paths[i].isInstanced());
    }
    MDagPath cube1Path;
    ASSERT_EQ(MDagPath::getAPathTo(cube1, cube1Path), MS::kSuccess);
    // cube1 has one parent, but it counts as instanced because group1 above it has two. The same
    // holds for orig, while top has nothing instanced above it.
    EXPECT_TRUE(cube1Path.isInstanced());
    EXPECT_TRUE(MFnDagNode(orig).isInstanced());
    EXPECT_FALSE(MFnDagNode(top).isInstanced());
}

TEST_F(DagTest, InstancedShapeHasOnePathPerInstance) {
    MDagPathArray paths;
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    ASSERT_EQ(paths.length(), 2u);
    EXPECT_EQ(paths[0].fullPathName(), "|group1|cube1|cubeShape1");
    EXPECT_EQ(paths[1].fullPathName(), "|group1|cube2|cubeShape1");
    EXPECT_EQ(paths[0].instanceNumber(), 0u);
    EXPECT_EQ(paths[1].instanceNumber(), 1u);
    EXPECT_TRUE(paths[1].isInstanced());
    // Both paths end at the same node; what tells them apart is the transform above it.
    EXPECT_EQ(paths[1].node(), shape);
    EXPECT_EQ(paths[1].transform(), cube2);
    // The length counts the nodes on the path: group1, cube2 and cubeShape1.
    EXPECT_EQ(paths[1].length(), 3u);
    EXPECT_TRUE(paths[0].hasFn(MFn::kMesh));
    EXPECT_TRUE(paths[0].hasFn(MFn::kDagNode));
    EXPECT_EQ(paths[0].apiType(), MFn::kMesh);
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_TRUE(MFnDagNode(shape).isInstanced());
    EXPECT_EQ(MFnDagNode(shape).parentCount(), 2u);
    EXPECT_EQ(MFnDagNode(shape).parent(1), cube2);

    // This local path hides the fixture's member of the same name, which is the shading engine.
    MDagPath group1;
    ASSERT_EQ(MDagPath::getAPathTo(group, group1), MS::kSuccess);
    // Instancing is passed down, not up: group1 has an instanced shape below it but only one path
    // of its own.
    EXPECT_FALSE(group1.isInstanced());
    EXPECT_EQ(MFnDagNode(group).childCount(), 2u);
    // Popping to the top leaves the world: length 0, an empty name, still valid.
    MDagPath p = paths[1];
    EXPECT_EQ(p.pop(3), MS::kSuccess);
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.fullPathName(), "");
    // At the world there is nothing left to pop, so the call is refused.
    EXPECT_EQ(p.pop(), MS::kInvalidParameter);
    EXPECT_FALSE(MDagPath().isValid());
}

TEST_F(DagTest, ShapesBelowTransformsAndTheIntermediateFlag) {
    MDagPath camPath;
    ASSERT_EQ(MDagPath::getAPathTo(camera, camPath), MS::kSuccess);
    ASSERT_EQ(camPath.extendToShape(), MS::kSuccess);
    EXPECT_EQ(camPath.fullPathName(), "|camera1|cameraShape1");
    EXPECT_EQ(camPath.extendToShape(), MS::kSuccess);  // a shape path stays
    EXPECT_EQ(camPath.length(), 2u);

    // cube1 holds a shape and an intermediate shape: the intermediate one is passed over.
    MDagPath cubePath;
    ASSERT_EQ(MDagPath::getAPathTo(cube1, cubePath), MS::kSuccess);
    unsigned int shapes = 0;
    ASSERT_EQ(cubePath.numberOfShapesDirectlyBelow(shapes), MS::kSuccess);
    // The count includes the intermediate shape, and so does the index of
    // extendToShapeDirectlyBelow, where 1 gives orig. Only extendToShape passes it over.
    EXPECT_EQ(shapes, 2u);
    // The extend calls change the path in place, so a copy is used and cubePath still ends at
    // cube1 for the indexed call.
    MDagPath extended = cubePath;
    ASSERT_EQ(extended.extendToShape(), MS::kSuccess);
    EXPECT_EQ(extended.node(), shape);
    ASSERT_EQ(cubePath.extendToShapeDirectlyBelow(1), MS::kSuccess);
    EXPECT_EQ(cubePath.node(), orig);

    MDagPath groupPath;
    ASSERT_EQ(MDagPath::getAPathTo(group, groupPath), MS::kSuccess);
    EXPECT_EQ(groupPath.extendToShape(), MS::kFailure);  // no shape directly below
    EXPECT_EQ(groupPath.extendToShapeDirectlyBelow(0), MS::kInvalidParameter);  // a transform

    EXPECT_TRUE(MFnDagNode(orig).isIntermediateObject());
    EXPECT_FALSE(MFnDagNode(shape).isIntermediateObject());
}

TEST_F(DagTest, ExclusiveMatrixIsLocalTimesParentInRowVectorOrder) {
    ASSERT_EQ(rara_host::setTranslate(group, 10, 0, 0), MS::kSuccess);
    ASSERT_EQ(rara_host::setRotate(group, 0, 0, kQuarter), MS::kSuccess);
    ASSERT_EQ(rara_host::setScale(cube2, 2, 1, 1), MS::kSuccess);
    ASSERT_EQ(rara_host::setTranslate(cube2, 0, 1, 0), MS::kSuccess);
    MDagPathArray paths;
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    // cube2 first: (1, 0, 0) scaled to (2, 0, 0), moved to (2, 1, 0); then group1 turns it a
    // quarter about z to (-1, 2, 0) and moves it to (9, 2, 0). The other order gives (20, 2, 0).
    expectNear(apply(paths[1].exclusiveMatrix(), 1, 0, 0), {9, 2, 0});
    // cube1 has no transformation of its own: group1 turns (1, 0, 0) to (0, 1, 0) and moves it to
    // (10, 1, 0).
    expectNear(apply(paths[0].exclusiveMatrix(), 1, 0, 0), {10, 1, 0});
    MDagPath cube2Path = paths[1];
    cube2Path.pop();
    // The exclusive matrix of a path leaves out its last node, so it equals the inclusive matrix
    // of the path one node shorter.
    EXPECT_TRUE(cube2Path.inclusiveMatrix().isEquivalent(paths[1].exclusiveMatrix()));
    // Read from the node, the matrix is local: cube2's scale and move are in it, group1's turn is
    // not.
    expectNear(apply(MFnDagNode(cube2).transformationMatrix(), 1, 0, 0), {2, 1, 0});
    // A shape carries no transformation, so its matrix is the identity.
    EXPECT_EQ(MFnDagNode(shape).transformationMatrix(), MMatrix::identity);
}

TEST_F(DagTest, RotateOrderNamesTheAxesInTurningOrder) {
    struct Case {
        rara_host::RotateOrder order;
        std::vector<double> expected;
    };
    // (0, 1, 0) turned a quarter about x and a quarter about y.
    for (const Case& c : {Case{rara_host::RotateOrder::XYZ, {1, 0, 0}},
                          Case{rara_host::RotateOrder::YXZ, {0, 0, 1}}}) {
        // With XYZ the turn about x takes (0, 1, 0) to (0, 0, 1), and the turn about y takes that
        // to (1, 0, 0). With YXZ the turn about y comes first and leaves the point in place, then
        // x takes it to (0, 0, 1).
        ASSERT_EQ(rara_host::setRotate(light, kQuarter, kQuarter, 0, c.order), MS::kSuccess);
        expectNear(apply(MFnTransform(light).transformationMatrix(), 0, 1, 0), c.expected);
    }
}

TEST_F(DagTest, RefusesCyclesAndNonDagParents) {
    // The shape already lies below group, so taking it as a parent would close a loop; the same
    // goes for cube1 on the next line.
    EXPECT_EQ(rara_host::addParent(group, shape), MS::kInvalidParameter);
    EXPECT_EQ(rara_host::addParent(group, cube1), MS::kInvalidParameter);
    EXPECT_EQ(rara_host::addParent(shape, cube2), MS::kInvalidParameter);  // already a parent
    MObject lambert = node("lambert", "lambert2");
    MStatus status;
    // A lambert is no DAG node, so it can neither be a parent here nor be created as a DAG node
    // below.
    rara_host::createDagNode("mesh", "m", lambert, &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    rara_host::createDagNode("lambert", "l", MObject(), &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
}

TEST_F(DagTest, SelectionByNameOrFullPathGivesThePath) {
    MSelectionList list;
    ASSERT_EQ(list.add("|group1|cube2|cubeShape1"), MS::kSuccess);
    ASSERT_EQ(list.add("cubeShape1"), MS::kSuccess);
    // The shape is not directly below group1, so no such path exists. The refused name adds no
    // entry, and the object added next gets index 2.
    EXPECT_EQ(list.add("|group1|cubeShape1"), MS::kInvalidParameter);
    ASSERT_EQ(list.add(shape), MS::kSuccess);
    MDagPath path;
    ASSERT_EQ(list.getDagPath(0, path), MS::kSuccess);
    // A full path selects its own instance; the bare name at index 1 gives the first path of the
    // shape.
    EXPECT_EQ(path.instanceNumber(), 1u);
    ASSERT_EQ(list.getDagPath(1, path), MS::kSuccess);
    EXPECT_EQ(path.fullPathName(), "|group1|cube1|cubeShape1");
    EXPECT_EQ(list.getDagPath(2, path), MS::kInvalidParameter);  // added as an object
    MObject node;
    // An entry added as a path also gives its node, though an entry added as an object gives no
    // path.
    ASSERT_EQ(list.getDependNode(0, node), MS::kSuccess);
    EXPECT_EQ(node, shape);
}

TEST_F(DagTest, DeletingANodeTakesItOutOfTheDag) {
    MDagPathArray paths;
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    ASSERT_EQ(rara_host::deleteNode(cube2), MS::kSuccess);
    // Paths obtained before the deletion notice it: the one through cube2 turns invalid, the one
    // through cube1 stays usable.
    EXPECT_FALSE(paths[1].isValid());
    EXPECT_TRUE(paths[0].isValid());
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    EXPECT_EQ(paths.length(), 1u);
    EXPECT_EQ(MFnDagNode(group).childCount(), 1u);
    // Children that hang only below a deleted node go with it.
    MObjectHandle shapeHandle(shape), origHandle(orig);
    // With cube2 already gone, the shape hangs only below cube1, so deleting the group removes
    // cube1 and both of its shapes. The camera is outside the group and stays.
    ASSERT_EQ(rara_host::deleteNode(group), MS::kSuccess);
    EXPECT_FALSE(shapeHandle.isValid());
    EXPECT_FALSE(origHandle.isValid());
    EXPECT_TRUE(MObjectHandle(camera).isValid());
}

TEST_F(DagTest, DeletingOneParentOfAnInstanceKeepsTheShape) {
    MObjectHandle shapeHandle(shape);
    // The shape still has cube2 as a parent and survives; orig had only cube1 and goes with it.
    ASSERT_EQ(rara_host::deleteNode(cube1), MS::kSuccess);
    EXPECT_TRUE(shapeHandle.isValid());
    EXPECT_FALSE(MObjectHandle(orig).isValid());
    MDagPathArray paths;
    ASSERT_EQ(MDagPath::getAllPathsTo(shape, paths), MS::kSuccess);
    ASSERT_EQ(paths.length(), 1u);
    EXPECT_EQ(paths[0].fullPathName(), "|group1|cube2|cubeShape1");
}

}  // namespace
