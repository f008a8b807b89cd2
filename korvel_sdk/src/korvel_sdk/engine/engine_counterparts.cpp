// Counterparts in the core copy of the nodes, inputs and outputs of the engine's scene, and the
// copies of values and connections into them.

#include "hl/log.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_sdk::impl {

namespace {

// A buffer reference with every field zero: an empty buffer.
hl::BufRef emptyBuffer() { return hl::BufRef(); }

}  // namespace

// Counterparts share the id of their source. A node found or restored in target is returned as it
// is, without copying inputs into it. The result is empty for an empty source or scene, for a
// missing node when create is false, and when creation fails.
korvel_sdk::Node Engine::coreNode(korvel_sdk::Scene target, const korvel_sdk::Node& source,
                                  bool create) {
    if (!source || !target) return korvel_sdk::Node();
    const hl::String id = source.id();
    if (korvel_sdk::Node found = target.findNode(id)) return found;
    if (korvel_sdk::Node restored = target.restoreNode(id)) return restored;
    if (!create) return korvel_sdk::Node();
    korvel_sdk::Node made = target.createNode(source.type(), id, "");
    if (!made) return korvel_sdk::Node();
    // Inputs are copied only once the node can be found by its id, which ends circular references:
    // if A refers to B and B to A, copying A creates B, whose lookup of A finds the node already
    // made. A node given another id is returned without its inputs.
    if (made.id() == id) {
        copyNodeInputs(source, made, true);
    } else if (hl::korvel::isDevMode()) {
        hl::logWarning("Failed to find required '%s' node '%s' in core scene.", source.type().buf(),
                       id.buf());
    }
    return made;
}

// create applies to the node only. The input is looked up in it by the source's path.
korvel_sdk::Input Engine::coreInput(korvel_sdk::Scene target, const korvel_sdk::Input& source,
                                    bool create) {
    if (!source) return korvel_sdk::Input();
    korvel_sdk::Node node = coreNode(target, source.node(), create);
    if (!node) return korvel_sdk::Input();
    return node.parseInputPath(source.path());
}

korvel_sdk::Output Engine::coreOutput(korvel_sdk::Scene target, const korvel_sdk::Output& source,
                                      bool create) {
    if (!source) return korvel_sdk::Output();
    korvel_sdk::Node node = coreNode(target, source.node(), create);
    if (!node) return korvel_sdk::Output();
    return node.findOutput(source.path());
}

// Steps without a tangents input are skipped. Called wherever a mesh's polygons are about to be
// replaced.
void Engine::clearMeshTangents(const korvel_sdk::Node& mesh) {
    korvel_sdk::Input steps = mesh.input("steps");
    for (uint64_t k = 0; k < steps.inputCount(); ++k) {
        korvel_sdk::Input tangents = steps.input(k).input("tangents");
        if (tangents) tangents = emptyBuffer();
    }
}

// Copies the value, then the connection. Inputs of different types are left alone. create decides
// whether missing nodes and sub-inputs may be made on the way.
void Engine::copyInput(korvel_sdk::Input source, korvel_sdk::Input target, bool create) {
    if (!source || !target || source.type() != target.type()) return;
    korvel_sdk::Scene core = target.node().scene(true);
    switch (source.type()) {
        case AttrType::Node: {
            korvel_sdk::Node referred = source.asNode(false);
            // Without create, a reference to a node that has no counterpart becomes empty in the
            // target.
            target.setNode(referred ? coreNode(core, referred, create) : korvel_sdk::Node());
            break;
        }
        case AttrType::Buffer:
            if (target.node().isTypeOf("mesh") && source.name() == "polygons") {
                clearMeshTangents(target.node());
            }
            target.set(source);
            break;
        case AttrType::Array:
            for (uint64_t k = 0; k < source.inputCount(); ++k) {
                // The target grows as needed but never shrinks: with 3 source elements and 1 in
                // the target, one is appended at k = 1 and one at k = 2. A failed append ends the
                // whole copy, connection included.
                while (target.inputCount() <= k) {
                    if (!target.appendElement()) return;
                }
                copyInput(source.input(k), target.input(k), create);
            }
            break;
        case AttrType::Object:
            // Sub-inputs are paired by index: definitions keep their order.
            for (uint64_t k = 0; k < source.inputCount(); ++k) {
                korvel_sdk::Input sub = source.input(k);
                if (!target.hasInput(sub.name(), sub.type())) {
                    if (!create) continue;
                    if (!target.createInput(sub.name(), sub.type())) continue;
                }
                copyInput(sub, target.input(k), create);
            }
            break;
        default:
            target.set(source);
            break;
    }
    if (source.connected()) {
        // Both ends are looked up in core, and nothing is connected unless both are found there.
        korvel_sdk::Output output = coreOutput(core, source.output(), create);
        korvel_sdk::Input input = coreInput(core, source, create);
        if (output && input) input.connect(output);
    }
}

// Inputs are paired by index, which suits a target made with the source's type. With 12 inputs
// against 10, the last two are created under the source's names and types, or skipped when create
// is false.
void Engine::copyNodeInputs(const korvel_sdk::Node& source, korvel_sdk::Node target, bool create) {
    for (uint64_t k = 0; k < source.inputCount(); ++k) {
        korvel_sdk::Input from = source.input(k);
        if (k < target.inputCount()) {
            copyInput(from, target.input(k), create);
        } else if (create) {
            if (korvel_sdk::Input made = target.createInput(from.name(), from.type())) {
                copyInput(from, made, create);
            }
        }
    }
}

}  // namespace hl::korvel_sdk::impl
