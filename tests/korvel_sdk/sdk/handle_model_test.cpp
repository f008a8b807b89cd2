/*
 * Tests the handle classes as shared references to objects behind interfaces: copying adds a
 * reference, destruction drops one, and a null handle answers with fixed neutral values instead of
 * failing. A counting item makes the references visible, while nodes and scenes are followed
 * through process-wide instance counts. Images are the exception covered here, since they only
 * describe pixels that the caller owns.
 */
#include <gtest/gtest.h>

#include "../scene/scene_test_util.h"
#include "hl/os.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/layout.h"
#include "korvel_sdk/lib_info.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel_sdk;

/// An enumeration item that counts its references and reports its destruction.
class CountedItem : public interfaces::IEnumItem {
public:
    // The flag lives outside the item so that it can be read after the item is gone; it must
    // outlive the item.
    explicit CountedItem(bool* destroyed) : m_destroyed(destroyed) {}
    void incRef() override { ++refs; }
    // The count starts at 0, so a new item belongs to nobody until the first handle takes it. The
    // item deletes itself on the last release and must therefore come from new.
    void decRef() override {
        if (--refs == 0) delete this;
    }
    int64_t index() const override { return -5; }
    bool isValid() const override { return false; }
    int64_t intValue() const override { return 7; }
    double realValue() const override { return 2.5; }
    hl::String strValue() const override { return "seven"; }
    hl::String label(hl::String) const override { return "Seven"; }
    hl::String help(hl::String) const override { return ""; }
    int refs = 0;

protected:
    // Being protected, the destructor keeps other code from deleting the item or placing it on the
    // stack, which leaves decRef() as the way to end it.
    ~CountedItem() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

TEST(HandleModel, CopiesAssignmentsAndMovesShareOneReferenceEach) {
    bool destroyed = false;
    auto* item = new CountedItem(&destroyed);
    {
        EnumItem a(item);
        EXPECT_EQ(item->refs, 1);
        EnumItem b(a);
        EXPECT_EQ(item->refs, 2);
        EXPECT_TRUE(a == b);
        EnumItem c(std::move(a));  // a move is a copy: the source keeps its reference
        EXPECT_EQ(item->refs, 3);
        EXPECT_FALSE(a.isNull());
        c = c;  // self-assignment keeps the count and the object
        EXPECT_EQ(item->refs, 3);
        // Assigning a null handle releases c's reference, taking the count from 3 to 2.
        c = EnumItem();
        EXPECT_EQ(item->refs, 2);
        // A raw pointer can be assigned too, and the handle adds its own reference to it.
        c = item;
        EXPECT_EQ(item->refs, 3);
        // b drops one reference and takes another to the same item, while c keeps its own, so the
        // total stays at 3.
        b = std::move(c);
        EXPECT_EQ(item->refs, 3);
        EXPECT_EQ(b.intValue(), 7);
        EXPECT_FALSE(b.isValid());  // the item's own test, not the handle's
    }
    // The three handles died with the block and took the count to 0. From here on item dangles, so
    // only the flag may be read.
    EXPECT_TRUE(destroyed);
}

TEST(HandleModel, NullHandlesAnswerTheirNeutralResults) {
    EnumItem e;
    EXPECT_EQ(e.index(), -1);
    EXPECT_FALSE(e.isValid());
    EXPECT_EQ(e.intValue(), -1);
    EXPECT_EQ(e.realValue(), -1.0);
    EXPECT_EQ(e.label(), "");
    EXPECT_TRUE(e == EnumItem());
    EXPECT_FALSE(bool(e));

    Layout l;
    EXPECT_EQ(l.type(), LayoutType::Invalid);
    EXPECT_TRUE(l.expand());
    EXPECT_TRUE(l.layouts().empty());

    Node n;
    EXPECT_EQ(n.name(), "");
    EXPECT_EQ(n.hash(), 0u);
    EXPECT_TRUE(n.inputs().empty());
    EXPECT_TRUE(n.input("x").isNull());
    EXPECT_TRUE(n.scene().isNull());

    Input i;
    EXPECT_EQ(i.typeString(), "Null");
    EXPECT_EQ(i.help(), "(no help available)");
    EXPECT_EQ(i.precision(), 3u);
    EXPECT_EQ(i.step(), 1.0);
    EXPECT_TRUE(i.realtime());
    // The neutral quaternion is the identity rotation, with w stored last, and the neutral colour
    // is opaque black; neither is all zeros.
    EXPECT_EQ(i.asQuat(), (Quat{0, 0, 0, 1}));
    EXPECT_EQ(i.asRgba(), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(i.asMat4(), Mat4::identity());
    // A write to a null input reports failure through its result, so callers can detect it without
    // testing the handle first.
    EXPECT_FALSE(i.setReal(1.0));
    EXPECT_TRUE(i.addEnumItem(int64_t(1), "one").isNull());

    Output o;
    EXPECT_EQ(o.typeString(), "Null");
    EXPECT_EQ(o.help(), "(no help available)");
    EXPECT_EQ(o.asQuat(), (Quat{0, 0, 0, 1}));
    EXPECT_EQ(o.asMat3(), Mat3::identity());
    EXPECT_TRUE(o.inputs().empty());

    EXPECT_TRUE(i.output().isNull());
    EXPECT_FALSE(i.connect(Output()));

    LibInfo lib;
    EXPECT_FALSE(lib.load("x.knd"));
    EXPECT_FALSE(lib.ok());
    EXPECT_EQ(lib.name(), "");
    EXPECT_EQ(lib.svgIcon(), "");
    EXPECT_TRUE(n.libInfo().isNull());
    EXPECT_FALSE(n.subscribe(nullptr));

    Scene s(nullptr);
    EXPECT_EQ(s.id(), -1);
    EXPECT_EQ(s.undoLimit(), -1);
    // Even without a scene this reports a usable thread count, that of the machine, and not zero.
    EXPECT_EQ(s.numThreads(true), uint64_t(hl::os::numLogicalProcessors(-1)));
    EXPECT_TRUE(s.createNode("mesh").isNull());
    // A null node inside the list is skipped and does not appear among the removed ones.
    EXPECT_TRUE(s.removeNodes(NodeVector{Node()}).empty());
}

TEST(HandleModel, OrphanIndexLogsOnce) {
    korvel_test::LogCapture log;
    // 0 is also the index of a real first input, so the log message is what tells an orphan apart.
    EXPECT_EQ(Input().index(), 0u);
    EXPECT_EQ(Output().index(), 0u);
    const std::string text = log.text();
    EXPECT_EQ(korvel_test::countOf(text, "index() called on orphan Input, returning 0"), 1);
    EXPECT_EQ(korvel_test::countOf(text, "index() called on orphan Output, returning 0"), 1);
}

TEST(HandleModel, NodeHandlesShareTheNodeAndKeepItAlive) {
    Scene scene;
    const int64_t before = Node::instanceCount();
    // Declared outside the block so that b outlives a and becomes the test's only handle to the
    // node.
    Node b;
    {
        Node a = scene.createNode("mesh", "m");
        b = a;
        EXPECT_TRUE(b.setDisplayName("renamed"));
        EXPECT_EQ(a.displayName(), "renamed");
        EXPECT_TRUE(a == b);
    }
    ASSERT_TRUE(scene.removeNode(b));
    EXPECT_EQ(b.type(), "mesh");  // the handle keeps the removed node readable
    EXPECT_EQ(b.input("name"), b["name"]);
    // The cast selects the index overload; a bare 0 could also convert to a null name pointer.
    EXPECT_EQ(b.input(uint64_t(0)), b[uint64_t(0)]);
    EXPECT_TRUE(b.input(uint64_t(99)).isNull());
    EXPECT_GE(Node::instanceCount(), before);
}

TEST(HandleModel, ImagesDescribeBorrowedPixels) {
    Image empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.width(), 0u);
    EXPECT_EQ(empty.region(), hl::math::RegionT<int>{});

    // The images store the addresses of these arrays, which therefore have to outlive every image
    // that uses them.
    hl::math::RgbaT<unsigned char> rgba[4];
    hl::math::RgbT<float> rgb[4];
    // Both pixel buffers are required; leaving out the float one makes the image invalid.
    EXPECT_FALSE(Image(2, 2, rgba, nullptr).isValid());
    Image copy;
    {
        Image first(2, 2, hl::math::RegionT<int>{1, 1, 0, 1}, rgba, rgb);
        EXPECT_TRUE(first.isValid());
        copy = first;
    }
    // Compares addresses, not pixel values: the copy points at the caller's arrays even after the
    // image it was copied from is gone.
    EXPECT_EQ(copy.rgba8(), rgba);
    EXPECT_EQ(copy.rgbf(), rgb);
    EXPECT_EQ(copy.region(), (hl::math::RegionT<int>{1, 1, 0, 1}));
}

TEST(HandleModel, SceneInstanceCountFollowsTheLastHandle) {
    const int64_t before = Scene::instanceCount();
    {
        Scene a;
        Scene b = a;
        // Two handles share one scene, so the count rises by one and not by two.
        EXPECT_EQ(Scene::instanceCount(), before + 1);
        EXPECT_TRUE(a == b);
        Node n = b.createNode("mesh", "shared");
        // A node created through one handle is found through the other.
        EXPECT_EQ(a.findNode("shared"), n);
    }
    EXPECT_EQ(Scene::instanceCount(), before);
}

}  // namespace
