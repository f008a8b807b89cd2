#include "korvel/core/runtime/thread_region.h"

#include <algorithm>

namespace hl::korvel {

bool evenShare(uint32_t count, uint32_t workers, uint32_t k, uint32_t& begin, uint32_t& end) {
    if (workers == 0 || k >= workers) return false;
    if (count < workers) {
        if (k >= count) return false;
        begin = k;
        end = k + 1;
        return true;
    }
    const uint32_t q = count / workers;
    const uint32_t r = count % workers;
    if (k < r) {
        begin = k * (q + 1);
        end = begin + q + 1;
    } else {
        begin = count - q * (workers - k);
        end = count - q * (workers - k - 1);
    }
    return true;
}

namespace {

// Items a worker reserves at a time while `left` remain in its range: few claim operations on
// long ranges, single items near the end, so that thieves still find work to share.
uint32_t blockFor(uint32_t left) {
    constexpr uint32_t kLargest = 64;
    return std::clamp<uint32_t>(left / 32, 1, kLargest);
}

}  // namespace

bool ThreadRegion::split1d(uint32_t count, uint32_t workers) {
    uint32_t b = 0, e = 0;
    if (!evenShare(count, workers, index, b, e)) return false;
    begin = b;
    end = e;
    reserved = b + 1;
    // No region: a count job after an image job must neither move pixels nor refuse to share.
    pixel = regionOrigin = regionEnd = {};
    byRows = false;
    return true;
}

bool ThreadRegion::split(uint2 origin, uint2 size, uint32_t workers, bool rows) {
    uint32_t b = 0, e = 0;
    if (rows) {
        if (!evenShare(size.y, workers, index, b, e) || size.x == 0) return false;
        regionOrigin = {origin.x, origin.y + b};
        regionEnd = {origin.x + size.x, origin.y + e};
        pixel = regionOrigin;
        begin = 0;
        end = 0;
        byRows = true;
        return true;
    }
    if (!evenShare(size.x * size.y, workers, index, b, e)) return false;
    begin = b;
    end = e;
    reserved = b + 1;
    regionOrigin = origin;
    regionEnd = {origin.x + size.x, origin.y + size.y};
    pixel = {origin.x + b % size.x, origin.y + b / size.x};
    byRows = false;
    return true;
}

bool ThreadRegion::advance() {
    ++begin;
    if (regionEnd.x > regionOrigin.x) {
        if (++pixel.x == regionEnd.x) {
            pixel.x = regionOrigin.x;
            ++pixel.y;
        }
    }
    if (begin < reserved) return true;
    takeClaim(claim, -1, static_cast<int32_t>(index));
    const uint32_t last = end;
    if (begin < last) reserved = begin + blockFor(last - begin);
    claim.store(-1);
    if (begin < last) return true;
    return stealWork();
}

bool ThreadRegion::shareWork(Thread& thiefBase, uint32_t minSize) {
    if (byRows) return false;
    // `begin` moves without the claim inside the reserved block: only `reserved` is read here.
    if (end < reserved || end - reserved + 1 < std::max<uint32_t>(minSize, 2)) return false;
    auto& thief = static_cast<ThreadRegion&>(thiefBase);
    const uint32_t mid = static_cast<uint32_t>((uint64_t(reserved) + end) / 2);
    thief.begin = mid;
    thief.reserved = mid + 1;
    thief.end = end;
    end = mid;
    // The victim's own pixel is unchanged (its range start is): only the thief's is set.
    const uint32_t width = thief.regionEnd.x - thief.regionOrigin.x;
    if (thief.regionEnd.x > thief.regionOrigin.x) {
        thief.pixel = {thief.regionOrigin.x + mid % width, thief.regionOrigin.y + mid / width};
    }
    return true;
}

}  // namespace hl::korvel
