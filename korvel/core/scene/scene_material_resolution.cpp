/*
 * Turns the material nodes named by scene paths, and by a parent's per-element assignments, into
 * slots of the materials list. A lookup goes from node to object through materialsByNode and on to
 * the object's tableIndex, with the override slot taking precedence for materials that may be
 * replaced. Materials have to be created and listed beforehand: a material node that has no
 * object, and is not overridden, ends in slot 0.
 */
#include <cstring>

#include "hl/log.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"

namespace hl::korvel {

using korvel_sdk::Node;

bool isOverridableMaterial(const Node& node) {
    if (node.isNull()) return true;
    static const hl::StringVector kKept{"emitter", "dielectric", "sheet"};
    return !node.isTypeOf(kKept);
}

// The result points into the same memory and does not own it, so that memory must outlive the
// view.
hl::BufRef uint32View(const hl::BufRef& buffer) {
    hl::BufRef view = buffer;
    view.takeOwnership = false;
    const uint64_t size = buffer.typeSize();
    if (!(size == 4 && buffer.typeElemSize() == 4)) {
        // Other element sizes are read as their 4-byte words, packed.
        const double words = static_cast<double>(size) / 4.0;
        // The count goes from elements to words: 5 elements of 12 bytes give 5 * 3 = 15, while 7
        // elements of 2 bytes give 3.5, cut to 3.
        view.count = static_cast<uint64_t>(static_cast<double>(buffer.count) * words);
        view.stride = 4;
    }
    view.type = hl::DataType::UInt32;
    return view;
}

int32_t Scene::materialIndex(const Node& node) const {
    if (node.isNull()) return -1;
    const auto* entry = materialsByNode.find(node);
    if (!entry || !entry->value) return -1;
    return entry->value->tableIndex;
}

// The two fallbacks differ: -1 leaves the choice to the caller, 0 names the default slot outright.
// A node of the wrong type gives -1 even while an override is set, because its type is tested
// first.
int32_t Scene::pathMaterialIndex(const Node& node, const hl::String& pathText) const {
    if (node.isNull()) {
        if (overrideSlot.valid) return overrideSlot.index;
        return defaultSlot.valid ? 0 : -1;
    }
    if (!node.isTypeOf(hl::String("material"))) {
        hl::logWarning("Expected material at %s, found '%s' '%s', will use default material.",
                       pathText.buf(), node.type().buf(), node.name().buf());
        return -1;
    }
    if (overrideSlot.valid && isOverridableMaterial(node)) return overrideSlot.index;
    const int32_t index = materialIndex(node);
    if (index != -1) return index;
    hl::logError("Material %s not found, will use default material.", node.name().buf());
    return 0;
}

void Scene::readElementMaterials(const Node& parent, MaterialElementMap& map) const {
    if (parent.isNull() || !parent.hasInput(hl::String("materials"))) return;
    const korvel_sdk::Input array = parent.input("materials");
    const uint64_t n = array.inputCount();
    for (uint64_t i = 0; i < n; ++i) {
        const korvel_sdk::Input element = array.input(i);
        const Node material = element.input("material").asNode();
        if (material.isNull()) continue;
        if (!material.isTypeOf(hl::String("material"))) {
            hl::logError("Expected material node at %s, found '%s' '%s', skipping assignment.",
                         element.path().buf(), material.type().buf(), material.name().buf());
            continue;
        }
        const hl::BufRef view = uint32View(element.input("indices").asBuffer());
        if (view.count == 0 || !view.ptr) continue;

        int32_t index = -1;
        if (overrideSlot.valid && isOverridableMaterial(material)) {
            index = overrideSlot.index;
        } else {
            index = materialIndex(material);
            if (index == -1) {
                hl::logError("Material %s not found, will use default material.",
                             material.name().buf());
                index = 0;
            }
        }
        // The fallback to 0 is out of range too when the list is empty, so it needs this test as
        // well.
        if (index < 0 || static_cast<uint64_t>(index) >= materials.size) continue;

        // Copy the indices: the instance keeps them after the input changes.
        hl::ds::Vector<uint32_t> indices;
        indices.reserve(view.count);
        const auto* base = static_cast<const unsigned char*>(view.ptr) + view.offset;
        const uint64_t step = view.stride ? view.stride : 4;
        for (uint64_t k = 0; k < view.count; ++k) {
            uint32_t value;
            // Offset and stride can put a word at an address not aligned for uint32_t, so its
            // bytes are copied instead of dereferenced.
            std::memcpy(&value, base + k * step, sizeof value);
            indices.push_back(value);
        }
        // A later element naming the same material replaces the earlier one's indices.
        map.set(materials[static_cast<uint64_t>(index)], std::move(indices));
    }
}

}  // namespace hl::korvel
