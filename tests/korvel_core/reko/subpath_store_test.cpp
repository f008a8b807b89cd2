/*
 * Fills the fixed stores of a `Subpath` to their limits and checks how they refuse more, then
 * checks the density carried along a path. An append that finds no free vertex slot or child slot
 * returns the shared `spare` vertex, while the scratch arena answers with null. Refused requests
 * leave the counts and the arena offset as they were.
 */
#include <gtest/gtest.h>

#include "korvel/core/reko/path_records.h"

namespace hl::korvel::reko {
namespace {

// A negative glossiness makes the record a pass-through, which the depth and density tests rely
// on.
ScatterRecord scattering(float glossiness = 0.2f) {
    ScatterRecord r;
    r.glossiness = glossiness;
    return r;
}

TEST(Subpath, FullStoreEndsThePath) {
    Subpath store;
    ASSERT_TRUE(store.valid());
    EXPECT_EQ(store.spare.depth, kNone);
    Vertex* v = &appendRoot(store);
    const ScatterRecord r = scattering();
    for (uint32_t i = 1; i < Subpath::kCapacity; ++i) {
        Vertex& child = appendChild(store, *v, r);
        ASSERT_TRUE(isStored(store, child)) << i;
        ASSERT_EQ(child.depth, i + 1);
        // Moving on to the child keeps the path a chain; hanging every vertex on the root would
        // hit the limit of six children long before the store is full.
        v = &child;
    }
    EXPECT_EQ(store.count, 512u);
    // The last vertex has no children yet, so the refusal below can only come from the full store.
    const uint32_t before = v->childCount;
    Vertex& none = appendChild(store, *v, r);
    EXPECT_EQ(&none, &store.spare);
    EXPECT_EQ(none.depth, kNone);
    EXPECT_EQ(store.count, 512u);
    EXPECT_EQ(v->childCount, before);
}

TEST(Subpath, ChildrenAndRemoval) {
    Subpath store;
    Vertex& root = appendRoot(store);
    for (uint32_t i = 0; i < Vertex::kMaxChildren; ++i)
        ASSERT_TRUE(isStored(store, appendChild(store, root, scattering())));
    EXPECT_EQ(root.childCount, 6u);
    // A seventh child is refused.
    EXPECT_EQ(&appendChild(store, root, scattering()), &store.spare);
    EXPECT_EQ(store.count, 7u);
    EXPECT_EQ(root.childCount, 6u);

    removeLastVertex(store);
    EXPECT_EQ(store.count, 6u);
    EXPECT_EQ(root.childCount, 5u);
    // A pass-through keeps its parent's depth.
    Vertex& through = appendChild(store, root, scattering(-1));
    EXPECT_EQ(through.depth, 1u);
    Vertex& deeper = appendChild(store, through, scattering());
    EXPECT_EQ(deeper.depth, 2u);
    EXPECT_EQ(through.childCount, 1u);
    removeLastVertex(store);
    EXPECT_EQ(through.childCount, 0u);
    // The pass-through took the freed child slot, 5 + 1 = 6, and removing its own child left the
    // root's count alone.
    EXPECT_EQ(root.childCount, 6u);
}

TEST(Subpath, ArenaOverflowIsRefused) {
    Subpath store;
    // Leaves room for exactly two bare blocks.
    ScratchBlock* a = store.allocate(Subpath::kArenaBytes - 2 * kBareScratchBytes);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    EXPECT_NE(store.allocate(kBareScratchBytes), nullptr);
    // A request smaller than a block still takes a whole one.
    EXPECT_NE(store.allocate(1), nullptr);
    EXPECT_EQ(store.allocate(1), nullptr);
    EXPECT_EQ(store.arenaOffset, Subpath::kArenaBytes);
    store.rewind();
    EXPECT_EQ(store.arenaOffset, 0u);
    EXPECT_NE(store.allocate(kBareScratchBytes), nullptr);
}

TEST(Subpath, CumulativeDensityFollowsTheEffectiveRecord) {
    Subpath store;
    Vertex& root = appendRoot(store);
    root.cumulativeDensity = ExtendedDouble(2.0);
    ScatterRecord r = scattering();
    r.pdfForward = 0.5;
    r.scatteringVertex = &root;
    Vertex& through = appendChild(store, root, r);
    // Must be set before `effective` points at it below.
    through.incoming = r;
    through.inverseSquaredDistance = 0.25;
    through.cumulativeDensity = cumulativeDensity(through, 0.8, 1.0);
    // Density 0.5, first argument 0.8, inverse squared distance 0.25 and the root's 2.0 give 0.2.
    EXPECT_DOUBLE_EQ(through.cumulativeDensity.mantissa, 0.5 * 0.8 * 0.25 * 2.0);

    // A pass-through record points at the real one: the next vertex counts from the root.
    ScatterRecord p = scattering(-1);
    p.pdfForward = 0.1;
    p.scatteringVertex = &through;
    p.effective = &through.incoming;
    Vertex& next = appendChild(store, through, p);
    next.incoming = p;
    next.inverseSquaredDistance = 1.0;
    EXPECT_EQ(next.effectiveParent(), &root);
    next.cumulativeDensity = cumulativeDensity(next, 0.5, 0.5);
    // Gives 0.25: the root record's 0.5 is used, while the pass-through's 0.1 and the 0.2 stored
    // at `through` stay out.
    EXPECT_DOUBLE_EQ(next.cumulativeDensity.mantissa, 0.5 * 0.5 * 0.5 * 2.0);
}

}  // namespace
}  // namespace hl::korvel::reko
