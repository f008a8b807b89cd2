#pragma once

#include <ostream>
#include <vector>

#include "hl/args.h"
#include "hl/string.h"

namespace hl::korvel_cli {

/// Whether KORVEL_DEV is "1"; read once, on the first call from any thread.
bool isDevMode();

enum class When { Always, Dev, Std };
/// What follows an option's ":" or "=": a value it cannot do without, one it may go without
/// (an empty -ln lists every node), or none.
enum class Takes { Nothing, Value, ValueOrNothing };

/// One option of the command line. `needs` names the option whose mode alone reads this one.
struct OptionRow {
    const char* shortName;
    const char* longName;
    const char* argument;
    When when;
    const char* help;
    Takes takes;
    const char* needs;
};

/// Declares the program's options on `args` in help order; developer mode swaps the
/// turntable rows and adds the developer applications.
void addOptions(hl::Args& args, bool devMode);

/// The row of the option that a command-line argument ("-pf:...", "--input=...") selects,
/// among the parser's own and the table's declared in this mode; null for any other argument.
const OptionRow* selectedOption(const hl::String& argument, bool devMode);
/// The short name of the option that an argument selects; empty for any other argument.
hl::String optionShortName(const hl::String& argument, bool devMode);
/// Whether an option argument has a ":" or "=" after its name, empty value or not.
bool hasValuePart(const hl::String& argument);
/// The text after an option argument's first ":" or "=", trimmed, as the parser reads it.
hl::String optionValue(const hl::String& argument);
/// Every option of this mode that does nothing without another.
std::vector<const OptionRow*> dependentOptions(bool devMode);

/// The SIGINT handler: the first interrupt only sets the stop flag; any later one restores the
/// previous handler and raises the signal again, so the process ends at once.
void onSigInt(int signal);
/// Installs `onSigInt` for SIGINT, keeping the handler it replaces. Once, before any render.
void installInterruptHandler();
bool stopRequested();

/// A fatal error of a mode: the message on standard error between two rules on standard output.
void printErrorBanner(const hl::String& message);
/// A milestone of a mode, boxed the same way, all on standard output.
void printNoticeBanner(const hl::String& message);

}  // namespace hl::korvel_cli

namespace hl {
/// The string's bytes, without a line end.
inline std::ostream& operator<<(std::ostream& out, const String& s) {
    return out.write(s.buf(), static_cast<std::streamsize>(s.len()));
}
}  // namespace hl
