#pragma once

// Feeds arbitrary bytes to the IES or EULUMDAT reader through the profile that the photometric
// emitter builds, then looks the profile up over the sphere. Shared by the two libFuzzer targets
// and the unit test that reads their seeds.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "korvel/core/lights/photometric_profile.h"

namespace korvel_fuzz {

/// Loads the bytes as a file of the extension (".ldt", else ".ies", which chooses the reader); true
/// when a profile came out. Every lookup of a loaded profile of moderate values is finite.
inline bool loadPhotometric(const uint8_t* data, size_t size, const std::string& ext) {
    // The reader is chosen by the name's ending, so the scratch name ends with the extension.
    struct Scratch {
        std::string path;
        ~Scratch() { std::remove(path.c_str()); }
    };
    const std::string stem = scratchRoot() + "/korvel_fuzz_profile_" + std::to_string(::getpid());
    static Scratch ies{stem + ".ies"}, ldt{stem + ".ldt"};
    const Scratch& file = ext == ".ldt" ? ldt : ies;
    ScratchFile::writeTo(file.path, data, size);
    hl::korvel::PhotometricProfile profile;
    if (!profile.load(hl::String(file.path.c_str()))) return false;
    bool moderate = true;
    for (float v : profile.values) moderate = moderate && std::fabs(v) < 1e30f;
    for (int t = -1; t <= 13; ++t) {
        for (int p = 0; p < 24; ++p) {
            const float value = profile.lookup(float(t) * 0.2617994f, float(p) * 0.2617994f);
            if (moderate && !std::isfinite(value)) __builtin_trap();
        }
    }
    profile.lookup(std::nanf(""), 1.0f);
    profile.lookup(1.0f, std::nanf(""));
    return true;
}

}  // namespace korvel_fuzz
