/*
 * Checks how an input's default value is turned into text, how labels are made, and how array
 * elements share their array's definition until they get one of their own.
 */
#include "graph_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::AttrInfo;

TEST(InputMetadata, DefaultTextsLabelsAndArrayDefinitions) {
    Graph g;
    Node* n = g.add("n");
    Input* u = makeInput(n, "count", AttrType::UInt);
    u->setDefaultValue(uint64_t(7));
    EXPECT_EQ(u->defaultToString(), hl::String("7u"));
    Input* v = makeInput(n, "dir", AttrType::Vec3);
    v->setDefaultValue(hl::korvel_sdk::Vec3(1, 2, 3));
    EXPECT_EQ(v->defaultToString(), hl::String("vec3(1 2 3)"));
    Input* s = makeInput(n, "title", AttrType::String);
    s->setDefaultValue(hl::String("a\"b"));
    EXPECT_EQ(s->defaultToString(), hl::String("\"a\\\"b\""));
    // Starts at -1 so that the 0.0 below must have been written by defaultValue(), which succeeds
    // although no default was set.
    double d = -1;
    Input* r = makeInput(n, "roughness", AttrType::Real);
    EXPECT_TRUE(r->defaultValue(d));
    EXPECT_EQ(d, 0.0);
    // Without a label in the definition, "auto" derives one from the name, with a capital first
    // letter; an array element gets its index in brackets.
    EXPECT_EQ(r->label(hl::String("auto")), hl::String("Roughness"));

    // Elements without a definition of their own answer from their array's.
    Input* arr = static_cast<Input*>(n->createArray(hl::String("ws"), AttrType::Real));
    auto* shared = new AttrInfo(AttrType::Real);
    shared->setMin(0.5);
    arr->setAttrInfo(shared);
    for (int k = 0; k < 3; ++k) arr->appendElement();
    auto* e2 = static_cast<Input*>(static_cast<const Input*>(arr)->input(uint64_t(2)));
    e2->setAttrInfo(nullptr);
    EXPECT_EQ(e2->label(hl::String("auto")), hl::String("[2]"));
    EXPECT_TRUE(e2->minValue(d));
    EXPECT_EQ(d, 0.5);
    // Setting a limit gives the element a definition of its own. Writing to the one it answered
    // from would change the minimum of the array and of the elements that share it.
    EXPECT_TRUE(e2->setMinValue(0.75));
    EXPECT_TRUE(e2->minValue(d));
    EXPECT_EQ(d, 0.75);
    EXPECT_TRUE(arr->minValue(d));
    EXPECT_EQ(d, 0.5);  // the array's definition is unchanged

    // A Bool definition on a Null input leaves its type alone.
    Input* blank = makeInput(n, "blank", AttrType::Null);
    EXPECT_TRUE(blank->setDefaultValue(true));
    EXPECT_EQ(blank->type(), AttrType::Null);
    EXPECT_EQ(blank->attrInfo()->type(), AttrType::Bool);
}

}  // namespace
}  // namespace korvel_test
