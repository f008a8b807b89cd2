#include "korvel_sdk/node_copy.h"

#include "korvel_sdk/engine/engine_impl.h"

// The engine keeps its render copy of the scene with these same copies.
namespace hl::korvel_sdk {

Node copyNode(Scene target, const Node& source, bool create) {
    return impl::Engine::coreNode(target, source, create);
}

void copyInput(Input source, Input target, bool create) {
    impl::Engine::copyInput(source, target, create);
}

void copyNodeInputs(const Node& source, Node target, bool create) {
    impl::Engine::copyNodeInputs(source, target, create);
}

}  // namespace hl::korvel_sdk
