/*
 * Converts text to Rara's string type and reads a string plug, falling back to the caller's
 * default.
 */
#include "node/plug_value.h"

#include "rara/MFnData.h"
#include "rara/MPlug.h"

namespace hl::korvel_rara {

MString toMString(hl::String text) {
    const hl::String::Utf16 units = text.toUtf16();
    return MString(units.buf());
}

hl::String getValue(MFnDependencyNode& node, MString plugName, hl::String defaultValue) {
    // Replaced only after the plug was found and its value read.
    hl::String result = defaultValue;
    MStatus status;
    const MPlug plug = node.findPlug(plugName, true, &status);
    if (!status) return result;
    MObject data;
    if (!plug.getValue(data)) return result;
    const MFnStringData text(data);
    result = text.string().asUTF8();
    return result;
}

}  // namespace hl::korvel_rara
