/*
 * Runs plug-in commands by name inside the host. registerCommand stores a creator and an optional
 * syntax creator in host().commands; runCommand looks the name up, builds a fresh command, hands
 * it the syntax and calls doIt with the words. Inside doIt a command can build an MArgParser from
 * its syntax and arguments, then read typed values with getFlagArgument. Answers travel through
 * the single slot host().commandResult, which runCommand empties before doIt and again after
 * copying it out.
 */
#include <charconv>
#include <cstdlib>
#include <memory>

#include "host_state.h"
#include "rara/MPxCommand.h"
#include "rara/MSyntax.h"

using namespace rara_host::detail;
using rara_host::CommandAnswer;

namespace rara_host::detail {
// Lets runCommand write a command's syntax_, which the command then reads back through syntax().
struct CommandAccess {
    static void setSyntax(MPxCommand& command, const MSyntax& syntax) { command.syntax_ = syntax; }
};
}  // namespace rara_host::detail

// MSyntax

MStatus MSyntax::addFlag(const char* shortName, const char* longName, MArgType argType) {
    RARA_INJECT("MSyntax::addFlag");
    // Both spellings are required and stored as given. Words are later matched character for
    // character, so a leading dash must be part of the name.
    if (!shortName || !longName || !*shortName || !*longName || argType < kNoArg ||
        argType > kString)
        return MS::kInvalidParameter;
    // Neither spelling may match an earlier short or long name, because find stops at the first
    // entry that fits.
    if (find(shortName) || find(longName)) return MS::kFailure;
    flags_.push_back({shortName, longName, argType});
    return MS::kSuccess;
}

const MSyntax::Flag* MSyntax::find(const std::string& name) const {
    for (const Flag& f : flags_)
        if (f.shortName == name || f.longName == name) return &f;
    return nullptr;
}

// MArgList

MString MArgList::asString(unsigned int index, MStatus* status) const {
    // An out-of-range index gives the same empty string as an empty word, so only the status tells
    // them apart.
    RARA_SET(status, index < words_.size() ? MS::kSuccess : MS::kInvalidParameter);
    return index < words_.size() ? MString(words_[index].c_str()) : MString();
}

MStatus MArgList::addArg(const MString& word) {
    words_.push_back(word.str());
    return MS::kSuccess;
}

// MArgParser

MArgParser::MArgParser(const MSyntax& syntax, const MArgList& args, MStatus* status)
    : syntax_(syntax) {
    RARA_INJECT_OUT("MArgParser::MArgParser", status, );
    for (unsigned int i = 0; i < args.length(); ++i) {
        const std::string word = args.asString(i).str();
        const MSyntax::Flag* flag = syntax_.find(word);
        if (!flag) {
            record("MArgParser::MArgParser", "unknown flag " + word);
            // Drop the flags read so far, so a failed parse reports none as set.
            parsed_.clear();
            RARA_SET(status, MS::kInvalidParameter);
            return;
        }
        Parsed p;
        // This points into the flag list of syntax_, so syntax_ must not gain flags once parsing
        // has begun.
        p.flag = flag;
        if (flag->type != MSyntax::kNoArg) {
            // The next word is taken as the argument even if it spells a flag: with a string flag
            // -n, the words -n -x give -n the text -x.
            if (++i >= args.length()) {
                record("MArgParser::MArgParser", "no argument for " + word);
                parsed_.clear();
                RARA_SET(status, MS::kInvalidParameter);
                return;
            }
            p.argument = args.asString(i).str();
        }
        parsed_.push_back(p);
    }
    RARA_SET(status, MS::kSuccess);
}

// Goes through the syntax so that either spelling finds the flag, whichever one was typed. If a
// flag was given twice, the first one wins.
const MArgParser::Parsed* MArgParser::parsed(const char* flag) const {
    if (!flag) return nullptr;
    const MSyntax::Flag* f = syntax_.find(flag);
    for (const Parsed& p : parsed_)
        if (f && p.flag->shortName == f->shortName) return &p;
    return nullptr;
}

bool MArgParser::isFlagSet(const char* flag, MStatus* status) const {
    RARA_INJECT_OUT("MArgParser::isFlagSet", status, false);
    // The status says whether the syntax knows the flag, the return value whether it was given; a
    // known but absent flag is false with kSuccess.
    RARA_SET(status, flag && syntax_.find(flag) ? MS::kSuccess : MS::kInvalidParameter);
    return parsed(flag) != nullptr;
}

MStatus MArgParser::argument(const char* flag, unsigned int index, MSyntax::MArgType wanted,
                             std::string& text) const {
    RARA_INJECT("MArgParser::getFlagArgument");
    const Parsed* p = parsed(flag);
    // A flag holds at most one argument, so only index 0 exists. Types must match exactly: reading
    // a kLong flag as double fails.
    if (!p || index != 0 || p->flag->type != wanted) return MS::kInvalidParameter;
    text = p->argument;
    return MS::kSuccess;
}

