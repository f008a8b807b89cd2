/*
 * Turns a program's argument list into trimmed strings, an option table and a few parsed results.
 * The impl::Args constructor does the one-time work: it registers the built-in options, trims the
 * arguments, then scans them for version, help, input and output. The public methods reach that
 * shared object through self(), and look up other options by rescanning the stored arguments on
 * each call. An option must therefore be registered with add() before have(), value() or unknown()
 * can recognise it. Values travel in the same argument as the name, after the first ':' or '='.
 */
#include "hl/args.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hl/log.h"
#include "hl/time.h"

namespace hl {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result points into the caller's characters, so it is valid only while they live. Text made
// up of blanks alone gives an empty view.
std::string_view trimView(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view view(const String& s) { return std::string_view(s.buf(), s.len()); }

// An empty view takes the default constructor instead of passing a length of 0, which the
// argc/argv constructor below uses to take in whole C strings.
String toString(std::string_view s) { return s.empty() ? String() : String(s.data(), s.size()); }

// Changes 'A' to 'Z' only and ignores the locale, so the bytes of UTF-8 names pass through
// untouched.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// On Linux a leading "/" is an absolute path, so only "-" introduces an option.
bool isOptionArg(std::string_view arg) { return !arg.empty() && arg[0] == '-'; }

// The text before the first ':' or '=' of an option argument; empty for other arguments.
std::string_view namePart(std::string_view arg) {
    if (!isOptionArg(arg)) return {};
    // The first separator of either kind wins: "--output=/a:b" splits into "--output" and "/a:b".
    size_t sep = arg.find_first_of(":=");
    return sep == std::string_view::npos ? arg : arg.substr(0, sep);
}

// The text after the first ':' or '=', untrimmed.
std::string_view valuePart(std::string_view arg) {
    if (!isOptionArg(arg)) return {};
    size_t sep = arg.find_first_of(":=");
    return sep == std::string_view::npos ? std::string_view() : arg.substr(sep + 1);
}

// forms is derived from the two names and holds the short form at index 0 and the long one at
// index 1, which usage() and help() rely on. Call rebuildForms() after changing a name.
struct Option {
    String shortName;
    String longName;
    String helpText;
    String argName;
    std::vector<std::string> forms;  // "-" + short, "--" + long; lower-cased

    void rebuildForms() {
        forms.clear();
        auto lowered = [](std::string s) {
            for (char& c : s) c = lowerAscii(c);
            return s;
        };
        forms.push_back(lowered("-" + std::string(view(shortName))));
        forms.push_back(lowered("--" + std::string(view(longName))));
    }

    // Here name carries its dashes, so "-input" does not match "--input"; find() is the lookup
    // that ignores dashes.
    bool hasForm(std::string_view name) const {
        for (const std::string& f : forms)
            if (equalNoCase(f, name)) return true;
        return false;
    }
};

}  // namespace

namespace impl {

// argvStore holds pointers into the strings of args, and argv points into argvStore, so neither
// container may change once the constructor has finished.
class Args : public RefCounted {
public:
    int32_t argc = 0;
    const char** argv = nullptr;
    hl::StringVector args;
    std::vector<const char*> argvStore;
    hl::String inputPath;
    hl::String outputPath;
    bool versionRequested = false;
    bool helpRequested = false;
    std::vector<Option> options;

    explicit Args(hl::StringVector a) : args(a) {
        // The built-ins are registered first, so they lead the usage text and the find() calls
        // below can return them.
        addOption("v", "version", "", "Print application version to the console.", false);
        addOption("h", "help", "", "Print this help text.", false);
        addOption("i", "input", "path", "Input file path.", false);
        addOption("o", "output", "path", "Output file path.", false);

        hl::String* items = args.begin();
        const uint64_t n = args.size();
        for (uint64_t i = 0; i < n; ++i) {
            std::string_view t = trimView(view(items[i]));
            if (t.size() != items[i].len()) items[i] = toString(t);
        }
        // Trimming has to be complete before this point: replacing a String after its buf() was
        // stored would leave a stale pointer in argvStore.
        argvStore.reserve(n);
        for (uint64_t i = 0; i < n; ++i) argvStore.push_back(items[i].buf());
        argc = int32_t(n);
        argv = argvStore.data();

        // These point at elements of options, which a later addOption() may move, so they are kept
        // in locals and never stored.
        const Option* version = find("version");
        const Option* help = find("help");
        const Option* input = find("input");
        const Option* output = find("output");
        // Later arguments overwrite earlier ones, so "-i:a -i:b" leaves inputPath as "b".
        for (uint64_t i = 0; i < n; ++i) {
            std::string_view arg = view(items[i]);
            if (selects(arg, version)) versionRequested = true;
            if (selects(arg, help)) helpRequested = true;
            // A bare "-i" or "-i:" names no path; it leaves the path as it was.
            std::string_view v = trimView(valuePart(arg));
            if (selects(arg, input) && !v.empty()) inputPath = toString(v);
            if (selects(arg, output) && !v.empty()) outputPath = toString(v);
        }
        // Without an input option, the argument right after the program name is the input: "tool
        // scene" gives "scene", while in "tool -v scene" the second item is an option and
        // inputPath stays empty.
        if (inputPath.isEmpty() && n >= 2 && !isOptionArg(view(items[1]))) inputPath = items[1];
    }

