#pragma once

// Feeds arbitrary bytes to the binary scene reader, the scene text parser and the ksi header
// reader. Shared by the libFuzzer targets and the unit test that replays damaged inputs.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "hl/file.h"
#include "korvel_sdk/formats/ksa_parser.h"
#include "korvel_sdk/formats/ksi_header.h"
#include "korvel_sdk/formats/ksx_reader.h"
#include "korvel_sdk/formats/ksx_records.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/instance_counts.h"

namespace korvel_fuzz {

/// The binary reader on the bytes (with the id bytes as the scene model probes them).
inline bool readKsx(const uint8_t* data, size_t size) {
    // The reader takes an open file only.
    static ScratchFile scratch("ksx");
    const std::string& path = scratch.write(data, size);
    auto* scene = static_cast<hl::korvel_sdk::impl::Scene*>(impl_createScene());
    scene->incRef();
    bool ok = false;
    hl::File f;
    if (f.openReadBinary(hl::String(path.c_str())) && hl::korvel_sdk::impl::ksx::readId(f))
        ok = hl::korvel_sdk::impl::ksx::read(scene, f);
    f.close();
    scene->decRef();
    return ok;
}

/// The text parser on the bytes.
inline bool parseKsa(const uint8_t* data, size_t size) {
    auto* scene = static_cast<hl::korvel_sdk::impl::Scene*>(impl_createScene());
    scene->incRef();
    // A copy with its terminator: a String of length 0 would read up to a NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool ok = hl::korvel_sdk::impl::ksa::parseString(
        scene, size ? hl::String(text.data(), size) : hl::String());
    scene->decRef();
    return ok;
}

/// The ksi header reader on the bytes; the reason lands in error.
inline bool readKsi(const uint8_t* data, size_t size, hl::String* error = nullptr) {
    static ScratchFile scratch("ksi");
    const std::string& path = scratch.write(data, size);
    hl::korvel::ksi::KsiHeader header;
    return header.readFile(hl::String(path.c_str()), error);
}

}  // namespace korvel_fuzz
