// The script responder: the stand-in interprets no script; it answers what the test scripted.

#include <mutex>

#include "rara/MGlobal.h"
#include "scene_state.h"

using namespace rara_host::detail;
using rara_host::CommandAnswer;
using rara_host::CommandRecord;

namespace {

// A list of answers and the position of the next one to give. The position stops at the list's
// size, where take() keeps returning the last answer.
struct Script {
    std::vector<CommandAnswer> answers;
    size_t next = 0;
};

// Exact texts are tried before matchers. The lock covers the journal alone; the scripts and the
// strict flag are read and changed without it.
struct Responder {
    std::map<std::string, Script> exact;
    std::vector<std::pair<std::function<bool(const std::string&)>, Script>> matchers;
    bool strict = false;
    std::mutex lock;  // guards the journal
    std::vector<CommandRecord> journal;
};

Responder& responder() {
    // Created on first use and not destroyed, so destructors of static objects that still run
    // commands find it intact.
    static Responder* r = new Responder();
    return *r;
}

/// The script's next answer; the last one repeats.
CommandAnswer take(Script& s) {
    // The list must not be empty, or size() - 1 would wrap; respond() checks that before it calls.
    // With two answers, next runs 0, 1, 2 and the picks are the first, the second, then the second
    // again.
    const CommandAnswer a = s.answers[std::min(s.next, s.answers.size() - 1)];
    if (s.next < s.answers.size()) ++s.next;
    return a;
}

// Text for the journal only; callers receive the typed value. Doubles get the six decimals of
// std::to_string, so 0.5 reads "0.500000", and arrays are joined by line breaks.
std::string resultText(const CommandAnswer& a) {
    switch (a.kind) {
        case CommandAnswer::Int:
            return std::to_string(a.intValue);
        case CommandAnswer::Double:
            return std::to_string(a.doubleValue);
        case CommandAnswer::String:
            return a.text;
        case CommandAnswer::StringArray: {
            std::string out;
            for (size_t i = 0; i < a.texts.size(); ++i) out += (i ? "\n" : "") + a.texts[i];
            return out;
        }
        case CommandAnswer::None:
            break;
    }
    return "";
}

/// Finds the scripted answer, journals the call and returns the answer to give (status and
/// result); a result of another kind than the one wanted fails with kInvalidParameter. An
/// unscripted text fails, unless unscripted is given, which is then the answer.
CommandAnswer respond(const char* entry, const std::string& text, CommandAnswer::Kind wanted,
                      bool display, bool undo, const CommandAnswer* unscripted = nullptr) {
    Responder& r = responder();
    CommandAnswer a = unscripted ? *unscripted : CommandAnswer::failure();
    bool scripted = false;
    // An injected failure (rara_host::failNext under the entry's name) wins over any script.
    MStatus forced;
    // Checked before the scripts, so an injected failure uses up no scripted answer: the next call
    // still gets the one that was due. It counts as scripted, which keeps strict mode from
    // reporting it.
    if (injected((std::string("MGlobal::") + entry).c_str(), forced)) {
        a = CommandAnswer::failure(forced.statusCode());
        scripted = true;
    } else if (auto it = r.exact.find(text); it != r.exact.end() && !it->second.answers.empty()) {
        a = take(it->second);
        scripted = true;
    } else {
        // Walked backwards so that the matcher added last wins. A matcher with an empty answer
        // list is passed over.
        for (auto m = r.matchers.rbegin(); m != r.matchers.rend(); ++m)
            if (m->first(text) && !m->second.answers.empty()) {
                a = take(m->second);
                scripted = true;
                break;
            }
    }
    // Asking for None accepts an answer of any kind, and a scripted failure keeps its own status.
    // An Int answer to a call that wants a String becomes kInvalidParameter, and it has been taken
    // from the script all the same.
    if (scripted && a.status == MS::kSuccess && wanted != CommandAnswer::None && a.kind != wanted)
        a = CommandAnswer::failure(MS::kInvalidParameter);
    CommandRecord rec;
    rec.text = text;
    rec.entry = entry;
    rec.display = display;
    rec.undo = undo;
    rec.wanted = wanted;
    rec.status = a.status;
    rec.result = a.status == MS::kSuccess ? resultText(a) : "";
    rec.scripted = scripted;
    rec.thread = std::this_thread::get_id();
    rec.mainThread = rec.thread == host().mainThread;
    {
        // Held just for the push, so record() below runs without this lock.
        std::lock_guard<std::mutex> guard(r.lock);
        r.journal.push_back(rec);
    }
    // Idle commands appear in this responder's journal but are not passed to record().
    if (std::string(entry) != "idle") record(std::string("MGlobal::") + entry, text);
    // A caller that brings its own default, as sourceFile does, is not reported even in strict
    // mode.
    if (!scripted && !unscripted && r.strict) {
        std::lock_guard<std::mutex> guard(host().journalLock);
        host().violations.push_back("unscripted command: " + text);
    }
    return a;
}

MStatus run(const MString& command, CommandAnswer::Kind wanted, bool display, bool undo,
            CommandAnswer& out) {
    requireMainThread("MGlobal::executeCommand");
    out = respond("executeCommand", command.str(), wanted, display, undo);
    return out.status;
}

}  // namespace

