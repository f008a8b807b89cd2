/*
 * Views a buffer description as three-float vectors without owning the memory, and reports the
 * first problem that makes a description unusable.
 */
#include "hl/bufref.h"

namespace hl {

BufRef BufRef::asVec3f() const {
    BufRef view = *this;
    view.type = DataType::Vec3f;
    view.takeOwnership = false;
    const uint64_t size = typeSize();
    // Items already shaped like this keep their count and stride. Otherwise 5 items of 8 bytes
    // become 3 vectors, dropping 4 bytes.
    if (type == DataType::Vec3f || (size == 12 && typeElemSize() == 4)) return view;
    view.stride = 12;
    // Exact floor(count * size / 12) in 128 bits: the product of two 64-bit numbers may not fit.
    view.count = static_cast<uint64_t>(static_cast<unsigned __int128>(count) * size / 12);
    return view;
}

const char* bufRefError(const BufRef& ref) {
    if (!ref.ptr) return "BufRef 'ptr' is null.";
    if (ref.count == 0) return "BufRef 'count' is zero.";
    const uint64_t size = ref.typeSize();
    const uint64_t elemSize = ref.typeElemSize();
    if (size == 0) return "BufRef typeSize is zero.";
    if (elemSize == 0) return "BufRef typeElemSize is zero.";
    // elemSize is nonzero by now. Size 10 with elements of 4 fails, since 4 * 2 is 8.
    if (size != elemSize * (size / elemSize)) {
        return "BufRef typeSize != typeElemSize * typeElemCount.";
    }
    return nullptr;
}

}  // namespace hl
