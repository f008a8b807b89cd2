#include "shared_texts.h"

namespace hl::korvel_sdk::impl {

const SharedTexts& sharedTexts() {
    // Never destroyed: nodes may still be built or released while other statics go away.
    static const SharedTexts* texts =
        new SharedTexts{hl::String(), hl::String("texform"), hl::String("texture3d"),
                        hl::String("uvCoord"), hl::String("._meta")};
    return *texts;
}

}  // namespace hl::korvel_sdk::impl
