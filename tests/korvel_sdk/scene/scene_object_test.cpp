/*
 * Exercises scenes, nodes and inputs directly through their implementation classes, with reference
 * counts taken and dropped by hand. The tests on lifetime read an instance counter before they
 * create anything and compare later readings with that baseline, so objects left by other tests do
 * not matter. From there they follow ownership: a scene holds its nodes, a node holds its inputs,
 * and a handle or a reference cycle must not upset the final count. The remaining tests cover
 * identity, dirty state, cloning of buffers and recognition of file types.
 */
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/scene_globals.h"
#include "scene_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::Scene;

// A fresh scene has no location, time or comments. setLocation returns the location it replaces,
// so the first call gives an empty string and the second gives "a".
TEST(SceneObject, NewSceneStateAndIdentity) {
    auto* a = static_cast<Scene*>(impl_createScene());
    a->incRef();
    const int64_t firstId = a->id();
    EXPECT_GE(firstId, 0);
    EXPECT_EQ(a->fileVersion(), 20260424u);
    EXPECT_TRUE(a->fileTime().isEmpty());
    EXPECT_TRUE(a->fileComments().empty());
    EXPECT_TRUE(a->location(false).isEmpty());
    EXPECT_TRUE(a->setLocation(hl::String("a")).isEmpty());
    EXPECT_EQ(a->setLocation(hl::String("b")), hl::String("a"));
    a->addFileComment(hl::String("made by hand"));
    EXPECT_EQ(a->fileComments().size(), 1u);
    a->clearFileComments();
    EXPECT_TRUE(a->fileComments().empty());
    a->decRef();

    // Ids are never reused, also after the first scene has gone.
    auto* b = static_cast<Scene*>(impl_createScene());
    b->incRef();
    // Exactly one more than the first id, which holds as long as no other scene is created between
    // the two calls.
    EXPECT_EQ(b->id(), firstId + 1);
    b->decRef();
}

void freeAndForget(hl::korvel_sdk::interfaces::INode*, void**) {}
// Returns true like releaseUserData but leaves the pointer set. The two differ in nothing else, so
// the leak message must depend on the pointer after the call and not on the returned value.
bool keepUserData(hl::korvel_sdk::interfaces::INode*, void**) { return true; }
bool releaseUserData(hl::korvel_sdk::interfaces::INode*, void** data) {
    *data = nullptr;
    return true;
}

TEST(SceneObject, InstanceCountersRiseAndFall) {
    // Baselines: every later check is an offset from these three readings.
    const int64_t scenes = impl_sceneInstanceCount();
    const int64_t nodes = impl_nodeInstanceCount();
    const int64_t inputs = impl_inputInstanceCount();

    auto* scene = static_cast<Scene*>(impl_createScene());
    scene->incRef();
    EXPECT_EQ(impl_sceneInstanceCount(), scenes + 1);
    auto* node = new Node(scene, hl::String("xform"), hl::String("x1"));
    EXPECT_EQ(impl_nodeInstanceCount(), nodes + 1);
    auto* obj = static_cast<Input*>(node->createInput(hl::String("o"), AttrType::Object));
    obj->createInput(hl::String("a"), AttrType::Real);
    obj->createArray(hl::String("b"), AttrType::Int)->appendElement();
    // Four inputs: the object "o", its members "a" and "b", and the one element appended to "b".
    EXPECT_EQ(impl_inputInstanceCount(), inputs + 4);

    // A handle on an input keeps it alive after its removal.
    obj->incRef();
    node->removeInput(hl::String("o"));
    EXPECT_EQ(impl_inputInstanceCount(), inputs + 4);
    // The handle on "o" was also keeping its members and the array element alive, so this one
    // release takes the counter down by four.
    obj->decRef();
    EXPECT_EQ(impl_inputInstanceCount(), inputs);

    // A node made with new already carries one reference for its creator, so there is no incRef to
    // match this release. A scene from impl_createScene needs the incRef made above.
    node->decRef();
    EXPECT_EQ(impl_nodeInstanceCount(), nodes);
    scene->decRef();
    EXPECT_EQ(impl_sceneInstanceCount(), scenes);
}

