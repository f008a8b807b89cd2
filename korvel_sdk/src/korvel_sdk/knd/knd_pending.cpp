// Outputs and editor layouts of definitions are read once nodes carry outputs and layout trees;
// until then a document that declares them is refused rather than read without them.
#include "knd_reader.h"

namespace hl::korvel_sdk::impl {

bool parseOutputs(Node*, const Json&) {
    return kndError(hl::String("'outputs' cannot be read by this build"));
}

bool inheritOutputs(Node*, Node*) { return true; }

bool buildLayout(Node*, const Json&, const Json&) {
    return kndError(hl::String("'layout' cannot be read by this build"));
}

void inheritLayout(Scene*, Node*) {}

}  // namespace hl::korvel_sdk::impl