namespace {

// Succeeds only if the whole text is one number in range: for int, 12 passes, while 12x, 3.5, +3
// and a leading space fail. A bad tail such as 12x still leaves 12 in value, so callers must go by
// the result.
template <typename T>
bool readNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, bool& value) const {
    std::string text;
    const MStatus s = argument(flag, index, MSyntax::kBoolean, text);
    if (!s) return s;
    // The words are case-sensitive, so True is refused, and value keeps its old content on
    // failure.
    if (text == "true" || text == "on" || text == "yes" || text == "1") {
        value = true;
    } else if (text == "false" || text == "off" || text == "no" || text == "0") {
        value = false;
    } else {
        return MS::kInvalidParameter;
    }
    return MS::kSuccess;
}

MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, int& value) const {
    std::string text;
    const MStatus s = argument(flag, index, MSyntax::kLong, text);
    if (!s) return s;
    return readNumber(text, value) ? MStatus(MS::kSuccess) : MStatus(MS::kInvalidParameter);
}

MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, double& value) const {
    std::string text;
    const MStatus s = argument(flag, index, MSyntax::kDouble, text);
    if (!s) return s;
    return readNumber(text, value) ? MStatus(MS::kSuccess) : MStatus(MS::kInvalidParameter);
}

MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, MString& value) const {
    std::string text;
    const MStatus s = argument(flag, index, MSyntax::kString, text);
    if (s) value = MString(text.c_str());
    return s;
}

// MPxCommand

MStatus MPxCommand::undoIt() { return MS::kFailure; }
MStatus MPxCommand::redoIt() { return MS::kFailure; }
// Commands are not undoable unless they override this; undoIt and redoIt likewise fail until
// overridden.
bool MPxCommand::isUndoable() const { return false; }
bool MPxCommand::hasSyntax() const { return true; }
MSyntax MPxCommand::syntax() const { return syntax_; }

// The setResult overloads write one shared slot, so the last call wins. A command that calls
// runCommand within doIt must set its own answer afterwards, as the inner run empties the slot.
void MPxCommand::setResult(bool value) {
    host().commandResult = CommandAnswer::ofInt(value ? 1 : 0);
}
void MPxCommand::setResult(int value) { host().commandResult = CommandAnswer::ofInt(value); }
void MPxCommand::setResult(double value) { host().commandResult = CommandAnswer::ofDouble(value); }
void MPxCommand::setResult(const MString& value) {
    host().commandResult = CommandAnswer::ofString(value.str());
}
void MPxCommand::setResult(const MStringArray& value) {
    std::vector<std::string> texts;
    for (unsigned int i = 0; i < value.length(); ++i) texts.push_back(value[i].str());
    host().commandResult = CommandAnswer::ofStrings(texts);
}
void MPxCommand::clearResult() { host().commandResult = CommandAnswer(); }

// MFnPlugin

MStatus MFnPlugin::registerCommand(const MString& name, CommandCreator creator,
                                   SyntaxCreator syntaxCreator) {
    requireMainThread("MFnPlugin::registerCommand");
    RARA_INJECT("MFnPlugin::registerCommand");
    // Recorded before the argument checks, so refused attempts appear in the record too.
    record("MFnPlugin::registerCommand", name.str());
    if (!creator || name.length() == 0) return MS::kInvalidParameter;
    // emplace keeps an existing entry, so registering a taken name fails and the first creator
    // stays.
    if (!host().commands.emplace(name.str(), std::make_pair(creator, syntaxCreator)).second)
        return MS::kFailure;
    return MS::kSuccess;
}

MStatus MFnPlugin::deregisterCommand(const MString& name) {
    requireMainThread("MFnPlugin::deregisterCommand");
    RARA_INJECT("MFnPlugin::deregisterCommand");
    record("MFnPlugin::deregisterCommand", name.str());
    return host().commands.erase(name.str()) ? MS::kSuccess : MS::kFailure;
}

namespace rara_host {

bool hasCommand(const MString& name) { return host().commands.count(name.str()) != 0; }

CommandRun runCommand(const std::string& name, const std::vector<std::string>& words) {
    requireMainThread("rara_host::runCommand");
    CommandRun run;
    auto it = host().commands.find(name);
    if (it == host().commands.end()) {
        run.status = MS::kNotFound;
        return run;
    }
    record("rara_host::runCommand", name);
    // Each run gets its own instance, deleted when runCommand returns.
    std::unique_ptr<MPxCommand> command(static_cast<MPxCommand*>(it->second.first()));
    if (!command) {
        run.status = MS::kFailure;
        return run;
    }
    // The syntax has to be in place before doIt, which may parse its arguments with it.
    if (it->second.second) CommandAccess::setSyntax(*command, it->second.second());
    // Clear whatever an earlier setResult left, so a command that sets nothing returns an empty
    // answer.
    host().commandResult = CommandAnswer();
    run.status = command->doIt(MArgList(words));
    // Copied whatever status doIt returned, so a failing command can still carry a result.
    run.result = host().commandResult;
    host().commandResult = CommandAnswer();
    return run;
}

}  // namespace rara_host
