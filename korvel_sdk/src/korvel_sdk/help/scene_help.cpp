#include "../impl/scene.h"
#include "node_help.h"

namespace hl::korvel_sdk::impl {

// The scene builds its own page; this entry point stays for callers holding a raw scene.
hl::String sceneHtmlHelp(Scene* scene) { return scene ? scene->htmlHelp(hl::String()) : hl::String(); }

}  // namespace hl::korvel_sdk::impl
