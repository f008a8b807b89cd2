/*
 * Holds the flag table of korvelUtil and moves a call's arguments into it. addFlags declares the
 * entries to a syntax object, parseFlags reads an invocation back into the same entries, and
 * utilFlag looks up one entry by key. The table is a single static object without a lock, so the
 * values seen in it come from the latest parse.
 */
#include "korvelutilcmd/util_flags.h"

namespace hl::korvel_rara {

namespace {

CommandFlag flag(const char* shortName, const char* longName, int32_t kind) {
    CommandFlag f;
    f.shortName = shortName;
    f.longName = longName;
    f.kind = kind;
    return f;
}

constexpr int32_t kNone = 0, kText = 4;

void resetValues(CommandFlag& f) {
    f.isSet = false;
    f.boolValue = f.boolDefault;
    f.intValue = f.intDefault;
    f.doubleValue = f.doubleDefault;
    f.stringValue = f.stringDefault;
}

// The kind numbers must match argTypeOf, which chose the argument type declared for the flag. An
// unlisted kind is declared without an argument and fails here once the flag is given.
MStatus readArgument(const MArgDatabase& db, CommandFlag& f) {
    switch (f.kind) {
        case 0:
            return MS::kSuccess;
        case 1:
            return db.getFlagArgument(f.longName, 0, f.boolValue);
        case 2: {
            int value = 0;
            const MStatus s = db.getFlagArgument(f.longName, 0, value);
            f.intValue = value;
            return s;
        }
        case 3:
            return db.getFlagArgument(f.longName, 0, f.doubleValue);
        case 4:
            return db.getFlagArgument(f.longName, 0, f.stringValue);
        default:
            return MS::kUnknownParameter;
    }
}

}  // namespace

CommandFlagTable& utilFlags() {
    static CommandFlagTable table = {
        {"p", flag("-p", "-path", kText)},          {"ex", flag("-ex", "-export", kNone)},
        {"s", flag("-s", "-sequence", kNone)},      {"rc", flag("-rc", "-renderCamera", kText)},
        {"ksx", flag("-ksx", "-exportKsx", kNone)}, {"ksa", flag("-ksa", "-exportKsa", kNone)},
        {"ksz", flag("-ksz", "-exportKsz", kNone)}, {"ev", flag("-ev", "-enumValues", kText)},
        {"el", flag("-el", "-enumLabels", kText)},  {"ae", flag("-ae", "-attrAccepts", kText)},
        {"pp", flag("-pp", "-pbrPaths", kText)},
    };
    return table;
}

// The reference points into the shared table, so a later parse changes what it shows. An unknown
// key gives a record with isSet false, so callers need no null check.
const CommandFlag& utilFlag(const char* key) {
    static const CommandFlag unset;
    const auto* e = utilFlags().find(key);
    return e ? e->value : unset;
}

MSyntax::MArgType argTypeOf(int32_t kind) {
    switch (kind) {
        case 1:
            return MSyntax::kBoolean;
        case 2:
            return MSyntax::kLong;
        case 3:
            return MSyntax::kDouble;
        case 4:
            return MSyntax::kString;
        default:
            return MSyntax::kNoArg;
    }
}

void addFlags(const CommandFlagTable& table, MSyntax& syntax) {
    for (const auto& e : table) {
        const MStatus s =
            syntax.addFlag(e.value.shortName, e.value.longName, argTypeOf(e.value.kind));
        if (s.error()) {
            s.pAPIerror(__FILE__, __LINE__);
            return;
        }
    }
}

MStatus parseFlags(CommandFlagTable& table, const MSyntax& syntax, const MArgList& args) {
    MStatus status;
    const MArgDatabase db(syntax, args, &status);
    // On this failure the table still holds the previous call's values, and a failed read below
    // leaves the entries after it stale as well; read the table only after success.
    if (status.error()) {
        status.pAPIerror(__FILE__, __LINE__);
        return status;
    }
    for (auto& e : table) {
        CommandFlag& f = e.value;
        resetValues(f);
        f.isSet = db.isFlagSet(f.shortName);
        // An absent flag ends up with its defaults, not with what the last call gave.
        if (!f.isSet) continue;
        status = readArgument(db, f);
        if (status.error()) {
            status.pAPIerror(__FILE__, __LINE__);
            return status;
        }
    }
    return MS::kSuccess;
}

}  // namespace hl::korvel_rara
