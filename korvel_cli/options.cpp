/*
 * Keeps the table of command-line options, matches typed arguments to its rows, and handles the
 * interrupt signal and the console banners. The table feeds both sides: addOptions() declares its
 * rows to the parser, and selectedOption() finds the row that an argument names, so the two agree
 * as long as they get the same `devMode`. The interrupt part shares one flag: the signal handler
 * sets it and stopRequested() reads it. A second interrupt goes to the handler saved at
 * installation, so installInterruptHandler() has to run before either matters.
 */
#include "korvel_cli/options.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "hl/os.h"
#include "korvel_sdk/dev_switches.h"
#include "korvel_sdk/extracted_files.h"

namespace hl::korvel_cli {

namespace {

// Goes from 0 to 1 at the first interrupt and is not reset here. It is atomic because the handler
// can run on one thread while another polls the flag.
std::atomic<int> gStopFlag{0};
// Filled by installInterruptHandler() and read at the second interrupt. Install once: a repeated
// installation would save onSigInt itself here, and the second interrupt would then be handed back
// to it.
struct sigaction gPreviousHandler;

// The help order; "tts" is the frame count in developer mode and the step angle otherwise.
constexpr OptionRow kOptions[] = {
    {"mi", "machineInfo", "", When::Always, "Print machine/os info and exit.",
     Takes::Nothing, nullptr},
    {"tp", "thirdParty", "", When::Always, "Print third-party licenses used by Korvel and exit.",
     Takes::Nothing, nullptr},
    {"vo", "verboseOutput", "", When::Always, "Enable verbose output.",
     Takes::Nothing, nullptr},
    {"hg", "helpGen", "", When::Always,
     "Generate html help from a .knd file. If no input path is given, help will be generated "
     "for the built-in Korvel node definitions. If no output path is given, the path of the "
     "input .knd will be used (renamed to .html). If neither input nor output paths are given, "
     "the command will fail.",
     Takes::Nothing, nullptr},
    {"sc", "showConsole", "", When::Always, "Show the console when using a GUI.",
     Takes::Nothing, nullptr},
    {"bm", "benchmark", "", When::Always, "Run the Korvel benchmark.",
     Takes::Nothing, nullptr},
    {"tw", "toolwright", "", When::Always, "Run Korvel Toolwright.",
     Takes::Nothing, nullptr},
    {"sb", "shadebay", "", When::Always, "Run Korvel Shadebay.",
     Takes::Nothing, nullptr},
    {"em", "korvel-em", "", When::Dev, "Run Korvel-EM.",
     Takes::Nothing, nullptr},
    {"gl", "opengl", "", When::Always, "Render GUI using OpenGL.",
     Takes::Nothing, nullptr},
    {"vk", "vulkan", "", When::Always, "Render GUI using Vulkan.",
     Takes::Nothing, nullptr},
    {"vi", "vulkanInfo", "", When::Always, "Print Vulkan info and quit.",
     Takes::Nothing, nullptr},
    {"pf", "parseFragment", "", When::Always,
     "Provide a KSA fragment, or KSA file path, to be parsed by the scene. You can use magic "
     "nicknames starting with 'nn' in the fragment to refer generically to well-known nodes, "
     "for example writing 'nnsettings', which will be replaced with the actual settings "
     "nodename prior to parsing. Currently supported are nnsettings, nnbeautyPass, "
     "nncameraXform, nncamera, nnlens, nnsensor, nnregion, nnenvironment, nnsun, and "
     "nngroundPlane. These nicknames are case sensitive.",
     Takes::Value, nullptr},
    {"res", "resolution", "", When::Always,
     "Overrides camera::resolution in the KSX. Accepts values formatted as WxH.",
     Takes::Value, nullptr},
    {"od", "outputDir", "", When::Always,
     "Force override of output dir for settings, and all solvers and passes.",
     Takes::Value, nullptr},
    {"on", "outputName", "", When::Always,
     "Force override of output name for settings, and all solvers and passes.",
     Takes::Value, nullptr},
    {"fkd", "finalKsiDir", "", When::Always,
     "A directory where local KSI files (saved as according to beautyPass:saveKsi) will be "
     "copied at end of rendering.",
     Takes::Value, nullptr},
    {"fkn", "finalKsiName", "", When::Always,
     "A custom name to use when copying KSI files to --finalKsiDir. Specify with or without "
     "the extension.",
     Takes::Value, "fkd"},
    {"rtt", "renderTurnTable", "", When::Always,
     "Tells the CLI to render a turntable animation of the input file. The animation will be "
     "360 degrees, by 1 degree steps, unless the --turnTableAngle and/or --turnTableStep args "
     "are given. Turntable animations ignore the KSI naming args; a customized output name "
     "(-o or -on) names the frames, each with its frame number appended. A pass that saves KSI "
     "files (only the legacy solver writes them) saves one per frame, named as the frame.",
     Takes::Nothing, nullptr},
    {"ttb", "turnTableBeginAngle", "0", When::Dev,
     "Sets the initial angle covered by a turntable animation. ",
     Takes::Value, "rtt"},
    {"tto", "turnTableOutAngle", "360", When::Dev,
     "Sets the final angle covered by a turntable animation. This angle won't be included, to "
     "prevent repetition ( Angle 0 == 360 ).",
     Takes::Value, "rtt"},
    {"tts", "turnTableSteps", "360", When::Dev,
     "Sets the num steps ( frames ) for a turntable animation. ",
     Takes::Value, "rtt"},
    {"tta", "turnTableAngle", "360", When::Std,
     "Sets the total angle covered by a turntable animation. ",
     Takes::Value, "rtt"},
    {"tts", "turnTableStep", "1", When::Std,
     "Sets the angle between frames for a turntable animation. ",
     Takes::Value, "rtt"},
    {"m", "merge", "", When::Always,
     "Merge a list of KSI files. -o:<path> must specify the output KSI.",
     Takes::Nothing, nullptr},
    {"fo", "forceOverwrite", "", When::Always, "Force overwrite of existing files.",
     Takes::Nothing, "m"},
    {"fm", "forceMerge", "", When::Always,
     "Force merging of KSI files with mismatched scene hashes.",
     Takes::Nothing, "m"},
    {"ln", "listNodes", "", When::Always,
     "Print all node names (comma-separated) of a given type or types, sorted topologically. "
     "Accepts one or more comma-separated type names, for example 'material,camera,xform'.",
     Takes::ValueOrNothing, nullptr},
    {"qa", "queryAttr", "", When::Always,
     "Given the path to a particular attribute in the scene, print its value, for example: "
     "xform.steps[0].xform",
     Takes::ValueOrNothing, nullptr},
    {"psi", "printScalarInputs", "", When::Always,
     "Print all scalar node inputs with path & meta-attrs.",
     Takes::Nothing, nullptr},
    {"fh", "fileHash", "", When::Always,
     "Generate sha256 hash for the input file. This is useful when publishing nodelibs, for "
     "users to easily verify the integrity of what they have downloaded. They can check the "
     "file using the CLI, or 7zip/etc, prior to loading it.",
     Takes::Nothing, nullptr},
    {"imp", "import", "", When::Always,
     "Import additional files into the scene. This arg may be given multiple times.",
     Takes::Value, nullptr},
    {"utd", "usdzTempDir", "TEMP", When::Always,
     "By default, USDZ files are extracted to the OS temp dir, but you can also set a custom "
     "directory. Supports the special values of 'TEMP' and 'RES' representing the OS temp dir "
     "or a ./res dir next to the USDZ, respectively.",
     Takes::Value, nullptr},
};

// An array and not a pointer, so that sizeof below measures the text.
const char kRule[] =
    "===============================================================================";
// sizeof counts the terminating null too: 79 characters + 1 = 80.
static_assert(sizeof(kRule) == 80, "a rule is 79 characters");

}  // namespace

// The functions below take the mode as a parameter instead of calling this. Pass them all the same
// value, or a name can be looked up in a table other than the one that was declared.
bool isDevMode() { return hl::korvel::isDevMode(); }

namespace {

// The parser's own options, declared by the parser itself.
constexpr OptionRow kParserOptions[] = {
    {"v", "version", "", When::Always, "", Takes::Nothing, nullptr},
    {"h", "help", "", When::Always, "", Takes::Nothing, nullptr},
    {"i", "input", "path", When::Always, "", Takes::Value, nullptr},
    {"o", "output", "path", When::Always, "", Takes::Value, nullptr},
};

// Rows marked Always pass in both modes. "tts" has two rows, turnTableSteps for Dev and
// turnTableStep for Std; exactly one of them passes in either mode, which keeps the short name
// unambiguous.
bool declared(const OptionRow& row, bool devMode) {
    return !(row.when == When::Dev && !devMode) && !(row.when == When::Std && devMode);
}

// An option argument split at its first ':' or '=', as the parser splits it.
std::string_view namePart(std::string_view argument) {
    // Without a separator the search gives npos and substr returns the whole argument. "-o:a=b"
    // gives "-o", since the first separator of either kind ends the name.
    return argument.substr(0, argument.find_first_of(":="));
}

}  // namespace

// Returns a pointer into the static tables, so it stays valid and must not be freed; null means a
// plain argument or an unknown option. One dash is compared with short names and two with long
// ones, ignoring case: "-M" and "--Merge" both find the merge row, while "-merge" finds none.
const OptionRow* selectedOption(const hl::String& argument, bool devMode) {
    if (!argument.startsWith("-")) return nullptr;
    const std::string_view name = namePart(std::string_view(argument.buf(), argument.len()));
    // A bare "--" is not taken as long: its size is 2, so "-" is left as the typed name, which
    // matches no row.
    const bool isLong = name.size() > 2 && name[1] == '-';
    // Copied into a string because the comparison takes null-terminated text, and the view may end
    // at a ':' or '=' in the middle of the argument.
    const std::string typed(name.substr(isLong ? 2 : 1));
    auto same = [&typed](const char* known) {
        return hl::String::compareNoCase(typed.c_str(), known) == 0;
    };
    for (const OptionRow& row : kParserOptions)
        if (same(isLong ? row.longName : row.shortName)) return &row;
    // The mode is tested before the name, otherwise "-tts" would find the Dev row in both modes,
    // as it stands first.
    for (const OptionRow& row : kOptions)
        if (declared(row, devMode) && same(isLong ? row.longName : row.shortName)) return &row;
    return nullptr;
}

// Brings all spellings of an option to one key: outside developer mode "--turnTableStep:5" and
// "-TTS=5" both give "tts". No row has an empty short name, so an empty result means that no
// option was found.
hl::String optionShortName(const hl::String& argument, bool devMode) {
    const OptionRow* row = selectedOption(argument, devMode);
    return row ? hl::String(row->shortName) : hl::String();
}

// True as soon as a separator is there, even with nothing behind it: "-o:" has a value part, "-o"
// has none. This tells apart two cases for which optionValue() returns the same empty string.
bool hasValuePart(const hl::String& argument) {
    const std::string_view text(argument.buf(), argument.len());
    return argument.startsWith("-") && namePart(text).size() < text.size();
}

hl::String optionValue(const hl::String& argument) {
    const std::string_view text(argument.buf(), argument.len());
    const size_t name = namePart(text).size();
    // Covers both no separator and a separator at the very end. It also protects the subtraction
    // below, which would wrap around for "-o": 2 - 2 - 1 in unsigned arithmetic.
    if (!argument.startsWith("-") || name + 1 >= text.size()) return hl::String();
    // Skips the name and one separator, so further ones stay in the value: "-pf:a=b" gives "a=b".
    return hl::String(text.data() + name + 1, text.size() - name - 1).trim();
}

// Lists the rows that make sense only together with another option, whose short name is in
// `needs`. The order is the table's: fkn, tta, tts, fo and fm outside developer mode. The pointers
// refer to the static table.
std::vector<const OptionRow*> dependentOptions(bool devMode) {
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : kOptions)
        if (declared(row, devMode) && row.needs) rows.push_back(&row);
    return rows;
}