namespace rara_host::detail {

/// Runs an idle command through the responder.
void respondIdle(const std::string& command) {
    // The answer is dropped, so a failing idle command shows only in the journal.
    respond("idle", command, CommandAnswer::None, false, false);
}

void resetResponder() {
    Responder& r = responder();
    r.exact.clear();
    r.matchers.clear();
    r.strict = false;
    std::lock_guard<std::mutex> guard(r.lock);
    r.journal.clear();
}

}  // namespace rara_host::detail

namespace {
/// Runs the command and, on success, hands the answer to the caller's result.
template <typename Store>
MStatus runInto(const MString& command, CommandAnswer::Kind kind, bool display, bool undo,
                Store store) {
    CommandAnswer a;
    const MStatus s = run(command, kind, display, undo, a);
    // On failure store is not called and the caller's result keeps its old value.
    if (s) store(a);
    return s;
}
}  // namespace

MStatus MGlobal::executeCommand(const MString& command, bool display, bool undo) {
    return runInto(command, CommandAnswer::None, display, undo, [](const CommandAnswer&) {});
}

MStatus MGlobal::executeCommand(const MString& command, int& result, bool display, bool undo) {
    return runInto(command, CommandAnswer::Int, display, undo,
                   [&](const CommandAnswer& a) { result = a.intValue; });
}

MStatus MGlobal::executeCommand(const MString& command, double& result, bool display, bool undo) {
    return runInto(command, CommandAnswer::Double, display, undo,
                   [&](const CommandAnswer& a) { result = a.doubleValue; });
}

MStatus MGlobal::executeCommand(const MString& command, MString& result, bool display, bool undo) {
    return runInto(command, CommandAnswer::String, display, undo,
                   [&](const CommandAnswer& a) { result = MString(a.text); });
}

MStatus MGlobal::executeCommand(const MString& command, MStringArray& result, bool display,
                                bool undo) {
    return runInto(command, CommandAnswer::StringArray, display, undo, [&](const CommandAnswer& a) {
        // Replaces the caller's array instead of adding to it.
        result.clear();
        for (const std::string& t : a.texts) result.append(MString(t));
    });
}

MString MGlobal::executeCommandStringResult(const MString& command, bool display, bool undo,
                                            MStatus* status) {
    requireMainThread("MGlobal::executeCommandStringResult");
    const CommandAnswer a =
        respond("executeCommandStringResult", command.str(), CommandAnswer::String, display, undo);
    RARA_SET(status, a.status);
    // A failure and a scripted empty text both give an empty string; the status tells them apart.
    return a.status == MS::kSuccess ? MString(a.text) : MString();
}

