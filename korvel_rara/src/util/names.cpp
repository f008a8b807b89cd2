/*
 * Makes engine node names from Rara names: "|a|b:c" becomes "a|b_c", since only the leading bars
 * go while every colon is replaced.
 */
#include "util/names.h"

namespace hl::korvel_rara {

hl::String dagPathName(const hl::String& name) {
    hl::String out = name;
    if (out.startsWith("|", false)) out = out.trimCharsStart("|");
    return out.replace(':', '_');
}

hl::String dagPathNodeName(const MDagPath& path, bool clean) {
    if (!path.isValid()) return hl::String();
    const hl::String name(MFnDependencyNode(path.node()).name().asUTF8());
    return clean ? dagPathName(name) : name;
}

}  // namespace hl::korvel_rara
