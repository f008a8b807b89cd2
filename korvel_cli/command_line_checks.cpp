#include "korvel_cli/command_line_checks.h"

#include "hl/log.h"
#include "hl/string_vector.h"
#include "korvel_cli/options.h"

namespace hl::korvel_cli {

int checkCommandLine(const hl::Args& args, bool devMode) {
    const hl::StringVector raw = args.sArgs();
    const bool merge = args.have("merge");
    hl::StringVector inputs;
    bool failed = false;
    hl::String previous;  // the option before a plain argument, when it lacked its value
    for (uint64_t k = 1; k < raw.size(); ++k) {
        const hl::String& argument = raw[k];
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
        const OptionRow* row = selectedOption(argument, devMode);
        if (!row) continue;  // the parser reports unknown options
        const hl::String option = row->shortName;
        const hl::String value = optionValue(argument);
        if (row->takes == Takes::Value && value.isEmpty()) {
            hl::logError("-%s needs a value: -%s:<value>.", option.buf(), option.buf());
            previous = "-" + option;
            failed = true;
        }
        if (option == "i" && !value.isEmpty()) inputs.push_back(value);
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