// The parser's own four options are left out, as it declares them itself. Rows of the other mode
// are skipped too, so they are neither listed in the help nor known to the parser.
void addOptions(hl::Args& args, bool devMode) {
    for (const OptionRow& row : kOptions)
        if (declared(row, devMode)) args.add(row.shortName, row.longName, row.argument, row.help);
}

void onSigInt(int signal) {
    if (signal == SIGINT) {
        int expected = 0;
        // The exchange succeeds once, for the first interrupt; the handler then returns and the
        // work goes on until it polls stopRequested(). Later interrupts find 1 and fall through.
        if (gStopFlag.compare_exchange_strong(expected, 1)) return;
    }
    // A second interrupt: hand the signal to whoever had it before (normally the default
    // action, which ends the process). An ignored interrupt (a job started in the background)
    // would leave the promised abort undone: the default action applies then. The scenes that
    // would remove the extraction folders never end, so they go now.
    korvel_sdk::removeExtractedFoldersNow();
    // A copy, so that the change below leaves the saved handler as it was.
    struct sigaction passOn = gPreviousHandler;
    // The flag is tested first because sa_handler may share its storage with sa_sigaction and is
    // meaningful only without SA_SIGINFO.
    if (signal == SIGINT && !(passOn.sa_flags & SA_SIGINFO) && passOn.sa_handler == SIG_IGN) {
        passOn = {};
        passOn.sa_handler = SIG_DFL;
        sigemptyset(&passOn.sa_mask);
    }
    // The old action must be in place before the signal is raised, or the raise would come back to
    // this handler.
    sigaction(signal, &passOn, nullptr);
    // SIGINT is blocked while its own handler runs, so the raised one is delivered when this
    // function returns.
    std::raise(signal);
}

// With no flags set, the handler stays installed after its first call, which is what lets a second
// interrupt reach it. SA_RESTART is not set either, so a blocking system call may return early
// with EINTR.
void installInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = onSigInt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gPreviousHandler);
}

// Can be polled from any thread; once true, it stays true for the rest of the process.
bool stopRequested() { return gStopFlag.load() != 0; }

// The rules go to standard output and the message to standard error, so redirecting the errors
// captures the message alone. The streams are buffered separately, and the flush after each part
// keeps the three in order on a shared terminal.
void printErrorBanner(const hl::String& message) {
    std::cout << '\n' << kRule << '\n' << std::flush;
    std::cerr << " [ERROR] " << message << '\n' << std::flush;
    std::cout << kRule << "\n\n" << std::flush;
}

// Everything goes to standard output here, so one flush at the end is enough.
void printNoticeBanner(const hl::String& message) {
    std::cout << '\n' << kRule << "\n " << message << '\n' << kRule << "\n\n" << std::flush;
}

}  // namespace hl::korvel_cli
