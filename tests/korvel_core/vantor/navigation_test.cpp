/*
 * Builds the navigation levels for images and regions of several sizes and checks the two results:
 * a map giving each pixel a level from 0 to 4, and per level a set of lists tying pixels still to
 * be rendered to one already rendered. Most tests go through `build` and then turn the lists round
 * with `Built::owners`, so that each pixel names its owner. `Reference` computes the same result
 * step by step, and the comparison with it is exact, down to the order of the appends. The pick
 * sequence and the list container are also tested by themselves, as is a build that runs out of
 * memory.
 */
#include "korvel/core/vantor/cpu/navigation.h"

#include <gtest/gtest.h>

#include <vector>

#include "hl/random.h"

namespace hl::korvel::vantor::cpu {
namespace {

// The size is kept beside the levels because both the map and the list heads are indexed row by
// row as x + y * width. It must be the size passed to the build.
struct Built {
    NavigationLevels nav;
    uint32_t width = 0, height = 0;

    int32_t level(uint32_t x, uint32_t y) const { return nav.levelMap.data[x + y * width]; }
    // owner[d][p]: the pixel whose level-d list holds p, or -1; -2 when p is listed twice.
    std::vector<std::vector<int64_t>> owners() const {
        std::vector<std::vector<int64_t>> out(kNavigationLevels,
                                              std::vector<int64_t>(width * height, -1));
        // The last list has no heads at all, so this loop also relies on forEach treating an index
        // past the heads as an empty list.
        for (uint32_t d = 0; d < kNavigationLevels; ++d) {
            for (uint32_t q = 0; q < width * height; ++q) {
                // Only -1 can turn into an owner. A second listing gives -2 and further ones keep
                // it, so a duplicate can't pass for a valid owner.
                nav.fillLists[d].forEach(
                    q, [&](uint32_t p) { out[d][p] = out[d][p] == -1 ? int64_t(q) : -2; });
            }
        }
        return out;
    }
};

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper only, and the
// calling test carries on.
void build(Built& b, uint2 size, uint2 origin, uint2 regionSize) {
    b.width = size.x;
    b.height = size.y;
    ASSERT_TRUE(b.nav.build(size, origin, regionSize));
}

TEST(NavigationPick, FixedPointRadicalInverses) {
    // The fractions are built from truncated digit weights, so they fall just short of the
    // exact values 1/2, 1/3 and 1/4, 2/3 and land in the pixel before.
    struct Case {
        // x reverses the digits of i in base 2 and y in base 3, scaled by 6. For i = 5, binary 101
        // gives 5/8 * 6 = 3.75, so 3, and ternary 12 gives 7/9 * 6 = 4.67, so 4. For i = 1 the
        // exact products 3 and 2 become 2 and 1.
        uint64_t i;
        uint32_t x, y;
    } cases[] = {{0, 0, 0}, {1, 2, 1}, {2, 1, 3}, {3, 4, 0}, {5, 3, 4}};
    for (const Case& c : cases) {
        const uint2 p = navigationPick(c.i, 6, 6);
        EXPECT_EQ(p.x, c.x) << c.i;
        EXPECT_EQ(p.y, c.y) << c.i;
    }
}

TEST(NavigationLevels, FiftyByFiftyLevelsAndLists) {
    Built b;
    build(b, {50, 50}, {0, 0}, {50, 50});
    uint32_t counts[kNavigationLevels] = {};
    for (uint32_t y = 0; y < 50; ++y) {
        for (uint32_t x = 0; x < 50; ++x) {
            const int32_t l = b.level(x, y);
            // The range is asserted before the level is used as an index into counts; a pixel left
            // at -1 would write outside the array.
            ASSERT_GE(l, 0);
            ASSERT_LT(l, 5);
            ++counts[l];
            // Level 0 is exactly the cell centres; the cell corners are level 1.
            EXPECT_EQ(l == 0, x % 5 == 2 && y % 5 == 2) << x << "," << y;
            if (x % 5 == 0 && y % 5 == 0) {
                EXPECT_EQ(l, 1);
            }
        }
    }
    // 100 cells give 100 centres, then 100 corners plus 100 picks. Levels 2 and 3 take 4/25 and
    // 7/25 of the 2500 pixels, and level 4 takes the remaining 1100.
    const uint32_t expected[kNavigationLevels] = {100, 200, 400, 700, 1100};
    for (uint32_t d = 0; d < kNavigationLevels; ++d) EXPECT_EQ(counts[d], expected[d]) << d;

    // Picked level-1 pixels keep clear of the level-0 centres.
    for (uint32_t y = 0; y < 50; ++y) {
        for (uint32_t x = 0; x < 50; ++x) {
            if (b.level(x, y) != 1 || (x % 5 == 0 && y % 5 == 0)) continue;
            // Offsets 1 to 3 on both axes are the 3 by 3 block around the centre at offset 2.
            EXPECT_FALSE(x % 5 >= 1 && x % 5 <= 3 && y % 5 >= 1 && y % 5 <= 3) << x << "," << y;
        }
    }

    // List d holds every pixel rendered after level d exactly once, owned by a pixel rendered
    // by level d within the search window; the last list is empty.
    const auto owners = b.owners();
    for (uint32_t d = 0; d < kNavigationLevels; ++d) {
        for (uint32_t p = 0; p < 2500; ++p) {
            const int32_t l = b.nav.levelMap.data[p];
            if (l <= int32_t(d)) {
                EXPECT_EQ(owners[d][p], -1) << d << " " << p;
                continue;
            }
            ASSERT_GE(owners[d][p], 0) << d << " " << p;
            const uint32_t q = uint32_t(owners[d][p]);
            EXPECT_LE(b.nav.levelMap.data[q], int32_t(d));
            const int dx = int(q % 50) - int(p % 50), dy = int(q / 50) - int(p / 50);
            // At level 0 the distance reaches 4 only when a partial cell borrows the centre before
            // it: in a 52 wide image, x = 51 belongs to 47. Later lists come from a search of 5
            // pixels each way.
            EXPECT_LE(std::abs(dx), d == 0 ? 4 : 5);
            EXPECT_LE(std::abs(dy), d == 0 ? 4 : 5);
        }
        // The last list, always empty, takes no memory.
        EXPECT_EQ(b.nav.fillLists[d].headCount, d + 1 < kNavigationLevels ? 2500u : 0u);
    }
    // A level-0 list is the rest of the pixel's own cell.
    EXPECT_EQ(owners[0][0], 2 + 2 * 50);
    EXPECT_EQ(owners[0][49 + 49 * 50], 47 + 47 * 50);
}

TEST(NavigationLevels, PartialLastCellJoinsTheCellBefore) {
    Built b;
    build(b, {52, 51}, {0, 0}, {52, 51});
    const auto owners = b.owners();
    for (uint32_t y : {0u, 20u, 49u, 50u}) {
        // The cell starting at 50 would have its centre at 52, outside the image on both axes, so
        // its pixels go to the centre at 47. Row 20 keeps its own centre row, 22.
        const uint32_t cy = y >= 50 ? 47 : y / 5 * 5 + 2;
        for (uint32_t x : {50u, 51u}) {
            EXPECT_EQ(owners[0][x + y * 52], int64_t(47 + cy * 52)) << x << "," << y;
        }
    }
    for (uint32_t y = 0; y < 51; ++y) EXPECT_NE(b.level(50, y), 0);
}

TEST(NavigationLevels, NarrowOrShortImagesRenderEverythingAtLevelZero) {
    // Each size is under 3 pixels on at least one axis, so no cell has a centre at offset 2 and
    // there is nothing for a list to hang on.
    const uint2 sizes[] = {{1, 1}, {2, 40}, {40, 2}, {1, 7}, {2, 2}};
    for (const uint2 size : sizes) {
        Built b;
        build(b, size, {0, 0}, size);
        for (uint32_t p = 0; p < size.x * size.y; ++p) {
            EXPECT_EQ(b.nav.levelMap.data[p], 0) << size.x << "x" << size.y;
            for (const FillList& list : b.nav.fillLists) EXPECT_FALSE(list.hasList(p));
        }
    }
    // The smallest image with a centre already uses the levels.
    Built b;
    build(b, {3, 3}, {0, 0}, {3, 3});
    EXPECT_EQ(b.level(2, 2), 0);
    EXPECT_EQ(b.level(0, 0), 1);
    EXPECT_EQ(b.owners()[0][0], 2 + 2 * 3);
}

TEST(NavigationLevels, RegionLimitsTheSearches) {
    Built b;
    // The region covers 10 to 21 on both axes. The centres inside it are at 12 and 17, four in
    // all; 22 is just outside.
    build(b, {50, 50}, {10, 10}, {12, 12});
    uint32_t counts[kNavigationLevels] = {};
    for (uint32_t p = 0; p < 2500; ++p) ++counts[b.nav.levelMap.data[p]];
    EXPECT_EQ(counts[0], 100u);
    EXPECT_EQ(counts[1], 200u);  // the picks still cover the whole image

    // Outside the region a picked level-1 pixel may touch a centre; inside it may not.
    bool touchesOutside = false;
    for (uint32_t y = 0; y < 50; ++y) {
        for (uint32_t x = 0; x < 50; ++x) {
            if (b.level(x, y) != 1 || (x % 5 == 0 && y % 5 == 0)) continue;
            const bool nearCentre = x % 5 >= 1 && x % 5 <= 3 && y % 5 >= 1 && y % 5 <= 3;
            // A pick can touch only the centre of its own cell, because the block around a centre
            // never crosses the cell's edge. Looking at one centre is therefore enough.
            const uint32_t cx = x / 5 * 5 + 2, cy = y / 5 * 5 + 2;
            const bool centreInside = cx >= 10 && cx < 22 && cy >= 10 && cy < 22;
            if (nearCentre && centreInside) ADD_FAILURE() << x << "," << y;
            touchesOutside = touchesOutside || nearCentre;
        }
    }
    // Without at least one such pick, the check above could not tell a search limited to the
    // region from one over the whole image.
    EXPECT_TRUE(touchesOutside);

    // Lists after level 0 hang only on pixels of the region; far pixels join none.
    const auto owners = b.owners();
    for (uint32_t d = 1; d < kNavigationLevels; ++d) {
        for (uint32_t p = 0; p < 2500; ++p) {
            if (owners[d][p] < 0) continue;
            const uint32_t q = uint32_t(owners[d][p]);
            EXPECT_TRUE(q % 50 >= 10 && q % 50 < 22 && q / 50 >= 10 && q / 50 < 22) << q;
        }
    }
    uint32_t listed = 0, later = 0;
    for (uint32_t p = 0; p < 2500; ++p) {
        listed += owners[1][p] >= 0;
        later += b.nav.levelMap.data[p] > 1;
    }
    EXPECT_GT(listed, 0u);
    // The search reaches 5 pixels past the region, so at most 22 by 22 = 484 pixels can be listed,
    // well under half of the 2200 that come after level 1.
    EXPECT_LT(listed, later / 2);
    EXPECT_GE(owners[0][0], 0);  // level 0 ignores the region
}

TEST(NavigationLevels, OutOfMemoryFailsAndLeavesNothing) {
    NavigationLevels nav;
    // With 0 the very first allocation fails; with 3 the failure comes partway, when some buffers
    // already exist and have to be given up again.
    for (int64_t successes : {0, 3}) {
        failVectorAllocationsAfter(successes);
        const bool ok = nav.build({20, 20}, {0, 0}, {20, 20});
        // Switches the forced failures off before the checks, so that they affect the build alone.
        failVectorAllocationsAfter(-1);
        EXPECT_FALSE(ok);
        EXPECT_EQ(nav.levelMap.data, nullptr);
        for (const FillList& list : nav.fillLists) {
            EXPECT_EQ(list.headCount, 0u);
            EXPECT_FALSE(list.hasList(0));
        }
    }
    // The same object is used after two failed builds, so a failure must also leave it fit for
    // another build.
    EXPECT_TRUE(nav.build({20, 20}, {0, 0}, {20, 20}));
}

// The levels and lists built the plain way, one step after another: every level picks until its
// count, level 4 until every pixel has a level, each list right after its level.
struct Reference {
    std::vector<int32_t> levels;
    std::vector<std::vector<int64_t>> owners;   // owners[d][p] as `Built::owners`, in append order
    std::vector<std::vector<uint32_t>> chains;  // chains[d]: the appended pixels in order

