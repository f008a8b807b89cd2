/*
 * Builds inputs, objects and arrays under one node in code and checks how they are named, found,
 * reset, stashed and hashed. Paths follow the nesting, as in "mat1.layers[1].w", and array
 * elements take their names from their position. Lookup by name through a non-const pointer
 * creates a missing input, so tests that count inputs or expect absence must ask in the right
 * order. Misuse is reported by a null or false result together with a log message.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "korvel_sdk/instance_counts.h"
#include "scene_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::Scene;

// The cast is unchecked, so the pointer must really refer to an Input. Null stays null, which lets
// the tests check the result after the cast.
Input* in(hl::korvel_sdk::interfaces::IInput* i) { return static_cast<Input*>(i); }

// A scene holding one node built in code.
class NodeFixture : public testing::Test {
protected:
    // The scene gets an explicit incRef and the node does not; TearDown gives back one reference
    // of each.
    void SetUp() override {
        scene = static_cast<Scene*>(impl_createScene());
        scene->incRef();
        node = new Node(scene, hl::String("material"), hl::String("mat1"));
    }
    void TearDown() override {
        // The node goes first because it was built with a pointer to the scene.
        node->decRef();
        scene->decRef();
    }
    Scene* scene = nullptr;
    Node* node = nullptr;
};

TEST_F(NodeFixture, CarriesInputsObjectsAndArrays) {
    Input* color = in(node->createInput(hl::String("color"), AttrType::Rgba));
    Input* layers = in(node->createArray(hl::String("layers"), AttrType::Object));
    ASSERT_TRUE(color && layers);
    EXPECT_EQ(std::string(color->path().buf()), "mat1.color");
    EXPECT_EQ(node->inputCount(), 2u);

    Input* l0 = in(layers->appendElement());
    ASSERT_TRUE(l0);
    // Only element 0 is given a member "w", and its value differs from the default. Finding "w" in
    // element 1 shows that the structure is copied, and reading 0 there shows that the value is
    // not.
    in(l0->createInput(hl::String("w"), AttrType::Real))->setReal(0.25);
    Input* l1 = in(layers->appendElement());
    ASSERT_TRUE(l1);
    EXPECT_EQ(std::string(l1->name().buf()), "[1]");
    Input* w1 = in(l1->input(hl::String("w")));
    ASSERT_TRUE(w1);
    // Elements join the path without a dot and members with one.
    EXPECT_EQ(std::string(w1->path().buf()), "mat1.layers[1].w");
    // Starts at a value the input does not hold, so the 0.0 checked below must have been written
    // by asReal.
    double w = -1;
    EXPECT_TRUE(w1->asReal(w, false, nullptr));
    EXPECT_EQ(w, 0.0);  // the copy of element 0 is reset to its defaults
    EXPECT_EQ(std::string(layers->typeString().buf()), "Object[]");
    EXPECT_TRUE(layers->isObjectArray());
    EXPECT_TRUE(l1->isArrayElement(AttrType::Object));
    EXPECT_TRUE(layers->containsElement(l1));
}

// The elements hold 0, 1 and 2. Removing the middle one moves the element with value 2 to position
// 1, and its name, path and index must all follow.
TEST_F(NodeFixture, ElementsAreRenamedAfterARemoval) {
    Input* arr = in(node->createArray(hl::String("values"), AttrType::Real));
    for (int k = 0; k < 3; ++k) in(arr->appendElement())->setReal(k);
    ASSERT_EQ(arr->inputCount(), 3u);
    // The cast to uint64_t selects removal by position over removal by name.
    EXPECT_TRUE(arr->removeInput(static_cast<uint64_t>(1)));
    ASSERT_EQ(arr->inputCount(), 2u);
    Input* second = in(static_cast<const Input*>(arr)->input(static_cast<uint64_t>(1)));
    EXPECT_EQ(std::string(second->name().buf()), "[1]");
    EXPECT_EQ(std::string(second->path().buf()), "mat1.values[1]");
    double v = 0;
    second->asReal(v, false, nullptr);
    EXPECT_EQ(v, 2.0);
    EXPECT_EQ(second->index(), 1u);
}

// An array's element is found by its name "[k]" at its position: looking up each of 20,000
// elements once costs about what 20,000 lookups of the first one do. A lookup that scans the
// elements makes the first cost 10,000 times the scan of one element (over 1,000 times the
// second); the bound leaves a loaded machine room.
TEST_F(NodeFixture, AnArraysElementsAreFoundByPosition) {
    constexpr int kCount = 20000;
    Input* arr = in(node->createArray(hl::String("values"), AttrType::Real));
    // The names are formatted ahead of time so that the timed loop measures lookups alone.
    std::vector<hl::String> names;
    for (int k = 0; k < kCount; ++k) {
        ASSERT_TRUE(arr->appendElement());
        names.push_back(hl::String::format("[%d]", k));
    }
    // The const pointer selects the read-only lookup by position, which gives the reference result
    // for each name.
    const Input* elements = arr;
    // Times kCount lookups by name. With each set, name k is compared with element k; otherwise
    // the first name is looked up every time. Both modes do the same number of calls, so their
    // times can be compared directly.
    auto seconds = [&](bool each) {
        const auto start = std::chrono::steady_clock::now();
        int found = 0;
        for (int k = 0; k < kCount; ++k)
            found += arr->input(names[each ? size_t(k) : 0]) == elements->input(uint64_t(each ? k : 0));
        // Counting the matches makes a fast but wrong lookup fail, and it keeps the results in
        // use.
        EXPECT_EQ(found, kCount);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The best of three rounds is kept, so one interruption by the system does not decide the
    // test.
    double each = 1e9, first = 1e9;
    for (int round = 0; round < 3; ++round) {
        first = std::min(first, seconds(false));
        each = std::min(each, seconds(true));
    }
    std::printf("%d lookups: each element once %.2f ms, the first each time %.2f ms\n", kCount,
                each * 1e3, first * 1e3);
    // The constant part is 2 ms and keeps very short times from failing on noise. With 1 ms for
    // the first mode, the other may take up to 22 ms.
    EXPECT_LT(each, 20 * first + 0.002);
}

// An object tells its members apart by name and type together. Asking again for the same pair
// returns the existing member, while another type adds a second member of the same name.
TEST_F(NodeFixture, ObjectMembersByNameAndType) {
    Input* obj = in(node->createInput(hl::String("settings"), AttrType::Object));
    Input* x = in(obj->createInput(hl::String("x"), AttrType::Int));
    EXPECT_EQ(obj->createInput(hl::String("x"), AttrType::Int), x);
    Input* xr = in(obj->createInput(hl::String("x"), AttrType::Real));
    EXPECT_NE(xr, x);
    // Lookup by name alone returns the member that was created first.
    EXPECT_EQ(obj->input(hl::String("x")), x);
    {
        LogCapture log;
        // Null does not add a third "x": the existing Int member comes back, along with a log
        // message.
        EXPECT_EQ(obj->createInput(hl::String("x"), AttrType::Null), x);
        EXPECT_NE(log.text().find("Cannot re-create Int input mat1.settings.x as Null."),
                  std::string::npos)
            << log.text();
    }
    Input* weight = in(obj->createInput(hl::String("weight"), AttrType::Real));
    // The name was created in lower case, so this lookup has to ignore case.
    EXPECT_EQ(obj->input(hl::String("Weight")), weight);
    // hasInput only asks and creates nothing. It has to run before the lookup of "q" below, which
    // adds the member.
    EXPECT_FALSE(obj->hasInput(hl::String("q"), AttrType::Null));
    const uint64_t before = obj->inputCount();
    {
        LogCapture log;
        Input* q = in(obj->input(hl::String("q")));
        ASSERT_TRUE(q);
        EXPECT_EQ(q->type(), AttrType::Null);
        EXPECT_NE(log.text().find("Creating ad hoc input 'q'."), std::string::npos);
    }
    // The object held x twice and weight, so the count goes from 3 to 4.
    EXPECT_EQ(obj->inputCount(), before + 1);
}

// Each call here is a misuse that must return null or false, leave the tree unchanged and log its
// reason.
TEST_F(NodeFixture, ErrorsAreResults) {
    Input* r = in(node->createInput(hl::String("r"), AttrType::Real));
    LogCapture log;
    EXPECT_EQ(node->createInput(hl::String("2x"), AttrType::Real), nullptr);
    EXPECT_EQ(r->createInput(hl::String("a"), AttrType::Int), nullptr);
    EXPECT_EQ(r->appendElement(), nullptr);
    // The const overload by position creates nothing, unlike the lookup by name.
    EXPECT_EQ(static_cast<const Node*>(node)->input(static_cast<uint64_t>(5)), nullptr);
    EXPECT_FALSE(r->clearInputs());
    const std::string text = log.text();
    EXPECT_NE(text.find("Cannot create illegally-named Input '2x' on node mat1."),
              std::string::npos);
    EXPECT_NE(text.find("Cannot create Int 'a' in (non-object) Real 'r'."), std::string::npos);
    EXPECT_NE(text.find("Cannot append to (non-array) Real 'r'."), std::string::npos);
    // The 1 in brackets is the number of inputs: the node still has just "r", because the refused
    // "2x" was not added.
    EXPECT_NE(text.find("Input index 5 out of range (1) for 'material' node 'mat1'."),
              std::string::npos);
    EXPECT_NE(text.find("Cannot clear (non-array, non-object) Real 'r'."), std::string::npos);
}

TEST_F(NodeFixture, MissingInputByNameIsCreatedAdHoc) {
    LogCapture log;
    Input* g = in(node->input(hl::String("gloss")));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->type(), AttrType::Null);
    // The lookup itself added the input, before a value was set.
    EXPECT_EQ(node->inputCount(), 1u);
    EXPECT_TRUE(g->setReal(0.5));
    EXPECT_EQ(g->type(), AttrType::Real);
    const std::string text = log.text();
    EXPECT_NE(text.find("Input 'gloss' not found in 'material' node 'mat1'."), std::string::npos);
    EXPECT_NE(text.find("Setting ad hoc input 'mat1.gloss' to type Real."), std::string::npos);
}

// One case of the table below; message need only be a part of the captured log.
struct SetterRow {
    const char* what;
    AttrType inputType;
    bool (*set)(Input*);
    bool ok;
    const char* message;
};

// Text is not parsed, so even "7" is refused by an Int input. A null node is refused by a Real
// input as well, so the type is checked whatever the pointer is.
TEST_F(NodeFixture, SetterWarningTexts) {
    const SetterRow rows[] = {
        {"int into real", AttrType::Real, [](Input* i) { return i->setInt(3); }, true,
         "Setting Real 'mat1.v' to Int [3]."},
        {"bool into real", AttrType::Real, [](Input* i) { return i->setBool(true); }, true,
         "Setting Real 'mat1.v' to Bool [true]."},
        {"bool into vec3", AttrType::Vec3, [](Input* i) { return i->setBool(true); }, false,
         "Cannot set Vec3 'mat1.v' to Bool [true]."},
        {"text into int", AttrType::Int, [](Input* i) { return i->setString(hl::String("7")); },
         false, "Cannot set Int 'mat1.v' to '7'."},
        {"node into real", AttrType::Real, [](Input* i) { return i->setNode(nullptr); }, false,
         "Cannot set Real 'mat1.v' to Node."},
    };
    for (const SetterRow& row : rows) {
        Input* v = in(node->createInput(hl::String("v"), row.inputType));
        LogCapture log;
        EXPECT_EQ(row.set(v), row.ok) << row.what;
        EXPECT_NE(log.text().find(row.message), std::string::npos) << row.what << ": "
                                                                   << log.text();
        // Without this the node would still hold a "v" of the previous row's type when the next
        // one is created.
        node->removeInput(hl::String("v"));
    }
}

TEST_F(NodeFixture, TypeStringsAndValueText) {
    Input* buf = in(node->createInput(hl::String("points"), AttrType::Buffer));
    // No data has been set yet, so the element type of the buffer is still Null.
    EXPECT_EQ(std::string(buf->typeString().buf()), "Null[]");
    Input* reals = in(node->createArray(hl::String("reals"), AttrType::Real));
    // An array knows its element type from createArray, even while it is empty.
    EXPECT_EQ(std::string(reals->typeString().buf()), "Real[]");
    for (int k = 0; k < 3; ++k) reals->appendElement();
    // An array has no value text of its own; desc gives its type and count instead.
    EXPECT_TRUE(reals->valueToString().isEmpty());
    EXPECT_EQ(std::string(reals->desc().buf()), "Array(type=Real, count=3)");
    Input* adhoc = in(node->input(hl::String("later")));
    EXPECT_EQ(std::string(adhoc->typeString().buf()), "Null");
    Input* c = in(node->createInput(hl::String("tint"), AttrType::Rgba));
    EXPECT_EQ(std::string(c->typeString().buf()), "Rgba");
}

// A new Real input comes with a definition whose default is 0, while a new String input has none.
TEST_F(NodeFixture, DefinitionsOfNewInputs) {
    Input* r = in(node->createInput(hl::String("r"), AttrType::Real));
    ASSERT_NE(r->attrInfo(), nullptr);
    double d = -1;
    EXPECT_TRUE(r->defaultValue(d));
    EXPECT_EQ(d, 0.0);
    Input* s = in(node->createInput(hl::String("s"), AttrType::String));
    EXPECT_EQ(s->attrInfo(), nullptr);

    // An element without a definition of its own answers from its array's.
    Input* arr = in(node->createArray(hl::String("limits"), AttrType::Real));
    auto* shared = new hl::korvel_sdk::impl::AttrInfo(AttrType::Real);
    shared->setSoftMin(0.25);
    arr->setAttrInfo(shared);
    Input* e = in(arr->appendElement());
    // With the element's own definition cleared, the 0.25 can only come from the array.
    e->setAttrInfo(nullptr);
    double soft = -1;
    EXPECT_TRUE(e->getSoftMin(soft));
    EXPECT_EQ(soft, 0.25);
}

// Resetting the object must reach every member, so each one is first given a value that differs
// from its default.
TEST_F(NodeFixture, ResetToDefault) {
    Input* obj = in(node->createInput(hl::String("o"), AttrType::Object));
    Input* a = in(obj->createInput(hl::String("a"), AttrType::Real));
    // The default is set apart from the value, so the reset must bring back 2.0 and not the 0 of a
    // new input.
    a->setDefaultValue(2.0);
    a->setReal(5);
    Input* t = in(obj->createInput(hl::String("t"), AttrType::String));
    t->setString(hl::String("abc"));
    Input* v = in(obj->createInput(hl::String("v"), AttrType::Vec3));
    v->setVec3(hl::korvel_sdk::Vec3{1, 2, 3});
    Input* q = in(obj->createInput(hl::String("q"), AttrType::Quat));
    q->setAttrInfo(nullptr);
    q->setQuat(hl::korvel_sdk::Quat{1, 1, 1, 1});
    Input* arr = in(obj->createArray(hl::String("list"), AttrType::Int));
    arr->appendElement();
    arr->appendElement();

    obj->resetToDefault();
    double x = 0;
    a->asReal(x, false, nullptr);
    EXPECT_EQ(x, 2.0);
    // Starts non-empty so that an asString call that writes nothing would be noticed.
    hl::String text("x");
    t->asString(text, false, nullptr);
    EXPECT_TRUE(text.isEmpty());
    hl::korvel_sdk::Vec3 v3;
    v->asVec3(v3, false, nullptr);
    EXPECT_EQ(comps(v3)[0], 0.0);
    hl::korvel_sdk::Quat qq;
    q->asQuat(qq, false, nullptr);  // no definition: the neutral quaternion
    EXPECT_EQ(comps(qq)[3], 1.0);
    EXPECT_EQ(comps(qq)[0], 0.0);
    // The reset removes the two elements instead of resetting each of them.
    EXPECT_EQ(arr->inputCount(), 0u);
}

// stash works as a toggle. The first call copies the value into a sibling named with "_stash"; the
// second, finding that sibling, brings the value back. Here 1.5 is saved, overwritten by 9 and
// restored.
TEST_F(NodeFixture, StashSavesThenRestores) {
    Input* r = in(node->createInput(hl::String("radius"), AttrType::Real));
    r->setReal(1.5);
    EXPECT_TRUE(r->stash());
    ASSERT_TRUE(node->hasInput(hl::String("radius_stash"), AttrType::Real));
    r->setReal(9);
    EXPECT_TRUE(r->stash());
    double x = 0;
    r->asReal(x, false, nullptr);
    EXPECT_EQ(x, 1.5);

    Input* obj = in(node->createInput(hl::String("o"), AttrType::Object));
    Input* m = in(obj->createInput(hl::String("m"), AttrType::Int));
    m->setInt(4);
    EXPECT_TRUE(m->stash());
    // The stash of a member is placed in the object that holds it, not on the node.
    EXPECT_TRUE(obj->hasInput(hl::String("m_stash"), AttrType::Int));
}

TEST_F(NodeFixture, HashesIgnoreMetaAndListedInputs) {
    Input* u = in(node->createInput(hl::String("_hidden"), AttrType::Real));
    u->setReal(3);
    // The value 3 does not count: this input hashes to 0 even with an empty ignore list.
    EXPECT_EQ(u->hash(hl::StringVector()), 0u);
    Input* r = in(node->createInput(hl::String("roughness"), AttrType::Real));
    hl::StringVector ignore;
    // Written with a capital on purpose, since the ignore list must match names without regard to
    // case.
    ignore.push_back(hl::String("Roughness"));
    EXPECT_EQ(r->hash(ignore), 0u);
    EXPECT_NE(r->hash(hl::StringVector()), 0u);
    Input* metaEntry = in(r->meta(hl::String("_od"), AttrType::String));
    ASSERT_TRUE(metaEntry);
    // Meta entries live on the node under "_meta", in a branch named after the input they
    // describe.
    EXPECT_EQ(std::string(metaEntry->path().buf()), "mat1._meta.roughness._od");
    EXPECT_TRUE(metaEntry->isMeta());
    EXPECT_EQ(r->findMeta(hl::String("_od"), AttrType::String), metaEntry);

    // Taken after the meta entry exists, so the comparison below tests a change of its value
    // alone.
    const uint64_t before = node->hash(hl::StringVector());
    metaEntry->setString(hl::String("changed"));
    EXPECT_EQ(node->hash(hl::StringVector()), before);
    r->setReal(0.7);
    EXPECT_NE(node->hash(hl::StringVector()), before);
    hl::StringVector byType;
    // The list also matches node types: "material" is the type of the node, whose name is "mat1".
    byType.push_back(hl::String("material"));
    EXPECT_EQ(node->hash(byType), 0u);
}

}  // namespace
}  // namespace korvel_test
