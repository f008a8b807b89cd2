#pragma once

// Feeds arbitrary bytes to the node-definition (knd) reader as a document without a library.
// Shared by the libFuzzer target and the unit test that replays damaged documents.

#include <cstdint>
#include <string>

#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/knd/knd_reader.h"

namespace korvel_fuzz {

inline bool parseKndDoc(const uint8_t* data, size_t size) {
    auto* scene = static_cast<hl::korvel_sdk::impl::Scene*>(impl_createScene());
    scene->incRef();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool ok = hl::korvel_sdk::impl::parseKnd(
        scene, size ? hl::String(text.data(), size) : hl::String(), nullptr);
    scene->decRef();
    return ok;
}

}  // namespace korvel_fuzz