    Reference(uint32_t w, uint32_t h, uint2 o, uint2 s)
        : levels(w * h, -1),
          owners(kNavigationLevels, std::vector<int64_t>(w * h, -1)),
          chains(kNavigationLevels) {
        // Compares as int so that a neighbour at -1 counts as outside instead of wrapping round.
        // As the region lies within the image, this test also guards the reads of `levels` below.
        const auto inside = [&](int x, int y) {
            return x >= int(o.x) && x < int(o.x + s.x) && y >= int(o.y) && y < int(o.y + s.y);
        };
        uint32_t assigned = 0;
        // Shared by all levels: each continues the pick sequence where the one before stopped, and
        // a rejected index is not tried again.
        uint64_t next = 0;
        const auto assign = [&](uint32_t p, int32_t level) {
            levels[p] = level;
            ++assigned;
        };
        const auto append = [&](uint32_t d, uint32_t owner, uint32_t p) {
            owners[d][p] = owner;
            chains[d].push_back(p);
        };
        for (uint32_t y = 2; y < h; y += 5)
            for (uint32_t x = 2; x < w; x += 5) assign(x + y * w, 0);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                if (levels[x + y * w] != -1) continue;
                uint32_t cx = 5 * (x / 5) + 2, cy = 5 * (y / 5) + 2;
                // Steps back to the previous centre for a partial last cell. This needs a width
                // and height of at least 3; below that the unsigned subtraction would wrap.
                if (cx >= w) cx -= 5;
                if (cy >= h) cy -= 5;
                append(0, cx + cy * w, x + y * w);
            }
        }
        uint32_t grid = 0;
        for (uint32_t y = 0; y < h; y += 5)
            for (uint32_t x = 0; x < w; x += 5, ++grid) assign(x + y * w, 1);
        // The division comes first and drops the remainder: for 3 by 8 pixels, 24 / 25 is 0, so
        // levels 2 and 3 get nothing and level 4 takes the rest. The last target can't be reached;
        // that level ends when every pixel is assigned.
        const uint32_t targets[] = {0, 2 * grid, w * h / 25 * 4, w * h / 25 * 7, w * h};
        for (int32_t d = 1; d < int32_t(kNavigationLevels); ++d) {
            // The corners already count towards level 1, so picking adds only as many pixels
            // again.
            uint32_t taken = d == 1 ? grid : 0;
            while (taken < targets[d] && assigned < w * h) {
                const uint2 q = navigationPick(next++, w, h);
                const uint32_t p = q.x + q.y * w;
                if (levels[p] != -1) continue;
                bool near0 = false;
                for (int dy = -1; dy <= 1 && d == 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = int(q.x) + dx, y = int(q.y) + dy;
                        near0 = near0 || (inside(x, y) && levels[x + y * int(w)] == 0);
                    }
                // The pixel stays without a level and can still be picked for a later one, where
                // this check no longer applies.
                if (near0) continue;
                assign(p, d);
                ++taken;
            }
            // A new generator for each level restarts the same sequence. One number is drawn per
            // pixel that has a candidate, row by row, so the visiting order decides which owner
            // each pixel gets.
            PcgRng rng;
            for (int y = 0; y < int(h); ++y) {
                for (int x = 0; x < int(w); ++x) {
                    if (levels[x + y * int(w)] != -1) continue;
                    std::vector<uint32_t> ties;
                    int best = 1 << 30;
                    for (int dy = -5; dy <= 5; ++dy)
                        for (int dx = -5; dx <= 5; ++dx) {
                            const int qx = x + dx, qy = y + dy;
                            if (!inside(qx, qy) || levels[qx + qy * int(w)] == -1) continue;
                            const int r = dx * dx + dy * dy;
                            // A nearer candidate discards the ones collected so far and an equally
                            // near one joins them. Squared distances 5, 2, 2 leave the last two,
                            // in scan order, which the draw below depends on.
                            if (r < best) ties.clear();
                            if (r <= best) {
                                best = r;
                                ties.push_back(uint32_t(qx + qy * int(w)));
                            }
                        }
                    // Happens to pixels too far from the region. They join no list and use up no
                    // random number.
                    if (ties.empty()) continue;
                    uint32_t k = uint32_t(rng.uniformFloat() * float(ties.size()));
                    // Three ties and a draw of 0.5 give index 1. The clamp covers a product that
                    // rounds up to the number of ties.
                    k = std::min(k, uint32_t(ties.size() - 1));
                    append(uint32_t(d), ties[k], uint32_t(x + y * int(w)));
                }
            }
        }
    }
};

