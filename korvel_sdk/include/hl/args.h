#pragma once

#include "hl/export.h"
#include "hl/path.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl {

namespace impl {
class Args;
}

/// A program's command line. Options are "-x" (short name) or "--long" (long name), followed by
/// ":value" or "=value" where one is taken. Every Args knows v/version, h/help, i/input and
/// o/output; programs register their own with add(). Copies share one command line.
/// Not synchronised: one thread at a time.
class HL_API Args : public RefersTo<IRefCounted> {
public:
    /// argv texts taken as UTF-8.
    Args(int argc, char** argv);
    /// argv texts converted from wide (UTF-32 on Linux) to UTF-8.
    Args(int argc, wchar_t** argv);
    /// Keeps args itself (shared with the caller); its texts are trimmed in place.
    Args(StringVector args);

    /// Registers an option, or redefines the one with the same long (or else short) name.
    void add(String shortName, String longName, String argName, String helpText);

    /// Whether any argument selects the option found by name ("i", "input", "-i", "--input").
    bool have(String name) const;
    /// The last non-empty trimmed value of the option, else def. "i"/"o" give the paths.
    String value(String name, String def = String()) const;
    /// Every non-empty trimmed value of the option, first to last.
    StringVector values(String name) const;

    Path iPath() const;
    Path oPath() const;
    /// The raw (trimmed) arguments, program path first; shared, not copied.
    const StringVector sArgs() const;
    String rawArguments() const;
    int argc() const;
    const char** argv() const;

    /// Arguments after the program path that look like options but select none.
    StringVector unknown() const;
    bool ok() const;
    /// Logs the unknown arguments, if any.
    void report() const;

    bool helpRequested() const;
    bool versionReqested() const;

    /// "[-v|-h|-i|-o...]": the short form of every option.
    String usage() const;
    /// The full help text; an empty notice gives a copyright line with the current year.
    String help(String name, String command, String version, String synopsis, String example,
                String notice) const;

private:
    impl::Args* self() const;
};

}  // namespace hl