TEST(SceneObject, LeakMessageFiresOnce) {
    int data = 0;
    {
        auto* node = new Node(nullptr, hl::String("texture"), hl::String("leaky"));
        // The address of a local is enough here, because the free functions look at the pointer
        // slot and never at the data.
        node->userData = &data;
        node->freeFn = keepUserData;
        LogCapture log;
        node->decRef();
        EXPECT_EQ(countOf(log.text(), "MEMORY LEAK: user data not freed for node 'leaky'."), 1);
    }
    {
        auto* node = new Node(nullptr, hl::String("texture"), hl::String("tidy"));
        node->userData = &data;
        node->freeFn = releaseUserData;
        LogCapture log;
        node->decRef();
        EXPECT_EQ(countOf(log.text(), "MEMORY LEAK"), 0);
    }
    (void)freeAndForget;
}

// A reference as a scene file reader stores it, without the setter's cycle check.
Value nodeValue(Node* to) {
    Value v(AttrType::Node);
    // The stored value stands for a reference of its own, which is released when the input holding
    // it goes away. Without this the node would be released once too often.
    to->incRef();
    // The cast to INode comes before the reinterpret_cast because a base class pointer can have
    // another address than the Node pointer, and the word has to hold the interface pointer.
    v.w[0] = reinterpret_cast<uint64_t>(static_cast<hl::korvel_sdk::interfaces::INode*>(to));
    return v;
}

void storeRaw(Node* from, const char* name, Node* to) {
    static_cast<Input*>(from->createInput(hl::String(name), AttrType::Node))->assign(nodeValue(to));
}

TEST(SceneObject, DestroyingASceneFreesNodeCycles) {
    const int64_t nodes = impl_nodeInstanceCount();
    auto* scene = static_cast<Scene*>(impl_createScene());
    scene->incRef();
    // Undo has to be on before removeNode below: it is what keeps "gone" alive after its removal,
    // so that the count still includes it.
    scene->enableUndo();
    auto make = [&](const char* name) {
        return scene->createNode(hl::String("thing"), hl::String(name), hl::String());
    };
    Node* a = make("a");
    Node* b = make("b");
    Node* self = make("self");
    Node* gone = make("gone");
    Node* kept = make("kept");
    storeRaw(a, "ref", b);
    storeRaw(b, "ref", a);
    storeRaw(self, "ref", self);
    // A cycle through an array element and a node removed while undo keeps it.
    auto* list = static_cast<Input*>(gone->createArray(hl::String("list"), AttrType::Node));
    static_cast<Input*>(list->appendElement())->assign(nodeValue(a));
    storeRaw(a, "back", gone);
    ASSERT_TRUE(scene->removeNode(gone));
    // A node a caller still holds survives the scene; what it referenced does not.
    storeRaw(kept, "ref", a);
    kept->incRef();
    // Five nodes and the definition of their type.
    EXPECT_EQ(impl_nodeInstanceCount(), nodes + 6);

    scene->decRef();
    // Plain reference counting would never free a and b, which hold each other, self, which holds
    // itself, or a and gone, which are linked through the list. The one node left is kept, through
    // the caller's reference.
    EXPECT_EQ(impl_nodeInstanceCount(), nodes + 1);
    // The survivor's link to its scene is cleared, so a holder cannot reach the destroyed scene
    // through it.
    EXPECT_EQ(kept->scene(false), nullptr);
    kept->decRef();
    EXPECT_EQ(impl_nodeInstanceCount(), nodes);
}

