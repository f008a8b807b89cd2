/*
 * Builds layout trees of headers, separators and input items and checks their labels, paths and
 * lifetime. A root starts without a reference, and whoever holds it must take one; releasing the
 * last one frees the whole tree. Items are created through static functions that attach them to a
 * parent and return null when nothing can be added. Nodes take part in the same counting once they
 * share a tree.
 */
#include "korvel_sdk/impl/layout.h"

#include "scene_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::LayoutType;
using hl::korvel_sdk::impl::AttrInfo;
using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Layout;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::TextMap;

TEST(LayoutTree, RootHeaderSeparatorAndRelease) {
    // The count covers all layouts in the process, so the test compares against this starting
    // value instead of zero.
    const int64_t live = Layout::liveCount();
    Layout* root = Layout::createRoot();
    EXPECT_EQ(root->refCount(), 0);
    root->incRef();
    EXPECT_EQ(root->type(), LayoutType::Layout);
    EXPECT_TRUE(root->isLayout());
    EXPECT_EQ(root->name(), hl::String("layout"));
    EXPECT_EQ(root->label(hl::String("en")), hl::String("Layout"));
    EXPECT_EQ(root->layoutCount(), 0u);
    EXPECT_EQ(root->layout(0), nullptr);

    TextMap labels;
    labels.set(hl::String("de"), hl::String("Allgemein"));
    Layout* header = Layout::addHeader(root, hl::String("general settings"), labels);
    Layout* sep = Layout::addSeparator(root);
    // Hangs below the header, so root still counts two children while four layouts are alive:
    // root, header, separator and this one.
    Layout* sub = Layout::addHeader(header, hl::String("x"), TextMap());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(header->isHeader());
    EXPECT_EQ(header->label(hl::String("de")), hl::String("Allgemein"));
    // No label for the language: the "en" one, made from the name.
    EXPECT_EQ(header->label(hl::String("fr")), hl::String("General Settings"));
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_TRUE(sep->label(hl::String("en")).isEmpty());
    EXPECT_EQ(root->layoutCount(), 2u);
    EXPECT_EQ(root->layout(0), header);
    EXPECT_EQ(root->layout(1), sep);
    EXPECT_EQ(root->layout(2), nullptr);
    EXPECT_EQ(Layout::liveCount(), live + 4);

    // Without a parent nothing is added and nothing leaks.
    EXPECT_EQ(Layout::addSeparator(nullptr), nullptr);
    EXPECT_EQ(Layout::liveCount(), live + 4);

    // This is the one reference taken above, and dropping it must free the three items below as
    // well.
    root->decRef();
    EXPECT_EQ(Layout::liveCount(), live);
}

TEST(LayoutTree, InputItemsAndSharing) {
    auto* def = new Node(nullptr, hl::String("material"), hl::String("material"));
    auto* color = static_cast<Input*>(def->createInput(hl::String("baseColor"), AttrType::Rgba));
    auto* info = new AttrInfo(AttrType::Rgba);
    info->setLabel(hl::String("Grundfarbe"), hl::String("de"));
    color->setAttrInfo(info);
    auto* layers = static_cast<Input*>(def->createArray(hl::String("layers"), AttrType::Object));
    layers->setAttrInfo(new AttrInfo(AttrType::Array));
    // An array inside an array element gives elem the path "material.layers[0].w[0]", with two
    // positions to replace.
    auto* first = static_cast<Input*>(layers->appendElement());
    auto* inner = static_cast<Input*>(first->createArray(hl::String("w"), AttrType::Real));
    auto* elem = static_cast<Input*>(inner->appendElement());
    elem->setAttrInfo(new AttrInfo(AttrType::Real));
    auto* bare = static_cast<Input*>(def->createInput(hl::String("bare"), AttrType::Real));
    // A new Real input brings its own definition, so it has to be removed to get an input without
    // one.
    bare->setAttrInfo(nullptr);

    Layout* root = Layout::createRoot();
    root->incRef();
    EXPECT_EQ(Layout::addInput(root, bare), nullptr);  // no definition
    EXPECT_EQ(Layout::addInput(root, nullptr), nullptr);
    Layout* c = Layout::addInput(root, color);
    Layout* l = Layout::addInput(root, layers);
    Layout* e = Layout::addInput(root, elem);
    ASSERT_TRUE(c && l && e);
    EXPECT_EQ(root->layoutCount(), 3u);

    EXPECT_TRUE(c->isInput());
    EXPECT_EQ(c->path(), hl::String("material.baseColor"));
    EXPECT_EQ(c->attrType(), AttrType::Rgba);
    EXPECT_EQ(c->label(hl::String("de")), hl::String("Grundfarbe"));
    // Only a German label was set; the English one is made from the name by splitting it at the
    // capital.
    EXPECT_EQ(c->label(hl::String("en")), hl::String("Base Color"));
    EXPECT_TRUE(l->isObjectArray());
    EXPECT_EQ(l->arrayType(), AttrType::Object);
    // Both [0] of the element's path read [*].
    EXPECT_EQ(e->path(), hl::String("material.layers[*].w[*]"));

    // A node made from the definition shares the tree.
    def->setLayout(root);
    // The test holds one reference and the definition the other. The instance adds a third, and
    // releasing the instance and then the definition brings the count back to 1, so the tree
    // outlives both nodes until the last decRef.
    EXPECT_EQ(root->refCount(), 2);
    Node* inst = def->instantiate(nullptr, hl::String("m1"));
    EXPECT_EQ(inst->layout(), root);
    EXPECT_EQ(root->refCount(), 3);
    inst->decRef();
    def->decRef();
    EXPECT_EQ(root->refCount(), 1);
    root->decRef();
}

}  // namespace
}  // namespace korvel_test
