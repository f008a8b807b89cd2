#include "korvel_cli/command_line_checks.h"

#include "hl/log.h"
#include "hl/string_vector.h"
#include "korvel_cli/options.h"

namespace hl::korvel_cli {

namespace {

// Options that mean nothing without their value.
constexpr const char* kValueOptions[] = {"i",   "o",   "pf",  "res", "od", "on", "fkd", "fkn",
                                         "ttb", "tto", "tts", "tta", "ln", "qa", "imp", "utd"};

// Options that only the other option's mode reads.
struct Needs {
    const char* option;
    const char* needed;
};
constexpr Needs kNeeds[] = {{"tta", "rtt"}, {"tts", "rtt"}, {"ttb", "rtt"}, {"tto", "rtt"},
                            {"fkn", "fkd"}, {"fo", "m"},    {"fm", "m"}};

bool takesValue(const hl::String& option) {
    for (const char* name : kValueOptions)
        if (option == name) return true;
    return false;
}

// The text after the first ':' or '=' of an option argument.
hl::String valueOf(const hl::String& argument) {
    for (uint64_t k = 0; k < argument.len(); ++k) {
        const char c = argument.buf()[k];
        if (c == ':' || c == '=') return argument.substring(k + 1).trim();
    }
    return hl::String();
}

}  // namespace

int checkCommandLine(const hl::Args& args, bool devMode) {
    const hl::StringVector raw = args.sArgs();
    const bool merge = args.have("merge");
    hl::StringVector inputs;
    bool failed = false;
    hl::String previous;  // the option before a plain argument, when it lacked its value
    for (uint64_t k = 1; k < raw.size(); ++k) {
        const hl::String& argument = raw[k];
        const hl::String option = optionShortName(argument, devMode);
        if (!argument.startsWith("-")) {
            // The parser takes a first plain argument as the input when no -i names one.
            const bool positionalInput = k == 1 && args.iPath().input() == argument;
            if (!merge && !positionalInput) {
                const hl::String example = previous.isEmpty() ? hl::String("-i") : previous;
                hl::logError("Unexpected argument '%s': an option's value follows ':' (%s:%s).",
                             argument.buf(), example.buf(), argument.buf());
                failed = true;
            }
            previous = hl::String();
            continue;
        }
        previous = hl::String();
        if (option.isEmpty()) continue;  // the parser reports unknown options
        const hl::String value = valueOf(argument);
        if (takesValue(option) && value.isEmpty()) {
            hl::logError("-%s needs a value: -%s:<value>.", option.buf(), option.buf());
            previous = "-" + option;
            failed = true;
        }
        if (option == "i" && !value.isEmpty()) inputs.push_back(value);
    }
    if (inputs.size() > 1) {
        hl::logError("-i is given %llu times (%s): one input is rendered.",
                     static_cast<unsigned long long>(inputs.size()), inputs.join(", ").buf());
        failed = true;
    }
    if (failed) {
        printErrorBanner("Nothing was done: the command line has errors (see above).");
        return kCommandLineError;
    }
    for (const Needs& rule : kNeeds) {
        if (args.have(rule.option) && !args.have(rule.needed))
            hl::logWarning("-%s has no effect without -%s.", rule.option, rule.needed);
    }
    return 0;
}

}  // namespace hl::korvel_cli
