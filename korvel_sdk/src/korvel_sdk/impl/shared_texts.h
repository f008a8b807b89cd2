#pragma once

#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// Texts that every node and input construction uses. Built once for the process, so that
/// making a node neither builds a String per comparison nor allocates an empty String per field.
struct SharedTexts {
    hl::String empty;
    hl::String texform;
    hl::String texture3d;
    hl::String uvCoord;
    hl::String metaKey;  ///< "._meta", which marks meta input paths
};

const SharedTexts& sharedTexts();

}  // namespace hl::korvel_sdk::impl
