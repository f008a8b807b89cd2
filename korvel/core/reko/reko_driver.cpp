#include "korvel/core/reko/reko.h"

namespace hl::korvel {

void Reko::start() {
    failed = true;
    error(String("The legacy solver cannot render in this build."));
    notifyEnd();
}

}  // namespace hl::korvel
