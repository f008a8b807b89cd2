/*
 * Compares node identity before asking for changes, so a different node is read in any case and a
 * kept, unchanged one only reports the stored validity.
 */
#include "korvel/core/geometry/clip_plane.h"

#include "korvel_sdk/input.h"

namespace hl::korvel {

bool ClipPlane::update(const korvel_sdk::Node& from) {
    const bool same = node && from.impl() == node.impl();
    if (same && !node.dirty(true)) return valid != 0;
    node = from;
    opaque = from.input("opaque").asBool(true) ? 1 : 0;
    valid = 1;
    return true;
}

}  // namespace hl::korvel