TEST(SceneObject, NodeIdentityAndDirtyState) {
    auto* scene = static_cast<Scene*>(impl_createScene());
    scene->incRef();
    // The definition is itself a node; instantiate copies its inputs, which is why the ball below
    // starts with radius 2.
    auto* def = new Node(scene, hl::String("sphere"), hl::String("sphere"));
    hl::StringVector bases;
    bases.push_back(hl::String("geometry"));
    def->setBases(bases);
    def->createInput(hl::String("radius"), AttrType::Real)->setReal(2);
    Node* node = def->instantiate(scene, hl::String("ball"));
    // Base types compare without regard to case, so "Geometry" finds "geometry".
    EXPECT_TRUE(node->isTypeOf(hl::String("Geometry")));
    EXPECT_FALSE(node->isTypeOf(hl::String("Sphere")));  // the type itself matches exactly
    EXPECT_EQ(std::string(node->typeDesc().buf()), "sphere [geometry]");
    EXPECT_EQ(node->id(), hl::String("ball"));
    EXPECT_EQ(std::string(node->displayName().buf()), "ball");
    EXPECT_EQ(std::string(node->label(hl::String("en")).buf()), "Ball");
    double r = 0;
    static_cast<Input*>(node->input(hl::String("radius")))->asReal(r, false, nullptr);
    EXPECT_EQ(r, 2.0);
    EXPECT_EQ(node->scene(false), scene);

    // Cleared first, so that the flag seen afterwards can come from nothing but the new radius.
    node->setDirty(false);
    EXPECT_FALSE(node->dirty(false));
    node->input(hl::String("radius"))->setReal(3);
    EXPECT_TRUE(node->dirty(false));

    // A node with no inputs hashes to the hash of its name.
    auto* bare = new Node(scene, hl::String("t"), hl::String("bare"));
    EXPECT_EQ(bare->hash(hl::StringVector()), hl::String("bare").hash());
    bare->decRef();
    node->decRef();
    def->decRef();
    scene->decRef();
}

TEST(SceneObject, MovingBuffersOnCloneIsAnInternalSwitch) {
    auto* scene = static_cast<Scene*>(impl_createScene());
    scene->incRef();
    auto* def = new Node(scene, hl::String("mesh"), hl::String("mesh"));
    float pts[3] = {1, 2, 3};
    auto* buf = static_cast<Input*>(def->createInput(hl::String("points"), AttrType::Buffer));
    hl::BufRef ref;
    ref.ptr = pts;
    ref.type = hl::DataType::Float;
    ref.count = 3;
    ASSERT_TRUE(buf->setBuffer(ref));

    // A node named like the old switch changes nothing.
    auto* decoy = new Node(scene, hl::String("toggle"), hl::String("__take_ownership__"));
    decoy->createInput(hl::String("enabled"), AttrType::Bool)->setBool(true);
    Node* copy = def->instantiate(scene, hl::String("m1"));
    // By default both nodes have data, at different addresses: the clone got its own copy.
    EXPECT_NE(buf->value()->bufData(), nullptr);
    EXPECT_NE(static_cast<Input*>(copy->input(hl::String("points")))->value()->bufData(),
              buf->value()->bufData());
    copy->decRef();

    scene->setMoveBuffersOnClone(true);
    // Remembered before the clone, since moving leaves the definition without a buffer. The same
    // address must then turn up in the new node.
    void* data = buf->value()->bufData();
    Node* moved = def->instantiate(scene, hl::String("m2"));
    EXPECT_EQ(buf->value()->bufData(), nullptr);
    EXPECT_EQ(static_cast<Input*>(moved->input(hl::String("points")))->value()->bufData(), data);
    moved->decRef();
    decoy->decRef();
    def->decRef();
    scene->decRef();
}

TEST(SceneGlobals, FileTypes) {
    const hl::StringVector all = hl::korvel_sdk::supportedFileTypes();
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all[0], hl::String(".ksa"));
    EXPECT_EQ(all[13], hl::String(".stl"));
    // Extensions match in any case, but they must end the path: ".ksx" in the name of a folder
    // does not count.
    EXPECT_TRUE(hl::korvel_sdk::isNativeSceneFile(hl::String("/tmp/scene.KSX")));
    EXPECT_FALSE(hl::korvel_sdk::isNativeSceneFile(hl::String("/tmp/scene.ksx/readme")));
    EXPECT_TRUE(hl::korvel_sdk::isUsdFile(hl::String("a.usdz")));
    EXPECT_TRUE(hl::korvel_sdk::isInterchangeFile(hl::String("b.Obj")));
    EXPECT_EQ(hl::korvel_sdk::undoRemoveMarker(), hl::String("$undo_remove$"));
}

}  // namespace
}  // namespace korvel_test
