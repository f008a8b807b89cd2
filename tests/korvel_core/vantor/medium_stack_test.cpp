#include "korvel/core/vantor/cpu/medium_stack.h"

#include <gtest/gtest.h>

#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"

namespace hl::korvel::vantor::cpu {
namespace {

using korvel_sdk::Node;

// Plain materials with a priority; the nesting rules read nothing else of them.
struct Media {
    MaterialLambert world{Node()}, glass{Node()}, water{Node()}, ice{Node()}, fallback{Node()};
    Media() {
        glass.priority = 0;
        water.priority = 5;
        ice.priority = 7;
    }
};

const uint32_t kWords[2] = {11, 22};

// A closure whose interior absorbs (and optionally scatters).
ShadingPoint interior(const Spectral8* sigmaT, const Spectral8* sigmaS, uint8_t kind, float g) {
    ShadingPoint sp;
    sp.interiorA = sigmaT;
    sp.interiorB = sigmaS;
    sp.interiorKind = kind;
    sp.interiorParam = g;
    return sp;
}

class MediumStackTest : public ::testing::Test {
protected:
    void SetUp() override { stack.reset(&media.fallback); }

    // Crosses the surface of `object` (material `m`) the way the stages do: the hit stage's
    // decision, then the continuation's update after a transmission. Returns the decision.
    bool cross(const Instance& object, const Material& m, const Spectral8* eta,
               const ShadingPoint& closure, const Material** shaded = nullptr) {
        const Material* material = &m;
        if (!stack.resolveHit(&object, 0, material, kWords)) return false;
        if (shaded) *shaded = material;
        stack.update(&object, &m, eta, closure, kWords);
        return true;
    }