TEST(NavigationLevels, SameLevelsAndListsAsThePlainBuild) {
    struct Case {
        uint2 size, origin, region;
    };
    const Case cases[] = {{{50, 50}, {0, 0}, {50, 50}},
                          {{52, 37}, {0, 0}, {52, 37}},
                          {{97, 64}, {9, 20}, {40, 31}},
                          {{3, 8}, {0, 0}, {3, 8}},
                          // Lists built over bands of several rows each.
                          {{230, 150}, {0, 0}, {230, 150}},
                          {{211, 143}, {17, 30}, {150, 90}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " x " << c.size.y);
        Built b;
        build(b, c.size, c.origin, c.region);
        const Reference ref(c.size.x, c.size.y, c.origin, c.region);
        const uint32_t n = c.size.x * c.size.y;
        EXPECT_EQ(std::vector<int32_t>(b.nav.levelMap.data, b.nav.levelMap.data + n), ref.levels);
        EXPECT_EQ(b.owners(), ref.owners);
        // The chain words follow the appends, in order, after the heads.
        for (uint32_t d = 0; d < kNavigationLevels; ++d) {
            const FillList& list = b.nav.fillLists[d];
            std::vector<uint32_t> chain;
            // The first n words are the heads, one per pixel, so the appended words start at n.
            // The low half of each holds the pixel.
            for (uint32_t k = n; k < list.nextFree; ++k) chain.push_back(uint32_t(list.words[k]));
            EXPECT_EQ(chain, ref.chains[d]) << "level " << d;
        }
    }
}

TEST(FillList, ChainsKeepTheirOrder) {
    FillList list;
    ASSERT_TRUE(list.create(4));
    list.append(1, 3);
    // Pixel 0 is a valid entry, so a list holding nothing else must still differ from an empty
    // one. It is appended to list 1 as well: the container accepts a pixel in two lists.
    list.append(2, 0);
    list.append(1, 2);
    list.append(1, 0);
    std::vector<uint32_t> one, two;
    list.forEach(1, [&](uint32_t p) { one.push_back(p); });
    list.forEach(2, [&](uint32_t p) { two.push_back(p); });
    EXPECT_EQ(one, (std::vector<uint32_t>{3, 2, 0}));
    EXPECT_EQ(two, (std::vector<uint32_t>{0}));
    EXPECT_FALSE(list.hasList(0));
    EXPECT_FALSE(list.hasList(9));
    // The head's high word names the last chain word.
    EXPECT_EQ(uint32_t(list.words[1] >> 32), 7u);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
