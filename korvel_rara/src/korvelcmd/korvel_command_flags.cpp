/*
 * Declares the command's flags to Rara's argument parser and turns a call's arguments into a plain
 * record. One table drives both directions: korvelCommandSyntax adds its rows to a syntax object,
 * and parseKorvelFlags walks the same rows to fill a KorvelCommandFlags through member pointers.
 * The syntax passed to the parse must therefore declare the same flags. The parse writes to the
 * record its caller hands in; korvelCommandFlags supplies one that lives as long as the process.
 */
#include "korvelcmd/korvel_command_flags.h"

#include <cmath>

namespace hl::korvel_rara {

namespace {

using Flags = KorvelCommandFlags;

// Each row sets exactly one of the three member pointers, and type has to fit it: kNoArg with
// toggle, kString with text, kLong or kDouble with number.
struct FlagRow {
    const char* shortName;
    const char* longName;
    MSyntax::MArgType type;
    bool Flags::*toggle;      // set for a flag without argument
    MString Flags::*text;     // a string argument
    uint32_t Flags::*number;  // a long or double argument
};

constexpr MSyntax::MArgType kNone = MSyntax::kNoArg;

const FlagRow kRows[] = {
    {"-gui", "-renderInGui", kNone, &Flags::renderInGui, nullptr, nullptr},
    {"-ksa", "-exportKsa", kNone, &Flags::exportKsa, nullptr, nullptr},
    {"-r", "-render", kNone, &Flags::render, nullptr, nullptr},
    {"-rr", "-renderRegion", kNone, &Flags::renderRegion, nullptr, nullptr},
    {"-b", "-batch", kNone, &Flags::batch, nullptr, nullptr},
    {"-s", "-sequence", kNone, &Flags::sequence, nullptr, nullptr},
    {"-is", "-iprStart", kNone, &Flags::iprStart, nullptr, nullptr},
    {"-iq", "-iprQuit", kNone, &Flags::iprQuit, nullptr, nullptr},
    {"-ip", "-iprPause", kNone, &Flags::iprPause, nullptr, nullptr},
    {"-irm", "-iprResume", kNone, &Flags::iprResume, nullptr, nullptr},
    {"-irf", "-iprRefresh", kNone, &Flags::iprRefresh, nullptr, nullptr},
    {"-icr", "-iprChangeRegion", kNone, &Flags::iprChangeRegion, nullptr, nullptr},
    {"-c", "-camera", MSyntax::kString, nullptr, &Flags::camera, nullptr},
    {"-arc", "-allRenderableCameras", kNone, &Flags::allRenderableCameras, nullptr, nullptr},
    {"-srv", "-saveToRenderView", MSyntax::kString, nullptr, &Flags::saveToRenderView, nullptr},
    {"-w", "-width", MSyntax::kLong, nullptr, nullptr, &Flags::width},
    {"-h", "-height", MSyntax::kLong, nullptr, nullptr, &Flags::height},
    {"-lft", "-leftEdge", MSyntax::kDouble, nullptr, nullptr, &Flags::left},
    {"-rgt", "-rightEdge", MSyntax::kDouble, nullptr, nullptr, &Flags::right},
    {"-tp", "-topEdge", MSyntax::kDouble, nullptr, nullptr, &Flags::top},
    {"-bot", "-bottomEdge", MSyntax::kDouble, nullptr, nullptr, &Flags::bottom},
    {"-hh", "-htmlHelp", kNone, &Flags::htmlHelp, nullptr, nullptr},
};

/// A pixel count from a declared long or double argument: rounded, never below 0.
MStatus readPixels(const MArgDatabase& db, const FlagRow& row, uint32_t& value) {
    double number = 0;
    MStatus status;
    if (row.type == MSyntax::kLong) {
        // Read as an int to match the kLong declaration; a negative value survives the move to
        // double and becomes 0 below.
        int whole = 0;
        status = db.getFlagArgument(row.longName, 0, whole);
        number = whole;
    } else {
        status = db.getFlagArgument(row.longName, 0, number);
    }
    if (status.error()) return status;
    // Halves round away from zero, so 10.5 gives 11, while -3 and a NaN fail the comparison and
    // give 0.
    value = number > 0 ? uint32_t(std::lround(std::fmin(number, 4294967295.0))) : 0u;
    return MS::kSuccess;
}

}  // namespace

KorvelCommandFlags& korvelCommandFlags() {
    static KorvelCommandFlags flags;
    return flags;
}

MSyntax korvelCommandSyntax() {
    MSyntax syntax;
    for (const FlagRow& row : kRows) {
        const MStatus status = syntax.addFlag(row.shortName, row.longName, row.type);
        if (status.error()) {
            status.pAPIerror(__FILE__, __LINE__);
            break;
        }
    }
    return syntax;
}

MStatus parseKorvelFlags(const MSyntax& syntax, const MArgList& args, KorvelCommandFlags& flags) {
    // Cleared before the parser is built, so a failed parse leaves no values of the previous call
    // behind. Flags missing from the call keep these defaults.
    flags = KorvelCommandFlags();
    MStatus status;
    const MArgDatabase db(syntax, args, &status);
    if (status.error()) {
        status.pAPIerror(__FILE__, __LINE__);
        return status;
    }
    for (const FlagRow& row : kRows) {
        const bool set = db.isFlagSet(row.shortName);
        if (row.toggle) {
            flags.*row.toggle = set;
            continue;
        }
        if (!set) continue;
        // Toggle rows have left the loop body by now, so a row without text must have number set;
        // otherwise a null member pointer would be dereferenced.
        status = row.text ? db.getFlagArgument(row.longName, 0, flags.*row.text)
                          : readPixels(db, row, flags.*row.number);
        if (status.error()) {
            status.pAPIerror(__FILE__, __LINE__);
            return status;
        }
    }
    return MS::kSuccess;
}

}  // namespace hl::korvel_rara
