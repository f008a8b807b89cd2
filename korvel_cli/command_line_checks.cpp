#include "korvel_cli/command_line_checks.h"

#include <string>
#include <string_view>

#include "hl/log.h"
#include "hl/string_vector.h"
#include "korvel_cli/options.h"

namespace hl::korvel_cli {

namespace {

// A switch given a value would run without it: "-rtt:45" turns by 1 degree, not 45.
void refuseSwitchValue(const OptionRow& row, const hl::String& argument, bool devMode) {
    hl::String meant;
    if (hl::String(row.shortName) == "rtt") {
        meant = hl::String::format(" (a turntable's angle is %s:%s)", devMode ? "-tto" : "-tta",
                                   optionValue(argument).buf());
    }
    const std::string_view text(argument.buf(), argument.len());
    const std::string typed(text.substr(0, text.find_first_of(":=")));
    hl::logError("%s takes no value: '%s'%s.", typed.c_str(), argument.buf(), meant.buf());
}

}  // namespace

int checkSwitchValues(const hl::Args& args, bool devMode) {
    const hl::StringVector raw = args.sArgs();
    bool failed = false;
    for (uint64_t k = 1; k < raw.size(); ++k) {
        const OptionRow* row = selectedOption(raw[k], devMode);
        if (!row || row->takes != Takes::Nothing || !hasValuePart(raw[k])) continue;
        refuseSwitchValue(*row, raw[k], devMode);
        failed = true;
    }
    if (!failed) return 0;
    printErrorBanner("Nothing was done: the command line has errors (see above).");
    return kCommandLineError;
}

int checkCommandLine(const hl::Args& args, bool devMode) {
    const hl::StringVector raw = args.sArgs();
    const bool merge = args.have("merge");
    hl::StringVector inputs;
    bool failed = false;
    hl::String previous;  // the option before a plain argument, when it lacked its value
    for (uint64_t k = 1; k < raw.size(); ++k) {
        const hl::String& argument = raw[k];
        if (!argument.startsWith("-")) {
            // The parser takes a first plain argument as the input: it counts as one, also
            // beside an -i.
            if (!merge && k == 1) {
                inputs.push_back(argument);
                continue;
            }
            if (!merge) {
                const hl::String example = previous.isEmpty() ? hl::String("-i") : previous;
                hl::logError("Unexpected argument '%s': an option's value follows ':' (%s:%s).",
                             argument.buf(), example.buf(), argument.buf());
                failed = true;
            }
            previous = hl::String();
            continue;
        }
        previous = hl::String();
        const OptionRow* row = selectedOption(argument, devMode);
        if (!row) continue;  // the parser reports unknown options
        const hl::String option = row->shortName;
        const hl::String value = optionValue(argument);
        if (row->takes == Takes::Nothing && hasValuePart(argument)) {
            refuseSwitchValue(*row, argument, devMode);
            failed = true;
            continue;
        }
        if (row->takes == Takes::Value && value.isEmpty()) {
            hl::logError("-%s needs a value: -%s:<value>.", option.buf(), option.buf());
            previous = "-" + option;
            failed = true;
        }
        if (option == "i" && !value.isEmpty()) inputs.push_back(value);
        // The name is joined to the output folder as it stands: a folder in it would be
        // found missing only when the finished render is written.
        if (option == "on" && (value.contains("/") || value.contains("\\"))) {
            hl::logError(
                "-on takes a file name without a folder: '%s'; give the folder with -od "
                "or -o.",
                value.buf());
            failed = true;
        } else if (option == "on" && !value.isEmpty() &&
                   std::string_view(value.buf(), value.len()).find_first_not_of('.') ==
                       std::string_view::npos) {
            // "." and ".." are no file names: the image would be the hidden "..png".
            hl::logError("-on takes a file name, not '%s': a name of dots alone names no file.",
                         value.buf());
            failed = true;
        }
    }
    if (inputs.size() > 1) {
        hl::logError("-i is given %llu times (%s): only one input can be given.",
                     static_cast<unsigned long long>(inputs.size()), inputs.join(", ").buf());
        failed = true;
    }
    if (failed) {
        printErrorBanner("Nothing was done: the command line has errors (see above).");
        return kCommandLineError;
    }
    for (const OptionRow* row : dependentOptions(devMode)) {
        if (args.have(row->shortName) && !args.have(row->needs))
            hl::logWarning("-%s has no effect without -%s.", row->shortName, row->needs);
    }
    return 0;
}

}  // namespace hl::korvel_cli
