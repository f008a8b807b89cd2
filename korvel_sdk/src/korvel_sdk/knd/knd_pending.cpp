// Editor layouts of definitions are not read yet: a document that declares one is refused
// rather than read without it.
#include "knd_reader.h"

namespace hl::korvel_sdk::impl {

bool buildLayout(Node*, const Json&, const Json&) {
    return kndError(hl::String("'layout' cannot be read by this build"));
}

void inheritLayout(Scene*, Node*) {}

}  // namespace hl::korvel_sdk::impl
