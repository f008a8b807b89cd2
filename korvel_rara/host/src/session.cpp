#include "scene_state.h"

using namespace rara_host::detail;

namespace rara_host::detail {

Session& session() {
    static Session* s = new Session();
    return *s;
}

void resetScene() { session() = Session(); }

}  // namespace rara_host::detail
