#include "korvel/core/reko/reko.h"

namespace hl::korvel {

void Reko::renderThread(ThreadImageOld&) {}

}  // namespace hl::korvel