    // A known long (or else short) name is redefined in place, keeping its position.
    void addOption(hl::String shortName, hl::String longName, hl::String argName,
                   hl::String helpText, bool warn) {
        Option* target = nullptr;
        // The first entry that shares either name is reused and both its names are replaced.
        // Adding "i"/"image" takes over the built-in input entry, after which "--input" is no
        // longer a known form.
        for (Option& o : options) {
            if (o.longName == longName) {
                if (warn) logWarning("Redefining arg with long form: '%s'", longName.buf());
                target = &o;
                break;
            }
            if (o.shortName == shortName) {
                if (warn) logWarning("Redefining arg with short form: '%s'", shortName.buf());
                target = &o;
                break;
            }
        }
        if (!target) target = &options.emplace_back();
        target->shortName = shortName;
        target->longName = longName;
        target->argName = argName;
        target->helpText = helpText;
        target->rebuildForms();
    }

    // Leading dashes and case are ignored, so "i", "--input" and "INPUT" reach the same entry.
    // Returns null when nothing matches; selects() accepts that null.
    const Option* find(std::string_view name) const {
        while (!name.empty() && name.front() == '-') name.remove_prefix(1);
        for (const Option& o : options)
            if (equalNoCase(view(o.shortName), name) || equalNoCase(view(o.longName), name))
                return &o;
        return nullptr;
    }

    // Compares only the part before the separator: "--Output=x" selects the output option, whereas
    // "output=x" has no name part and selects nothing.
    static bool selects(std::string_view arg, const Option* o) {
        std::string_view name = namePart(arg);
        return o && !name.empty() && o->hasForm(name);
    }

    bool knownForm(std::string_view name) const {
        for (const Option& o : options)
            if (o.hasForm(name)) return true;
        return false;
    }