    Media media;
    MediumStack stack;
    Instance glassObject, waterObject, iceObject;
    Spectral8 glassEta = Spectral8::splat(1.5f), waterEta = Spectral8::splat(1.33f);
};

TEST_F(MediumStackTest, WaterInGlassNestsByPriority) {
    const Spectral8 sigmaT = Spectral8::splat(2), sigmaS = Spectral8::splat(0.5f);
    const ShadingPoint clear = interior(nullptr, nullptr, 0, 0);
    const ShadingPoint murky = interior(&sigmaT, &sigmaS, 1, 0.3f);

    // Into the glass (it outranks the empty world).
    ASSERT_TRUE(cross(glassObject, media.glass, &glassEta, clear));
    EXPECT_EQ(stack.current, 1);
    EXPECT_EQ(stack.previous, 0);
    EXPECT_EQ(stack.top().eta[0], 1.5f);
    EXPECT_FALSE(stack.absorbing());

    // The water's surface inside the glass does not count, but the path is now inside it too,
    // and the water is what lies outside the glass.
    const Material* shaded = nullptr;
    EXPECT_FALSE(cross(waterObject, media.water, &waterEta, murky));
    EXPECT_EQ(stack.current, 1);
    EXPECT_EQ(stack.previous, 2);
    EXPECT_EQ(stack.find(&waterObject), 2);

    // Leaving the glass shows the water's material, and the path ends up in the water, which
    // takes its indices and its medium from the closure it left through.
    ASSERT_TRUE(cross(glassObject, media.glass, &waterEta, murky, &shaded));
    EXPECT_EQ(shaded, &media.water);
    EXPECT_EQ(stack.current, 2);
    EXPECT_EQ(stack.previous, 0);
    EXPECT_EQ(stack.top().eta[0], 1.33f);
    EXPECT_TRUE(stack.absorbing());
    EXPECT_TRUE(stack.participating());
    EXPECT_TRUE(stack.top().flags & MediumStack::kSubsurface);
    EXPECT_FLOAT_EQ(stack.top().albedo[3], 0.25f);
    EXPECT_FLOAT_EQ(stack.top().anisotropy, 0.3f);
    EXPECT_EQ(stack.find(&glassObject), MediumStack::kNone);

    // Leaving the water: the world outside has indices, so the next interface sees them.
    const Material* material = &media.water;
    ASSERT_TRUE(stack.resolveHit(&waterObject, 0, material, kWords));
    EXPECT_EQ(material, &media.water);
    EXPECT_EQ(stack.outsideEta, &stack.entries[0].eta);
    stack.update(&waterObject, &media.water, nullptr, clear, kWords);
    EXPECT_EQ(stack.current, 0);
    EXPECT_FALSE(stack.absorbing());
}

TEST_F(MediumStackTest, LowerPriorityObjectIsLeftWithoutItsSurface) {
    ASSERT_TRUE(cross(glassObject, media.glass, &glassEta, interior(nullptr, nullptr, 0, 0)));
    const Material* material = &media.water;
    EXPECT_FALSE(stack.resolveHit(&waterObject, 0, material, kWords));  // enters the water
    material = &media.water;
    EXPECT_FALSE(stack.resolveHit(&waterObject, 0, material, kWords));  // and leaves it
    EXPECT_EQ(stack.find(&waterObject), MediumStack::kNone);
    EXPECT_EQ(stack.previous, 0);  // the world is outside the glass again
}

TEST_F(MediumStackTest, EntriesAreReusedAndOverflowRejects) {
    Instance objects[9];
    // Seven nested objects fill the stack; each inner one outranks the one around it.
    MaterialLambert layers[8] = {MaterialLambert{Node()}, MaterialLambert{Node()},
                                 MaterialLambert{Node()}, MaterialLambert{Node()},
                                 MaterialLambert{Node()}, MaterialLambert{Node()},
                                 MaterialLambert{Node()}, MaterialLambert{Node()}};
    const ShadingPoint clear = interior(nullptr, nullptr, 0, 0);
    for (int i = 0; i < 7; ++i) {
        layers[i].priority = 100 - i;
        ASSERT_TRUE(cross(objects[i], layers[i], &glassEta, clear)) << i;
    }
    EXPECT_EQ(stack.used, 8);
    EXPECT_EQ(stack.current, 7);

    // Full: a further object that outranks is shaded but cannot be entered.
    layers[7].priority = 1;
    EXPECT_TRUE(cross(objects[7], layers[7], &glassEta, clear));
    EXPECT_EQ(stack.current, 7);
    EXPECT_EQ(stack.allocate(), MediumStack::kNone);
    // ... and one that does not outrank is rejected, since nothing can record it.
    MaterialLambert weak{Node()};
    weak.priority = 1000;
    const Material* material = &weak;
    EXPECT_FALSE(stack.resolveHit(&objects[8], 0, material, kWords));

    // Leaving the innermost frees its entry, which the next entry reuses.
    ASSERT_TRUE(cross(objects[6], layers[6], &glassEta, clear));
    EXPECT_EQ(stack.current, 6);
    EXPECT_EQ(stack.allocate(), 7);
}

TEST_F(MediumStackTest, HighestPriorityIgnoresCurrentAndInactiveAndPrefersLaterTies) {
    EXPECT_EQ(stack.highestPriority(), 0);  // only the world
    struct Case {
        int32_t priorities[4];
        uint16_t inactive;  // bit i: entry i + 1 inactive
        uint8_t current;
        uint8_t expected;
    };
    const Case cases[] = {
        {{5, 3, 9, 3}, 0, 0, 4},       // tie between 2 and 4: the later one
        {{5, 3, 9, 3}, 0b1000, 0, 2},  // 4 inactive
        {{5, 3, 9, 3}, 0, 4, 2},       // 4 is current
        {{5, 3, 9, 3}, 0b1111, 0, 0},  // none qualifies
    };
    MaterialLambert m[4] = {MaterialLambert{Node()}, MaterialLambert{Node()},
                            MaterialLambert{Node()}, MaterialLambert{Node()}};
    for (const Case& c : cases) {
        stack.reset(nullptr);
        for (int i = 0; i < 4; ++i) {
            m[i].priority = c.priorities[i];
            const uint8_t e = stack.allocate();
            stack.entries[e].material = &m[i];
            stack.entries[e].flags = (c.inactive >> i & 1) ? 0 : MediumStack::kActive;
        }
        stack.current = c.current;
        EXPECT_EQ(stack.highestPriority(), c.expected);
    }
}

TEST_F(MediumStackTest, BooleanObjectsShowTheDefaultMedium) {
    const Material* material = &media.glass;
    // Another object that removes what it overlaps is shaded with the default medium material.
    ASSERT_TRUE(stack.resolveHit(&iceObject, MediumStack::kObjectRemove, material, kWords));
    EXPECT_EQ(material, &media.fallback);

    // Leaving an object through a subtracting one's surface with its own material keeps it.
    ASSERT_TRUE(cross(glassObject, media.glass, &glassEta, interior(nullptr, nullptr, 0, 0)));
    ASSERT_FALSE(cross(waterObject, media.water, &waterEta, interior(nullptr, nullptr, 0, 0)));
    material = &media.ice;
    ASSERT_TRUE(stack.resolveHit(&glassObject,
                                 MediumStack::kObjectSubtract | MediumStack::kObjectOwnMaterial,
                                 material, kWords));
    EXPECT_EQ(material, &media.ice);
    material = &media.ice;
    ASSERT_TRUE(stack.resolveHit(&glassObject, MediumStack::kObjectSubtract, material, kWords));
    EXPECT_EQ(material, &media.water);
    EXPECT_EQ(stack.interfaceEntry, 2);
}

// In empty space every surface's answer comes from the same rules, whether or not a medium was
// ever entered: a stack that went into the glass and out again answers as a fresh one.
TEST_F(MediumStackTest, EmptySpaceAnswersAlikeFreshAndAfterAVisit) {
    MediumStack visited;
    visited.reset(&media.fallback);
    const ShadingPoint clear = interior(nullptr, nullptr, 0, 0);
    const Material* m = &media.glass;
    ASSERT_TRUE(visited.resolveHit(&glassObject, 0, m, kWords));
    visited.update(&glassObject, &media.glass, &glassEta, clear, kWords);
    m = &media.glass;
    ASSERT_TRUE(visited.resolveHit(&glassObject, 0, m, kWords));
    visited.update(&glassObject, &media.glass, nullptr, clear, kWords);
    ASSERT_EQ(visited.current, 0);
    ASSERT_EQ(visited.used, 2);  // the glass's entry stays allocated, inactive

    MaterialLambert noMedium{Node()};
    noMedium.priority = MediumStack::kNoMediumPriority;
    const Spectral8 stale = Spectral8::splat(2);
    struct Case {
        const Material* material;
        uint32_t flags;
    };
    for (const Case& c : {Case{&media.water, 0}, Case{&noMedium, 0}, Case{nullptr, 0},
                          Case{&media.ice, MediumStack::kObjectRemove},
                          Case{&media.ice, MediumStack::kObjectSubtract}}) {
        for (MediumStack* s : {&stack, &visited}) {
            s->interfaceEntry = 3;
            s->outsideEta = &stale;
        }
        const Material* fresh = c.material;
        const Material* again = c.material;
        const bool a = stack.resolveHit(&waterObject, c.flags, fresh, kWords);
        const bool b = visited.resolveHit(&waterObject, c.flags, again, kWords);
        EXPECT_TRUE(a);
        EXPECT_EQ(a, b);
        EXPECT_EQ(fresh, again);
        EXPECT_EQ(stack.outsideEta, nullptr);
        EXPECT_EQ(visited.outsideEta, nullptr);
        EXPECT_EQ(stack.interfaceEntry, MediumStack::kNone);
        EXPECT_EQ(visited.interfaceEntry, MediumStack::kNone);
        EXPECT_EQ(stack.used, 1);
    }
}

// Whatever a path went through, the next path starts in the same empty stack; the space around
// everything (entry 0) keeps its indices and holds no object or medium.
TEST_F(MediumStackTest, ResetAfterNestingGivesTheEmptyStackAgain) {
    const Spectral8 sigmaT = Spectral8::splat(2), sigmaS = Spectral8::splat(0.5f);
    const ShadingPoint murky = interior(&sigmaT, &sigmaS, 1, 0.3f);
    media.glass.flags |= MediumStack::kShadeAgain;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(cross(glassObject, media.glass, &glassEta, murky));
        EXPECT_FALSE(cross(waterObject, media.water, &waterEta, murky));
        stack.update(&glassObject, &media.glass, &waterEta, murky, kWords);  // leaves pending
        for (int i = 0; i < 8; ++i) stack.allocate();                        // and overflows

        stack.reset(&media.ice);
        EXPECT_EQ(stack.used, 1);
        EXPECT_EQ(stack.current, 0);
        EXPECT_EQ(stack.previous, 0);
        EXPECT_EQ(stack.pending, nullptr);
        EXPECT_EQ(stack.outsideEta, nullptr);
        EXPECT_EQ(stack.interfaceEntry, MediumStack::kNone);
        EXPECT_EQ(stack.defaultMedium, &media.ice);
        const MediumEntry& world = stack.entries[0];
        EXPECT_EQ(world.path, nullptr);
        EXPECT_EQ(world.material, nullptr);
        EXPECT_EQ(world.flags, MediumStack::kActive | MediumStack::kEtaSet);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(world.eta[i], 1.0f);
            EXPECT_EQ(world.coefficientA[i], 0.0f);
        }
        EXPECT_FALSE(stack.absorbing());
    }
}

