#pragma once

#include <cstdint>

#include "korvel/core/runtime/thread.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// The even division of `count` items among `workers`, for worker `k`: with q = count / workers
/// and r = count % workers, the first r workers take q + 1 items, the others q, in contiguous
/// ranges in worker order; with fewer items than workers, worker k < count takes item k.
/// False (range untouched) when the worker gets nothing.
bool evenShare(uint32_t count, uint32_t workers, uint32_t k, uint32_t& begin, uint32_t& end);

/// A worker with a range of items [begin, end).
class ThreadVector : public Thread {
public:
    /// The item in progress or next to do.
    uint32_t begin = 0;
    /// One past the last item of the range.
    uint32_t end = 0;
};

/// A worker of the region pool: its range of items, and for image jobs its pixel and region.
/// The worker reserves its items in blocks under `claim` and steps through a reserved block
/// without it; `end` and `reserved` change only under `claim`: the worker's own while it
/// reserves, a thief's while it takes half of what is not reserved. A job body with sharing
/// processes its item, then calls `advance`.
class ThreadRegion : public ThreadVector {
public:
    /// Gives this worker its share of `count` items among `workers`; false (fields untouched)
    /// when it gets nothing.
    bool split1d(uint32_t count, uint32_t workers);
    /// Gives this worker its share of the rectangle at `origin` of `size`, by pixels (its
    /// range of row-major pixel numbers) or by whole rows (a band; the range left empty);
    /// false (fields untouched) when it gets nothing.
    bool split(uint2 origin, uint2 size, uint32_t workers, bool rows);
    /// Moves to the next item; past the reserved block, reserves the next one under the
    /// worker's own claim, and when the range is used up, steals. False when no work is left
    /// anywhere.
    bool advance();
    /// Called on the victim while `thief` holds its claim: gives the upper half of the items
    /// past the reserved block (never the item in progress); refused for row jobs and when
    /// those items with the one in progress are fewer than max(minSize, 2).
    bool shareWork(Thread& thief, uint32_t minSize) override;

    /// One past the items the worker reserved for itself: the item in progress and the rest of
    /// its current block, which no thief takes.
    uint32_t reserved = 0;

    /// The current pixel (x, y) of an image job.
    uint2 pixel;
    /// First column and row of the region.
    uint2 regionOrigin;
    /// One past the last column and row of the region.
    uint2 regionEnd;
    /// The job hands out whole rows; such work is never shared.
    bool byRows = false;
};

}  // namespace hl::korvel
