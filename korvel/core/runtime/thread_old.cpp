#include "korvel/core/runtime/thread_old.h"

namespace hl::korvel {

ThreadOld::~ThreadOld() { join(); }

bool ThreadImageOld::split(ThreadImageOld& thief) {
    const uint32_t n = passesLeft;
    if (n == 0) return false;
    if (n > 1) {
        // The later bands go to the thief; it starts at the corner of the copied band.
        thief.bandIndex = bandIndex + static_cast<int32_t>((n + 1) / 2);
        thief.passesLeft = n / 2;
        passesLeft = (n + 1) / 2;
        thief.startX = startX;
        thief.startY = startY;
        thief.endX = endX;
        thief.endY = endY;
        thief.bandWidth = bandWidth;
        thief.bandHeight = bandHeight;
        thief.cursorX = startX;
        thief.cursorY = startY;
        return true;
    }
    if (bandWidth < 4) return false;
    const uint32_t rowsLeft = endY - cursorY;
    if (bandWidth < rowsLeft) {
        // The lower half of the rows left.
        const uint32_t top = cursorY + rowsLeft / 2;
        thief.startX = startX;
        thief.startY = top;
        thief.endX = endX;
        thief.endY = endY;
        thief.cursorX = startX;
        thief.cursorY = top;
        thief.bandWidth = bandWidth;
        thief.bandHeight = endY - top;
        bandHeight -= endY - top;
        endY = top;
    } else {
        const uint32_t mid = (startX + endX) / 2;
        if (cursorX < mid) {
            // The right half of the columns; the owner keeps the left one.
            thief.startX = mid;
            thief.endX = endX;
            thief.cursorX = mid;
            thief.cursorY = cursorY;
            endX = mid;
        } else {
            // The owner is in the right half of its row: the thief takes the left half from
            // the next row on.
            if (rowsLeft < 2) return false;
            thief.startX = startX;
            thief.endX = mid;
            thief.cursorX = startX;
            thief.cursorY = cursorY + 1;
            startX = mid;
        }
        thief.startY = startY;
        thief.endY = endY;
        thief.bandWidth = thief.endX - thief.startX;
        thief.bandHeight = bandHeight;
        bandWidth -= thief.bandWidth;
    }
    thief.bandIndex = bandIndex;
    thief.passesLeft = 1;
    return true;
}

uint64_t ThreadImageOld::remaining() const {
    const uint32_t p = passesLeft;
    if (p == 0) return 0;
    const uint32_t rowsLeft = endY - cursorY;
    if (p == 1) {
        if (bandWidth < 4) return 0;
        if (rowsLeft <= bandWidth && cursorX >= (endX + startX) / 2 && rowsLeft <= 1) return 0;
    }
    return uint64_t(bandWidth) * (uint64_t(bandHeight) * (p - 1) + rowsLeft) +
           (uint64_t(endX) - cursorX);
}

}  // namespace hl::korvel
