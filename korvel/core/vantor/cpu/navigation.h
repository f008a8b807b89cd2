#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel::vantor::cpu {

/// Navigation iterations of a render, each at its own level.
inline constexpr uint32_t kNavigationLevels = 5;
/// The empty link of a fill list.
inline constexpr uint32_t kFillEnd = 0xFFFFFFFFu;

/// One navigation level's fill list: for every pixel rendered at that level or earlier, the
/// pixels not rendered yet that show its colour until they are. Words 0 to W*H - 1 are the
/// per-pixel heads (low 32 bits the first chain word, high 32 bits the last one, all ones when
/// the pixel has no list); the words after them are chain words (low 32 bits a pixel index,
/// high 32 bits the next chain word, all ones at the end). Flat, so that a render thread storing
/// a navigation sample does one head lookup and walks a short chain.
struct FillList {
    Vector<uint64_t> words;
    uint32_t headCount = 0;
    uint32_t nextFree = kFillEnd;

    /// Room for `pixelCount` heads, all empty, and as many chain words. False (list released)
    /// when the memory cannot be had.
    bool create(uint32_t pixelCount);
    void release();
    /// Appends `pixel` to the list of `owner`.
    void append(uint32_t owner, uint32_t pixel);
    bool hasList(uint32_t owner) const {
        return owner < headCount && uint32_t(words[owner]) != kFillEnd;
    }
    /// Calls f(pixel index) for every pixel on the list of `owner`, in the order appended.
    template <class F>
    void forEach(uint32_t owner, F&& f) const {
        if (owner >= headCount) return;
        for (uint32_t k = uint32_t(words[owner]); k != kFillEnd;) {
            const uint64_t w = words[k];
            f(uint32_t(w));
            k = uint32_t(w >> 32);
        }
    }
};

/// The navigation level (0 to 4) at which every pixel is first rendered, and the fill lists
/// that spread a rendered pixel's colour over its unrendered neighbours. Level 0 renders the
/// centres of 5 x 5 cells; later levels add pixels picked by a (2, 3) radical-inverse sequence,
/// about 1, 2, 4, 7 and 11 of every 25 pixels per level. Built on the driver thread; the render
/// threads only read it.
struct NavigationLevels {
    Vector2d<int32_t> levelMap;
    FillList fillLists[kNavigationLevels];

    /// Assigns every pixel of the resolution.x x resolution.y image its level and builds the
    /// lists; the level-1 spacing test and the list search see only pixels of the region at
    /// `regionOrigin` of `regionSize`. An image narrower or shorter than 3 pixels has no cell
    /// centre: every pixel is then at level 0 and every list empty. False, after one error line
    /// and with everything released, when the memory cannot be had.
    bool build(uint2 resolution, uint2 regionOrigin, uint2 regionSize);
    void release();
};

/// The pixel (column, row) picked at index i of a width x height image: base-2 and base-3
/// radical inverses of i as 32-bit fixed-point fractions scaled to the image.
uint2 navigationPick(uint64_t i, uint32_t width, uint32_t height);

}  // namespace hl::korvel::vantor::cpu