MStatus MGlobal::sourceFile(const MString& file) {
    requireMainThread("MGlobal::sourceFile");
    // Sourcing reads nothing and succeeds, unless the test scripted an answer for it.
    const CommandAnswer ok;
    // The lookup uses the whole command text, so an answer for the file a.mel has to be scripted
    // as source "a.mel", quotes included.
    return respond("sourceFile", "source \"" + file.str() + "\"", CommandAnswer::None, false, false,
                   &ok)
        .status;
}

namespace rara_host {

// The kind keeps its default, which does no harm because respond() compares kinds only for
// successful answers.
CommandAnswer CommandAnswer::failure(MStatus::MStatusCode code) {
    CommandAnswer a;
    a.status = code;
    return a;
}

CommandAnswer CommandAnswer::ofInt(int v) {
    CommandAnswer a;
    a.kind = Int;
    a.intValue = v;
    return a;
}

CommandAnswer CommandAnswer::ofDouble(double v) {
    CommandAnswer a;
    a.kind = Double;
    a.doubleValue = v;
    return a;
}

CommandAnswer CommandAnswer::ofString(std::string v) {
    CommandAnswer a;
    a.kind = String;
    a.text = std::move(v);
    return a;
}

CommandAnswer CommandAnswer::ofStrings(std::vector<std::string> v) {
    CommandAnswer a;
    a.kind = StringArray;
    a.texts = std::move(v);
    return a;
}

void answer(const std::string& command, const CommandAnswer& a) { answerSequence(command, {a}); }

// Replaces an earlier script for the same text and starts at its first answer. An empty sequence
// makes the text count as unscripted, since respond() skips scripts without answers.
void answerSequence(const std::string& command, const std::vector<CommandAnswer>& seq) {
    responder().exact[command] = Script{seq, 0};
}

void answerMatching(const std::function<bool(const std::string&)>& matcher,
                    const CommandAnswer& a) {
    answerMatching(matcher, std::vector<CommandAnswer>{a});
}

void answerMatching(const std::function<bool(const std::string&)>& matcher,
                    const std::vector<CommandAnswer>& seq) {
    // An empty function is ignored, because calling it in respond() would throw.
    if (matcher) responder().matchers.emplace_back(matcher, Script{seq, 0});
}

void setStrictCommands(bool strict) { responder().strict = strict; }

std::vector<CommandRecord> commands() {
    std::lock_guard<std::mutex> guard(responder().lock);
    return responder().journal;
}

void clearCommands() {
    std::lock_guard<std::mutex> guard(responder().lock);
    responder().journal.clear();
}

// Answers are found by exact text, so the semicolon that some of these commands end in is part of
// the key. Calling this after a test has scripted one of the same commands overwrites the test's
// answer.
void standardSession() {
    answer("currentUnit -query -linear -fullName", CommandAnswer::ofString("centimeter"));
    answer("currentUnit -query -time -fullName", CommandAnswer::ofString("film"));
    answer("file -q -sn", CommandAnswer::ofString(""));
    answer("file -q -sn -shn", CommandAnswer::ofString(""));
    answer("optionVar -query renderViewTestResolution;", CommandAnswer::ofInt(0));
    for (const char* flag : {"-cmEnabled", "-cmConfigFileEnabled", "-outputTransformEnabled"})
        answer(std::string("colorManagementPrefs -query ") + flag, CommandAnswer::ofInt(0));
    // An empty array is still a success: the caller's array is cleared and the status is good.
    for (const char* flag : {"-configFilePath", "-renderingSpaceName", "-displayName", "-viewName"})
        answer(std::string("colorManagementPrefs -query ") + flag, CommandAnswer::ofStrings({}));
    answer("fileInfo -q korvelVersion;", CommandAnswer::ofStrings({}));
}

}  // namespace rara_host