TEST_F(MediumStackTest, ShadeAgainMaterialLeavesThroughAPendingHit) {
    media.glass.flags |= MediumStack::kShadeAgain;
    const ShadingPoint clear = interior(nullptr, nullptr, 0, 0);
    ASSERT_TRUE(cross(glassObject, media.glass, &glassEta, clear));
    ASSERT_FALSE(cross(waterObject, media.water, &waterEta, clear));  // water outside the glass

    // Leaving towards the water (no indices yet): the glass stays current and the water's
    // material is shaded at the same hit next.
    stack.update(&glassObject, &media.glass, &waterEta, clear, kWords);
    EXPECT_EQ(stack.current, 1);
    EXPECT_EQ(stack.pending, &media.water);
    const Material* material = &media.glass;
    ASSERT_TRUE(stack.resolveHit(&glassObject, 0, material, kWords));
    EXPECT_EQ(material, &media.water);
    EXPECT_EQ(stack.pending, nullptr);
}

// The shadow rays copy only the entries in use: a copy over a stack whose other entries hold
// stale media answers every later hit as the original does.
TEST_F(MediumStackTest, CopyOfTheUsedEntriesAnswersAsTheOriginal) {
    const ShadingPoint clear = interior(nullptr, nullptr, 0, 0);
    const Spectral8 sigmaT = Spectral8::splat(2);
    const ShadingPoint murky = interior(&sigmaT, nullptr, 0, 0);
    ASSERT_TRUE(cross(glassObject, media.glass, &glassEta, clear));
    EXPECT_FALSE(cross(waterObject, media.water, &waterEta, murky));  // inside, not crossed
    ASSERT_EQ(stack.used, 3);

    MediumStack copy;
    copy.reset(&media.world);
    for (MediumEntry& e : copy.entries) {
        e.path = &iceObject;
        e.material = &media.ice;
        e.flags = MediumStack::kActive | MediumStack::kAbsorbing;
        e.eta = Spectral8::splat(9);
    }
    copy.used = MediumStack::kCapacity;
    copy.current = 5;
    copy.copyFrom(stack);
    EXPECT_EQ(copy.used, stack.used);
    EXPECT_EQ(copy.current, stack.current);
    EXPECT_EQ(copy.previous, stack.previous);
    EXPECT_EQ(copy.defaultMedium, &media.fallback);
    for (uint8_t i = 0; i < stack.used; ++i) {
        EXPECT_EQ(copy.entries[i].path, stack.entries[i].path) << int(i);
        EXPECT_EQ(copy.entries[i].material, stack.entries[i].material) << int(i);
        EXPECT_EQ(copy.entries[i].flags, stack.entries[i].flags) << int(i);
        EXPECT_EQ(copy.entries[i].eta[0], stack.entries[i].eta[0]) << int(i);
    }

    // The ice (outranked by the glass) takes a fresh entry in both; then the path leaves the
    // glass, the water and the ice.
    struct Hit {
        const Instance* object;
        const Material* material;
    };
    const Hit hits[] = {{&iceObject, &media.ice},
                        {&glassObject, &media.glass},
                        {&waterObject, &media.water},
                        {&iceObject, &media.ice}};
    for (const Hit& h : hits) {
        const Material* a = h.material;
        const Material* b = h.material;
        const bool crossedA = stack.resolveHit(h.object, 0, a, kWords);
        const bool crossedB = copy.resolveHit(h.object, 0, b, kWords);
        ASSERT_EQ(crossedA, crossedB);
        EXPECT_EQ(a, b);
        if (crossedA) {
            stack.update(h.object, h.material, &waterEta, clear, kWords);
            copy.update(h.object, h.material, &waterEta, clear, kWords);
        }
        EXPECT_EQ(copy.used, stack.used);
        EXPECT_EQ(copy.current, stack.current);
        EXPECT_EQ(copy.previous, stack.previous);
        EXPECT_EQ(copy.find(&iceObject), stack.find(&iceObject));
        EXPECT_EQ(copy.absorbing(), stack.absorbing());
        EXPECT_EQ(copy.top().eta[0], stack.top().eta[0]);
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
