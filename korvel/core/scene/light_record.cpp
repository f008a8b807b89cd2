/*
 * Allocates and frees arrays of light records, leaving borrowed storage to its owner.
 */
#include "korvel/core/scene/light_record.h"

#include <new>

namespace hl::korvel {

bool LightRecordList::create(uint64_t n) {
    free();
    // This limit keeps the size of n + 1 records from overflowing.
    if (n >= UINT64_MAX / sizeof(LightRecord)) return false;
    LightRecord* block = new (std::nothrow) LightRecord[n + 1];
    if (!block) return false;
    data = block;
    size = capacity = n;
    return true;
}

void LightRecordList::free() {
    if (data && !borrowed) delete[] data;
    data = nullptr;
    size = capacity = 0;
    borrowed = 0;
}

}  // namespace hl::korvel
