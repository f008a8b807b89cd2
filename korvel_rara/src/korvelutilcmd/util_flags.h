#pragma once

#include <cstdint>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "rara/MString.h"
#include "rara/MSyntax.h"

namespace hl::korvel_rara {

/// One flag of korvelUtil: its names, argument kind and the value of the current invocation.
struct CommandFlag {
    const char* shortName = "";
    const char* longName = "";
    int32_t kind = 0;  ///< 0 none, 1 bool, 2 integer, 3 double, 4 string
    bool isSet = false;
    bool boolValue = false;
    bool boolDefault = false;
    int32_t intValue = 0;
    int32_t intDefault = 0;
    double doubleValue = 0;
    double doubleDefault = 0;
    MString stringValue;
    MString stringDefault;
};

using CommandFlagTable = hl::ds::HashMap<hl::String, CommandFlag>;

/// The eleven flags, keyed by the short name without its dash; values overwritten per call.
CommandFlagTable& utilFlags();
/// The flag of the key, or one shared record that is never set.
const CommandFlag& utilFlag(const char* key);
MSyntax::MArgType argTypeOf(int32_t kind);
/// Adds the table's flags in bucket order, stopping at the first refused one.
void addFlags(const CommandFlagTable& table, MSyntax& syntax);
/// Resets and reads every flag of the table; the first failing read is reported and returned.
MStatus parseFlags(CommandFlagTable& table, const MSyntax& syntax, const MArgList& args);

}  // namespace hl::korvel_rara