    // Collects values in argument order and skips bare options and blank values. The views point
    // into args and must not outlive it.
    std::vector<std::string_view> scanValues(const Option* o) const {
        std::vector<std::string_view> out;
        for (const hl::String& a : args) {
            std::string_view arg = view(a);
            if (!selects(arg, o)) continue;
            std::string_view v = trimView(valuePart(arg));
            if (!v.empty()) out.push_back(v);
        }
        return out;
    }
};

}  // namespace impl

Args::Args(int argc, char** argv)
    : Args([&] {
          StringVector v;
          for (int i = 0; i < argc; ++i) v.push_back(String(argv[i], 0));
          return v;
      }()) {}

Args::Args(int argc, wchar_t** argv)
    : Args([&] {
          // The cast below reads wchar_t storage as 32-bit units, so the build stops where the
          // sizes differ.
          static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wide text is UTF-32 here");
          StringVector v;
          for (int i = 0; i < argc; ++i)
              v.push_back(String(reinterpret_cast<const uint32_t*>(argv[i])));
          return v;
      }()) {}

Args::Args(StringVector args) : RefersTo<IRefCounted>(new impl::Args(args)) {}

// The cast holds because the constructors above all end in the one that stores an impl::Args.
impl::Args* Args::self() const { return static_cast<impl::Args*>(m_ptr); }

// Only the table changes. The input and output paths and the help and version flags keep what the
// constructor found.
void Args::add(String shortName, String longName, String argName, String helpText) {
    self()->addOption(shortName, longName, argName, helpText, true);
}

// A bare option counts here although value() finds nothing in it. A positional input does not
// count: for "tool scene", have("input") is false while value("input") returns "scene".
bool Args::have(String name) const {
    const Option* o = self()->find(view(name));
    if (!o) return false;
    for (const String& a : self()->args)
        if (impl::Args::selects(view(a), o)) return true;
    return false;
}

String Args::value(String name, String def) const {
    // These names return the path stored by the constructor, even an empty one; def applies to the
    // other names.
    if (name == "i" || name == "input") return self()->inputPath;
    if (name == "o" || name == "output") return self()->outputPath;
    std::vector<std::string_view> found = self()->scanValues(self()->find(view(name)));
    // The last value wins, matching how the constructor treats repeated paths.
    return found.empty() ? def : toString(found.back());
}

StringVector Args::values(String name) const {
    StringVector out;
    std::vector<std::string_view> found = self()->scanValues(self()->find(view(name)));
    for (std::string_view v : found) out.push_back(toString(v));
    // A positional input has no option argument; it is still the one input given.
    if (out.empty()) {
        if ((name == "i" || name == "input") && !self()->inputPath.isEmpty())
            out.push_back(self()->inputPath);
        // outputPath is filled only from an option argument, so this matters once add() has
        // redefined that option and the scan no longer finds it.
        if ((name == "o" || name == "output") && !self()->outputPath.isEmpty())
            out.push_back(self()->outputPath);
    }
    return out;
}

Path Args::iPath() const { return Path(self()->inputPath, true); }
Path Args::oPath() const { return Path(self()->outputPath, true); }

const StringVector Args::sArgs() const { return self()->args; }

// Arguments are joined by single spaces without quoting, so one that contains a space cannot be
// told from two.
String Args::rawArguments() const { return self()->args.join(" "); }

int Args::argc() const { return self()->argc; }
const char** Args::argv() const { return self()->argv; }

StringVector Args::unknown() const {
    StringVector out;
    const StringVector& args = self()->args;
    // Starts at 1 to skip the program name. Positional arguments are not reported, but anything
    // with a leading '-' is checked, so "-5" counts as unknown unless such an option exists.
    for (uint64_t i = 1; i < args.size(); ++i) {
        std::string_view arg = view(args.begin()[i]);
        if (isOptionArg(arg) && !self()->knownForm(namePart(arg))) out.push_back(args.begin()[i]);
    }
    return out;
}

bool Args::ok() const { return unknown().empty(); }

void Args::report() const {
    StringVector u = unknown();
    if (u.empty()) return;
    // The temporary strings live until the end of each call, so passing their buf() is valid.
    logInfo("Received arguments: %s", rawArguments().buf());
    logError("Unknown argument%s: %s", u.size() == 1 ? "" : "s", u.join(", ").buf());
}

bool Args::helpRequested() const { return self()->helpRequested; }
bool Args::versionReqested() const { return self()->versionRequested; }

// Joins the short forms in table order; the built-ins alone give "[-v|-h|-i|-o]".
String Args::usage() const {
    std::string out = "[";
    bool first = true;
    for (const Option& o : self()->options) {
        if (!first) out += "|";
        out += o.forms[0];
        first = false;
    }
    out += "]";
    return toString(out);
}

String Args::help(String name, String command, String version, String synopsis, String example,
                  String notice) const {
    std::string out;
    auto add = [&out](const String& s) { out.append(s.buf(), s.len()); };
    out += "\n";
    add(name);
    out += " ";
    add(version);
    out += ", ";
    if (!notice.isEmpty()) {
        add(notice);
    } else {
        out += "Copyright (c) " + std::to_string(sys::Time::year()) + " the Korvel developers";
    }
    out += "\n";

    out += "\nUSAGE\n\n    ";
    add(command);
    if (!synopsis.isEmpty()) {
        out += " ";
        add(synopsis);
    }
    out += " ";
    add(usage());
    out += "\n";

    if (!example.isEmpty()) {
        out += "\nEXAMPLE\n\n    ";
        add(command);
        out += " ";
        add(example);
        out += "\n";
    }

    out += "\nOPTIONS\n";
    for (const Option& o : self()->options) {
        std::string a;
        if (!o.argName.isEmpty()) a = ":<" + std::string(view(o.argName)) + ">";
        out += "\n    ";
        add(o.longName);
        out += "\n";
        // For the input option this line reads "-i:<path> [ --input:<path> ]"; an option without
        // argName shows the bare forms.
        out += "\n        " + o.forms[0] + a + " [ " + o.forms[1] + a + " ]";
        out += "\n\n        NOTES: ";
        add(o.helpText);
        out += "\n";
    }
    out += "\n\n";
    return toString(out);
}

}  // namespace hl
