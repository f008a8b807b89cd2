#include "hl/refcounted.h"

namespace hl {

// The handle instances over the base classes are part of the SDK's exported surface.
template class HL_API RefersTo<IRefCounted>;
template class HL_API RefersTo<RefCounted>;

}  // namespace hl
